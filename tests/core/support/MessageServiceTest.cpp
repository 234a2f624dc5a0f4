/*
 * Checks what a message panel answers when it is closed without a choice, and that the console
 * service, which has no panels, gives that same answer. A scripted service takes its place for as
 * long as it lives.
 */
#include <gtest/gtest.h>

#include "core/support/CBMessageService.h"
#include "support/ScriptedMessageService.h"

namespace trovex {
namespace {

TEST(MessageServiceTest, ClosingAPanelNeverCountsAsOkOrYes) {
    struct AlertCase {
        std::vector<std::string> buttons;
        int closeAnswer;
        int expected;
    };
    // A close answer that is no valid index falls back to the last button: -1 with Save and Cancel
    // gives 1, and 7 with three buttons gives 2. A valid 0 stands, and without buttons the result
    // is 0.
    for (const AlertCase& c : {AlertCase{{}, -1, 0}, AlertCase{{"OK"}, -1, 0}, AlertCase{{"Save", "Cancel"}, -1, 1},
                               AlertCase{{"No", "Yes"}, 0, 0}, AlertCase{{"A", "B", "C"}, 7, 2}}) {
        CBAlert alert;
        alert.buttons = c.buttons;
        alert.closeAnswer = c.closeAnswer;
        EXPECT_EQ(alert.closeAnswerIndex(), c.expected);
    }
    CBURLMessage message;
    for (auto [buttons, code] : {std::pair{CBURLMessageButtons::OnlyOK, kURLMessageCancel},
                                 std::pair{CBURLMessageButtons::OKCancel, kURLMessageCancel},
                                 std::pair{CBURLMessageButtons::YesNo, kURLMessageNo}}) {
        message.buttons = buttons;
        EXPECT_EQ(message.closeAnswer(), code);
    }
}

TEST(MessageServiceTest, WithoutPanelsEveryQuestionIsAnsweredAsClosed) {
    CBAlert alert;
    alert.message = "Replace?";
    alert.buttons = {"Replace", "Cancel"};
    EXPECT_EQ(CBMessageService::shared().runAlert(alert), 1);
    CBURLMessage message;
    message.buttons = CBURLMessageButtons::YesNo;
    EXPECT_EQ(CBMessageService::shared().runURLMessage(message), kURLMessageNo);
    CBCheckboxMessage question;
    // The box starts ticked and must come back ticked: closing gives return code 0 but keeps the
    // state the question came with.
    question.checkboxState = true;
    CBCheckboxAnswer answer = CBMessageService::shared().runCheckboxMessage(question);
    EXPECT_EQ(answer.returnCode, 0);
    EXPECT_TRUE(answer.checked);
}

TEST(MessageServiceTest, AnInstalledServiceAnswersUntilItGoes) {
    {
        testsupport::ScriptedMessageService scripted;
        scripted.answerAlert(0);
        CBMessageService::showAlertWithMsg("Done.");
        ASSERT_EQ(scripted.alerts().size(), 1u);
        EXPECT_EQ(scripted.alerts()[0].informativeText, "Done.");
        EXPECT_TRUE(scripted.alerts()[0].title.empty());
        EXPECT_EQ(scripted.alerts()[0].buttons, std::vector<std::string>{"OK"});
    }
    CBAlert alert;
    alert.buttons = {"OK", "Cancel"};
    // Index 1 is the closing answer for these two buttons; the scripted service had been told to
    // answer 0.
    EXPECT_EQ(CBMessageService::shared().runAlert(alert), 1);  // the console one again
}

}  // namespace
}  // namespace trovex
