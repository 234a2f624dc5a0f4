/*
 * Runs an action when the left button is pressed and released inside the label; pressed_ links the
 * two events.
 */
#include "ui/document/CBLinkLabel.h"

#include <QMouseEvent>

namespace trovex::ui {

CBLinkLabel::CBLinkLabel(QWidget* parent) : QLabel(parent) {
    setCursor(Qt::PointingHandCursor);
    QFont f = font();
    f.setUnderline(true);
    setFont(f);
    QPalette p = palette();
    p.setColor(QPalette::WindowText, p.color(QPalette::Link));
    setPalette(p);
}

void CBLinkLabel::mousePressEvent(QMouseEvent* event) {
    pressed_ = event->button() == Qt::LeftButton;
    QLabel::mousePressEvent(event);
}

void CBLinkLabel::mouseReleaseEvent(QMouseEvent* event) {
    bool click = pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    pressed_ = false;
    QLabel::mouseReleaseEvent(event);
    // Runs last, after pressed_ is reset and the base class has handled the release, so the action
    // starts with no press pending.
    if (click && action_) action_();
}

void CBLinkLabel::mouseDoubleClickEvent(QMouseEvent* event) {
    pressed_ = false;
    event->accept();
}

}  // namespace trovex::ui
