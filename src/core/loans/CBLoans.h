#pragma once

#include <cstdint>
#include <functional>

#include "platform/Date.h"
#include "platform/store/ManagedObject.h"

namespace trovex {

class CBDocument;
class CBLoanManager;

// The loan commands of the main window (Lend, Return, Loan Manager) and what the document does around the loan
// manager. The windows are the window layer's: it installs how the loan editor and the loan manager run.
namespace CBLoans {

// Runs the loan editor modally on the loan, centred on the window that opens it; answers its return code (1 OK,
// anything else Cancel).
using EditorRunner = std::function<int64_t(CBDocument& document, const platform::ManagedObjectPtr& loan)>;
// Runs the loan manager's window modally over the manager.
using ManagerRunner = std::function<void(CBLoanManager& manager)>;

// Lends the main window's current item (one undoable step, due after the document's loan period) and opens the
// editor on the new loan; Cancel leaves neither a loan nor a step to redo. Then saves and refreshes the window.
void loanItem(CBDocument& document, const EditorRunner& runEditor, const platform::Date& now);
// Returns the current item's open loan (a returned one is only edited) and opens the editor; Cancel leaves the
// loan as it was.
void returnItem(CBDocument& document, const EditorRunner& runEditor);
// Runs the loan manager, which takes the scanned barcodes while it is open; then saves and refreshes the window.
void showLoanManager(CBDocument& document, const EditorRunner& runEditor, const ManagerRunner& runManager);

// The database the window's commands act on; the application's main-window document unless given.
using DocumentProvider = std::function<CBDocument*()>;
// Registers the window's commands ("loanItem:", "returnItem:", "showLoanManager:" and the toolbar's "loanItem",
// "returnItem") and fills the showLoanManager seam.
void installSeams(EditorRunner runEditor, ManagerRunner runManager, DocumentProvider mainDocument = {});
void removeSeams();

}  // namespace CBLoans

}  // namespace trovex
