#pragma once

namespace trovex::ui::CBLoanWindows {

// The loan commands of the main window run the loan editor and the loan manager in their windows.
void install();
void uninstall();

}  // namespace trovex::ui::CBLoanWindows
