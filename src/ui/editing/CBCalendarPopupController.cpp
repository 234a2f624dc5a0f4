#include "ui/editing/CBCalendarPopupController.h"

#include "ui/editing/CBDialogButtons.h"

#include <QCalendarWidget>
#include <QHBoxLayout>
#include <QIcon>
#include <QPushButton>
#include <QShortcut>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace trovex::ui {

QWidget* CBCalendarPopupController::buildWindow() {
    auto* w = new QWidget(nullptr, Qt::Dialog | Qt::FramelessWindowHint);
    w->setObjectName(QStringLiteral("calendarPopup"));
    auto* layout = new QVBoxLayout(w);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->setSpacing(4);
    calendar_ = new QCalendarWidget(w);
    calendar_->setGridVisible(false);
    calendar_->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    layout->addWidget(calendar_);
    QHBoxLayout* buttons = CBDialogButtons::addOkCancelRow(
        w, layout, context(), [this] { commitWindow(); }, [this] { cancelWindow(); });
    clearButton_ = new QToolButton(w);
    clearButton_->setObjectName(QStringLiteral("clearButton"));
    clearButton_->setToolTip(QStringLiteral("Clear"));
    clearButton_->setText(QStringLiteral("Clear"));
    buttons->insertWidget(0, clearButton_);
    QObject::connect(clearButton_, &QToolButton::clicked, context(), [this] { clearDate(); });
    // A double click on a day chooses it.
    QObject::connect(calendar_, &QCalendarWidget::activated, context(), [this] { commitWindow(); });
    return w;
}

void CBCalendarPopupController::awakeFromNib() {
    clearButton_->setVisible(!clearHidden_);
    clearButton_->setIcon(clearButton_->style()->standardIcon(QStyle::SP_LineEditClearButton));
    QDate shown = date_.value_or(QDate::currentDate());
    calendar_->setSelectedDate(shown);
}

void CBCalendarPopupController::answer(int64_t code) {
    returnCode_ = code;
    answered_ = true;
    if (QWidget* w = window()) w->close();
}

void CBCalendarPopupController::commitWindow() {
    date_ = calendar_->selectedDate();
    answer(1);
}

void CBCalendarPopupController::cancelWindow() { answer(0); }

void CBCalendarPopupController::clearDate() {
    date_.reset();
    answer(1);
}

void CBCalendarPopupController::windowWillClose() {
    if (!answered_) returnCode_ = 0;
    answered_ = false;
    QtWindowController::windowWillClose();
}

}  // namespace trovex::ui
