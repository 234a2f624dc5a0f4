/*
 * Rebuilds the folder outline in two halves and puts the user's selection and expanded folders
 * back. The first half swaps or reuses the folder tree and hands it to the panel; a zero-delay
 * timer then runs the second, which expands, selects and scrolls from the stored preferences.
 * Since a renewed tree may give its folders other identifiers, the stored ones are first turned
 * into title paths in the old tree and looked up by title in the new one. Flags shared by both
 * halves track the pending second half, the carried folders and who started the spinner.
 */
#include "core/browse/CBOutlineReload.h"

#include <algorithm>

#include "core/browse/CBDetailsRefresh.h"
#include "core/browse/CBMainWindowView.h"
#include "core/browse/CBWindowServices.h"
#include "core/document/CBDocument.h"
#include "core/document/CBSubsystemSeams.h"
#include "core/model/CBLoan.h"
#include "core/support/CBDebugger.h"
#include "core/support/CBMessageService.h"
#include "platform/Timer.h"
#include "platform/UserDefaults.h"
#include "platform/store/FetchRequest.h"
#include "platform/store/ManagedObject.h"
#include "platform/store/ManagedObjectContext.h"

namespace trovex {

using platform::Value;

CBOutlineReload::CBOutlineReload(CBDocument& document, CBMainWindowView& view, CBFolderPanelView& panel,
                                 CBSpinner& spinner, CBDetailsRefresh& details, TreeFactory makeTree)
    : document_(document),
      view_(view),
      panel_(panel),
      spinner_(spinner),
      details_(details),
      makeTree_(std::move(makeTree)),
      alive_(std::make_shared<CBOutlineReload*>(this)) {}

CBOutlineReload::~CBOutlineReload() {
    *alive_ = nullptr;
    for (const auto& timer : timers_) timer->invalidate();
}

// Runs fn on this object after the delay, unless the object has been destroyed by then. The timer
// holds only a weak reference to the shared pointer that the destructor sets to null, so a late
// call finds nothing to act on.
void CBOutlineReload::after(double delay, std::function<void(CBOutlineReload&)> fn) {
    std::weak_ptr<CBOutlineReload*> alive = alive_;
    // Timers that are no longer valid are dropped here, which keeps the list from growing with
    // each reload.
    std::erase_if(timers_, [](const auto& timer) { return !timer->isValid(); });
    timers_.push_back(platform::Timer::scheduled(delay, false, [alive, fn = std::move(fn)] {
        if (auto self = alive.lock(); self && *self) fn(**self);
    }));
}

// With renew the tree is thrown away and made again; without it the present tree is shown afresh
// and identifiers stay usable as they are.
void CBOutlineReload::reloadOutlineViewWithRenewFolder(bool renew) {
    // The spinner is started only when nobody else has it running, and spinnerStarted_ records
    // that, so the second half stops only a spinner started here.
    if (spinner_.spinnerStarted() == 0) {
        spinner_.startLoadingSpinner();
        spinnerStarted_ = true;
    }
    sessionRestored_ = false;
    details_.invalidateDetailsViewTimer();
    if (renew) {
        // A second renewal before the second half has run keeps the paths already carried: the
        // preferences still hold identifiers of the first tree, which the tree in between may not
        // know.
        if (tree_ && !carrying_) carryStoredFolders();
        // The panel lets go of the old folders before they are freed.
        panel_.reloadFolderPanel(nullptr);
        tree_.reset();
    }
    if (!tree_) tree_ = makeTree_();
    panel_.reloadFolderPanel(tree_ ? &tree_->root() : nullptr);
    // Several reloads in a row each queue a timer, but the first to fire clears this flag and the
    // others do nothing.
    secondHalfPending_ = true;
    after(0, [](CBOutlineReload& self) { self.finishReload(); });
}

void CBOutlineReload::finishReload() {
    if (secondHalfPending_) outlineViewDidReload();
}

namespace {

// The titles from below the root down to the folder. The root has no parent and is left out, so a
// folder B inside A under the root gives {A, B}, and the root itself gives an empty list.
std::vector<std::string> titlesDownTo(const CBFolder& folder) {
    std::vector<std::string> titles;
    for (const CBFolder* f = &folder; f->parentFolder(); f = f->parentFolder())
        titles.insert(titles.begin(), f->Title());
    return titles;
}

}  // namespace

void CBOutlineReload::carryStoredFolders() {
    carried_.clear();
    carrying_ = true;
    auto carry = [this](const Value& id) {
        if (!id.isString()) return;
        if (const CBFolder* folder = tree_->root().folderWithIdentifier(id.string()))
            carried_.push_back(CarriedFolder{id.string(), titlesDownTo(*folder)});
    };
    carry(document_.preferenceForKey(kSelectedFolderKey));
    if (const Value expanded = document_.preferenceForKey(kExpandedFoldersKey); expanded.isArray())
        for (const Value& id : expanded.array()) carry(id);
}

// Three answers: nullopt when the identifier was not carried, null when it was but its path no
// longer exists in the new tree, otherwise the folder now at that path. Among siblings of equal
// title the first is taken.
std::optional<CBFolder*> CBOutlineReload::carriedFolder(const std::string& identifier) {
    auto carried = std::find_if(carried_.begin(), carried_.end(),
                                [&](const CarriedFolder& c) { return c.identifier == identifier; });
    if (carried == carried_.end()) return std::nullopt;
    CBFolder* folder = &tree_->root();
    for (const std::string& title : carried->titles) {
        // Each level has to be built before its children can be searched by title.
        folderWillExpand(*folder);
        const auto& children = folder->childFolders();
        if (!children) return nullptr;
        auto child = std::find_if(children->begin(), children->end(),
                                  [&](const CBFolder::Ptr& c) { return c && c->Title() == title; });
        if (child == children->end()) return nullptr;
        folder = child->get();
    }
    return folder;
}

// Rewrites the stored expanded identifiers for the new tree. Carried folders get their new
// identifier, vanished ones are dropped, entries that were not carried stay as they are, and
// duplicates are kept once.
void CBOutlineReload::renewExpandedFolders() {
    const Value stored = document_.preferenceForKey(kExpandedFoldersKey);
    if (!stored.isArray()) return;
    Value::Array renewed;
    for (const Value& id : stored.array()) {
        Value now = id;
        if (id.isString())
            if (std::optional<CBFolder*> folder = carriedFolder(id.string()))
                now = *folder ? Value((*folder)->identifier()) : Value();
        if (!now.isNull() && std::find(renewed.begin(), renewed.end(), now) == renewed.end())
            renewed.push_back(std::move(now));
    }
    if (renewed != stored.array()) document_.setPreference(Value(std::move(renewed)), kExpandedFoldersKey);
}

// After an edit, the folder holding the last pending collectible wins over the stored one if the
// preference is 1 and the layout is not one-pane.
CBFolder* CBOutlineReload::targetFolder(const std::string& storedID, const std::vector<platform::ObjectPtr>& pending) {
    if (!panel_.isOnePaneLayout() && !pending.empty() &&
        platform::UserDefaults::standard().integerForKey("kPreferencesAfterEditing") == 1)
        return tree_->folderWithCollectible(dynamic_cast<const platform::ManagedObject*>(pending.back().get()));
    // A carried folder that has vanished yields null here; its old identifier is not tried on the
    // new tree.
    if (std::optional<CBFolder*> carried = carriedFolder(storedID)) return *carried;
    return tree_->root().folderWithIdentifier(storedID);
}

void CBOutlineReload::outlineViewDidReload() {
    secondHalfPending_ = false;
    if (!tree_) return;
    // This must come before the expanded folders are read below, or they would be looked up by
    // their old identifiers.
    if (carrying_) renewExpandedFolders();
    const Value selected = document_.preferenceForKey(kSelectedFolderKey);
    const Value expanded = document_.preferenceForKey(kExpandedFoldersKey);
    CBFolder& root = tree_->root();

    // Folders that no longer exist are skipped.
    if (expanded.isArray())
        for (const Value& id : expanded.array())
            if (id.isString())
                if (CBFolder* folder = root.folderWithIdentifier(id.string())) {
                    folderWillExpand(*folder);
                    panel_.expandFolder(*folder);
                }

    if (selected.isString()) {
        const std::vector<platform::ObjectPtr> pending = document_.lastCollectiblesToSelect();
        if (CBFolder* target = targetFolder(selected.string(), pending)) {
            std::vector<CBFolder*> chain;
            // Ancestors are put in front, so the loop below opens the root first and each folder
            // is built before the one inside it.
            for (CBFolder* f = target; f; f = f->parentFolder()) chain.insert(chain.begin(), f);
            for (CBFolder* f : chain) {
                folderWillExpand(*f);
                panel_.expandFolder(*f);
            }
            // Expanding may have rebuilt the level: the row is found again by its identifier.
            if (CBFolder* again = root.folderWithIdentifier(target->identifier())) panel_.selectFolder(*again);
        }
        panel_.sourceListSelectionDidChange();
        if (!pending.empty() && platform::UserDefaults::standard().integerForKey("kPreferencesAfterEditing") != 2)
            panel_.selectItems(pending);
    } else {
        panel_.selectFirstFolderRow();
        panel_.sourceListSelectionDidChange();
    }

    if (shouldRestoreVisibleRect) {
        if (Value rect = document_.applicationPreferenceForKey("kPreferencesOutlineViewVisibleRect"); rect.isString())
            panel_.scrollToVisibleRect(rect.string());
        shouldRestoreVisibleRect = false;
    }
    if (!panel_.hasSelectedFolderRow()) panel_.selectFirstFolderRow();

    if (shouldRenewSelection) after(kSelectionDelay, [](CBOutlineReload& self) { self.updateSelection(); });
    after(kSelectionDelay, [](CBOutlineReload& self) { self.view_.restoreSelection(); });

    if (reloadStatistics) reloadStatistics(panel_.showsStatistics());

    // The carried paths are needed until here, because targetFolder translates the selected folder
    // through them.
    carrying_ = false;
    carried_.clear();
    sessionRestored_ = true;
    if (spinnerStarted_) {
        spinnerStarted_ = false;
        spinner_.stopLoadingSpinner();
    }
    panel_.updateAlphabetBar();
    showOverdueLoans();
}

// The fetch narrows the loans to those without a return date; isOverdue then decides for each in
// memory.
bool CBOutlineReload::hasOverdueLoans() {
    auto context = document_.managedObjectContext();
    std::optional<platform::Predicate> open = platform::Predicate::parse("ReturnDate = nil");
    if (!context || !open) return false;
    platform::StoreError error;
    for (const platform::ManagedObjectPtr& object :
         context->executeFetchRequest(platform::FetchRequest("Loan", *open), &error))
        if (auto* loan = dynamic_cast<CBLoan*>(object.get()); loan && loan->isOverdue()) return true;
    return false;
}

void CBOutlineReload::showOverdueLoans() {
    if (didShowOverdueLoans_) return;
    // Set before the checks, so later reloads do not ask again even if no notice was shown this
    // time.
    didShowOverdueLoans_ = true;
    if (!document_.applicationPreferenceForKey("kPreferencesNotifyOverdueLoans").boolValue() || !hasOverdueLoans())
        return;
    CBCheckboxMessage notice;
    notice.title = "Overdue Loans";
    notice.message = "There are overdue loans. Would you like to open the loan manager now?";
    notice.checkboxTitle = "Don't notify me about overdue loans";
    CBCheckboxAnswer answer = CBMessageService::shared().runCheckboxMessage(notice);
    // The checkbox means "don't notify", so its opposite is stored, whichever button was pressed.
    document_.setApplicationPreference(Value(!answer.checked), "kPreferencesNotifyOverdueLoans");
    if (answer.returnCode != 1) return;
    CBSubsystemSeams& seams = CBSubsystemSeams::shared();
    if (seams.showLoanManager)
        seams.showLoanManager(document_);
    else
        CB_DEBUG("The loan manager is not available");
}

void CBOutlineReload::updateSelection() {
    // Resetting the index to 0 makes a remembered row be selected once only.
    if (lastSelectedRowIndex > 0) {
        panel_.selectListRow(lastSelectedRowIndex);
        lastSelectedRowIndex = 0;
    }
    shouldRenewSelection = false;
}

void CBOutlineReload::folderWillExpand(CBFolder& folder) {
    if (tree_) tree_->buildSubFoldersIfNeeded(folder);
}

void CBOutlineReload::folderDidExpand(const CBFolder& folder) {
    CBFolderExpansion::folderDidExpand(document_, Value(folder.identifier()));
}

void CBOutlineReload::folderDidCollapse(const CBFolder& folder) {
    CBFolderExpansion::folderDidCollapse(document_, Value(folder.identifier()));
}

// The identifier stored here is what the next reload selects again.
void CBOutlineReload::folderWasSelected(const CBFolder& folder) {
    document_.setPreference(Value(folder.identifier()), kSelectedFolderKey);
}

}  // namespace trovex
