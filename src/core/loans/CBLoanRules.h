#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Date.h"

namespace trovex {

namespace platform {
class ManagedObjectContext;
class UndoManager;
}  // namespace platform
class CBCollectible;
class CBDocument;
class CBLoan;

// The rules every part of the program follows for a loan.
namespace CBLoanRules {

inline constexpr const char* kLoansNrDays = "kPreferencesLoansNrDays";

// days calendar days after lentAt, at the same clock time in the local time zone: a daylight-saving change in the
// period moves neither the due day nor its time of day.
platform::Date dueDate(const platform::Date& lentAt, int64_t days);
// The document's loan period in days (its preference, else the user default); 0 when neither is set.
int64_t loanPeriod(const CBDocument& document);
// A new open loan of the item in its context: an identifier, lent at lentAt, due at due, titled with the item's
// outline title, the item's LastLoan and in its LoanHistory. Null when no loan could be made.
CBLoan* lend(CBCollectible& item, const platform::Date& lentAt, const platform::Date& due);
// The display names of the context's borrowers, by sort name: what the borrower combo boxes list.
std::vector<std::string> borrowerNames(platform::ManagedObjectContext* context);

}  // namespace CBLoanRules

// One undoable step of a loan command: undo registration is switched on (the document keeps it off outside such
// steps) and a group opened. The editor closes the group when the user confirms; cancel() undoes it instead and
// drops the redo step it leaves. Registration goes back as it was when the step ends.
class CBLoanUndoGroup {
public:
    explicit CBLoanUndoGroup(platform::UndoManager& undo);
    ~CBLoanUndoGroup();
    CBLoanUndoGroup(const CBLoanUndoGroup&) = delete;
    CBLoanUndoGroup& operator=(const CBLoanUndoGroup&) = delete;

    // Closes the group when the editor has not, undoes it and forgets the redo step: nothing of it can be redone.
    void cancel();

private:
    void closeGroup();

    platform::UndoManager& undo_;
    int enabled_ = 0;
    size_t depth_ = 0;
    int64_t level_ = 0;
};

}  // namespace trovex
