#pragma once

// The window's side of the browsing core's reload and selection: what the folder panel and the item views do
// when the core asks. Private to CBLayoutWindowController.

#include <QModelIndex>

#include "core/browse/CBItemViewsSelection.h"
#include "core/browse/CBOutlineReload.h"
#include "ui/browse/CBLayoutWindowController.h"

namespace trovex::ui {

// The folder panel (outlineView) and, for the rows the reload selects again, the list.
class CBLayoutWindowController::FolderPanel : public CBFolderPanelView {
public:
    explicit FolderPanel(CBLayoutWindowController& window) : w(window) {}

    void reloadFolderPanel(CBFolder* root) override;
    void expandFolder(CBFolder& folder) override;
    void selectFolder(CBFolder& folder) override;
    void selectFirstFolderRow() override;
    bool hasSelectedFolderRow() override;
    void scrollToVisibleRect(const std::string& rect) override;
    void sourceListSelectionDidChange() override;
    void selectItems(const std::vector<platform::ObjectPtr>& items) override;
    void selectListRow(int64_t row) override;
    bool isOnePaneLayout() override;
    bool showsStatistics() override;
    void updateAlphabetBar() override;

    // The folder's row, its ancestors' children announced first; invalid when the panel does not show it.
    QModelIndex rowOf(CBFolder& folder);

private:
    CBLayoutWindowController& w;
};

// The list and the image views following one selection.
class CBLayoutWindowController::ItemViews : public CBItemViews {
public:
    explicit ItemViews(CBLayoutWindowController& window) : w(window) {}

    void deselectAllListRows() override;
    void selectListRows(const IndexSet& rows) override;
    void selectTreeObjects(const std::vector<platform::ObjectPtr>& objects) override;
    void selectThumbnails(const IndexSet& indexes) override;
    void selectCoverFlowIndex(int64_t index) override;
    void selectCards(const IndexSet& indexes) override;
    void setSelectedDetailView(int64_t pane) override { w.setSelectedDetailView(pane); }
    CBFolder* selectedRowFolder() override;
    void setPathBarFolder(CBFolder& folder) override { w.updatePathBar(&folder); }
    void updateAlphabetClickedCurrentFolder() override { w.updateAlphabetClickedCurrentFolder(); }
    void updateBottomTextField() override { w.updateStatusText(); }

private:
    CBLayoutWindowController& w;
};

}  // namespace trovex::ui
