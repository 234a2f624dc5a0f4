/*
 * Turns a lend date into a due date, attaches new loans to items, lists borrowers, and brackets a
 * loan command in one undo step. A command opens a CBLoanUndoGroup before it lends or returns, so
 * cancel() takes back the loan and the item's changes together.
 */
#include "core/loans/CBLoanRules.h"

#include <algorithm>
#include <utility>

#include "core/document/CBDocument.h"
#include "core/model/CBCollectible.h"
#include "core/model/CBItem.h"
#include "core/model/CBLoan.h"
#include "core/model/CBLoaner.h"
#include "core/support/CBDebugger.h"
#include "platform/CalendarDay.h"
#include "platform/UndoManager.h"

namespace trovex {

namespace CBLoanRules {

platform::Date dueDate(const platform::Date& lentAt, int64_t days) {
    return platform::addingCalendarDays(lentAt, days);
}

int64_t loanPeriod(const CBDocument& document) { return document.preferenceForKey(kLoansNrDays).integerValue(); }

CBLoan* lend(CBCollectible& item, const platform::Date& lentAt, const platform::Date& due) {
    platform::ManagedObjectPtr made = CBItem::newObjectWithEntityName("Loan", item.managedObjectContext());
    auto* loan = dynamic_cast<CBLoan*>(made.get());
    // Nothing has been set on the item yet, so a null result leaves its LastLoan and LoanHistory
    // as they were.
    if (!loan) {
        CB_DEBUG("No loan could be made");
        return nullptr;
    }
    // Its sync hash now, not later by whichever writer first needs it (which would leave a change unsaved).
    (void)loan->connectHash();
    loan->setDueDate(due);
    loan->setLoanDate(lentAt);
    loan->setTitle(item.outlineTitle());
    item.setLastLoan(loan);
    item.addRelatedObject(loan, "LoanHistory");
    return loan;
}

std::vector<std::string> borrowerNames(platform::ManagedObjectContext* context) {
    std::vector<std::pair<std::string, std::string>> sorted;
    if (context) {
        for (const platform::ManagedObjectPtr& object : context->objectsOfEntity("Loaner"))
            if (auto* loaner = dynamic_cast<CBLoaner*>(object.get()); loaner && !loaner->displayName().empty())
                sorted.emplace_back(loaner->sortName(), loaner->displayName());
    }
    // Pairs compare by sort name first, then by display name, so borrowers with equal sort names
    // still come in a fixed order.
    std::sort(sorted.begin(), sorted.end());
    std::vector<std::string> names;
    names.reserve(sorted.size());
    for (auto& entry : sorted) names.push_back(std::move(entry.second));
    return names;
}

}  // namespace CBLoanRules

CBLoanUndoGroup::CBLoanUndoGroup(platform::UndoManager& undo) : undo_(undo) {
    // Disabling nests, so enabled_ counts the calls needed: registration switched off twice gives
    // 2, and the destructor switches it off twice again.
    for (; !undo_.isUndoRegistrationEnabled(); ++enabled_) undo_.enableUndoRegistration();
    // Both marks must be taken before the group opens; closeGroup() and cancel() go back to them
    // and leave earlier steps alone.
    depth_ = undo_.undoCount();
    level_ = undo_.groupingLevel();
    undo_.beginUndoGrouping();
}

CBLoanUndoGroup::~CBLoanUndoGroup() {
    closeGroup();
    for (; enabled_ > 0; --enabled_) undo_.disableUndoRegistration();
}

void CBLoanUndoGroup::closeGroup() {
    while (undo_.groupingLevel() > level_) undo_.endUndoGrouping();
}

void CBLoanUndoGroup::cancel() {
    closeGroup();
    while (undo_.undoCount() > depth_ && undo_.undo()) undo_.popRedo();
}

}  // namespace trovex
