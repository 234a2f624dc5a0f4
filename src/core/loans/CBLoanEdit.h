#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/Date.h"
#include "platform/store/ManagedObject.h"

namespace trovex {

class CBDocument;
class CBLoan;
class CBLoaner;

// What the loan editor decides without its window: the loan being edited, the borrower chosen, the three dates
// (written to the loan on OK only), and OK and Cancel. The caller opens an undo group in the document before; OK
// closes it and clears the undo stack (a confirmed loan edit cannot be undone); Cancel leaves the undoing to the
// caller. Main thread only.
class CBLoanEdit {
public:
    explicit CBLoanEdit(CBDocument& document);
    ~CBLoanEdit();
    CBLoanEdit(const CBLoanEdit&) = delete;
    CBLoanEdit& operator=(const CBLoanEdit&) = delete;

    // Stores the loan and starts its edit (its typed borrower name is recorded from now on); the borrower and
    // the dates are taken from it. An edit of another loan still running ends first.
    void setCurrentLoan(const platform::ManagedObjectPtr& loan);
    CBLoan* currentLoan() const;
    CBLoaner* currentLoaner() const;
    void setCurrentLoaner(CBLoaner* loaner);
    // The borrower's e-mail address; "" without one.
    std::string loanerEmail() const;

    const std::optional<platform::Date>& loanDate() const { return loanDate_; }
    const std::optional<platform::Date>& dueDate() const { return dueDate_; }
    const std::optional<platform::Date>& returnDate() const { return returnDate_; }
    // A date the person chose. Where the loan's date was kept by an earlier version in a form whose day cannot be
    // told in this zone (CBStoredDays::undecidedDays), the day chosen is kept as that whole day: the person told it.
    void setLoanDate(std::optional<platform::Date> date) { loanDate_ = chosen("LoanDate", date); }
    void setDueDate(std::optional<platform::Date> date) { dueDate_ = chosen("DueDate", date); }
    void setReturnDate(std::optional<platform::Date> date) { returnDate_ = chosen("ReturnDate", date); }
    // The loan opens again on OK.
    void clearReturnDate() { returnDate_.reset(); }
    // The notes field (the loan's notes without their sync key), written to the loan on OK.
    const std::string& notes() const { return notes_; }
    void setNotes(std::string text) { notes_ = std::move(text); }
    // Whether the person changed anything in the dialog since it opened: the borrower (chosen or typed), a date,
    // the notes. What the command that opened it did (a new loan, a return date set) is no change of theirs.
    bool isSomethingChanged() const;

    // The borrower text of the combo box (the loan's loanerString), and the borrower names it lists, sorted.
    std::string loanerString() const;
    void setLoanerString(const std::string& text);
    std::vector<std::string> borrowerNames() const;
    // The combo box's list closed on this entry: the borrower of that display name, made when missing.
    void chooseBorrower(const std::string& displayName);

    // 1 after OK, 0 after Cancel.
    int64_t returnCode() const { return returnCode_; }
    // OK: writes the borrower and the dates, turns a typed borrower name into its borrower, marks the item
    // changed for the sync, ends the edit, closes the undo group and clears the undo stack.
    void commit();
    // Cancel: ends the edit (a typed name is forgotten). After a change in the dialog it asks first when the user
    // wants it (kPreferencesConfirmOnCancel 1; closing the question is No); answers whether the dialog closes. When
    // the user keeps the dialog open the edit starts again, so what is typed afterwards still counts.
    bool cancel();

private:
    void endEdit();
    std::optional<platform::Date> chosen(const char* attribute, std::optional<platform::Date> date) const;

    CBDocument& document_;
    platform::ManagedObjectPtr loan_;
    platform::ManagedObjectPtr loaner_;
    std::optional<platform::Date> loanDate_;
    std::optional<platform::Date> dueDate_;
    std::optional<platform::Date> returnDate_;
    std::string notes_;
    // The loan's date attributes whose day could not be told when the edit started.
    std::vector<std::string> undecided_;
    int64_t returnCode_ = 0;
    bool editing_ = false;
    // What the dialog showed when it opened, to tell a change of the person's.
    struct Shown {
        platform::ManagedObjectPtr loaner;
        std::string loanerString;
        std::optional<platform::Date> loanDate;
        std::optional<platform::Date> dueDate;
        std::optional<platform::Date> returnDate;
        std::string notes;
    } shown_;
};

}  // namespace trovex
