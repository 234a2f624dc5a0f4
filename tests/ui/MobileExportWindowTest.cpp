// The phone export window on the fixture collection, with a browser that lists the stand-in receiver.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QDialog>
#include <QGroupBox>
#include <QItemSelectionModel>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/browse/CBMainWindowCore.h"
#include "core/document/CBApplication.h"
#include "core/document/CBDocument.h"
#include "core/document/CBMovieApplicationDelegate.h"
#include "core/document/CBSubsystemSeams.h"
#include "core/exchange/CBSavedMobileDevice.h"
#include "core/model/CBCollectible.h"
#include "core/model/CBCollection.h"
#include "core/model/CBItem.h"
#include "core/model/CBLoan.h"
#include "core/model/CBSyncCollectible.h"
#include "core/registry/CBMovieRegistryRows.h"
#include "platform/CalendarDay.h"
#include "platform/UserDefaults.h"
#include "platform/net/FixedServiceBrowser.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/xml/XmlDocument.h"
#include "support/DelegateStart.h"
#include "support/PhoneReceiver.h"
#include "support/ScriptedMessageService.h"
#include "support/StoreQuery.h"
#include "support/TestFiles.h"
#include "support/TimeZoneChild.h"
#include "ui/FixtureCollection.h"
#include "ui/UiTestSupport.h"
#include "ui/browse/CBLayoutWindowController.h"
#include "ui/browse/CBProgressWindow.h"
#include "ui/exchange/CBExchangeCommands.h"
#include "ui/exchange/CBMobileExportWindowController.h"

namespace trovex::ui {
namespace {

namespace fs = std::filesystem;
using Controller = CBMobileExportWindowController;

std::string readText(const std::string& path) { return testsupport::readFile(path); }

// A machine without the browsing daemon: browsing cannot start.
class NoDaemon : public platform::net::ServiceBrowser {
public:
    bool start(const std::string&, const std::string&, Handler, std::string* error) override {
        if (error) *error = "no daemon";
        return false;
    }
    void stop() override {}
};

class MobileExportWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        document_ = uitest::openFixtureCollection(app_, delegate_, folder_, "Phone.tqbx");
        ASSERT_TRUE(document_);
        ASSERT_TRUE(receiver_.isRunning());
        platform::UserDefaults::standard().removeObjectForKey("previousDatabasePathName");
        const uint16_t port = static_cast<uint16_t>(receiver_.port());
        Controller::browserFactory() = [this, port]() -> std::unique_ptr<platform::net::ServiceBrowser> {
            if (noDevices_) return std::make_unique<NoDaemon>();
            return std::make_unique<platform::net::FixedServiceBrowser>(
                "Kitchen", "127.0.0.1", port,
                std::map<std::string, std::string>{{"type", "movie"}, {"device", "androidhires"}});
        };
        fs::create_directories(folder_.file("support"));
        fs::create_directories(folder_.file("out"));
        Controller::supportFolder() = [this] { return folder_.file("support"); };
        messages_.acceptAlertsByDefault();
    }
    void TearDown() override {
        controller_.reset();
        Controller::browserFactory() = nullptr;
        Controller::supportFolder() = nullptr;
        document_.reset();
        for (const auto& d : std::vector<std::shared_ptr<CBDocument>>(app_.documents())) d->close();
        CBSubsystemSeams::shared().windowCommands.clear();
        uitest::pumpFor(std::chrono::milliseconds(20));
    }
    // A window of its own, not run modally, with its device list filled.
    Controller& open() {
        controller_ = CBWindowController::modalWindowWithSubClass<Controller>();
        controller_->setRootDocument(document_.get());
        controller_->loadWindow();
        controller_->window()->show();
        uitest::pumpUntil([this] { return noDevices_ || controller_->deviceList()->count() == 1; });
        return *controller_;
    }
    // Starts the export and waits for its end.
    void exportAndWait(Controller& c) {
        c.startExportClicked();
        ASSERT_TRUE(uitest::pumpUntil([&] { return !c.mobileExport()->isRunning(); }, std::chrono::seconds(60)));
    }
    // The window lists one phone, "Hall", at that loopback port.
    static void listOnlyThePhoneAt(uint16_t port) {
        Controller::browserFactory() = [port]() -> std::unique_ptr<platform::net::ServiceBrowser> {
            return std::make_unique<platform::net::FixedServiceBrowser>(
                "Hall", "127.0.0.1", port, std::map<std::string, std::string>{{"type", "movie"}, {"device", "ipad"}});
        };
    }
    // The first collection file of the package the phone (or, given, the zip file) received.
    std::string collectionFile(const std::string& archive = "") {
        const std::string command =
            "unzip -p '" + (archive.empty() ? folder_.file("phone.zip") : archive) + "' synch/collection1.xml";
        std::string text;
        if (FILE* pipe = popen(command.c_str(), "r")) {
            char buffer[4096];
            while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) text.append(buffer, n);
            pclose(pipe);
        }
        return text;
    }
    std::vector<platform::ManagedObjectPtr> moviesByID() {
        auto all = document_->managedObjectContext()->objectsOfEntity("Movie");
        std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) {
            return static_cast<CBItem*>(a.get())->uniqueIDValue() < static_cast<CBItem*>(b.get())->uniqueIDValue();
        });
        return all;
    }

    testsupport::TemporaryFolder folder_{"trovex-mobile-window"};
    CBApplication app_{"3.1.0"};
    CBMovieApplicationDelegate delegate_{std::make_shared<CBMovieRegistryRows>(), app_};
    testsupport::ScriptedMessageService messages_;
    testsupport::PhoneReceiver receiver_{"ok", folder_.file("phone.zip")};
    std::shared_ptr<CBDocument> document_;
    std::shared_ptr<Controller> controller_;
    bool noDevices_ = false;
};

TEST_F(MobileExportWindowTest, TheMenuCommandSendsTheCollectionToTheListedPhone) {
    CBExchangeCommands::install(app_);
    CBLayoutWindowController window(CBLayoutWindowController::Commands{}, delegate_);
    window.show();
    window.setDocument(document_);
    window.mainWindowDidLoadDatabase();
    std::string shown;
    uitest::answerNextModal<QWidget>([&](QWidget* dialog) {
        auto* list = dialog->findChild<QListWidget*>(QStringLiteral("deviceList"));
        uitest::pumpUntil([&] { return list->count() == 1; });
        shown = dialog->findChild<QLabel*>(QStringLiteral("messageLabel"))->text().toStdString();
        uitest::saveScreenshot(dialog, "mobile-export");
        for (QPushButton* button : dialog->findChildren<QPushButton*>())
            if (button->text() == QStringLiteral("Start export")) button->click();
        uitest::pumpUntil(
            [&] { return platform::UserDefaults::standard().stringForKey("previousDatabasePathName").has_value(); },
            std::chrono::seconds(60));
        dialog->close();
    });
    QAction* item = window.actionNamed(QStringLiteral("Export to KWO Movies…"));
    ASSERT_TRUE(item);
    window.refresh();
    EXPECT_TRUE(item->isEnabled());
    item->trigger();
    EXPECT_EQ(shown, "Collection is different than with the last export. Only possible to replace collection.");
    std::optional<std::string> report = receiver_.nextReport();
    ASSERT_TRUE(report);
    EXPECT_NE(report->find("md5=ok zip=ok"), std::string::npos) << *report;
    std::optional<CBSavedMobileDevice> record = CBSavedMobileDevice::lastExport(*document_, "127.0.0.1");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->syncArray.size(), 31u);
}

// With the main window showing a collection tab of three movies, "All" is still every movie of the database: a
// replace sends all 31 and the phone's record holds them, and a later update offers no deletions.
TEST_F(MobileExportWindowTest, AllIsEveryMovieWhicheverCollectionTabIsShown) {
    CBLayoutWindowController window(CBLayoutWindowController::Commands{}, delegate_);
    window.show();
    window.setDocument(document_);
    window.mainWindowDidLoadDatabase();
    platform::ManagedObjectContext& context = *document_->managedObjectContext();
    auto wanted = std::dynamic_pointer_cast<CBCollection>(CBItem::newObjectWithEntityName("Collection", &context));
    ASSERT_TRUE(wanted);
    wanted->setTitle("Wanted");
    wanted->setRank(7);
    std::vector<platform::ManagedObjectPtr> movies = moviesByID();
    ASSERT_EQ(movies.size(), 31u);
    for (size_t i = 0; i < 3; ++i) dynamic_cast<CBCollectible*>(movies[i].get())->setCollection(wanted.get());
    ASSERT_TRUE(document_->saveDocument());
    window.core()->collectionTabs.setCurrentCollectionClicked(7);
    ASSERT_EQ(window.core()->collectionTabs.currentCollection(), wanted);

    Controller& c = open();
    EXPECT_EQ(c.allRadio()->text().toStdString(), "All Movies (31)");
    uitest::saveScreenshot(c.window(), "mobile-export-all-with-a-tab");
    exportAndWait(c);
    ASSERT_TRUE(receiver_.nextReport());
    EXPECT_NE(collectionFile().find("<insertcount>31</insertcount>"), std::string::npos);
    std::optional<CBSavedMobileDevice> record = CBSavedMobileDevice::lastExport(*document_, "127.0.0.1");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->syncArray.size(), 31u);

    // Nothing changed since: an update finds nothing to send, least of all 28 deletions.
    c.setSelectedReplaceUpdateRadio(1);
    c.startExportClicked();
    uitest::pumpFor(std::chrono::milliseconds(50));
    EXPECT_TRUE(c.changes().empty());
}

// Every movie edited after a transfer is offered at the next update, whatever the clocks read: a transfer recorded
// with the clock a year ahead, an edit made with the clock a day behind. Once sent they are not offered again.
TEST_F(MobileExportWindowTest, AnUpdateOffersEveryEditSinceTheTransferWhateverTheClocks) {
    constexpr double kDay = 24 * 60 * 60;
    Controller& c = open();
    exportAndWait(c);
    ASSERT_TRUE(receiver_.nextReport());
    auto movies = moviesByID();
    auto movie = [&](size_t i) { return dynamic_cast<CBCollectible*>(movies[i].get()); };
    std::optional<CBSavedMobileDevice> record = CBSavedMobileDevice::lastExport(*document_, "127.0.0.1");
    ASSERT_TRUE(record);
    // The transfer as a clock a year ahead recorded it.
    record->lastExportDate = platform::Date::now().addingTimeInterval(365 * kDay);
    document_->setPreference(record->archive(), record->idString);
    // Movie 4 edited with the clock right, movie 10 with the clock a day behind, movie 20 not at all.
    movie(4)->setValueForKey(platform::Value(std::string("Seen twice")), "Notes");
    movie(4)->updateLastEditDate();
    movie(10)->setValueForKey(platform::Value(std::string("Lent once")), "Notes");
    movie(10)->setLastEditDate(platform::Date::now().addingTimeInterval(-kDay));
    ASSERT_TRUE(document_->saveDocument());

    c.setSelectedReplaceUpdateRadio(1);
    c.startExportClicked();
    std::vector<int64_t> offered;
    for (const auto& row : c.changes()) {
        EXPECT_EQ(row->syncStatus(), 2u);
        offered.push_back(row->uniqueID().integerValue());
    }
    EXPECT_EQ(offered, (std::vector<int64_t>{movie(4)->uniqueIDValue(), movie(10)->uniqueIDValue()}));
    ASSERT_TRUE(c.changesPanel()->isVisible());
    c.changesExportButtonClicked();
    ASSERT_TRUE(uitest::pumpUntil([&] { return !c.mobileExport()->isRunning(); }, std::chrono::seconds(60)));
    ASSERT_TRUE(receiver_.nextReport());
    EXPECT_NE(collectionFile().find("<updatecount>2</updatecount>"), std::string::npos);

    // Sent: the next update has nothing to offer.
    c.startExportClicked();
    uitest::pumpFor(std::chrono::milliseconds(50));
    EXPECT_TRUE(c.changes().empty());
    ASSERT_FALSE(messages_.alerts().empty());
    EXPECT_EQ(messages_.alerts().back().informativeText, "No changes to export");
}

TEST_F(MobileExportWindowTest, TheStatusTextAndTheChoicesFollowTargetDeviceAndRecord) {
    Controller& c = open();
    ASSERT_EQ(c.deviceList()->count(), 1);
    EXPECT_TRUE(c.currentSelectedDevice());
    EXPECT_EQ(c.message(), "Collection is different than with the last export. Only possible to replace collection.");
    EXPECT_EQ(c.itemsBox()->title().toStdString(), "Movies to export");
    EXPECT_TRUE(c.exportButton()->isEnabled());
    EXPECT_FALSE(c.updateRadio()->isEnabled());

    c.setSelectedDeviceFileRadio(1);
    EXPECT_EQ(c.messageLabel()->text().toStdString(),
              "Only possible to replace collection when exporting to file. Click 'Start export' to export your "
              "collection.");
    EXPECT_FALSE(c.replaceUpdateEnabled());

    // After a confirmed transfer of this database, Update is offered for that phone only.
    c.setSelectedDeviceFileRadio(0);
    exportAndWait(c);
    ASSERT_TRUE(receiver_.nextReport());
    EXPECT_EQ(c.message(), "Click 'Start export' to export your collection.");
    EXPECT_TRUE(c.updateRadio()->isEnabled());
    c.setSelectedDeviceFileRadio(1);
    EXPECT_FALSE(c.updateRadio()->isEnabled());

    controller_.reset();
    noDevices_ = true;
    Controller& empty = open();
    uitest::pumpFor(std::chrono::milliseconds(50));
    EXPECT_EQ(empty.message(), "No devices found");
    EXPECT_FALSE(empty.cannotFindDeviceLabel()->isHidden());
    EXPECT_FALSE(empty.exportButton()->isEnabled());
}

TEST_F(MobileExportWindowTest, UpdateWhereItIsNotOfferedSendsAReplace) {
    Controller& c = open();
    exportAndWait(c);
    ASSERT_TRUE(receiver_.nextReport());
    // Update chosen while the phone holds a record, then the zip file chosen, where only a replace is possible.
    c.setSelectedReplaceUpdateRadio(1);
    c.setSelectedDeviceFileRadio(1);
    c.setExportZipFileDirectory(folder_.file("out"));
    exportAndWait(c);
    const std::string zip = folder_.file("out") + "/kwomoviesdata.zip";
    EXPECT_TRUE(fs::exists(zip));
    EXPECT_NE(collectionFile(zip).find("<synctype>Replace</synctype>"), std::string::npos);
    EXPECT_NE(collectionFile(zip).find("<insertcount>31</insertcount>"), std::string::npos);
    EXPECT_TRUE(c.changes().empty());
}

TEST_F(MobileExportWindowTest, TheChangeListIsTickedByKindAndByTheSpaceBarAndSendsWhatIsTicked) {
    Controller& c = open();
    auto movies = moviesByID();
    // The phone holds the first 26 movies; the last five are new to it and two of the held ones were edited.
    recordExport(*document_, "127.0.0.1", {movies.begin(), movies.begin() + 26}, {}, false);
    (void)platform::UserDefaults::standard().setObject(platform::Value(document_->fileURL().value_or("")),
                                                       "previousDatabasePathName");
    std::optional<CBSavedMobileDevice> record = CBSavedMobileDevice::lastExport(*document_, "127.0.0.1");
    ASSERT_TRUE(record);
    for (size_t i : {3u, 9u})
        movies[i]->setValueForKey(platform::Value(record->lastExportDate.addingTimeInterval(60)), "LastEditDate");
    c.selectDevice(0);
    c.setSelectedReplaceUpdateRadio(1);
    ASSERT_TRUE(c.updateRadio()->isEnabled());
    c.startExportClicked();
    ASSERT_EQ(c.changes().size(), 7u);
    EXPECT_TRUE(c.changesPanel()->isVisible());
    EXPECT_EQ(c.kindMessage(1), "5 out of 5");
    EXPECT_FALSE(c.kindCheckboxButton(3)->isEnabled());

    // Three of the five additions unticked: the kind shows mixed and 2 out of 5.
    QTableWidget* table = c.changesTable();
    int unticked = 0;
    for (size_t i = 0; i < c.changes().size() && unticked < 3; ++i)
        if (c.changes()[i]->syncStatus() == 1) {
            table->item(static_cast<int>(i), 0)->setCheckState(Qt::Unchecked);
            ++unticked;
        }
    EXPECT_EQ(c.kindCheckbox(1), -1);
    EXPECT_EQ(c.kindCheckboxButton(1)->checkState(), Qt::PartiallyChecked);
    EXPECT_EQ(c.kindMessage(1), "2 out of 5");
    uitest::saveScreenshot(c.changesPanel(), "mobile-export-changes");

    // The space bar on one ticked and one unticked row ticks both; again, clears both.
    std::vector<int> pair;
    for (size_t i = 0; i < c.changes().size(); ++i)
        if (c.changes()[i]->syncStatus() == 1) pair.push_back(static_cast<int>(i));
    ASSERT_GE(pair.size(), 4u);
    const int ticked = pair[3];   // the fourth addition stayed ticked
    const int cleared = pair[0];  // the first was unticked
    table->clearSelection();
    table->selectionModel()->select(table->model()->index(ticked, 0),
                                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
    table->selectionModel()->select(table->model()->index(cleared, 0),
                                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
    c.spaceBarPressed();
    EXPECT_TRUE(c.changes()[static_cast<size_t>(ticked)]->toProcess());
    EXPECT_TRUE(c.changes()[static_cast<size_t>(cleared)]->toProcess());
    EXPECT_EQ(c.kindMessage(1), "3 out of 5");
    c.spaceBarPressed();
    EXPECT_FALSE(c.changes()[static_cast<size_t>(ticked)]->toProcess());
    EXPECT_FALSE(c.changes()[static_cast<size_t>(cleared)]->toProcess());
    EXPECT_EQ(c.kindMessage(1), "1 out of 5");

    // The updates' checkbox off: the package holds the one ticked addition only.
    c.setKindCheckbox(2, 0);
    EXPECT_EQ(c.kindMessage(2), "0 out of 2");
    c.changesExportButtonClicked();
    EXPECT_FALSE(c.changesPanel()->isVisible());
    ASSERT_TRUE(uitest::pumpUntil([&] { return !c.mobileExport()->isRunning(); }, std::chrono::seconds(60)));
    ASSERT_TRUE(receiver_.nextReport());
    EXPECT_NE(collectionFile().find("<synctype>Update</synctype><xmlversion>4"), std::string::npos);
    EXPECT_NE(collectionFile().find("<totalcount>1</totalcount><insertcount>1</insertcount>"), std::string::npos);
    // The device now holds the 26 and the one addition.
    EXPECT_EQ(CBSavedMobileDevice::lastExport(*document_, "127.0.0.1")->syncArray.size(), 27u);

    // Nothing ticked: nothing is sent and the user is told.
    for (uint64_t kind = 1; kind <= 3; ++kind) c.setKindCheckbox(kind, 0);
    EXPECT_FALSE(c.changesExportButtonEnabled());
    c.changesExportButtonClicked();
    ASSERT_FALSE(messages_.alerts().empty());
    // The text below an empty title, with its one button.
    EXPECT_EQ(messages_.alerts().back().message, "");
    EXPECT_EQ(messages_.alerts().back().informativeText, "No changes to export");
    EXPECT_EQ(messages_.alerts().back().buttons, std::vector<std::string>{"OK"});
}

TEST_F(MobileExportWindowTest, AFailedUploadIsShownNotSilentlyClosed) {
    testsupport::PhoneReceiver refusing("fail");
    ASSERT_TRUE(refusing.isRunning());
    const uint16_t port = static_cast<uint16_t>(refusing.port());
    listOnlyThePhoneAt(port);
    Controller& c = open();
    exportAndWait(c);
    EXPECT_FALSE(c.progressWindow()->isVisible());
    ASSERT_EQ(messages_.alerts().size(), 1u);
    EXPECT_NE(messages_.alerts()[0].informativeText.find("was not accepted"), std::string::npos)
        << messages_.alerts()[0].informativeText;
    EXPECT_FALSE(platform::UserDefaults::standard().stringForKey("previousDatabasePathName"));
}

// A phone that answers a bare "ok" (or "ok" and a zero byte) and keeps the link open: the export ends as a success
// as soon as the answer comes; the sheet does not stand at "Sending collection" until the reply's time-out.
TEST_F(MobileExportWindowTest, ABareOkFromAPhoneThatKeepsTheLinkOpenEndsTheExport) {
    for (const char* fault : {"bare-ok", "ok-zero"}) {
        SCOPED_TRACE(fault);
        platform::UserDefaults::standard().removeObjectForKey("previousDatabasePathName");
        testsupport::PhoneReceiver phone(fault);
        ASSERT_TRUE(phone.isRunning());
        const uint16_t port = static_cast<uint16_t>(phone.port());
        listOnlyThePhoneAt(port);
        Controller& c = open();
        const size_t before = messages_.alerts().size();
        // The reply's time-out (two minutes) is longer than this wait.
        exportAndWait(c);
        std::optional<std::string> report = phone.nextReport();
        ASSERT_TRUE(report);
        EXPECT_NE(report->find("md5=ok zip=ok"), std::string::npos) << *report;
        EXPECT_FALSE(c.progressWindow()->isVisible());
        ASSERT_EQ(messages_.alerts().size(), before + 1);
        const CBAlert told = messages_.alerts().back();
        EXPECT_NE((told.message + told.informativeText).find("The phone has received the collection."),
                  std::string::npos)
            << told.message << " " << told.informativeText;
        EXPECT_TRUE(platform::UserDefaults::standard().stringForKey("previousDatabasePathName"));
        controller_.reset();
    }
}

// Cancel while the phone keeps the link open without a greeting: the sheet goes at once, the wait for the
// greeting ends with the cancel (a long one) or runs out later (a short one), and either way the run says nothing
// more and the window can start again.
TEST_F(MobileExportWindowTest, ACancelledExportSaysNothingMoreWhenItsConnectionFailsLater) {
    testsupport::PhoneReceiver silent("no-greeting");
    ASSERT_TRUE(silent.isRunning());
    const uint16_t port = static_cast<uint16_t>(silent.port());
    listOnlyThePhoneAt(port);
    Controller& c = open();
    for (const auto greeting : {std::chrono::milliseconds(60'000), std::chrono::milliseconds(1'500)}) {
        SCOPED_TRACE(greeting.count());
        CBMobileDevice::Timeouts timeouts;
        timeouts.greeting = greeting;
        c.currentSelectedDevice()->setTimeouts(timeouts);
        c.startExportClicked();
        CBProgressWindow* sheet = c.progressWindow();
        ASSERT_TRUE(uitest::pumpUntil(
            [&] { return sheet->progressMessage()->text().startsWith(QStringLiteral("Connecting to")); },
            std::chrono::seconds(60)));
        sheet->cancelButton()->click();
        EXPECT_FALSE(sheet->isVisible());
        ASSERT_TRUE(uitest::pumpUntil([&] { return !c.mobileExport()->isRunning(); }, std::chrono::seconds(20)));
        uitest::pumpFor(std::chrono::milliseconds(50));
        EXPECT_TRUE(messages_.alerts().empty()) << messages_.alerts().front().informativeText;
        EXPECT_FALSE(sheet->isVisible());
        EXPECT_TRUE(c.exportButton()->isEnabled());
    }
}

// A phone that takes the package and then never answers, or sends a byte now and then (slowly, or faster than the
// cancel is asked) and never a line end, or one whose connection neither completes nor fails: Cancel ends the wait
// at once, and closing the window in that wait does not hold the main thread. Before, they waited out the reply's
// two minutes, up to a thousand steps of trickle, or the connect's time-out. No alert follows and no record of an
// export is kept.
TEST_F(MobileExportWindowTest, CancelOrClosingTheWindowEndsTheWaitForAPhoneThatDoesNotAnswer) {
    using namespace std::chrono_literals;
    struct Case {
        const char* fault;
        QString waitingAt;  // the sheet's message while the export waits for the phone
    };
    const Case cases[] = {
        {"no-reply", QStringLiteral("Sending collection")},
        {"trickle", QStringLiteral("Sending collection")},
        {"fast-trickle", QStringLiteral("Sending collection")},
        {"full-backlog", QStringLiteral("Connecting to Hall on iPad: 127.0.0.1")},
    };
    for (const Case& k : cases) {
        const bool connects = k.waitingAt == QStringLiteral("Sending collection");
        for (const bool closeTheWindow : {false, true}) {
            SCOPED_TRACE(std::string(k.fault) + (closeTheWindow ? ", window closed" : ", Cancel"));
            testsupport::PhoneReceiver phone(k.fault);
            ASSERT_TRUE(phone.isRunning());
            listOnlyThePhoneAt(static_cast<uint16_t>(phone.port()));
            Controller& c = open();
            // Every wait longer than the test's bounds.
            CBMobileDevice::Timeouts timeouts;
            timeouts.connect = 120s;
            timeouts.reply = 120s;
            c.currentSelectedDevice()->setTimeouts(timeouts);
            const size_t alertsBefore = messages_.alerts().size();
            c.startExportClicked();
            CBProgressWindow* sheet = c.progressWindow();
            if (connects) {
                // The phone reports the package once it holds all of it; the export then waits for the reply.
                ASSERT_TRUE(uitest::pumpUntil([&] { return phone.nextReport(10ms).has_value(); }, 60s));
            } else {
                ASSERT_TRUE(uitest::pumpUntil([&] { return sheet->progressMessage()->text() == k.waitingAt; }, 60s));
            }
            uitest::pumpFor(1500ms);
            ASSERT_TRUE(c.mobileExport()->isRunning());
            EXPECT_EQ(sheet->progressMessage()->text(), k.waitingAt);
            const auto pressed = std::chrono::steady_clock::now();
            if (closeTheWindow) {
                c.window()->close();
                controller_.reset();
            } else {
                sheet->cancelButton()->click();
                ASSERT_TRUE(uitest::pumpUntil([&] { return !c.mobileExport()->isRunning(); }, 60s));
            }
            // Generous bounds: the cancel is heard within about 0.1 s.
            EXPECT_LT(std::chrono::steady_clock::now() - pressed, 10s);
            if (!closeTheWindow) {
                uitest::pumpFor(50ms);
                EXPECT_FALSE(sheet->isVisible());
                EXPECT_TRUE(c.exportButton()->isEnabled());
            }
            uitest::pumpFor(50ms);
            EXPECT_EQ(messages_.alerts().size(), alertsBefore);
            EXPECT_FALSE(platform::UserDefaults::standard().stringForKey("previousDatabasePathName"));
            EXPECT_FALSE(CBSavedMobileDevice::lastExport(*document_, "127.0.0.1"));
            controller_.reset();
        }
    }
}

// A collection kept by an earlier version in Berlin holds a loan's due day as the Berlin midnight; opened in Los
// Angeles, which day that instant stands for cannot be told. Sent to the phone from the menu, that movie stays out of
// the package and of the phone's record, and the report says which, why and what brings it to the phone.
TEST_F(MobileExportWindowTest, AMovieWhoseDueDayCannotBeToldStaysOffThePhoneAndIsNamed) {
    std::vector<platform::ManagedObjectPtr> movies = moviesByID();
    ASSERT_FALSE(movies.empty());
    auto* lent = dynamic_cast<CBCollectible*>(movies.front().get());
    auto made = CBItem::newObjectWithEntityName("Loan", document_->managedObjectContext().get());
    auto* loan = dynamic_cast<CBLoan*>(made.get());
    ASSERT_TRUE(lent && loan);
    const std::string title = lent->title();
    loan->setTitle("Lent in Berlin");
    loan->setDueDate(platform::wholeDayDate(*platform::CalendarDay::of(2024, 7, 29)));
    lent->setLastLoan(loan);
    lent->addRelatedObject(loan, "LoanHistory");
    ASSERT_TRUE(document_->saveDocument());
    const std::string path = *document_->fileURL();
    const std::string store = path + "/" + document_->storeFileName();
    movies.clear();
    document_.reset();
    for (const auto& d : std::vector<std::shared_ptr<CBDocument>>(app_.documents())) d->close();
    // Midnight in Berlin on 29 July 2024 is 22:00 UTC the day before.
    testsupport::sqliteChange(store,
                              "UPDATE Item SET DueDate = 1722204000 WHERE Title = 'Lent in Berlin'; "
                              "DELETE FROM _store_forms WHERE key = 'whole-days';");
    ASSERT_NO_FATAL_FAILURE(testsupport::openAndWaitForLoading(
        [&](CBDocumentError* error) { return delegate_.openDatabaseAtPath(path, error); }));
    document_ = app_.documents().front();
    const std::string seen = testsupport::runInTimeZone("America/Los_Angeles", [&]() -> std::string {
        testsupport::PhoneReceiver phone("ok", folder_.file("lent.zip"));
        if (!phone.isRunning()) return "no phone";
        listOnlyThePhoneAt(static_cast<uint16_t>(phone.port()));
        CBExchangeCommands::install(app_);
        CBLayoutWindowController window(CBLayoutWindowController::Commands{}, delegate_);
        window.show();
        window.setDocument(document_);
        window.mainWindowDidLoadDatabase();
        uitest::answerNextModal<QWidget>([&](QWidget* dialog) {
            auto* list = dialog->findChild<QListWidget*>(QStringLiteral("deviceList"));
            uitest::pumpUntil([&] { return list->count() == 1; });
            for (QPushButton* button : dialog->findChildren<QPushButton*>())
                if (button->text() == QStringLiteral("Start export")) button->click();
            uitest::pumpUntil([&] { return !messages_.alerts().empty(); }, std::chrono::seconds(60));
            dialog->close();
        });
        QAction* item = window.actionNamed(QStringLiteral("Export to KWO Movies…"));
        if (!item) return "no menu item";
        window.refresh();
        item->trigger();
        std::string out;
        for (const CBAlert& alert : messages_.alerts()) out += alert.message + " " + alert.informativeText + "\n";
        const std::string collection = collectionFile(folder_.file("lent.zip"));
        std::optional<CBSavedMobileDevice> record = CBSavedMobileDevice::lastExport(*document_, "127.0.0.1");
        out += collection.find("Lent in Berlin") == std::string::npos ? "not sent; " : "sent; ";
        out += "recorded " + std::to_string(record ? record->syncArray.size() : 0);
        return out;
    });
    EXPECT_EQ(seen, "Export finished. The phone has received the collection. Left out of the phone's package: \"" +
                        title +
                        "\". A loan or submission day of each was kept by an earlier version in a form that reads as "
                        "two different days in this time zone, and which one was meant cannot be told here. Opened on "
                        "a computer set to the time zone the collection was written in, the collection keeps those "
                        "days as the days they were written for, and the next package then carries them.\nnot sent; "
                        "recorded 30");
}

// Text that looks escaped reaches the phone as it was typed: the package written to a folder, read back with unzip.
TEST_F(MobileExportWindowTest, ThePhoneGetsTheTextAsTyped) {
    const std::string typed = "Tom &amp; Jerry &lt;3 &#63;";
    std::vector<platform::ManagedObjectPtr> movies = moviesByID();
    ASSERT_FALSE(movies.empty());
    movies.front()->setValueForKey(platform::Value(typed), "Plot");
    movies.front()->setValueForKey(platform::Value(typed), "TitleExtension");
    ASSERT_TRUE(document_->saveDocument());
    const int64_t id = dynamic_cast<CBItem&>(*movies.front()).uniqueIDValue();

    Controller& c = open();
    c.setSelectedDeviceFileRadio(1);
    c.setExportZipFileDirectory(folder_.file("out"));
    exportAndWait(c);
    std::string collection;
    if (FILE* unzip =
            ::popen(("unzip -p '" + folder_.file("out") + "/kwomoviesdata.zip' synch/collection1.xml").c_str(), "r")) {
        char buffer[65536];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, unzip)) > 0;) collection.append(buffer, n);
        EXPECT_EQ(::pclose(unzip), 0);
    }
    platform::xml::XmlParseResult parsed = platform::xml::XmlDocument::parse(collection);
    ASSERT_TRUE(parsed) << parsed.error;
    const std::string item = "//item[id = '" + std::to_string(id) + "']";
    for (const char* element : {"plot", "titleextension"})
        EXPECT_EQ(parsed.document->xpathString("string(" + item + "/" + element + ")"), typed) << element;
}

// The zip file's name in the chosen folder: a link there stays and the file it leads to takes the archive; a
// read-only file or a place inside a collection is refused with the reason, before the package is built.
TEST_F(MobileExportWindowTest, TheZipFileFollowsALinkAndIsRefusedWhereItMayNotBeWritten) {
    const std::string out = folder_.file("out");
    const std::string zip = out + "/kwomoviesdata.zip";
    const std::string real = folder_.file("real");
    fs::create_directories(real);
    const std::string inside = *document_->fileURL() + "/exports";
    fs::create_directories(inside);
    struct Case {
        const char* name;
        std::function<std::string()> arrange;  // answers the folder chosen
        std::string refusal;                   // empty: written
    } cases[] = {
        {"a link to a file elsewhere",
         [&] {
             EXPECT_TRUE(testsupport::writeFile(real + "/phone.zip", "earlier"));
             fs::create_symlink(real + "/phone.zip", zip);
             return out;
         },
         ""},
        {"a read-only file",
         [&] {
             fs::remove(zip);
             EXPECT_TRUE(testsupport::writeFile(zip, "earlier"));
             ::chmod(zip.c_str(), 0444);
             return out;
         },
         "\"" + zip + "\" cannot be replaced: it is read-only."},
        {"a folder inside the collection", [&] { return inside; }, "is inside the collection"},
    };
    Controller& c = open();
    c.setSelectedDeviceFileRadio(1);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const size_t alertsBefore = messages_.alerts().size();
        c.setExportZipFileDirectory(k.arrange());
        exportAndWait(c);
        const std::vector<CBAlert> alerts = messages_.alerts();
        ASSERT_EQ(alerts.size(), alertsBefore + 1);
        if (k.refusal.empty()) {
            EXPECT_EQ(alerts.back().message, "Export finished.");
            EXPECT_TRUE(fs::is_symlink(zip));
            EXPECT_EQ(readText(real + "/phone.zip").substr(0, 2), "PK");
        } else {
            EXPECT_NE(alerts.back().informativeText.find(k.refusal), std::string::npos)
                << alerts.back().informativeText;
            EXPECT_TRUE(fs::is_empty(folder_.file("support"))) << "nothing was built";
        }
    }
    EXPECT_EQ(readText(zip), "earlier");
    EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(inside), fs::directory_iterator()).size(), 0u);
}

}  // namespace
}  // namespace trovex::ui
