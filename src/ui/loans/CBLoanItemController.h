#pragma once

#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QToolButton>

#include <cstdint>
#include <memory>

#include "core/loans/CBLoanEdit.h"
#include "ui/document/QtWindowController.h"

namespace trovex::ui {

// The loan editor: the borrower (chosen from the list or typed, with its e-mail address), the loan, due and
// return dates and the notes of one loan. What it decides lives in CBLoanEdit; the caller opens an undo group
// before and undoes it after Cancel.
class CBLoanItemController : public QtWindowController {
public:
    explicit CBLoanItemController(CBDocument& document);
    std::string windowNibName() const override { return "Loan"; }

    // Gives the dialog its loan (and starts the loan's edit); before the window loads.
    void setCurrentLoan(const platform::ManagedObjectPtr& loan);
    CBLoanEdit& edit() { return edit_; }
    int64_t returnCode() const { return edit_.returnCode(); }

    void awakeFromNib() override;
    void commitWindow() override;
    void cancelWindow() override;
    // The return date goes: the picker shows today and the loan opens again on OK.
    void clearReturnDate();
    // The pick-list manager on the borrowers.
    void openEditLoaner();

    QComboBox* loanerCombo() const { return loanerCombo_; }
    QLineEdit* loanerEmail() const { return loanerEmail_; }
    QDateEdit* loanDatePicker() const { return loanDatePicker_; }
    QDateEdit* dueDatePicker() const { return dueDatePicker_; }
    QDateEdit* returnDatePicker() const { return returnDatePicker_; }
    QPlainTextEdit* notesField() const { return notesField_; }
    QToolButton* editLoanerButton() const { return editLoanerButton_; }

    // Runs the editor modally on the loan, centred on the main window; answers its return code.
    static int64_t runModal(CBDocument& document, const platform::ManagedObjectPtr& loan);

protected:
    QWidget* buildWindow() override;

private:
    void showLoaner();
    // The borrower list again, with this text in the field.
    void fillBorrowers(const QString& text);

    CBLoanEdit edit_;
    bool showing_ = false;
    QPointer<QLineEdit> itemTitle_;
    QPointer<QComboBox> loanerCombo_;
    QPointer<QLineEdit> loanerEmail_;
    QPointer<QDateEdit> loanDatePicker_;
    QPointer<QDateEdit> dueDatePicker_;
    QPointer<QDateEdit> returnDatePicker_;
    QPointer<QPlainTextEdit> notesField_;
    QPointer<QToolButton> editLoanerButton_;
    QPointer<QWidget> contentView_;
};

}  // namespace trovex::ui
