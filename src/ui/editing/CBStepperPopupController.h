#pragma once

#include <QPointer>

#include <cstdint>
#include <string>

#include "ui/document/QtWindowController.h"

class QLineEdit;

namespace trovex::ui {

class CBNumericTextField;

// A small window that asks for one whole number, with arrow-key steps. OK hands back the whole-number value of
// the text (returnCode 1; a text without digits gives 0); Cancel and the close button answer 0.
class CBStepperPopupController : public QtWindowController {
public:
    std::string windowNibName() const override { return "StepperPopup"; }

    int64_t value() const { return value_; }
    void setValue(int64_t value) { value_ = value; }
    int64_t returnCode() const { return returnCode_; }

    void awakeFromNib() override;
    void commitWindow() override;
    void cancelWindow() override;
    void windowWillClose() override;

    QLineEdit* textField() const;

protected:
    QWidget* buildWindow() override;

private:
    void answer(int64_t code);

    int64_t value_ = 0;
    int64_t returnCode_ = 0;
    bool answered_ = false;
    QPointer<CBNumericTextField> textField_;
};

}  // namespace trovex::ui
