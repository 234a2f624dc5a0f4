#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/browse/CBFolderTree.h"
#include "platform/Value.h"

namespace trovex {

class CBDetailsRefresh;
class CBDocument;
class CBMainWindowView;
class CBSpinner;
namespace platform {
class Timer;
}

// What the folder panel and the item list do for a reload. The Qt window implements it; tests play it with a
// recording fake. Main thread only.
class CBFolderPanelView {
public:
    virtual ~CBFolderPanelView() = default;

    // The panel shows the tree's root (nothing expanded or selected yet); nullptr empties it.
    virtual void reloadFolderPanel(CBFolder* root) = 0;
    virtual void expandFolder(CBFolder& folder) = 0;
    // Selects the folder's row alone.
    virtual void selectFolder(CBFolder& folder) = 0;
    virtual void selectFirstFolderRow() = 0;
    virtual bool hasSelectedFolderRow() = 0;
    // Scrolls the panel to a stored rectangle ("{{x, y}, {w, h}}").
    virtual void scrollToVisibleRect(const std::string& rect) = 0;
    // The selected folder fills the list (the folder-selection handler).
    virtual void sourceListSelectionDidChange() = 0;
    // The list selects these items, or that row.
    virtual void selectItems(const std::vector<platform::ObjectPtr>& items) = 0;
    virtual void selectListRow(int64_t row) = 0;
    // Layouts 5 and up: the list browses the folders itself.
    virtual bool isOnePaneLayout() = 0;
    // The right pane shows the statistics (detail view 1).
    virtual bool showsStatistics() = 0;
    // The alphabet bar shows the letters of the rebuilt list.
    virtual void updateAlphabetBar() = 0;
};

// The folder panel's two-phase reload: the tree is replaced and the panel reloaded at once; the stored
// expansion, the selected folder (or the folder of the last edited item), the pending items and the scroll
// position come back in the next turn of the main queue, when sessionRestored turns true. Main thread only.
class CBOutlineReload {
public:
    using TreeFactory = std::function<std::unique_ptr<CBFolderTree>()>;
    static constexpr const char* kSelectedFolderKey = "kPreferencesOutlineSelectedFolder_0";
    static constexpr const char* kExpandedFoldersKey = "kPreferencesOutlineExpandedFolders_0";
    static constexpr double kSelectionDelay = 0.01;

    // makeTree builds a tree from the current grouping and filters.
    CBOutlineReload(CBDocument& document, CBMainWindowView& view, CBFolderPanelView& panel, CBSpinner& spinner,
                    CBDetailsRefresh& details, TreeFactory makeTree);
    ~CBOutlineReload();
    CBOutlineReload(const CBOutlineReload&) = delete;
    CBOutlineReload& operator=(const CBOutlineReload&) = delete;

    void reloadOutlineView() { reloadOutlineViewWithRenewFolder(true); }
    // First half; renew false keeps the tree.
    void reloadOutlineViewWithRenewFolder(bool renew);
    // Second half, run from the main queue.
    void outlineViewDidReload();
    // Runs the second half at once when it is still to come (for a step that needs the filled list now); the
    // queued run then does nothing.
    void finishReload();
    // Selects list row lastSelectedRowIndex when above 0 and resets it; clears shouldRenewSelection.
    void updateSelection();

    // Expansion bookkeeping of the panel: children are built before a folder expands; its identifier is
    // stored after it expands and dropped after it collapses.
    void folderWillExpand(CBFolder& folder);
    void folderDidExpand(const CBFolder& folder);
    void folderDidCollapse(const CBFolder& folder);
    // The panel selected the folder: its identifier is stored for the next reload and the next opening.
    void folderWasSelected(const CBFolder& folder);

    // The statistics pane's step of the second half: with statisticsShown it rebuilds them (or, when they are
    // locked, drops its cached folder); without, it drops its cached folder. Empty while there is no pane.
    std::function<void(bool statisticsShown)> reloadStatistics;

    // Once per window, after the list has reloaded: when the user wants it (kPreferencesNotifyOverdueLoans) and
    // an open loan is overdue, asks whether to open the loan manager, and stores whether to ask again.
    void showOverdueLoans();
    // Whether an open loan of the database is past its due date; a failed fetch counts as none.
    bool hasOverdueLoans();

    CBFolderTree* tree() { return tree_.get(); }
    bool sessionRestored() const { return sessionRestored_; }
    bool shouldRestoreVisibleRect = false;
    bool shouldRenewSelection = false;
    int64_t lastSelectedRowIndex = 0;

private:
    // A stored folder of the tree a rebuild replaced: its identifier there and the titles of the folders from the
    // root's child down to it. The new tree numbers a level's folders again, so a folder that sorts before it
    // gives it another identifier and its old one to a neighbour: it is found again by what it stands for.
    struct CarriedFolder {
        std::string identifier;
        std::vector<std::string> titles;
    };
    // Takes the stored selected and expanded folders from the tree about to go; once per rebuild still to finish.
    void carryStoredFolders();
    // The carried folder with this old identifier in the new tree, building the levels on its way; nullptr when the
    // new tree has no folder of those titles. nullopt when the identifier was not carried.
    std::optional<CBFolder*> carriedFolder(const std::string& identifier);
    // The stored expanded identifiers of the old tree made the new tree's (those gone dropped), and stored.
    void renewExpandedFolders();
    // The folder to select: the last pending item's folder after editing (kPreferencesAfterEditing 1, two
    // panes), else the stored one.
    CBFolder* targetFolder(const std::string& storedID, const std::vector<platform::ObjectPtr>& pending);
    void after(double delay, std::function<void(CBOutlineReload&)> fn);

    CBDocument& document_;
    CBMainWindowView& view_;
    CBFolderPanelView& panel_;
    CBSpinner& spinner_;
    CBDetailsRefresh& details_;
    TreeFactory makeTree_;
    std::unique_ptr<CBFolderTree> tree_;
    bool sessionRestored_ = true;
    bool secondHalfPending_ = false;
    bool spinnerStarted_ = false;
    bool didShowOverdueLoans_ = false;
    bool carrying_ = false;
    std::vector<CarriedFolder> carried_;
    std::vector<std::shared_ptr<platform::Timer>> timers_;
    std::shared_ptr<CBOutlineReload*> alive_;
};

}  // namespace trovex
