#include "ui/editing/CBEditControls.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QCompleter>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>

#include "core/editing/CBFormatters.h"
#include "platform/NotificationCenter.h"
#include "platform/Value.h"

namespace trovex::ui {

using platform::Value;

// ---- CBLazyComboBox ----

CBLazyComboBox::CBLazyComboBox(QWidget* parent) : QComboBox(parent) {
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    // The list is the observer's, shown as it stands. A completion list (not the box's own pop-up, which would
    // take the keyboard) lets the keys reach the text while it is open.
    auto* completer = new QCompleter(model(), this);
    completer->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
    completer->setCaseSensitivity(Qt::CaseInsensitive);
    setCompleter(completer);
    completer->popup()->installEventFilter(this);
    QObject::connect(lineEdit(), &QLineEdit::textEdited, this, [this](const QString& text) { typed(text); });
    // The list opens with nothing chosen, so that Return takes the name as typed (the arrow keys choose).
    QObject::connect(
        lineEdit(), &QLineEdit::textEdited, this, [completer] { completer->popup()->setCurrentIndex(QModelIndex()); },
        Qt::QueuedConnection);
    // A name picked from the list with the mouse is taken as Return takes it; after Return (which takes the
    // name itself) the box is empty by then.
    QObject::connect(completer, qOverload<const QString&>(&QCompleter::activated), this, [this] {
        QTimer::singleShot(0, this, [this] {
            if (!currentText().trimmed().isEmpty()) endEditing(true);
        });
    });
}

void CBLazyComboBox::setListItems(const QStringList& items) {
    const QString text = currentText();
    const int cursor = lineEdit()->cursorPosition();
    const QSignalBlocker block(this);
    clear();
    addItems(items);
    setCurrentIndex(-1);
    setEditText(text);
    lineEdit()->setCursorPosition(cursor);
}

void CBLazyComboBox::typed(const QString& text) {
    Value::Dictionary info{{"comboBox", Value(objectName().toStdString())}, {"typedText", Value(text.toStdString())}};
    platform::NotificationCenter::defaultCenter().postNotificationName(kCellTyped, Value(info));
    // The line edit opens the completion list over the new items after this; a short text keeps it shut.
    if (text.size() < 2 && completer()) completer()->popup()->hide();
}

void CBLazyComboBox::endEditing(bool withMovement) {
    const QString text = currentText();
    setListItems({});
    if (completer()) completer()->popup()->hide();
    if (!withMovement) {
        setEditText(QString());
        if (abandoned_) abandoned_();
        return;
    }
    Value::Dictionary info{{"comboBox", Value(objectName().toStdString())}, {"typedText", Value(text.toStdString())}};
    platform::NotificationCenter::defaultCenter().postNotificationName(kEndEditing, Value(info));
}

void CBLazyComboBox::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Return ends the typing here; it never reaches the window's OK.
        endEditing(true);
        event->accept();
        return;
    }
    QComboBox::keyPressEvent(event);
}

bool CBLazyComboBox::eventFilter(QObject* watched, QEvent* event) {
    QWidget* popup = completer() ? completer()->popup() : nullptr;
    if (watched != popup || event->type() != QEvent::MouseButtonPress) return QComboBox::eventFilter(watched, event);
    const QPoint at = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
    if (popup->rect().contains(popup->mapFromGlobal(at))) return QComboBox::eventFilter(watched, event);
    QWidget* under = window()->childAt(window()->mapFromGlobal(at));
    auto* button = qobject_cast<QAbstractButton*>(under);
    if (!button || !button->isEnabled()) return QComboBox::eventFilter(watched, event);
    popup->hide();
    // Pressed once the list has gone, as a click of its own would.
    QTimer::singleShot(0, button, [button] { button->click(); });
    return true;
}

void CBLazyComboBox::focusOutEvent(QFocusEvent* event) {
    QComboBox::focusOutEvent(event);
    switch (event->reason()) {
        case Qt::PopupFocusReason:
        case Qt::ActiveWindowFocusReason: return;  // its own list, or another window for a moment
        case Qt::TabFocusReason:
        case Qt::BacktabFocusReason: endEditing(true); return;
        default: endEditing(false); return;
    }
}

// ---- CBAutocompleteComboBox ----

CBAutocompleteComboBox::CBAutocompleteComboBox(QWidget* parent) : QComboBox(parent) {
    setEditable(true);
    QObject::connect(lineEdit(), &QLineEdit::textEdited, this, [this](const QString& text) {
        if (text.size() == 1 && text != text.toUpper()) lineEdit()->setText(text.toUpper());
        if (firstType_ && count() > 0) showPopupList();
        firstType_ = false;
    });
}

void CBAutocompleteComboBox::showPopupList() {
    QCompleter* list = completer();
    if (!list) return;
    list->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
    list->popup()->removeEventFilter(this);
    list->popup()->installEventFilter(this);
    list->complete();
}

bool CBAutocompleteComboBox::eventFilter(QObject* watched, QEvent* event) {
    QCompleter* list = completer();
    if (list && watched == list->popup()) {
        if (event->type() == QEvent::Hide) list->setCompletionMode(QCompleter::InlineCompletion);
        // Escape closes the open list, not the window the box sits in (whose Cancel it would press).
        if (event->type() == QEvent::ShortcutOverride &&
            static_cast<QKeyEvent*>(event)->matches(QKeySequence::Cancel) && list->popup()->isVisible()) {
            event->accept();
            return true;
        }
    }
    return QComboBox::eventFilter(watched, event);
}

void CBAutocompleteComboBox::focusInEvent(QFocusEvent* event) {
    firstType_ = true;
    QComboBox::focusInEvent(event);
}

// ---- CBNumericTextField ----

CBNumericTextField::CBNumericTextField(QWidget* parent) : QLineEdit(parent) {
    setText(QStringLiteral("0"));
    QObject::connect(this, &QLineEdit::textEdited, this, [this](const QString& text) {
        setCurrentValue(trovex::CBNumericTextField::numberAfterTextChange(text.toStdString(), currentNumber_));
    });
}

void CBNumericTextField::setCurrentValue(int64_t value) {
    currentNumber_ = value;
    const QString text = QString::number(value);
    if (this->text() != text) setText(text);
    if (onValue_) onValue_(value);
}

void CBNumericTextField::increment() {
    setCurrentValue(trovex::CBNumericTextField::numberAfterStep(text().toStdString(), true));
}

void CBNumericTextField::decrement() {
    setCurrentValue(trovex::CBNumericTextField::numberAfterStep(text().toStdString(), false));
}

void CBNumericTextField::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Up) return increment();
    if (event->key() == Qt::Key_Down) return decrement();
    QLineEdit::keyPressEvent(event);
}

// ---- Validators ----

QValidator::State CBFormatterValidator::validate(QString& input, int& position) const {
    (void)position;
    const std::string text = input.toStdString();
    if (partialValid_ && !partialValid_(text)) return Invalid;
    return !acceptable_ || acceptable_(text) ? Acceptable : Intermediate;
}

CBFormatterValidator* CBFormatterValidator::noEmptyText(QObject* parent) {
    return new CBFormatterValidator(
        nullptr,
        [](std::string_view text) {
            return CBNoEmptyTextFormatter::objectValueForString(std::string(text), nullptr).has_value();
        },
        parent);
}

CBFormatterValidator* CBFormatterValidator::number(QObject* parent) {
    return new CBFormatterValidator(&CBNumberFormatter::isPartialStringValid, nullptr, parent);
}

CBFormatterValidator* CBFormatterValidator::numberString(QObject* parent) {
    return new CBFormatterValidator(&CBNumberStringFormatter::isPartialStringValid, nullptr, parent);
}

CBFormatterValidator* CBFormatterValidator::numberNoSymbolsString(QObject* parent) {
    return new CBFormatterValidator(&CBNumberNoSymbolsStringFormatter::isPartialStringValid, nullptr, parent);
}

}  // namespace trovex::ui
