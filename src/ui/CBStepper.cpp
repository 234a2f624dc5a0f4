/*
 * Keeps a number within a range, or hands stepping over to callbacks, behind a spin box reduced to
 * its arrows. The base class asks stepEnabled which arrows work and calls stepBy to move. Once a
 * step callback is set, the stepper's own number and range no longer take part in either.
 */
#include "ui/CBStepper.h"

#include <QLineEdit>

#include <algorithm>
#include <cstdlib>

namespace trovex::ui {

namespace {

// Wide enough for the arrows alone.
constexpr int kWidth = 17;

}  // namespace

CBStepper::CBStepper(QWidget* parent) : QAbstractSpinBox(parent) {
    setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    lineEdit()->setReadOnly(true);
}

// A maximum below the minimum is raised to it, so setRange(5, 3) leaves only 5. The current value
// is clamped again without calling valueChanged.
void CBStepper::setRange(int64_t minimum, int64_t maximum) {
    minimum_ = minimum;
    maximum_ = std::max(minimum, maximum);
    setValue(value_);
}

void CBStepper::setValue(int64_t value) {
    value_ = std::clamp(value, minimum_, maximum_);
    update();
}

void CBStepper::setSteps(Steps steps) {
    steps_ = std::move(steps);
    update();
}

void CBStepper::stepBy(int steps) {
    const bool up = steps > 0;
    if (steps_.step) {
        // canStep is asked again before each step, since the last one may have reached the limit;
        // without canStep nothing runs.
        for (int i = 0; i < std::abs(steps) && steps_.canStep && steps_.canStep(up); ++i) steps_.step(up);
        update();
        return;
    }
    // Comparing before adding keeps the sum from overflowing near the largest int64_t. With
    // maximum 10, value 8 and 5 steps, 8 > 10 - 5, so the value becomes 10.
    const int64_t before = value_;
    // Steps toward the far end of the range, without passing it.
    if (up)
        setValue(value_ > maximum_ - steps ? maximum_ : value_ + steps);
    else
        setValue(value_ < minimum_ - steps ? minimum_ : value_ + steps);
    if (value_ != before && valueChanged) valueChanged(value_);
}

QSize CBStepper::sizeHint() const { return QSize(kWidth, QAbstractSpinBox::sizeHint().height()); }

QAbstractSpinBox::StepEnabled CBStepper::stepEnabled() const {
    StepEnabled enabled = StepNone;
    if (steps_.step) {
        if (steps_.canStep && steps_.canStep(true)) enabled |= StepUpEnabled;
        if (steps_.canStep && steps_.canStep(false)) enabled |= StepDownEnabled;
        return enabled;
    }
    if (value_ > minimum_) enabled |= StepDownEnabled;
    if (value_ < maximum_) enabled |= StepUpEnabled;
    return enabled;
}

}  // namespace trovex::ui
