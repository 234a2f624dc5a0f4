#include "ui/editing/CBClearableTextIntField.h"

#include <QRegularExpression>

#include "platform/Value.h"

namespace trovex::ui {

CBClearableTextIntField::CBClearableTextIntField(QWidget* parent) : CBClearableControl<QLineEdit>(parent) {
    watch(this);
    connect(this, &QLineEdit::textEdited, this, [this] {
        if (userChanged() || !isEditingMultipleValues()) return;
        static const QRegularExpression notDigits(QStringLiteral("[^0-9]+"));
        if (text().contains(notDigits))
            setText(QString::number(currentNumber_));
        else
            setCurrentValue(integerValue());
    });
}

int64_t CBClearableTextIntField::integerValue() const { return platform::integerFromText(text().toStdString()); }

void CBClearableTextIntField::setCurrentValue(int64_t value) {
    currentNumber_ = value;
    setText(QString::number(value));
}

void CBClearableTextIntField::increment() { setCurrentValue(integerValue() + 1); }

void CBClearableTextIntField::decrement() {
    int64_t value = integerValue();
    if (allowNegative_ || value != 0) setCurrentValue(value - 1);
}

bool CBClearableTextIntField::handleKey(QKeyEvent* event) {
    if (!isClearMultipleValuesSet() && (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down)) {
        event->key() == Qt::Key_Up ? increment() : decrement();
        return true;
    }
    return CBClearableControl<QLineEdit>::handleKey(event);
}

}  // namespace trovex::ui
