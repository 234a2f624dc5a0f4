/*
 * Builds a popup around a calendar and turns the user's choice into date_. buildWindow() makes and
 * wires the widgets; awakeFromNib() then loads them from date_ and clearHidden_, so it needs the
 * window built first. commitWindow() and clearDate() store their result in date_ before they call
 * answer(1).
 */
#include "ui/editing/CBCalendarPopupController.h"

#include "core/support/CBDebugger.h"
#include "ui/SharedIcons.h"
#include "ui/editing/CBDialogButtons.h"

#include <QCalendarWidget>
#include <QEvent>
#include <QHBoxLayout>
#include <QIcon>
#include <QMouseEvent>
#include <QPushButton>
#include <QShortcut>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace trovex::ui {

namespace {

// Notes every mouse press in the calendar window in the debug log, then lets it be handled as usual. A press a
// child passes on to its parent is the same press: noted once.
class MouseDownLog : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::MouseButtonPress) return false;
        const QEvent* press = event;
        // The address alone does not identify a press, since a later event can reuse it, so the
        // timestamp must match too. lastPress_ is only compared, never dereferenced: its event may
        // be gone.
        if (press != lastPress_ || static_cast<QMouseEvent*>(event)->timestamp() != lastTimestamp_) {
            CB_DEBUG("mouseDown");
            lastPress_ = press;
            lastTimestamp_ = static_cast<QMouseEvent*>(event)->timestamp();
        }
        return false;
    }

private:
    const QEvent* lastPress_ = nullptr;
    quint64 lastTimestamp_ = 0;
};

}  // namespace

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
    auto* log = new MouseDownLog(w);
    w->installEventFilter(log);
    // A filter on the window does not see events sent to its children, so each gets it as well.
    // This comes last because widgets added afterwards would not be covered.
    for (QWidget* child : w->findChildren<QWidget*>()) child->installEventFilter(log);
    return w;
}

void CBCalendarPopupController::awakeFromNib() {
    clearButton_->setVisible(!clearHidden_);
    clearButton_->setIcon(SharedIcons::standard(QStyle::SP_LineEditClearButton));
    // Without a date, today is only displayed and date_ stays empty; OK on the untouched calendar
    // then stores today's date.
    QDate shown = date_.value_or(QDate::currentDate());
    calendar_->setSelectedDate(shown);
}

void CBCalendarPopupController::commitWindow() {
    date_ = calendar_->selectedDate();
    answer(1);
}

void CBCalendarPopupController::clearDate() {
    // Return code 1 with an empty date_ is how the opener tells a cleared date from a chosen one.
    date_.reset();
    answer(1);
}

}  // namespace trovex::ui
