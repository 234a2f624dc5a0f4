#include "ui/MainQueueBridge.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QTimer>

#include <atomic>
#include <cmath>
#include <mutex>

#include "platform/MainQueue.h"
#include "platform/Thread.h"

namespace trovex::ui {

using platform::MainQueue;

struct MainQueueBridge::State {
    // Reached from other threads through the wake-up handler: guarded, and cleared before the
    // receiver goes.
    std::mutex mutex;
    QObject* receiver = nullptr;
    std::atomic<bool> turnScheduled{false};

    QTimer* timer = nullptr;  // main thread only
    bool turning = false;
    // How many turns of the queue are running, one inside another (a task that runs a modal loop).
    int turnDepth = 0;

    void scheduleTurn() {
        if (turnScheduled.exchange(true)) return;
        std::lock_guard lock(mutex);
        if (!receiver) return;
        QMetaObject::invokeMethod(
            receiver, [this] { turn(); }, Qt::QueuedConnection);
    }

    void turn() {
        turnScheduled.store(false);
        ++turnDepth;
        MainQueue::processPending();
        --turnDepth;
        if (MainQueue::hasReadyWork()) scheduleTurn();
        armTimer();
    }

    // A loop about to wait while a turn runs is a modal loop started by a task: the turn cannot reach its end,
    // where the work queued behind that task would get its turn and the timer would be armed, until the loop
    // ends. Both happen here instead, so the queue goes on inside the modal loop.
    void keepGoingInsideNestedLoop() {
        if (MainQueue::hasReadyWork()) scheduleTurn();
        if (!timer) return;
        std::optional<double> deadline = MainQueue::nextTimerDeadline();
        if (!deadline) return;
        int wait = waitInMilliseconds(*deadline);
        // An earlier wake-up only makes an idle turn; a later one would hold the timer back.
        if (!timer->isActive() || timer->remainingTime() > wait) timer->start(wait);
    }

    static int waitInMilliseconds(double deadline) {
        double wait = std::max(0.0, deadline - MainQueue::now());
        return static_cast<int>(std::min(std::ceil(wait * 1000.0), 24.0 * 3600.0 * 1000.0));
    }

    void armTimer() {
        if (!timer) return;
        std::optional<double> deadline = MainQueue::nextTimerDeadline();
        if (!deadline) {
            timer->stop();
            return;
        }
        timer->start(waitInMilliseconds(*deadline));
    }
};

MainQueueBridge::MainQueueBridge() : state_(std::make_shared<State>()) {
    platform::markMainThread();
    auto* receiver = new QObject(QCoreApplication::instance());
    state_->receiver = receiver;
    state_->timer = new QTimer(receiver);
    state_->timer->setSingleShot(true);
    state_->timer->setTimerType(Qt::PreciseTimer);
    State* state = state_.get();
    QObject::connect(state_->timer, &QTimer::timeout, receiver, [state] { state->turn(); });
    // The end of every batch of events: where the undo manager closes the group of the event.
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance()) {
        QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, receiver, [state] {
            if (state->turnDepth > 0) state->keepGoingInsideNestedLoop();
            if (state->turning) return;
            state->turning = true;
            MainQueue::runEndOfEventHooks();
            state->turning = false;
        });
    }
    std::weak_ptr<State> weak = state_;
    MainQueue::setWakeUpHandler([weak] {
        if (std::shared_ptr<State> s = weak.lock()) s->scheduleTurn();
    });
    // Work and timers that came before the bridge.
    state_->scheduleTurn();
    state_->armTimer();
}

MainQueueBridge::~MainQueueBridge() {
    MainQueue::setWakeUpHandler({});
    QObject* receiver;
    {
        std::lock_guard lock(state_->mutex);
        receiver = state_->receiver;
        state_->receiver = nullptr;
    }
    state_->timer = nullptr;
    delete receiver;
}

}  // namespace trovex::ui
