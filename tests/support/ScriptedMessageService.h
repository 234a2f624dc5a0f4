#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <variant>
#include <vector>

#include "core/support/CBMessageService.h"

namespace trovex::testsupport {

// A message service for tests: it records every request and answers from a script. A request with no
// scripted answer fails the test and is answered as the close button would.
// Installed for its lifetime.
class ScriptedMessageService : public CBMessageService {
public:
    using Request = std::variant<CBAlert, CBURLMessage, CBCheckboxMessage>;

    ScriptedMessageService() { CBMessageService::setShared(this); }
    ~ScriptedMessageService() override { CBMessageService::setShared(nullptr); }
    ScriptedMessageService(const ScriptedMessageService&) = delete;
    ScriptedMessageService& operator=(const ScriptedMessageService&) = delete;

    // The next answers, in order: a button index (alerts), a return code (link messages) or a checkbox
    // answer.
    void answerAlert(int buttonIndex) { answers_.push_back(static_cast<int64_t>(buttonIndex)); }
    void answerURLMessage(int32_t code) { answers_.push_back(static_cast<int64_t>(code)); }
    void answerCheckbox(CBCheckboxAnswer answer) { answers_.push_back(answer); }
    // Answers every alert that has no scripted answer with its first button, silently.
    void acceptAlertsByDefault() { acceptAlerts_ = true; }

    const std::vector<Request>& requests() const { return requests_; }
    std::vector<CBAlert> alerts() const {
        std::vector<CBAlert> out;
        for (const Request& r : requests_)
            if (const auto* a = std::get_if<CBAlert>(&r)) out.push_back(*a);
        return out;
    }
    size_t unansweredCount() const { return answers_.size(); }

    int runAlert(const CBAlert& alert) override {
        requests_.emplace_back(alert);
        if (answers_.empty() && acceptAlerts_) return 0;
        return static_cast<int>(
            next(alert.closeAnswerIndex(), "alert: " + alert.message + " " + alert.informativeText));
    }
    int32_t runURLMessage(const CBURLMessage& message) override {
        requests_.emplace_back(message);
        return static_cast<int32_t>(next(message.closeAnswer(), "link message: " + message.message));
    }
    CBCheckboxAnswer runCheckboxMessage(const CBCheckboxMessage& message) override {
        requests_.emplace_back(message);
        if (!answers_.empty() && std::holds_alternative<CBCheckboxAnswer>(answers_.front())) {
            CBCheckboxAnswer answer = std::get<CBCheckboxAnswer>(answers_.front());
            answers_.pop_front();
            return answer;
        }
        ADD_FAILURE() << "unscripted checkbox question: " << message.message;
        return CBCheckboxAnswer{0, message.checkboxState};
    }

private:
    int64_t next(int64_t closeAnswer, const std::string& what) {
        if (!answers_.empty() && std::holds_alternative<int64_t>(answers_.front())) {
            int64_t answer = std::get<int64_t>(answers_.front());
            answers_.pop_front();
            return answer;
        }
        ADD_FAILURE() << "unscripted " << what;
        return closeAnswer;
    }

    std::deque<std::variant<int64_t, CBCheckboxAnswer>> answers_;
    std::vector<Request> requests_;
    bool acceptAlerts_ = false;
};

}  // namespace trovex::testsupport
