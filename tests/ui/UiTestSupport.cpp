#include "ui/UiTestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QMenu>
#include <QMimeData>
#include <QPixmap>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QWindow>

#include <array>
#include <cstdio>
#include <utility>

#include "core/document/CBApplication.h"
#include "trovex/BuildPaths.h"
#include "ui/CBApplicationMain.h"
#include "ui/CBApplicationQt.h"
#include "ui/MainQueueBridge.h"

namespace trovex::uitest {

// Outside any function and visible to other files, so the compiler keeps the store and the leak checker finds the
// bridge through it.
ui::MainQueueBridge* testMainQueueBridge = nullptr;

ui::CBApplicationQt& application() {
    // Made once and never destroyed: Qt must not be torn down among the other static objects.
    static ui::CBApplicationQt* app = [] {
        static int argc = 1;
        static char name[] = "test_ui";
        static char* argv[] = {name, nullptr};
        auto* made = new ui::CBApplicationQt(argc, argv, CBApplication::shared());
        testMainQueueBridge = new ui::MainQueueBridge;
        QApplication::setWindowIcon(ui::applicationIcon());
        return made;
    }();
    return *app;
}

namespace {

// Waits for events at most a few milliseconds, without spinning.
void turnOnce() {
    // Before the first window test made the application (a case that skipped itself first in its run), there are no
    // events, and a loop started without one never ends.
    if (!QCoreApplication::instance()) {
        QThread::msleep(5);
        return;
    }
    QEventLoop loop;
    QTimer::singleShot(5, &loop, &QEventLoop::quit);
    loop.exec();
}

// A key or mouse press that QTest sends with Ctrl, Shift, Alt or Meta leaves Qt believing the key is still held,
// as no release follows. A view's setCurrentIndex reads the keys held, so in a later test it toggled the row it was
// to choose (the add window's result, the movie a drop goes to) instead: after each test the keys still held are
// released.
class ReleaseHeldKeysAfterEachTest : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo&) override {
        if (!QApplication::instance()) return;
        const Qt::KeyboardModifiers held = QGuiApplication::keyboardModifiers();
        if (held == Qt::NoModifier) return;
        QWindow receiver;
        for (auto [modifier, key] :
             {std::pair{Qt::ControlModifier, Qt::Key_Control}, std::pair{Qt::ShiftModifier, Qt::Key_Shift},
              std::pair{Qt::AltModifier, Qt::Key_Alt}, std::pair{Qt::MetaModifier, Qt::Key_Meta}})
            if (held & modifier) QTest::keyRelease(&receiver, key);
        if (QGuiApplication::keyboardModifiers() != Qt::NoModifier)
            std::fprintf(stderr, "ReleaseHeldKeysAfterEachTest: keys still held after the release\n");
    }
};

const bool releaseHeldKeysInstalled = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new ReleaseHeldKeysAfterEachTest);
    return true;
}();

}  // namespace

bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > limit.count()) return done();
        turnOnce();
    }
    return true;
}

bool chooseMenuItem(QAction* item) {
    if (!item) return false;
    for (QObject* holder : item->associatedObjects())
        if (auto* menu = qobject_cast<QMenu*>(holder)) emit menu->aboutToShow();
    if (!item->isEnabled()) return false;
    item->trigger();
    return true;
}

void pumpFor(std::chrono::milliseconds time) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < time.count()) turnOnce();
}

std::string saveScreenshot(QWidget* window, const std::string& name) {
    QDir().mkpath(QString::fromUtf8(TROVEX_SCREENSHOTS_DIR));
    QString path = QDir(QString::fromUtf8(TROVEX_SCREENSHOTS_DIR)).filePath(QString::fromStdString(name) + ".png");
    window->grab().save(path);
    return path.toStdString();
}

void dropFileOn(QWidget* target, const std::string& file) {
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(file))});
    const QPoint at = target->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction | Qt::LinkAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDropEvent drop(QPointF(at), Qt::CopyAction | Qt::LinkAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
}

QWidget* shownWindowNamed(const QString& name) {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == name && widget->isVisible()) return widget;
    return nullptr;
}

std::string sqlite(const std::string& storePath, const std::string& query) {
    std::string quotedQuery;
    for (char c : query) quotedQuery += c == '\'' ? std::string("'\\''") : std::string(1, c);
    const std::string command = "sqlite3 -batch '" + storePath + "' '" + quotedQuery + "'";
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        std::array<char, 4096> buffer{};
        size_t n = 0;
        while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) out.append(buffer.data(), n);
        pclose(pipe);
    }
    return out;
}

std::string movieRows(const std::string& columns) {
    return "SELECT " + columns +
           " FROM \"Item\" WHERE \"_entity\" = (SELECT number FROM _entities WHERE name = 'Movie')";
}

}  // namespace trovex::uitest
