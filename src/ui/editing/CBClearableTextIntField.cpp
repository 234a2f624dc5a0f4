#include "ui/editing/CBClearableTextIntField.h"

#include <QRegularExpression>

#include "core/model/CBTypedValues.h"
#include "platform/Value.h"
#include "ui/CBStepper.h"

namespace trovex::ui {

CBClearableTextIntField::CBClearableTextIntField(QWidget* parent) : CBClearableControl<QLineEdit>(parent) {
    watch(this);
    connect(this, &QLineEdit::textEdited, this, [this] {
        if (userChanged() || !isEditingMultipleValues()) return;
        // Digits only, the full-width ones an input method commits ("１２００") among them, read as OK reads them.
        static const QRegularExpression notDigits(QStringLiteral("[^0-9\\x{FF10}-\\x{FF19}]+"));
        if (text().contains(notDigits))
            setText(QString::number(currentNumber_));
        else
            setCurrentValue(integerValue());
    });
}

// Read as OK reads the field: blanks of every kind trimmed (a pasted no-break space before the number must not make a
// step start from 0) and the locale's grouping taken ("1,500" steps from 1500, not from 1). A text OK would refuse
// steps from its leading digits, as before.
int64_t CBClearableTextIntField::integerValue() const {
    const std::string typed = text().trimmed().toStdString();
    const CBTypedValues::Reading reading = CBTypedValues::read(CBTypedValues::Kind::Whole, typed);
    return reading.accepted() ? reading.value.integerValue() : platform::integerFromText(typed);
}

void CBClearableTextIntField::setCurrentValue(int64_t value) {
    currentNumber_ = value;
    setText(QString::number(value));
}

void CBClearableTextIntField::increment() { setCurrentValue(integerValue() + 1); }

void CBClearableTextIntField::decrement() {
    int64_t value = integerValue();
    if (allowNegative_ || value != 0) setCurrentValue(value - 1);
}

bool CBClearableTextIntField::canStep(bool up) const {
    return !isClearMultipleValuesSet() && (up || allowNegative_ || integerValue() != 0);
}

void CBClearableTextIntField::step(bool up) { up ? increment() : decrement(); }

void CBClearableTextIntField::attachStepper(CBStepper* stepper) {
    stepper_ = stepper;
    QPointer<CBClearableTextIntField> field(this);
    stepper->setSteps({[field](bool up) { return field && field->canStep(up); },
                       [field](bool up) {
                           if (field) field->step(up);
                       }});
    stepper->setFocusPolicy(Qt::NoFocus);
    // The arrows are drawn live or dead as the number and the clear state change.
    connect(this, &QLineEdit::textChanged, stepper, [stepper] { stepper->update(); });
}

bool CBClearableTextIntField::handleKey(QKeyEvent* event) {
    if (!isClearMultipleValuesSet() && (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down)) {
        step(event->key() == Qt::Key_Up);
        return true;
    }
    return CBClearableControl<QLineEdit>::handleKey(event);
}

void CBClearableTextIntField::showClearState(bool clear) {
    CBClearableControl<QLineEdit>::showClearState(clear);
    if (stepper_) stepper_->update();
}

}  // namespace trovex::ui
