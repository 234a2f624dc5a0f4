#pragma once

#include "core/loans/CBLoans.h"

namespace trovex::ui::CBLoanWindows {

// The loan commands of the main window run the loan editor and the loan manager in their windows, on the
// application's main-window document unless another is given.
void install(CBLoans::DocumentProvider mainDocument = {});
void uninstall();

}  // namespace trovex::ui::CBLoanWindows
