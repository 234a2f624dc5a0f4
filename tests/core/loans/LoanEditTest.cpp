// The loan editor's core: the borrower by list or by typing, the dates written on OK only, and Cancel with its
// question.
#include <gtest/gtest.h>

#include "LoansTestSupport.h"
#include "core/model/CBLoaner.h"
#include "platform/UndoManager.h"

namespace trovex::loanstest {
namespace {

using platform::Date;
using platform::Value;

// Adds a saved, open loan to start from, and the conversion from a plain loan pointer to the
// shared pointer that setCurrentLoan takes.
class LoanEditTest : public LoansTest {
protected:
    // Echoes lent to Ann Lee and saved.
    CBLoan* lentLoan() {
        lend("Echoes", [](CBLoanEdit& editor) {
            editor.setLoanerString("Ann Lee");
            editor.commit();
            return editor.returnCode();
        });
        CBLoan* loan = movie("Echoes")->lastLoan();
        // An ASSERT cannot be used in a function that returns a value, so the callers check the
        // pointer again before using it.
        EXPECT_NE(loan, nullptr);
        return loan;
    }
    static platform::ManagedObjectPtr pointer(CBLoan* loan) {
        return std::static_pointer_cast<platform::ManagedObject>(loan->self());
    }
};

TEST_F(LoanEditTest, DatesAreWrittenOnOkOnlyAndAnEmptiedReturnDateReopensTheLoan) {
    CBLoan* loan = lentLoan();
    ASSERT_NE(loan, nullptr);
    loan->returnLoan();
    ASSERT_TRUE(document().saveDocument());
    // returnLoan has taken the loan off the movie, which is the starting point for the last check
    // of this test.
    ASSERT_EQ(movie("Echoes")->lastLoan(), nullptr);

    CBLoanEdit editor(document());
    editor.setCurrentLoan(pointer(loan));
    ASSERT_TRUE(editor.returnDate());
    Date due = Date::now().addingTimeInterval(86400 * 3);
    editor.setDueDate(due);
    // The cleared date is held in the editor until commit, so the loan still counts as returned on
    // the next line.
    editor.clearReturnDate();
    EXPECT_TRUE(loan->isReturned()) << "nothing is written before OK";
    editor.commit();
    EXPECT_EQ(editor.returnCode(), 1);
    EXPECT_FALSE(loan->isReturned());
    EXPECT_EQ(loan->dueDate()->timeIntervalSince1970(), due.timeIntervalSince1970());
    // The item does not get it back as its current loan.
    EXPECT_EQ(movie("Echoes")->lastLoan(), nullptr);
}

TEST_F(LoanEditTest, TheTypedBorrowerNameWinsOverTheChosenOne) {
    CBLoan* loan = lentLoan();
    ASSERT_NE(loan, nullptr);
    CBLoanEdit editor(document());
    editor.setCurrentLoan(pointer(loan));
    EXPECT_EQ(editor.loanerString(), "Ann Lee");
    editor.chooseBorrower("Bo Berg");
    ASSERT_NE(editor.currentLoaner(), nullptr);
    EXPECT_EQ(editor.currentLoaner()->displayName(), "Bo Berg");
    // Choosing sets the current borrower at once, but a name typed afterwards decides on commit.
    // Bo Berg stays in the list of names although the loan went to Cy Cole.
    editor.setLoanerString("Cy Cole");
    editor.commit();
    ASSERT_NE(loan->loaner(), nullptr);
    EXPECT_EQ(loan->loaner()->displayName(), "Cy Cole");
    EXPECT_EQ(editor.borrowerNames(), (std::vector<std::string>{"Ann Lee", "Bo Berg", "Cy Cole"}));

    // Chosen alone, the chosen borrower is kept; its e-mail address is shown.
    auto* bo = dynamic_cast<CBLoaner*>(
        CBItem::objectWithEntityName("Loaner", "DisplayName", Value("Bo Berg"), &context()).get());
    ASSERT_NE(bo, nullptr);
    bo->setEmail("bo@example.org");
    CBLoanEdit again(document());
    again.setCurrentLoan(pointer(loan));
    again.chooseBorrower("Bo Berg");
    EXPECT_EQ(again.loanerEmail(), "bo@example.org");
    again.commit();
    // Comparing pointers shows that the loan refers to the existing Bo Berg and not to a second
    // borrower of the same name.
    EXPECT_EQ(loan->loaner(), bo);
}

TEST_F(LoanEditTest, CancelAsksOnlyAboutUnsavedChangesWhenTheUserWantsIt) {
    // The flag closes is what cancel should return, and questions is how many alerts it should
    // raise: with changes and asking on, answer 0 gives one question and an open dialog.
    struct Case {
        const char* name;
        bool changed;
        int64_t confirm;
        std::vector<int> answers;  // the question's answers: 0 "No", 1 "Yes"
        bool closes;
        size_t questions;
    } cases[] = {
        {"no change, asking on", false, 1, {}, true, 0}, {"changed elsewhere only, asking on", false, 1, {}, true, 0},
        {"changes, asking off", true, 0, {}, true, 0},   {"changes, Yes", true, 1, {1}, true, 1},
        {"changes, No", true, 1, {0}, false, 1},
    };
    CBLoan* loan = lentLoan();
    ASSERT_NE(loan, nullptr);
    for (const Case& c : cases) {
        setDefault("kPreferencesConfirmOnCancel", Value(c.confirm));
        // Unsaved, but not changed in the dialog: as a new loan or a return date the command set.
        if (std::string(c.name).find("elsewhere") != std::string::npos) loan->setTitle("Echoes (changed)");
        // Alerts pile up over the cases, so each one is measured against the count before it.
        size_t before = messages_.alerts().size();
        for (int answer : c.answers) messages_.answerAlert(answer);
        CBLoanEdit editor(document());
        editor.setCurrentLoan(pointer(loan));
        // A new editor counts only its own edits: the title changed on the loan just above does
        // not make it ask.
        EXPECT_FALSE(editor.isSomethingChanged()) << c.name;
        if (c.changed) editor.setNotes(std::string("notes: ") + c.name);
        EXPECT_EQ(editor.cancel(), c.closes) << c.name;
        // The code is 0 whether the cancel went through or was refused, so only the result of
        // cancel tells the two apart.
        EXPECT_EQ(editor.returnCode(), 0) << c.name;
        ASSERT_EQ(messages_.alerts().size(), before + c.questions) << c.name;
        if (c.questions) {
            const CBAlert asked = messages_.alerts().back();
            EXPECT_EQ(asked.message, "Cancel edit and discard your changes?");
            EXPECT_EQ(asked.informativeText, "Are you sure you want to discard the changes you made?");
            EXPECT_EQ(asked.buttons, (std::vector<std::string>{"No", "Yes"}));
            EXPECT_EQ(asked.closeAnswerIndex(), 0) << "closing the question (Escape) is No";
        }
        if (!c.closes) {
            // The dialog stays open and its edit goes on: a name typed now counts on OK.
            editor.setLoanerString("Di Dunn");
            // Answering No must leave the editor usable: both the notes entered before the
            // question and the name typed after it reach the loan here.
            editor.commit();
            ASSERT_NE(loan->loaner(), nullptr);
            EXPECT_EQ(loan->loaner()->displayName(), "Di Dunn");
            EXPECT_EQ(loan->notesString(), std::string("notes: ") + c.name) << "the notes go with OK";
        }
        // Drops what the case left unsaved, such as the title changed outside the dialog, so that
        // it does not leak into the next case.
        context().rollback();
    }
}

}  // namespace
}  // namespace trovex::loanstest
