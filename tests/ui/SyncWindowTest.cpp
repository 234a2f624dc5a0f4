// The sync window as a person uses it, against the cloud stand-in: opened from Sync Now and from the main window's
// sync item, a run of 20 changes with its counters, log and summary, a refused login that leads to the account
// sheet, and a cancelled run that leaves the store sound and is finished by the next one.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAction>
#include <QFileDialog>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTextDocument>
#include <QTimer>
#include <QTreeView>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/document/CBAccountManager.h"
#include "core/document/CBApplication.h"
#include "core/document/CBDocument.h"
#include "core/document/CBMovieApplicationDelegate.h"
#include "core/document/CBSubsystemSeams.h"
#include "core/document/DocumentTestSupport.h"
#include "core/model/CBCollectible.h"
#include "core/model/CBItem.h"
#include "core/registry/CBMovieRegistryRows.h"
#include "core/sync/CBCloudSync.h"
#include "core/sync/CBSharedCloudSyncAccess.h"
#include "core/sync/KWOSyncRecords.h"
#include "core/sync/SyncTestSupport.h"
#include "platform/NotificationCenter.h"
#include "platform/PropertyList.h"
#include "platform/UserDefaults.h"
#include "support/OnlineStart.h"
#include "support/ScriptedMessageService.h"
#include "support/SecretServiceSession.h"
#include "support/StandinServer.h"
#include "support/TestFiles.h"
#include "ui/StandinShell.h"
#include "ui/UiTestSupport.h"
#include "ui/browse/CBItemListModel.h"
#include "ui/browse/CBLayoutWindowController.h"
#include "ui/document/CBApplicationShellQt.h"
#include "ui/sync/CBCloudSyncWindowController.h"
#include "ui/sync/CBCloudSyncWindows.h"
#include "ui/sync/CBMyKwoAccountWindowController.h"

namespace trovex::ui {
namespace {

namespace fs = std::filesystem;
using platform::Value;
using std::chrono::seconds;

template <class T>
T* syncWindowChild(QWidget* window, const char* name) {
    T* found = window ? window->findChild<T*>(QString::fromUtf8(name)) : nullptr;
    EXPECT_NE(found, nullptr) << name;
    return found;
}

// The program as a person starts it, signed in to the stand-in's account, with the account and sync windows.
class SyncWindowTest : public StandinShellTest {
protected:
    static CBCloudSync& cloudSync() { return CBCloudSync::sharedCloudSync(); }

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(prepare({.area = "sync-window"}));
        // Each test begins with an empty cloud collection.
        standin().syncControl("clear");
        (void)platform::UserDefaults::standard().setObject(Value(0), "kPreferencesAutoSync");
        CBAccountWindows::install();
        CBCloudSyncWindows::install();
        CBCloudSyncWindowController::installWindowSeam();
        // Signed in before the program starts, so even the main window's first status check carries the account.
        CBAccountManager::sharedManager().login(nullptr, "standin", "standin");
        (void)platform::UserDefaults::standard().setObject(Value("standin"), CBAccountManager::kConnectUserNameKey);
        // The main window asks for the sync status once the database has loaded; its answer comes before the test
        // begins, so it does not reach a sync window the test opens. The previous test's last check may still
        // report while this database loads: only a report after the loading counts.
        int statusReports = 0;
        auto& center = platform::NotificationCenter::defaultCenter();
        const auto token =
            center.addObserverForName(CBCollectible::kDeterminedSyncStatus, {}, [&](const platform::Notification&) {
                const CBDocument* open = CBApplication::shared().mainWindowDocument();
                if (open && !open->isListLoadingPending()) ++statusReports;
            });
        ASSERT_NO_FATAL_FAILURE(launch());
        document_ = CBApplication::shared().mainWindowDocument();
        ASSERT_NE(document_, nullptr);
        ASSERT_TRUE(uitest::pumpUntil([this] { return !document_->isListLoadingPending(); }, seconds(15)));
        ASSERT_TRUE(uitest::pumpUntil([this] { return mainWindow()->listModel()->columnCount() > 0; }, seconds(15)));
        const bool reported = uitest::pumpUntil([&] { return statusReports > 0; }, seconds(15));
        center.removeObserver(token);
        ASSERT_TRUE(reported);
        // The window takes the database once its search texts are built; then it asks for the status.
        ASSERT_TRUE(uitest::pumpUntil([this] { return !document_->isRegeneratingSearchStrings(); }, seconds(15)));
        document_->setApplicationPreference(Value(true), "kPreferencesNeverShowSynchronizeSuggestionMessage");
        ASSERT_TRUE(CBAccountManager::sharedManager().signedIn());
        messages_.acceptAlertsByDefault();
    }
    void TearDown() override {
        (void)uitest::pumpUntil([] { return cloudSync().mySyncService().isIdle(); }, seconds(30));
        CBCloudSyncWindowController::uninstallWindowSeam();
        CBCloudSyncWindows::uninstall();
        CBAccountWindows::uninstall();
        CBAccountManager::sharedManager().setKwouserName(std::nullopt);
        CBAccountManager::sharedManager().setKwopassword(std::nullopt);
        shell_->terminate();
        shell_.reset();
    }

    CBLayoutWindowController* mainWindow() { return shell_->layoutController(); }
    static QWidget* syncWindow() { return uitest::shownWindowNamed(QStringLiteral("CloudSync")); }
    static QWidget* accountSheet() { return uitest::shownWindowNamed(QStringLiteral("MyKwoAccount")); }
    static QString text(const char* name) {
        if (auto* label = syncWindow() ? syncWindow()->findChild<QLabel*>(QString::fromUtf8(name)) : nullptr)
            return label->text();
        return {};
    }
    static QStringList logLines() {
        auto* log = syncWindow() ? syncWindow()->findChild<QPlainTextEdit*>(QStringLiteral("messagesView")) : nullptr;
        return log ? log->toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts) : QStringList();
    }
    static QPushButton* syncButton() { return syncWindowChild<QPushButton>(syncWindow(), "syncButton"); }

    // Saved movies, marked changed.
    void addChangedMovies(int count) {
        std::vector<CBCollectible*> made;
        for (int i = 0; i < count; ++i) {
            auto object = CBItem::newObjectWithEntityName("Movie", document_->managedObjectContext().get());
            auto* movie = dynamic_cast<CBCollectible*>(object.get());
            ASSERT_NE(movie, nullptr);
            movie->setValueForKey(Value("Sync Movie " + std::to_string(i + 1)), "Title");
            made.push_back(movie);
        }
        ASSERT_TRUE(document_->saveDocument());
        for (CBCollectible* movie : made) movie->setDirty(true, false);
        mainWindow()->reloadOutlineView();
    }
    // count movies made here and synced through the window; movie is the one titled so.
    void syncedMovies(int count, const std::string& title, CBCollectible*& movie) {
        ASSERT_NO_FATAL_FAILURE(addChangedMovies(count));
        messages_.answerCheckbox({0, false});
        withSyncWindow(syncNow(), [&](QWidget*) {
            syncButton()->click();
            ASSERT_TRUE(
                uitest::pumpUntil([] { return text("progressMessage") == QStringLiteral("Done"); }, seconds(60)));
        });
        ASSERT_EQ(cloudItems(), static_cast<size_t>(count));
        for (const auto& object : document_->managedObjectContext()->objectsOfEntity("Movie"))
            if (auto* m = dynamic_cast<CBCollectible*>(object.get()); m && m->title() == title) movie = m;
        ASSERT_NE(movie, nullptr);
    }
    // Another computer of the account renames the movie: its form as the cloud holds it, with the new title.
    void titleChangedOnAnotherComputer(const CBCollectible& movie, const std::string& newTitle) {
        std::string otherForm;
        for (const auto& item : standin().syncState().value("items", nlohmann::json::array()))
            if (item.value("hash", "") == movie.connectHash()) otherForm = item.value("xml", "");
        const std::string title = "<title>" + movie.title() + "</title>";
        ASSERT_NE(otherForm.find(title), std::string::npos) << otherForm;
        otherForm.replace(otherForm.find(title), title.size(), "<title>" + newTitle + "</title>");
        synctest::EventLog otherLog;
        synctest::RecordingDataDelegate otherComputer{otherLog};
        KWOSyncService otherEngine;
        otherEngine.setDataDelegate(&otherComputer);
        otherComputer.addItem(movie.connectHash(), true)->xml = otherForm;
        ASSERT_TRUE(synctest::runToEnd(otherEngine, synctest::testParameters(standin().syncURL())));
    }
    size_t cloudItems() { return standin().syncState().value("items", nlohmann::json::array()).size(); }
    std::string storePath() { return *document_->fileURL() + "/" + document_->storeFileName(); }
    // Slows every upload, so a run lasts long enough to be seen and stopped half-way.
    void slowUploads() {
        standin().fault({{"pattern", "<action>update</action>"}, {"fault", "delay"}, {"count", 100}, {"delayMs", 200}});
    }

    // Opens the sync window with the action and runs steps once it is shown and its status check is over. Then
    // the window is closed (a run still going is cancelled first); this returns once it has gone.
    void withSyncWindow(QAction* action, const std::function<void(QWidget*)>& steps) {
        ASSERT_NE(action, nullptr);
        mainWindow()->validateCommands();
        ASSERT_TRUE(action->isEnabled()) << action->toolTip().toStdString();
        bool ran = false;
        QTimer::singleShot(0, [&] {
            ran = true;
            if (uitest::pumpUntil([] { return syncWindow() != nullptr; })) {
                // The check is over once the button may start a run, the log says what was found, or the window
                // has gone.
                (void)uitest::pumpUntil(
                    [] {
                        QWidget* w = syncWindow();
                        auto* button = w ? w->findChild<QPushButton*>(QStringLiteral("syncButton")) : nullptr;
                        return !button || button->isEnabled() ||
                               logLines().value(0) != QStringLiteral("Getting changes...");
                    },
                    seconds(15));
                if (syncWindow()) steps(syncWindow());
            }
            if (QWidget* open = syncWindow()) {
                if (cloudSync().isRunning()) cloudSync().cancel(true);
                (void)uitest::pumpUntil([] { return cloudSync().mySyncService().isIdle(); }, seconds(60));
                open->close();
            }
        });
        action->trigger();
        EXPECT_TRUE(ran);
        EXPECT_EQ(syncWindow(), nullptr);
    }
    QAction* syncNow() { return mainWindow()->toolbarItem("connectSync"); }
    QAction* syncItem() { return mainWindow()->syncStatusItem(); }

    // Movies put in the cloud collection by another computer of the account.
    void moviesFromAnotherComputer(const std::vector<std::string>& titles) {
        synctest::EventLog otherLog;
        synctest::RecordingDataDelegate otherComputer{otherLog};
        KWOSyncService otherEngine;
        otherEngine.setDataDelegate(&otherComputer);
        for (const std::string& title : titles) {
            const std::string guid = "other-" + title;
            otherComputer.addItem(guid, true)->xml =
                "<movie><hash>" + guid + "</hash><title>" + title +
                "</title><collection><sortid>0</sortid><displayname>MyCollection</displayname><hash>KWO-0000</hash>"
                "</collection></movie>";
        }
        ASSERT_TRUE(synctest::runToEnd(otherEngine, synctest::testParameters(standin().syncURL())));
    }
    size_t liveCloudItems() {
        size_t live = 0;
        for (const auto& item : standin().syncState().value("items", nlohmann::json::array()))
            live += item.value("deleted", false) ? 0 : 1;
        return live;
    }
    std::string storedTitles() {
        return uitest::sqlite(storePath(), uitest::movieRows("\"Title\"") + " ORDER BY \"Title\"");
    }
    // Runs the sync from the open window's button until it is done.
    static void runSync() {
        ASSERT_TRUE(syncButton()->isEnabled());
        syncButton()->click();
        ASSERT_TRUE(uitest::pumpUntil([] { return text("progressMessage") == QStringLiteral("Done"); }, seconds(60)));
    }
    // The database at path chosen in the next file dialog of the action (Save As, Open), then open and loaded.
    void chooseDatabase(QAction* action, const fs::path& path) {
        uitest::answerNextModal<QFileDialog>([path](QFileDialog* dialog) {
            auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            auto* list = dialog->findChild<QAbstractItemView*>(QStringLiteral("listView"));
            ASSERT_NE(name, nullptr);
            ASSERT_NE(list, nullptr);
            list->clearSelection();  // typing replaces the proposal
            name->setText(QString::fromStdString(path.string()));
            static_cast<QDialog*>(dialog)->accept();
        });
        action->trigger();
        ASSERT_TRUE(uitest::pumpUntil(
            [&] {
                CBDocument* open = CBApplication::shared().mainWindowDocument();
                return open && open->fileURL() && fs::path(*open->fileURL()) == path && !open->isListLoadingPending() &&
                       !open->isRegeneratingSearchStrings();
            },
            seconds(30)));
        document_ = CBApplication::shared().mainWindowDocument();
    }

    testsupport::ScriptedMessageService messages_;
    CBDocument* document_ = nullptr;
};

TEST_F(SyncWindowTest, SyncNowShowsTheChangesTheRunWithItsCountersAndLogAndTheSummary) {
    ASSERT_NO_FATAL_FAILURE(addChangedMovies(20));
    slowUploads();
    messages_.answerCheckbox({0, false});
    withSyncWindow(syncNow(), [&](QWidget* window) {
        EXPECT_EQ(window->windowTitle(), QStringLiteral("Sync with KWO Cloud"));
        EXPECT_EQ(text("loggedInUser"), QStringLiteral("KWO Cloud account: standin"));
        EXPECT_EQ(text("localChanges"), QStringLiteral("20"));
        EXPECT_EQ(text("cloudChanges"), QStringLiteral("0"));
        EXPECT_EQ(syncButton()->text(), QStringLiteral("Sync Changes"));
        EXPECT_TRUE(syncButton()->isEnabled());
        uitest::saveScreenshot(window, "sync-window-1-ready");

        syncButton()->click();
        EXPECT_EQ(syncButton()->text(), QStringLiteral("Cancel"));
        ASSERT_TRUE(uitest::pumpUntil([] { return logLines().filter(QStringLiteral("Update sent")).size() >= 3; },
                                      seconds(30)));
        EXPECT_FALSE(syncWindowChild<QPushButton>(window, "closeButton")->isEnabled());
        window->close();
        EXPECT_TRUE(window->isVisible()) << "a running sync keeps its window";
        EXPECT_LT(text("localChanges").toInt(), 20);
        EXPECT_GT(syncWindowChild<QProgressBar>(window, "progressBar")->value(), 0);
        uitest::saveScreenshot(window, "sync-window-2-running");

        ASSERT_TRUE(uitest::pumpUntil([] { return text("progressMessage") == QStringLiteral("Done"); }, seconds(60)));
        ASSERT_TRUE(uitest::pumpUntil([] { return logLines().value(0).contains(QStringLiteral("synchronized")); }));
        EXPECT_EQ(logLines().value(0), QStringLiteral("20 changes have been synchronized with KWO Cloud"));
        EXPECT_EQ(text("localChanges"), QStringLiteral("0"));
        EXPECT_EQ(logLines().filter(QStringLiteral("Update sent to KWO Cloud: Sync Movie")).size(), 20);
        // Newest first: the check's line is at the bottom.
        EXPECT_EQ(logLines().value(logLines().size() - 1), QStringLiteral("Getting changes..."));
        EXPECT_EQ(syncButton()->text(), QStringLiteral("Sync Changes"));
        EXPECT_FALSE(syncButton()->isEnabled());
        EXPECT_TRUE(syncWindowChild<QPushButton>(window, "closeButton")->isEnabled());
        uitest::saveScreenshot(window, "sync-window-3-finished");
    });
    EXPECT_EQ(cloudItems(), 20u);
    const auto* question = std::get_if<CBCheckboxMessage>(&messages_.requests().back());
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->message, "Finished syncing changes. Would you like to view your collection in KWO Cloud?");

    // Nothing waits any more: the next opening says so, from the toolbar's sync item.
    withSyncWindow(syncItem(), [&](QWidget* window) {
        EXPECT_EQ(logLines(),
                  QStringList{QStringLiteral("There are no changes that have to be synchronized with KWO Cloud")});
        EXPECT_FALSE(syncButton()->isEnabled());
        uitest::saveScreenshot(window, "sync-window-4-nothing-to-do");
    });
    EXPECT_EQ(uitest::sqlite(storePath(), "PRAGMA integrity_check"), "ok\n");
}

// Both this computer and another changed a movie's title: this computer's title stays, and the window says so once,
// as the two versions were merged.
TEST_F(SyncWindowTest, AMovieChangedHereAndElsewhereKeepsThisComputersVersionAndTheLogSaysSo) {
    CBCollectible* movie = nullptr;
    ASSERT_NO_FATAL_FAILURE(syncedMovies(2, "Sync Movie 1", movie));

    // Another computer of the account changes it in the cloud...
    ASSERT_NO_FATAL_FAILURE(titleChangedOnAnotherComputer(*movie, "Changed on the other computer"));
    // ...and this one changes it too before syncing.
    movie->setValueForKey(Value("Changed on this computer"), "Title");
    movie->updateLastEditDate();
    ASSERT_TRUE(document_->saveDocument());

    messages_.answerCheckbox({0, false});
    withSyncWindow(syncNow(), [&](QWidget* window) {
        syncButton()->click();
        ASSERT_TRUE(uitest::pumpUntil([] { return text("progressMessage") == QStringLiteral("Done"); }, seconds(60)));
        EXPECT_EQ(logLines().filter(QStringLiteral("Changed on this computer")),
                  (QStringList{QStringLiteral("Update sent to KWO Cloud: Changed on this computer"),
                               QStringLiteral("Title of Changed on this computer was changed on both computers: this "
                                              "computer's is kept"),
                               QStringLiteral("Changed on this computer merged with the other computer's version: "
                                              "Title from this computer")}))
            << logLines().join(QLatin1Char('\n')).toStdString();
        uitest::saveScreenshot(window, "sync-window-conflict");
    });
    EXPECT_EQ(uitest::sqlite(storePath(), uitest::movieRows("\"Title\"") + " ORDER BY \"Title\""),
              "Changed on this computer\nSync Movie 2\n");
}

// The cloud comes back counting fewer changes than this database last synced with (the service started again
// without its collection, and another computer sent a change into it): the window says why, offers to upload the
// whole database, and with Yes the other computer's change comes down and the whole database goes up.
TEST_F(SyncWindowTest, ACloudBehindThisDatabaseIsOfferedTheWholeDatabase) {
    CBCollectible* movie = nullptr;
    ASSERT_NO_FATAL_FAILURE(syncedMovies(3, "Sync Movie 2", movie));
    ASSERT_NO_FATAL_FAILURE(titleChangedOnAnotherComputer(*movie, "Renamed Elsewhere"));
    const int64_t cloudCount = standin().syncState().value("updateCount", int64_t{0});
    document_->setPreference(Value(cloudCount + 10), "kSyncPersistLastUpdateCount");

    messages_.answerURLMessage(kURLMessageYes);
    messages_.answerCheckbox({0, false});
    withSyncWindow(syncNow(), [&](QWidget* window) {
        ASSERT_TRUE(uitest::pumpUntil([] { return syncButton()->isEnabled(); }));
        const auto* offer = std::get_if<CBURLMessage>(&messages_.requests().back());
        ASSERT_NE(offer, nullptr);
        EXPECT_EQ(offer->message,
                  "You cleared your collection in KWO Cloud. You can upload this database or start with a new one. "
                  "Upload this database?");
        EXPECT_EQ(logLines().filter(QStringLiteral("is below the one this database last synced with")),
                  QStringList{QString::fromStdString(
                      "KWO Cloud's update count (" + std::to_string(cloudCount) +
                      ") is below the one this database last synced with (" + std::to_string(cloudCount + 10) +
                      "): the collection in KWO Cloud was emptied since the last sync")});
        EXPECT_EQ(text("localChanges"), QStringLiteral("3"));
        uitest::saveScreenshot(window, "sync-window-cloud-behind");
        syncButton()->click();
        ASSERT_TRUE(uitest::pumpUntil([] { return text("progressMessage") == QStringLiteral("Done"); }, seconds(60)));
    });
    EXPECT_EQ(storedTitles(), "Renamed Elsewhere\nSync Movie 1\nSync Movie 3\n");
    EXPECT_EQ(document_->dirtyCollectiblesCount(), 0);
    EXPECT_EQ(liveCloudItems(), 3u);
}

// The cloud collection was emptied, and another computer has since sent a movie into it. This database, its own
// movie removed meanwhile, takes the offer to upload the whole database: the window counts the movie still to come
// down, and Sync Changes brings it. Before, the window said "0" and greyed the button until it was opened again.
TEST_F(SyncWindowTest, AfterTheWholeDatabaseOfferTheWindowCountsWhatTheRunWillBringDown) {
    ASSERT_NO_FATAL_FAILURE(moviesFromAnotherComputer({"Cloud Harbor"}));
    messages_.answerCheckbox({0, false});
    withSyncWindow(syncNow(), [&](QWidget*) { ASSERT_NO_FATAL_FAILURE(runSync()); });
    ASSERT_EQ(storedTitles(), "Cloud Harbor\n");
    ASSERT_GE(document_->preferenceForKey("kSyncPersistLastUpdateCount").integerValue(), 1);

    standin().syncControl("clear");
    ASSERT_NO_FATAL_FAILURE(moviesFromAnotherComputer({"Cloud Lights"}));
    mainWindow()->listTableView()->selectionModel()->setCurrentIndex(
        mainWindow()->listModel()->index(0, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    const size_t alertsBefore = messages_.alerts().size();
    messages_.answerAlert(1);  // yes, remove it
    mainWindow()->actionNamed(QStringLiteral("Remove…"))->trigger();
    ASSERT_EQ(messages_.alerts().size(), alertsBefore + 1);
    ASSERT_TRUE(uitest::pumpUntil([this] { return storedTitles().empty(); }));
    ASSERT_EQ(document_->deletedCollectiblesCount(), 1);

    const size_t requestsBefore = messages_.requests().size();
    messages_.answerURLMessage(kURLMessageYes);
    messages_.answerCheckbox({0, false});
    withSyncWindow(syncNow(), [&](QWidget* window) {
        ASSERT_TRUE(uitest::pumpUntil([] { return syncButton()->isEnabled(); }))
            << "Changes in KWO Cloud: " << text("cloudChanges").toStdString();
        ASSERT_GT(messages_.requests().size(), requestsBefore);
        const auto* offer = std::get_if<CBURLMessage>(&messages_.requests()[requestsBefore]);
        ASSERT_NE(offer, nullptr);
        EXPECT_EQ(offer->message,
                  "You cleared your collection in KWO Cloud. You can upload this database or start with a new one. "
                  "Upload this database?");
        EXPECT_EQ(text("cloudChanges"), QStringLiteral("1"));
        EXPECT_EQ(text("cloudDeletes"), QStringLiteral("0"));
        EXPECT_EQ(text("localChanges"), QStringLiteral("0"));
        EXPECT_EQ(text("localDeletes"), QStringLiteral("0"));
        EXPECT_EQ(logLines().value(0), QStringLiteral("Click \"Sync Changes\" to start processing the changes"));
        uitest::saveScreenshot(window, "sync-window-whole-database-counts");
        ASSERT_NO_FATAL_FAILURE(runSync());
    });
    EXPECT_EQ(messages_.requests().size(), requestsBefore + 2) << "the offer and the end of the run";
    EXPECT_EQ(storedTitles(), "Cloud Lights\n");
    EXPECT_EQ(liveCloudItems(), 1u);
}

// Movies that arrive while the sync window is open are in the list behind it, and its bottom bar counts them.
TEST_F(SyncWindowTest, MoviesThatArriveShowInTheListBehindTheOpenWindow) {
    synctest::EventLog otherLog;
    synctest::RecordingDataDelegate otherComputer{otherLog};
    KWOSyncService otherEngine;
    otherEngine.setDataDelegate(&otherComputer);
    // Movies of the collection this database shows, as the other computer sends them.
    for (int i = 1; i <= 15; ++i) {
        const std::string guid = "arriving-" + std::to_string(i);
        otherComputer.addItem(guid, true)->xml =
            "<movie><hash>" + guid + "</hash><title>Arriving " + std::to_string(i) +
            "</title><collection><sortid>0</sortid><displayname>MyCollection</displayname><hash>KWO-0000</hash>"
            "</collection></movie>";
    }
    ASSERT_TRUE(synctest::runToEnd(otherEngine, synctest::testParameters(standin().syncURL())));
    ASSERT_EQ(cloudItems(), 15u);
    auto bottomBar = [this] {
        for (QLabel* label : mainWindow()->window()->findChildren<QLabel*>())
            if (label->isVisible() && label->text().startsWith(QStringLiteral("Total: "))) return label->text();
        return QString();
    };
    messages_.answerCheckbox({0, false});
    withSyncWindow(syncNow(), [&](QWidget* window) {
        syncButton()->click();
        ASSERT_TRUE(uitest::pumpUntil([] { return text("progressMessage") == QStringLiteral("Done"); }, seconds(60)));
        EXPECT_TRUE(uitest::pumpUntil([&] { return mainWindow()->listModel()->rowCount() == 15; }))
            << mainWindow()->listModel()->rowCount();
        EXPECT_TRUE(bottomBar().startsWith(QStringLiteral("Total: 15 "))) << bottomBar().toStdString();
        EXPECT_EQ(text("cloudChanges"), QStringLiteral("0"));
        uitest::saveScreenshot(mainWindow()->window(), "sync-window-arrivals-behind");
    });
}

// A database never synced, with movies of its own, meets a cloud collection that holds others: brought together
// after the warning, both sides end with both collections.
TEST_F(SyncWindowTest, ANeverSyncedDatabaseBroughtTogetherWithTheCloudEndsWithBothCollections) {
    ASSERT_NO_FATAL_FAILURE(moviesFromAnotherComputer({"Cloud Harbor", "Cloud Lights"}));
    ASSERT_NO_FATAL_FAILURE(addChangedMovies(3));
    const size_t alertsBefore = messages_.alerts().size();
    messages_.answerAlert(2);  // Bring Together
    messages_.answerAlert(1);  // yes, even though a movie in both would be there twice
    messages_.answerCheckbox({0, false});
    withSyncWindow(syncNow(), [&](QWidget* window) {
        // The run starts at once.
        ASSERT_TRUE(uitest::pumpUntil([] { return text("progressMessage") == QStringLiteral("Done"); }, seconds(60)));
        ASSERT_TRUE(uitest::pumpUntil([] { return logLines().value(0).contains(QStringLiteral("synchronized")); }));
        EXPECT_TRUE(logLines().contains(QStringLiteral(
            "Bringing both collections together: this database's 3 movies go up to KWO Cloud and the cloud's movies "
            "come down")))
            << logLines().join('|').toStdString();
        uitest::saveScreenshot(window, "sync-window-brought-together");
    });
    const std::vector<CBAlert> alerts = messages_.alerts();
    ASSERT_EQ(alerts.size(), alertsBefore + 2);
    EXPECT_EQ(alerts[alertsBefore].buttons,
              (std::vector<std::string>{"Keep Apart", "Start from KWO Cloud", "Bring Together"}));
    EXPECT_NE(alerts[alertsBefore].informativeText.find("holds 2 movies"), std::string::npos);
    EXPECT_EQ(alerts[alertsBefore + 1].message, "Movies held in both places will then be there twice");
    EXPECT_EQ(liveCloudItems(), 5u);
    EXPECT_EQ(storedTitles(), "Cloud Harbor\nCloud Lights\nSync Movie 1\nSync Movie 2\nSync Movie 3\n");
    EXPECT_EQ(document_->dirtyCollectiblesCount(), 0);
}

// A copy made with Save As keeps its source collection's sync identity: its first sync says so, and the person may
// leave it unsynced. A collection copied as a folder is not asked.
TEST_F(SyncWindowTest, ACopyMadeWithSaveAsIsAskedAtItsFirstSyncAndACopiedFolderIsNot) {
    ASSERT_NO_FATAL_FAILURE(addChangedMovies(2));
    messages_.answerCheckbox({0, false});
    withSyncWindow(syncNow(), [&](QWidget*) { ASSERT_NO_FATAL_FAILURE(runSync()); });
    ASSERT_EQ(liveCloudItems(), 2u);
    const fs::path source(*document_->fileURL());
    const fs::path copy = source.parent_path() / "Copy.tqbx";
    ASSERT_NO_FATAL_FAILURE(chooseDatabase(mainWindow()->saveAsAction(), copy));
    // A movie changed in the copy.
    for (const auto& object : document_->managedObjectContext()->objectsOfEntity("Movie"))
        if (auto* movie = dynamic_cast<CBCollectible*>(object.get()); movie && movie->title() == "Sync Movie 1") {
            movie->setValueForKey(Value("Changed in the copy"), "Title");
            movie->setDirty(true, false);
        }
    ASSERT_TRUE(document_->saveDocument());
    const auto updatesSent = [] {
        size_t count = 0;
        for (const auto& request : standin().journal())
            if (request.value("decoded", std::string()).find("<action>update</action>") != std::string::npos) ++count;
        return count;
    };
    const size_t sentBefore = updatesSent();

    const size_t alertsBefore = messages_.alerts().size();
    messages_.answerAlert(0);  // Don't Sync
    withSyncWindow(syncNow(), [&](QWidget* window) {
        EXPECT_EQ(logLines(), QStringList{QStringLiteral("This copy is not synced: it would sync as the same "
                                                         "collection as the database it was copied from.")});
        EXPECT_FALSE(syncButton()->isEnabled());
        EXPECT_EQ(text("localChanges"), QStringLiteral("1"));
        uitest::saveScreenshot(window, "sync-window-copy-not-synced");
    });
    ASSERT_EQ(messages_.alerts().size(), alertsBefore + 1);
    const CBAlert question = messages_.alerts().back();
    EXPECT_EQ(question.message, "This database is a copy made with Save As");
    EXPECT_NE(question.informativeText.find("a movie removed here is removed there"), std::string::npos);
    EXPECT_EQ(question.buttons, (std::vector<std::string>{"Don't Sync", "Sync as the Same Collection"}));
    EXPECT_EQ(updatesSent(), sentBefore);

    // Asked again at the next opening; going on syncs the copy as the same collection, and it is not asked again.
    messages_.answerAlert(1);
    messages_.answerCheckbox({0, false});
    withSyncWindow(syncNow(), [&](QWidget*) { ASSERT_NO_FATAL_FAILURE(runSync()); });
    EXPECT_EQ(updatesSent(), sentBefore + 1);
    EXPECT_EQ(liveCloudItems(), 2u);
    withSyncWindow(syncNow(), [&](QWidget*) {
        EXPECT_EQ(logLines(),
                  QStringList{QStringLiteral("There are no changes that have to be synchronized with KWO Cloud")});
    });
    EXPECT_EQ(messages_.alerts().size(), alertsBefore + 2);

    // The source collection, copied as a folder (a collection moved to another place), is no copy made with Save As.
    const fs::path moved = source.parent_path() / "Moved.tqbx";
    fs::copy(source, moved, fs::copy_options::recursive);
    ASSERT_NO_FATAL_FAILURE(chooseDatabase(mainWindow()->openAction(), moved));
    messages_.answerCheckbox({0, false});
    withSyncWindow(syncNow(), [&](QWidget*) { ASSERT_NO_FATAL_FAILURE(runSync()); });
    EXPECT_EQ(messages_.alerts().size(), alertsBefore + 2);
    EXPECT_EQ(storedTitles(), "Changed in the copy\nSync Movie 2\n");
}

// A copy made with Save As from the File menu while the source holds the sync's record of an update whose reply
// never came (as a program killed with its update out leaves it): the record goes with the copy, and when the person
// answers "Don't Sync" in the copy's sync window it goes back to the source, the collection that goes on syncing,
// with the mode it had.
TEST_F(SyncWindowTest, TheSyncRecordGoesBackToTheSourceWhenTheCopyIsNotSynced) {
    ASSERT_NO_FATAL_FAILURE(addChangedMovies(1));
    messages_.answerCheckbox({0, false});
    withSyncWindow(syncNow(), [&](QWidget*) { ASSERT_NO_FATAL_FAILURE(runSync()); });
    const fs::path source(*document_->fileURL());
    const fs::path copy = source.parent_path() / "Copy.tqbx";
    const std::string record = CBCloudSync::kRequestOutFileName;
    ASSERT_TRUE(platform::PropertyList::writeToFile(Value(Value::Dictionary{{"unanswered", Value(Value::Array{})}}),
                                                    (source / record).string())
                    .ok());
    fs::permissions(source / record, fs::perms::owner_read | fs::perms::owner_write);
    ASSERT_NO_FATAL_FAILURE(chooseDatabase(mainWindow()->saveAsAction(), copy));
    ASSERT_TRUE(fs::exists(copy / record));
    EXPECT_FALSE(fs::exists(source / record));

    messages_.answerAlert(0);  // Don't Sync
    withSyncWindow(syncNow(), [&](QWidget*) {
        EXPECT_EQ(logLines().value(0).toStdString(),
                  "This copy is not synced: it would sync as the same collection as the database it was copied from.");
    });
    ASSERT_TRUE(fs::exists(source / record));
    EXPECT_EQ(fs::status(source / record).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(testsupport::readFile((source / record).string()), testsupport::readFile((copy / record).string()));
}

TEST_F(SyncWindowTest, ARefusedLoginOpensTheAccountSheet) {
    ASSERT_NO_FATAL_FAILURE(addChangedMovies(2));
    CBAccountManager::sharedManager().setKwopassword("wrong");
    messages_.answerURLMessage(kURLMessageSpecialLink);
    bool sheetAfterClose = false;
    QTimer::singleShot(0, [&] {
        // The panel's link closes the sync window; the account sheet follows on the main window.
        sheetAfterClose = uitest::pumpUntil([] { return accountSheet() != nullptr; }, seconds(15)) && !syncWindow();
    });
    syncItem()->trigger();
    ASSERT_TRUE(uitest::pumpUntil([] { return accountSheet() != nullptr; }, seconds(15)));
    EXPECT_TRUE(sheetAfterClose);
    const CBURLMessage* panel = nullptr;
    for (const auto& request : messages_.requests())
        if (const auto* p = std::get_if<CBURLMessage>(&request)) panel = p;
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->title, "KWO Login failed");
    EXPECT_EQ(panel->link, CBURLMessage::kSpecialLink);
    uitest::saveScreenshot(accountSheet(), "sync-window-refused-login-account-sheet");
    syncWindowChild<QPushButton>(accountSheet(), "close")->click();
    ASSERT_TRUE(uitest::pumpUntil([] { return accountSheet() == nullptr; }));
    EXPECT_EQ(cloudItems(), 0u);
}

// A check refused for want of a valid account ends with its reason in the log and the button off: a run would be
// refused the same way.
TEST_F(SyncWindowTest, ACheckRefusedForTheAccountEndsWithItsReasonAndNoRunToStart) {
    struct Case {
        std::optional<std::string> password;
        std::string panelMessage;
        std::string screenshot;
    };
    const std::vector<Case> cases = {
        {std::nullopt, CBCloudSync::kNeedsLoginMessage, "sync-window-no-account"},
        {"wrong", *KWOSyncResponse::messageForCoreErrorCode(103), "sync-window-wrong-password"},
    };
    ASSERT_NO_FATAL_FAILURE(addChangedMovies(2));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.screenshot);
        CBAccountManager::sharedManager().setKwopassword(c.password);
        messages_.answerURLMessage(kURLMessageOK);  // the window stays open
        // The reason in place of "Getting changes...", a line of the log for each of its lines: nothing is being
        // got any more.
        const QStringList log = QString::fromStdString(c.panelMessage).split(QLatin1Char('\n'));
        withSyncWindow(syncItem(), [&](QWidget* window) {
            EXPECT_TRUE(uitest::pumpUntil([&] { return logLines() == log; })) << logLines().join('|').toStdString();
            EXPECT_EQ(text("localChanges"), QStringLiteral("2"));
            EXPECT_EQ(syncButton()->text(), QStringLiteral("Sync Changes"));
            EXPECT_FALSE(syncButton()->isEnabled());
            EXPECT_TRUE(syncWindowChild<QPushButton>(window, "closeButton")->isEnabled());
            uitest::saveScreenshot(window, c.screenshot);
        });
        const auto* panel = std::get_if<CBURLMessage>(&messages_.requests().back());
        ASSERT_NE(panel, nullptr);
        EXPECT_EQ(panel->message, c.panelMessage);
    }
    EXPECT_EQ(cloudItems(), 0u);
    EXPECT_EQ(document_->dirtyCollectiblesCount(), 2);
}

// A database that finishes loading while the sync window is open (the window shows before its list) leaves the
// status check to that window: a second check would answer into it and show the refusal twice.
TEST_F(SyncWindowTest, TheLoadingsStatusCheckWaitsForAnOpenSyncWindow) {
    CBAccountManager::sharedManager().setKwopassword("wrong");
    messages_.answerURLMessage(0);  // OK: the window stays open
    const auto statusChecks = [] {
        size_t count = 0;
        for (const auto& request : standin().journal())
            if (request.value("decoded", std::string()).find("getsyncstate") != std::string::npos) ++count;
        return count;
    };
    size_t checksBefore = 0;
    bool refusedInWindow = false;
    QTimer::singleShot(0, [&] {
        refusedInWindow = uitest::pumpUntil([this] { return messages_.unansweredCount() == 0; }, seconds(15)) &&
                          syncWindow() != nullptr;
        checksBefore = statusChecks();
        CBSubsystemSeams::shared().mainWindowDidLoadDatabase();
        if (QWidget* open = syncWindow()) open->close();
    });
    syncNow()->trigger();
    EXPECT_TRUE(refusedInWindow);
    EXPECT_EQ(syncWindow(), nullptr);
    // Closing the window checks once more, for the toolbar; the loading's end asked for none of its own.
    ASSERT_TRUE(uitest::pumpUntil([&] { return statusChecks() > checksBefore; }, seconds(15)));
    (void)uitest::pumpUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(statusChecks(), checksBefore + 1);
    size_t refusals = 0;
    for (const auto& request : messages_.requests())
        if (const auto* panel = std::get_if<CBURLMessage>(&request); panel && panel->title == "KWO Login failed")
            ++refusals;
    EXPECT_EQ(refusals, 1u);
}

TEST_F(SyncWindowTest, ACancelledRunLeavesTheStoreSoundAndTheNextRunFinishesTheWork) {
    ASSERT_NO_FATAL_FAILURE(addChangedMovies(20));
    slowUploads();
    withSyncWindow(syncNow(), [&](QWidget* window) {
        syncButton()->click();
        ASSERT_TRUE(uitest::pumpUntil([] { return logLines().filter(QStringLiteral("Update sent")).size() >= 2; },
                                      seconds(30)));
        syncButton()->click();  // Cancel
        EXPECT_EQ(syncButton()->text(), QStringLiteral("Cancel"));
        EXPECT_FALSE(syncButton()->isEnabled());
        ASSERT_TRUE(
            uitest::pumpUntil([] { return text("progressMessage") == QStringLiteral("Stopped"); }, seconds(30)));
        EXPECT_EQ(text("progressMessageSub"), QStringLiteral("Stopped"));
        // The log's line follows the progress line in a turn of its own.
        ASSERT_TRUE(uitest::pumpUntil([] { return logLines().contains(QStringLiteral("Stopped")); }));
        // The upload under way when Cancel was pressed may still be logged after the stop.
        EXPECT_LE(logLines().indexOf(QStringLiteral("Stopped")), 1);
        EXPECT_EQ(syncButton()->text(), QStringLiteral("Sync Changes"));
        EXPECT_FALSE(syncButton()->isEnabled());
        uitest::saveScreenshot(window, "sync-window-stopped");
    });
    const size_t sentBeforeStop = cloudItems();
    EXPECT_GE(sentBeforeStop, 2u);
    EXPECT_LT(sentBeforeStop, 20u);
    EXPECT_EQ(uitest::sqlite(storePath(), "PRAGMA integrity_check"), "ok\n");

    standin().reset();  // uploads at full speed again
    messages_.answerCheckbox({0, false});
    withSyncWindow(syncNow(), [&](QWidget*) {
        // What the service took before the stop is not sent again (one upload may have been under way).
        EXPECT_GE(text("localChanges").toInt(), 20 - static_cast<int>(sentBeforeStop));
        EXPECT_LE(text("localChanges").toInt(), 21 - static_cast<int>(sentBeforeStop));
        ASSERT_TRUE(syncButton()->isEnabled());
        syncButton()->click();
        ASSERT_TRUE(uitest::pumpUntil([] { return text("progressMessage") == QStringLiteral("Done"); }, seconds(60)));
        EXPECT_EQ(text("localChanges"), QStringLiteral("0"));
    });
    EXPECT_EQ(cloudItems(), 20u);
    EXPECT_EQ(document_->dirtyCollectiblesCount(), 0);
    EXPECT_EQ(uitest::sqlite(storePath(), "PRAGMA integrity_check"), "ok\n");
}

// The log of a run that sends more movies than it keeps lines shows the newest ones; the oldest go as new ones come.
TEST_F(SyncWindowTest, TheLogOfALongRunKeepsItsNewestLines) {
    CBCloudSyncWindowController window(std::make_unique<CBSharedCloudSyncAccess>(cloudSync()), document_);
    ASSERT_NE(window.window(), nullptr);
    auto* log = window.window()->findChild<QPlainTextEdit*>(QStringLiteral("messagesView"));
    ASSERT_NE(log, nullptr);
    const size_t sent = CBCloudSyncController::kLogLines + 10;
    window.resetLog("Getting changes...");
    for (size_t i = 1; i <= sent; ++i) window.prependLog("Update sent to KWO Cloud: Movie " + std::to_string(i));
    const QStringList lines = log->toPlainText().split(QLatin1Char('\n'));
    ASSERT_EQ(static_cast<size_t>(lines.size()), CBCloudSyncController::kLogLines);
    EXPECT_EQ(lines.front(), QStringLiteral("Update sent to KWO Cloud: Movie %1").arg(sent));
    EXPECT_EQ(lines.back(), QStringLiteral("Update sent to KWO Cloud: Movie 11"));
    EXPECT_FALSE(log->document()->isUndoAvailable());
}

}  // namespace
}  // namespace trovex::ui
