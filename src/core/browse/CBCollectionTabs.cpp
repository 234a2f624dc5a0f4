/*
 * Keeps the current collection and builds the menus and the three tabs from which another is
 * chosen. Collections are fetched anew in rank order, and renumbered makes each rank equal to its
 * position, so the index used as a menu tag can come back as a rank in
 * setCurrentCollectionClicked. current_ holds the chosen object and rank_ its number, which select
 * also stores as a preference. moveToCollectionClicked uses the same tags to move the selected
 * items after a confirmation.
 */
#include "core/browse/CBCollectionTabs.h"

#include <algorithm>

#include "core/document/CBApplicationDelegate.h"
#include "core/document/CBDocument.h"
#include "core/document/CBFailureAlerts.h"
#include "core/model/CBCollectible.h"
#include "core/model/CBCollection.h"
#include "core/support/CBDebugger.h"
#include "core/support/CBMessageService.h"
#include "platform/Text.h"
#include "platform/UserDefaults.h"
#include "platform/store/FetchRequest.h"
#include "platform/store/ManagedObjectContext.h"

namespace trovex {

using platform::Value;

namespace {

constexpr const char* kRankKey = "kPreferencesRankOfCurrentCollection";

}  // namespace

CBCollectionTabs::CBCollectionTabs(CBDocument& document, CBApplicationDelegate& delegate, CBMainWindowView& view)
    : document_(document), delegate_(delegate), view_(view) {}

CBCollectionTabs::Collections CBCollectionTabs::collections() const {
    Collections out;
    auto context = document_.managedObjectContext();
    if (!context) return out;
    platform::StoreError error;
    auto fetched = context->executeFetchRequest(
        platform::FetchRequest("Collection", std::nullopt, {platform::SortDescriptor("rank")}), &error);
    // An empty result is valid by itself; only one with an error message is logged. Callers see an
    // empty list in both cases.
    if (fetched.empty() && !error.message.empty()) CB_DEBUG(error.message);
    for (const auto& object : fetched)
        if (auto collection = std::dynamic_pointer_cast<CBCollection>(object)) out.push_back(collection);
    return out;
}

// Makes the first match current. With no collections at all, current_ and rank_ keep their values
// and the old rank is stored again.
void CBCollectionTabs::select(const std::function<bool(const CBCollection&)>& matches) {
    Collections all = collections();
    if (!all.empty()) {
        auto found = std::find_if(all.begin(), all.end(), [&](const auto& c) { return matches(*c); });
        // Without a match the collection of lowest rank is taken, so a remembered rank or hash
        // that no longer exists still leads to a collection.
        current_ = found != all.end() ? *found : all.front();
        // Read from the object, since after the fallback it can differ from the rank asked for.
        rank_ = current_->rank();
    }
    document_.setApplicationPreference(Value(rank_), kRankKey);
}

void CBCollectionTabs::selectCollectionWithRank(int64_t rank) {
    select([rank](const CBCollection& c) { return c.rank() == rank; });
}

void CBCollectionTabs::selectCollectionWithConnectHash(const std::string& hash) {
    select([&hash](const CBCollection& c) { return c.connectHash() == hash; });
}

void CBCollectionTabs::setCurrentCollectionClicked(int64_t tag) {
    selectCollectionWithRank(tag);
    // Rebuilt to move the check mark; this call also refreshes the tabs. The list is reloaded
    // last, when the new collection is already current.
    updateCollectionsMenu();
    updateMoveToCollectionMenu();
    view_.reloadOutlineView();
}

// Closes gaps and duplicates in the ranks: 0, 2, 5 becomes 0, 1, 2. Anything that hands out
// positions as tags has to go through here first.
CBCollectionTabs::Collections CBCollectionTabs::renumbered() {
    Collections all = collections();
    bool changed = false;
    for (size_t i = 0; i < all.size(); ++i) {
        if (all[i]->rank() == static_cast<int64_t>(i)) continue;
        all[i]->setRank(static_cast<int64_t>(i));
        changed = true;
    }
    // The current collection may just have got a new number. Only rank_ follows here; the stored
    // preference is written by select.
    if (current_) rank_ = current_->rank();
    // Saves only after a real change, as this runs at every rebuild of the menus and tabs.
    if (changed) (void)CBFailureAlerts::saveDocument(document_);
    return all;
}

// Expects the list from renumbered, where index i is also the rank. The check mark compares object
// pointers, so it relies on the context returning the same object for a collection at each fetch.
std::vector<CBMenuEntry> CBCollectionTabs::collectionEntries(const Collections& all, const std::string& action) const {
    std::vector<CBMenuEntry> entries;
    for (size_t i = 0; i < all.size(); ++i)
        entries.push_back({.title = all[i]->title(),
                           .action = action,
                           .tag = static_cast<int64_t>(i),
                           .checked = all[i] == current_});
    return entries;
}

void CBCollectionTabs::updateCollectionsMenu() {
    std::vector<CBMenuEntry> entries = collectionEntries(renumbered(), "setCurrentCollectionClicked:");
    entries.push_back(CBMenuEntry::separatorEntry());
    entries.push_back({.title = "Manage Collections", .action = "manageCollections:"});
    view_.setCollectionsMenu(entries);
    updateCollectionButtons();
}

void CBCollectionTabs::updateMoveToCollectionMenu() {
    view_.setMoveToCollectionMenu(collectionEntries(renumbered(), "moveToCollectionClicked:"));
}

void CBCollectionTabs::updateCollectionButtons() {
    Collections all = renumbered();
    // With no collections the view is not called and keeps the buttons it has.
    if (all.empty()) return;
    auto at = std::find(all.begin(), all.end(), current_);
    int64_t p = at == all.end() ? -1 : at - all.begin();
    bool always = platform::UserDefaults::standard().integerForKey("kPreferencesAlwaysShowCollectionButtons") != 0;
    view_.setCollectionButtons(buttonsFor(all, p, always));
}

// Picks up to three neighbours around position p. With five collections, p = 0 shows 0, 1, 2 with
// the left tab highlighted, p = 2 shows 1, 2, 3 with the middle one, and p = 4 shows 2, 3, 4 with
// the right one.
CBCollectionButtons CBCollectionTabs::buttonsFor(const Collections& all, int64_t p, bool alwaysShowButtons) {
    CBCollectionButtons buttons;
    const auto n = static_cast<int64_t>(all.size());
    if (n == 0) return buttons;
    // Every slot needs a valid index, because the loop below reads a title and rank for hidden
    // tabs too. With one collection all three stay 0.
    int64_t shown[3] = {0, 0, 0};
    int highlighted = 0;
    if (n == 2) {
        // The third tab is hidden with two collections; its index 1 only keeps the lookup in
        // range.
        shown[1] = shown[2] = 1;
        highlighted = p == 0 ? 0 : 1;
    } else if (n >= 3) {
        if (p == -1) {
            highlighted = 1;
        } else if (p == 0) {
            shown[1] = 1;
            shown[2] = 2;
        } else if (p == n - 1) {
            // Cannot go below 0, as this branch has at least three collections.
            shown[0] = n - 3;
            shown[1] = n - 2;
            shown[2] = n - 1;
            highlighted = 2;
        } else {
            shown[0] = p - 1;
            shown[1] = p;
            shown[2] = p + 1;
            highlighted = 1;
        }
    }
    for (int i = 0; i < 3; ++i) {
        CBCollectionButtons::Tab& tab = buttons.tabs[i];
        // Tab i needs at least i + 1 collections: with two, tabs 0 and 1 are shown and tab 2 is
        // not.
        tab.shown = n >= i + 1;
        tab.highlighted = i == highlighted;
        // Grey tabs; the current collection's in blue.
        tab.background = tab.highlighted ? CBRGB{42, 164, 204} : CBRGB{80, 80, 80};
        tab.hoverBackground = tab.highlighted ? CBRGB{0, 129, 166} : CBRGB{120, 120, 120};
        tab.title = all[static_cast<size_t>(shown[i])]->title();
        tab.tag = all[static_cast<size_t>(shown[i])]->rank();
    }
    buttons.menuButtonShown = true;
    // An index, not a count: two collections give 1, seven give 2.
    buttons.lastShownTab = static_cast<int>(std::min<int64_t>(n, 3)) - 1;
    // A single collection leaves nothing to choose, so unless the preference asks for the buttons
    // all are hidden, and -1 stands for no tab shown.
    if (n == 1 && !alwaysShowButtons) {
        buttons.tabs[0].shown = false;
        buttons.menuButtonShown = false;
        buttons.lastShownTab = -1;
    }
    return buttons;
}

// Returns true only after a confirmed move. The same collection, an unknown rank or any answer but
// Yes gives false and changes nothing.
bool CBCollectionTabs::moveToCollectionClicked(int64_t tag, const std::vector<platform::ManagedObjectPtr>& selected) {
    if (current_ && tag == current_->rank()) return false;
    Collections all = collections();
    auto target = std::find_if(all.begin(), all.end(), [tag](const auto& c) { return c->rank() == tag; });
    if (target == all.end()) return false;
    std::string text = selected.size() == 1
                           ? "Are you sure you want to move 1 " + platform::Text::toLower(delegate_.collectibleName()) +
                                 " to \"" + (*target)->title() + "\"?"
                           : "Are you sure you want to move " + std::to_string(selected.size()) + " " +
                                 platform::Text::toLower(delegate_.collectiblesName()) + " to \"" + (*target)->title() +
                                 "\"?";
    CBAlert alert;
    alert.message = "Confirm move";
    alert.informativeText = text;
    alert.buttons = {"Yes", "No"};
    // The result is compared as an index into the buttons above, where 0 is "Yes".
    if (CBMessageService::shared().runAlert(alert) != 0) return false;
    for (const auto& object : selected) {
        auto collectible = std::dynamic_pointer_cast<CBCollectible>(object);
        // Selected objects that are not collectibles are passed over, though the number in the
        // question counts them.
        if (!collectible) continue;
        collectible->moveToCollection(target->get());
        collectible->updateLastEditDate();
    }
    (void)CBFailureAlerts::saveDocument(document_);
    // Comes after the moves and the save, so that the list is built from the items' new
    // collections.
    view_.reloadOutlineView();
    return true;
}

}  // namespace trovex
