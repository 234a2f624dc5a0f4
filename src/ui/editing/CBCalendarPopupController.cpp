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
    QWidget* w = nullptr;
    QVBoxLayout* layout = makePopupWindow(QStringLiteral("calendarPopup"), w);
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

void CBCalendarPopupController::commitWindow() {
    date_ = calendar_->selectedDate();
    answer(1);
}

void CBCalendarPopupController::clearDate() {
    date_.reset();
    answer(1);
}

}  // namespace trovex::ui
