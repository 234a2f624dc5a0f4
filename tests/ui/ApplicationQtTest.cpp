/*
 * Sends real key and mouse events to a window and checks what the Qt application layer does with
 * them before and after they reach the focused text field. The fixture builds the window, waits
 * for it to become active and counts shift notifications, while single tests plug a scanner into
 * the shared seam that sees keys first. Other tests cover modifier flags, the default font and its
 * storage, the main queue inside Qt's event loop, and the caret's blink limit. Much of the state
 * is process-wide (seams, defaults, style hints), so what a test installs there has to be taken
 * out again.
 */
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QLineEdit>
#include <QStyleHints>
#include <QTest>
#include <QVBoxLayout>

#include <atomic>
#include <filesystem>
#include <thread>

#include "core/document/CBApplication.h"
#include "core/document/CBSubsystemSeams.h"
#include "core/document/DocumentTestSupport.h"
#include "core/scanners/CBCueCatScanner.h"
#include "core/scanners/CBUsbPresence.h"
#include "platform/MainQueue.h"
#include "platform/NotificationCenter.h"
#include "platform/Timer.h"
#include "platform/UserDefaults.h"
#include "support/TestFiles.h"
#include "ui/CBApplicationQt.h"
#include "ui/CaretBlinkLimit.h"
#include "ui/UiTestSupport.h"

namespace trovex::ui {
namespace {

using platform::MainQueue;
using platform::NotificationCenter;
using std::chrono::milliseconds;

class ApplicationQtTest : public ::testing::Test {
protected:
    void SetUp() override {
        uitest::application();
        // The observer captures this fixture, so TearDown has to remove it by its token; a later
        // notification would otherwise write to a destroyed object.
        token_ = NotificationCenter::defaultCenter().addObserverForName(
            "kShiftKeyPressed", {}, [this](const platform::Notification&) { ++shifts_; });
        window_ = std::make_unique<QWidget>();
        // Owned by window_ through Qt's parent link, so the raw pointer is good for as long as the
        // window lives.
        field_ = new QLineEdit(window_.get());
        (new QVBoxLayout(window_.get()))->addWidget(field_);
        window_->show();
        window_->activateWindow();
        // Keyboard input goes to the active window's focus widget, so focus is set only after
        // activation. If the wait fails, the test body is not run.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
        field_->setFocus();
    }
    void TearDown() override {
        NotificationCenter::defaultCenter().removeObserver(token_);
        // Tests install lambdas that capture their locals by reference. Clearing the seam keeps a
        // later test's keys from calling into a finished test.
        CBSubsystemSeams::shared().scannerHandleEvent = nullptr;
    }
    // A key typed on the window, as the window system delivers it.
    void type(Qt::Key key, Qt::KeyboardModifiers modifiers, const QString& text) {
        // Sent to the native window handle, not to the field, so that the key takes the
        // application's own route to whichever widget has the focus.
        QTest::sendKeyEvent(QTest::Press, window_->windowHandle(), key, text, modifiers);
        QTest::sendKeyEvent(QTest::Release, window_->windowHandle(), key, text, modifiers);
    }

    NotificationCenter::Token token_;
    int shifts_ = 0;
    std::unique_ptr<QWidget> window_;
    QLineEdit* field_ = nullptr;
};

TEST_F(ApplicationQtTest, AShiftedKeyIsAnnouncedOnceAndTheScannerSeesEveryKeyFirst) {
    type(Qt::Key_A, Qt::ShiftModifier, QStringLiteral("A"));
    EXPECT_EQ(shifts_, 1);
    EXPECT_EQ(field_->text(), QStringLiteral("A"));
    type(Qt::Key_B, Qt::MetaModifier, QString());
    type(Qt::Key_C, Qt::NoModifier, QStringLiteral("c"));
    EXPECT_EQ(shifts_, 1);  // Command alone, or no modifier, is not announced
    EXPECT_EQ(field_->text(), QStringLiteral("Ac"));

    // While the scanner reads a barcode it swallows the keystrokes; the shift is still announced.
    std::string scanned;
    CBSubsystemSeams::shared().scannerHandleEvent = [&](const CBKeyEvent& key) {
        // One typed key arrives as a press and a release; taking characters from the press alone
        // gives "!2" with each character once.
        if (key.keyDown) scanned += key.characters;
        return true;  // key-up too: the scan's keys never reach a window
    };
    type(Qt::Key_1, Qt::ShiftModifier, QStringLiteral("!"));
    type(Qt::Key_2, Qt::NoModifier, QStringLiteral("2"));
    EXPECT_EQ(scanned, "!2");
    EXPECT_EQ(shifts_, 2);
    EXPECT_EQ(field_->text(), QStringLiteral("Ac"));
}

// A wand's capture ends at any mouse event, a mere move included: the keys after it are typed into the field.
TEST_F(ApplicationQtTest, AMouseMoveDuringAScanEndsTheCapture) {
    testsupport::TemporaryFolder bus("trovex-usb-bus");
    std::filesystem::create_directories(bus.path() + "/1-1");
    ASSERT_TRUE(testsupport::writeFile(bus.path() + "/1-1/idVendor", "0458\n"));
    ASSERT_TRUE(testsupport::writeFile(bus.path() + "/1-1/idProduct", "0101\n"));
    // The bus files hold the ids in hexadecimal and the constructor takes numbers: 0x0458 is 1112
    // and 0x0101 is 257, so the temporary folder looks like a plugged-in device.
    CBCueCatScanner scanner(std::make_unique<CBUsbPresence>(1112, 257, bus.path()));
    ASSERT_TRUE(scanner.isConnected());
    CBSubsystemSeams::shared().scannerHandleEvent = [&](const CBKeyEvent& event) { return scanner.handleEvent(event); };
    // F10 and the letter after it are both held back by the scanner, which is why the field is
    // still empty when the capture is checked.
    type(Qt::Key_F10, Qt::NoModifier, QString());
    type(Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    EXPECT_TRUE(scanner.isScanning());
    EXPECT_EQ(field_->text(), QString());
    QTest::mouseMove(window_->windowHandle(), QPoint(5, 5));
    EXPECT_FALSE(scanner.isScanning());
    type(Qt::Key_B, Qt::NoModifier, QStringLiteral("b"));
    EXPECT_EQ(field_->text(), QStringLiteral("b"));
}

TEST_F(ApplicationQtTest, ModifierKeysBecomeTheCoresFlags) {
    EXPECT_EQ(CBApplicationQt::modifierFlagsOf(Qt::ShiftModifier | Qt::AltModifier),
              uint64_t(kModifierShift | kModifierOption));
    // Control stays Control, and Qt's Meta becomes Command. The flags are checked in pairs, so a
    // combination must carry both bits.
    EXPECT_EQ(CBApplicationQt::modifierFlagsOf(Qt::ControlModifier | Qt::MetaModifier),
              uint64_t(kModifierControl | kModifierCommand));
    EXPECT_EQ(CBApplicationQt::modifierFlagsOf(Qt::NoModifier), 0u);
    EXPECT_EQ(CBApplicationQt::launchModifierFlags(), 0u);  // nothing is held in a test
}

TEST_F(ApplicationQtTest, TheDefaultFontGivesTheRowHeightsAndIsStoredForTheOpenDatabase) {
    struct Case {
        double line, table, sourceList;
    };
    // A table row is the line height plus 2, and a source list row is never under 20: 14 gives 16
    // and then 20, 25 gives 27 for both, and 18 lands exactly on 20.
    for (const Case& c : {Case{14.0, 16.0, 20.0}, Case{25.0, 27.0, 27.0}, Case{18.0, 20.0, 20.0}}) {
        double table = CBApplicationQt::tableRowHeightForLineHeight(c.line);
        EXPECT_DOUBLE_EQ(table, c.table);
        EXPECT_DOUBLE_EQ(CBApplicationQt::sourceListRowHeightFor(table), c.sourceList);
    }

    documenttest::freshDefaults();
    CBApplicationQt& app = uitest::application();
    EXPECT_DOUBLE_EQ(app.defaultFont().pointSizeF(), 13.0);
    std::string covers = (std::filesystem::path(std::getenv("HOME")) / "font.tqbx" / "Images").string();
    auto document = std::make_shared<documenttest::FakeDocument>(CBApplication::shared(), covers);
    CBApplication::shared().addDocument(document);

    QFont big(QStringLiteral("DejaVu Serif"));
    big.setPointSizeF(21.0);
    app.setDefaultFont(big);
    EXPECT_EQ(app.defaultFontName(), big.family());
    EXPECT_DOUBLE_EQ(app.tableRowHeight(), QFontMetricsF(big).height() + 2.0);
    EXPECT_DOUBLE_EQ(app.sourceListRowHeight(), std::max(20.0, app.tableRowHeight()));
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    EXPECT_EQ(defaults.stringForKey("kCBPreferencesFontName"), big.family().toStdString());
    EXPECT_DOUBLE_EQ(defaults.doubleForKey("kCBPreferencesFontPointSize"), 21.0);

    // The same font again writes nothing.
    defaults.removeObjectForKey("kCBPreferencesFontName");
    app.setDefaultFont(big);
    EXPECT_FALSE(defaults.stringForKey("kCBPreferencesFontName"));

    // A database names its font: it comes back when it opens.
    document->setApplicationPreference(platform::Value("DejaVu Sans Mono"), "kCBPreferencesFontName");
    document->setApplicationPreference(platform::Value(9.5), "kCBPreferencesFontPointSize");
    app.restoreFontFromPreferences(*document);
    EXPECT_EQ(app.defaultFont().family(), QStringLiteral("DejaVu Sans Mono"));
    EXPECT_DOUBLE_EQ(app.defaultFont().pointSizeF(), 9.5);
    // The application is shared by the whole process, so the document must not stay registered
    // after the test.
    CBApplication::shared().removeDocument(document.get());
}

TEST_F(ApplicationQtTest, TheMainQueueRunsInsideQtsEventLoop) {
    std::atomic<bool> ran{false};
    std::thread poster([&] { MainQueue::async([&] { ran = true; }); });
    // Joining first means the block is already queued when the loop is pumped, so the wait below
    // tests only that Qt's loop runs it.
    poster.join();
    EXPECT_TRUE(uitest::pumpUntil([&] { return ran.load(); }));

    double start = MainQueue::now();
    double firedAt = 0;
    auto timer = platform::Timer::scheduled(0.15, false, [&] { firedAt = MainQueue::now(); });
    EXPECT_TRUE(uitest::pumpUntil([&] { return firedAt > 0; }));
    // Only the lower bound is checked, since a busy machine may fire the timer late but it must
    // not fire early.
    EXPECT_GE(firedAt - start, 0.15);

    // The end of every batch of events closes what the undo manager groups by event.
    int ends = 0;
    MainQueue::HookId hook = MainQueue::addEndOfEventHook([&] { ++ends; });
    QTest::keyClick(field_, Qt::Key_X);
    uitest::pumpFor(milliseconds(20));
    // The hook refers to a local counter, so it is removed before that counter goes out of scope.
    MainQueue::removeEndOfEventHook(hook);
    EXPECT_GE(ends, 1);
}

TEST_F(ApplicationQtTest, ACaretStopsBlinkingAfterAQuietSpellAndBlinksAgainOnInput) {
    // Read before any limit exists, because the limit changes this application-wide value to 0. It
    // must be above 0, or a stopped caret would look the same as a blinking one.
    const int desktop = QGuiApplication::styleHints()->cursorFlashTime();
    ASSERT_GT(desktop, 0);
    {
        CaretBlinkLimit limit(milliseconds(50));
        EXPECT_TRUE(limit.isBlinking());
        // The quiet spell ends by itself: the caret is shown without blinking.
        EXPECT_TRUE(uitest::pumpUntil([&] { return !limit.isBlinking(); }));
        EXPECT_EQ(QGuiApplication::styleHints()->cursorFlashTime(), 0);

        // Typing, a click and a change of focus each bring the desktop's blink back, and the next spell ends it.
        const std::function<void()> inputs[] = {
            [&] { type(Qt::Key_A, Qt::NoModifier, QStringLiteral("a")); },
            [&] { QTest::mouseClick(field_, Qt::LeftButton); },
            [&] {
                // Focus is dropped first because setting it on a field that already has it changes
                // nothing.
                field_->clearFocus();
                field_->setFocus();
            },
        };
        for (size_t i = 0; i < std::size(inputs); ++i) {
            // Stopped by hand so that each input starts from a still caret and the restored flash
            // time can only come from that input.
            limit.stopBlinking();
            inputs[i]();
            EXPECT_EQ(QGuiApplication::styleHints()->cursorFlashTime(), desktop) << "input " << i;
            EXPECT_TRUE(uitest::pumpUntil([&] { return !limit.isBlinking(); })) << "input " << i;
        }
        // The caret is surely still when the limit is destroyed at the end of this scope, so the
        // last check shows that destruction restores the blink.
        limit.stopBlinking();
    }
    // Gone, it gives the desktop's blink back.
    EXPECT_EQ(QGuiApplication::styleHints()->cursorFlashTime(), desktop);
}

}  // namespace
}  // namespace trovex::ui
