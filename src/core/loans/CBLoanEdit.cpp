/*
 * Works on copies: setCurrentLoan reads the borrower, dates and notes out of the loan into
 * members, their setters change only these, and commit writes them back. The typed borrower name
 * is the exception. It goes straight to the loan, so it depends on the edit begun with
 * prepareItemForBeginEdit and has to be processed or saved before endEdit. shown_ keeps the
 * starting values that isSomethingChanged compares with. The destructor ends an edit that neither
 * commit nor cancel has ended.
 */
#include "core/loans/CBLoanEdit.h"

#include <algorithm>

#include "core/document/CBDocument.h"
#include "core/loans/CBLoanRules.h"
#include "core/model/CBItem.h"
#include "core/model/CBLoan.h"
#include "core/model/CBLoaner.h"
#include "core/model/CBModelEnvironment.h"
#include "core/model/CBStoredDays.h"
#include "core/support/CBMessageService.h"
#include "platform/CalendarDay.h"
#include "platform/UndoManager.h"
#include "platform/UserDefaults.h"

namespace trovex {

using platform::ManagedObjectPtr;
using platform::Value;

namespace {

// Gets the shared pointer through self(), so that loaner_ keeps the borrower alive; null stays
// null.
ManagedObjectPtr pointerTo(platform::ManagedObject* object) {
    return object ? std::static_pointer_cast<platform::ManagedObject>(object->self()) : nullptr;
}

}  // namespace

CBLoanEdit::CBLoanEdit(CBDocument& document) : document_(document) {}

CBLoanEdit::~CBLoanEdit() { endEdit(); }

CBLoan* CBLoanEdit::currentLoan() const { return dynamic_cast<CBLoan*>(loan_.get()); }

CBLoaner* CBLoanEdit::currentLoaner() const { return dynamic_cast<CBLoaner*>(loaner_.get()); }

void CBLoanEdit::setCurrentLoan(const ManagedObjectPtr& loan) {
    // Has to come before loan_ is replaced, because endEdit works on the loan that loan_ holds.
    endEdit();
    // An object that is no CBLoan counts as no loan; isSomethingChanged, commit and cancel check
    // for that.
    loan_ = dynamic_cast<CBLoan*>(loan.get()) ? loan : nullptr;
    CBLoan* current = currentLoan();
    if (!current) return;
    setCurrentLoaner(current->loaner());
    loanDate_ = current->loanDate();
    dueDate_ = current->dueDate();
    returnDate_ = current->returnDate();
    undecided_ = CBStoredDays::undecidedDays(*current);
    notes_ = current->notesString();
    current->loadTransients();
    editing_ = current->prepareItemForBeginEdit();
    // Taken last, so that it holds what loanerString() gives after loadTransients and the start of
    // the edit. An earlier snapshot could report a change that nobody made.
    shown_ = Shown{loaner_, current->loanerString(), loanDate_, dueDate_, returnDate_, notes_};
}

std::optional<platform::Date> CBLoanEdit::chosen(const char* attribute, std::optional<platform::Date> date) const {
    // No date, a whole-day date and an attribute missing from undecided_ pass through unchanged.
    // With "DueDate" in undecided_, 4 May at 15:30 local time becomes the whole day 4 May.
    if (!date || platform::isWholeDayDate(*date) ||
        std::find(undecided_.begin(), undecided_.end(), attribute) == undecided_.end())
        return date;
    return platform::wholeDayDate(platform::localDayOf(*date));
}

bool CBLoanEdit::isSomethingChanged() const {
    if (!currentLoan()) return false;
    // Borrowers are compared as objects, not by name; the typed name is compared separately, as
    // text.
    return loaner_ != shown_.loaner || loanerString() != shown_.loanerString || loanDate_ != shown_.loanDate ||
           dueDate_ != shown_.dueDate || returnDate_ != shown_.returnDate || notes_ != shown_.notes;
}

void CBLoanEdit::setCurrentLoaner(CBLoaner* loaner) { loaner_ = pointerTo(loaner); }

std::string CBLoanEdit::loanerEmail() const {
    CBLoaner* loaner = currentLoaner();
    return loaner ? loaner->email() : std::string();
}

std::string CBLoanEdit::loanerString() const {
    CBLoan* loan = currentLoan();
    return loan ? loan->loanerString() : std::string();
}

void CBLoanEdit::setLoanerString(const std::string& text) {
    // Through key-value coding, so that the running edit records it.
    if (CBLoan* loan = currentLoan(); loan && loan->loanerString() != text)
        loan->setValueForKey(Value(text), "loanerString");
}

std::vector<std::string> CBLoanEdit::borrowerNames() const {
    return CBLoanRules::borrowerNames(document_.managedObjectContext().get());
}

void CBLoanEdit::chooseBorrower(const std::string& displayName) {
    setCurrentLoaner(nullptr);
    ManagedObjectPtr found = CBItem::objectWithEntityName("Loaner", "DisplayName", Value(displayName),
                                                          document_.managedObjectContext().get());
    // A result that is no CBLoaner leaves the edit without a borrower, not with the previous one.
    setCurrentLoaner(dynamic_cast<CBLoaner*>(found.get()));
}

void CBLoanEdit::endEdit() {
    // A second call does nothing, so setCurrentLoan, commit, cancel and the destructor can call
    // this without asking whether an edit runs.
    if (!editing_) return;
    editing_ = false;
    if (CBLoan* loan = currentLoan()) (void)loan->prepareItemForEndEdit();
}

void CBLoanEdit::commit() {
    returnCode_ = 1;
    if (CBLoan* loan = currentLoan()) {
        // The chosen borrower is written before the typed name is processed below; in the other
        // order the choice would overwrite the typed one.
        loan->setLoaner(currentLoaner());
        loan->setLoanDate(loanDate_);
        loan->setDueDate(dueDate_);
        loan->setReturnDate(returnDate_);
        if (notes_ != loan->notesString()) loan->setNotesString(notes_);
        // A typed borrower name replaces the borrower chosen from the list.
        if (const CBRegistries* registries = CBModelEnvironment::registries())
            loan->processTransientChanges(*registries);
        loan->setCollectibleDirty();
    }
    // Comes after processTransientChanges, because ending the edit forgets the typed name.
    endEdit();
    platform::UndoManager& undo = document_.undoManager();
    // The caller's group is closed before the stack is cleared, and this happens even when there
    // is no loan.
    undo.endUndoGrouping();
    undo.removeAllActions();
}

bool CBLoanEdit::cancel() {
    // Asked before the edit ends, which forgets a typed borrower name; kept to go on with when the edit stays.
    const bool changed = isSomethingChanged();
    CBLoan* loan = currentLoan();
    const std::vector<std::string> typed = loan ? loan->transientChanged() : std::vector<std::string>();
    endEdit();
    if (loan && changed && platform::UserDefaults::standard().integerForKey("kPreferencesConfirmOnCancel") == 1) {
        CBAlert question;
        question.message = "Cancel edit and discard your changes?";
        question.informativeText = "Are you sure you want to discard the changes you made?";
        question.buttons = {"No", "Yes"};
        // Closing the question (Escape) keeps the loan, as No does.
        question.closeAnswer = 0;
        question.sheet = true;
        // Answers count the buttons from 0, so only Yes, which is 1, goes on to discard the
        // changes.
        if (CBMessageService::shared().runAlert(question) != 1) {
            editing_ = loan->prepareItemForBeginEdit();
            // The recorded changes go back only into an edit that really started. returnCode_
            // keeps its value on this path, since the dialog is not finished.
            if (editing_) loan->setTransientChanged(typed);
            return false;
        }
    }
    returnCode_ = 0;
    return true;
}

}  // namespace trovex
