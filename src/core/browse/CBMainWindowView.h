#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/store/ManagedObject.h"

namespace trovex {

struct CBListChanges;

// One entry of a menu the core builds; the window turns the list into its own widgets. A separator has no
// title and no action.
struct CBMenuEntry {
    std::string title{};
    std::string action{};  // the command it sends ("selectQuickSearchField:"), empty for a separator or a header
    int64_t tag = 0;
    bool checked = false;
    bool separator = false;
    // What the item stands for: a preset's UUID, a folder key; empty for none.
    std::string representedObject{};
    std::vector<CBMenuEntry> submenu{};

    static CBMenuEntry separatorEntry() {
        CBMenuEntry e;
        e.separator = true;
        return e;
    }
    bool operator==(const CBMenuEntry&) const = default;
};

// One label of the alphabet bar as the core lays it out and paints it.
// A colour by its red, green and blue components (0-255), opaque.
struct CBRGB {
    int red = 0, green = 0, blue = 0;
    bool operator==(const CBRGB&) const = default;
};

struct CBAlphabetLabel {
    std::string text{};  // "All", "#", "A" … "Z"
    int64_t tag = 0;     // 0, 35, 65 … 90
    double left = 0;     // left edge in points
    double width = 20;   // width in points
    bool clickable = false;
    bool chosen = false;
    // The cell's look: its frame's stroke, its text and its background.
    CBRGB border{}, textColor{}, background{255, 255, 255};
    bool operator==(const CBAlphabetLabel&) const = default;
};

// The collection tab buttons of the bottom bar (three tabs and the menu button).
struct CBCollectionButtons {
    struct Tab {
        bool shown = false;
        bool highlighted = false;
        std::string title{};
        int64_t tag = 0;  // the collection's rank
        // The background, and the background while the mouse is over the tab.
        CBRGB background{}, hoverBackground{};
        bool operator==(const Tab&) const = default;
    };
    Tab tabs[3];
    bool menuButtonShown = false;
    int lastShownTab = -1;  // the tab the menu button sits right after (0-2), -1 when none is shown
    bool operator==(const CBCollectionButtons&) const = default;
};

// What the main window's core asks of the window. The Qt window implements it; tests/core/browse plays it
// with a recording fake. Every call comes on the main thread; none calls back into the core synchronously
// except reloadOutlineView, which rebuilds the folder tree and list from the current filters.
class CBMainWindowView {
public:
    virtual ~CBMainWindowView() = default;

    // The folder tree and the list are rebuilt with the current search, letter, collection and status
    // filters (the two-phase reload of the folder panel).
    virtual void reloadOutlineView() = 0;
    // The list shows a few saved changes in place (see CBSubsystemSeams::reloadOutlineViewForChanges); false when
    // it cannot, and nothing was done.
    virtual bool reloadOutlineViewForChanges(const CBListChanges& changes) {
        (void)changes;
        return false;
    }
    // The image views drop their cached letter-filtered list and the card grid is refilled.
    virtual void updateCollectionView() = 0;

    // Quick search: the field's text (when it differs), its placeholder and its "Search in" menu.
    virtual void setQuickSearchText(const std::string& text) = 0;
    virtual void setQuickSearchPlaceholder(const std::string& text) = 0;
    virtual void setQuickSearchMenu(const std::vector<CBMenuEntry>& entries) = 0;
    // The suggestion popup: switched on or off, with one-line items (height 20) or large ones (55).
    virtual void setInstantSearch(bool active, bool oneLineItems) = 0;

    // Alphabet bar: the labels' geometry and look, and the bar's visibility.
    virtual void setAlphabetLabels(const std::vector<CBAlphabetLabel>& labels) = 0;
    virtual void setAlphabetBarHidden(bool hidden) = 0;

    // Collections: the tab buttons, the collections menu and the move-to menu.
    virtual void setCollectionButtons(const CBCollectionButtons& buttons) = 0;
    virtual void setCollectionsMenu(const std::vector<CBMenuEntry>& entries) = 0;
    virtual void setMoveToCollectionMenu(const std::vector<CBMenuEntry>& entries) = 0;

    // Bottom bar: the spinner and the sync status text; the toolbar's sync item.
    virtual void setSpinnerShown(bool shown) = 0;
    virtual void setSyncStatusText(const std::string& text) = 0;
    virtual void setSyncStatusItem(const std::string& toolTip, const std::string& image) = 0;

    // The list selects the item (after its folder where the list is grouped); no item: its first row.
    virtual void selectItem(const platform::ManagedObjectPtr& item) = 0;
    // Whether the list's first row is a folder (the one-pane layouts browsing folders in the list).
    virtual bool listShowsFolderRows() { return false; }
    // A blank item was just made: the list shows it alone, selected. Until the window has such a list the
    // item is selected where it is.
    virtual void showNewItem(const platform::ManagedObjectPtr& item) { selectItem(item); }
    // The folder selection is evaluated again (the list follows it and selects the document's
    // lastCollectiblesToSelect). Until the folder panel does that, the list is reloaded.
    virtual void sourceListSelectionDidChange() { reloadOutlineView(); }
    // Ends the in-place editing of a list cell, if one is under way.
    virtual void endEditInList() {}
    // Runs the modal cloud-sync window (through CBAutoSync::runSyncWindow).
    virtual void openCloudSyncWindow() = 0;

    // The details pane shows the collectible, or an empty page for none.
    virtual void showDetails(const platform::ManagedObjectPtr& collectible) = 0;

    // A picked suggestion: the folder panel selects the first of its rows shown whose folder has that identifier
    // (see CBPickedSuggestion::getFolderByID), or the list its row 0 when there is none; later the list restores
    // its selection from the document's lastCollectiblesToSelect.
    virtual void selectFolderByID(const std::string& folderID) = 0;
    virtual void restoreSelection() = 0;

    // Grouping changes: the image views' lists go stale, the layout's divider fractions are stored, and the
    // folder pane is shown or collapsed (layouts 0-4).
    virtual void imagesNeedReload() = 0;
    // A grouping was just switched to: the alphabet bar takes the selected row's folder again at the next
    // selection, whichever item view is shown.
    virtual void setJustSwitchedFolder() = 0;
    virtual void saveLayout() = 0;
    virtual void autoShowFolders(bool show) = 0;
    // The three grouping menus (pop-up, the application's "Folders" menu, the folder panel's context menu).
    virtual void setGroupingMenus(const std::vector<CBMenuEntry>& popup, const std::vector<CBMenuEntry>& foldersMenu,
                                  const std::vector<CBMenuEntry>& treeFoldersMenu, const std::string& popupTitle) = 0;
};

}  // namespace trovex
