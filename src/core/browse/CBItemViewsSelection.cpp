/*
 * Keeps the item views on one selection, whichever of them the user changed. Each of the three
 * change handlers turns its view's selection into indexes and objects and hands them to follow.
 * That updates the other views, then the folder state read back from the list, and last the
 * details pane, which is filled by a timer. The static functions hold no state and answer from the
 * content passed in.
 */
#include "core/browse/CBItemViewsSelection.h"

#include "core/browse/CBDetailsRefresh.h"
#include "core/browse/CBLayouts.h"
#include "core/browse/CBMainWindowView.h"
#include "core/browse/CBWindowServices.h"
#include "core/model/CBCollectible.h"
#include "core/model/CBFolder.h"
#include "core/model/CBItemSupport.h"
#include "platform/KeyValueCoding.h"
#include "platform/Timer.h"

namespace trovex {

using platform::ObjectPtr;
using platform::Value;

namespace {

bool inRange(int64_t index, const CBItemViewsSelection::Content& content) {
    return index >= 0 && index < static_cast<int64_t>(content.size());
}

// Only the last path counts: {2, 0, 5} gives {2, 0}. A top-level path such as {4} and an empty
// list both give an empty parent, so they compare equal.
CBItemViewsSelection::IndexPath parentPath(const std::vector<CBItemViewsSelection::IndexPath>& paths) {
    if (paths.empty() || paths.back().empty()) return {};
    return CBItemViewsSelection::IndexPath(paths.back().begin(), paths.back().end() - 1);
}

}  // namespace

CBItemViewsSelection::CBItemViewsSelection(CBMainWindowView& view, CBItemViews& views, CBDetailsRefresh& details,
                                           int64_t& lastSelectedRowIndex)
    : view_(view),
      views_(views),
      details_(details),
      lastSelectedRowIndex_(lastSelectedRowIndex),
      alive_(std::make_shared<CBItemViewsSelection*>(this)) {}

// The timer's callback reaches this object only through alive_, so clearing the pointer and
// stopping the timer keeps it from using a destroyed selection.
CBItemViewsSelection::~CBItemViewsSelection() {
    *alive_ = nullptr;
    if (detailsTimer_) detailsTimer_->invalidate();
}

void CBItemViewsSelection::listSelectionDidChange(const ListSelection& selection, const Context& context) {
    if (disableTableViewSelectionChangeNotification) return;
    std::vector<ObjectPtr> objects;
    for (const ObjectPtr& object : selection.objects) objects.push_back(CBItemSupport::mainParent(object));
    // An empty selection skips this block and keeps the last paths for the next comparison. Moving
    // from {0, 3} to {0, 5} stays under {0} and reloads nothing, while moving to {1, 2} does.
    if (CBLayouts::is2Layout(context.layout) && !selection.rows.empty() && !selection.indexPaths.empty()) {
        // Another folder's rows: the image views' lists are stale.
        if (currentSelectedIndexPaths.empty() ||
            parentPath(currentSelectedIndexPaths) != parentPath(selection.indexPaths) || selection.lastIsFolder)
            view_.imagesNeedReload();
        currentSelectedIndexPaths = selection.indexPaths;
    }
    follow(0, selection.rows, objects, context, selection.lastIsFolder);
}

void CBItemViewsSelection::imageSelectionDidChange(int64_t itemView, const IndexSet& indexes, const Content& content,
                                                   const Context& context) {
    std::vector<ObjectPtr> objects;
    for (int64_t index : indexes)
        if (inRange(index, content)) objects.push_back(content[static_cast<size_t>(index)]);
    follow(itemView, indexes, objects, context, false);
}

void CBItemViewsSelection::coverFlowSelectionDidChange(int64_t index, const Content& content, const Context& context) {
    std::vector<ObjectPtr> objects;
    if (inRange(index, content)) objects.push_back(content[static_cast<size_t>(index)]);
    follow(2, IndexSet{index}, objects, context, false);
}

// The active view is skipped because it already shows the selection. The list must be updated
// before selectedRowFolder is asked, since the folder comes from the list's selected row.
void CBItemViewsSelection::follow(int64_t activeView, const IndexSet& indexes, const std::vector<ObjectPtr>& objects,
                                  const Context& context, bool lastIsFolder) {
    const bool twoPane = CBLayouts::is2Layout(context.layout);
    if (activeView != 0) {
        if (indexes.empty()) {
            views_.deselectAllListRows();
        } else if (!twoPane || !context.grouped) {
            views_.selectListRows(indexes);
        }
        views_.selectTreeObjects(objects);
    }
    if (activeView != 1) views_.selectThumbnails(indexes);
    // The cover flow takes a single index, the last: {2, 5, 9} moves it to 9. An empty selection
    // leaves it where it is.
    if (activeView != 2 && !indexes.empty()) views_.selectCoverFlowIndex(indexes.back());
    if (activeView != 3) views_.selectCards(indexes);
    // Keeps the first index, 3 for {3, 7}. Row 0 or an empty selection leaves the earlier value in
    // place.
    if (!indexes.empty() && indexes.front() > 0) lastSelectedRowIndex_ = indexes.front();

    CBFolder* folder = views_.selectedRowFolder();
    if (twoPane) {
        currentFolderFrom2Panels = folder ? folder->identifier() : std::string();
        if (folder) views_.setPathBarFolder(*folder);
    }
    views_.updateAlphabetClickedCurrentFolder();
    views_.updateBottomTextField();

    if (twoPane && lastIsFolder) {
        if (!context.autoSwitchStatistics) views_.setSelectedDetailView(1);
        return;
    }
    if (indexes.empty() && shownItemIsGone()) {
        // The shown item was removed with its rows: the pane shows nothing rather than an item that is gone, and
        // a showing still pending for a removed row is dropped. A plain deselection keeps the pane as it is.
        if (detailsTimer_) detailsTimer_->invalidate();
        details_.showDetailsForCollectible(nullptr);
        return;
    }
    // A folder row's entry is null, and the cast of null is null, so a selection ending in a
    // folder leaves the pane alone.
    if (indexes.empty() || objects.empty() || !dynamic_cast<CBCollectible*>(objects.back().get())) return;
    auto shown = std::static_pointer_cast<platform::ManagedObject>(objects.back());
    // Each new item replaces the pending showing, so running quickly through rows loads only the
    // one where the selection rests.
    if (detailsTimer_) detailsTimer_->invalidate();
    // The callback owns the item but only watches this object. Owning keeps the item's memory
    // valid, not its record, hence the checks for deletion when the timer fires.
    std::weak_ptr<CBItemViewsSelection*> alive = alive_;
    detailsTimer_ = platform::Timer::scheduled(CBWindowServices::detailsDelay(activeView), false, [alive, shown] {
        // A row removed meanwhile takes its item with it: nothing of it is shown.
        if (shown->isDeleted() || !shown->managedObjectContext()) return;
        if (auto self = alive.lock(); self && *self) (*self)->details_.showDetailsForCollectible(shown);
    });
    // The pane switches at once; its content follows when the timer fires.
    views_.setSelectedDetailView(0);
}

bool CBItemViewsSelection::shownItemIsGone() const {
    const platform::ManagedObjectPtr& shown = details_.currentSelectedCollectible();
    return shown && (shown->isDeleted() || !shown->managedObjectContext());
}

int64_t CBItemViewsSelection::numberOfItemsInImageBrowser(const Content& content, const Context& context) {
    // A list of folders shows no thumbnails.
    if (!CBLayouts::is2Layout(context.layout) && !content.empty() && !dynamic_cast<CBItem*>(content.front().get()))
        return 0;
    return static_cast<int64_t>(content.size());
}

ObjectPtr CBItemViewsSelection::representedObjectForImages(const Content& content, int64_t index) {
    // Null has two meanings here: an index outside the content, or a folder row within it.
    return inRange(index, content) ? content[static_cast<size_t>(index)] : nullptr;
}

std::vector<ObjectPtr> CBItemViewsSelection::getSelectedItems(int64_t itemView, const IndexSet& viewIndexes,
                                                              const Content& content,
                                                              const std::vector<ObjectPtr>& treeSelection) {
    std::vector<ObjectPtr> items;
    // The indexes ascend, so the last one decides for all. With 4 entries, {1, 3} gives two items,
    // but {1, 6} drops the view's selection as a whole and uses the tree's. Folder rows come back
    // as null entries.
    if (itemView != 0 && !viewIndexes.empty() && inRange(viewIndexes.back(), content)) {
        for (int64_t index : viewIndexes)
            if (inRange(index, content)) items.push_back(content[static_cast<size_t>(index)]);
        return items;
    }
    for (const ObjectPtr& object : treeSelection) items.push_back(CBItemSupport::mainParent(object));
    return items;
}

}  // namespace trovex
