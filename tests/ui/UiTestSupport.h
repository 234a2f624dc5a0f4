#pragma once

#include <QAction>
#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <functional>
#include <string>

namespace trovex::ui {
class CBApplicationQt;
}

namespace trovex::uitest {

// The test program's one application object (offscreen when QT_QPA_PLATFORM says so), with the main
// queue running in its event loop.
ui::CBApplicationQt& application();

// Turns the event loop until done answers true or the time is up; answers done's last answer.
bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(5));
// Turns the event loop for a while.
void pumpFor(std::chrono::milliseconds time);

// Chooses a menu item as a person does: its menus are opened first, which brings their items' enabled states up
// to date, and the item is triggered only when enabled. Answers whether it was.
bool chooseMenuItem(QAction* item);

// Keeps a picture of the window under the build folder's "screenshots" for a reviewer to look at;
// answers the file's path.
std::string saveScreenshot(QWidget* window, const std::string& name);
// The visible top-level window with that object name; null when none is shown.
QWidget* shownWindowNamed(const QString& name);

// A file dragged from the desktop and dropped on the middle of target (an image well, a list), offering copy or link.
void dropFileOn(QWidget* target, const std::string& file);

// What the sqlite3 program prints for one query on the saved store at storePath: one line per row, the
// columns separated by "|". Reads the file as another program would, not through the application.
std::string sqlite(const std::string& storePath, const std::string& query);
// The Movie rows' query text: `SELECT <columns> FROM the movies` for the store's table layout.
std::string movieRows(const std::string& columns);

// Answers the next modal window of type W that comes up (a file chooser, a message box) with answer, once
// it is shown: set this up, then run the command that brings the window.
template <class W>
void answerNextModal(std::function<void(W*)> answer) {
    auto* timer = new QTimer(QCoreApplication::instance());
    QObject::connect(timer, &QTimer::timeout, timer, [timer, answer] {
        auto* window = qobject_cast<W*>(QApplication::activeModalWidget());
        if (!window || !window->isVisible()) return;
        timer->stop();
        timer->deleteLater();
        answer(window);
    });
    timer->start(20);
}

}  // namespace trovex::uitest
