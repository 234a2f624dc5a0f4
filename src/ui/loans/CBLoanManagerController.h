#pragma once

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>

#include <array>
#include <memory>

#include "core/loans/CBLoanManager.h"
#include "ui/document/QtWindowController.h"
#include "ui/loans/CBDatePopupButton.h"

namespace trovex::ui {

class CBLoanTableModel;

// The loan manager's window: Loan and Return modes with the barcode field, the borrower, the due date and the
// loan period; the outstanding loans (overdue ones in red) and the loan history, searched and sorted, with their
// edit, remove and return buttons; outstanding rows dragged onto the history are returned; the scanner status
// line. What it decides lives in CBLoanManager.
class CBLoanManagerController : public QtWindowController {
public:
    explicit CBLoanManagerController(CBLoanManager& manager);
    ~CBLoanManagerController() override;
    std::string windowNibName() const override { return "LoanManager"; }

    CBLoanManager& manager() { return manager_; }
    void awakeFromNib() override;
    // Shows the manager's state again: tables, selection, barcode, due date, buttons.
    void showState();
    // The due-date button: the calendar on the due date; OK makes its day the due date.
    void runDatePanel();

    QTableView* table(CBLoanTable which) const { return tables_[static_cast<size_t>(which)]; }
    QLineEdit* barcodeField() const { return barcodeField_; }
    QComboBox* loanerCombo() const { return loanerCombo_; }
    QLineEdit* searchField() const { return searchField_; }
    QSpinBox* nrDaysField() const { return nrDaysField_; }
    CBDatePopupButton* dueDatePicker() const { return dueDatePicker_; }
    QPushButton* loanButton() const { return loanButton_; }
    QPushButton* returnButton() const { return returnButton_; }
    QAbstractButton* modeButton(int64_t mode) const { return modeButtons_[mode == 1 ? 1 : 0]; }
    QPushButton* scannerStatus() const { return scannerStatus_; }
    QPushButton* pindleButton() const { return pindleButton_; }

    // Runs the manager's window modally, centred on the main window.
    static void runModal(CBLoanManager& manager);

protected:
    QWidget* buildWindow() override;

private:
    QWidget* buildTable(CBLoanTable which, QWidget* parent);
    void coupleColumnWidths(CBLoanTable from, int column, int width);
    void refreshScannerStatus();

    CBLoanManager& manager_;
    bool showing_ = false;
    bool ignoreResize_ = false;
    std::array<QPointer<QTableView>, 2> tables_;
    std::array<CBLoanTableModel*, 2> models_{};
    std::array<QPointer<QPushButton>, 2> editButtons_;
    std::array<QPointer<QPushButton>, 2> removeButtons_;
    QPointer<QPushButton> returnSelectedButton_;
    std::array<QPointer<QAbstractButton>, 2> modeButtons_;
    QPointer<QLabel> modeTitle_;
    QPointer<QLabel> barcodeLabel_;
    QPointer<QLineEdit> barcodeField_;
    QPointer<QComboBox> loanerCombo_;
    QPointer<QSpinBox> nrDaysField_;
    QPointer<CBDatePopupButton> dueDatePicker_;
    QPointer<QWidget> loanRow_;
    QPointer<QPushButton> loanButton_;
    QPointer<QPushButton> returnButton_;
    QPointer<QLineEdit> searchField_;
    QPointer<QPushButton> scannerStatus_;
    QPointer<QPushButton> pindleButton_;
};

}  // namespace trovex::ui
