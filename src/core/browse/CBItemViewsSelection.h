#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/Value.h"

namespace trovex {

class CBDetailsRefresh;
class CBFolder;
class CBMainWindowView;
namespace platform {
class Timer;
}

// What the four item views (0 list, 1 thumbnails, 2 cover flow, 3 card grid) do to follow a selection. The Qt
// window implements it; tests play it with a recording fake. Main thread only.
class CBItemViews {
public:
    using IndexSet = std::vector<int64_t>;  // ascending, without repeats
    virtual ~CBItemViews() = default;

    virtual void deselectAllListRows() = 0;
    // Selects the rows and scrolls to the last of them.
    virtual void selectListRows(const IndexSet& rows) = 0;
    virtual void selectTreeObjects(const std::vector<platform::ObjectPtr>& objects) = 0;
    // Selects the thumbnails and scrolls to the last of them.
    virtual void selectThumbnails(const IndexSet& indexes) = 0;
    virtual void selectCoverFlowIndex(int64_t index) = 0;
    virtual void selectCards(const IndexSet& indexes) = 0;
    // The right pane: 0 details, 1 statistics.
    virtual void setSelectedDetailView(int64_t pane) = 0;

    // The folder of the list's selected row: the row's own folder, else the folder it lies in; nullptr for none.
    virtual CBFolder* selectedRowFolder() = 0;
    // The path bar shows the folder's path.
    virtual void setPathBarFolder(CBFolder& folder) = 0;
    // The alphabet bar takes the selected row's folder (one-pane layouts); the status text follows the selection.
    virtual void updateAlphabetClickedCurrentFolder() = 0;
    virtual void updateBottomTextField() = 0;
};

// The four item views share one selection: the active view's index set I and its items O are brought to the
// others, the details follow O's last item, and the counts and selected items the commands use are answered
// from the image content. The image content holds one entry per top-level row: the item, or nullptr for a
// folder row. Main thread only.
class CBItemViewsSelection {
public:
    using IndexSet = CBItemViews::IndexSet;
    using IndexPath = std::vector<int64_t>;
    using Content = std::vector<platform::ObjectPtr>;
    static constexpr double kCoverFlowDetailsDelay = 0.86;

    // The window's state the selection depends on.
    struct Context {
        int64_t layout = 0;  // 5 and 6: one pane, the list browses the folders
        bool grouped = false;
        bool autoSwitchStatistics = false;  // the automatic-statistics button is on
    };
    // The list's selection: its rows, the tree controller's selected objects (nullptr for a folder) and their
    // index paths.
    struct ListSelection {
        IndexSet rows;
        std::vector<platform::ObjectPtr> objects;
        std::vector<IndexPath> indexPaths;
        bool lastIsFolder = false;
    };

    // lastSelectedRowIndex: the list row the folder panel's reload selects again, shared with it.
    CBItemViewsSelection(CBMainWindowView& view, CBItemViews& views, CBDetailsRefresh& details,
                         int64_t& lastSelectedRowIndex);
    ~CBItemViewsSelection();
    CBItemViewsSelection(const CBItemViewsSelection&) = delete;
    CBItemViewsSelection& operator=(const CBItemViewsSelection&) = delete;

    // The list (item view 0) changed its selection: I is its rows, O the top-level items of its objects.
    void listSelectionDidChange(const ListSelection& selection, const Context& context);
    // An image view (1 thumbnails, 3 cards) changed its selection: I is a copy of its indexes, O the content at
    // them (indexes beyond the content skipped).
    void imageSelectionDidChange(int64_t itemView, const IndexSet& indexes, const Content& content,
                                 const Context& context);
    // The cover flow selected an index: I is that index, O its entry (none beyond the content).
    void coverFlowSelectionDidChange(int64_t index, const Content& content, const Context& context);

    // The counts of the image views' data sources.
    static int64_t numberOfItemsInImageBrowser(const Content& content, const Context& context);
    static int64_t numberOfItemsInImageFlow(const Content& content) { return static_cast<int64_t>(content.size()); }
    // The entry at the index, nullptr beyond the content.
    static platform::ObjectPtr representedObjectForImages(const Content& content, int64_t index);
    // The items the edit and remove commands take: in an image view the content at its selected indexes when
    // the set is not empty and its last index lies within the content; otherwise the top-level items of the
    // tree controller's selection.
    static std::vector<platform::ObjectPtr> getSelectedItems(int64_t itemView, const IndexSet& viewIndexes,
                                                             const Content& content,
                                                             const std::vector<platform::ObjectPtr>& treeSelection);

    // Set while code changes the list's selection: the list's notifications are ignored.
    bool disableTableViewSelectionChangeNotification = false;
    // The first selected index of the last selection when above 0.
    int64_t lastSelectedRowIndex() const { return lastSelectedRowIndex_; }
    std::vector<IndexPath> currentSelectedIndexPaths;
    // One-pane layouts: the identifier of the folder the list's selection lies in, for the folder panel to
    // select when it shows folders again; empty for none.
    std::string currentFolderFrom2Panels;

private:
    void follow(int64_t activeView, const IndexSet& indexes, const std::vector<platform::ObjectPtr>& objects,
                const Context& context, bool lastIsFolder);
    // The item the details pane shows has been deleted.
    bool shownItemIsGone() const;

    CBMainWindowView& view_;
    CBItemViews& views_;
    CBDetailsRefresh& details_;
    int64_t& lastSelectedRowIndex_;
    std::shared_ptr<platform::Timer> detailsTimer_;
    std::shared_ptr<CBItemViewsSelection*> alive_;
};

}  // namespace trovex
