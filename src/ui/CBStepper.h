#pragma once

#include <QAbstractSpinBox>
#include <QSize>

#include <cstdint>
#include <functional>
#include <limits>

namespace trovex::ui {

// The up and down arrows beside a number field, with no text of their own: the field beside them shows the
// number. By itself the stepper holds a number that a click moves by one within its range, telling
// valueChanged. A field with stepping rules of its own gives it its steps instead (setSteps): a click then runs
// the field's step, and an arrow whose step would do nothing is drawn and acts as disabled.
class CBStepper : public QAbstractSpinBox {
public:
    struct Steps {
        std::function<bool(bool up)> canStep;
        std::function<void(bool up)> step;
    };

    explicit CBStepper(QWidget* parent);

    void setRange(int64_t minimum, int64_t maximum);
    int64_t value() const { return value_; }
    void setValue(int64_t value);
    std::function<void(int64_t)> valueChanged;

    void setSteps(Steps steps);

    void stepBy(int steps) override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    StepEnabled stepEnabled() const override;

private:
    int64_t value_ = 0;
    int64_t minimum_ = 0;
    int64_t maximum_ = std::numeric_limits<int64_t>::max();
    Steps steps_;
};

}  // namespace trovex::ui
