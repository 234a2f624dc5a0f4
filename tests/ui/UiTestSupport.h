#pragma once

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

// Keeps a picture of the window under the build folder's "screenshots" for a reviewer to look at;
// answers the file's path.
std::string saveScreenshot(QWidget* window, const std::string& name);

}  // namespace trovex::uitest
