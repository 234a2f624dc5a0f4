#pragma once

#include <memory>

namespace trovex::ui {

// Runs the platform's main queue (posted work, timers, end-of-event hooks) inside Qt's event loop, so
// queued work and timers go on in every loop Qt turns, nested modal loops included.
//
// Create one on the main thread after the QApplication; while it exists the queue's wake-up handler
// schedules a turn of the queue in Qt's loop, a Qt timer is armed for the next timer deadline, and the
// end-of-event hooks run whenever Qt's loop is about to wait.
class MainQueueBridge {
public:
    MainQueueBridge();
    ~MainQueueBridge();
    MainQueueBridge(const MainQueueBridge&) = delete;
    MainQueueBridge& operator=(const MainQueueBridge&) = delete;

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace trovex::ui
