/*
 * Drives a whole-collection exchange with the cloud service from one dialog with four pages. A
 * fetch yields proposed rows, the person ticks them, and the ticked ones are uploaded or applied
 * to the local collection; covers follow as a further step. Network replies and heavy work run off
 * the main thread and hand back a closure that updates the window there. busy_ locks the direction
 * buttons meanwhile, and alive_ tells late callbacks whether the window still exists. The last
 * part registers the window and the cover upload as commands.
 */
#include "ui/sync/CBConnectWindowController.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>
#include <thread>

#include "core/document/CBAccountManager.h"
#include "core/document/CBApplication.h"
#include "core/document/CBApplicationDelegate.h"
#include "core/document/CBDocument.h"
#include "core/document/CBFailureAlerts.h"
#include "core/document/CBSubsystemSeams.h"
#include "core/exchange/CBXMLExport.h"
#include "core/model/CBCollectible.h"
#include "core/moviemodel/CBFileOpener.h"
#include "core/online/CBOnlineCommands.h"
#include "core/online/CBSearch.h"
#include "core/support/CBDebugger.h"
#include "core/support/CBMessageService.h"
#include "platform/MainQueue.h"
#include "platform/NumberText.h"
#include "platform/Text.h"
#include "platform/UserDefaults.h"
#include "platform/store/FetchRequest.h"
#include "ui/QtText.h"
#include "ui/document/CBLinkLabel.h"
#include "ui/online/CBAddUpdateWindowController.h"
#include "ui/sync/CBConnectOnlineSearches.h"

namespace trovex::ui {

namespace {

constexpr const char* kConnectErrorTitle = "Synchronize with KWO Cloud: Error";
constexpr const char* kConnectTitle = "Synchronize with KWO Cloud";

// Makes the text beside a tick box, for example "3 out of 10" for three ticked rows of ten.
std::string connectCountText(int checked, int count) {
    return std::to_string(checked) + " out of " + std::to_string(count);
}

// Names other than the three listed get the palette's normal text colour, which also fits a dark
// theme.
QColor connectColorNamed(const std::string& name) {
    if (name == "red") return QColor(Qt::red);
    if (name == "green") return QColor(0, 140, 0);
    if (name == "orange") return QColor(230, 120, 0);
    return QApplication::palette().color(QPalette::WindowText);
}

}  // namespace

// The hooks are how the refresh chain reaches this window and the searches. The chain is built
// first because the searches take a reference to it. The hooks read searches_ only when they are
// called, so it may still be empty while they are being set up.
CBConnectWindowController::CBConnectWindowController() {
    CBConnectOnlineRefresh::Hooks hooks;
    hooks.startSearch = [this](const CBConnectOnlineRefresh::Item& item) { return searches_->startNewSearches(item); };
    hooks.applySearch = [this](const CBConnectOnlineRefresh::Item& item, std::function<void()> done) {
        searches_->applySearch(item, std::move(done));
    };
    hooks.updateProgress = [this](const std::string& message, double progress) { updateProgress(message, progress); };
    hooks.closeProgressSheet = [this] { closeProgressSheet(); };
    hooks.didFail = [this](const std::string& text) { didFailRefreshing(text); };
    hooks.didFinish = [this] { didFinishRefreshing(); };
    hooks.didFailSaving = [this] { didFailSavingRefresh(); };
    refresh_ = std::make_unique<CBConnectOnlineRefresh>(std::move(hooks));
    searches_ = std::make_shared<CBConnectOnlineSearches>(*refresh_);
}

CBConnectWindowController::~CBConnectWindowController() {
    // Goes first: callbacks still queued for the main thread test this pointer and then do
    // nothing. The request, the chain and the searches are stopped after it. Detached background
    // threads are not waited for; their completions are dropped by the same test.
    alive_.reset();
    if (task_) task_->cancel();
    refresh_->stop();
    searches_->cancel();
}

// Creates the four pages and connects their controls. Which page shows is decided later through
// setCurrentIndex, so the steps of an exchange swap pages instead of opening further dialogs.
QWidget* CBConnectWindowController::buildWindow() {
    auto* window = new QDialog(nullptr, Qt::Dialog);
    window->setObjectName(QStringLiteral("Connectv1"));
    std::string longName =
        CBApplicationDelegate::shared() ? CBApplicationDelegate::shared()->applicationLongName() : "";
    window->setWindowTitle(qs(longName + " Connect"));
    window->resize(640, 460);
    auto* layout = new QVBoxLayout(window);
    // The pages must be added in the order start, progress, changes, covers, because the page
    // constants are used as indexes into this stack.
    pages_ = new QStackedWidget(window);
    layout->addWidget(pages_);

    // The start page: the login line, the two directions and the links.
    auto* start = new QWidget(pages_);
    auto* startLayout = new QVBoxLayout(start);
    auto* loginLine = new QHBoxLayout;
    loggedInLabel_ = new QLabel(start);
    loggedInLabel_->setTextFormat(Qt::PlainText);
    userNameLabel_ = new QLabel(start);
    userNameLabel_->setTextFormat(Qt::PlainText);
    userNameLabel_->setObjectName(QStringLiteral("userName"));
    loginButton_ = new QPushButton(QStringLiteral("Login…"), start);
    loginButton_->setObjectName(QStringLiteral("login"));
    loginLine->addWidget(loggedInLabel_);
    loginLine->addWidget(userNameLabel_);
    loginLine->addWidget(loginButton_);
    loginLine->addStretch(1);
    startLayout->addLayout(loginLine);
    auto* intro = new QLabel(
        QStringLiteral("Compare your whole collection with your collection in KWO Cloud, then choose which changes to "
                       "send up or take down."),
        start);
    intro->setWordWrap(true);
    startLayout->addWidget(intro);
    auto* directions = new QHBoxLayout;
    upButton_ = new QPushButton(QStringLiteral("Upload to KWO Cloud…"), start);
    upButton_->setObjectName(QStringLiteral("syncUp"));
    downButton_ = new QPushButton(QStringLiteral("Download from KWO Cloud…"), start);
    downButton_->setObjectName(QStringLiteral("syncDown"));
    directions->addWidget(upButton_);
    directions->addWidget(downButton_);
    directions->addStretch(1);
    startLayout->addLayout(directions);
    revisionMessage_ = new QLabel(
        QStringLiteral("Downloading becomes available once this collection has been uploaded from this computer."),
        start);
    revisionMessage_->setObjectName(QStringLiteral("revisionMessage"));
    revisionMessage_->setWordWrap(true);
    startLayout->addWidget(revisionMessage_);
    startLayout->addStretch(1);
    auto* links = new QHBoxLayout;
    websiteLink_ = new CBLinkLabel(start);
    websiteLink_->setAction([this] { openWebsite(); });
    auto* faq = new CBLinkLabel(start);
    faq->setText(QStringLiteral("Questions and answers"));
    faq->setAction([this] { openFaq(); });
    detailsButton_ = new QPushButton(QStringLiteral("Show Differences…"), start);
    detailsButton_->setObjectName(QStringLiteral("updateDetails"));
    auto* close = new QPushButton(QStringLiteral("Close"), start);
    close->setObjectName(QStringLiteral("close"));
    links->addWidget(websiteLink_);
    links->addSpacing(12);
    links->addWidget(faq);
    links->addStretch(1);
    links->addWidget(detailsButton_);
    links->addWidget(close);
    startLayout->addLayout(links);
    pages_->addWidget(start);

    // The progress sheet.
    auto* progress = new QWidget(pages_);
    auto* progressLayout = new QVBoxLayout(progress);
    progressLayout->addStretch(1);
    progressLabel_ = new QLabel(progress);
    progressLabel_->setTextFormat(Qt::PlainText);
    progressLabel_->setObjectName(QStringLiteral("progressMessage"));
    progressIndicator_ = new QProgressBar(progress);
    // The bar counts in thousandths, the scale that updateProgress multiplies its fraction by.
    progressIndicator_->setRange(0, 1000);
    progressLayout->addWidget(progressLabel_);
    progressLayout->addWidget(progressIndicator_);
    progressLayout->addStretch(1);
    pages_->addWidget(progress);

    // The changes sheet.
    auto* changes = new QWidget(pages_);
    auto* changesLayout = new QVBoxLayout(changes);
    changesHeader_ = new QLabel(changes);
    changesHeader_->setTextFormat(Qt::PlainText);
    changesHeader_->setObjectName(QStringLiteral("changesHeader"));
    changesLayout->addWidget(changesHeader_);
    // The five columns match what fillTable writes: the tick in column 0, then the four texts.
    changesTable_ = new QTableWidget(0, 5, changes);
    changesTable_->setObjectName(QStringLiteral("intendedActions"));
    changesTable_->setHorizontalHeaderLabels({QString(), QStringLiteral("Action"), QStringLiteral("Title"),
                                              QStringLiteral("Year"), QStringLiteral("Barcode")});
    changesTable_->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
    changesTable_->verticalHeader()->hide();
    changesTable_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    changesLayout->addWidget(changesTable_);
    // Builds one line with a tick box and its count. The references are used only while the lambda
    // runs; the connection keeps copies of this and of the type. It listens to clicked, which Qt
    // sends for the person's click but not for setChecked, so presetting a box in code does not
    // change the rows.
    auto group = [&](QCheckBox*& box, QLabel*& count, const QString& title, const QString& name, int type) {
        auto* line = new QHBoxLayout;
        box = new QCheckBox(title, changes);
        box->setObjectName(name);
        count = new QLabel(changes);
        count->setObjectName(name + QStringLiteral("Count"));
        line->addWidget(box);
        line->addWidget(count);
        line->addStretch(1);
        changesLayout->addLayout(line);
        QObject::connect(box, &QCheckBox::clicked, context(), [this, type](bool on) { toggleAllItems(type, on); });
    };
    group(addCheck_, addCount_, QStringLiteral("Add"), QStringLiteral("addCheck"), CBConnectSyncItem::Add);
    group(updateCheck_, updateCount_, QStringLiteral("Update"), QStringLiteral("updateCheck"),
          CBConnectSyncItem::Update);
    group(removeCheck_, removeCount_, QStringLiteral("Remove"), QStringLiteral("removeCheck"),
          CBConnectSyncItem::Remove);
    auto* changesButtons = new QHBoxLayout;
    changesButtons->addStretch(1);
    auto* cancelChanges = new QPushButton(QStringLiteral("Cancel"), changes);
    cancelChanges->setObjectName(QStringLiteral("endChanges"));
    changesAction_ = new QPushButton(changes);
    changesAction_->setObjectName(QStringLiteral("startUploadOrDownload"));
    changesAction_->setDefault(true);
    changesButtons->addWidget(cancelChanges);
    changesButtons->addWidget(changesAction_);
    changesLayout->addLayout(changesButtons);
    pages_->addWidget(changes);

    // The covers sheet.
    auto* covers = new QWidget(pages_);
    auto* coversLayout = new QVBoxLayout(covers);
    coversLayout->addWidget(new QLabel(QStringLiteral("Covers missing on KWO Cloud"), covers));
    coversTable_ = new QTableWidget(0, 5, covers);
    coversTable_->setObjectName(QStringLiteral("coverActions"));
    coversTable_->setHorizontalHeaderLabels({QString(), QStringLiteral("Title"), QStringLiteral("Year"),
                                             QStringLiteral("UPC"), QStringLiteral("Cover File")});
    coversTable_->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    coversTable_->verticalHeader()->hide();
    coversTable_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    coversLayout->addWidget(coversTable_);
    auto* coverLine = new QHBoxLayout;
    coverCheck_ = new QCheckBox(QStringLiteral("Upload Covers"), covers);
    coverCheck_->setObjectName(QStringLiteral("uploadCheck"));
    coverCount_ = new QLabel(covers);
    coverCount_->setObjectName(QStringLiteral("uploadCount"));
    coverLine->addWidget(coverCheck_);
    coverLine->addWidget(coverCount_);
    coverLine->addStretch(1);
    auto* cancelCovers = new QPushButton(QStringLiteral("Cancel"), covers);
    auto* uploadCovers = new QPushButton(QStringLiteral("Upload Covers"), covers);
    uploadCovers->setObjectName(QStringLiteral("startUploadCovers"));
    coverLine->addWidget(cancelCovers);
    coverLine->addWidget(uploadCovers);
    coversLayout->addLayout(coverLine);
    pages_->addWidget(covers);

    QObject::connect(upButton_, &QPushButton::clicked, context(), [this] { syncUp(); });
    QObject::connect(downButton_, &QPushButton::clicked, context(), [this] { syncDown(); });
    QObject::connect(loginButton_, &QPushButton::clicked, context(), [this] { login(); });
    QObject::connect(detailsButton_, &QPushButton::clicked, context(), [this] { updateDetailsButtonClicked(); });
    QObject::connect(close, &QPushButton::clicked, context(), [this] { cancelWindow(); });
    QObject::connect(changesAction_, &QPushButton::clicked, context(), [this] { startUploadOrDownload(); });
    QObject::connect(cancelChanges, &QPushButton::clicked, context(), [this] { endChangesSheet(); });
    QObject::connect(coverCheck_, &QCheckBox::clicked, context(),
                     [this](bool on) { toggleAllItems(CBConnectSyncItem::UploadCover, on); });
    QObject::connect(uploadCovers, &QPushButton::clicked, context(), [this] { startUploadCovers(); });
    QObject::connect(cancelCovers, &QPushButton::clicked, context(), [this] { endUploadCoversSheet(); });
    for (QTableWidget* table : {changesTable_, coversTable_})
        QObject::connect(table, &QTableWidget::itemChanged, context(), [this](QTableWidgetItem* item) {
            // itemChanged is also sent when code fills the table, hence the flag. Only column 0
            // carries a tick; changes to the text cells are ignored.
            if (!fillingTable_ && item->column() == 0) rowTickChanged(item->row(), item->checkState() == Qt::Checked);
        });
    return window;
}

void CBConnectWindowController::awakeFromNib() { refreshBindings(); }

// ---- Bindings ----

bool CBConnectWindowController::syncButtonsEnabled() const { return CBAccountManager::sharedManager().signedIn(); }

// Downloading needs a login and a collection whose revision number has reached the application's.
// If the application asks for 5, a collection at 4 keeps the button off and one at 5 turns it on.
// Without an application delegate the required number is 1.
bool CBConnectWindowController::downSyncButtonEnabled() const {
    const int64_t revision = CBApplicationDelegate::shared() ? CBApplicationDelegate::shared()->connectRevision() : 1;
    return syncButtonsEnabled() && CBConnectExchange::getRevisionNumber(rootDocument()) >= revision;
}

bool CBConnectWindowController::revisionMessageHidden() const {
    const int64_t revision = CBApplicationDelegate::shared() ? CBApplicationDelegate::shared()->connectRevision() : 1;
    return CBConnectExchange::getRevisionNumber(rootDocument()) == revision;
}

// Brings the start page in line with the login, busy_ and the difference log. Nothing observes
// these values, so the method has to be called after each change to them, above all after busy_ is
// set or cleared.
void CBConnectWindowController::refreshBindings() {
    CBAccountManager& account = CBAccountManager::sharedManager();
    const bool signedIn = account.signedIn();
    loggedInLabel_->setText(signedIn ? QStringLiteral("Logged in as:") : QStringLiteral("Not logged in"));
    userNameLabel_->setText(signedIn ? qs(account.kwouserName().value_or("")) : QString());
    loginButton_->setVisible(!signedIn);
    websiteLink_->setText(account.kwouserName().value_or("").empty()
                              ? QStringLiteral("What is KWO Cloud?")
                              : QStringLiteral("View my collection in KWO Cloud"));
    upButton_->setEnabled(!busy_ && syncButtonsEnabled());
    downButton_->setEnabled(!busy_ && downSyncButtonEnabled());
    revisionMessage_->setVisible(!revisionMessageHidden());
    std::optional<std::string> log = CBConnectSyncItemBase::differenceLogPath();
    // The button is enabled only if a log path is known and the file exists at this moment.
    detailsButton_->setEnabled(log && std::filesystem::exists(*log));
}

// ---- Progress ----

void CBConnectWindowController::presentProgressSheet(const std::string& message) {
    // Puts the bar back to a counted, empty state, since an earlier reply may have left it
    // indeterminate.
    progressIndicator_->setRange(0, 1000);
    progressIndicator_->setValue(0);
    pages_->setCurrentIndex(ProgressPage);
    updateProgress(message, 0);
}

// Goes back to the start page only from the progress page, so a late call does not close a list of
// changes or covers that is already on show.
void CBConnectWindowController::closeProgressSheet() {
    if (pages_->currentIndex() == ProgressPage) pages_->setCurrentIndex(StartPage);
}

// Expects a fraction from 0 to 1; 0.45 sets the bar to 450. It touches widgets, so background
// steps reach it through progressPoster.
void CBConnectWindowController::updateProgress(const std::string& message, double progress) {
    progressMessage_ = message;
    // A step that counts its progress ends the indeterminate look of a reply without a length.
    if (progressIndicator_->maximum() == 0) progressIndicator_->setRange(0, 1000);
    progressLabel_->setText(qs(message));
    progressIndicator_->setValue(static_cast<int>(progress * 1000));
}

// Makes a progress function that background steps may call from their own thread. Each call copies
// the message and queues the update for the main thread, and whether the window still exists is
// tested there, when the update runs.
CBConnectExchange::Progress CBConnectWindowController::progressPoster() {
    std::weak_ptr<bool> alive = alive_;
    return [this, alive](const std::string& message, double fraction) {
        platform::MainQueue::async([this, alive, message, fraction] {
            if (alive.lock()) updateProgress(message, fraction);
        });
    };
}

// Runs work on a thread of its own and then runs the closure it returned on the main thread. Work
// itself must not touch widgets or members that the main thread changes. busy_ is set here but not
// cleared, so each returned closure, or the method it calls, has to clear it.
void CBConnectWindowController::runInBackground(std::function<std::function<void()>()> work) {
    busy_ = true;
    refreshBindings();
    std::weak_ptr<bool> alive = alive_;
    std::thread([work = std::move(work), alive] {
        std::function<void()> done;
        try {
            done = work();
        } catch (const std::exception& error) {
            CB_DEBUG(std::string("Connect background step failed: ") + error.what());
        }
        platform::MainQueue::async([done = std::move(done), alive] {
            // If the window has gone in the meantime, the result is dropped, which also protects
            // the this that the closure captured.
            if (alive.lock() && done) done();
        });
    }).detach();
}

void CBConnectWindowController::showAlert(const std::string& title, const std::string& text) {
    CBAlert alert;
    alert.message = title;
    alert.informativeText = text;
    alert.buttons = {"OK"};
    alert.sheet = true;
    (void)CBMessageService::shared().runAlert(alert);
}

// ---- Fetching ----

void CBConnectWindowController::syncUp() {
    updateProgress("Connecting to KWO Cloud", 0);
    processType_ = CBConnectExchange::FetchUp;
    fetchData(CBConnectSyncItem::Up);
}

void CBConnectWindowController::syncDown() {
    updateProgress("Connecting to KWO Cloud", 0);
    processType_ = CBConnectExchange::FetchDown;
    fetchData(CBConnectSyncItem::Down);
}

// Begins an exchange by throwing away the rows, cover downloads and hashes of the one before, so
// that an aborted exchange leaves nothing that could be applied now. The direction is kept in
// processDirection_, which the later steps consult to choose between their upload and download
// paths.
void CBConnectWindowController::fetchData(int direction) {
    searchesForUpdateHash_.clear();
    coverDownloads_.clear();
    intendedActions_.clear();
    syncedSuccessfully_ = false;
    processDirection_ = direction;
    presentProgressSheet("Fetching data");
    const int step = direction == CBConnectSyncItem::Up ? CBConnectExchange::FetchUp : CBConnectExchange::FetchDown;
    sendRequest(step, CBConnectExchange::requestBody(CBConnectExchange::makeRequestDocument(
                          CBConnectExchange::actionForStep(step), CBConnectExchange::currentIdentity())));
}

// Sends one step's request and returns at once. The reply passes through judgeReply in the
// background and then arrives in handleReply with the same step number. task_ holds the running
// request so that the destructor can cancel it.
void CBConnectWindowController::sendRequest(int step, std::vector<uint8_t> body) {
    processType_ = step;
    busy_ = true;
    refreshBindings();
    const std::string url = CBConnectExchange::currentIdentity().url;
    CB_DEBUG("Connect request: " + CBConnectExchange::actionForStep(step));
    std::weak_ptr<bool> alive = alive_;
    platform::net::HttpCallbacks callbacks;
    callbacks.didReceiveResponse = [this, alive, step](const platform::net::HttpResponse& response) {
        if (alive.lock()) didReceiveResponse(step, response.expectedContentLength);
    };
    callbacks.didReceiveData = [alive](int64_t received, int64_t expected) {
        // A reply without a known length reports no positive total, and leaving here also avoids a
        // division by zero.
        if (!alive.lock() || expected <= 0) return;
        CB_DEBUG("didUpdateProgress: " +
                 platform::fixedText(static_cast<double>(received) / static_cast<double>(expected), 2));
    };
    callbacks.didFinish = [this, alive, step](platform::net::HttpResult result) {
        if (!alive.lock()) return;
        task_.reset();
        // Decoding and parsing a whole collection's reply is the background's work.
        auto arrived = std::make_shared<platform::net::HttpResult>(std::move(result));
        // The reply travels in shared pointers because a std::function copies what it captures; a
        // copy of the closure then shares the data of a large collection instead of duplicating
        // it.
        runInBackground([this, step, arrived]() -> std::function<void()> {
            auto reply = std::make_shared<CBConnectExchange::Reply>(CBConnectExchange::judgeReply(*arrived));
            if (!reply->received) CB_DEBUG("ERROR receiving: " + reply->errorText);
            return [this, step, reply] { handleReply(step, *reply); };
        });
    };
    task_ = platform::net::HttpClient::start(CBConnectExchange::makeRequest(url, step, body), std::move(callbacks));
}

// Called when the headers arrive, before the body. When the step's progress is judged
// indeterminate, the range of 0 to 0 makes Qt show a moving busy bar, which the next
// updateProgress turns back into a counted one.
void CBConnectWindowController::didReceiveResponse(int step, int64_t expectedContentLength) {
    const CBConnectExchange::ResponseProgress shown =
        CBConnectExchange::progressForResponse(step, expectedContentLength);
    progressMessage_ = shown.message;
    progressLabel_->setText(qs(shown.message));
    if (shown.indeterminate) {
        progressIndicator_->setRange(0, 0);
    } else {
        progressIndicator_->setRange(0, 1000);
        progressIndicator_->setValue(0);
    }
}

// Sorts a reply by the first thing wrong with it: not received, no readable XML, no response
// element or an error in it. Only a reply that passes these tests moves on to the step's own work.
// busy_ is cleared first and the next step may set it again, so the refreshBindings at the end
// shows whichever state resulted.
void CBConnectWindowController::handleReply(int step, const CBConnectExchange::Reply& reply) {
    busy_ = false;
    updateProgress("Idle", 0);
    if (!reply.received) {
        closeProgressSheet();
        if (reply.errorCode == platform::net::kHttpErrorCannotFindHost || reply.errorCode == -1009) {
            CBAlert alert;
            alert.message = "Internet Connection Error";
            alert.informativeText =
                "Can't connect to the internet. Maybe a firewall is blocking this program's access?";
            alert.buttons = {"Check our trouble shooting guide here", "OK"};
            // runAlert gives the index of the button chosen, so 0 is the troubleshooting guide and
            // 1 is OK.
            if (CBMessageService::shared().runAlert(alert) == 0 && CBApplicationDelegate::shared()) {
                const std::string name = platform::Text::toLower(CBApplicationDelegate::shared()->applicationName());
                CBApplicationDelegate::openWebPage(CBApplicationDelegate::shared()->makerSiteURL() + "/" + name + "/" +
                                                   name + "-trovex/manual/macos/topic/connection-problems");
            }
        } else if (reply.errorCode == platform::net::kHttpErrorBadServerResponse) {
            showAlert(kConnectErrorTitle, reply.errorText + ".");
        } else {
            showAlert(
                kConnectErrorTitle,
                "It could be a server error, empty response. Collection probably too big: try syncing in chunks.");
        }
    } else if (!reply.document) {
        closeProgressSheet();
        showAlert(kConnectErrorTitle, "Invalid XML.");
    } else if (!reply.hasResponse || reply.isError != 0) {
        // Covers a reply that parsed but has no response element as well as one with a nonzero
        // error; the message it carries is what the person sees.
        updateProgress(reply.message, 0);
        closeProgressSheet();
        showAlert(kConnectErrorTitle, reply.message);
    } else if (step == CBConnectExchange::FetchUp || step == CBConnectExchange::FetchDown ||
               step == CBConnectExchange::FetchCoverUp) {
        processFetch(reply.document, step);
    } else if (step == CBConnectExchange::Update) {
        afterUpload();
    }
    refreshBindings();
}

// Turns a fetched reply into proposed rows in the background. The same path serves the collection
// and the cover fetch, and the step number selects which completion gets the proposal.
void CBConnectWindowController::processFetch(const std::shared_ptr<platform::xml::XmlDocument>& reply, int step) {
    CBDocument* document = rootDocument();
    if (!document) return;
    presentProgressSheet(step == CBConnectExchange::FetchCoverUp ? "Fetching cover data from KWO Cloud"
                                                                 : "Fetching data from KWO Cloud");
    // The coordinator is taken here on the main thread. The background step needs only this, not
    // the document's main context.
    std::shared_ptr<platform::PersistentStoreCoordinator> coordinator = document->persistentStoreCoordinator();
    CBConnectExchange::Progress progress = progressPoster();
    runInBackground([this, reply, step, coordinator, progress]() -> std::function<void()> {
        // A context of this step's own: the rows read the local items through it.
        auto context = std::make_shared<platform::ManagedObjectContext>(
            coordinator, platform::ManagedObjectContext::ConcurrencyType::Confinement);
        auto proposal = std::make_shared<CBConnectExchange::Proposal>(
            CBConnectExchange::createSyncItemsFromXML(reply, step, context, progress));
        // The proposal is held by a shared pointer, so that the closure stays copyable and the
        // rows can still be moved out when it runs.
        if (step == CBConnectExchange::FetchCoverUp)
            return [this, proposal] { didFinishProcessingFetchCover(std::move(*proposal)); };
        return [this, proposal] { didFinishProcessingFetch(std::move(*proposal)); };
    });
}

// Takes over the proposed rows and shows them, or goes straight to the covers when there are none.
void CBConnectWindowController::didFinishProcessingFetch(CBConnectExchange::Proposal proposal) {
    busy_ = false;
    closeProgressSheet();
    intendedActions_ = std::move(proposal.rows);
    coverDownloads_ = std::move(proposal.coverDownloads);
    refreshBindings();
    if (!intendedActions_.empty()) {
        // Sets the boxes for the direction: for an upload all three are ticked, for a download
        // only Add. The rows keep the ticks they came with, because setChecked does not trigger
        // toggleAllItems.
        const bool up = processDirection_ == CBConnectSyncItem::Up;
        addCheck_->setChecked(true);
        removeCheck_->setChecked(up);
        updateCheck_->setChecked(up);
        showChanges();
        return;
    }
    // An exchange without differences counts as a success. A download goes on to the covers noted
    // in the proposal; an upload raises the revision number and asks for the covers missing in the
    // cloud.
    syncedSuccessfully_ = true;
    showAlert(kConnectTitle, "No changes detected.");
    if (processDirection_ == CBConnectSyncItem::Down) {
        startDownloadCovers();
    } else {
        CBConnectExchange::raiseRevisionNumber();
        fetchCover();
    }
    refreshBindings();
}

// ---- The changes sheet ----

void CBConnectWindowController::showChanges() {
    // The rows and labels are written before the page is switched, so the old contents do not
    // show.
    fillTable(changesTable_, false);
    updateChangesPanelLabels();
    pages_->setCurrentIndex(ChangesPage);
}

// Writes intendedActions_ into either table, with row i of the table standing for entry i of the
// vector. rowTickChanged depends on that, so the tables must not be sorted on their own.
void CBConnectWindowController::fillTable(QTableWidget* table, bool covers) {
    // Held during the whole fill, because each setItem on a tick cell would otherwise be taken for
    // a tick by the person.
    fillingTable_ = true;
    table->setRowCount(static_cast<int>(intendedActions_.size()));
    for (int i = 0; i < static_cast<int>(intendedActions_.size()); ++i) {
        const auto& row = intendedActions_[static_cast<size_t>(i)];
        // A row without the asked value shows an empty cell.
        auto value = [&](const char* key) {
            auto it = row->tableColumnValuesDict.find(key);
            return it == row->tableColumnValuesDict.end() ? QString() : qs(it->second);
        };
        auto* check = new QTableWidgetItem;
        check->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
        check->setCheckState(row->isChecked ? Qt::Checked : Qt::Unchecked);
        table->setItem(i, 0, check);
        const QStringList cells =
            covers ? QStringList{value("title"), value("year"), value("barcode"), value("coverFront")}
                   : QStringList{value("SyncType"), value("title"), value("year"), value("barcode")};
        for (int c = 0; c < cells.size(); ++c) {
            auto* cell = new QTableWidgetItem(cells[c]);
            cell->setForeground(connectColorNamed(row->textColor()));
            // Text c goes one column to the right, since column 0 is the tick: in the covers table
            // the title, with c at 0, lands in column 1.
            table->setItem(i, c + 1, cell);
        }
    }
    table->resizeColumnToContents(0);
    fillingTable_ = false;
}

void CBConnectWindowController::rowTickChanged(int row, bool on) {
    // An index outside the rows is ignored, which covers a signal that comes after the rows were
    // cleared.
    if (row < 0 || row >= static_cast<int>(intendedActions_.size())) return;
    intendedActions_[static_cast<size_t>(row)]->isChecked = on;
    updateChangesPanelLabels();
}

// Changes the rows first and then refills the table on show, so the table follows the data. Both
// pages share intendedActions_, so the current page decides which table and which columns are
// written.
void CBConnectWindowController::toggleAllItems(int syncType, bool on) {
    CBConnectExchange::toggleAll(intendedActions_, syncType, on);
    fillTable(pages_->currentIndex() == CoversPage ? coversTable_ : changesTable_,
              pages_->currentIndex() == CoversPage);
    updateChangesPanelLabels();
}

void CBConnectWindowController::updateChangesPanelLabels() {
    // The totals are arrays indexed 0 for removals, 1 for additions, 2 for updates and 3 for
    // covers. With five additions of which two are ticked, the add label reads "2 out of 5".
    CBConnectExchange::Totals totals = CBConnectExchange::calculateTotals(intendedActions_);
    removeCount_->setText(qs(connectCountText(totals.checked[0], totals.count[0])));
    addCount_->setText(qs(connectCountText(totals.checked[1], totals.count[1])));
    updateCount_->setText(qs(connectCountText(totals.checked[2], totals.count[2])));
    coverCount_->setText(qs(connectCountText(totals.checked[3], totals.count[3])));
    const bool up = processDirection_ == CBConnectSyncItem::Up;
    changesHeader_->setText(qs(std::string("Intended ") + (up ? "Upload" : "Download") + " Actions"));
    changesAction_->setText(up ? QStringLiteral("Upload To KWO Cloud") : QStringLiteral("Download From KWO Cloud"));
}

void CBConnectWindowController::endChangesSheet() {
    pages_->setCurrentIndex(StartPage);
    // Cancelling discards the proposal; showing it again takes a new fetch.
    intendedActions_.clear();
}

// Acts on the ticked rows in the chosen direction. An upload starts without another question,
// whereas a download asks first, because it changes the local collection.
void CBConnectWindowController::startUploadOrDownload() {
    pages_->setCurrentIndex(StartPage);
    CBConnectExchange::Totals totals = CBConnectExchange::calculateTotals(intendedActions_);
    const int ticked = totals.tickedTotal();
    const bool up = processDirection_ == CBConnectSyncItem::Up;
    // With nothing ticked there is nothing to send or apply. The exchange is treated as done, the
    // revision number is raised and only the covers step follows.
    if (ticked == 0) {
        syncedSuccessfully_ = true;
        CBConnectExchange::raiseRevisionNumber();
        if (up)
            fetchCover();
        else
            startDownloadCovers();
        refreshBindings();
        return;
    }
    if (up) {
        presentProgressSheet("Generating XML");
        makeUploadXML();
        return;
    }
    CBAlert alert;
    alert.message = "Download from KWO Cloud";
    const std::string name = CBApplicationDelegate::shared() ? CBApplicationDelegate::shared()->collectibleName() : "";
    alert.informativeText = "You're about to " + CBConnectExchange::confirmationPhrase(totals) + " " +
                            std::to_string(ticked) + " " + name +
                            "(s). This will result in changes to your local collection. Are you sure?";
    alert.buttons = {"No", "Yes"};
    alert.closeAnswer = 0;
    alert.sheet = true;
    // The answers are counted from 0, so only "Yes", index 1, goes on. Closing the alert gives 0,
    // the same as "No".
    if (CBMessageService::shared().runAlert(alert) != 1) return;
    presentProgressSheet("Processing");
    startDownloadFromConnect();
}

// ---- Going up ----

void CBConnectWindowController::makeUploadXML() {
    // The identity and the list of rows are copied on the main thread. The copied list shares the
    // row objects, so they stay alive for the background step even if intendedActions_ is cleared
    // meanwhile.
    const CBConnectExchange::Identity identity = CBConnectExchange::currentIdentity();
    CBConnectExchange::Progress progress = progressPoster();
    CBConnectExchange::Rows rows = intendedActions_;
    runInBackground([this, identity, progress, rows]() -> std::function<void()> {
        auto heldBack = std::make_shared<std::vector<std::string>>();
        auto body = std::make_shared<std::vector<uint8_t>>(
            CBConnectExchange::requestBody(CBConnectExchange::makeUploadXML(rows, identity, progress, heldBack.get())));
        return [this, body, heldBack] {
            // The request starts from the main thread once the XML is complete. sendRequest sets
            // busy_ again straight away, so the buttons stay locked between the two steps.
            busy_ = false;
            // Sorted, so that the sentence in afterUpload names the items held back in a fixed
            // order.
            std::sort(heldBack->begin(), heldBack->end());
            heldBackFromUpload_ = std::move(*heldBack);
            updateProgress("Connecting to KWO Cloud", 0);
            sendRequest(CBConnectExchange::Update, std::move(*body));
        };
    });
}

// Ends a sent upload: the revision number is raised, the result is told together with the items
// held back, and then the missing covers are asked for. The held-back list is emptied after it has
// gone into the text, so the next upload does not report it again.
void CBConnectWindowController::afterUpload() {
    closeProgressSheet();
    CBConnectExchange::raiseRevisionNumber();
    std::string done = "Changes processed successfully.";
    if (!heldBackFromUpload_.empty())
        done += " " + CBXMLExport::heldBackSentence(heldBackFromUpload_, "Not sent to KWO Cloud",
                                                    "an upload then carries them");
    heldBackFromUpload_.clear();
    showAlert(kConnectTitle, done);
    syncedSuccessfully_ = true;
    fetchCover();
}

// Asks the service which covers it lacks. The reply comes back through handleReply and
// processFetch like the first fetch, but ends in didFinishProcessingFetchCover.
void CBConnectWindowController::fetchCover() {
    if (processDirection_ != CBConnectSyncItem::Up) return;
    presentProgressSheet("Connecting to KWO Cloud");
    sendRequest(CBConnectExchange::FetchCoverUp, CBConnectExchange::requestBody(CBConnectExchange::makeRequestDocument(
                                                     CBConnectExchange::actionForStep(CBConnectExchange::FetchCoverUp),
                                                     CBConnectExchange::currentIdentity())));
}

void CBConnectWindowController::didFinishProcessingFetchCover(CBConnectExchange::Proposal proposal) {
    busy_ = false;
    closeProgressSheet();
    refreshBindings();
    // If no cover is missing, the exchange ends quietly on the start page.
    if (proposal.rows.empty()) return;
    CBAlert alert;
    alert.message = "Upload Covers";
    const std::string names = CBApplicationDelegate::shared()
                                  ? platform::Text::toLower(CBApplicationDelegate::shared()->collectiblesName())
                                  : "";
    alert.informativeText =
        "Would you like to upload your cover images for " + names + " that have no cover image on KWO Cloud";
    alert.buttons = {"Yes", "No"};
    // Here "Yes" is the first button, so 0 means consent, the reverse of the download question.
    if (CBMessageService::shared().runAlert(alert) != 0) return;
    // The cover rows take the place of the change rows, so the filling, ticking and counting code
    // works for both pages.
    intendedActions_ = std::move(proposal.rows);
    coverCheck_->setChecked(true);
    fillTable(coversTable_, true);
    updateChangesPanelLabels();
    pages_->setCurrentIndex(CoversPage);
}

void CBConnectWindowController::endUploadCoversSheet() {
    pages_->setCurrentIndex(StartPage);
    intendedActions_.clear();
}

// Sends the ticked covers one after another in the background. A cover that fails is noted and the
// rest are still tried; the person hears the combined result at the end.
void CBConnectWindowController::startUploadCovers() {
    presentProgressSheet("Sending image data to KWO Cloud");
    const CBConnectExchange::Identity identity = CBConnectExchange::currentIdentity();
    CBConnectExchange::Rows rows = intendedActions_;
    CBConnectExchange::Progress progress = progressPoster();
    uploadCoverError_ = false;
    runInBackground([this, identity, rows, progress]() -> std::function<void()> {
        // Counted beforehand so that each message can name the total. For the second of four
        // ticked covers it says "2 of 4" and the bar stands at 0.5, before that cover is sent.
        const size_t ticked = static_cast<size_t>(
            std::count_if(rows.begin(), rows.end(), [](const auto& row) { return row->isChecked; }));
        size_t done = 0;
        bool failed = false;
        for (const auto& row : rows) {
            if (!row->isChecked || row->syncType != CBConnectSyncItem::UploadCover) continue;
            ++done;
            progress("Uploading cover " + std::to_string(done) + " of " + std::to_string(ticked) + " items",
                     static_cast<double>(done) / static_cast<double>(ticked));
            std::optional<std::string> document = CBConnectExchange::makeUploadCoverXML(*row, identity);
            // Any failed upload counts, also one the service gave no message for.
            if (!document || !CBConnectExchange::uploadCover(*row, identity, *document)) failed = true;
        }
        return [this, failed] {
            busy_ = false;
            uploadCoverError_ = failed;
            closeProgressSheet();
            intendedActions_.clear();
            showAlert(kConnectTitle, failed ? "Some covers could not be uploaded. Probably images size is too large."
                                            : "Covers uploaded successfully.");
            refreshBindings();
        };
    });
}

// ---- Going down ----

void CBConnectWindowController::startDownloadFromConnect() {
    // Applies the ticked rows to the local store in the background, through a context that belongs
    // to that thread alone. What changed comes back in the result for
    // didFinishDownloadingFromConnect to merge into the document.
    CBDocument* document = rootDocument();
    if (!document) return;
    std::shared_ptr<platform::PersistentStoreCoordinator> coordinator = document->persistentStoreCoordinator();
    CBConnectExchange::Rows rows = intendedActions_;
    CBConnectExchange::Progress progress = progressPoster();
    runInBackground([this, coordinator, rows, progress]() mutable -> std::function<void()> {
        auto context = std::make_shared<platform::ManagedObjectContext>(
            coordinator, platform::ManagedObjectContext::ConcurrencyType::Confinement);
        auto applied =
            std::make_shared<CBConnectExchange::Applied>(CBConnectExchange::applyDownload(rows, context, progress));
        // Empties the context on the thread that used it, before the result goes to the main
        // thread.
        context->reset();
        return [this, applied] { didFinishDownloadingFromConnect(*applied); };
    });
}

// Finishes a download on the main thread: merge and save, report failures, then start the on-line
// refresh of the added items. The covers come only after that refresh, through
// didFinishRefreshing.
void CBConnectWindowController::didFinishDownloadingFromConnect(const CBConnectExchange::Applied& applied) {
    busy_ = false;
    CBDocument* document = rootDocument();
    std::optional<CBDocumentError> saveFailure;
    if (document && applied.changes) {
        std::shared_ptr<platform::ManagedObjectContext> main = document->managedObjectContext();
        // The main context does not see what another context stored until the changes are merged
        // into it, so this has to come before the document is saved and the new items are looked
        // up.
        main->mergeChanges(*applied.changes);
        CBDocumentError error;
        if (!document->saveDocument(&error)) {
            CB_DEBUG("Save error after the download from KWO Cloud");
            saveFailure = error;
        }
    }
    // The hashes of the added items are what searchesForUpdate uses to find them again in the
    // document.
    searchesForUpdateHash_ = applied.addedLinkedHashes;
    closeProgressSheet();
    // The downloaded items are stored; what the main context held besides them is not.
    if (saveFailure) CBFailureAlerts::showSaveFailure(*saveFailure);
    // Without stored changes there is nothing to refresh, so neither the searches nor the covers
    // are started.
    if (!applied.saved) {
        showAlert(kConnectErrorTitle, "The changes could not be saved to your collection.");
        refreshBindings();
        return;
    }
    // The added items that are linked to the on-line database are brought up to date from it, one at a time.
    std::vector<CBConnectOnlineRefresh::Item> items;
    if (document) items = CBConnectOnlineRefresh::searchesForUpdate(*document, searchesForUpdateHash_);
    searchesForUpdateHash_.clear();
    if (!items.empty()) {
        // Where the preference is 1, the settings window runs modally before the first search, so
        // the choices made there are in place when the refresh begins.
        if (platform::UserDefaults::standard().integerForKey(CBOnlineCommands::kPreferencesShowAddUpdateWindow) == 1)
            runAddUpdateSettings();
        presentProgressSheet("Updating...");
        // The refresh chain does not go through runInBackground, so the buttons have to be locked
        // here by hand.
        busy_ = true;
        refreshBindings();
        CBSearch::beginSearchRun();
    }
    refresh_->begin(document, std::move(items));
    // When there is nothing to search, the chain starts nothing and will not report an end. The
    // finish is therefore called here, which also leads an exchange without linked items to its
    // covers.
    if (!refresh_->searchNextUnsearchedForUpdate()) didFinishRefreshing();
}

void CBConnectWindowController::runAddUpdateSettings() {
    // The window is made once and used again for later downloads; only its document is set anew
    // each time.
    if (!addUpdateWindowController_)
        addUpdateWindowController_ = CBWindowController::modalWindowWithSubClass<CBAddUpdateWindowController>();
    addUpdateWindowController_->setRootDocument(rootDocument());
    addUpdateWindowController_->loadWindow();
    // The layout first: it sets the window's size, which the centring needs.
    addUpdateWindowController_->setUpdateOnlyLayout(true);
    centerWindowInCurrentWindow(*addUpdateWindowController_);
    (void)addUpdateWindowController_->showModal();
}

// Reached when the chain is through, or directly when there was nothing to refresh.
// startDownloadCovers may set busy_ again, so the bindings are refreshed after it.
void CBConnectWindowController::didFinishRefreshing() {
    busy_ = false;
    closeProgressSheet();
    showAlert(kConnectTitle, "Changes processed successfully.");
    syncedSuccessfully_ = true;
    startDownloadCovers();
    refreshBindings();
}

void CBConnectWindowController::didFailSavingRefresh() {
    // The save failure was told; nothing here says the changes were processed, and the covers wait for the next
    // exchange, as after a failed search.
    busy_ = false;
    closeProgressSheet();
    refreshBindings();
}

// A failed refresh ends the exchange here: the covers are not fetched and syncedSuccessfully_
// stays false, as fetchData left it.
void CBConnectWindowController::didFailRefreshing(const std::string& text) {
    busy_ = false;
    refreshBindings();
    showAlert(kConnectTitle, text);
}

// Fetches the covers noted by the fetch and stores them in the document, with one save at the end.
// It works in turns: the main thread decides, the background loads the bytes, the main thread
// stores them.
void CBConnectWindowController::startDownloadCovers() {
    CBDocument* document = rootDocument();
    if (!document || coverDownloads_.empty()) {
        closeProgressSheet();
        return;
    }
    presentProgressSheet("Downloading covers...");
    // The rows are taken out of the member, so a second call finds nothing and does not fetch them
    // again.
    CBConnectExchange::Rows rows = std::move(coverDownloads_);
    coverDownloads_.clear();
    CBConnectExchange::Progress progress = progressPoster();
    std::weak_ptr<bool> alive = alive_;
    runInBackground([this, document, rows, progress, alive]() -> std::function<void()> {
        size_t done = 0;
        // The covers not stored, as the person names them ("title": reason).
        std::vector<std::string> notStored;
        for (const auto& row : rows) {
            ++done;
            // Reported before the work on each cover: the third of four shows "3 of 4" and sets
            // the bar to 0.75.
            progress("Downloading cover " + std::to_string(done) + " of " + std::to_string(rows.size()) + " items",
                     static_cast<double>(done) / static_cast<double>(rows.size()));
            // The document's main context is the main thread's: the decision and the storing happen there, the
            // fetch here.
            CBConnectSyncItemBase::CoverDownloadPlan plan;
            // The background waits for this call, so capturing by reference works and the plan is
            // filled when it returns. If the window has gone, the cover is marked finished and
            // skipped.
            platform::MainQueue::sync([&] {
                if (alive.lock())
                    plan = row->planCoverDownload(*document);
                else
                    plan.finished = true;
            });
            // A finished plan needs no fetch, and such a cover does not appear among the failures.
            if (plan.finished) continue;
            std::string whyNoBytes;
            // May yield no bytes. The cause is then passed on to storeDownloadedCover, which is
            // called in either case and supplies the text for the list.
            std::optional<std::vector<uint8_t>> bytes = CBConnectExchange::fetchServerCover(plan.address, &whyNoBytes);
            platform::MainQueue::sync([&] {
                std::string failure;
                // Leaves when the window has gone or the cover was stored; only a failed store
                // goes on to be listed.
                if (!alive.lock() || row->storeDownloadedCover(*document, bytes, &failure, whyNoBytes)) return;
                auto title = row->tableColumnValuesDict.find("title");
                // The title comes from the row's table values, or from its XML if the table has
                // none.
                notStored.push_back("\"" +
                                    (title != row->tableColumnValuesDict.end()
                                         ? title->second
                                         : row->valuestringFromXMLNodeForXPath("title")) +
                                    "\": " + failure);
            });
        }
        return [this, document, notStored] {
            busy_ = false;
            CBDocumentError error;
            // One save covers all the stored covers, and it comes before the report, so success is
            // announced only for covers that the movies now name.
            const bool saved = document->saveDocument(&error);
            if (!saved) CB_DEBUG("Save error after the cover downloads");
            closeProgressSheet();
            refreshBindings();
            // The covers are in their folder, but the movies name them only once saved.
            if (!saved) {
                CBFailureAlerts::showSaveFailure(error);
                return;
            }
            if (notStored.empty()) {
                showAlert(kConnectTitle, "Covers downloaded successfully.");
                return;
            }
            // The wording depends on the count; after it comes a blank line and then one line for
            // each cover.
            std::string text = notStored.size() == 1 ? "This cover could not be downloaded:\n"
                                                     : "These covers could not be downloaded:\n";
            for (const std::string& line : notStored) text += "\n" + line;
            CB_DEBUG("Covers not downloaded: " + std::to_string(notStored.size()));
            showAlert(kConnectTitle, text);
        };
    });
}

// ---- Links ----

void CBConnectWindowController::login() {
    if (CBApplicationDelegate* delegate = CBApplicationDelegate::shared()) delegate->showMyKWOAccount();
    // Refreshed after the account window was asked for, so that a login made there shows in the
    // buttons and the name.
    refreshBindings();
}

void CBConnectWindowController::openWebsite() {
    CBApplicationDelegate* delegate = CBApplicationDelegate::shared();
    if (!delegate) return;
    std::optional<std::string> user = CBAccountManager::sharedManager().kwouserName();
    // A known account name opens that person's collection; otherwise the service's general site is
    // opened.
    if (user && !user->empty())
        delegate->openMyConnectSite(*user);
    else
        delegate->openKWOCloudSite();
}

void CBConnectWindowController::openFaq() {
    CBApplicationDelegate* delegate = CBApplicationDelegate::shared();
    if (!delegate) return;
    CBApplicationDelegate::openWebPage(delegate->makerSiteURL() + "/" +
                                       platform::Text::toLower(delegate->applicationName()) +
                                       "/faq.php?qid=575#faq575");
}

void CBConnectWindowController::updateDetailsButtonClicked() {
    std::optional<std::string> log = CBConnectSyncItemBase::differenceLogPath();
    // Asked again because the file may have been removed since the button was enabled.
    if (!log || !std::filesystem::exists(*log)) return;
    if (std::shared_ptr<CBFileOpener> opener = CBFileOpener::shared()) opener->openFile(*log);
}

}  // namespace trovex::ui

namespace trovex::ui::CBConnectWindows {

namespace {

// Remembers the open window without owning it. Once the window is gone the pointer locks to null,
// and showConnectWindow makes a new one.
std::weak_ptr<CBConnectWindowController>& openWindow() {
    static std::weak_ptr<CBConnectWindowController> window;
    return window;
}

void showAccount() {
    if (CBApplicationDelegate* delegate = CBApplicationDelegate::shared()) delegate->showMyKWOAccount();
}

// Uploads the cover file at a given path for one item, as the uploadCover seam. An object that is
// not a collectible gives false and leaves the error text alone, while an empty path also sets a
// text.
bool uploadCoverAtPath(const platform::ObjectPtr& object, const std::string& path, std::string* error) {
    auto* item = dynamic_cast<CBCollectible*>(object.get());
    if (!item) return false;
    if (path.empty()) {
        if (error) *error = "No cover specified";
        return false;
    }
    // Qt stacks override cursors, so this must be matched by exactly one restore once the upload
    // has returned.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const bool uploaded = CBConnectExchange::uploadCoverForCollectible(*item, error, showAccount, path);
    QApplication::restoreOverrideCursor();
    return uploaded;
}

// Must name the same commands that install registers, since uninstall removes exactly these.
constexpr const char* kCommands[] = {"uploadCoverSelectedItem:", "tableMenuUploadCover:", "showConnectWindow:"};

}  // namespace

// Uploads the selected item's cover and tells the result in an alert. With no selection, or a
// selection of another kind, it does nothing.
void uploadCoverSelectedItem() {
    const auto& current = CBSubsystemSeams::shared().currentSelectedCollectible;
    platform::ManagedObjectPtr object = current ? current() : nullptr;
    // A plain pointer into the object; the shared pointer above keeps the item alive during the
    // upload.
    auto* item = dynamic_cast<CBCollectible*>(object.get());
    if (!item) return;
    std::string error;
    // The request waits for its reply: the busy cursor covers it.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const bool uploaded = CBConnectExchange::uploadCoverOfCollectible(*item, &error, showAccount);
    QApplication::restoreOverrideCursor();
    CBAlert alert;
    alert.message = "Cover Upload to KWO Cloud";
    alert.informativeText = uploaded ? "Cover uploaded successfully." : "Error while uploading cover. " + error;
    alert.buttons = {"OK"};
    alert.sheet = true;
    (void)CBMessageService::shared().runAlert(alert);
}

void showConnectWindow() {
    // A window whose sheet is still running is brought to the front instead of opening a second
    // exchange beside it.
    if (std::shared_ptr<CBConnectWindowController> open = openWindow().lock(); open && open->isSheetRunning()) {
        open->window()->raise();
        open->window()->activateWindow();
        return;
    }
    CBApplicationDelegate* delegate = CBApplicationDelegate::shared();
    CBDocument* document = delegate ? delegate->currentDocument() : nullptr;
    if (!document) return;
    auto window = std::make_shared<CBConnectWindowController>();
    openWindow() = window;
    window->setSheetParent(applicationMainWindow());
    // The completion closure holds the shared pointer and so keeps the controller alive while the
    // sheet is open, since openWindow keeps only a weak one. When the sheet ends, the outline is
    // reloaded to show what the exchange changed.
    window->beginSheet(document, [window](int64_t) {
        if (CBSubsystemSeams::shared().reloadOutlineView) CBSubsystemSeams::shared().reloadOutlineView();
    });
    window->window()->activateWindow();
}

void install() {
    CBSubsystemSeams& seams = CBSubsystemSeams::shared();
    seams.uploadCover = uploadCoverAtPath;
    seams.registerWindowCommand("uploadCoverSelectedItem:", uploadCoverSelectedItem);
    // The table menu and the general command share one handler, which acts on the current
    // selection.
    seams.registerWindowCommand("tableMenuUploadCover:", uploadCoverSelectedItem);
    seams.registerWindowCommand("showConnectWindow:", showConnectWindow);
}

void uninstall() {
    CBSubsystemSeams& seams = CBSubsystemSeams::shared();
    seams.uploadCover = nullptr;
    for (const char* command : kCommands) seams.windowCommands.erase(command);
    // Closes a window that is still open after the seams are cleared, so it does not outlive the
    // commands that lead to it.
    if (std::shared_ptr<CBConnectWindowController> open = openWindow().lock()) open->cancelWindow();
}

}  // namespace trovex::ui::CBConnectWindows
