/*
 * Routes each question for the user to the installed service or, without one, to a console service
 * that prints it on standard error and returns at once with the answer closing the window would
 * give. shared() makes the choice anew on every call, so a reference kept from an earlier call
 * does not follow a later setShared().
 */
#include "core/support/CBMessageService.h"

#include <iostream>

namespace trovex {

namespace {

// Answers as the window's close button would, after telling the console what was asked.
class ConsoleMessageService : public CBMessageService {
public:
    int runAlert(const CBAlert& alert) override {
        std::cerr << "Alert";
        if (!alert.title.empty()) std::cerr << " [" << alert.title << "]";
        std::cerr << ": " << alert.message;
        if (!alert.informativeText.empty()) std::cerr << (alert.message.empty() ? "" : " ") << alert.informativeText;
        std::cerr << std::endl;
        return alert.closeAnswerIndex();
    }
    int32_t runURLMessage(const CBURLMessage& message) override {
        std::cerr << "Message: " << message.message << (message.link.empty() ? "" : " <" + message.link + ">")
                  << std::endl;
        return message.closeAnswer();
    }
    // The checkbox comes back as it was passed in, so a run without a window changes no setting
    // tied to it.
    CBCheckboxAnswer runCheckboxMessage(const CBCheckboxMessage& message) override {
        std::cerr << "Question: " << message.message << std::endl;
        return CBCheckboxAnswer{0, message.checkboxState};
    }
};

// Returns a reference to the pointer, so setShared() can assign through it.
CBMessageService*& installed() {
    static CBMessageService* service = nullptr;
    return service;
}

}  // namespace

int CBAlert::closeAnswerIndex() const {
    // With no buttons the count is 1, for the implied "OK", so the answer is 0. Two buttons and
    // closeAnswer -1 or 5 give 1, the last button.
    int count = buttons.empty() ? 1 : static_cast<int>(buttons.size());
    if (closeAnswer >= 0 && closeAnswer < count) return closeAnswer;
    return count - 1;
}

int32_t CBURLMessage::closeAnswer() const {
    // An OnlyOK panel also answers Cancel here.
    return buttons == CBURLMessageButtons::YesNo ? kURLMessageNo : kURLMessageCancel;
}

CBMessageService& CBMessageService::shared() {
    static ConsoleMessageService console;
    CBMessageService* service = installed();
    return service ? *service : console;
}

void CBMessageService::setShared(CBMessageService* service) { installed() = service; }

void CBMessageService::showAlertWithMsg(std::string_view text) {
    CBAlert alert;
    alert.informativeText = std::string(text);
    alert.buttons = {"OK"};
    shared().runAlert(alert);
}

}  // namespace trovex
