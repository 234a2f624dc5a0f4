#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace trovex {

// How headless code tells the user something or asks a question: the windowed shell installs the one
// service (modal alerts on the main window); tests install a recording one. Main thread only.
//
// Without a service an alert goes to the standard error stream and a question answers its first button,
// which is always the default (the safe answer) of this program's questions.
class CBMessageService {
public:
    // Answer of a question: kFirstButton for the first button, kFirstButton + 1 for the second, and so on.
    static constexpr int64_t kFirstButton = 1000;

    virtual ~CBMessageService() = default;

    // A modal alert with the single button "OK". title may be empty (no title line); text is the message.
    virtual void showAlert(const std::string& title, const std::string& text) = 0;
    // A modal question with the buttons in order, the first being the default; answers the chosen button's
    // code (kFirstButton + its index).
    virtual int64_t askQuestion(const std::string& title, const std::string& text,
                                const std::vector<std::string>& buttons) = 0;

    // The installed service (not owned; nullptr for none).
    static CBMessageService* shared();
    static void setShared(CBMessageService* service);

    // Through the installed service, or the fall-backs above.
    static void alert(const std::string& title, const std::string& text);
    static int64_t ask(const std::string& title, const std::string& text, const std::vector<std::string>& buttons);
};

}  // namespace trovex
