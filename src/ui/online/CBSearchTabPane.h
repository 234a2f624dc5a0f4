#pragma once

#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

#include "core/online/CBPreviewImages.h"
#include "core/online/CBSearchTab.h"
#include "ui/online/CBOutlineView.h"
#include "ui/online/CBTableView.h"

class QMenu;
class QSplitter;

namespace trovex {
class CBSearchTabQueue;
}

namespace trovex::ui {

class CBDetailsBrowser;
class CBLinkLabel;
class CBSearchQueueModel;
class CBSearchResultModel;

// The outline, preview and (for queue tabs) queue table of one tab of the add window.
class CBSearchTabPane : public QWidget, public CBSearchTabView {
public:
    // queue: the tab's queue, shown above the outline; null for tabs without one.
    CBSearchTabPane(CBSearchTab& tab, CBSearchTabQueue* queue, QWidget* parent = nullptr);
    ~CBSearchTabPane() override;

    CBOutlineView* outline() const { return outline_; }
    // The links under the outline: an error in the selected result, results the database lacks.
    CBLinkLabel* corePreviewButton() const { return corePreviewButton_; }
    CBLinkLabel* coreMissingSearchButton() const { return coreMissingSearchButton_; }
    void setReportActions(std::function<void()> reportError, std::function<void()> reportMissing);
    // A check box clicked on a selected row (or Space, clicked null) toggles every selected row; on another row
    // only that one.
    void itemChecked(const CBSearchResult::Ptr& clicked);
    CBSearchResultModel* model() const { return model_; }
    CBDetailsBrowser* preview() const { return preview_; }
    CBTableView* queueTable() const { return queueTable_; }
    // The queue table's menu (Reset Search, Reset All Searches, Add Selected); null without a queue.
    QMenu* queueMenu() const { return queueMenu_; }
    QWidget* queuePane() const { return queuePane_; }
    // The page shown last (for the tests).
    const CBDetailsPage& lastPage() const { return lastPage_; }
    // Where the preview's images come from.
    CBPreviewImages& images() { return images_; }
    // A click on a preview link, as the page reports it.
    void previewLinkClicked(const std::string& address);
    // The preview's context menu, made afresh: the preview templates and "Find Cover Image".
    QMenu* previewMenu();
    // The find-cover window for the selected result.
    void searchImages();
    // Told after the queue was shown or hidden (by the toggle, the divider or the program).
    void setQueueModeHandler(std::function<void()> handler) { queueModeHandler_ = std::move(handler); }
    QSplitter* queueSplitter() const { return queueSplit_; }

    // CBSearchTabView
    void reloadOutline() override;
    void reloadItem(const CBSearchResult* item) override;
    CBSearchResult::Ptr clickedItem() const override;
    std::vector<CBSearchResult::Ptr> selectedItems() const override;
    size_t selectedRowCount() const override;
    void selectItem(const CBSearchResult::Ptr& item) override;
    void expandItem(const CBSearchResult::Ptr& item) override;
    void showPreviewPage(const CBDetailsPage& page) override;
    void outlineBusyEnded() override;
    void setMenuEnabled(bool enabled) override;
    void reloadQueue() override;
    std::vector<size_t> selectedQueueRows() const override;
    void selectQueueRows(const std::vector<size_t>& rows) override;
    bool queueHasFocus() const override;
    void queueModeChanged() override;

private:
    // Reloads the model keeping the expanded rows and the selection.
    void reloadKeepingState();
    // The error link shows while a result is selected, the missing-results link while any row is.
    void updateReportLinks();
    std::optional<std::string> previewResource(const std::string& address);

    CBSearchTab& tab_;
    CBSearchTabQueue* queue_;
    CBOutlineView* outline_ = nullptr;
    CBLinkLabel* corePreviewButton_ = nullptr;
    CBLinkLabel* coreMissingSearchButton_ = nullptr;
    CBSearchResultModel* model_ = nullptr;
    CBDetailsBrowser* preview_ = nullptr;
    QWidget* queuePane_ = nullptr;
    CBTableView* queueTable_ = nullptr;
    QMenu* queueMenu_ = nullptr;
    CBSearchQueueModel* queueModel_ = nullptr;
    QSplitter* queueSplit_ = nullptr;
    CBSearchResult::Ptr clicked_;
    CBDetailsPage lastPage_;
    std::map<std::string, std::string> linkImages_;
    CBPreviewImages images_;
    bool reloading_ = false;
    QMenu* previewMenu_ = nullptr;
    std::function<void()> queueModeHandler_;
};

}  // namespace trovex::ui
