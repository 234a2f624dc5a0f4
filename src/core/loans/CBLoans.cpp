/*
 * Runs the main window's lend, return and loan manager commands and registers them with the shared
 * seams. A registered command finds its document, opens an undo step around the change and the
 * modal editor, and on Cancel rolls the step back. The save and the window refresh come last,
 * after the step has ended. The runners and the document provider live in one static record that
 * the commands read when they run.
 */
#include "core/loans/CBLoans.h"

#include <memory>
#include <string>
#include <vector>

#include "core/document/CBApplication.h"
#include "core/document/CBDocument.h"
#include "core/document/CBFailureAlerts.h"
#include "core/document/CBSubsystemSeams.h"
#include "core/loans/CBLoanManager.h"
#include "core/loans/CBLoanRules.h"
#include "core/model/CBCollectible.h"
#include "core/model/CBLoan.h"
#include "core/support/CBDebugger.h"
#include "platform/UndoManager.h"

namespace trovex::CBLoans {

namespace {

struct Installed {
    EditorRunner runEditor;
    ManagerRunner runManager;
    DocumentProvider mainDocument;
};

// A function static, so the record exists from the first use on, whatever order other statics are
// set up in.
Installed& installed() {
    static Installed runners;
    return runners;
}

// removeSeams() erases by this list, so it must name the same commands that installSeams()
// registers.
const std::vector<std::string>& commandNames() {
    static const std::vector<std::string> names{"loanItem:", "loanItem", "returnItem:", "returnItem",
                                                "showLoanManager:"};
    return names;
}

// The item the main window's details show; null without one.
platform::ManagedObjectPtr currentItem() {
    CBSubsystemSeams& seams = CBSubsystemSeams::shared();
    if (!seams.currentSelectedCollectible) {
        CB_DEBUG("The main window is not available; no item to lend or return");
        return nullptr;
    }
    platform::ManagedObjectPtr item = seams.currentSelectedCollectible();
    return dynamic_cast<CBCollectible*>(item.get()) ? item : nullptr;
}

// The end of every loan command: the change is saved and the window shows it.
void finish(CBDocument& document) {
    (void)CBFailureAlerts::saveDocument(document);
    CBSubsystemSeams& seams = CBSubsystemSeams::shared();
    if (seams.refreshDetailView) seams.refreshDetailView();
    if (seams.reloadOutlineView) seams.reloadOutlineView();
}

// After OK: a loan the editor gave a return date is no longer the item's current one. Not undoable: the editor
// has just cleared the undo stack.
void settle(CBDocument& document, CBCollectible& item, CBLoan& loan) {
    // A loan that is still open, or that is not the item's last one, leaves LastLoan untouched.
    if (!loan.isReturned() || item.lastLoan() != &loan) return;
    platform::UndoManager& undo = document.undoManager();
    undo.disableUndoRegistration();
    item.setLastLoan(nullptr);
    undo.enableUndoRegistration();
}

platform::ManagedObjectPtr pointerTo(CBLoan* loan) {
    return loan ? std::static_pointer_cast<platform::ManagedObject>(loan->self()) : nullptr;
}

// An installed provider decides alone: when it answers null the command does nothing, and the
// application's document is not tried instead.
CBDocument* commandDocument() {
    return installed().mainDocument ? installed().mainDocument() : CBApplication::shared().mainWindowDocument();
}

}  // namespace

// The item is lent before the editor opens, so the editor works on a real loan already attached to
// the item. Without a current item or an editor, nothing is lent or saved.
void loanItem(CBDocument& document, const EditorRunner& runEditor, const platform::Date& now) {
    platform::ManagedObjectPtr itemPointer = currentItem();
    auto* item = dynamic_cast<CBCollectible*>(itemPointer.get());
    if (!item || !runEditor) return;
    {
        // The inner block ends the step, and puts undo registration back, before finish() saves
        // the document.
        CBLoanUndoGroup step(document.undoManager());
        platform::ManagedObjectPtr loan =
            pointerTo(CBLoanRules::lend(*item, now, CBLoanRules::dueDate(now, CBLoanRules::loanPeriod(document))));
        if (!loan) {
            step.cancel();
            return;
        }
        if (runEditor(document, loan) == 1)
            settle(document, *item, static_cast<CBLoan&>(*loan));
        else
            step.cancel();
    }
    finish(document);
}

// Works on the item's LastLoan; an item without one is left alone and nothing is saved. The shared
// pointer keeps the loan alive while settle() detaches it from the item.
void returnItem(CBDocument& document, const EditorRunner& runEditor) {
    platform::ManagedObjectPtr itemPointer = currentItem();
    auto* item = dynamic_cast<CBCollectible*>(itemPointer.get());
    platform::ManagedObjectPtr loan = item ? pointerTo(item->lastLoan()) : nullptr;
    if (!loan || !runEditor) return;
    {
        CBLoanUndoGroup step(document.undoManager());
        auto& current = static_cast<CBLoan&>(*loan);
        // Done inside the step, so Cancel undoes the return together with whatever was changed in
        // the editor.
        if (!current.isReturned()) current.returnLoan();
        if (runEditor(document, loan) == 1)
            settle(document, *item, current);
        else
            step.cancel();
    }
    finish(document);
}

void showLoanManager(CBDocument& document, const EditorRunner& runEditor, const ManagerRunner& runManager) {
    if (!runManager) {
        CB_DEBUG("The loan manager is not available");
        return;
    }
    CBLoanManager manager(document, runEditor);
    CBSubsystemSeams& seams = CBSubsystemSeams::shared();
    // The lambda refers to the local manager, so the seam must be emptied again before this
    // function ends.
    seams.loanManagerTakesBarcodes = [&manager](const std::vector<std::string>& barcodes) {
        manager.processBarcodeList(barcodes);
        return true;
    };
    // Modal: the call comes back when the window has closed, and until then scanned barcodes go to
    // this manager.
    runManager(manager);
    seams.loanManagerTakesBarcodes = nullptr;
    finish(document);
}

// The commands capture nothing and look up installed() at each call, so a second installSeams()
// replaces the runners for them too.
void installSeams(EditorRunner runEditor, ManagerRunner runManager, DocumentProvider mainDocument) {
    installed() = Installed{std::move(runEditor), std::move(runManager), std::move(mainDocument)};
    CBSubsystemSeams& seams = CBSubsystemSeams::shared();
    auto lend = [] {
        if (CBDocument* document = commandDocument()) loanItem(*document, installed().runEditor, platform::Date::now());
    };
    auto giveBack = [] {
        if (CBDocument* document = commandDocument()) returnItem(*document, installed().runEditor);
    };
    auto manage = [] {
        if (CBDocument* document = commandDocument())
            showLoanManager(*document, installed().runEditor, installed().runManager);
    };
    // The names with and without the colon share one lambda, so both forms behave alike.
    seams.registerWindowCommand("loanItem:", lend);
    seams.registerWindowCommand("loanItem", lend);
    seams.registerWindowCommand("returnItem:", giveBack);
    seams.registerWindowCommand("returnItem", giveBack);
    seams.registerWindowCommand("showLoanManager:", manage);
    seams.showLoanManager = [](CBDocument& document) {
        showLoanManager(document, installed().runEditor, installed().runManager);
    };
}

void removeSeams() {
    CBSubsystemSeams& seams = CBSubsystemSeams::shared();
    for (const std::string& name : commandNames()) seams.windowCommands.erase(name);
    seams.showLoanManager = nullptr;
    seams.loanManagerTakesBarcodes = nullptr;
    // Emptied runners make a command that is still held elsewhere do nothing: loanItem() and
    // returnItem() stop without an editor, showLoanManager() without a manager runner.
    installed() = Installed{};
}

}  // namespace trovex::CBLoans
