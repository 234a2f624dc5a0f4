// The main window's image views: choosing the item view, the thumbnail size and shelf, the content the image
// views show, their double clicks, and tearing their covers down with the database.
#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <QStackedWidget>
#include <QTreeView>

#include "core/browse/CBItemViewsSelection.h"
#include "core/browse/CBLayouts.h"
#include "core/browse/CBMainWindowCore.h"
#include "core/document/CBDocument.h"
#include "core/model/CBFolder.h"
#include "core/support/CBDebugger.h"
#include "platform/UserDefaults.h"
#include "ui/browse/CBCollectionView.h"
#include "ui/browse/CBCoverFlowView.h"
#include "ui/browse/CBCoverImages.h"
#include "ui/browse/CBImageBrowserView.h"
#include "ui/browse/CBImageContentModel.h"
#include "ui/browse/CBImageViews.h"
#include "ui/browse/CBItemListModel.h"
#include "ui/browse/CBLayoutWindowBrowsing.h"
#include "ui/browse/CBLayoutWindowController.h"

namespace trovex::ui {

using platform::Value;

namespace {

// Switches the main window between the list, item view 0, and the three image views, 1 to 3, and
// keeps their content, thumbnail size and shelf. The image views show a copy of what the list
// holds, taken by reloadImageViews(); imagesNeedReload_ marks that copy as out of date, and
// setSelectedItemView() renews it once an image view is wanted. Clicks in an image view travel the
// other way, through imageSelectionChanged() to the shared selection. The database's items must be
// let go of with tearDownImageViews() when it closes.
constexpr const char* kPreferencesSelectedItemView = "kPreferencesSelectedItemView";
constexpr const char* kPreferencesThumbnailSize = "kPreferencesThumbnailSize";
// The shelf is read and written through UserDefaults directly, while the view and the size go
// through the document's application preferences.
constexpr const char* kPreferencesShelf = "kPreferencesShelf";

}  // namespace

void CBLayoutWindowController::buildImageViews() {
    imageViews_ = std::make_unique<CBImageViews>(listTableView_);
    imageViews_->imageBrowser()->setIsMainBrowser(true);
    imageViews_->itemViewChosen = [this](int itemView) { setSelectedItemView(itemView); };
    imageViews_->thumbnailSizeChosen = [this](double size) { setThumbnailSize(size); };
    imageViews_->shelfChosen = [this](int shelf) { setShelf(shelf); };
    // Starts at 1 because 0 is the list, which reports its selection and clicks by itself. Each
    // callback keeps its own copy of the number, so the handlers know which view spoke.
    for (int itemView = 1; itemView < CBImageViews::kItemViewCount; ++itemView) {
        CBImageItemView* view = imageViews_->imageView(itemView);
        view->selectionDidChange = [this, itemView] { imageSelectionChanged(itemView); };
        view->doubleClicked = [this, itemView](int row) { imageViewDoubleClicked(itemView, row); };
    }
    // The main browser and the card grid offer the list's context menu.
    auto popUpTableMenu = [this](const QPoint& global) {
        // showTableMenu() takes a point in the list's viewport and maps it back to the screen, so
        // the menu opens at the global point given here.
        showTableMenu(listTableView_->viewport()->mapFromGlobal(global));
    };
    imageViews_->imageBrowser()->contextMenuRequested = popUpTableMenu;
    imageViews_->collectionView()->contextMenuRequested = popUpTableMenu;
}

void CBLayoutWindowController::buildItemViewMenu(QMenu* view) {
    QMenu* itemViews = view->addMenu(QStringLiteral("Item View"));
    auto* group = new QActionGroup(this);
    const char* const titles[] = {"as List", "as Thumbnails", "as Cover Flow", "as Cards"};
    for (int itemView = 0; itemView < CBImageViews::kItemViewCount; ++itemView) {
        QAction* action = itemViews->addAction(QString::fromUtf8(titles[itemView]));
        action->setCheckable(true);
        action->setData(itemView);
        // The group is exclusive by default: checking one view's action unchecks the one before.
        group->addAction(action);
        connect(action, &QAction::triggered, this, [this, itemView] { setSelectedItemView(itemView); });
        itemViewActions_[static_cast<size_t>(itemView)] = action;
        // Appends to documentActions_, so buildMenus() has to assign that list before it calls
        // this method.
        documentActions_.push_back(action);
    }
    // setChecked() does not emit triggered, so the list is marked here without
    // setSelectedItemView() running.
    itemViewActions_[0]->setChecked(true);
}

QAction* CBLayoutWindowController::itemViewAction(int itemView) const {
    return itemView >= 0 && itemView < CBImageViews::kItemViewCount ? itemViewActions_[static_cast<size_t>(itemView)]
                                                                    : nullptr;
}

// The order matters: the size comes before the shelf, which is laid out with it, and the reload
// mark before the view, so that an image view chosen by the stored number loads this document's
// items at once.
void CBLayoutWindowController::applyItemViewPreferences(CBDocument& document) {
    Value size = document.applicationPreferenceForKey(kPreferencesThumbnailSize);
    thumbnailSize_ = 0;  // so the stored size is applied
    // A document with no stored size gets 1.0, which is applied even if it is already the current
    // size.
    setThumbnailSize(size.isNull() ? 1.0 : size.doubleValue());
    imagesNeedReload_ = true;
    updateShelf();
    setSelectedItemView(
        static_cast<int>(document.applicationPreferenceForKey(kPreferencesSelectedItemView).integerValue()));
}

void CBLayoutWindowController::setSelectedItemView(int itemView) {
    if (itemView < 0 || itemView >= CBImageViews::kItemViewCount) return;
    // Stands before the early return below, so that calling this method with the view already
    // shown still renews its content. For the list nothing is loaded and the mark stays set.
    if (itemView != 0 && imagesNeedReload_) {
        CB_DEBUG("reload COVERS");
        reloadImageViews();
        // The image views take the list's selection.
        CBImageViews::IndexSet rows;
        // Child rows are left out, as their row numbers count from their own parent and would
        // point at a wrong image.
        for (const QModelIndex& row : listTableView_->selectionModel()->selectedRows())
            if (!row.parent().isValid()) rows.push_back(row.row());
        // selectedRows() promises no order. Rows 7, 2 and 5 become 2, 5, 7, and the cover flow,
        // which takes a single index, gets 7.
        std::sort(rows.begin(), rows.end());
        imageViews_->selectThumbnails(rows);
        if (!rows.empty()) imageViews_->selectCoverFlowIndex(rows.back());
        imageViews_->selectCards(rows);
    }
    // Both the remembered number and the view really on show must match; otherwise the switch is
    // carried out in full and the choice stored.
    if (itemView == selectedItemView_ && imageViews_->shownItemView() == itemView) return;
    selectedItemView_ = itemView;
    imageViews_->showItemView(itemView);
    if (QAction* action = itemViewAction(itemView)) action->setChecked(true);
    if (std::shared_ptr<CBDocument> open = document())
        open->setApplicationPreference(Value(int64_t(itemView)), kPreferencesSelectedItemView);
    // The view just shown is scrolled to the first selected row, for the list and the thumbnails;
    // a child row has no thumbnail of its own to scroll to.
    QModelIndexList selected = listTableView_->selectionModel()->selectedRows();
    if (!selected.isEmpty()) {
        if (itemView == 0) listTableView_->scrollTo(selected.front());
        if (itemView == 1 && !selected.front().parent().isValid())
            imageViews_->imageBrowser()->scrollTo(imageViews_->content().index(selected.front().row()));
    }
    if (core_) core_->alphabetBar.setCardGridActive(itemView == 3);
    validateCommands();
}

void CBLayoutWindowController::setThumbnailSize(double size) {
    // 1.0 is applied again even when it is the size already shown.
    if (size != 1.0 && size == thumbnailSize_) return;
    thumbnailSize_ = size;
    // Without an open document the size is still applied to the views, but it is not stored.
    if (std::shared_ptr<CBDocument> open = document())
        open->setApplicationPreference(Value(size), kPreferencesThumbnailSize);
    imageViews_->setThumbnailSize(size);
}

void CBLayoutWindowController::updateShelf() {
    int shelf = static_cast<int>(platform::UserDefaults::standard().integerForKey(kPreferencesShelf));
    // Lowered through setThumbnailSize(), so a size over the maximum is corrected in the stored
    // preference too, before the shelf is laid out with it.
    if (thumbnailSize_ > CBImageViews::kMaxThumbnailSize) setThumbnailSize(CBImageViews::kMaxThumbnailSize);
    imageViews_->setShelf(shelf, thumbnailSize_);
}

void CBLayoutWindowController::setShelf(int index) {
    // Stored first, because updateShelf() reads the number back from the defaults.
    platform::UserDefaults::standard().setObject(Value(int64_t(index)), kPreferencesShelf);
    updateShelf();
}

// Gives the items in the order the list shows them, or nothing without a document.
std::vector<platform::ObjectPtr> CBLayoutWindowController::getContentForImageViews() const {
    std::vector<platform::ObjectPtr> content;
    if (!document()) return content;
    if (CBLayouts::is2Layout(layout_) && !currentFolderStructure().empty()) {
        // The list browses the folders: the images show the items of the folder the selection lies in.
        CBFolder* folder = itemViews_ ? itemViews_->selectedRowFolder() : nullptr;
        // With no folder to be had from the selection, the folder currently shown supplies the
        // items.
        if (!folder) folder = currentFolder_;
        // Copied before sorting, so the folder's own item order is left alone.
        if (folder) content.assign(folder->rootItems().begin(), folder->rootItems().end());
        listModel_->sortObjects(content);
        return content;
    }
    int rows = listModel_->rowCount();
    content.reserve(static_cast<size_t>(rows));
    // A folder row is an empty entry.
    for (int row = 0; row < rows; ++row) {
        QModelIndex index = listModel_->index(row, 0);
        // The empty entry keeps positions equal to list rows: a folder followed by items A and B
        // gives null, A, B, and row 2 is still B.
        content.push_back(listModel_->folderAt(index) ? nullptr : listModel_->objectAt(index));
    }
    return content;
}

void CBLayoutWindowController::reloadImageViews() {
    imageViews_->setContent(getContentForImageViews());
    imagesNeedReload_ = false;
}

void CBLayoutWindowController::markImagesNeedReload() {
    imagesNeedReload_ = true;
    // A shown image view follows at once; the others when they are chosen.
    if (selectedItemView_ != 0) setSelectedItemView(selectedItemView_);
}

void CBLayoutWindowController::imageViewDoubleClicked(int itemView, int row) {
    std::shared_ptr<CBDocument> open = document();
    if (!open) return;
    // The cards edit the selected items directly, without asking the list what the row is.
    if (itemView == 3) {
        open->editSelectedRootItems();
        return;
    }
    // The list holds the same selection: its double click decides (a folder opens, an item is edited).
    tableViewDidClick(listModel_->index(row, 0));
}

void CBLayoutWindowController::imageSelectionChanged(int itemView) {
    // Only the active view's changes lead; the others follow it.
    if (itemView != selectedItemView_ || !itemViewsSelection_) return;
    const CBItemViewsSelection::Context context{layout_, !currentFolderStructure().empty(), autoSwitchStatistics_};
    const CBImageContentModel::Content& content = imageViews_->content().content();
    if (itemView == 2) {
        int index = imageViews_->coverFlow()->selectedIndex();
        // The cover flow has one index instead of a set. A negative one means no cover is
        // selected, and the shared selection is then left as it was.
        if (index >= 0) itemViewsSelection_->coverFlowSelectionDidChange(index, content, context);
        return;
    }
    itemViewsSelection_->imageSelectionDidChange(itemView, imageViews_->imageView(itemView)->selectionIndexes(),
                                                 content, context);
}

void CBLayoutWindowController::ItemViews::selectThumbnails(const IndexSet& indexes) {
    w.imageViews_->selectThumbnails(indexes);
}

void CBLayoutWindowController::ItemViews::selectCoverFlowIndex(int64_t index) {
    w.imageViews_->selectCoverFlowIndex(index);
}

void CBLayoutWindowController::ItemViews::selectCards(const IndexSet& indexes) { w.imageViews_->selectCards(indexes); }

void CBLayoutWindowController::tearDownImageViews() {
    // The covers being read are waited for; nothing keeps the database's items.
    imageViews_->covers().clear();
    imageViews_->setContent({});
    // The emptied content must not pass for current: the next image view chosen loads it afresh.
    imagesNeedReload_ = true;
}

}  // namespace trovex::ui
