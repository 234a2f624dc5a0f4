/*
 * Checks where alerts and questions go: to the service installed with setShared(), or, with none
 * installed, to standard error for an alert and to the first button for a question.
 */
#include "core/support/CBMessageService.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using namespace trovex;

namespace {

// Keeps what it is asked to show and gives a preset answer. Of a question it records just the
// buttons.
class RecordingMessages : public CBMessageService {
public:
    std::vector<std::pair<std::string, std::string>> alerts;
    std::vector<std::vector<std::string>> questions;
    int64_t answer = kFirstButton;

    void showAlert(const std::string& title, const std::string& text) override { alerts.emplace_back(title, text); }
    int64_t askQuestion(const std::string&, const std::string&, const std::vector<std::string>& buttons) override {
        questions.push_back(buttons);
        return answer;
    }
};

TEST(CBMessageService, MessagesReachTheInstalledServiceElseTheConsoleAndTheDefaultAnswer) {
    RecordingMessages messages;
    // The second button, so the result cannot be confused with the default answer, which is the
    // first.
    messages.answer = CBMessageService::kFirstButton + 1;
    CBMessageService::setShared(&messages);
    CBMessageService::alert("Title", "Text");
    EXPECT_EQ(CBMessageService::ask("Confirm delete", "Sure?", {"No", "Yes"}), CBMessageService::kFirstButton + 1);
    // The installed service is a local object, so it is taken out before its lifetime ends; its
    // records can still be read.
    CBMessageService::setShared(nullptr);
    EXPECT_EQ(messages.alerts, (std::vector<std::pair<std::string, std::string>>{{"Title", "Text"}}));
    EXPECT_EQ(messages.questions, (std::vector<std::vector<std::string>>{{"No", "Yes"}}));

    // Nobody to ask: the alert is not lost, and the question takes its default (first) button.
    ::testing::internal::CaptureStderr();
    CBMessageService::alert("", "Nobody to show this");
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("Nobody to show this"), std::string::npos);
    EXPECT_EQ(CBMessageService::ask("Confirm delete", "Sure?", {"No", "Yes"}), CBMessageService::kFirstButton);
}

}  // namespace
