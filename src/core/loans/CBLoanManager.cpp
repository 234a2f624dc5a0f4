/*
 * Lends and returns items by barcode and keeps two tables, the outstanding loans and the history,
 * each with its own sort and selection. Barcodes go through processBarcodeList to lendBarcode or
 * returnBarcode, depending on the mode. Commands that change loans save the document, reload both
 * tables and then call changed, so the listener sees fresh rows. A reload clears the selections,
 * so rows must be turned into loan objects before it. While the loan editor is open, barcodes wait
 * and are processed after it closes.
 */
#include "core/loans/CBLoanManager.h"

#include <algorithm>
#include <set>
#include <utility>

#include "core/document/CBApplication.h"
#include "core/document/CBApplicationDelegate.h"
#include "core/document/CBDocument.h"
#include "core/document/CBFailureAlerts.h"
#include "core/document/CBSubsystemSeams.h"
#include "core/loans/CBLoanRules.h"
#include "core/model/CBCollectible.h"
#include "core/model/CBDateText.h"
#include "core/model/CBItem.h"
#include "core/model/CBLoan.h"
#include "core/model/CBLoaner.h"
#include "core/support/CBDebugger.h"
#include "core/support/CBMessageService.h"
#include "platform/DateFormat.h"
#include "platform/Predicate.h"
#include "platform/SortDescriptor.h"
#include "platform/Text.h"
#include "platform/Timer.h"
#include "platform/store/FetchRequest.h"

namespace trovex {

using platform::ObjectPtr;
using platform::Value;

namespace {

// The application's words for what it collects ("Movie", "Movies") and the barcode field's name.
struct Words {
    // These defaults stand when the application has no delegate.
    std::string kind = "Item";
    std::string kinds = "Items";
    std::string barcodeKey = "UPC";
    std::string entity = "Collectible";
};

Words wordsOf(const CBDocument& document) {
    Words words;
    if (CBApplicationDelegate* delegate = document.application().delegate()) {
        words.kind = delegate->collectibleName();
        words.kinds = delegate->collectiblesName();
        words.barcodeKey = delegate->dbBarcodeField();
        words.entity = delegate->collectibleEntityName();
    }
    return words;
}

CBLoan* loanOf(const ObjectPtr& object) { return dynamic_cast<CBLoan*>(object.get()); }

std::string replaceFirst(std::string format, const std::string& value) {
    // Replaces the leftmost %@ only, so nested calls fill a format from left to right: "No %@ with
    // barcode %@ to loan" takes "movies" first and "123" second. A format without %@ comes back
    // unchanged.
    if (size_t at = format.find("%@"); at != std::string::npos) format.replace(at, 2, value);
    return format;
}

std::string trimmed(const std::string& text) {
    size_t begin = text.find_first_not_of(" \t\r\n");
    // Blank text has no first character to keep and gives an empty string. For " Ann " the first
    // kept position is 1 and the last is 3, so 3 - 1 + 1 = 3 characters remain.
    if (begin == std::string::npos) return {};
    return text.substr(begin, text.find_last_not_of(" \t\r\n") - begin + 1);
}

// Every value the loan has, one debug line each.
void debugLoan(const CBLoan& loan) {
    // Leaves before any text is built or any related object is asked for.
    if (!CBDebugger::isEnabled()) return;
    auto date = [](const std::optional<platform::Date>& d) {
        // Dereferences without a check, so each use below tests the date first.
        return platform::formatDate(*d, "yyyy-MM-dd HH:mm:ss ZZZZZ");
    };
    if (loan.loanDate()) CB_DEBUG("loandate: " + date(loan.loanDate()));
    if (loan.dueDate()) CB_DEBUG("duedate: " + date(loan.dueDate()));
    if (loan.returnDate()) CB_DEBUG("returdate: " + date(loan.returnDate()));
    if (CBLoaner* loaner = loan.loaner()) CB_DEBUG("loaner: " + loaner->displayName());
    if (!loan.notesString().empty()) CB_DEBUG("notes: " + loan.notesString());
    if (CBCollectible* item = loan.collectibleLast()) CB_DEBUG("book last: " + item->outlineTitle());
    if (CBCollectible* item = loan.collectibleHistory()) CB_DEBUG("book hist: " + item->outlineTitle());
    CB_DEBUG("LoanerStr: " + loan.loanerString());
    CB_DEBUG("ISBN: " + loan.collectibleBarcode());
}

// The key a column sorts by: the dates as "yyyy-MM-dd" text.
std::string sortKeyFor(const std::string& key) {
    // Day-first text sorts by the day: "05-May" comes before "20-January". Text that starts with
    // the year and month keeps the order of time.
    if (key == "loanDateString") return "loanDateSortString";
    if (key == "dueDateString") return "dueDateSortString";
    if (key == "returnDateString") return "returnDateSortString";
    return key;
}

}  // namespace

CBLoanManager::CBLoanManager(CBDocument& document, CBLoans::EditorRunner runEditor)
    : document_(document), runEditor_(std::move(runEditor)) {
    // Read first, because the due date at the end of the constructor is counted from it.
    nrDays_ = CBLoanRules::loanPeriod(document_);
    // Without a stored sort the outstanding loans come by due date, the history latest return first.
    auto readSort = [this](CBLoanTable table, const char* keyName, const char* ascName, const char* fallback,
                           bool fallbackAscending) {
        Value key = document_.preferenceForKey(keyName);
        Value ascending = document_.preferenceForKey(ascName);
        // The key and the direction fall back separately: a missing, empty or non-text key takes
        // the default column, while a stored direction still applies.
        side(table).sortKey = key.isString() && !key.string().empty() ? key.string() : fallback;
        side(table).ascending = ascending.isNull() ? fallbackAscending : ascending.boolValue();
    };
    // Both sorts are read before the first load. Loading one table ends in storeSortPreferences,
    // which writes the sorts of both, so a side not yet read would lose its stored sort.
    readSort(CBLoanTable::Outstanding, kLoanSortKey, kLoanSortAsc, "dueDateString", true);
    readSort(CBLoanTable::History, kHistorySortKey, kHistorySortAsc, "returnDateString", false);
    reloadTables();
    dueDate_ = CBLoanRules::dueDate(platform::Date::now(), nrDays_);
}

CBLoanManager::~CBLoanManager() {
    // The timer's closure uses this object, so it must not fire after the object is gone.
    if (searchTimer_) searchTimer_->invalidate();
}

// ---- Texts ----

std::string CBLoanManager::barcodeTextFieldTitle() const { return CBApplicationDelegate::barcodeFieldName() + ": "; }

std::string CBLoanManager::barcodeColumnTitle() const { return CBApplicationDelegate::barcodeFieldName(); }

std::string CBLoanManager::itemColumnTitle() const { return wordsOf(document_).kind; }

std::string CBLoanManager::loanItemTitle() const {
    // The kind is put in lower case for the middle of a sentence: the article "a" and the kind
    // "Movie" give "Loan a movie".
    return "Loan " + CBApplicationDelegate::collectibleArticle() + " " +
           platform::Text::toLower(wordsOf(document_).kind);
}

std::string CBLoanManager::returnItemTitle() const {
    return "Return " + CBApplicationDelegate::collectibleArticle() + " " +
           platform::Text::toLower(wordsOf(document_).kind);
}

// ---- Mode, barcode and borrower ----

bool CBLoanManager::loanButtonEnabled() const { return !barcode_.empty() && !trimmed(loanerText_).empty(); }

std::vector<std::string> CBLoanManager::borrowerNames() const {
    return CBLoanRules::borrowerNames(document_.managedObjectContext().get());
}

// ---- Loan period and due date ----

void CBLoanManager::setNrDays(int64_t days) {
    nrDays_ = days;
    document_.setPreference(Value(days), CBLoanRules::kLoansNrDays);
    // Counted again from now, replacing whatever due date was set before.
    dueDate_ = CBLoanRules::dueDate(platform::Date::now(), days);
}

std::vector<std::string> CBLoanManager::loanDates() const {
    // Without a due date the list is empty; otherwise it has exactly one entry.
    if (!dueDate_) return {};
    // The month's name in the person's language, as the loans' own dates show it.
    return {CBDateText::localizedString(platform::dayOf(*dueDate_), "dd-MMMM-yyyy")};
}

// ---- The tables ----

void CBLoanManager::setSelectedRows(CBLoanTable table, std::vector<size_t> rows) {
    Side& s = side(table);
    // Leaves the rows in range, ascending and without repeats: with three loans, {2, 0, 2, 5}
    // becomes {0, 2}. sortTable, editSelectedLoan and removeSelectedLoans index the loans with
    // these rows unchecked. Sorting comes before unique, which drops only neighbouring repeats.
    std::erase_if(rows, [&s](size_t row) { return row >= s.loans.size(); });
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    s.selected = std::move(rows);
}

// Fills one table from the store, narrowed by the search text if there is one. The old rows and
// selection go first, so a missing context, a predicate that does not parse or a failed fetch
// leaves an empty table instead of an outdated one.
void CBLoanManager::loadTable(CBLoanTable table) {
    Side& s = side(table);
    s.loans.clear();
    s.selected.clear();
    auto context = document_.managedObjectContext();
    if (!context) return;
    const bool history = table == CBLoanTable::History;
    // The condition that separates the two tables: a loan with a return date belongs to the
    // history, one without it to the outstanding loans.
    const std::string open = history ? "ReturnDate <> nil" : "ReturnDate = nil";
    std::optional<platform::Predicate> predicate;
    if (searchString_.empty()) {
        predicate = platform::Predicate::parse(open);
    } else {
        // The user's notes, not the sync hash kept in front of them, which nobody sees.
        Value text(searchString_);
        // The search text is passed as arguments, so quotes in it cannot break the predicate. The
        // parentheses make the return condition hold for all four alternatives; without them it
        // would bind only to the last one.
        predicate = platform::Predicate::parse(
            "(Title CONTAINS[cd] %@ OR notesString CONTAINS[cd] %@ OR Loaner.Email CONTAINS[cd] %@ OR "
            "Loaner.Delegate.DisplayName CONTAINS[cd] %@ ) AND " +
                open,
            {text, text, text, text});
    }
    if (!predicate) return;
    platform::StoreError error;
    std::vector<platform::ManagedObjectPtr> found =
        context->executeFetchRequest(platform::FetchRequest("Loan", *predicate), &error);
    if (error.code != platform::StoreError::None) {
        CB_DEBUG("Loan fetch failed: " + error.message);
        return;
    }
    for (const platform::ManagedObjectPtr& object : found)
        if (loanOf(object)) s.loans.push_back(object);
    if (!searchString_.empty()) {
        // A second pass finds the loans whose item's barcode holds the text (exactly, with case), each loan once.
        // The identities of the loans found are read together, not one store read a loan.
        std::vector<platform::ManagedObject*> first;
        for (const platform::ManagedObjectPtr& object : found)
            if (loanOf(object)) first.push_back(object.get());
        context->prefetchRelationshipKeyPath(first, "ItemDelegate");
        std::set<int64_t> listed;
        // Starts with the loans of the first pass, so the second pass cannot list them again.
        for (platform::ManagedObject* object : first) listed.insert(dynamic_cast<CBLoan*>(object)->uniqueIDValue());
        auto barcodeHolds = [this](CBCollectible* item) {
            return item && item->getBarcode().find(searchString_) != std::string::npos;
        };
        for (const platform::ManagedObjectPtr& object : context->objectsOfEntity("Loan")) {
            CBLoan* loan = loanOf(object);
            // This pass walks the loans of both tables, so those on the other side are left out
            // here.
            if (!loan || loan->isReturned() != history) continue;
            // The item reached through collectibleHistory counts only for the history table.
            bool holds = barcodeHolds(loan->collectibleLast()) || (history && barcodeHolds(loan->collectibleHistory()));
            // The insert is tried only after the barcode matched. If loan 7 was already found by
            // its title, its insert fails and it is not added a second time.
            if (!holds || !listed.insert(loan->uniqueIDValue()).second) continue;
            s.loans.push_back(object);
        }
    }
    // The rows can be dereferenced unchecked, because both passes add only objects that are a
    // CBLoan.
    for (const ObjectPtr& object : s.loans) debugLoan(*loanOf(object));
    // Without a key the present column and direction stay, so a reload does not turn the order
    // round.
    sortTable(table, std::nullopt);
}

void CBLoanManager::reloadTables() {
    loadTable(CBLoanTable::Outstanding);
    loadTable(CBLoanTable::History);
}

void CBLoanManager::sortTable(CBLoanTable table, const std::optional<std::string>& key) {
    Side& s = side(table);
    if (key) {
        // Compared before sortKey is replaced. A new column starts ascending, and the same column
        // turns round: "dueDateString" ascending becomes descending, and ascending again the next
        // time.
        s.ascending = *key != s.sortKey || !s.ascending;
        s.sortKey = *key;
    }
    if (!s.sortKey.empty()) {
        std::vector<ObjectPtr> selected;
        // The selected loans are remembered as objects, since their row numbers mean nothing after
        // the sort.
        for (size_t row : s.selected) selected.push_back(s.loans[row]);
        platform::sortObjects(s.loans, {platform::SortDescriptor(sortKeyFor(s.sortKey), s.ascending,
                                                                 "localizedCaseInsensitiveCompare:")});
        // The selection follows its loans to their new rows.
        s.selected.clear();
        // Walking the rows upwards keeps the selection in ascending order, as setSelectedRows
        // leaves it.
        for (size_t row = 0; row < s.loans.size(); ++row)
            if (std::find(selected.begin(), selected.end(), s.loans[row]) != selected.end()) s.selected.push_back(row);
    }
    storeSortPreferences();
}

// Writes both tables even when only one was sorted, under the same names the constructor reads.
void CBLoanManager::storeSortPreferences() {
    document_.setPreference(Value(side(CBLoanTable::Outstanding).sortKey), kLoanSortKey);
    document_.setPreference(Value(side(CBLoanTable::Outstanding).ascending), kLoanSortAsc);
    document_.setPreference(Value(side(CBLoanTable::History).sortKey), kHistorySortKey);
    document_.setPreference(Value(side(CBLoanTable::History).ascending), kHistorySortAsc);
}

void CBLoanManager::setCurrentSearchString(const std::string& text) {
    // The same text again neither restarts the delay nor reloads.
    if (text == searchString_) return;
    // Set at once, while the reload waits. A reload for another reason in the meantime already
    // uses the new text.
    searchString_ = text;
    // Typing "d", "du" and "dun" within the delay therefore costs one reload, with "dun".
    if (searchTimer_) searchTimer_->invalidate();
    // Only the latest timer reloads: an older one was invalidated above.
    searchTimer_ = platform::Timer::scheduled(kSearchDelay, false, [this] {
        reloadTables();
        if (changed) changed();
    });
}

// ---- Barcodes ----

void CBLoanManager::processItem() {
    if (barcode_.empty()) return;
    // Hands over a copy, because afterChange clears barcode_. If the editor is open, the barcode
    // is queued and barcode_ keeps its text until the queue is processed.
    processBarcodeList({barcode_});
}

void CBLoanManager::processBarcodeList(const std::vector<std::string>& barcodes) {
    if (editorOpen_) {
        // Added at the end, so waiting barcodes are processed in the order they came; editLoan
        // takes them up when the editor has closed.
        waitingBarcodes_.insert(waitingBarcodes_.end(), barcodes.begin(), barcodes.end());
        return;
    }
    if (inLoanMode() && trimmed(loanerText_).empty()) {
        // A loan needs a borrower: a nameless one would be made otherwise.
        std::vector<std::string> given;
        for (const std::string& barcode : barcodes)
            if (!barcode.empty()) given.push_back(barcode);
        // A list with nothing but empty barcodes is passed over without an alert.
        if (!given.empty()) {
            std::string list;
            // The barcodes are joined for the message: "111" and "222" give "111, 222".
            for (const std::string& barcode : given) list += (list.empty() ? "" : ", ") + barcode;
            refuse(replaceFirst("Loan %@", wordsOf(document_).kind),
                   "Choose or type the borrower before lending the barcode " + list + ".");
        }
    } else {
        for (const std::string& barcode : barcodes) processBarcode(barcode);
        // Typed or scanned, each lend and return is kept at once: a crash with the window open loses none.
        saveChanges();
    }
    afterChange();
}

// Runs after a refusal as well, so a refused barcode is also cleared from the field. The callback
// comes last and finds the new rows and an empty barcode.
void CBLoanManager::afterChange() {
    reloadTables();
    barcode_.clear();
    if (changed) changed();
}

void CBLoanManager::saveChanges() {
    auto context = document_.managedObjectContext();
    // When each barcode was refused there is nothing to write, and the document is not saved.
    if (context && context->hasChanges()) (void)CBFailureAlerts::saveDocument(document_);
}

void CBLoanManager::processBarcode(const std::string& barcode) {
    // Without this, an empty barcode would be matched against items and loans that have an empty
    // one.
    if (barcode.empty()) return;
    if (inLoanMode())
        lendBarcode(barcode);
    else
        returnBarcode(barcode);
}

// Returns raw pointers and puts the shared ones that own them into keep, so the caller must hold
// keep for as long as it uses the items.
std::vector<CBCollectible*> CBLoanManager::itemsWithBarcode(const std::string& barcode,
                                                            std::vector<ObjectPtr>& keep) const {
    std::vector<CBCollectible*> items;
    auto context = document_.managedObjectContext();
    if (!context) return items;
    Words words = wordsOf(document_);
    // One fetch by the barcode attribute, not a pass over the whole collection per barcode.
    std::optional<platform::Predicate> predicate =
        platform::Predicate::parse("%K == %@", {Value(words.barcodeKey), Value(barcode)});
    if (!predicate) return items;
    platform::StoreError error;
    for (const platform::ManagedObjectPtr& object :
         context->executeFetchRequest(platform::FetchRequest(words.entity, *predicate), &error)) {
        if (auto* item = dynamic_cast<CBCollectible*>(object.get())) {
            keep.push_back(object);
            items.push_back(item);
        }
    }
    // A failed fetch is only logged; the caller then gets no items and reports the barcode as
    // having none to lend.
    if (error.code != platform::StoreError::None) CB_DEBUG("Barcode fetch failed: " + error.message);
    return items;
}

// Lends one item per call: the first with this barcode that is not out. With two copies under one
// barcode and the first on loan, the second is lent.
void CBLoanManager::lendBarcode(const std::string& barcode) {
    std::vector<ObjectPtr> keep;
    for (CBCollectible* item : itemsWithBarcode(barcode, keep)) {
        CBLoan* last = item->lastLoan();
        if (last && !last->isReturned()) continue;
        // Read once, so the loan date and a due date counted from the period start at the same
        // moment.
        platform::Date now = platform::Date::now();
        CBLoan* loan = CBLoanRules::lend(*item, now, dueDate_.value_or(CBLoanRules::dueDate(now, nrDays_)));
        // Ends without a message and without trying the next item.
        if (!loan) return;
        // The trimmed name is looked up, so "Ann" and " Ann " lead to the same borrower.
        // processBarcodeList has already made sure that it is not blank.
        platform::ManagedObjectPtr borrower = CBItem::objectWithEntityName(
            "Loaner", "DisplayName", Value(trimmed(loanerText_)), item->managedObjectContext());
        loan->setLoaner(dynamic_cast<CBLoaner*>(borrower.get()));
        // Loaded after the borrower is set, so that it works from the loan with its borrower.
        loan->loadTransients();
        item->setDirty(true);
        debugLoan(*loan);
        return;
    }
    // Reached when no item has the barcode or when each one that has it is already on loan.
    Words words = wordsOf(document_);
    refuse(replaceFirst("Loan %@", words.kind),
           replaceFirst(replaceFirst("No %@ with barcode %@ to loan", platform::Text::toLower(words.kinds)), barcode));
}

// Unlike lending, which stops at one item, this returns each listed loan with the barcode. It
// walks a copy of the list, so a change to the table during a return cannot upset the loop.
void CBLoanManager::returnBarcode(const std::string& barcode) {
    bool found = false;
    // As listed: a search in force limits what can be returned.
    for (const ObjectPtr& object : std::vector<ObjectPtr>(side(CBLoanTable::Outstanding).loans)) {
        CBLoan* loan = loanOf(object);
        if (!loan || loan->collectibleBarcode() != barcode) continue;
        loan->returnLoan();
        debugLoan(*loan);
        found = true;
    }
    if (found) return;
    Words words = wordsOf(document_);
    refuse(replaceFirst("Return %@", words.kind),
           replaceFirst(replaceFirst("No %@ with barcode %@ can be found", platform::Text::toLower(words.kinds)),
                        barcode));
}

void CBLoanManager::refuse(const std::string& message, const std::string& text) const {
    CBAlert alert;
    alert.message = message;
    alert.informativeText = text;
    alert.buttons = {"OK"};
    alert.sheet = true;
    (void)CBMessageService::shared().runAlert(alert);
}

// ---- Editing, removing, returning ----

void CBLoanManager::editLoan(const ObjectPtr& object) {
    // An object that is no loan, or a manager without an editor runner, makes this do nothing.
    auto loan = std::dynamic_pointer_cast<platform::ManagedObject>(object);
    if (!loan || !loanOf(object) || !runEditor_) return;
    {
        // The block limits the life of step, which is gone before the document is saved and the
        // tables are reloaded.
        CBLoanUndoGroup step(document_.undoManager());
        // Barcodes that arrive while the runner is busy go into the waiting list instead of
        // changing loans during the edit.
        editorOpen_ = true;
        // Cancel takes back what the editor changed, as the Lend and Return commands do.
        const bool confirmed = runEditor_(document_, loan) == 1;
        editorOpen_ = false;
        // Any answer but 1 counts as Cancel. The save below runs in both cases, without the test
        // for changes that saveChanges makes.
        if (!confirmed) step.cancel();
    }
    (void)CBFailureAlerts::saveDocument(document_);
    reloadTables();
    if (changed) changed();
    // The queue is emptied before it is processed, so barcodes that arrive meanwhile go into a
    // fresh one. editorOpen_ is already false here; otherwise the list would only be queued again.
    if (!waitingBarcodes_.empty()) processBarcodeList(std::exchange(waitingBarcodes_, {}));
}

void CBLoanManager::editSelectedLoan(CBLoanTable table) {
    // front() needs at least one selected row, so this check has to stay ahead of it. With several
    // rows selected, the topmost is edited.
    if (!editEnabled(table)) return;
    editLoan(side(table).loans[side(table).selected.front()]);
}

void CBLoanManager::removeSelectedLoans(CBLoanTable table) {
    auto context = document_.managedObjectContext();
    if (!context) return;
    std::vector<ObjectPtr> gone;
    // The loans are held here as shared pointers, so they outlive their removal from the store and
    // from the table.
    for (size_t row : side(table).selected) gone.push_back(side(table).loans[row]);
    for (const ObjectPtr& object : gone) {
        CBLoan* loan = loanOf(object);
        if (!loan) continue;
        // Outstanding or returned, the movie it belonged to changes for the sync.
        loan->setCollectibleDirty();
        // Comes after setCollectibleDirty, which needs the loan to be still linked to its item.
        context->deleteObject(*loan);
    }
    saveChanges();
    reloadTables();
    if (changed) changed();
}

void CBLoanManager::returnSelectedOutstandingLoans() {
    (void)dropOutstandingRows(CBLoanTable::History, side(CBLoanTable::Outstanding).selected);
}

// Returns the loans in the given rows and answers whether the target accepts them: only the
// history does. The answer is true even when no row led to a loan.
bool CBLoanManager::dropOutstandingRows(CBLoanTable target, const std::vector<size_t>& rows) {
    if (target != CBLoanTable::History) return false;
    const std::vector<ObjectPtr>& listed = side(CBLoanTable::Outstanding).loans;
    // Rows become objects before the reload. returnSelectedOutstandingLoans passes the selection
    // itself by reference, and reloading clears that list.
    std::vector<ObjectPtr> returning;
    // Rows from a drop have not passed through setSelectedRows, so those out of range are ignored
    // here.
    for (size_t row : rows)
        if (row < listed.size()) returning.push_back(listed[row]);
    // The test for returned loans keeps a row given twice from being returned twice.
    for (const ObjectPtr& object : returning)
        if (CBLoan* loan = loanOf(object); loan && !loan->isReturned()) loan->returnLoan();
    saveChanges();
    reloadTables();
    if (changed) changed();
    return true;
}

// ---- Scanners ----

std::string CBLoanManager::scannerStatusLine() const {
    CBSubsystemSeams& seams = CBSubsystemSeams::shared();
    // The hooks may be unset; a missing status hook counts as status 0.
    int64_t status = seams.scannerStatus ? seams.scannerStatus() : 0;
    // These two states come before a USB scanner, whose name is not asked for then.
    if (status == 1 || status == 3) return "KWO Pindle active";
    if (std::optional<std::string> name = seams.usbScannerName ? seams.usbScannerName() : std::nullopt)
        return *name + " active";
    return "No scanner active";
}

std::string CBLoanManager::scannerWebPageURL() const {
    CBApplicationDelegate* delegate = document_.application().delegate();
    // An empty result means there is no page, and visitWebsite tests for it before opening
    // anything.
    if (!delegate || delegate->makerSiteURL().empty()) return {};
    return delegate->makerSiteURL() + "/" + platform::Text::toLower(delegate->applicationName()) +
           "/barcode-scanner.php";
}

void CBLoanManager::visitWebsite() const {
    const std::string url = scannerWebPageURL();
    if (url.empty())
        CB_DEBUG("No maker site: the scanner page is not opened");
    else
        CBApplicationDelegate::openWebPage(url);
}

std::optional<std::string> CBLoanManager::phoneScannerImage(int64_t status) {
    // States 1 and 3 give the same text in scannerStatusLine but different images here. An unknown
    // state gives no image instead of a misleading one.
    switch (status) {
        case 1: return "connection-full";
        case 3: return "connection-half";
        case 0:
        case 2: return "connection-empty";
        default: return std::nullopt;
    }
}

}  // namespace trovex
