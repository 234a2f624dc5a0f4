#pragma once

#include <QLineEdit>
#include <QPointer>

#include <cstdint>

#include "ui/editing/CBClearableControl.h"

namespace trovex::ui {

class CBStepper;

// A clearable whole-number field: the arrow keys step it (not below 0 unless negative values are allowed); in
// a multiple edit it takes digits only, anything else puts the last number back.
class CBClearableTextIntField : public CBClearableControl<QLineEdit> {
public:
    explicit CBClearableTextIntField(QWidget* parent = nullptr);

    void setCurrentValue(int64_t value);
    void increment();
    void decrement();
    // A step as the arrow keys take it (up: increment, else decrement); canStep answers whether it would act now:
    // never in the clear state, and not down from 0 unless negative values are allowed.
    bool canStep(bool up) const;
    void step(bool up);
    // The stepper beside the field: its arrows step the field as the arrow keys do, and the keys stay here.
    void attachStepper(CBStepper* stepper);
    int64_t stepperValue() const { return currentNumber_; }
    int64_t currentNumber() const { return currentNumber_; }
    void setCurrentNumber(int64_t number) { currentNumber_ = number; }
    bool allowNegativeValues() const { return allowNegative_; }
    void setAllowNegativeValues(bool allow) { allowNegative_ = allow; }

protected:
    bool isEmptyValue() const override { return integerValue() == 0; }
    QString clearEditorText() const override { return QStringLiteral("0"); }
    void setEditorText(const QString& text) override { setText(text); }
    bool handleKey(QKeyEvent* event) override;
    void showClearState(bool clear) override;

private:
    int64_t integerValue() const;

    int64_t currentNumber_ = 0;
    bool allowNegative_ = false;
    QPointer<CBStepper> stepper_;
};

}  // namespace trovex::ui
