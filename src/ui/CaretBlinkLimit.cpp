/*
 * Switches the application-wide caret flash time between the desktop's value and 0. The
 * constructor remembers that value, installs an event filter on the application and starts a
 * single-shot timer. Input seen by the filter restores the blink and restarts the timer, whose
 * timeout sets the flash time to 0.
 */
#include "ui/CaretBlinkLimit.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QStyleHints>

namespace trovex::ui {

namespace {

void setFlashTime(int milliseconds) {
    // Text fields follow the change at once (they listen for it): 0 shows the caret without blinking.
    if (QGuiApplication::styleHints()->cursorFlashTime() != milliseconds)
        QGuiApplication::styleHints()->setCursorFlashTime(milliseconds);
}

// Pointer movement alone does not count. ShortcutOverride covers keys that a shortcut takes before
// they arrive as a key press.
bool isInput(QEvent::Type type) {
    switch (type) {
        case QEvent::KeyPress:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::FocusIn:
        case QEvent::InputMethod:
        case QEvent::ShortcutOverride: return true;
        default: return false;
    }
}

}  // namespace

CaretBlinkLimit::CaretBlinkLimit(std::chrono::milliseconds limit)
    : desktopFlashTime_(QGuiApplication::styleHints()->cursorFlashTime()) {
    quietSpell_.setSingleShot(true);
    quietSpell_.setInterval(limit);
    connect(&quietSpell_, &QTimer::timeout, this, [this] { stopBlinking(); });
    if (desktopFlashTime_ <= 0) return;  // nothing blinks: nothing to limit
    QCoreApplication::instance()->installEventFilter(this);
    quietSpell_.start();
}

// If the desktop did not blink, no filter was installed and there is no flash time to restore.
CaretBlinkLimit::~CaretBlinkLimit() {
    if (desktopFlashTime_ <= 0) return;
    if (QCoreApplication* application = QCoreApplication::instance()) application->removeEventFilter(this);
    setFlashTime(desktopFlashTime_);
}

bool CaretBlinkLimit::isBlinking() const { return QGuiApplication::styleHints()->cursorFlashTime() > 0; }

void CaretBlinkLimit::stopBlinking() {
    quietSpell_.stop();
    setFlashTime(0);
}

// Starting a running timer begins its interval anew: with a 10 s limit, input at 9 s moves the
// stop to 19 s.
void CaretBlinkLimit::resumeBlinking() {
    setFlashTime(desktopFlashTime_);
    quietSpell_.start();
}

// Input is only observed: the base class returns false, so the event goes on to its receiver.
bool CaretBlinkLimit::eventFilter(QObject* watched, QEvent* event) {
    if (isInput(event->type())) resumeBlinking();
    return QObject::eventFilter(watched, event);
}

}  // namespace trovex::ui
