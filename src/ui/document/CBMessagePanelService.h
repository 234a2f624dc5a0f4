#pragma once

#include <QMessageBox>

#include <memory>
#include <vector>

#include "core/support/CBMessageService.h"

namespace trovex::ui {

// The message service with real panels: alerts as message boxes over the window the person works in (a
// sheet alert is window-modal on it; the main window when no other is active), link messages and checkbox
// questions as their window controllers.
class CBMessagePanelService : public CBMessageService {
public:
    int runAlert(const CBAlert& alert) override;
    int32_t runURLMessage(const CBURLMessage& message) override;
    CBCheckboxAnswer runCheckboxMessage(const CBCheckboxMessage& message) override;

    // The message box of an alert, with its buttons in the alert's order.
    struct AlertBox {
        std::unique_ptr<QMessageBox> box;
        std::vector<QAbstractButton*> buttons;
    };
    static AlertBox makeAlertBox(const CBAlert& alert);
    // The index of the button that ended the box: the clicked one, else the alert's close answer.
    static int answerOf(const AlertBox& box, const CBAlert& alert);
    // The window an alert belongs to: the open modal window, else the active one, else the main window.
    static QWidget* alertOwnerWindow();
};

}  // namespace trovex::ui
