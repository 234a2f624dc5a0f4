// The scanner windows as a person uses them: pairing the phone from the add window and the main window's menu, a
// barcode from a phone on a real XMPP server and one typed by the wand landing in the add window's queue, the
// webcam window without a camera, and Find Scanner.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>
#include <QWindow>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AddWindowFixture.h"
#include "core/online/CBSearchMovie.h"
#include "core/scanners/CBPindleWindowModel.h"
#include "core/scanners/CBSettingsManager.h"
#include "core/scanners/CBXMPP.h"
#include "platform/Base64.h"
#include "platform/NotificationCenter.h"
#include "platform/PropertyList.h"
#include "support/LoopbackPort.h"
#include "support/ScriptedMessageService.h"
#include "support/XmppPhone.h"
#include "support/XmppServer.h"
#include "ui/UiTestSupport.h"
#include "ui/browse/CBLayoutWindowController.h"
#include "ui/scanners/CBScannerDialog.h"
#include "ui/scanners/CBScannerWindows.h"

namespace trovex::ui {
namespace {

using std::chrono::seconds;

// Opens the scanner windows and drives them with a local XMPP server, a scripted phone and
// simulated wand keys. The windows are modal, so a test first registers a callback with
// answerNextModal, then clicks the button that opens the window; the checks run inside the
// callback, which closes the window so that the click can return. Flags such as paired or shown
// prove that the callback ran at all. The connection and the settings are shared objects that
// outlive a test, so the fixture clears the scanner ID before each test and disconnects after it.
// Status changes reach the windows as notifications.
template <class T>
T* child(QWidget* window, const char* name) {
    // ASSERT_ macros work only in functions returning void, so a missing widget is recorded by
    // name and null is returned.
    T* found = window->findChild<T*>(QString::fromUtf8(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

class ScannerWindowsTest : public AddWindowFixture {
protected:
    ScannerWindowsTest() : AddWindowFixture("trovex-scanner-windows", "Scanners.tqbx") {}
    void SetUp() override {
        AddWindowFixture::SetUp();
        CBScannerWindows::install();
        // The shared manager may still hold an ID from an earlier test, and the tests count on an
        // empty field and a button that reads "Apply".
        CBSettingsManager::sharedSettingsManager().setObject(platform::Value(), kPreferencesBuddyID);
    }
    void TearDown() override {
        CBXMPP::sharedCBXMPP().disconnect();
        // Both states with a live connection must be left before the windows are uninstalled. A
        // test's server is a local of the test body and is already gone here, so the wait is
        // bounded and its result is not checked.
        uitest::pumpUntil(
            [] {
                return CBXMPP::sharedCBXMPP().currentStatus() != CBXMPP::kConnected &&
                       CBXMPP::sharedCBXMPP().currentStatus() != CBXMPP::kServerOnly;
            },
            seconds(10));
        CBScannerWindows::uninstall();
        AddWindowFixture::TearDown();
    }
    // Answers the add window when it comes up: the barcode is in its queue.
    void expectQueuedInAddWindow(std::string barcode, std::string screenshot) {
        // The strings are captured by value because the callback runs after this method has
        // returned.
        uitest::answerNextModal<QWidget>([this, barcode, screenshot](QWidget* shown) {
            EXPECT_EQ(shown, window_->window());
            EXPECT_EQ(tab().searchQueueCount(), 1);
            // The expectation above does not stop the callback, and front() on an empty queue is
            // undefined.
            if (tab().searchQueueCount() == 1) {
                EXPECT_EQ(static_cast<CBSearchMovie*>(tab().searchQueue().front().get())->barcode(), barcode);
            }
            uitest::saveScreenshot(shown, screenshot);
            // Set even when the queue was wrong, so the waiting test ends with that failure and
            // not with a timeout as well.
            queued_ = true;
            shown->close();
        });
    }
    bool queued_ = false;
    QString scannerStatusLine() const {
        return window_->window()->findChild<QLabel*>(QStringLiteral("scannerStatus"))->text();
    }
};

TEST_F(ScannerWindowsTest, ABarcodeFromThePairedPhoneLandsInTheAddWindowsQueue) {
    // The scanner's account follows from the ID typed below: for A1B2C3 the user is A1B2C3-buddy
    // and the password is the ID itself. The second account is the phone's.
    testsupport::XmppServer server(
        testsupport::XmppServer::Accounts{{"A1B2C3-buddy", "A1B2C3"}, {"phone", "phone-secret"}});
    ASSERT_TRUE(server.isRunning());
    // Stored before Connect is clicked, so that the connection goes to the test's server.
    platform::UserDefaults::standard().setObject(platform::Value(server.relay()), kServiceHostScannerRelay);
    openAddWindow();
    QPushButton* phoneButton = window_->phoneScannerButton();
    ASSERT_TRUE(phoneButton->isEnabled());

    bool paired = false;
    uitest::answerNextModal<QWidget>([&](QWidget* pairing) {
        auto* id = child<QLineEdit>(pairing, "pindleIDTextField");
        auto* apply = child<QPushButton>(pairing, "saveIDClicked:");
        auto* status = child<QLabel>(pairing, "connectionStatus");
        EXPECT_EQ(apply->text(), QStringLiteral("Apply"));
        EXPECT_EQ(status->text(), QStringLiteral("Not Connected"));
        QTest::keyClicks(id, QStringLiteral("A1B2C3"));
        apply->click();
        EXPECT_EQ(apply->text(), QStringLiteral("Clear"));
        child<QPushButton>(pairing, "connect:")->click();
        // The phone is not online yet, so the window can get no further than the server.
        EXPECT_TRUE(
            uitest::pumpUntil([&] { return status->text() == QStringLiteral("Connected to Server"); }, seconds(20)));
        uitest::saveScreenshot(pairing, "pairing-window-connected-to-server");
        paired = true;
        child<QPushButton>(pairing, "close:")->click();
    });
    // Returns only once the callback has closed the pairing window, so paired can be checked right
    // away.
    phoneButton->click();
    ASSERT_TRUE(paired);

    // The ID is kept, for the owner only.
    std::optional<std::string> settingsPath = CBSettingsManager::settingsFilePath();
    ASSERT_TRUE(settingsPath);
    // Read from the file itself, since the shared manager could answer from memory without
    // anything having been written.
    platform::PropertyList::ReadResult stored = platform::PropertyList::readFromFile(*settingsPath);
    ASSERT_TRUE(stored.ok());
    EXPECT_EQ(stored.value.objectForKey(kPreferencesBuddyID).stringValue(), "A1B2C3");
    struct stat info {};
    ASSERT_EQ(::stat(settingsPath->c_str(), &info), 0);
    // The mask keeps the permission bits; 0600 lets the owner read and write and gives group and
    // others nothing.
    EXPECT_EQ(info.st_mode & 0777, 0600);

    // The phone comes online after the pairing window is closed, so this also shows that the
    // connection outlives the window and that the add window follows its status.
    testsupport::XmppPhone phone("phone", "phone-secret", testsupport::XmppServer::kDomain, server.port());
    ASSERT_TRUE(phone.waitUntilOnline());
    ASSERT_TRUE(uitest::pumpUntil([&] { return scannerStatusLine() == QStringLiteral("Scanner: KWO Pindle active"); },
                                  seconds(20)));
    // The batch goes to the add window's queue and, as no window runs, the add window comes up with it.
    expectQueuedInAddWindow("400000010010", "add-window-phone-barcode-queued");
    // The address is in lower case though the account was made in upper case: XMPP compares the
    // name part without regard to case. The line end closes the barcode and must not appear in the
    // queue.
    phone.send("a1b2c3-buddy@localhost", "400000010010\n");
    ASSERT_TRUE(uitest::pumpUntil([&] { return queued_; }, seconds(20)));
}

// The relay goes silent without closing the connection while the phone is paired and online: the pairing window
// turns to "Disconnected" with the reason within seconds, and the add window no longer says the scanner is active.
TEST_F(ScannerWindowsTest, ARelayThatGoesSilentIsShownDisconnectedWithTheReason) {
    testsupport::XmppServer server(
        testsupport::XmppServer::Accounts{{"A1B2C3-buddy", "A1B2C3"}, {"phone", "phone-secret"}});
    ASSERT_TRUE(server.isRunning());
    platform::UserDefaults::standard().setObject(platform::Value(server.relay()), kServiceHostScannerRelay);
    openAddWindow();
    // Declared outside the callback, so the phone stays online until the test ends, and after the
    // server, so it is destroyed first.
    std::unique_ptr<testsupport::XmppPhone> phone;
    bool shown = false;
    uitest::answerNextModal<QWidget>([&](QWidget* pairing) {
        auto* status = child<QLabel>(pairing, "connectionStatus");
        auto* problem = child<QLabel>(pairing, "connectionProblem");
        QTest::keyClicks(child<QLineEdit>(pairing, "pindleIDTextField"), QStringLiteral("A1B2C3"));
        child<QPushButton>(pairing, "saveIDClicked:")->click();
        child<QPushButton>(pairing, "connect:")->click();
        // The phone is started only after the server-only status was seen; with the phone already
        // online that status might pass too quickly to be caught.
        ASSERT_TRUE(uitest::pumpUntil([&] { return CBXMPP::sharedCBXMPP().currentStatus() == CBXMPP::kServerOnly; },
                                      seconds(20)));
        phone = std::make_unique<testsupport::XmppPhone>("phone", "phone-secret", testsupport::XmppServer::kDomain,
                                                         server.port());
        ASSERT_TRUE(phone->waitUntilOnline());
        ASSERT_TRUE(uitest::pumpUntil([&] { return CBXMPP::sharedCBXMPP().currentStatus() == CBXMPP::kConnected; },
                                      seconds(20)));
        // The window shows the pairing once its status notice has reached it (a loaded machine shows it later).
        ASSERT_TRUE(
            uitest::pumpUntil([&] { return status->text() == QStringLiteral("Connected to Pindle"); }, seconds(20)))
            << status->text().toStdString();
        const QString connected = status->text();
        server.stopAnswering();
        // Silence can begin just after an answered ping, so noticing it may take a whole ping
        // interval plus the time allowed for the answer. The 5 seconds on top are slack for a slow
        // machine.
        shown = uitest::pumpUntil([&] { return status->text() == QStringLiteral("Disconnected"); },
                                  seconds(static_cast<int>(CBXMPP::kPingInterval + CBXMPP::kAnswerTimeout) + 5));
        EXPECT_NE(connected, status->text());
        EXPECT_TRUE(problem->isVisible());
        EXPECT_NE(problem->text().toStdString().find("stopped answering"), std::string::npos)
            << problem->text().toStdString();
        uitest::saveScreenshot(pairing, "pairing-window-relay-silent");
        server.answerAgain();
        child<QPushButton>(pairing, "close:")->click();
    });
    window_->phoneScannerButton()->click();
    EXPECT_TRUE(shown);
    EXPECT_NE(scannerStatusLine(), QStringLiteral("Scanner: KWO Pindle active"));
}

// The settings file cannot take the scanner ID (a folder stands at its name): Apply and Clear each say what was not
// kept and what that means at the next start; the ID counts for this run.
TEST_F(ScannerWindowsTest, AScannerIDTheSettingsFileDoesNotTakeIsTold) {
    std::optional<std::string> settingsPath = CBSettingsManager::settingsFilePath();
    ASSERT_TRUE(settingsPath);
    // A folder cannot be made where a file of that name exists, so the file goes first.
    // create_directories returns true only if it really made the folder.
    std::filesystem::remove(*settingsPath);
    ASSERT_TRUE(std::filesystem::create_directories(*settingsPath));
    testsupport::ScriptedMessageService messages;
    // Alerts come up in the middle of the callback, where nothing else would answer them.
    messages.acceptAlertsByDefault();
    openAddWindow();
    std::vector<std::string> buttons;
    uitest::answerNextModal<QWidget>([&](QWidget* pairing) {
        QTest::keyClicks(child<QLineEdit>(pairing, "pindleIDTextField"), QStringLiteral("A1B2C3"));
        auto* apply = child<QPushButton>(pairing, "saveIDClicked:");
        // The same button is clicked twice, first as Apply and then as Clear. Its text is noted
        // after each click, so "Clear" followed by "Apply" shows that the ID was taken and dropped
        // in memory although the file refused both times.
        apply->click();
        buttons.push_back(apply->text().toStdString());
        uitest::saveScreenshot(pairing, "pairing-window-id-not-saved");
        apply->click();
        buttons.push_back(apply->text().toStdString());
        child<QPushButton>(pairing, "close:")->click();
    });
    window_->phoneScannerButton()->click();
    EXPECT_EQ(buttons, (std::vector<std::string>{"Clear", "Apply"}));
    // One alert for each click; the count is asserted because the lines below index into the list.
    ASSERT_EQ(messages.alerts().size(), 2u);
    EXPECT_EQ(messages.alerts()[0].message, "The scanner ID could not be saved.");
    EXPECT_NE(messages.alerts()[0].informativeText.find("at the next start the scanner is not paired"),
              std::string::npos)
        << messages.alerts()[0].informativeText;
    EXPECT_EQ(messages.alerts()[1].message, "The scanner ID could not be removed from the settings.");
    // Frees the name again, so that later tests can write their settings.
    std::filesystem::remove_all(*settingsPath);
}

// Connect with nothing answering at the relay's address: the window says why it stays "Disconnected".
TEST_F(ScannerWindowsTest, ConnectWithTheRelayDownSaysWhyItStaysDisconnected) {
    // A port on which nothing listens, so connecting fails at once and needs no outside network.
    const std::string relay = "127.0.0.1:" + std::to_string(testsupport::closedLoopbackPort());
    platform::UserDefaults::standard().setObject(platform::Value(relay), kServiceHostScannerRelay);
    openAddWindow();
    bool told = false;
    uitest::answerNextModal<QWidget>([&](QWidget* pairing) {
        auto* problem = child<QLabel>(pairing, "connectionProblem");
        EXPECT_FALSE(problem->isVisible());
        QTest::keyClicks(child<QLineEdit>(pairing, "pindleIDTextField"), QStringLiteral("A1B2C3"));
        child<QPushButton>(pairing, "saveIDClicked:")->click();
        child<QPushButton>(pairing, "connect:")->click();
        told = uitest::pumpUntil([&] { return problem->isVisible(); }, seconds(20));
        EXPECT_EQ(child<QLabel>(pairing, "connectionStatus")->text(), QStringLiteral("Disconnected"));
        const std::string reason = problem->text().toStdString();
        // rfind with position 0 finds the text only at the very start, so this checks how the
        // reason begins, relay address included.
        EXPECT_EQ(reason.rfind("The scanner relay " + relay + " could not be reached", 0), 0u) << reason;
        EXPECT_NE(reason.find("the program keeps trying."), std::string::npos) << reason;
        uitest::saveScreenshot(pairing, "pairing-window-relay-down");
        // The person's own Disconnect ends the retries and the reason with them.
        CBXMPP::sharedCBXMPP().disconnect();
        // Posted by hand so that the window hears of the new status now; the check follows without
        // running the event loop.
        platform::NotificationCenter::defaultCenter().postNotificationName(
            kPindleScannerChangeStatus, platform::Value(static_cast<int64_t>(CBXMPP::kDisconnected)));
        EXPECT_FALSE(problem->isVisible());
        child<QPushButton>(pairing, "close:")->click();
    });
    window_->phoneScannerButton()->click();
    EXPECT_TRUE(told);
}

// What the wand types for one field.
std::string wandField(const std::string& text) {
    // Each byte is XORed with 0x43, the result written in Base64 without its padding, and the case
    // of the letters swapped. "IBN" gives the bytes 0A 01 0D, in Base64 "CgEN", and is typed as
    // "cGen". The ten digits of the first field leave two '=' to strip.
    std::vector<uint8_t> bytes;
    for (char c : text) bytes.push_back(static_cast<uint8_t>(c) ^ 0x43);
    std::string base64 = platform::Base64::encode(bytes);
    while (!base64.empty() && base64.back() == '=') base64.pop_back();
    // Digits and the signs of Base64 have no case and pass through unchanged.
    for (char& c : base64) c = std::islower(static_cast<unsigned char>(c)) ? std::toupper(c) : std::tolower(c);
    return base64;
}

TEST_F(ScannerWindowsTest, FindScannerShowsWhatItFoundAndAWandScanLandsInTheQueue) {
    openAddWindow();
    bool found = false;
    uitest::answerNextModal<QWidget>([&](QWidget* dialog) {
        EXPECT_EQ(dialog->objectName(), QStringLiteral("scannerDialog"));
        EXPECT_EQ(child<QLabel>(dialog, "scannerName")->text(), QStringLiteral("No Scanner"));
        EXPECT_EQ(child<QLabel>(dialog, "scannerDialogText")->text(), QStringLiteral("No Scanner Found"));
        uitest::saveScreenshot(dialog, "find-scanner-dialog");
        // While the dialog is open a wand scan is taken, so one can be tried out.
        std::string typed =
            "." + wandField("0123456789") + "." + wandField("IBN") + "." + wandField("978030640615") + ".";
        QWindow* window = dialog->windowHandle();
        // F10 comes before the scan and Return after it; between them are three encoded fields,
        // each set off by dots: a number, the kind of code and the code.
        QTest::keyClick(window, Qt::Key_F10);
        for (char c : typed) QTest::keyClick(window, c);
        QTest::keyClick(window, Qt::Key_Return);
        found = true;
        child<QPushButton>(dialog, "closeScannerDialog:")->click();
        // The wand sent twelve digits and the queue must hold thirteen. Weighted 1 and 3 in turn,
        // 978030640615 adds up to 93, so the check digit that reaches 100 is 7. The answer is
        // registered here because the add window may come up as soon as the dialog is gone, before
        // the click below returns.
        expectQueuedInAddWindow("9780306406157", "add-window-wand-barcode-queued");
    });
    window_->findScannerButton()->click();
    ASSERT_TRUE(found);
    EXPECT_EQ(CBScannerDialog::openDialog(), nullptr);
    ASSERT_TRUE(uitest::pumpUntil([&] { return queued_; }, seconds(10)));
    // Without a wand and outside Find Scanner, F10 is an ordinary key again.
    EXPECT_FALSE(CBSubsystemSeams::shared().offerKeyEventToScanner(CBKeyEvent{true, false, 0, "", Qt::Key_F10}));
}

TEST_F(ScannerWindowsTest, TheWebcamWindowWithoutACameraSaysSoAndStaysUsable) {
    openAddWindow();
    ASSERT_TRUE(window_->webcamButton()->isEnabled());
    bool shown = false;
    uitest::answerNextModal<QWidget>([&](QWidget* webcam) {
        auto* noCamera = child<QLabel>(webcam, "noCameraLabel");
        EXPECT_TRUE(noCamera->isVisible());
        EXPECT_EQ(noCamera->text(), QStringLiteral("No camera found"));
        EXPECT_EQ(child<QLineEdit>(webcam, "barcodeField")->text(), QStringLiteral("1234567"));
        child<QPushButton>(webcam, "showAdvancedPanel:")->click();
        // The panel is a window of its own, not a child looked up in webcam, so it is searched for
        // among the windows shown.
        QWidget* panel = uitest::shownWindowNamed(QStringLiteral("advancedPanel"));
        EXPECT_NE(panel, nullptr);
        if (panel) {
            EXPECT_TRUE(panel->findChild<QTextEdit*>(QStringLiteral("infoView"))
                            ->toPlainText()
                            .startsWith(QStringLiteral("Webcams: \n")));
            uitest::saveScreenshot(panel, "webcam-advanced-panel");
        }
        uitest::saveScreenshot(webcam, "webcam-window-no-camera");
        shown = true;
        child<QPushButton>(webcam, "close:")->click();
    });
    window_->webcamButton()->click();
    EXPECT_TRUE(shown);
    // The test never closed the panel itself: closing the webcam window has to take it along.
    EXPECT_EQ(uitest::shownWindowNamed(QStringLiteral("advancedPanel")), nullptr);
}

// Adds a main window beside the add window, on the same document and delegate, so that one status
// notice can be followed in both the pairing window and the toolbar.
class ScannerMainWindowTest : public ScannerWindowsTest {
protected:
    void openMainWindow() {
        main_ = std::make_unique<CBLayoutWindowController>(CBLayoutWindowController::Commands{}, delegate_);
        main_->resize(1100, 700);
        main_->show();
        main_->setDocument(document_);
        main_->mainWindowDidLoadDatabase();
        // Gives work queued while the database was loading a turn of the event loop before the
        // test looks at the window.
        uitest::pumpFor(std::chrono::milliseconds(50));
    }
    void TearDown() override {
        // The main window shows document_, so it goes before the base fixture takes its own things
        // down.
        main_.reset();
        ScannerWindowsTest::TearDown();
    }
    std::unique_ptr<CBLayoutWindowController> main_;
};

TEST_F(ScannerMainWindowTest, ItemsScannersOpensThePairingWindowWhichFollowsEveryStatus) {
    openMainWindow();
    QAction* scanners = main_->actionNamed(QStringLiteral("Scanners…"));
    ASSERT_NE(scanners, nullptr);
    // Brings the menu's enabled states up to date by hand, as no menu is opened here.
    main_->validateCommands();
    ASSERT_TRUE(scanners->isEnabled());
    EXPECT_EQ(main_->pindleToolbarItem()->toolTip(), QStringLiteral("Connect to KWO Pindle"));

    std::optional<std::string> settingsPath = CBSettingsManager::settingsFilePath();
    ASSERT_TRUE(settingsPath);
    bool done = false;
    uitest::answerNextModal<QWidget>([&](QWidget* pairing) {
        auto* apply = child<QPushButton>(pairing, "saveIDClicked:");
        auto* status = child<QLabel>(pairing, "connectionStatus");
        // An empty field stores nothing.
        apply->click();
        EXPECT_EQ(apply->text(), QStringLiteral("Apply"));
        // A new manager built on the path has to read the file, so this checks what is on disk and
        // not what the shared manager remembers.
        EXPECT_FALSE(CBSettingsManager(*settingsPath).getObjectForKey(kPreferencesBuddyID));
        QTest::keyClicks(child<QLineEdit>(pairing, "pindleIDTextField"), QStringLiteral("Z9Y8"));
        apply->click();
        EXPECT_EQ(CBSettingsManager(*settingsPath).getObjectForKey(kPreferencesBuddyID), "Z9Y8");

        // Raw status numbers with what each must show. 4 and 5 share one text, and only 3 and 1
        // have a tooltip other than the invitation to connect.
        struct Shown {
            int status;
            const char* text;
            const char* toolTip;
        } shown[] = {{0, "Not Connected", "Connect to KWO Pindle"},
                     {3, "Connected to Server", "Connected to Pindle Server"},
                     {1, "Connected to Pindle", "KWO Pindle is ready to use"},
                     {2, "Disconnected", "Connect to KWO Pindle"},
                     {5, "Wrong Pindle ID", "Connect to KWO Pindle"},
                     {4, "Wrong Pindle ID", "Connect to KWO Pindle"}};
        for (const Shown& s : shown) {
            SCOPED_TRACE(s.status);
            // No real connection is involved: the notice alone must change both windows, and
            // before this call returns, as the checks follow without pumping events.
            platform::NotificationCenter::defaultCenter().postNotificationName(
                kPindleScannerChangeStatus, platform::Value(static_cast<int64_t>(s.status)));
            EXPECT_EQ(status->text(), QString::fromUtf8(s.text));
            EXPECT_EQ(main_->pindleToolbarItem()->toolTip(), QString::fromUtf8(s.toolTip));
            // Disconnect is offered only in the two statuses whose text begins with "Connected".
            EXPECT_EQ(child<QPushButton>(pairing, "disconnect:")->isEnabled(), s.status == 1 || s.status == 3);
            uitest::saveScreenshot(pairing, "pairing-window-status-" + std::to_string(s.status));
        }
        // Clear forgets the ID on disk at once.
        apply->click();
        EXPECT_EQ(apply->text(), QStringLiteral("Apply"));
        EXPECT_FALSE(CBSettingsManager(*settingsPath).getObjectForKey(kPreferencesBuddyID));
        done = true;
        pairing->close();
    });
    scanners->trigger();
    EXPECT_TRUE(done);
}

}  // namespace
}  // namespace trovex::ui
