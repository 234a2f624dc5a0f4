#pragma once

#include <QDialog>
#include <QPointer>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/online/CBAddController.h"
#include "core/online/CBSearchCriteria.h"
#include "core/online/CBSearchTab.h"
#include "ui/document/QtWindowController.h"
#include "ui/online/CBSearchTabPane.h"
#include "ui/online/CMAddButton.h"

class QActionGroup;
class QLabel;
class QLineEdit;
class QMenu;
class QToolButton;
class QProgressBar;
class QPushButton;

namespace trovex {
class CBMovieAddAutoInstantSearch;
class CBMovieListController;
class CBMovieSearchController;
}  // namespace trovex

namespace trovex::ui {

class CBInstantSearchPopup;
class CBSearchTabPane;

// The add window: search the on-line database by title, barcode or IMDb number, look at a result's preview and
// add the checked results to the collection through the add pipeline, with a queue of requests (scanned
// barcodes go there). One per document, run modally and kept between runs.
class CBAddAutomaticallyMovie : public QtSwitchableWindowController,
                                public CBAddWindow,
                                public CBSearchDelegate,
                                public CBSearchTabHost,
                                public CMAddButtonDelegate {
public:
    CBAddAutomaticallyMovie();
    ~CBAddAutomaticallyMovie() override;

    std::string windowNibName() const override { return "AddAutomatically"; }

    // ---- The window's life ----
    void awakeFromNib() override;
    bool prepareItemForBeginEdit() override;
    void windowWillClose() override;
    void changeView(const ToolbarItem* sender) override;
    // Tabs 1 to 3: the search pane with the title, barcode or IMDb-number row.
    void switchView();
    // A pane takes the frame stored under "NSWindow Frame <name>" when it has the stored form; else it keeps its
    // own.
    // The shown search row's field takes the keyboard (tabs 1 to 3).
    void focusSearchField();
    void restoreViewSize(QWidget* view, const std::string& name);

    // ---- Barcodes ----
    // Spaces removed, then queued on the barcode tab (kept until the window is built).
    void receiveBarcodes(const std::vector<std::string>& barcodes);

    // ---- Commands ----
    void performSearch();
    void addSelected();
    // "Connection OK" in the "Test Connection" sheet, else the connection error alert.
    void testConnection();
    // The links under a tab's outline: the selected result's data reported as wrong, or the search's results
    // reported as missing, each on the on-line database's report page in the browser.
    void reportErrorToCore();
    void reportMissingResults();
    void filterResults();
    int64_t editionFilter() const { return editionFilter_; }
    void setEditionFilter(int64_t value);
    // Refreshes the add buttons' enabled state and titles.
    void resultsSelectionChanged() override;
    // The edition filter's menu item with that tag chosen.
    void updateEditionFilter(int64_t tag);

    // ---- The criteria sheet: the selected queued request's title, barcode and IMDb number edited ----
    void editSearchCriteriaClicked();
    void searchCriteriaUpdated();
    void searchCriteriaUpdateCancelled();
    QDialog* criteriaPanel() const { return criteriaPanel_; }
    QLineEdit* criteriaField(int index) const { return criteriaFields_[index]; }
    QPushButton* editCriteriaButton() const { return editCriteriaButton_; }

    // ---- Scanners ----
    // The scanner status line (the phone link, else the scanner manager's scanner, else none).
    void refreshScannerStatus();
    // The phone button's icon for a link status, then the status line.
    void updatePindleScannerIcons(int64_t status);
    void findScanner();
    QPushButton* findScannerButton() const { return findScannerButton_; }
    QPushButton* webcamButton() const { return webcamButton_; }
    QPushButton* phoneScannerButton() const { return phoneScannerButton_; }
    QMenu* filterEditionsMenu() const { return filterEditionsMenu_; }

    // ---- CMAddButtonDelegate: the split add buttons and their add-mode menu ----
    void showExpandView(CMAddButton& button, QWidget* expandView) override;
    void dismissExpandView(QWidget* expandView) override;
    void didPushAddButton(CMAddButton& button) override;
    void didPickAddMode(CMAddButton& button) override;
    void forceDismissExpandView();
    void positionExpandView();
    QWidget* expandView() const { return expandView_; }

    // ---- What the tests look at ----
    CBMovieSearchController& searchController() { return *searchController_; }
    CBSearchTabPane* searchPane() const { return searchPane_; }
    CBMovieListController& newReleasesController() { return *newReleasesController_; }
    CBMovieListController& topMoviesController() { return *topMoviesController_; }
    CBSearchTabPane* newReleasesPane() const { return newReleasesPane_; }
    CBSearchTabPane* topMoviesPane() const { return topMoviesPane_; }
    QLineEdit* titleTextField() const { return titleTextField_; }
    QLineEdit* barcodeTextField() const { return barcodeTextField_; }
    QLineEdit* imdbTextField() const { return imdbTextField_; }
    QPushButton* searchButton() const { return searchButton_; }
    QPushButton* addSelectedButton() const { return addSelectedButton_; }
    QPushButton* queueToggle() const { return queueToggle_; }
    QPushButton* testConnectionButton() const { return testConnectionButton_; }
    CMAddButton* addButton() const { return addButton_; }
    CMAddButton* addBoxsetAsMovieButton() const { return addBoxsetAsMovieButton_; }
    QDialog* progressSheet() const { return progressSheet_; }
    const std::string& statusValue() const { return statusValue_; }
    std::shared_ptr<CBAddController> addController() const { return addController_; }
    CBSearchTab* currentTab() const;
    // The title field's suggestions and their popup.
    CBMovieAddAutoInstantSearch& instantSearch() { return *instantSearch_; }
    CBInstantSearchPopup* instantSearchPopup() const { return instantSearchPopup_; }
    // Switches the title field's suggestions on or off.
    void activateInstantSearch(bool active);

    // ---- CBAddWindow (the add pipeline) ----
    void beginProgressSheet(const std::string& title) override;
    void endProgressSheet() override;
    void progressChanged() override;
    void setStatusMessage(const std::string& text) override;
    void removeLastSearch(const std::shared_ptr<CBSearch>& search) override;
    bool addNextSearch() override;
    void setTitleAddSelected(const CBSearchResult* result) override;
    std::optional<bool> searchAllHidden() const override;
    int64_t searchQueueCount() const override;
    void close() override;

    // ---- CBSearchDelegate (the tabs' requests) ----
    void searchDidStartSearching(const std::string& description, const std::shared_ptr<CBSearch>& search) override;
    void searchDidFinish(const std::shared_ptr<CBSearch>& search, int32_t returnCode) override;

    // ---- CBSearchTabHost ----
    void setShowStatus(bool show) override;
    void setStatusValue(const std::string& text) override;
    void setIsSpinning(bool spinning) override;
    void setShowIndicator(bool show) override;
    std::shared_ptr<CBSearchDelegate> searchDelegate() override;
    void addToQueue(const CBSearchResult::Ptr& result) override;
    void startAdding() override;
    void queueResultsSelectionChanged() override;
    CBDocument* document() const override { return rootDocument(); }
    void closeAddWindow() override { close(); }
    int64_t runSubmissionWindow(const std::shared_ptr<CBSearchMovie>& search) override;

protected:
    QWidget* buildWindow() override;

private:
    QWidget* buildSearchPane();
    CBSearchTabPane* buildListPane(CBMovieListController& tab, const QString& name);
    std::vector<CBSearchTab*> tabs() const;
    void wireReportLinks(CBSearchTabPane* pane);
    QWidget* buildStatusStrip();
    void syncCriteriaFields();
    void updateSearchButton();
    void updateQueueToggle();
    void buildCriteriaPanel();
    void buildFilterEditionsMenu(QWidget* parent);
    void checkEditionFilterItems();
    std::shared_ptr<CBAddController> pipeline();

    std::shared_ptr<CBMovieSearchController> searchController_;
    std::shared_ptr<CBMovieListController> newReleasesController_;
    std::shared_ptr<CBMovieListController> topMoviesController_;
    std::shared_ptr<CBAddController> addController_;
    std::unique_ptr<CBMovieAddAutoInstantSearch> instantSearch_;
    CBInstantSearchPopup* instantSearchPopup_ = nullptr;
    std::vector<std::string> barcodeList_;
    bool openAfterBarcodeScanning_ = false;
    int64_t editionFilter_ = 1;
    std::string statusValue_ = "Idle";

    // Guarded: a pane shown in the window goes with it when the main window is deleted first, at quit.
    QPointer<CBSearchTabPane> searchPane_;
    QPointer<CBSearchTabPane> newReleasesPane_;
    QPointer<CBSearchTabPane> topMoviesPane_;
    QWidget* byTitleView_ = nullptr;
    QWidget* byBarcodeView_ = nullptr;
    QWidget* byIMDbView_ = nullptr;
    QLineEdit* titleTextField_ = nullptr;
    QLineEdit* barcodeTextField_ = nullptr;
    QLineEdit* imdbTextField_ = nullptr;
    QPushButton* searchButton_ = nullptr;
    QPushButton* queueToggle_ = nullptr;
    QLabel* statusLabel_ = nullptr;
    QProgressBar* spinner_ = nullptr;
    QLabel* scannerStatus_ = nullptr;
    QPushButton* testConnectionButton_ = nullptr;
    QPushButton* findScannerButton_ = nullptr;
    QPushButton* webcamButton_ = nullptr;
    QPushButton* phoneScannerButton_ = nullptr;
    QPushButton* editCriteriaButton_ = nullptr;
    QToolButton* filterEditionsButton_ = nullptr;
    QMenu* filterEditionsMenu_ = nullptr;
    QPointer<QDialog> criteriaPanel_;
    QLineEdit* criteriaFields_[3] = {nullptr, nullptr, nullptr};
    CBSearchCriteria initialCriteria_;
    QPushButton* addSelectedButton_ = nullptr;
    QWidget* buttonView_ = nullptr;
    CMAddButton* addButton_ = nullptr;
    CMAddButton* addBoxsetAsMovieButton_ = nullptr;
    QPointer<QWidget> expandView_;
    bool expandViewOwnedByAddButton_ = false;
    QPointer<QObject> expandViewCloser_;  // closes the menu on Escape or a press elsewhere, while it is shown
    QPointer<QDialog> progressSheet_;
    QLabel* oneItemLabel_ = nullptr;
    QLabel* allItemsLabel_ = nullptr;
    QProgressBar* oneItemBar_ = nullptr;
    QProgressBar* allItemsBar_ = nullptr;
};

}  // namespace trovex::ui
