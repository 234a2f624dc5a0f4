#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace trovex {

// How an alert looks: a plain message shows the program's icon, a failure the warning sign.
enum class CBAlertStyle { Informational, Warning };

// One alert or question for the user.
struct CBAlert {
    std::string title;            // window title; may be empty
    std::string message;          // the headline
    std::string informativeText;  // the explanation below it
    // Button titles, the first being the default; none means a single "OK".
    std::vector<std::string> buttons;
    // The answer when the window is closed without a button: the index of the cancelling button.
    // -1 names the last button, which is where "Cancel" and "No" go.
    int closeAnswer = -1;
    // A sheet on the main window instead of an application-modal window.
    bool sheet = false;
    CBAlertStyle style = CBAlertStyle::Informational;

    // The button index closing the window answers.
    int closeAnswerIndex() const;
};

// The link panel's button sets and the codes its buttons answer.
enum class CBURLMessageButtons { OnlyOK, OKCancel, YesNo };
enum CBURLMessageReturnCode : int32_t {
    kURLMessageOK = 0,
    kURLMessageCancel = 1,
    kURLMessageYes = 2,
    kURLMessageNo = 3,
    kURLMessageSpecialLink = 4,
};

// A message with a link line under it, such as a reply of the maker's services with a page to read.
struct CBURLMessage {
    std::string title;
    std::string message;
    std::string linkTitle;
    // The page the link opens; the marker "special_link" makes the link close the panel with
    // kURLMessageSpecialLink instead.
    std::string link;
    CBURLMessageButtons buttons = CBURLMessageButtons::OnlyOK;

    static constexpr const char* kSpecialLink = "special_link";
    // The code of closing the panel without a button: Cancel, or No for a Yes/No panel. Closing never
    // counts as OK or Yes.
    int32_t closeAnswer() const;
};

// A Yes/No question with a checkbox (such as one that turns a warning off).
struct CBCheckboxMessage {
    std::string title;
    std::string message;
    std::string checkboxTitle;
    bool checkboxState = false;
    // The buttons' titles; empty keeps "Yes" and "No".
    std::string yesTitle;
    std::string noTitle;
};

struct CBCheckboxAnswer {
    int64_t returnCode = 0;  // 1 Yes, 0 No (also when the window was closed)
    bool checked = false;
};

// The one way the headless code asks the user something. The window layer installs the service that
// shows real panels; tests install a scripted one. Without either, every request is written to the
// standard error stream and answered as if the user had closed the window (Cancel or No), so nothing
// goes ahead unasked. Main thread only.
class CBMessageService {
public:
    virtual ~CBMessageService() = default;

    // Runs the alert and answers the index of the button pressed.
    virtual int runAlert(const CBAlert& alert) = 0;
    // Runs the link panel and answers its return code.
    virtual int32_t runURLMessage(const CBURLMessage& message) = 0;
    virtual CBCheckboxAnswer runCheckboxMessage(const CBCheckboxMessage& message) = 0;

    // The installed service, else the console one.
    static CBMessageService& shared();
    // Installs a service (nullptr puts the console one back). The caller keeps it alive while installed.
    static void setShared(CBMessageService* service);

    // An alert with no title, the button "OK" and text as its informative text.
    static void showAlertWithMsg(std::string_view text);
};

}  // namespace trovex
