// The Lend and Return commands of the main window: the due date, one undoable step that Cancel takes back, the
// enabling of the commands, and their registration.
#include <gtest/gtest.h>

#include "LoansTestSupport.h"
#include "core/browse/CBMenuValidation.h"
#include "core/document/CBFailureAlerts.h"
#include "core/document/CBSubsystemSeams.h"
#include "core/loans/CBLoanManager.h"
#include "core/loans/CBLoanRules.h"
#include "core/model/CBLoaner.h"
#include "platform/DateFormat.h"
#include "platform/UndoManager.h"
#include "support/StoreWriteLock.h"

namespace trovex::loanstest {
namespace {

using platform::Date;
using platform::Value;

// Local time in a zone with daylight-saving time, whatever the machine's own zone.
std::string berlinTime(const Date& date) {
    return platform::DateFormatter("yyyy-MM-dd HH:mm", {.timeZone = "Europe/Berlin"}).format(date);
}

TEST_F(LoansTest, TheDueDateIsWholeDaysOfSecondsAfterTheLending) {
    platform::DateFormatter berlin("yyyy-MM-dd HH:mm", {.timeZone = "Europe/Berlin"});
    // Winter time until 29 March 2026.
    std::optional<Date> lentAt = berlin.parse("2026-03-20 10:30");
    ASSERT_TRUE(lentAt);
    struct Case {
        const char* name;
        Value period;
        double seconds;
        const char* shown;
    } cases[] = {
        {"14 days across the change to summer time", Value(int64_t{14}), 14 * 86400.0, "2026-04-03 11:30"},
        {"0 days", Value(int64_t{0}), 0, "2026-03-20 10:30"},
        {"no period", Value(), 0, "2026-03-20 10:30"},
    };
    for (const Case& c : cases) {
        if (c.period.isNull())
            document().removePreferenceForKey(CBLoanRules::kLoansNrDays);
        else
            document().setPreference(c.period, CBLoanRules::kLoansNrDays);
        setDefault(CBLoanRules::kLoansNrDays, c.period.isNull() ? Value(int64_t{0}) : c.period);
        show(movie("Echoes"));
        CBLoans::loanItem(document(), editorRunner(), *lentAt);
        CBLoan* loan = movie("Echoes")->lastLoan();
        ASSERT_NE(loan, nullptr) << c.name;
        ASSERT_TRUE(loan->loanDate() && loan->dueDate()) << c.name;
        EXPECT_EQ(loan->dueDate()->timeIntervalSince(*loan->loanDate()), c.seconds) << c.name;
        EXPECT_EQ(berlinTime(*loan->dueDate()), c.shown) << c.name;
        // Due at the lending time or in the past: overdue at once.
        EXPECT_TRUE(loan->isOverdue()) << c.name;
        EXPECT_EQ(loan->title(), movie("Echoes")->outlineTitle()) << c.name;
        loan->returnLoan();
        ASSERT_TRUE(document().saveDocument());
    }
}

TEST_F(LoansTest, CancelAfterLendingLeavesNoLoanAndNothingToRedo) {
    ASSERT_EQ(storedLoanRows(), 0);
    // The new loan is unsaved: Cancel asks, and Yes discards it.
    messages_.answerAlert(1);
    lend("Echoes", [](CBLoanEdit& editor) {
        editor.setLoanerString("Ann Lee");
        EXPECT_TRUE(editor.cancel());
        return editor.returnCode();
    });
    CBMovie* echoes = movie("Echoes");
    EXPECT_EQ(echoes->lastLoan(), nullptr);
    EXPECT_TRUE(echoes->loanHistory().empty());
    EXPECT_TRUE(context().objectsOfEntity("Loan").empty());
    EXPECT_FALSE(document().undoManager().canRedo());
    EXPECT_FALSE(document().undoManager().canUndo());
    EXPECT_FALSE(document().undoManager().isUndoRegistrationEnabled());
    EXPECT_FALSE(context().hasChanges());
    EXPECT_EQ(storedLoanRows(), 0);
    EXPECT_EQ(mainWindow_, (std::vector<std::string>{"details", "reload"}));
}

TEST_F(LoansTest, OkKeepsTheLoanWithItsBorrowerAndClearsUndo) {
    lend("Echoes", [](CBLoanEdit& editor) {
        editor.setLoanerString("Ann Lee");
        editor.commit();
        return editor.returnCode();
    });
    CBLoan* loan = movie("Echoes")->lastLoan();
    ASSERT_NE(loan, nullptr);
    ASSERT_NE(loan->loaner(), nullptr);
    EXPECT_EQ(loan->loaner()->displayName(), "Ann Lee");
    EXPECT_FALSE(loan->isReturned());
    EXPECT_GE(loan->uniqueIDValue(), 1);
    EXPECT_FALSE(document().undoManager().canUndo());
    EXPECT_FALSE(context().hasChanges());
    EXPECT_EQ(storedLoanRows(), 1);
}

TEST_F(LoansTest, ALoanTheStoreRefusesIsToldWithItsReasonAndSavedLater) {
    messages_.answerAlert(0);
    {
        testsupport::StoreWriteLock lock(*document().documentStoreURLFromPath(document().fileURL()));
        lend("Echoes", [](CBLoanEdit& editor) {
            editor.setLoanerString("Ann Lee");
            editor.commit();
            return editor.returnCode();
        });
    }
    std::vector<CBAlert> alerts = messages_.alerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].message, CBFailureAlerts::kSaveFailedHeadline);
    EXPECT_NE(alerts[0].informativeText.find("database is locked"), std::string::npos) << alerts[0].informativeText;
    EXPECT_EQ(storedLoanRows(), 0);
    EXPECT_TRUE(context().hasChanges()) << "the loan waits for the next save";
    ASSERT_TRUE(document().saveDocument());
    EXPECT_EQ(storedLoanRows(), 1);
}

TEST_F(LoansTest, ReturnThenCancelLeavesTheLoanOpen) {
    lend("Echoes");
    CBLoan* loan = movie("Echoes")->lastLoan();
    ASSERT_NE(loan, nullptr);
    // The returned loan has unsaved changes: Cancel asks, and Yes discards them.
    messages_.answerAlert(1);
    giveBack("Echoes", [](CBLoanEdit& editor) {
        // The command returned it before the editor opened.
        EXPECT_TRUE(editor.returnDate().has_value());
        EXPECT_TRUE(editor.cancel());
        return editor.returnCode();
    });
    EXPECT_EQ(movie("Echoes")->lastLoan(), loan);
    EXPECT_FALSE(loan->isReturned());
    EXPECT_FALSE(document().undoManager().canRedo());
    EXPECT_FALSE(context().hasChanges());
}

TEST_F(LoansTest, ReturnOnAReturnedLoanOnlyEditsItAndOkTakesItOffTheItem) {
    lend("Echoes");
    CBLoan* loan = movie("Echoes")->lastLoan();
    ASSERT_NE(loan, nullptr);
    // Returned in the manager's editor, which leaves it the item's current loan.
    Date returned = Date::now().addingTimeInterval(-3600);
    loan->setReturnDate(returned);
    ASSERT_TRUE(document().saveDocument());
    giveBack("Echoes", [&](CBLoanEdit& editor) {
        EXPECT_EQ(editor.returnDate()->timeIntervalSince1970(), returned.timeIntervalSince1970());
        editor.commit();
        return editor.returnCode();
    });
    EXPECT_EQ(movie("Echoes")->lastLoan(), nullptr);
    EXPECT_EQ(loan->returnDate()->timeIntervalSince1970(), returned.timeIntervalSince1970());
    EXPECT_FALSE(document().undoManager().canUndo());
}

TEST_F(LoansTest, LoanAndReturnAreEnabledByTheLastLoansState) {
    CBMenuValidation validation;
    auto enabled = [&](const char* action) {
        CBValidationSelection selection;
        selection.items = {Value(std::static_pointer_cast<platform::Object>(movie("Echoes")->self()))};
        return validation.validate(action, selection).enabled;
    };
    auto expect = [&](bool lend, bool giveBack, const char* when) {
        for (const char* action : {"loanItem:", "loanItem"}) EXPECT_EQ(enabled(action), lend) << action << " " << when;
        for (const char* action : {"returnItem:", "returnItem"})
            EXPECT_EQ(enabled(action), giveBack) << action << " " << when;
    };
    expect(true, false, "never lent");
    lend("Echoes");
    expect(false, true, "lent");
    giveBack("Echoes");
    expect(true, false, "returned");
}

TEST_F(LoansTest, InstallingRegistersTheWindowsCommandsAndTheManagerSeam) {
    CBSubsystemSeams& seams = CBSubsystemSeams::shared();
    int managers = 0;
    CBLoans::installSeams(editorRunner(), [&managers](CBLoanManager&) { ++managers; });
    for (const char* action : {"loanItem:", "loanItem", "returnItem:", "returnItem", "showLoanManager:"})
        EXPECT_TRUE(seams.hasWindowCommand(action)) << action;
    ASSERT_TRUE(seams.showLoanManager);
    seams.showLoanManager(document());
    EXPECT_EQ(managers, 1);
    EXPECT_EQ(mainWindow_, (std::vector<std::string>{"details", "reload"}));
    CBLoans::removeSeams();
    EXPECT_FALSE(seams.hasWindowCommand("loanItem:"));
    EXPECT_FALSE(seams.showLoanManager);
}

}  // namespace
}  // namespace trovex::loanstest
