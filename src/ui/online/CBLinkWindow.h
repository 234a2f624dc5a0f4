#pragma once

#include <memory>
#include <vector>

#include "core/online/CBLinkWindowController.h"
#include "core/online/CBPreviewImages.h"
#include "ui/document/QtWindowController.h"

class QLabel;
class QMenu;
class QProgressBar;
class QPushButton;
class QTableWidget;
class QTreeWidget;
class QTreeWidgetItem;

namespace trovex::ui {

class CBDetailsBrowser;

// The link window ("Link"): the unlinked items with their match status, the candidates of the selected item
// (movies with their editions), the item's own preview and the chosen candidate's, the search, link, skip and
// stop buttons, and the criteria panel. Runs modally; the controller decides everything.
class CBLinkWindow : public QtWindowController, public CBLinkWindowView {
public:
    explicit CBLinkWindow(std::shared_ptr<CBLinkWindowController> controller);
    ~CBLinkWindow() override;

    std::string windowNibName() const override { return "Link"; }
    const std::shared_ptr<CBLinkWindowController>& controller() const { return controller_; }

    // CBLinkWindowView
    void reloadSearches() override;
    void selectSearchRow(size_t row) override;
    std::vector<size_t> selectedSearchRows() const override;
    void reloadResults() override;
    void showLocalPage(const CBDetailsPage& page) override;
    void showResultPage(const CBDetailsPage& page) override;
    void stateChanged() override;
    int64_t runSubmissionWindow(const std::shared_ptr<CBSearchMovie>& search) override;
    void endWindow(int64_t returnCode) override;

    QTableWidget* searchTable() const { return searchTable_; }
    QTreeWidget* resultOutline() const { return resultOutline_; }
    QPushButton* button(const char* name) const;
    QLabel* statusLabel() const { return status_; }
    // The criteria panel, modal; OK applies the two fields.
    void editSearchCriteria();
    // The context menu of both panes (the templates), built afresh.
    QMenu* paneMenu();
    // The items table's context menu, each command enabled as the controller answers it.
    QMenu* searchTableMenu();

protected:
    QWidget* buildWindow() override;
    void windowWillClose() override;

private:
    void addRows(QTreeWidgetItem* parent, const CBSearchResult* under);
    CBSearchResult::Ptr resultOf(QTreeWidgetItem* item) const;

    std::shared_ptr<CBLinkWindowController> controller_;
    QTableWidget* searchTable_ = nullptr;
    QTreeWidget* resultOutline_ = nullptr;
    CBDetailsBrowser* searchPane_ = nullptr;
    CBDetailsBrowser* resultPane_ = nullptr;
    QLabel* status_ = nullptr;
    QProgressBar* spinner_ = nullptr;
    QLabel* missingLabel_ = nullptr;
    QLabel* previewLabel_ = nullptr;
    QMenu* paneMenu_ = nullptr;
    QMenu* searchTableMenu_ = nullptr;
    std::vector<QPushButton*> buttons_;
    // The outline's rows, by the index each item carries.
    std::vector<CBSearchResult::Ptr> rows_;
    // The candidates' web images, fetched into files so that the result pane can show them.
    CBPreviewImages resultImages_;
    CBDetailsPage lastResultPage_;
    bool reloading_ = false;
    bool ending_ = false;
};

}  // namespace trovex::ui
