#pragma once

#include <QPointer>

#include <cstdint>
#include <string>

#include "ui/editing/CBPopupController.h"

class QLineEdit;

namespace trovex::ui {

class CBNumericTextField;

// A small window that asks for one whole number, with arrow-key steps. OK hands back the whole-number value of
// the text (returnCode 1; a text without digits gives 0); Cancel and the close button answer 0.
class CBStepperPopupController : public CBPopupController {
public:
    std::string windowNibName() const override { return "StepperPopup"; }

    int64_t value() const { return value_; }
    void setValue(int64_t value) { value_ = value; }

    void awakeFromNib() override;
    void commitWindow() override;

    QLineEdit* textField() const;

protected:
    QWidget* buildWindow() override;

private:
    int64_t value_ = 0;
    QPointer<CBNumericTextField> textField_;
};

}  // namespace trovex::ui
