#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/model/CBItem.h"

namespace trovex {

class CBCollectible;
class CBLoaner;

// An item lent to a borrower (entity "Loan"): loan, due and return dates and notes. An open loan is its
// item's LastLoan; every loan lies in its item's LoanHistory (whose inverse is CollectibleHistory).
class CBLoan : public CBItem {
    TROVEX_CLASS_INFO
public:
    CB_TEXT_PROPERTY(title, setTitle, "Title")
    CB_TEXT_PROPERTY(note, setNote, "Note")
    CB_DATE_PROPERTY(loanDate, setLoanDate, "LoanDate")
    CB_DATE_PROPERTY(dueDate, setDueDate, "DueDate")
    CB_DATE_PROPERTY(returnDate, setReturnDate, "ReturnDate")
    CB_TO_ONE_DECL(CBLoaner, loaner, setLoaner)
    CB_TO_ONE_DECL(CBCollectible, collectibleLast, setCollectibleLast)
    CB_TO_ONE_DECL(CBCollectible, collectibleHistory, setCollectibleHistory)
};

}  // namespace trovex
