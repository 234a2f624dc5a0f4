#pragma once

#include <QPointer>

#include <cstdint>
#include <string>

#include "ui/document/QtWindowController.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>

namespace trovex::ui {

// A Yes/No question with a checkbox. Yes answers returnCode 1, No and the close button 0; the caller
// reads the checkbox on its own.
class CBCheckboxMessageController : public QtWindowController {
public:
    std::string windowNibName() const override { return "CheckboxMessage"; }

    // The texts and the checkbox state to show, given before the window is built; empty texts keep the
    // window's own.
    void initWithTitle(const std::string& title, const std::string& message, const std::string& checkboxTitle,
                       bool checkboxState);
    void awakeFromNib() override;

    // Yes / No.
    void commitWindow() override;
    void cancelWindow() override;
    void windowWillClose() override;

    int64_t returnCode() const { return returnCode_; }
    void setReturnCode(int64_t code) { returnCode_ = code; }
    QLabel* messageTextField() const { return messageTextField_; }
    QCheckBox* checkboxButton() const { return checkboxButton_; }
    QPushButton* yesButton() const { return yesButton_; }
    QPushButton* noButton() const { return noButton_; }

    const std::string& cbMessage() const { return cbMessage_; }
    const std::string& cbTitle() const { return cbTitle_; }
    const std::string& cbCheckboxTitle() const { return cbCheckboxTitle_; }
    bool cbState() const { return cbState_; }

protected:
    QWidget* buildWindow() override;

private:
    void answer(int64_t code);

    QPointer<QLabel> messageTextField_;
    QPointer<QCheckBox> checkboxButton_;
    QPointer<QPushButton> yesButton_, noButton_;
    int64_t returnCode_ = 0;
    bool answered_ = false;
    std::string cbMessage_, cbTitle_, cbCheckboxTitle_;
    bool cbState_ = false;
};

}  // namespace trovex::ui
