#pragma once

#include <QPointer>

#include <cstdint>
#include <string>

#include "core/support/CBMessageService.h"
#include "ui/document/CBLinkLabel.h"
#include "ui/document/QtWindowController.h"

#include <QLabel>
#include <QPushButton>

namespace trovex::ui {

// A modal message with a link line under it and one of three button sets (OK; Cancel and OK; No and
// Yes). The caller runs it with showModal and reads returnCode: 0 OK, 1 Cancel, 2 Yes, 3 No, 4 the
// "special_link" link. Closing the window counts as Cancel, or as No on a Yes/No panel.
class CBURLMessageController : public QtWindowController {
public:
    std::string windowNibName() const override { return "URLMessage"; }

    // Fills the loaded window: the message, the link (its title and address), and the buttons the three
    // switches show; then centres the link and the visible buttons.
    void initWithMessage(const std::string& message, const std::string& urlTitle, const std::string& url, bool onlyOK,
                         bool okCancel, bool yesNo);

    void OKClicked() { answer(kURLMessageOK); }
    void cancelClicked() { answer(kURLMessageCancel); }
    void YesClicked() { answer(kURLMessageYes); }
    void NoClicked() { answer(kURLMessageNo); }
    // "special_link" answers 4 and closes; another address opens in the browser and the panel stays.
    void linkClicked();

    int32_t returnCode() const { return returnCode_; }
    void setReturnCode(int32_t code) { returnCode_ = code; }
    const std::string& webLink() const { return webLink_; }

    QLabel* messageTextField() const { return messageTextField_; }
    CBLinkLabel* linkLabel() const { return linkLabel_; }
    QPushButton* OKButton() const { return okButton_; }
    QPushButton* CancelButton() const { return cancelButton_; }
    QPushButton* YesButton() const { return yesButton_; }
    QPushButton* NoButton() const { return noButton_; }

    void windowWillClose() override;
    bool prepareItemForBeginEdit() override;

protected:
    QWidget* buildWindow() override;

private:
    void answer(int32_t code);
    void layOut();

    QPointer<QLabel> messageTextField_;
    QPointer<CBLinkLabel> linkLabel_;
    QPointer<QPushButton> okButton_, cancelButton_, yesButton_, noButton_;
    int32_t returnCode_ = kURLMessageOK;
    bool answered_ = false;
    std::string webLink_;
};

}  // namespace trovex::ui
