// The program's windows under a real X server with a window manager, where window activation and the
// keyboard behave as on a desktop (the offscreen platform activates whatever asks). The test starts Xvfb
// and openbox on a free display, runs the scenario in a child of this test program on that display, and
// stops them again.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolBar>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "FileDialogAnswer.h"
#include "core/document/CBApplication.h"
#include "core/document/CBMovieApplicationDelegate.h"
#include "core/document/DocumentTestSupport.h"
#include "core/online/CBMovieSearchController.h"
#include "core/registry/CBMovieRegistryRows.h"
#include "core/support/CBMessageService.h"
#include "platform/UserDefaults.h"
#include "ui/CBApplicationMain.h"
#include "ui/CBApplicationQt.h"
#include "ui/UiTestSupport.h"
#include "ui/browse/CBLayoutWindowController.h"
#include "ui/document/CBApplicationShellQt.h"
#include "ui/document/CBMessagePanelService.h"
#include "ui/online/CBAddAutomaticallyMovie.h"
#include "ui/online/CBAddWindows.h"

namespace trovex::ui {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kChildMarker = "TROVEX_UNDER_WINDOW_MANAGER";

std::string readFile(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The program's full path when it is on PATH.
std::optional<std::string> findProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream folders(path ? path : "/usr/bin:/bin");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        fs::path candidate = fs::path(folder.empty() ? "." : folder) / name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
    }
    return std::nullopt;
}

// A process started with its output in a log file; stopped (SIGTERM, then SIGKILL) when it goes.
class Process {
public:
    Process() = default;
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;
    ~Process() { stop(); }

    // Runs argv with the extra environment; keepFd stays open in the child (for -displayfd).
    void start(const std::vector<std::string>& argv, const std::vector<std::pair<std::string, std::string>>& env,
               const fs::path& log, int keepFd = -1) {
        pid_ = fork();
        if (pid_ != 0) return;
        for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
        // A scenario child runs its one chosen test, whichever share of the cases this process runs.
        for (const char* name : {"GTEST_TOTAL_SHARDS", "GTEST_SHARD_INDEX", "GTEST_SHARD_STATUS_FILE"}) unsetenv(name);
        int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (out >= 0) {
            dup2(out, STDOUT_FILENO);
            dup2(out, STDERR_FILENO);
        }
        int devnull = ::open("/dev/null", O_RDONLY);
        if (devnull >= 0) dup2(devnull, STDIN_FILENO);
        if (keepFd >= 0) fcntl(keepFd, F_SETFD, 0);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    // Waits for the process to end by itself; its exit status, or nullopt when the time ran out.
    std::optional<int> wait(std::chrono::seconds limit) {
        auto deadline = Clock::now() + limit;
        while (pid_ > 0 && Clock::now() < deadline) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return std::nullopt;
    }
    bool running() { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }
    void stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        if (!wait(std::chrono::seconds(5))) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
};

// An X server (Xvfb) on a display it picks itself, with openbox managing its windows.
class WindowManagerSession {
public:
    // Empty when both programs are installed; else what is missing.
    static std::string missingPrograms() {
        std::string missing;
        for (const char* name : {"Xvfb", "openbox", "xprop"})
            if (!findProgram(name)) missing += std::string(missing.empty() ? "" : ", ") + name;
        return missing;
    }

    // Starts both; false with the reason (and the logs) when either does not come up.
    bool start(const fs::path& folder, std::string* why) {
        fs::create_directories(folder);
        log_ = folder / "x-session.log";
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return fail(why, "no pipe");
        xserver_.start({*findProgram("Xvfb"), "-displayfd", std::to_string(fds[1]), "-screen", "0", "1280x1024x24",
                        "-nolisten", "tcp", "-noreset"},
                       {}, log_, fds[1]);
        ::close(fds[1]);
        std::string number;
        auto deadline = Clock::now() + std::chrono::seconds(20);
        while (Clock::now() < deadline && number.find('\n') == std::string::npos) {
            pollfd p{fds[0], POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            char buffer[32];
            ssize_t n = ::read(fds[0], buffer, sizeof buffer);
            if (n <= 0) break;
            number.append(buffer, static_cast<size_t>(n));
        }
        ::close(fds[0]);
        if (number.find('\n') == std::string::npos) return fail(why, "Xvfb gave no display");
        display_ = ":" + number.substr(0, number.find('\n'));

        // openbox runs its start-up command once it manages the screen.
        fs::path ready = folder / "openbox-ready";
        fs::remove(ready);
        windowManager_.start({*findProgram("openbox"), "--sm-disable", "--startup", "touch " + ready.string()},
                             {{"DISPLAY", display_}}, log_);
        deadline = Clock::now() + std::chrono::seconds(20);
        while (Clock::now() < deadline && !fs::exists(ready) && windowManager_.running())
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (!fs::exists(ready)) return fail(why, "openbox did not start");
        return true;
    }
    const std::string& display() const { return display_; }
    std::string log() const { return readFile(log_); }

private:
    bool fail(std::string* why, const std::string& text) {
        *why = text + "\n" + log();
        return false;
    }

    fs::path log_;
    std::string display_;
    Process xserver_;  // declared first: stopped last
    Process windowManager_;
};

// Runs one scenario of this program (a disabled test of the suite below) on the session's display.
void runScenarioUnderWindowManager(const std::string& scenario) {
    std::string missing = WindowManagerSession::missingPrograms();
    if (!missing.empty())
        GTEST_SKIP() << "Not installed: " << missing << " (scripts/install-deps installs Xvfb and openbox)";
    fs::path folder = fs::path(std::getenv("HOME")) / "window-manager" / scenario;
    WindowManagerSession session;
    std::string why;
    ASSERT_TRUE(session.start(folder, &why)) << why;

    fs::path output = folder / "scenario.log";
    Process child;
    child.start({fs::read_symlink("/proc/self/exe").string(), "--gtest_also_run_disabled_tests",
                 "--gtest_filter=UnderWindowManager.DISABLED_" + scenario},
                {{"DISPLAY", session.display()}, {"QT_QPA_PLATFORM", "xcb"}, {kChildMarker, "1"}}, output);
    std::optional<int> status = child.wait(std::chrono::seconds(120));
    EXPECT_TRUE(status) << "the scenario did not end\n" << readFile(output);
    EXPECT_EQ(status.value_or(-1), 0) << readFile(output) << session.log();
    EXPECT_NE(readFile(output).find("[  PASSED  ] 1 test"), std::string::npos) << readFile(output);
}

// ---- The scenarios: they run in the child, on the X server ----

// Chooses path in the next file chooser, as typed into its name field over what it proposed.
using uitest::chooseInNextFileDialog;

class UnderWindowManager : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv(kChildMarker)) GTEST_SKIP() << "runs only on the X server its test starts";
        uitest::application();
        documenttest::freshDefaults();
        CBMessageService::setShared(&panels_);
        delegate_.init();
        shell_ = std::make_unique<CBApplicationShellQt>(uitest::application(), delegate_);
    }
    void TearDown() override {
        if (shell_) shell_->terminate();
        shell_.reset();
        if (subsystemsInstalled_) uninstallSubsystems();
        CBMessageService::setShared(nullptr);
    }

    CBLayoutWindowController* window() const { return shell_->layoutController(); }
    std::string openPath() const {
        CBDocument* document = CBApplication::shared().mainWindowDocument();
        return document && document->fileURL() ? *document->fileURL() : std::string();
    }
    // The main window is the active window and has the keyboard focus, as a person would type into it, and
    // keeps it once the window system has caught up (activation arrives from the window manager later).
    ::testing::AssertionResult keyboardIsOnTheMainWindow() {
        auto mainHasKeyboard = [this] {
            return QApplication::activeWindow() == window() &&
                   QGuiApplication::focusWindow() == window()->windowHandle();
        };
        bool kept = uitest::pumpUntil(mainHasKeyboard, std::chrono::seconds(5));
        if (kept) {
            QGuiApplication::sync();
            kept = !uitest::pumpUntil([&] { return !mainHasKeyboard(); }, std::chrono::milliseconds(500));
        }
        if (kept) return ::testing::AssertionSuccess();
        QWidget* other = QApplication::activeWindow();
        QWindow* focus = QGuiApplication::focusWindow();
        return ::testing::AssertionFailure()
               << "the active window is " << (other ? other->metaObject()->className() : "none") << " \""
               << (other ? other->windowTitle().toStdString() : "") << "\", the keyboard goes to "
               << (focus ? focus->title().toStdString() : "no window");
    }
    // A key pressed with Ctrl, delivered where the window system sends the keyboard.
    void pressControl(Qt::Key key) {
        QWindow* focus = QGuiApplication::focusWindow();
        ASSERT_NE(focus, nullptr) << "no window has the keyboard";
        QTest::keyClick(focus, key, Qt::ControlModifier);
    }

    // The program's windows from the bottom of the window manager's stack to its top, as it stacks them.
    static std::vector<QWidget*> stackedWindows() {
        std::string listed;
        if (FILE* pipe = popen("xprop -root _NET_CLIENT_LIST_STACKING", "r")) {
            char buffer[4096];
            size_t n = 0;
            while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) listed.append(buffer, n);
            pclose(pipe);
        }
        std::vector<QWidget*> stacked;
        std::stringstream words(listed.substr(std::min(listed.size(), listed.find('#'))));
        std::string word;
        while (words >> word) {
            if (word.rfind("0x", 0) != 0) continue;
            const WId id = std::stoull(word, nullptr, 16);
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (widget->isVisible() && widget->internalWinId() == id) stacked.push_back(widget);
        }
        return stacked;
    }
    static ptrdiff_t levelOf(const std::vector<QWidget*>& stacked, const QWidget* window) {
        auto found = std::find(stacked.begin(), stacked.end(), window);
        return found == stacked.end() ? -1 : found - stacked.begin();
    }

    CBMessagePanelService panels_;
    CBMovieApplicationDelegate delegate_{std::make_shared<CBMovieRegistryRows>(), CBApplication::shared()};
    std::unique_ptr<CBApplicationShellQt> shell_;
    bool subsystemsInstalled_ = false;
};

TEST_F(UnderWindowManager, DISABLED_TheMainWindowHasTheKeyboardAfterOpenSaveAsAndAFailedOpen) {
    shell_->launch();
    ASSERT_TRUE(uitest::pumpUntil([this] { return delegate_.hasFinishedLaunching(); }, std::chrono::seconds(20)));
    const fs::path original(openPath());
    ASSERT_FALSE(original.empty());
    ASSERT_TRUE(keyboardIsOnTheMainWindow()) << "after the launch";
    ASSERT_TRUE(window()->closeAction()->shortcuts().contains(QKeySequence(Qt::CTRL | Qt::Key_W)));

    // Save As, then Open: the chosen collection is open, and Ctrl+W closes it.
    struct Step {
        const char* what;
        QAction* action;
        fs::path chosen;
    };
    for (const Step& step : {Step{"save-as", window()->saveAsAction(), original.parent_path() / "Copy.tqbx"},
                             Step{"open", window()->openAction(), original}}) {
        SCOPED_TRACE(step.what);
        chooseInNextFileDialog(step.chosen);
        step.action->trigger();
        ASSERT_EQ(fs::path(openPath()), step.chosen);
        EXPECT_TRUE(keyboardIsOnTheMainWindow());
        uitest::saveScreenshot(window(), std::string("window-manager-after-") + step.what);
        pressControl(Qt::Key_W);
        EXPECT_EQ(openPath(), "") << "Ctrl+W";
    }

    // A failed open: the alert is answered, then Ctrl+Q quits.
    const fs::path plain = original.parent_path() / "Plain folder";
    fs::create_directories(plain);
    chooseInNextFileDialog(plain);
    std::string alert;
    uitest::answerNextModal<QMessageBox>([&alert](QMessageBox* box) {
        uitest::saveScreenshot(box, "window-manager-failed-open-alert");
        alert = box->text().toStdString();
        box->buttons().front()->click();
    });
    window()->openAction()->trigger();
    EXPECT_EQ(alert, "The collection could not be opened.");
    EXPECT_TRUE(keyboardIsOnTheMainWindow()) << "after a failed open";
    pressControl(Qt::Key_Q);
    EXPECT_TRUE(shell_->isQuitting()) << "Ctrl+Q after a failed open";
}

// The add window's warning belongs to it: while it waits, a click on the main window does not lift the main
// window between them, and once it is answered the add window has the keyboard again.
TEST_F(UnderWindowManager, DISABLED_TheAddWindowStaysOverTheMainWindowWhileItsWarningIsOpen) {
    // Nothing answers on this port: a search ends in the add window's connection warning.
    for (const char* key : {"kServiceHostMovieXML", "kServiceHostOnlineDatabase", "kServiceHostMakerSite"})
        platform::UserDefaults::standard().setObject(platform::Value(std::string("http://127.0.0.1:9")), key);
    // The windows the program installs at start, the add window among them.
    installSubsystems(delegate_, CBApplication::shared());
    subsystemsInstalled_ = true;
    shell_->launch();
    ASSERT_TRUE(uitest::pumpUntil([this] { return delegate_.hasFinishedLaunching(); }, std::chrono::seconds(20)));
    ASSERT_TRUE(keyboardIsOnTheMainWindow()) << "after the launch";
    QAction* add = nullptr;
    for (QAction* action : window()->mainToolBar()->actions())
        if (action->text() == QStringLiteral("Add")) add = action;
    ASSERT_NE(add, nullptr);

    QWidget* addWindow = nullptr;
    QWidget* owner = nullptr;
    const QWidget* warningBox = nullptr;  // gone once answered: compared, never used
    QString warning;
    std::vector<QWidget*> whileOpen;
    std::vector<QWidget*> answered;
    QWidget* activeAfterwards = nullptr;
    bool finished = false;
    uitest::answerNextModal<QWidget>([&](QWidget* dialog) {
        addWindow = dialog;
        std::shared_ptr<CBAddAutomaticallyMovie> controller =
            CBAddWindows::addWindowFor(*CBApplication::shared().mainWindowDocument());
        ASSERT_EQ(controller->window(), dialog);
        // The queue hidden, so that Return searches at once.
        if (!controller->searchController().searchAllHidden()) controller->queueToggle()->click();
        QLineEdit* title = controller->titleTextField();
        title->setFocus();
        QTest::keyClicks(title, QStringLiteral("alien"));
        uitest::answerNextModal<QMessageBox>([&](QMessageBox* box) {
            owner = box->parentWidget();
            warningBox = box;
            warning = box->text();
            // A click on the main window, as a person makes it while the warning waits.
            window()->raise();
            window()->activateWindow();
            uitest::pumpUntil([] { return false; }, std::chrono::milliseconds(800));
            whileOpen = stackedWindows();
            uitest::saveScreenshot(box, "window-manager-add-window-warning");
            box->escapeButton()->click();
            QTimer::singleShot(800, [&] {
                answered = stackedWindows();
                activeAfterwards = QApplication::activeWindow();
                addWindow->close();
                finished = true;
            });
        });
        QTest::keyClick(title, Qt::Key_Return);
    });
    add->trigger();
    ASSERT_TRUE(uitest::pumpUntil([&] { return finished; }, std::chrono::seconds(30)));
    ASSERT_NE(addWindow, nullptr);
    EXPECT_EQ(warning, QStringLiteral("Internet Connection Error"));
    EXPECT_EQ(owner, addWindow) << "the warning belongs to the window it is about";
    ASSERT_EQ(whileOpen.size(), 3u);
    EXPECT_LT(levelOf(whileOpen, window()), levelOf(whileOpen, addWindow)) << "main window lifted over the add window";
    EXPECT_EQ(whileOpen.back(), warningBox) << "the warning on top";
    EXPECT_LT(levelOf(answered, window()), levelOf(answered, addWindow)) << "after the warning";
    EXPECT_EQ(activeAfterwards, addWindow);
}

TEST(WindowManagerTest, TheAddWindowStaysOverTheMainWindowWhileItsWarningIsOpen) {
    runScenarioUnderWindowManager("TheAddWindowStaysOverTheMainWindowWhileItsWarningIsOpen");
}

TEST(WindowManagerTest, TheMainWindowHasTheKeyboardAfterOpenSaveAsAndAFailedOpen) {
    runScenarioUnderWindowManager("TheMainWindowHasTheKeyboardAfterOpenSaveAsAndAFailedOpen");
}

}  // namespace
}  // namespace trovex::ui
