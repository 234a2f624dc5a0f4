#include "ui/loans/CBDatePopupButton.h"

#include <QMouseEvent>
#include <QTimer>

namespace trovex::ui {

CBDatePopupButton::CBDatePopupButton(QWidget* parent) : QPushButton(parent) {
    setObjectName(QStringLiteral("dueDatePicker"));
    // Only the keyboard clicks it: a mouse press is taken below.
    connect(this, &QPushButton::clicked, this, [this] { later(); });
}

void CBDatePopupButton::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QPushButton::mousePressEvent(event);
        return;
    }
    event->accept();
    later();
}

void CBDatePopupButton::later() {
    QTimer::singleShot(0, this, [this] {
        if (action_) action_();
    });
}

}  // namespace trovex::ui
