#pragma once

#include <memory>
#include <string>

#include "core/sync/CBConnectExchange.h"
#include "core/sync/CBConnectOnlineRefresh.h"
#include "platform/net/HttpClient.h"
#include "ui/document/QtWindowController.h"

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QTableWidget;

namespace trovex::ui {

class CBAddUpdateWindowController;
class CBConnectOnlineSearches;
class CBLinkLabel;

// The whole-collection exchange window ("Connectv1"): fetch the on-line collection up or down, tick the
// proposed changes, carry them out, then the covers. Requests, proposals, the upload document, the local apply
// and the cover transfers run on background threads; the window only shows their progress and results.
class CBConnectWindowController : public QtWindowController {
public:
    CBConnectWindowController();
    ~CBConnectWindowController() override;

    std::string windowNibName() const override { return "Connectv1"; }
    void awakeFromNib() override;

    // ---- Actions ----
    void syncUp();
    void syncDown();
    void startUploadOrDownload();
    void endChangesSheet();
    void toggleAllItems(int syncType, bool on);
    void startUploadCovers();
    void endUploadCoversSheet();
    void login();
    void openWebsite();
    void openFaq();
    void updateDetailsButtonClicked();

    // ---- Binding values ----
    bool syncButtonsEnabled() const;
    bool downSyncButtonEnabled() const;
    bool revisionMessageHidden() const;

    // ---- State a test reads ----
    const CBConnectExchange::Rows& intendedActions() const { return intendedActions_; }
    const std::string& progressMessage() const { return progressMessage_; }
    // Whether no request or background step runs.
    bool isIdle() const { return !busy_; }
    bool syncedSuccessfully() const { return syncedSuccessfully_; }
    QTableWidget* changesTable() const { return changesTable_; }
    QStackedWidget* pages() const { return pages_; }
    QProgressBar* progressIndicator() const { return progressIndicator_; }
    const CBConnectOnlineRefresh& onlineRefresh() const { return *refresh_; }

protected:
    QWidget* buildWindow() override;

private:
    enum Page { StartPage = 0, ProgressPage = 1, ChangesPage = 2, CoversPage = 3 };

    void fetchData(int direction);
    void presentProgressSheet(const std::string& message);
    void closeProgressSheet();
    void updateProgress(const std::string& message, double progress);
    void refreshBindings();
    // Sends a request on a background thread; the reply comes back to handleReply on the main thread.
    void sendRequest(int step, std::vector<uint8_t> body);
    // The reply has begun: the step's message, and the indicator by whether its length is known.
    void didReceiveResponse(int step, int64_t expectedContentLength);
    void handleReply(int step, const CBConnectExchange::Reply& reply);
    void processFetch(const std::shared_ptr<platform::xml::XmlDocument>& reply, int step);
    void didFinishProcessingFetch(CBConnectExchange::Proposal proposal);
    void didFinishProcessingFetchCover(CBConnectExchange::Proposal proposal);
    void makeUploadXML();
    void afterUpload();
    void fetchCover();
    void startDownloadFromConnect();
    void didFinishDownloadingFromConnect(const CBConnectExchange::Applied& applied);
    // The add/update settings in their update-only layout, before the added items are refreshed.
    void runAddUpdateSettings();
    void didFinishRefreshing();
    void didFailRefreshing(const std::string& text);
    // Every item was refreshed but the save failed.
    void didFailSavingRefresh();
    void startDownloadCovers();
    void showAlert(const std::string& title, const std::string& text);
    void showChanges();
    void fillTable(QTableWidget* table, bool covers);
    void updateChangesPanelLabels();
    void rowTickChanged(int row, bool on);
    // Runs work on a background thread; done runs on the main thread while this window is still there.
    void runInBackground(std::function<std::function<void()>()> work);
    // A poster of progress from any thread.
    CBConnectExchange::Progress progressPoster();

    CBConnectExchange::Rows intendedActions_;
    CBConnectExchange::Rows coverDownloads_;
    std::vector<std::string> searchesForUpdateHash_;
    // The on-line refresh of the items a download added, and the searches it runs.
    std::unique_ptr<CBConnectOnlineRefresh> refresh_;
    std::shared_ptr<CBConnectOnlineSearches> searches_;
    std::shared_ptr<CBAddUpdateWindowController> addUpdateWindowController_;
    // The request under way, cancelled when the window goes.
    std::shared_ptr<platform::net::HttpTask> task_;
    int processDirection_ = 0;
    int processType_ = 0;
    bool busy_ = false;
    bool syncedSuccessfully_ = false;
    // The titles the last upload document left out (CBConnectExchange::makeUploadXML), told once it went up.
    std::vector<std::string> heldBackFromUpload_;
    bool uploadCoverError_ = false;
    bool fillingTable_ = false;
    std::string progressMessage_;
    // Tells the background threads whether the window is still there.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

    QStackedWidget* pages_ = nullptr;
    QLabel* loggedInLabel_ = nullptr;
    QLabel* userNameLabel_ = nullptr;
    QPushButton* loginButton_ = nullptr;
    QPushButton* upButton_ = nullptr;
    QPushButton* downButton_ = nullptr;
    QLabel* revisionMessage_ = nullptr;
    CBLinkLabel* websiteLink_ = nullptr;
    QPushButton* detailsButton_ = nullptr;
    QLabel* progressLabel_ = nullptr;
    QProgressBar* progressIndicator_ = nullptr;
    QLabel* changesHeader_ = nullptr;
    QTableWidget* changesTable_ = nullptr;
    QCheckBox* removeCheck_ = nullptr;
    QCheckBox* addCheck_ = nullptr;
    QCheckBox* updateCheck_ = nullptr;
    QLabel* removeCount_ = nullptr;
    QLabel* addCount_ = nullptr;
    QLabel* updateCount_ = nullptr;
    QPushButton* changesAction_ = nullptr;
    QTableWidget* coversTable_ = nullptr;
    QCheckBox* coverCheck_ = nullptr;
    QLabel* coverCount_ = nullptr;
};

// Fills the single-cover upload seam, registers Items > Upload Cover, the list's Upload Cover and the
// whole-collection exchange's menu command.
namespace CBConnectWindows {
void install();
void uninstall();
// Uploads the front cover of the main list's current item and says how it went.
void uploadCoverSelectedItem();
// Opens the exchange window as a sheet on the main window (one at a time).
void showConnectWindow();
}  // namespace CBConnectWindows

}  // namespace trovex::ui
