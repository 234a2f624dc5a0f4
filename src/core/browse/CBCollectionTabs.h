#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/browse/CBMainWindowView.h"
#include "platform/store/ManagedObject.h"

namespace trovex {

class CBApplicationDelegate;
class CBCollection;
class CBDocument;

// The collection the main window shows, its tab buttons, the collections menu and the move-to menu, and moving
// items to another collection. Collections are read in rank order; a rebuild renumbers their ranks 0, 1, 2 …
// (menu and button tags carry ranks) and saves only when a rank changed, so it never commits unrelated edits
// without need. The current rank is kept in kPreferencesRankOfCurrentCollection. Main thread only.
class CBCollectionTabs {
public:
    using Collections = std::vector<std::shared_ptr<CBCollection>>;

    CBCollectionTabs(CBDocument& document, CBApplicationDelegate& delegate, CBMainWindowView& view);

    // The database's collections in rank order.
    Collections collections() const;
    const std::shared_ptr<CBCollection>& currentCollection() const { return current_; }
    int64_t rankOfCurrentCollection() const { return rank_; }

    // The collection of that rank (of that hash) becomes current; none matching: the first. The rank is stored.
    void selectCollectionWithRank(int64_t rank);
    void selectCollectionWithConnectHash(const std::string& hash);
    // A tab button or collections-menu item: selects the rank, rebuilds both menus and the list.
    void setCurrentCollectionClicked(int64_t tag);

    void updateCollectionsMenu();
    void updateMoveToCollectionMenu();
    void updateCollectionButtons();

    // The tab buttons for n collections with the current one at position p (-1: not found).
    static CBCollectionButtons buttonsFor(const Collections& collections, int64_t p, bool alwaysShowButtons);

    // The move-to menu's item of that rank: asks "Confirm move" and moves the selected items there, saves and
    // rebuilds the list. False when nothing moved (the current collection, no such collection, "No").
    bool moveToCollectionClicked(int64_t tag, const std::vector<platform::ManagedObjectPtr>& selectedObjects);

private:
    void select(const std::function<bool(const CBCollection&)>& matches);
    // Ranks renumbered to positions; saved when one changed.
    Collections renumbered();
    std::vector<CBMenuEntry> collectionEntries(const Collections& collections, const std::string& action) const;

    CBDocument& document_;
    CBApplicationDelegate& delegate_;
    CBMainWindowView& view_;
    std::shared_ptr<CBCollection> current_;
    int64_t rank_ = 0;
};

}  // namespace trovex
