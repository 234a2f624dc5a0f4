#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "core/document/CBAccountManager.h"
#include "core/document/CBApplication.h"
#include "core/document/CBFailureAlerts.h"
#include "core/document/CBMovieApplicationDelegate.h"
#include "core/document/CBSubsystemSeams.h"
#include "core/document/DocumentTestSupport.h"
#include "core/moviemodel/CBMovie.h"
#include "core/online/CBOnlineCommands.h"
#include "core/registry/CBMovieRegistryRows.h"
#include "core/sync/CBConnectExchange.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "platform/net/HttpClient.h"
#include "platform/store/ManagedObjectContext.h"
#include "support/DebugLogCapture.h"
#include "support/OnlineStart.h"
#include "support/ProcessMemory.h"
#include "support/ScriptedMessageService.h"
#include "support/StandinServer.h"
#include "support/StoreWriteLock.h"
#include "ui/StandinShell.h"
#include "ui/UiTestSupport.h"
#include "ui/browse/CBLayoutWindowController.h"
#include "ui/document/CBApplicationShellQt.h"
#include "ui/sync/CBConnectWindowController.h"
#include "ui/sync/CBMyKwoAccountWindowController.h"

namespace trovex::ui {
namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;

// The program as a person starts it, pointed at the stand-in, whose whole-collection service shares the cloud
// account standin/standin; the exchange is reached from the Items menu.
class ConnectWindowTest : public StandinShellTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(prepare({.area = "connect-window", .needsSecrets = false}));
        standin().syncControl("clear");
        CBAccountWindows::install();
        CBConnectWindows::install();
        CBOnlineServices::install();
        ASSERT_NO_FATAL_FAILURE(launch());
        messages_.acceptAlertsByDefault();
        CBAccountManager::sharedManager().login(nullptr, "standin", "standin");
    }
    void TearDown() override {
        signOut();
        CBOnlineServices::uninstall();
        CBConnectWindows::uninstall();
        CBAccountWindows::uninstall();
        shell_->terminate();
        shell_.reset();
    }

    // An account without a password is not signed in.
    static void signOut() { CBAccountManager::sharedManager().login(nullptr, "nobody", ""); }
    CBDocument& document() { return *CBApplication::shared().mainWindowDocument(); }
    std::string store() { return *document().fileURL() + "/" + document().storeFileName(); }
    QAction* exchangeItem() {
        for (QAction* menu : shell_->layoutController()->menuBar()->actions())
            if (menu->menu())
                if (auto* item = menu->menu()->findChild<QAction*>(QStringLiteral("showConnectWindow"))) {
                    Q_EMIT menu->menu()->aboutToShow();
                    return item;
                }
        return nullptr;
    }
    QWidget* window() { return uitest::shownWindowNamed(QStringLiteral("Connectv1")); }
    template <class W>
    W* child(const char* name) {
        return window() ? window()->findChild<W*>(QString::fromUtf8(name)) : nullptr;
    }
    // -1 while the window is not shown.
    int page() {
        QWidget* shown = window();
        return shown ? shown->findChild<QStackedWidget*>()->currentIndex() : -1;
    }
    // What the window and the message panel show, for a wait that ran out.
    std::string state() {
        QWidget* modal = QApplication::activeModalWidget();
        auto* progress = child<QLabel>("progressMessage");
        return "page " + std::to_string(page()) + ", " + std::to_string(messages_.alerts().size()) + " alerts" +
               (messages_.alerts().empty() ? std::string()
                                           : " (last: " + messages_.alerts().back().message + " / " +
                                                 messages_.alerts().back().informativeText + ")") +
               ", modal " + (modal ? modal->objectName().toStdString() : std::string("none")) + ", progress \"" +
               (progress ? progress->text().toStdString() : std::string()) + "\"";
    }
    // The movie as linked to the on-line database's entry id (its first edition, id + "1").
    void linkOnline(const char* title, const std::string& id) {
        movie(title)->setValueForKey(platform::Value(id), "KWOID");
        movie(title)->setValueForKey(platform::Value(id + "1"), "KwoMediaID");
    }
    void open() {
        QAction* item = exchangeItem();
        ASSERT_NE(item, nullptr);
        ASSERT_TRUE(item->isEnabled()) << item->toolTip().toStdString();
        item->trigger();
        ASSERT_TRUE(uitest::pumpUntil([this] { return window() != nullptr; }));
    }
    // Presses a direction and waits for the changes sheet (page 2) or the end of the exchange.
    void fetch(const char* button) {
        child<QPushButton>(button)->click();
        ASSERT_TRUE(uitest::pumpUntil(
            [this] { return page() == 2 || (page() == 0 && child<QPushButton>("syncUp")->isEnabled()); }, seconds(30)))
            << state();
    }
    void carryOut() {
        const int before = alertCount("Changes processed successfully.");
        child<QPushButton>("startUploadOrDownload")->click();
        ASSERT_NO_FATAL_FAILURE(waitForChangesProcessed(before));
    }
    // Until the exchange under way has said its changes are processed (after `before` such alerts) and ended.
    void waitForChangesProcessed(int before) {
        ASSERT_TRUE(uitest::pumpUntil(
            [this, before] {
                return page() == 0 && child<QPushButton>("syncUp")->isEnabled() &&
                       alertCount("Changes processed successfully.") > before;
            },
            seconds(30)))
            << state();
        uitest::pumpFor(std::chrono::milliseconds(300));
    }
    int alertCount(const std::string& text) {
        int n = 0;
        for (const CBAlert& alert : messages_.alerts())
            if (alert.informativeText == text) ++n;
        return n;
    }
    // The proposal's rows as "action title".
    std::vector<std::string> rows() {
        std::vector<std::string> out;
        auto* table = child<QTableWidget>("intendedActions");
        for (int i = 0; i < table->rowCount(); ++i)
            out.push_back(table->item(i, 1)->text().toStdString() + " " + table->item(i, 2)->text().toStdString());
        return out;
    }
    std::vector<std::string> cloudTitles() {
        std::vector<std::string> titles;
        const nlohmann::json state = standin().syncState();
        for (const auto& item : state["items"]) {
            if (item["deleted"].get<bool>()) continue;
            std::string xml = item["xml"];
            size_t at = xml.find("<title>");
            titles.push_back(xml.substr(at + 7, xml.find("</title>") - at - 7));
        }
        std::sort(titles.begin(), titles.end());
        return titles;
    }
    void addMovies(const std::vector<std::string>& titles) {
        for (const std::string& title : titles) documenttest::addMovie(document(), title);
        ASSERT_TRUE(document().saveDocument());
    }
    CBMovie* movie(const std::string& title) {
        for (const auto& object : document().managedObjectContext()->objectsOfEntity("Movie"))
            if (auto* found = dynamic_cast<CBMovie*>(object.get()); found && found->title() == title) return found;
        return nullptr;
    }
    std::string storedTitles() {
        return uitest::sqlite(store(), uitest::movieRows("\"Title\"") + " ORDER BY \"Title\"");
    }
    // A new movie with a front cover of its own, sent up with the exchange, and its cover with it.
    void sendMovieWithItsCover(const std::string& title) {
        ASSERT_NO_FATAL_FAILURE(addMovies({title}));
        QImage picture(40, 60, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(picture.save(&buffer, "JPG"));
        ASSERT_TRUE(movie(title)->saveCoverData(std::vector<uint8_t>(jpeg.begin(), jpeg.end()),
                                                document().internalCoverDirectory(), 1, true));
        ASSERT_TRUE(document().saveDocument());
        ASSERT_NO_FATAL_FAILURE(open());
        ASSERT_NO_FATAL_FAILURE(fetch("syncUp"));
        child<QPushButton>("startUploadOrDownload")->click();
        ASSERT_TRUE(uitest::pumpUntil([this] { return page() == 3; }, seconds(30))) << state();
        child<QPushButton>("startUploadCovers")->click();
        ASSERT_TRUE(uitest::pumpUntil([this] { return alertCount("Covers uploaded successfully.") > 0; }, seconds(30)));
    }

    testsupport::ScriptedMessageService messages_;
};

TEST_F(ConnectWindowTest, TheItemsMenuWaitsForTheAccount) {
    signOut();
    QAction* item = exchangeItem();
    ASSERT_NE(item, nullptr);
    EXPECT_FALSE(item->isEnabled());
    EXPECT_NE(item->toolTip().toStdString().find("Sign in"), std::string::npos) << item->toolTip().toStdString();
}

TEST_F(ConnectWindowTest, ARefusedAccountEndsTheExchangeWithTheServiceMessage) {
    ASSERT_NO_FATAL_FAILURE(addMovies({"Alpha Harbor"}));
    CBAccountManager::sharedManager().login(nullptr, "standin", "wrong");
    ASSERT_NO_FATAL_FAILURE(open());
    ASSERT_NO_FATAL_FAILURE(fetch("syncUp"));
    EXPECT_EQ(page(), 0);
    ASSERT_FALSE(messages_.alerts().empty());
    EXPECT_EQ(messages_.alerts().back().message, "Synchronize with KWO Cloud: Error");
    EXPECT_EQ(messages_.alerts().back().informativeText, "Login failed");
    EXPECT_TRUE(cloudTitles().empty());
    // Nothing secret reaches the window's texts.
    for (QLabel* label : window()->findChildren<QLabel*>())
        EXPECT_EQ(label->text().indexOf(QStringLiteral("wrong")), -1) << label->text().toStdString();
}

// A reply that expands past the text a whole collection may hold is refused while it expands, without the
// program holding it: the progress sheet comes down and the person is told the reply could not be read, as for
// any reply that is no XML. The next exchange goes through.
TEST_F(ConnectWindowTest, AReplyExpandingPastItsCeilingIsToldAndTheSheetComesDown) {
    ASSERT_NO_FATAL_FAILURE(addMovies({"Alpha Harbor"}));
    ASSERT_NO_FATAL_FAILURE(open());
    const int64_t mebibyte = 1024 * 1024;
    standin().fault({{"pattern", "/connect"}, {"fault", "inflates"}, {"bytes", 257 * mebibyte}});
    testsupport::resetPeakResident();
    const size_t before = testsupport::peakResidentBytes();
    ASSERT_NO_FATAL_FAILURE(fetch("syncUp"));
    const size_t held = testsupport::peakResidentBytes() - before;
    EXPECT_EQ(page(), 0);
    ASSERT_FALSE(messages_.alerts().empty());
    EXPECT_EQ(messages_.alerts().back().message, "Synchronize with KWO Cloud: Error");
    EXPECT_EQ(messages_.alerts().back().informativeText, "Invalid XML.");
    EXPECT_LT(held, size_t{128} * 1024 * 1024) << "the exchange held " << held / mebibyte << " MiB at its peak";

    standin().reset();
    ASSERT_NO_FATAL_FAILURE(fetch("syncUp"));
    ASSERT_EQ(page(), 2);
    EXPECT_EQ(rows(), (std::vector<std::string>{"Add Alpha Harbor"}));
}

// A server that fails while it answers sends an error status, sometimes with the body of an ordinary answer: the
// exchange is no success and the person is told the status. The service had taken the change before it failed,
// so the next exchange finds nothing left to send, and the cloud holds the movie once.
TEST_F(ConnectWindowTest, AnErrorStatusWithTheBodyOfAnAnswerIsNoSuccess) {
    ASSERT_NO_FATAL_FAILURE(addMovies({"Alpha Harbor"}));
    ASSERT_NO_FATAL_FAILURE(open());
    ASSERT_NO_FATAL_FAILURE(fetch("syncUp"));
    ASSERT_EQ(page(), 2);
    standin().fault({{"pattern", "/connect"}, {"fault", "http500"}, {"count", 1}});
    const int processed = alertCount("Changes processed successfully.");
    child<QPushButton>("startUploadOrDownload")->click();
    ASSERT_TRUE(
        uitest::pumpUntil([this] { return page() == 0 && child<QPushButton>("syncUp")->isEnabled(); }, seconds(30)))
        << state();
    EXPECT_EQ(alertCount("Changes processed successfully."), processed);
    ASSERT_FALSE(messages_.alerts().empty());
    EXPECT_EQ(messages_.alerts().back().message, "Synchronize with KWO Cloud: Error");
    EXPECT_EQ(messages_.alerts().back().informativeText, "The server answered with an error (HTTP 500).");

    ASSERT_NO_FATAL_FAILURE(fetch("syncUp"));
    EXPECT_EQ(page(), 0);
    EXPECT_EQ(cloudTitles(), (std::vector<std::string>{"Alpha Harbor"}));
}

TEST_F(ConnectWindowTest, AnUploadedCollectionComesBackDownIntoAnEmptyDatabase) {
    ASSERT_NO_FATAL_FAILURE(addMovies({"Alpha Harbor", "Blue Summer", "Cold Road"}));
    ASSERT_NO_FATAL_FAILURE(open());
    uitest::saveScreenshot(window(), "connect-window-start");

    ASSERT_NO_FATAL_FAILURE(fetch("syncUp"));
    ASSERT_EQ(page(), 2);
    EXPECT_EQ(rows(), (std::vector<std::string>{"Add Alpha Harbor", "Add Blue Summer", "Add Cold Road"}));
    EXPECT_EQ(child<QLabel>("addCheckCount")->text(), QStringLiteral("3 out of 3"));
    uitest::saveScreenshot(window(), "connect-window-upload-proposal");
    ASSERT_NO_FATAL_FAILURE(carryOut());
    EXPECT_EQ(cloudTitles(), (std::vector<std::string>{"Alpha Harbor", "Blue Summer", "Cold Road"}));

    // The database emptied, the download brings every on-line item back.
    for (const auto& object : document().managedObjectContext()->objectsOfEntity("Movie"))
        document().managedObjectContext()->deleteObject(*object);
    ASSERT_TRUE(document().saveDocument());
    ASSERT_EQ(storedTitles(), "");
    ASSERT_TRUE(child<QPushButton>("syncDown")->isEnabled());
    ASSERT_NO_FATAL_FAILURE(fetch("syncDown"));
    ASSERT_EQ(page(), 2);
    EXPECT_EQ(rows(), (std::vector<std::string>{"Add Alpha Harbor", "Add Blue Summer", "Add Cold Road"}));
    uitest::saveScreenshot(window(), "connect-window-download-proposal");
    messages_.answerAlert(1);  // Yes, change the local collection
    ASSERT_NO_FATAL_FAILURE(carryOut());
    const std::vector<CBAlert> alerts = messages_.alerts();
    bool asked = false;
    for (const CBAlert& alert : alerts)
        asked = asked || alert.informativeText ==
                             "You're about to add 3 Movie(s). This will result in changes to your "
                             "local collection. Are you sure?";
    EXPECT_TRUE(asked);
    EXPECT_EQ(storedTitles(), "Alpha Harbor\nBlue Summer\nCold Road\n");
    EXPECT_EQ(uitest::sqlite(store(), uitest::movieRows("COUNT(DISTINCT \"ConnectHash\")")), "3\n");
    uitest::saveScreenshot(window(), "connect-window-after-download");
}

TEST_F(ConnectWindowTest, ADownloadRefreshesTheAddedLinkedItemsFromTheOnlineDatabaseOneAtATime) {
    // Two movies linked to the on-line database (without its plot and credits) and one of the person's own go up.
    ASSERT_NO_FATAL_FAILURE(addMovies({"Linked One", "Linked Two", "Home Video"}));
    linkOnline("Linked One", "1001");
    linkOnline("Linked Two", "1002");
    ASSERT_TRUE(document().saveDocument());
    ASSERT_NO_FATAL_FAILURE(open());
    ASSERT_NO_FATAL_FAILURE(fetch("syncUp"));
    ASSERT_NO_FATAL_FAILURE(carryOut());
    ASSERT_EQ(cloudTitles().size(), 3u);

    // Emptied, the database takes the on-line collection back; the update settings come first.
    for (const auto& object : document().managedObjectContext()->objectsOfEntity("Movie"))
        document().managedObjectContext()->deleteObject(*object);
    ASSERT_TRUE(document().saveDocument());
    ASSERT_TRUE(platform::UserDefaults::standard().setObject(platform::Value(int64_t{1}),
                                                             CBOnlineCommands::kPreferencesShowAddUpdateWindow));
    standin().reset();
    ASSERT_NO_FATAL_FAILURE(fetch("syncDown"));
    ASSERT_EQ(page(), 2);
    messages_.answerAlert(1);  // Yes, change the local collection
    // The exchange window is modal too: the answer waits for the settings window itself.
    bool updateOnly = false;
    QPoint offCentre(1000, 1000);
    QWidget* exchangeWindow = window();
    auto* settingsWatch = new QTimer(QCoreApplication::instance());
    QObject::connect(settingsWatch, &QTimer::timeout, settingsWatch, [&, settingsWatch] {
        QWidget* settings = uitest::shownWindowNamed(QStringLiteral("AddUpdateSettings"));
        if (!settings || QApplication::activeModalWidget() != settings) return;
        settingsWatch->stop();
        settingsWatch->deleteLater();
        offCentre = settings->frameGeometry().center() - exchangeWindow->frameGeometry().center();
        updateOnly = !settings->findChild<QGroupBox*>(QStringLiteral("addAutoBox"))->isVisible() &&
                     settings->findChild<QGroupBox*>(QStringLiteral("updateAutoBox"))->isVisible();
        uitest::saveScreenshot(settings, "connect-window-update-settings");
        settings->findChild<QPushButton*>(QStringLiteral("close"))->click();
    });
    settingsWatch->start(20);
    // The first answer is held back a little, so the sheet can be seen counting.
    standin().fault({{"pattern", "/core.php"}, {"fault", "delay"}, {"count", 1}, {"delayMs", 1500}});
    const int processed = alertCount("Changes processed successfully.");
    child<QPushButton>("startUploadOrDownload")->click();
    ASSERT_TRUE(uitest::pumpUntil(
        [this] { return child<QLabel>("progressMessage")->text() == QStringLiteral("Updating Linked One..."); },
        seconds(30)));
    EXPECT_EQ(page(), 1);
    uitest::saveScreenshot(window(), "connect-window-refreshing");
    ASSERT_NO_FATAL_FAILURE(waitForChangesProcessed(processed));
    EXPECT_TRUE(updateOnly);
    // Centred on the exchange window, which opened it (a few points either way as the layout settles on showing).
    EXPECT_LE(offCentre.manhattanLength(), 16) << offCentre.x() << "," << offCentre.y();
    uitest::saveScreenshot(window(), "connect-window-after-refresh");

    // Each linked movie asked the on-line database once, the second only after the first's reply and images.
    std::vector<std::string> requests;
    for (const auto& request : standin().journal()) requests.push_back(request.value("path", std::string()));
    EXPECT_EQ(requests, (std::vector<std::string>{"/connect/sync/movies", "/core.php", "/covers/1001-1f.jpg",
                                                  "/covers/1001-1b.jpg", "/core.php", "/covers/1002-1f.jpg",
                                                  "/covers/1002-1b.jpg"}));
    EXPECT_EQ(storedTitles(), "Home Video\nLinked One\nLinked Two\n");
    // The refresh brought the on-line plot and credits into the store, and left nothing to sync back.
    EXPECT_EQ(uitest::sqlite(store(),
                             uitest::movieRows("\"Title\"") + " AND \"Plot\" LIKE 'A story told%' ORDER BY \"Title\""),
              "Linked One\nLinked Two\n");
    EXPECT_EQ(uitest::sqlite(store(),
                             "SELECT COUNT(*) FROM Item WHERE _entity = (SELECT number FROM _entities WHERE "
                             "name = 'Cast')"),
              "4\n");
    EXPECT_EQ(document().dirtyCollectiblesCount(), 0);
    EXPECT_EQ(alertCount("Changes processed successfully."), 2);

    // Once more, with the on-line database failing its first answer: the refresh stops there, the downloaded
    // movies stay stored, and the person is told why.
    for (const auto& object : document().managedObjectContext()->objectsOfEntity("Movie"))
        document().managedObjectContext()->deleteObject(*object);
    ASSERT_TRUE(document().saveDocument());
    ASSERT_TRUE(platform::UserDefaults::standard().setObject(platform::Value(int64_t{0}),
                                                             CBOnlineCommands::kPreferencesShowAddUpdateWindow));
    standin().reset();
    standin().fault({{"pattern", "/core.php"}, {"fault", "http500"}, {"count", 1}});
    ASSERT_NO_FATAL_FAILURE(fetch("syncDown"));
    ASSERT_EQ(page(), 2);
    messages_.answerAlert(1);
    child<QPushButton>("startUploadOrDownload")->click();
    ASSERT_TRUE(uitest::pumpUntil(
        [this] { return alertCount("Server error") > 0 && page() == 0 && child<QPushButton>("syncUp")->isEnabled(); },
        seconds(30)));
    EXPECT_EQ(messages_.alerts().back().message, "Synchronize with KWO Cloud");
    uitest::saveScreenshot(window(), "connect-window-refresh-failed");
    int searches = 0;
    for (const auto& request : standin().journal()) searches += request.value("path", std::string()) == "/core.php";
    EXPECT_EQ(searches, 1);
    EXPECT_EQ(storedTitles(), "Home Video\nLinked One\nLinked Two\n");
    EXPECT_EQ(uitest::sqlite(store(), uitest::movieRows("COUNT(*)") + " AND \"Plot\" LIKE 'A story told%'"), "0\n");
    EXPECT_EQ(alertCount("Changes processed successfully."), 2);
}

TEST_F(ConnectWindowTest, ThreeLocalEditsAreProposedAndAnUntickedOneStaysUnsent) {
    ASSERT_NO_FATAL_FAILURE(addMovies({"Alpha", "Bravo", "Charlie", "Delta", "Echo"}));
    ASSERT_NO_FATAL_FAILURE(open());
    ASSERT_NO_FATAL_FAILURE(fetch("syncUp"));
    ASSERT_NO_FATAL_FAILURE(carryOut());
    ASSERT_EQ(cloudTitles().size(), 5u);

    for (const char* title : {"Alpha", "Charlie", "Echo"}) movie(title)->setTitle(std::string(title) + " Edited");
    ASSERT_TRUE(document().saveDocument());
    ASSERT_NO_FATAL_FAILURE(fetch("syncUp"));
    ASSERT_EQ(page(), 2);
    EXPECT_EQ(rows(), (std::vector<std::string>{"Update Alpha Edited", "Update Charlie Edited", "Update Echo Edited"}));
    EXPECT_EQ(child<QLabel>("updateCheckCount")->text(), QStringLiteral("3 out of 3"));

    // Unticking Charlie's row leaves it out of the upload.
    auto* table = child<QTableWidget>("intendedActions");
    table->item(1, 0)->setCheckState(Qt::Unchecked);
    EXPECT_EQ(child<QLabel>("updateCheckCount")->text(), QStringLiteral("2 out of 3"));
    uitest::saveScreenshot(window(), "connect-window-one-unticked");
    ASSERT_NO_FATAL_FAILURE(carryOut());
    EXPECT_EQ(cloudTitles(), (std::vector<std::string>{"Alpha Edited", "Bravo", "Charlie", "Delta", "Echo Edited"}));
    EXPECT_EQ(storedTitles(), "Alpha Edited\nBravo\nCharlie Edited\nDelta\nEcho Edited\n");

    // The next comparison still finds the unsent edit.
    ASSERT_NO_FATAL_FAILURE(fetch("syncUp"));
    EXPECT_EQ(rows(), (std::vector<std::string>{"Update Charlie Edited"}));
}

TEST_F(ConnectWindowTest, ASingleCoverGoesToTheCloudServiceAndItsRefusalIsShown) {
    ASSERT_NO_FATAL_FAILURE(addMovies({"Night Harbor", "No Cover"}));
    QImage picture(40, 60, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(picture.save(&buffer, "JPG"));
    const std::vector<uint8_t> bytes(jpeg.begin(), jpeg.end());
    CBMovie* withCover = movie("Night Harbor");
    ASSERT_TRUE(withCover->saveCoverData(bytes, document().internalCoverDirectory(), 1, true));
    ASSERT_TRUE(document().saveDocument());
    const std::string coverPath = *withCover->frontCoverImageLocation();

    // The cloud does not know the movie yet: the service's message is the reason.
    std::string error;
    EXPECT_FALSE(CBConnectExchange::uploadCoverOfCollectible(*withCover, &error, {}));
    EXPECT_EQ(error, "No such item or no cover");
    error.clear();
    EXPECT_FALSE(CBConnectExchange::uploadCoverOfCollectible(*movie("No Cover"), &error, {}));
    EXPECT_EQ(error, "No cover specified");

    // Once the exchange has sent the movie, it offers the cover the cloud lacks.
    ASSERT_NO_FATAL_FAILURE(open());
    ASSERT_NO_FATAL_FAILURE(fetch("syncUp"));
    child<QPushButton>("startUploadOrDownload")->click();
    ASSERT_TRUE(uitest::pumpUntil([this] { return page() == 3; }, seconds(30)));
    auto* covers = child<QTableWidget>("coverActions");
    ASSERT_EQ(covers->rowCount(), 1);
    EXPECT_EQ(covers->item(0, 1)->text(), QStringLiteral("Night Harbor"));
    EXPECT_EQ(child<QLabel>("uploadCount")->text(), QStringLiteral("1 out of 1"));
    uitest::saveScreenshot(window(), "connect-window-covers");
    child<QPushButton>("startUploadCovers")->click();
    ASSERT_TRUE(uitest::pumpUntil([this] { return alertCount("Covers uploaded successfully.") > 0; }, seconds(30)));
    auto storedCover = [&] {
        const nlohmann::json state = standin().syncState();
        for (const auto& entry : state["items"])
            if (entry["hash"] == withCover->connectHash()) return entry["frontCoverBytes"].get<int64_t>();
        return int64_t{-1};
    };
    EXPECT_EQ(storedCover(), static_cast<int64_t>(fs::file_size(coverPath)));

    // Without its local file, a download finds no change but fetches the cloud's cover into the collection.
    const auto coverBytes = static_cast<int64_t>(fs::file_size(coverPath));
    fs::remove(coverPath);
    ASSERT_NO_FATAL_FAILURE(fetch("syncDown"));
    ASSERT_TRUE(uitest::pumpUntil([this] { return alertCount("Covers downloaded successfully.") > 0; }, seconds(30)));
    EXPECT_EQ(alertCount("No changes detected."), 1);
    ASSERT_TRUE(withCover->frontCoverImageLocation());
    const std::string downloaded = *withCover->frontCoverImageLocation();
    ASSERT_TRUE(fs::exists(downloaded));
    EXPECT_EQ(static_cast<int64_t>(fs::file_size(downloaded)), coverBytes);
    EXPECT_EQ(uitest::sqlite(store(), uitest::movieRows("\"FrontCover\"") + " AND \"Title\" = 'Night Harbor'"),
              fs::path(downloaded).filename().string() + "\n");

    // The edit window's upload (the seam) sends the picture it shows.
    standin().syncControl("clear");
    ASSERT_NO_FATAL_FAILURE(fetch("syncUp"));
    messages_.answerAlert(0);  // "Changes processed successfully."
    messages_.answerAlert(1);  // no covers this time
    child<QPushButton>("startUploadOrDownload")->click();
    ASSERT_TRUE(
        uitest::pumpUntil([this] { return page() == 0 && child<QPushButton>("syncUp")->isEnabled(); }, seconds(30)));
    uitest::pumpFor(std::chrono::milliseconds(300));
    ASSERT_EQ(storedCover(), 0);
    ASSERT_TRUE(CBSubsystemSeams::shared().uploadCover);
    error.clear();
    const platform::ObjectPtr item = withCover->self();
    EXPECT_TRUE(CBSubsystemSeams::shared().uploadCover(item, coverPath, &error)) << error;
    EXPECT_EQ(storedCover(), static_cast<int64_t>(fs::file_size(coverPath)));

    // The form went to the cloud sync address with the older header and no secret in the clear.
    const nlohmann::json journal = standin().journal();
    const nlohmann::json& upload = journal.back();
    EXPECT_EQ(upload.value("path", std::string()), "/sync/movies");
    EXPECT_EQ(upload["headers"].value("X-Sync-Form-Type", std::string()),
              "multipart/form-data; boundary=---------------------------7cf29e12c04");
    const std::string decoded = upload.value("decoded", std::string());
    EXPECT_NE(decoded.find("<platform>M</platform><os>mac</os>"), std::string::npos) << decoded;
    EXPECT_NE(decoded.find("<action>uploadcover</action>"), std::string::npos) << decoded;
    EXPECT_EQ(decoded.find("<password>standin</password>"), std::string::npos);
    // Refused by the menu's rule, the list's and Items' commands say where covers are uploaded.
    for (QAction* menu : shell_->layoutController()->menuBar()->actions())
        if (menu->menu())
            for (QAction* entry : menu->menu()->actions())
                if (entry->property("command").toString() == QStringLiteral("uploadCoverSelectedItem:")) {
                    Q_EMIT menu->menu()->aboutToShow();
                    EXPECT_FALSE(entry->isEnabled());
                    EXPECT_NE(entry->toolTip().toStdString().find("edit window"), std::string::npos);
                }
}

// The exchange's saves after it went down, refused because another program took the store meanwhile: after the
// download itself (with a movie typed meanwhile still unsaved) and after the on-line refresh of the linked movies.
// Each refusal is told with the store's reason and logged; the next save stores what waited. A refused refresh
// ends the exchange without saying its changes were processed.
TEST_F(ConnectWindowTest, ASaveRefusedAfterTheDownloadOrTheRefreshIsToldWithItsReason) {
    testsupport::DebugLogCapture log;
    ASSERT_NO_FATAL_FAILURE(addMovies({"Linked One", "Home Video"}));
    linkOnline("Linked One", "1001");
    ASSERT_TRUE(document().saveDocument());
    ASSERT_NO_FATAL_FAILURE(open());
    ASSERT_NO_FATAL_FAILURE(fetch("syncUp"));
    ASSERT_NO_FATAL_FAILURE(carryOut());
    ASSERT_EQ(cloudTitles().size(), 2u);
    ASSERT_TRUE(platform::UserDefaults::standard().setObject(platform::Value(int64_t{0}),
                                                             CBOnlineCommands::kPreferencesShowAddUpdateWindow));

    // The store is taken by "another program" from the exchange's own thread, just after its save of the
    // download, or on the main thread once the refresh is under way.
    std::mutex held;
    std::optional<testsupport::StoreWriteLock> lock;
    std::atomic<bool> armed{false};
    const std::thread::id mainThread = std::this_thread::get_id();
    const std::string storePath = store();
    platform::NotificationCenter& center = platform::NotificationCenter::defaultCenter();
    auto token = center.addObserverForName(platform::kManagedObjectContextDidSaveNotification, platform::Value(),
                                           [&](const platform::Notification&) {
                                               if (std::this_thread::get_id() == mainThread || !armed.exchange(false))
                                                   return;
                                               std::lock_guard guard(held);
                                               lock.emplace(storePath);
                                           });
    struct Case {
        const char* after;
        bool fromTheExchangesThread;
        const char* logged;
        // The refresh saves again once the store is free after a refused download: the exchange then succeeds.
        bool processed;
    };
    for (const Case& c : {Case{"the download", true, "Save error after the download from KWO Cloud", true},
                          Case{"the refresh", false, "Save error: ", false}}) {
        SCOPED_TRACE(c.after);
        for (const auto& object : document().managedObjectContext()->objectsOfEntity("Movie"))
            document().managedObjectContext()->deleteObject(*object);
        ASSERT_TRUE(document().saveDocument());
        standin().reset();
        // The refresh's answer comes late: there is time to see it under way (and, after the download, to let the
        // store go before the refresh saves).
        standin().fault({{"pattern", "/core.php"}, {"fault", "delay"}, {"count", 1}, {"delayMs", 1500}});
        ASSERT_NO_FATAL_FAILURE(fetch("syncDown"));
        ASSERT_EQ(page(), 2);
        // Typed meanwhile, not yet saved.
        documenttest::addMovie(document(), std::string("Typed During ") + c.after);
        messages_.answerAlert(1);  // Yes, change the local collection
        const size_t alertsBefore = messages_.alerts().size();
        const int processedBefore = alertCount("Changes processed successfully.");
        (void)log.text();  // closes the log, so what was written is read
        const int loggedBefore = log.count(c.logged);
        armed = c.fromTheExchangesThread;
        child<QPushButton>("startUploadOrDownload")->click();
        if (!c.fromTheExchangesThread) {
            ASSERT_TRUE(uitest::pumpUntil(
                [this] { return child<QLabel>("progressMessage")->text() == QStringLiteral("Updating Linked One..."); },
                seconds(30)));
            std::lock_guard guard(held);
            lock.emplace(storePath);
        }
        auto told = [&]() -> std::optional<CBAlert> {
            const std::vector<CBAlert> alerts = messages_.alerts();
            for (size_t i = alertsBefore; i < alerts.size(); ++i)
                if (alerts[i].message == CBFailureAlerts::kSaveFailedHeadline) return alerts[i];
            return std::nullopt;
        };
        ASSERT_TRUE(uitest::pumpUntil([&] { return told().has_value(); }, seconds(30))) << state();
        {
            std::lock_guard guard(held);
            lock.reset();
        }
        const CBAlert alert = *told();
        EXPECT_NE(alert.informativeText.find("database is locked"), std::string::npos) << alert.informativeText;
        EXPECT_EQ(alert.style, CBAlertStyle::Warning);
        if (c.processed) {
            ASSERT_NO_FATAL_FAILURE(waitForChangesProcessed(processedBefore));
        } else {
            ASSERT_TRUE(uitest::pumpUntil([this] { return page() == 0 && child<QPushButton>("syncUp")->isEnabled(); },
                                          seconds(30)))
                << state();
            uitest::pumpFor(std::chrono::milliseconds(300));
            EXPECT_EQ(alertCount("Changes processed successfully."), processedBefore) << "no success after the refusal";
            // The refreshed values were not stored, and wait in the collection for the next save.
            EXPECT_EQ(uitest::sqlite(store(), uitest::movieRows("\"Title\"") + " AND \"Plot\" LIKE 'A story told%'"),
                      "");
        }
        uitest::saveScreenshot(window(), std::string("connect-window-save-refused-after-") +
                                             (c.fromTheExchangesThread ? "download" : "refresh"));
        (void)log.text();
        EXPECT_GT(log.count(c.logged), loggedBefore);
        const std::vector<CBAlert> alerts = messages_.alerts();
        EXPECT_EQ(std::count_if(alerts.begin() + static_cast<std::ptrdiff_t>(alertsBefore), alerts.end(),
                                [](const CBAlert& a) { return a.message == CBFailureAlerts::kSaveFailedHeadline; }),
                  1);
        ASSERT_TRUE(document().saveDocument());
        EXPECT_EQ(storedTitles(), "Home Video\nLinked One\nTyped During " + std::string(c.after) + "\n");
        EXPECT_EQ(uitest::sqlite(store(), uitest::movieRows("\"Title\"") + " AND \"Plot\" LIKE 'A story told%'"),
                  "Linked One\n");
    }
    center.removeObserver(token);
}

// A cover fetched from the cloud while another program takes the store: the movie is not saved with it, so the
// person is told why (and not that the covers came down); the debug log keeps its line; the next save stores it.
TEST_F(ConnectWindowTest, ACoverDownloadWhoseSaveIsRefusedIsToldWithItsReason) {
    testsupport::DebugLogCapture log;
    ASSERT_NO_FATAL_FAILURE(sendMovieWithItsCover("Night Harbor"));
    CBMovie* withCover = movie("Night Harbor");

    // Without its local cover, the next download fetches the cloud's, while another program holds the store.
    fs::remove(*withCover->frontCoverImageLocation());
    withCover->setValueForKey(platform::Value(), "FrontCover");
    withCover->setDirty(false);
    ASSERT_TRUE(document().saveDocument());
    const size_t alertsBefore = messages_.alerts().size();
    (void)log.text();  // closes the log, so what was written is read
    const int loggedBefore = log.count("Save error after the cover downloads");
    std::optional<testsupport::StoreWriteLock> lock(std::in_place, store());
    child<QPushButton>("syncDown")->click();
    auto told = [&]() -> std::optional<CBAlert> {
        const std::vector<CBAlert> alerts = messages_.alerts();
        for (size_t i = alertsBefore; i < alerts.size(); ++i)
            if (alerts[i].message == CBFailureAlerts::kSaveFailedHeadline) return alerts[i];
        return std::nullopt;
    };
    ASSERT_TRUE(uitest::pumpUntil([&] { return told().has_value(); }, seconds(30))) << state();
    lock.reset();
    EXPECT_NE(told()->informativeText.find("database is locked"), std::string::npos) << told()->informativeText;
    ASSERT_TRUE(uitest::pumpUntil([this] { return child<QPushButton>("syncUp")->isEnabled(); }, seconds(30)));
    uitest::saveScreenshot(window(), "connect-window-cover-save-refused");
    EXPECT_EQ(alertCount("Covers downloaded successfully."), 0);
    EXPECT_EQ(alertCount("No changes detected."), 1);
    (void)log.text();
    EXPECT_GT(log.count("Save error after the cover downloads"), loggedBefore);

    ASSERT_TRUE(withCover->frontCoverImageLocation());
    const std::string downloaded = *withCover->frontCoverImageLocation();
    EXPECT_TRUE(fs::exists(downloaded));
    ASSERT_TRUE(document().saveDocument());
    EXPECT_EQ(uitest::sqlite(store(), uitest::movieRows("\"FrontCover\"") + " AND \"Title\" = 'Night Harbor'"),
              fs::path(downloaded).filename().string() + "\n");
}

// Covers a download could not keep are named with their movie and the reason, never told as downloaded: because
// the image folder cannot be made (a plain file has its name), and for each way the cloud's answer fails (no bytes,
// an error status, no answer in time, a picture past the bound), each told as what it is.
TEST_F(ConnectWindowTest, CoversADownloadCouldNotKeepAreNamedWithTheirReason) {
    ASSERT_NO_FATAL_FAILURE(sendMovieWithItsCover("Night Harbor"));
    CBMovie* withCover = movie("Night Harbor");

    const std::string images = document().internalCoverDirectory();
    struct Case {
        const char* what;
        std::function<void()> arrange;
        std::string reason;
    };
    const Case cases[] = {
        {"the image folder cannot be made",
         [&] {
             fs::remove_all(images);
             std::ofstream(images) << "not a folder";
         },
         "The image folder \"" + images + "\" is not a folder."},
        {"the cloud sends no bytes",
         [&] {
             fs::remove(images);
             standin().fault({{"pattern", "/sync/covers/"}, {"fault", "empty"}, {"count", 1}});
         },
         "KWO Cloud sent no picture."},
        {"the cloud has no such picture",
         [&] {
             standin().fault({{"pattern", "/sync/covers/"}, {"fault", "http404"}, {"count", 1}});
         },
         "KWO Cloud answered the picture request with HTTP status 404."},
        {"the cloud fails",
         [&] {
             standin().fault({{"pattern", "/sync/covers/"}, {"fault", "http500"}, {"count", 1}});
         },
         "KWO Cloud answered the picture request with HTTP status 500."},
        {"the picture does not come in time",
         [&] {
             // Every time-out a twentieth: the picture's minute is three seconds, the stand-in holds it ten.
             platform::net::HttpClient::setTimeoutScale(0.05);
             standin().fault({{"pattern", "/sync/covers/"}, {"fault", "timeout"}, {"count", 1}, {"delayMs", 10000}});
         },
         "KWO Cloud did not send the picture in time."},
        {"the picture is larger than a cover may be",
         [&] {
             standin().fault({{"pattern", "/sync/covers/"},
                              {"fault", "huge"},
                              {"count", 1},
                              {"bytes", static_cast<int64_t>(CBConnectExchange::kMaxCoverBytes) + 1024 * 1024}});
         },
         "The picture KWO Cloud sent is larger than 16 MB."},
    };
    struct TimeoutsRestored {
        ~TimeoutsRestored() { platform::net::HttpClient::setTimeoutScale(1); }
    } restored;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (std::optional<std::string> file = withCover->frontCoverImageLocation()) fs::remove(*file);
        withCover->setValueForKey(platform::Value(), "FrontCover");
        ASSERT_TRUE(document().saveDocument());
        c.arrange();
        const size_t before = messages_.alerts().size();
        ASSERT_NO_FATAL_FAILURE(fetch("syncDown"));
        const std::string expected = "This cover could not be downloaded:\n\n\"Night Harbor\": " + c.reason;
        ASSERT_TRUE(uitest::pumpUntil([&] { return alertCount(expected) > 0; }, seconds(30))) << state();
        ASSERT_TRUE(uitest::pumpUntil([this] { return child<QPushButton>("syncUp")->isEnabled(); }, seconds(30)));
        platform::net::HttpClient::setTimeoutScale(1);
        for (size_t i = before; i < messages_.alerts().size(); ++i)
            EXPECT_NE(messages_.alerts()[i].informativeText, "Covers downloaded successfully.");
        EXPECT_EQ(uitest::sqlite(store(),
                                 uitest::movieRows("ifnull(\"FrontCover\", '')") + " AND \"Title\" = 'Night Harbor'"),
                  "\n");
    }
    uitest::saveScreenshot(window(), "connect-window-covers-not-downloaded");
}

}  // namespace
}  // namespace trovex::ui
