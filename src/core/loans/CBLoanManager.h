#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/loans/CBLoans.h"
#include "platform/Date.h"
#include "platform/Object.h"

namespace trovex {

namespace platform {
class Timer;
}
class CBCollectible;
class CBDocument;
class CBLoan;

// The loan manager's two tables.
enum class CBLoanTable { Outstanding = 0, History = 1 };

// What the loan manager decides without its window: lending and taking back by barcode (typed or scanned), the
// outstanding loans and the loan history with their search and sort, editing, removing and returning listed loans,
// the loan period and the due date of the next loan. Every lend, return and removal is saved as it is made, not
// when the window closes. The window shows its state and calls its actions; changed tells it to show everything
// again. Main thread only.
class CBLoanManager {
public:
    static constexpr double kSearchDelay = 0.4;
    static constexpr const char* kLoanSortKey = "kPreferencesLoanMgrLoanSortKey";
    static constexpr const char* kLoanSortAsc = "kPreferencesLoanMgrLoanSortAsc";
    static constexpr const char* kHistorySortKey = "kPreferencesLoanMgrLoanHistSortKey";
    static constexpr const char* kHistorySortAsc = "kPreferencesLoanMgrLoanHistSortAsc";

    // Reads the loan period and the sort preferences, and loads both tables.
    CBLoanManager(CBDocument& document, CBLoans::EditorRunner runEditor);
    ~CBLoanManager();
    CBLoanManager(const CBLoanManager&) = delete;
    CBLoanManager& operator=(const CBLoanManager&) = delete;

    CBDocument& document() const { return document_; }
    // The window shows the tables, the barcode, the due date and the buttons again.
    std::function<void()> changed;

    // ---- Texts from the application's words ----
    std::string barcodeTextFieldTitle() const;
    std::string barcodeColumnTitle() const;
    std::string itemColumnTitle() const;
    std::string loanItemTitle() const;
    std::string returnItemTitle() const;

    // ---- Mode, barcode and borrower ----
    int64_t screenMode() const { return screenMode_; }
    void setScreenMode(int64_t mode) { screenMode_ = mode == 1 ? 1 : 0; }
    bool inLoanMode() const { return screenMode_ == 0; }
    bool inReturnMode() const { return screenMode_ == 1; }
    const std::string& barcode() const { return barcode_; }
    void setBarcode(std::string barcode) { barcode_ = std::move(barcode); }
    // The borrower combo box's text.
    const std::string& loanerText() const { return loanerText_; }
    void setLoanerText(std::string text) { loanerText_ = std::move(text); }
    bool loanButtonEnabled() const;
    bool returnButtonEnabled() const { return !barcode_.empty(); }
    // The borrowers' display names, by sort name.
    std::vector<std::string> borrowerNames() const;

    // ---- Loan period and due date ----
    int64_t nrDays() const { return nrDays_; }
    // Stores the period for the next opening and moves the due date to days calendar days from now.
    void setNrDays(int64_t days);
    const std::optional<platform::Date>& dueDate() const { return dueDate_; }
    void setDueDate(std::optional<platform::Date> date) { dueDate_ = date; }
    // The due date as "dd-MMMM-yyyy", the month named in the person's locale ("30-Dezember-2026"), in a
    // one-element list; empty without one.
    std::vector<std::string> loanDates() const;

    // ---- The tables ----
    const std::vector<platform::ObjectPtr>& loans(CBLoanTable table) const { return side(table).loans; }
    const std::vector<size_t>& selectedRows(CBLoanTable table) const { return side(table).selected; }
    void setSelectedRows(CBLoanTable table, std::vector<size_t> rows);
    bool editEnabled(CBLoanTable table) const { return side(table).selected.size() == 1; }
    bool removeEnabled(CBLoanTable table) const { return !side(table).selected.empty(); }
    // Fetches the table's loans again (open ones, or returned ones), narrowed by the search text, and sorts them.
    void loadTable(CBLoanTable table);
    void reloadTables();
    // A header click sorts by that column (ascending, or turned when it is the current one); no key sorts again as
    // before. The sort is kept in the document's preferences.
    void sortTable(CBLoanTable table, const std::optional<std::string>& key);
    const std::string& sortKey(CBLoanTable table) const { return side(table).sortKey; }
    bool sortAscending(CBLoanTable table) const { return side(table).ascending; }
    // The search field: both tables load again 0.4 s after the last change.
    const std::string& currentSearchString() const { return searchString_; }
    void setCurrentSearchString(const std::string& text);

    // ---- Actions ----
    // The Loan and Return buttons: the barcode field's barcode.
    void processItem();
    // Lends (Loan mode) or takes back (Return mode) each barcode in turn, then saves. While the loan editor is open
    // over the manager they wait, and are taken when it has closed: a lend or return is never part of the edited
    // loan's step, which the editor's Cancel takes back.
    void processBarcodeList(const std::vector<std::string>& barcodes);
    // Runs the loan editor on a loan in one undoable step (Cancel undoes it), then saves and reloads.
    void editLoan(const platform::ObjectPtr& loan);
    void editSelectedLoan(CBLoanTable table);
    // Deletes the table's selected loans, their items marked changed for the sync, and saves.
    void removeSelectedLoans(CBLoanTable table);
    void returnSelectedOutstandingLoans();
    // Outstanding rows dropped on a table: the history returns and saves them; the outstanding table refuses the
    // drop.
    bool dropOutstandingRows(CBLoanTable target, const std::vector<size_t>& rows);

    // The items whose barcode is exactly this one, in the order of the whole collection, by one fetch; keep holds
    // them.
    std::vector<CBCollectible*> itemsWithBarcode(const std::string& barcode,
                                                 std::vector<platform::ObjectPtr>& keep) const;

    // ---- Scanners ----
    // "KWO Pindle active" while the phone link is up, else "No scanner active".
    std::string scannerStatusLine() const;
    // The status line's button: the maker's scanner page, "<maker site>/<application, lower case>/barcode-scanner.php";
    // empty without a maker site.
    std::string scannerWebPageURL() const;
    void visitWebsite() const;
    // The phone-scanner button's image for a link status 0 to 3; nullopt keeps the image.
    static std::optional<std::string> phoneScannerImage(int64_t status);

private:
    struct Side {
        std::vector<platform::ObjectPtr> loans;
        std::vector<size_t> selected;
        std::string sortKey;
        bool ascending = true;
    };
    Side& side(CBLoanTable table) { return sides_[static_cast<size_t>(table)]; }
    const Side& side(CBLoanTable table) const { return sides_[static_cast<size_t>(table)]; }

    void processBarcode(const std::string& barcode);
    void lendBarcode(const std::string& barcode);
    void returnBarcode(const std::string& barcode);
    void storeSortPreferences();
    void refuse(const std::string& message, const std::string& text) const;
    void afterChange();
    // Saves what changed; a failure is shown with its reason.
    void saveChanges();

    CBDocument& document_;
    CBLoans::EditorRunner runEditor_;
    std::array<Side, 2> sides_;
    int64_t screenMode_ = 0;
    std::string barcode_;
    bool editorOpen_ = false;
    std::vector<std::string> waitingBarcodes_;
    std::string loanerText_;
    int64_t nrDays_ = 0;
    std::optional<platform::Date> dueDate_;
    std::string searchString_;
    std::shared_ptr<platform::Timer> searchTimer_;
};

}  // namespace trovex
