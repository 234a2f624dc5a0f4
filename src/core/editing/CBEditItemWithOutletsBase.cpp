/*
 * Runs the edit of a document's selected items as a sheet, from the first begin to commit or
 * cancel, and ties it to the document's undo history. A begin marks the undo depth, opens an undo
 * group and readies the items and the view; a commit takes the view's values into the items and
 * saves; the end closes the group. Next and Previous commit and end, then move the selection,
 * whose observer begins the next edit in the same window. itemPrepared_ holds from begin to end,
 * while isGoingToEnd_, once raised, refuses every further begin, undo and redo.
 */
#include "core/editing/CBEditItemWithOutletsBase.h"

#include <optional>
#include <utility>

#include "core/browse/CBDetailsPane.h"
#include "core/document/CBApplication.h"
#include "core/document/CBApplicationDelegate.h"
#include "core/document/CBDocument.h"
#include "core/document/CBFailureAlerts.h"
#include "core/document/CBNestedWindowHistory.h"
#include "core/document/CBSubsystemSeams.h"
#include "core/model/CBCollectible.h"
#include "core/model/CBModelEnvironment.h"
#include "core/model/CBNameIndex.h"
#include "core/support/CBDebugger.h"
#include "core/support/CBMessageService.h"
#include "platform/KindCast.h"
#include "platform/Timer.h"
#include "platform/UndoManager.h"
#include "platform/UserDefaults.h"

namespace trovex {

using platform::ObjectPtr;

CBEditItemWithOutletsBase::CBEditItemWithOutletsBase(std::shared_ptr<CBEditView> view) : view_(std::move(view)) {
    view_->setEditWindow(this);
    // The block captures a bare this, so the token must be kept and the observer removed in the
    // destructor.
    nestedEnded_ = platform::NotificationCenter::defaultCenter().addObserverForName(
        CBNestedWindowHistory::kDidEndNotification, {}, [this](const platform::Notification&) {
            CBDocument* document = rootDocument();
            // Another nested history may still be open when one ends; the barcodes then go on
            // waiting for the last one.
            if (waitingBarcodes_.empty() || (document && document->undoManager().nestedHistoryDepth() > 0)) return;
            // The list is emptied before the barcodes are used, so one batch is taken only once.
            // If the edit has ended or is closing by now, the batch is dropped.
            std::vector<std::string> barcodes = std::exchange(waitingBarcodes_, {});
            if (itemPrepared_ && !isGoingToEnd_) processBarcodes(barcodes);
        });
}

CBEditItemWithOutletsBase::~CBEditItemWithOutletsBase() {
    platform::NotificationCenter::defaultCenter().removeObserver(nestedEnded_);
    // The window may be let go after its document (the document hands it to the main queue at the sheet's end).
    if (std::shared_ptr<CBDocument> document = document_.lock())
        document->editObjectsArrayController().setSelectionObserver(nullptr);
}

// The order matters: prepareItemForBeginEdit() needs the root document, and the selection observer
// must stand before Next or Previous can move the selection. The window is ready for its first
// item before the sheet begins.
void CBEditItemWithOutletsBase::open(const std::shared_ptr<CBEditItemWithOutletsBase>& window, CBDocument& document) {
    window->setRootDocument(&document);
    window->document_ = document.weak_from_this();
    std::weak_ptr<CBEditItemWithOutletsBase> weak = window;
    // The document's controller keeps this block, so it holds the window weakly; a strong pointer
    // here would let the document keep its own edit window alive.
    document.editObjectsArrayController().setSelectionObserver([weak] {
        if (auto self = weak.lock()) self->prepareItemForBeginEdit();
    });
    // Receiving the document begins the first edit; the sheet's own begin is then refused.
    window->prepareItemForBeginEdit();
    std::weak_ptr<CBDocument> owner = document.weak_from_this();
    window->beginSheet(&document, [owner](int64_t returnCode) {
        if (auto d = owner.lock()) d->didEndEditSheetWithReturnCode(returnCode);
    });
}

// ---- The edit set ----

CBEditItemWithOutletsBase::Objects CBEditItemWithOutletsBase::selectedCollectibles() const {
    return rootDocument() ? rootDocument()->editObjectsArrayController().selectedObjects() : Objects{};
}

size_t CBEditItemWithOutletsBase::selectedCount() const {
    return rootDocument() ? rootDocument()->editObjectsArrayController().selectionIndexes().size() : 0;
}

ObjectPtr CBEditItemWithOutletsBase::lastSelected() const {
    if (!rootDocument()) return nullptr;
    const CBEditObjects& set = rootDocument()->editObjectsArrayController();
    // The selection holds positions in content(), so its last entry is looked up there.
    return set.selectionIndexes().empty() ? nullptr : set.content()[set.selectionIndexes().back()];
}

bool CBEditItemWithOutletsBase::canDoNextItem() const {
    return !isEditingMultiple() && rootDocument() && rootDocument()->editObjectsArrayController().canSelectNext();
}

bool CBEditItemWithOutletsBase::canDoPrevItem() const {
    return !isEditingMultiple() && rootDocument() && rootDocument()->editObjectsArrayController().canSelectPrevious();
}

bool CBEditItemWithOutletsBase::canUpdateItem() const {
    // Past this line at most one item is selected, so the loop asks about that single item, and an
    // empty selection answers false.
    if (isEditingMultiple()) return false;
    for (const ObjectPtr& item : selectedCollectibles())
        if (auto* collectible = dynamic_cast<CBCollectible*>(item.get()); collectible && collectible->isLinked())
            return true;
    return false;
}

const CBRegistries* CBEditItemWithOutletsBase::registries() const { return CBModelEnvironment::registries(); }

// ---- Life cycle ----

bool CBEditItemWithOutletsBase::prepareItemForBeginEdit() {
    if (!CBWindowController::prepareItemForBeginEdit()) return false;
    CBDocument* document = rootDocument();
    // Refuses a second begin while an edit is open, which is how the sheet's own begin after
    // open() is turned away, and a begin caused by a selection change while the window closes.
    if (itemPrepared_ || isGoingToEnd_ || !document) return false;
    platform::UndoManager& undo = document->undoManager();
    // Taken before the group opens, so everything the edit records lies above the mark. With 5
    // steps already on the stack the mark is 5, and Cancel undoes until the count is 5 again.
    undoDepthAtBegin_ = undo.undoCount();
    redoableInEdit_ = 0;
    document->noteEditBegan(undoDepthAtBegin_);
    undo.beginUndoGrouping();
    Objects items = selectedCollectibles();
    {
        CBItem::ObservationBatch batch;
        for (const ObjectPtr& item : items)
            if (auto* edited = platform::kindCast<CBItem>(item.get())) edited->prepareItemForBeginEdit();
    }
    // A new item (Add manually) is not titled by its placeholder title.
    std::string name =
        document->application().delegate() ? document->application().delegate()->collectibleName() : std::string();
    // The first item supplies the title. With the collectible name "Movie" and the undo string
    // "Alien" it reads "Editing Movie: Alien"; an inserted item, an empty undo string or an empty
    // selection gives "Add Movie".
    auto* first = items.empty() ? nullptr : dynamic_cast<CBCollectible*>(items.front().get());
    if (items.size() > 1)
        editScreenTitle_ = "Editing multiple items";
    else if (first && !first->isInserted() && !first->undoString().empty())
        editScreenTitle_ = "Editing " + name + ": " + first->undoString();
    else
        editScreenTitle_ = "Add " + name;
    setTitle(editScreenTitle_);
    // Set before the window loads, so a begin that arrives during the load is refused by the guard
    // above.
    itemPrepared_ = true;
    committedInEdit_ = false;
    loadWindow();
    view_->beginUserDefinedFields(items, isEditingMultiple());
    return true;
}

bool CBEditItemWithOutletsBase::loadViewFromItem() {
    view_->loadUserDefinedFields();
    return true;
}

bool CBEditItemWithOutletsBase::loadItemFromView() {
    view_->saveUserDefinedFields();
    return true;
}

void CBEditItemWithOutletsBase::awakeFromNib() {
    view_->setEditingMultipleValues(isEditingMultiple());
    view_->showMultipleEditHelp(isEditingMultiple());
}

bool CBEditItemWithOutletsBase::prepareItemForEndEdit() {
    if (!CBWindowController::prepareItemForEndEdit()) return false;
    if (!itemPrepared_) return false;
    // Cleared first, so a repeated end returns false above and cannot close the undo group twice.
    itemPrepared_ = false;
    {
        CBItem::ObservationBatch batch;
        // Goes by the current selection, so the end must run before the selection moves to another
        // item.
        for (const ObjectPtr& item : selectedCollectibles())
            if (auto* edited = platform::kindCast<CBItem>(item.get())) edited->prepareItemForEndEdit();
    }
    view_->endUserDefinedFields();
    // What this edit's undos left to redo belongs to it alone: no later edit or window may bring it back.
    if (CBDocument* document = rootDocument()) {
        platform::UndoManager& undo = document->undoManager();
        // Pops only as many redo steps as this edit's undos left over: two undos and one redo
        // leave one. canRedo() stops the loop if the stack runs out first.
        for (; redoableInEdit_ > 0 && undo.canRedo(); --redoableInEdit_) undo.popRedo();
    }
    redoableInEdit_ = 0;
    // Comes after the items and the view have ended, so what they record while ending still falls
    // inside the edit's group.
    prepareItemForEndEditDone();
    return true;
}

bool CBEditItemWithOutletsBase::canUndoEdit() const {
    CBDocument* document = rootDocument();
    if (!document || !itemPrepared_ || isGoingToEnd_ || !isEditingSingleItem()) return false;
    const platform::UndoManager& undo = document->undoManager();
    // A manual addition's edit is nested in the addition's own group: the addition is undone as a whole by Cancel.
    return undo.groupingLevel() <= 1 && undo.undoCount() > undoDepthAtBegin_;
}

bool CBEditItemWithOutletsBase::canRedoEdit() const {
    CBDocument* document = rootDocument();
    if (!document || !itemPrepared_ || isGoingToEnd_ || !isEditingSingleItem() || redoableInEdit_ == 0) return false;
    const platform::UndoManager& undo = document->undoManager();
    // Level 0 means that the edit's group is closed, which undoEdit() does on its first undo.
    // canUndoEdit() allows level 1 as well, since that first undo starts with the group still
    // open.
    return undo.groupingLevel() == 0 && undo.canRedo();
}

void CBEditItemWithOutletsBase::undoEdit() {
    if (!canUndoEdit()) return;
    // The first undo closes the edit's group and takes back all it recorded so far; later changes are steps of
    // their own.
    if (!rootDocument()->undoManager().undo()) return;
    // Counted only after the undo succeeded, and taken off again by redoEdit(), so the end of the
    // edit knows how many redo steps are its own.
    ++redoableInEdit_;
    relationsChangedByUndo();
}

void CBEditItemWithOutletsBase::redoEdit() {
    if (!canRedoEdit()) return;
    if (!rootDocument()->undoManager().redo()) return;
    --redoableInEdit_;
    relationsChangedByUndo();
}

void CBEditItemWithOutletsBase::prepareItemForEndEditDone() {
    if (CBDocument* document = rootDocument()) document->undoManager().endUndoGrouping();
}

void CBEditItemWithOutletsBase::commitEdits() {
    // The view's values must be in the items before the steps below, which work on the items
    // alone. The call is virtual, so a subclass's controls are read here too.
    loadItemFromView();
    committedInEdit_ = true;
    CBWindowController::commitEdits();
    const CBRegistries* r = registries();
    const Objects items = selectedCollectibles();
    const bool searchTexts = !searchTextsFollowAtEnd();
    // Every item of a multiple edit names the same pick-list values: each name is looked up once.
    std::optional<CBNameIndex> names;
    // The index is built only for two or more items in a managed object context; a single item
    // looks its names up without it. Nothing in the loop mentions it: it only has to stay alive
    // until the reset.
    if (auto* first = items.empty() ? nullptr : dynamic_cast<platform::ManagedObject*>(items.front().get());
        first && first->managedObjectContext() && items.size() > 1)
        names.emplace(*first->managedObjectContext());
    for (const ObjectPtr& item : items) {
        auto* collectible = platform::kindCast<CBCollectible>(item.get());
        if (!collectible) continue;
        // Runs ahead of updateSearchField(), so the search text is built after the transient
        // changes have been worked into the item.
        if (r) collectible->processTransientChanges(*r);
        collectible->updateLastEditDate();
        if (searchTexts) collectible->updateSearchField();
    }
    names.reset();
    // The result is dropped on purpose: the commit runs to its end whatever the save returns.
    if (CBDocument* document = rootDocument()) (void)CBFailureAlerts::saveDocument(*document);
}

bool CBEditItemWithOutletsBase::isSomethingUpdated() const {
    auto* item = dynamic_cast<platform::ManagedObject*>(lastSelected().get());
    if (item && item->isUpdated()) return true;
    // A window opened over the edit (the pick-list manager) saves the document, which leaves the item without
    // unsaved changes: what the edit recorded for its Cancel to undo is still a change to discard.
    CBDocument* document = rootDocument();
    // For a manually added item the open group is not consulted, so only isUpdated() above can
    // report a change.
    return document && itemPrepared_ && !isAddedManually_ && document->undoManager().openGroupHasActions();
}

// ---- Actions ----

void CBEditItemWithOutletsBase::commitWindow() {
    // Returns before isGoingToEnd_ is raised, so a refused text leaves the edit fully open and OK
    // can be pressed again.
    if (itemPrepared_ && !controlsAcceptTheirText()) return;
    isGoingToEnd_ = true;
    CBWindowController::commitWindow();
}

void CBEditItemWithOutletsBase::undoToBeginDepth() {
    CBDocument* document = rootDocument();
    if (!document) return;
    platform::UndoManager& undo = document->undoManager();
    // Only this item's edit: an earlier item's edit (before Next or Previous) is committed and saved.
    while (undo.undoCount() > undoDepthAtBegin_ && undo.undo()) undo.popRedo();
}

void CBEditItemWithOutletsBase::cancelWindow() {
    if (platform::UserDefaults::standard().integerForKey("kPreferencesConfirmOnCancel") == 1 && isSomethingUpdated()) {
        CBAlert question;
        question.message = "Cancel edit and discard your changes?";
        question.informativeText = "Are you sure you want to discard the changes you made?";
        question.buttons = {"No", "Yes"};
        question.closeAnswer = 0;
        // Answers are button positions: 0 is No and 1 is Yes. Closing the alert counts as 0, so
        // only an explicit Yes discards the changes; any other answer leaves the edit as it was.
        if (CBMessageService::shared().runAlert(question) != 1) return;
    }
    if (!isAddedManually_) {
        // The undo also brings back the user-defined values: their stored text's change makes the item read
        // them again.
        undoToBeginDepth();
    } else if (auto* item = dynamic_cast<CBCollectible*>(lastSelected().get())) {
        // The document's undo takes the new item away; its index number is given back here.
        item->decreaseIndexNumber();
        // Cleared so that the index number is given back only once.
        isAddedManually_ = false;
    }
    isGoingToEnd_ = true;
    CBWindowController::cancelWindow();
}

void CBEditItemWithOutletsBase::editNeighbour(bool next) {
    CBDocument* document = rootDocument();
    if (!document || !(next ? canDoNextItem() : canDoPrevItem())) return;
    // Checked before anything is committed: a refused text keeps the same item open with
    // navigation still enabled.
    if (!controlsAcceptTheirText()) return;
    view_->setNavigationEnabled(false, false);
    commitEdits();
    // Must come before the selection moves. The end works on the selected items, and the begin set
    // off by the new selection is refused while itemPrepared_ is still true.
    prepareItemForEndEdit();
    // The selection change begins the next edit at once.
    CBEditObjects& set = document->editObjectsArrayController();
    if (next)
        set.selectNext();
    else
        set.selectPrevious();
    CBSubsystemSeams& seams = CBSubsystemSeams::shared();
    if (seams.selectedRootItems && seams.selectIndexPath) {
        std::vector<int64_t> path = seams.selectedRootItems().lastIndexPath;
        if (!path.empty()) {
            // Moves the last part of the index path along with the edit: {0, 4} becomes {0, 5} for
            // Next and {0, 3} for Previous.
            path.back() += next ? 1 : -1;
            seams.selectIndexPath(path);
        }
    }
    view_->setNavigationEnabled(canDoNextItem(), canDoPrevItem());
    std::weak_ptr<CBWindowController> weak = weak_from_this();
    // The buttons are refreshed a moment later from the item selected by then. The timer holds the
    // window weakly, so one that closes in between is simply skipped.
    platform::Timer::scheduled(0.01, false, [weak] {
        if (auto self = std::dynamic_pointer_cast<CBEditItemWithOutletsBase>(weak.lock())) self->updateButtons();
    });
}

void CBEditItemWithOutletsBase::updateButtons() {
    auto* item = dynamic_cast<CBCollectible*>(lastSelected().get());
    // With no item selected this is false, so the view gets the same pair of values as for an
    // unlinked item.
    bool linked = item && item->isLinked();
    view_->updateButtons(linked, !linked);
}

void CBEditItemWithOutletsBase::updateItem() {
    CBSubsystemSeams& seams = CBSubsystemSeams::shared();
    if (!seams.updateItems) {
        CB_DEBUG("The update from the on-line database is not available; nothing is updated");
        return;
    }
    Objects linked;
    for (const ObjectPtr& item : selectedCollectibles())
        if (auto* collectible = dynamic_cast<CBCollectible*>(item.get()); collectible && collectible->isLinked())
            linked.push_back(item);
    // The update saves what it merges: the edit's Cancel takes back only the edit's own changes.
    CBDocument* document = rootDocument();
    {
        // Lives only for this block: the nested history covers the update call and ends before the
        // window is refreshed. It is optional because there may be no document to nest it in.
        std::optional<CBNestedWindowHistory> history;
        if (document) history.emplace(document->undoManager());
        seams.updateItems(linked);
    }
    // The state is read after the update, since the edit may have ended while the update ran.
    if (itemPrepared_ && !isGoingToEnd_) itemsUpdatedWhileOpen();
}

void CBEditItemWithOutletsBase::clearKwoID() {
    for (const ObjectPtr& item : selectedCollectibles())
        if (auto* collectible = dynamic_cast<CBCollectible*>(item.get())) collectible->clearKwoID();
    // Called once the items are cleared, so an override reads the new state; the base version does
    // nothing.
    updateIDfields();
}

namespace {
// Null without a document or a delegate; the four preference openers below then do nothing.
CBApplicationDelegate* editedDocumentDelegate(CBDocument* document) {
    return document ? document->application().delegate() : nullptr;
}
}  // namespace

void CBEditItemWithOutletsBase::showOnlineSearch() {
    if (CBApplicationDelegate* delegate = editedDocumentDelegate(rootDocument())) delegate->showOnlineSearch();
}
void CBEditItemWithOutletsBase::showAutoCapitalization() {
    if (CBApplicationDelegate* delegate = editedDocumentDelegate(rootDocument())) delegate->showAutoCapitalization();
}
void CBEditItemWithOutletsBase::showRecognizedArticles() {
    if (CBApplicationDelegate* delegate = editedDocumentDelegate(rootDocument())) delegate->showRecognizedArticles();
}
void CBEditItemWithOutletsBase::showFolders() {
    if (CBApplicationDelegate* delegate = editedDocumentDelegate(rootDocument())) delegate->showFolders();
}

bool CBEditItemWithOutletsBase::keepBarcodesWhileAWindowIsOver(const std::vector<std::string>& barcodes) {
    CBDocument* document = rootDocument();
    if (!document || !itemPrepared_ || document->undoManager().nestedHistoryDepth() == 0) return false;
    // Appended in scan order, so the latest barcode stays last, which is the one processBarcodes()
    // uses.
    waitingBarcodes_.insert(waitingBarcodes_.end(), barcodes.begin(), barcodes.end());
    return true;
}

void CBEditItemWithOutletsBase::processBarcodes(const std::vector<std::string>& barcodes) {
    // Kept barcodes come back through the observer set in the constructor, when the nesting depth
    // is 0 and they are no longer held.
    if (barcodes.empty() || keepBarcodesWhileAWindowIsOver(barcodes)) return;
    // Every selected item gets the last barcode only: {"111", "222"} stores "222". Batches that
    // waited together count as one list, so there too the latest scan wins.
    for (const ObjectPtr& item : selectedCollectibles())
        if (auto* collectible = dynamic_cast<CBCollectible*>(item.get())) collectible->setBarcode(barcodes.back());
}

void CBEditItemWithOutletsBase::reportToCore(bool isMissing) {
    auto* item = dynamic_cast<CBCollectible*>(lastSelected().get());
    CBDocument* document = rootDocument();
    CBApplicationDelegate* delegate = document ? document->application().delegate() : nullptr;
    if (!item || !delegate) return;
    // The same report the main window's details pane makes.
    if (std::optional<CBReportQuery> query = CBDetailsPane::reportQuery(*item, isMissing))
        delegate->reportToCoreWithQueryString(*query, isMissing);
}

}  // namespace trovex
