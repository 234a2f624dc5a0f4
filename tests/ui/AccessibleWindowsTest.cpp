// The main round's windows read by a screen reader: each window is announced as a window or dialog with its title,
// every control that takes the keyboard has a name, no two buttons of a window share one, and a rating is read as
// its number.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAction>
#include <QApplication>

#include <string>
#include <vector>

#include "ui/AccessibleTree.h"
#include "ui/MainRoundFixture.h"

namespace trovex::ui {
namespace {

class AccessibleWindowsTest : public MainRoundFixture {
protected:
    // The faults of the window the menu command opens, read once it is shown; the window is then closed.
    std::vector<std::string> faultsOfWindowFrom(const QString& command, const std::string& screenshot) {
        std::vector<std::string> faults{"the window never came up"};
        bool read = false;
        onNextWindow([&](QWidget* shown) {
            read = true;
            uitest::pumpFor(std::chrono::milliseconds(50));
            faults = uitest::accessibilityFaults(shown);
            uitest::saveScreenshot(shown, screenshot);
            shown->close();
        });
        window_->validateCommands();
        QAction* item = window_->actionNamed(command);
        EXPECT_TRUE(item && uitest::chooseMenuItem(item)) << command.toStdString();
        EXPECT_TRUE(
            uitest::pumpUntil([&] { return read && !QApplication::activeModalWidget(); }, std::chrono::seconds(10)));
        return faults;
    }
};

std::string listed(const std::vector<std::string>& faults) {
    std::string text;
    for (const std::string& fault : faults) text += "\n  " + fault;
    return text;
}

TEST_F(AccessibleWindowsTest, EveryWindowOfTheMainRoundIsNamedForAScreenReader) {
    std::vector<std::string> mainFaults = uitest::accessibilityFaults(window_.get());
    EXPECT_TRUE(mainFaults.empty()) << "main window:" << listed(mainFaults);
    struct Case {
        const char* command;
        const char* screenshot;
    } cases[] = {
        {"Add Automatically…", "accessible-add-window"},
        {"Edit…", "accessible-edit-window"},
        {"Lend…", "accessible-loan-window"},
        {"Edit Pick Lists…", "accessible-pick-list-manager"},
        {"Loan Manager…", "accessible-loan-manager"},
        {"Import Text…", "accessible-text-import"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        std::vector<std::string> faults = faultsOfWindowFrom(QString::fromUtf8(c.command), c.screenshot);
        EXPECT_TRUE(faults.empty()) << c.command << listed(faults);
        settled();
    }
}

}  // namespace
}  // namespace trovex::ui
