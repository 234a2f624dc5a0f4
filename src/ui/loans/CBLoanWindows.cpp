/*
 * Hands CBLoans the functions that run the loan editor and loan manager windows, so the core opens
 * them without including UI code.
 */
#include "ui/loans/CBLoanWindows.h"

#include "core/loans/CBLoans.h"
#include "ui/loans/CBLoanItemController.h"
#include "ui/loans/CBLoanManagerController.h"

namespace trovex::ui::CBLoanWindows {

void install(CBLoans::DocumentProvider mainDocument) {
    CBLoans::installSeams(&CBLoanItemController::runModal, &CBLoanManagerController::runModal, std::move(mainDocument));
}

void uninstall() { CBLoans::removeSeams(); }

}  // namespace trovex::ui::CBLoanWindows
