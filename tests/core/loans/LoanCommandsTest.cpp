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
#include "support/TimeZoneChild.h"

namespace trovex::loanstest {
namespace {

using platform::Date;
using platform::Value;

// Each case lends the same movie at a fixed time and compares the due date with the same clock
// time the given number of local days later. A null period stands for a preference that was never
// set and counts as 0 days.
TEST_F(LoansTest, TheDueDateIsThePeriodInCalendarDaysAfterTheLending) {
    const Date lentAt(1774002600.0);  // 2026-03-20 10:30 UTC
    struct Case {
        const char* name;
        Value period;
        int days;
    } cases[] = {
        {"14 days", Value(int64_t{14}), 14},
        {"0 days", Value(int64_t{0}), 0},
        {"no period", Value(), 0},
    };
    for (const Case& c : cases) {
        if (c.period.isNull())
            document().removePreferenceForKey(CBLoanRules::kLoansNrDays);
        else
            document().setPreference(c.period, CBLoanRules::kLoansNrDays);
        // The general default gets the same period as the document's preference, so the expected
        // date holds whichever of the two is read.
        setDefault(CBLoanRules::kLoansNrDays, c.period.isNull() ? Value(int64_t{0}) : c.period);
        show(movie("Echoes"));
        CBLoans::loanItem(document(), editorRunner(), lentAt);
        CBLoan* loan = movie("Echoes")->lastLoan();
        ASSERT_NE(loan, nullptr) << c.name;
        ASSERT_TRUE(loan->loanDate() && loan->dueDate()) << c.name;
        EXPECT_EQ(*loan->dueDate(), localDaysLater(lentAt, c.days)) << c.name;
        // Due at the lending time or in the past: overdue at once.
        EXPECT_TRUE(loan->isOverdue()) << c.name;
        EXPECT_EQ(loan->title(), movie("Echoes")->outlineTitle()) << c.name;
        // The next case lends the same movie again, so this loan has to be closed and saved first.
        loan->returnLoan();
        ASSERT_TRUE(document().saveDocument());
    }
}

// Across a change of the clock the due day and its time stay: lent in Berlin on 20 March 2024 at 23:30 for 14 days,
// the loan is due on 3 April at 23:30, not on 4 April at 00:30.
TEST(LoanRules, TheDueDateKeepsItsDayAndTimeAcrossAClockChange) {
    // The cases cross clock changes in both directions. Counting 7 times 86400 seconds from
    // 2024-10-25 00:30 in Berlin would end at 23:30 on 31 October, a day early, because the clock
    // goes back in between. Tokyo has no clock change and serves as the plain case.
    struct Case {
        const char* zone;
        const char* lent;
        int64_t days;
        const char* due;
    } cases[] = {
        {"Europe/Berlin", "2024-03-20 23:30", 14, "2024-04-03 23:30"},
        {"Europe/Berlin", "2026-03-20 10:30", 14, "2026-04-03 10:30"},
        {"Europe/Berlin", "2024-10-25 00:30", 7, "2024-11-01 00:30"},
        {"America/New_York", "2024-10-30 23:30", 7, "2024-11-06 23:30"},
        {"America/Santiago", "2023-08-31 08:30", 3, "2023-09-03 08:30"},
        {"Asia/Tokyo", "2024-03-20 23:30", 14, "2024-04-03 23:30"},
    };
    for (const Case& c : cases) {
        // Reading, adding and writing all happen inside the case's zone, so the compared texts are
        // local clock times. A date that cannot be read comes back as "unread" and fails the
        // comparison below instead of dereferencing an empty optional.
        std::string due = testsupport::runInTimeZone(c.zone, [&]() -> std::string {
            std::optional<Date> lent = platform::parseDate(c.lent, "yyyy-MM-dd HH:mm");
            if (!lent) return "unread";
            return platform::formatDate(CBLoanRules::dueDate(*lent, c.days), "yyyy-MM-dd HH:mm");
        });
        EXPECT_EQ(due, c.due) << c.zone << " " << c.lent;
    }
}

TEST_F(LoansTest, CancelAfterLendingLeavesNoLoanAndNothingToRedo) {
    ASSERT_EQ(storedLoanRows(), 0);
    // The new loan is unsaved: Cancel asks, and Yes discards it.
    messages_.answerAlert(1);
    // The function plays the user in the editor that the command opens. It hands back the editor's
    // return code, 0 after a cancel and 1 after OK. The answer to the question has to be queued
    // beforehand, since the question comes up inside this call.
    lend("Echoes", [](CBLoanEdit& editor) {
        editor.setLoanerString("Ann Lee");
        EXPECT_TRUE(editor.cancel());
        return editor.returnCode();
    });
    CBMovie* echoes = movie("Echoes");
    EXPECT_EQ(echoes->lastLoan(), nullptr);
    EXPECT_TRUE(echoes->loanHistory().empty());
    // The loan must be gone from the context itself, not merely detached from the movie, or a
    // later save would still write it.
    EXPECT_TRUE(context().objectsOfEntity("Loan").empty());
    EXPECT_FALSE(document().undoManager().canRedo());
    EXPECT_FALSE(document().undoManager().canUndo());
    // Registration is off again once the command is over, and with both stacks empty nothing of
    // the cancelled lending can be brought back.
    EXPECT_FALSE(document().undoManager().isUndoRegistrationEnabled());
    EXPECT_FALSE(context().hasChanges());
    EXPECT_EQ(storedLoanRows(), 0);
    // The main window is refreshed after a cancelled lending too, once for the details and once
    // for the list.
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
    // OK has already saved the loan, so the undo stack is emptied along with it; the context has
    // no changes left and the store holds one row.
    EXPECT_FALSE(document().undoManager().canUndo());
    EXPECT_FALSE(context().hasChanges());
    EXPECT_EQ(storedLoanRows(), 1);
}

TEST_F(LoansTest, ALoanTheStoreRefusesIsToldWithItsReasonAndSavedLater) {
    messages_.answerAlert(0);
    {
        // The lock lives only as long as this block. The save made by OK runs into it, while the
        // saveDocument further down comes after its release and can succeed.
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
    // A refused save keeps the loan in memory: no row in the store yet, but a pending change in
    // the context, which the next save turns into the one row.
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
    // Returning a loan also takes it off its movie, so discarding the return has to restore two
    // things: the empty return date and the movie's link to this very loan object.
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
    // Setting the date alone marks the loan returned but leaves it on the movie, unlike
    // returnLoan, which does both. The date lies an hour back so that a fresh one set by the
    // command would show up as a difference.
    loan->setReturnDate(returned);
    ASSERT_TRUE(document().saveDocument());
    giveBack("Echoes", [&](CBLoanEdit& editor) {
        EXPECT_EQ(editor.returnDate()->timeIntervalSince1970(), returned.timeIntervalSince1970());
        editor.commit();
        return editor.returnCode();
    });
    // OK in the editor completes what setting the date left out: the loan leaves the movie, and
    // its earlier return date stays.
    EXPECT_EQ(movie("Echoes")->lastLoan(), nullptr);
    EXPECT_EQ(loan->returnDate()->timeIntervalSince1970(), returned.timeIntervalSince1970());
    EXPECT_FALSE(document().undoManager().canUndo());
}

TEST_F(LoansTest, LoanAndReturnAreEnabledByTheLastLoansState) {
    CBMenuValidation validation;
    // The movie is looked up anew and validated as a selection of one item on every call, so each
    // answer reflects the loan state at that moment.
    auto enabled = [&](const char* action) {
        CBValidationSelection selection;
        selection.items = {Value(std::static_pointer_cast<platform::Object>(movie("Echoes")->self()))};
        return validation.validate(action, selection).enabled;
    };
    // Both spellings of an action, with and without the colon, must agree. In each of the three
    // states exactly one of the two commands is enabled.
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
    // This is asserted rather than expected because the next line calls it.
    ASSERT_TRUE(seams.showLoanManager);
    seams.showLoanManager(document());
    EXPECT_EQ(managers, 1);
    EXPECT_EQ(mainWindow_, (std::vector<std::string>{"details", "reload"}));
    // The seams are one shared object, and the installed function refers to the local counter.
    // Leaving them in place would carry the registrations into later tests and keep a reference to
    // a variable that no longer exists.
    CBLoans::removeSeams();
    EXPECT_FALSE(seams.hasWindowCommand("loanItem:"));
    EXPECT_FALSE(seams.showLoanManager);
}

}  // namespace
}  // namespace trovex::loanstest
