// The loan manager's core: lending and returning by barcode, the two tables with their search and sort, editing,
// removing and dragging loans, and scanned barcodes while it is open.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "LoansTestSupport.h"
#include "core/document/CBSubsystemSeams.h"
#include "core/loans/CBLoanManager.h"
#include "core/loans/CBLoanRules.h"
#include "core/model/CBLoaner.h"
#include "platform/MainQueue.h"
#include "platform/UndoManager.h"

namespace trovex::loanstest {
namespace {

using platform::Value;

// Each test starts with four movies that carry the barcodes 111 to 444 and a manager whose
// borrower is already "Ann Lee". The tests act on the manager, then check the movies, the object
// context, the alerts and at times the store file, so a change that shows in the table alone is
// not enough to pass.
class LoanManagerTest : public LoansTest {
protected:
    // The base class has to run first: document() and movie() work on the document it opens. The
    // barcodes are stored before the manager exists, so it starts on a finished collection.
    void SetUp() override {
        LoansTest::SetUp();
        giveBarcode("Echoes", "111");
        giveBarcode("Dark River", "222");
        giveBarcode("Fire Road", "333");
        giveBarcode("Hidden Star", "444");
        messages_.acceptAlertsByDefault();
        manager_ = std::make_unique<CBLoanManager>(document(), editorRunner());
        manager_->setLoanerText("Ann Lee");
    }
    // The manager was built on the document, so it goes before the base class closes the documents
    // and lets go of them.
    void TearDown() override {
        manager_.reset();
        LoansTest::TearDown();
    }
    // Gives the movie titles in row order, for either table. The movie is looked for through
    // collectibleLast() first and collectibleHistory() second, so outstanding and returned loans
    // both resolve; a loan with neither gives an empty title instead of a crash.
    std::vector<std::string> titles(CBLoanTable table) const {
        std::vector<std::string> out;
        for (const platform::ObjectPtr& object : manager_->loans(table)) {
            auto* loan = dynamic_cast<CBLoan*>(object.get());
            CBCollectible* item = loan->collectibleLast() ? loan->collectibleLast() : loan->collectibleHistory();
            out.push_back(item ? item->title() : "");
        }
        return out;
    }
    // Mode 0 lends and mode 1 returns. Setting it on each call lets a test lend again after it has
    // switched to returning. The borrower is the one last given to setLoanerText().
    void lendBarcodes(const std::vector<std::string>& barcodes) {
        manager_->setScreenMode(0);
        manager_->processBarcodeList(barcodes);
    }
    // Joins the two texts of each alert, so one comparison checks the wording, the number and the
    // order of the alerts raised since the test began.
    std::vector<std::string> alertTexts() const {
        std::vector<std::string> out;
        for (const CBAlert& alert : messages_.alerts()) out.push_back(alert.message + " | " + alert.informativeText);
        return out;
    }

    std::unique_ptr<CBLoanManager> manager_;
};

// The fixture runs a movie application, so the captions have to speak of movies.
TEST_F(LoanManagerTest, TextsComeFromTheApplicationsWords) {
    EXPECT_EQ(manager_->barcodeTextFieldTitle(), "Barcode: ");
    EXPECT_EQ(manager_->barcodeColumnTitle(), "Barcode");
    EXPECT_EQ(manager_->itemColumnTitle(), "Movie");
    EXPECT_EQ(manager_->loanItemTitle(), "Loan a movie");
    EXPECT_EQ(manager_->returnItemTitle(), "Return a movie");
}

TEST_F(LoanManagerTest, TwoMoviesSharingABarcodeAreLentInTurnThenRefused) {
    // Dark River gives up 222 for 111, the barcode Echoes already has.
    giveBarcode("Dark River", "111");
    // Each pass lends one movie that is not yet out: the first call takes one of the pair and the
    // second takes the other. The third finds both lent and has to refuse.
    lendBarcodes({"111"});
    lendBarcodes({"111"});
    ASSERT_NE(movie("Echoes")->lastLoan(), nullptr);
    ASSERT_NE(movie("Dark River")->lastLoan(), nullptr);
    EXPECT_EQ(movie("Echoes")->lastLoan()->loaner()->displayName(), "Ann Lee");
    EXPECT_TRUE(movie("Echoes")->getDirty());
    EXPECT_TRUE(alertTexts().empty());
    // Two failing barcodes in one list give two alerts, so the first refusal does not stop the
    // rest of the list.
    lendBarcodes({"111", "999"});
    EXPECT_EQ(alertTexts(), (std::vector<std::string>{"Loan Movie | No movies with barcode 111 to loan",
                                                      "Loan Movie | No movies with barcode 999 to loan"}));
    EXPECT_EQ(manager_->loans(CBLoanTable::Outstanding).size(), 2u);
    EXPECT_EQ(manager_->barcode(), "");
    // Both borrowed by one borrower, found again rather than made twice.
    EXPECT_EQ(context().objectsOfEntity("Loaner").size(), 1u);
}

TEST_F(LoanManagerTest, AnEmptyBorrowerIsRefused) {
    // A name made of spaces counts as empty. Each round is refused with one alert, which makes the
    // two counted below.
    for (const char* borrower : {"", "   "}) {
        manager_->setLoanerText(borrower);
        lendBarcodes({"111"});
        EXPECT_EQ(movie("Echoes")->lastLoan(), nullptr) << "'" << borrower << "'";
    }
    // A refusal must leave nothing half made: neither a loan nor a borrower with a blank name.
    EXPECT_TRUE(context().objectsOfEntity("Loan").empty());
    EXPECT_TRUE(context().objectsOfEntity("Loaner").empty());
    ASSERT_EQ(messages_.alerts().size(), 2u);
    EXPECT_EQ(messages_.alerts().front().message, "Loan Movie");
    EXPECT_FALSE(manager_->loanButtonEnabled());
    // The borrower is still blank here. Lending needs a borrower and a barcode, while returning
    // needs the barcode alone, so the two buttons differ until a name is set.
    manager_->setBarcode("111");
    EXPECT_FALSE(manager_->loanButtonEnabled());
    EXPECT_TRUE(manager_->returnButtonEnabled());
    manager_->setLoanerText("Ann Lee");
    EXPECT_TRUE(manager_->loanButtonEnabled());
}

TEST_F(LoanManagerTest, ReturnModeReturnsTheListedLoansOfTheBarcode) {
    lendBarcodes({"111", "222"});
    manager_->setScreenMode(1);
    // A search that hides Echoes: its barcode is not found.
    manager_->setCurrentSearchString("Dark");
    // A new search string takes effect after a delay, so the tables are reloaded by hand to apply
    // it at once.
    manager_->reloadTables();
    EXPECT_EQ(titles(CBLoanTable::Outstanding), (std::vector<std::string>{"Dark River"}));
    // Returning looks among the rows listed in the outstanding table. Echoes is lent but filtered
    // out, so its barcode is reported as not found and the loan stays as it was.
    manager_->processBarcodeList({"111"});
    EXPECT_EQ(alertTexts(), (std::vector<std::string>{"Return Movie | No movies with barcode 111 can be found"}));
    EXPECT_NE(movie("Echoes")->lastLoan(), nullptr);
    manager_->processBarcodeList({"222"});
    EXPECT_EQ(movie("Dark River")->lastLoan(), nullptr);
    // The history goes through the same search, and "Dark" matches the loan that has just arrived
    // there.
    EXPECT_EQ(titles(CBLoanTable::History), (std::vector<std::string>{"Dark River"}));
    EXPECT_EQ(alertTexts().size(), 1u);
}

TEST_F(LoanManagerTest, ASearchFindsLoansByTheirTextsAndOnceByBarcode) {
    // The new barcode shares the text "Road" with the title, so one search can hit the same loan
    // in two ways.
    giveBarcode("Fire Road", "Road333");
    lendBarcodes({"111"});
    // A second borrower for the next two loans lets "bo berg" find exactly those and leave out Ann
    // Lee's.
    manager_->setLoanerText("Bo Berg");
    lendBarcodes({"222", "Road333"});
    struct Case {
        const char* search;
        std::vector<std::string> listed;
    } cases[] = {
        {"", {"Dark River", "Echoes", "Fire Road"}},
        {"echo", {"Echoes"}},
        {"DOOR", {"Echoes"}},
        {"bo berg", {"Dark River", "Fire Road"}},
        // Only through the barcode, listed once.
        {"33", {"Fire Road"}},
        {"22", {"Dark River"}},
        // By its title and its barcode: once.
        {"Road", {"Fire Road"}},
    };
    // The sync hash hides in the notes: a search never finds a loan by it.
    movie("Echoes")->lastLoan()->setConnectHash("hash-2233");
    // These notes give "DOOR" its hit, whatever the letter case. The hash set above holds both 22
    // and 33, so a search that read it would wrongly add Echoes to those two cases.
    movie("Echoes")->lastLoan()->setNotesString("lent at the door");
    // The sort outlasts the reloads below, so the expected lists are all in title order although
    // the loans were made in another.
    manager_->sortTable(CBLoanTable::Outstanding, std::string("Title"));
    for (const Case& c : cases) {
        manager_->setCurrentSearchString(c.search);
        manager_->reloadTables();
        EXPECT_EQ(titles(CBLoanTable::Outstanding), c.listed) << c.search;
    }
}

// A movie lent and returned twice has two loans in the history: a search by its barcode, or by a text its title and
// its barcode both hold, lists each of them once.
TEST_F(LoanManagerTest, AHistorySearchByBarcodeListsEveryReturnedLoanOfTheMovieOnce) {
    giveBarcode("Fire Road", "Road333");
    // Two rounds with two barcodes make four loans. lendBarcodes() puts the manager back into
    // lending mode, without which the second round would try to return movies that are already
    // back.
    for (int round = 0; round < 2; ++round) {
        lendBarcodes({"Road333", "222"});
        manager_->setScreenMode(1);
        manager_->processBarcodeList({"Road333", "222"});
    }
    ASSERT_EQ(manager_->loans(CBLoanTable::History).size(), 4u);
    manager_->sortTable(CBLoanTable::History, std::string("Title"));
    // For "Road" both Fire Road loans match by title and by barcode. Adding the two sets of hits
    // together would list four rows; two are expected. Dropping repeats by movie instead of by
    // loan would leave one.
    struct Case {
        const char* search;
        std::vector<std::string> listed;
    } cases[] = {
        {"333", {"Fire Road", "Fire Road"}},
        {"Road", {"Fire Road", "Fire Road"}},
        {"22", {"Dark River", "Dark River"}},
        {"", {"Dark River", "Dark River", "Fire Road", "Fire Road"}},
    };
    for (const Case& c : cases) {
        manager_->setCurrentSearchString(c.search);
        manager_->reloadTables();
        EXPECT_EQ(titles(CBLoanTable::History), c.listed) << c.search;
        EXPECT_TRUE(manager_->loans(CBLoanTable::Outstanding).empty()) << c.search;
    }
    // A barcode that cannot be lent or returned raises an alert, so an empty list shows that both
    // rounds went through in full.
    EXPECT_TRUE(alertTexts().empty()) << testing::PrintToString(alertTexts());
}

TEST_F(LoanManagerTest, TheSearchWaitsForTheLastKeystroke) {
    lendBarcodes({"111", "222"});
    // Neither text is applied at once: both loans are still listed right after the second one is
    // set.
    manager_->setCurrentSearchString("Ech");
    manager_->setCurrentSearchString("Dark");
    EXPECT_EQ(manager_->loans(CBLoanTable::Outstanding).size(), 2u);
    int changes = 0;
    manager_->changed = [&changes] { ++changes; };
    // The delayed reload arrives through the main queue, which runs here only when the test pumps
    // it. The loop ends at the first change and gives up after about three seconds, so a lost
    // reload fails the test instead of hanging it.
    for (int i = 0; i < 3000 && changes == 0; ++i) {
        platform::MainQueue::processPending();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(changes, 1);
    // The last text wins. Had "Ech" been applied, Echoes would be listed instead.
    EXPECT_EQ(titles(CBLoanTable::Outstanding), (std::vector<std::string>{"Dark River"}));
}

TEST_F(LoanManagerTest, AHeaderClickSortsAscendingThenTurnsAndIsKept) {
    // Lent out of title order, so the order in which the loans were made cannot pass for a sort.
    lendBarcodes({"222", "111", "333"});
    const std::vector<std::string> up{"Dark River", "Echoes", "Fire Road"};
    const std::vector<std::string> down{"Fire Road", "Echoes", "Dark River"};
    // A click on the column already sorted by turns the direction; a click on another column
    // starts ascending. Title goes up, down and up again, then the barcode column sorts 111, 222,
    // 333, and coming back to Title starts ascending rather than turning.
    struct Click {
        const char* key;
        bool ascending;
        std::vector<std::string> order;
    } clicks[] = {
        {"Title", true, up}, {"Title", false, down},
        {"Title", true, up}, {"collectibleBarcode", true, {"Echoes", "Dark River", "Fire Road"}},
        {"Title", true, up},
    };
    for (const Click& c : clicks) {
        manager_->sortTable(CBLoanTable::Outstanding, std::string(c.key));
        EXPECT_EQ(manager_->sortAscending(CBLoanTable::Outstanding), c.ascending) << c.key;
        EXPECT_EQ(titles(CBLoanTable::Outstanding), c.order) << c.key;
    }
    // Title was left ascending, so this click turns it to descending. The stored direction is then
    // false, which the next manager has to pick up.
    manager_->sortTable(CBLoanTable::Outstanding, std::string("Title"));
    EXPECT_EQ(document().preferenceForKey(CBLoanManager::kLoanSortKey).stringValue(), "Title");
    EXPECT_FALSE(document().preferenceForKey(CBLoanManager::kLoanSortAsc).boolValue());
    // The next opening sorts as this one ended.
    CBLoanManager next(document(), editorRunner());
    EXPECT_EQ(next.sortKey(CBLoanTable::Outstanding), "Title");
    EXPECT_FALSE(next.sortAscending(CBLoanTable::Outstanding));
    // The new manager lists the loans as soon as it is built, without a call to reloadTables().
    EXPECT_EQ(next.loans(CBLoanTable::Outstanding).size(), 3u);
}

TEST_F(LoanManagerTest, ThreeLoansDraggedToTheHistoryAreReturned) {
    lendBarcodes({"111", "222", "333", "444"});
    manager_->sortTable(CBLoanTable::Outstanding, std::string("Title"));
    // Dark River, Echoes, Fire Road, Hidden Star: the first three are dragged.
    EXPECT_FALSE(manager_->dropOutstandingRows(CBLoanTable::Outstanding, {0, 1, 2}));
    // A drop on the table the rows came from is refused and changes nothing.
    EXPECT_EQ(manager_->loans(CBLoanTable::Outstanding).size(), 4u);
    // Row 9 does not exist and is passed over. The other numbers refer to the table as it was
    // before the drop: if row 1 were looked up after row 0 had left, it would be Fire Road, and
    // Echoes would be missed.
    EXPECT_TRUE(manager_->dropOutstandingRows(CBLoanTable::History, {0, 1, 2, 9}));
    EXPECT_EQ(titles(CBLoanTable::Outstanding), (std::vector<std::string>{"Hidden Star"}));
    EXPECT_EQ(manager_->loans(CBLoanTable::History).size(), 3u);
    for (const char* title : {"Dark River", "Echoes", "Fire Road"})
        EXPECT_EQ(movie(title)->lastLoan(), nullptr) << title;
    EXPECT_FALSE(context().hasChanges()) << "the returns were saved as they were made";
    // Returning the selection does the same.
    manager_->setSelectedRows(CBLoanTable::Outstanding, {0});
    // The last row, Hidden Star, is returned through the selection and not by a drop.
    manager_->returnSelectedOutstandingLoans();
    EXPECT_TRUE(manager_->loans(CBLoanTable::Outstanding).empty());
}

TEST_F(LoanManagerTest, RemovingDeletesTheSelectedLoans) {
    lendBarcodes({"111", "222"});
    // Puts both loans into the store file, so the row count further down shows that the removal
    // itself was written.
    ASSERT_TRUE(document().saveDocument());
    manager_->sortTable(CBLoanTable::Outstanding, std::string("Title"));
    EXPECT_FALSE(manager_->removeEnabled(CBLoanTable::Outstanding));
    // Row 7 is outside the two-row table. It neither blocks removing or editing nor removes
    // anything; row 1 is Echoes in title order.
    manager_->setSelectedRows(CBLoanTable::Outstanding, {1, 7});
    EXPECT_TRUE(manager_->removeEnabled(CBLoanTable::Outstanding));
    EXPECT_TRUE(manager_->editEnabled(CBLoanTable::Outstanding));
    manager_->removeSelectedLoans(CBLoanTable::Outstanding);
    EXPECT_EQ(titles(CBLoanTable::Outstanding), (std::vector<std::string>{"Dark River"}));
    EXPECT_EQ(movie("Echoes")->lastLoan(), nullptr);
    EXPECT_TRUE(movie("Echoes")->getDirty());
    // Saved as it was made, not when the manager closes.
    EXPECT_EQ(storedLoanRows(), 1);

    // A returned loan's removal changes its movie for the sync too.
    manager_->setSelectedRows(CBLoanTable::Outstanding, {0});
    manager_->returnSelectedOutstandingLoans();
    // Lending and returning mark a movie as changed. The mark is cleared and saved here, so the
    // one found at the end can only come from the removal.
    movie("Dark River")->setDirty(false);
    ASSERT_TRUE(document().saveDocument());
    ASSERT_EQ(manager_->loans(CBLoanTable::History).size(), 1u);
    manager_->setSelectedRows(CBLoanTable::History, {0});
    manager_->removeSelectedLoans(CBLoanTable::History);
    EXPECT_TRUE(manager_->loans(CBLoanTable::History).empty());
    EXPECT_TRUE(movie("Dark River")->getDirty());
    // The test does not save after the removal, so a count of 0 in the file means the manager did.
    EXPECT_EQ(storedLoanRows(), 0);
}

TEST_F(LoanManagerTest, CancelInTheEditorUndoesWhatItChanged) {
    lendBarcodes({"111"});
    // With the new loan saved, a context without changes after the cancel means that the edits
    // were really taken back.
    ASSERT_TRUE(document().saveDocument());
    CBLoan* loan = movie("Echoes")->lastLoan();
    ASSERT_NE(loan, nullptr);
    setDefault("kPreferencesConfirmOnCancel", Value(int64_t{0}));
    // editorRunner() runs this in place of a user. It types one borrower's name, picks another
    // from the list and cancels, so both ways of changing the borrower have to be undone.
    script_ = [](CBLoanEdit& editor) {
        editor.setLoanerString("Bo Berg");
        editor.chooseBorrower("Cy Cole");
        EXPECT_TRUE(editor.cancel());
        return editor.returnCode();
    };
    manager_->setSelectedRows(CBLoanTable::Outstanding, {0});
    manager_->editSelectedLoan(CBLoanTable::Outstanding);
    EXPECT_EQ(editorRuns_, 1);
    EXPECT_EQ(loan->loanerString(), "Ann Lee");
    EXPECT_EQ(loan->loaner()->displayName(), "Ann Lee");
    // The borrower the list made is taken back too.
    EXPECT_EQ(context().objectsOfEntity("Loaner").size(), 1u);
    EXPECT_FALSE(context().hasChanges());
    // The cancelled edits must not come back through Redo.
    EXPECT_FALSE(document().undoManager().canRedo());

    // Without a script the editor is committed untouched. That must leave no step to undo, or the
    // user would meet an Undo that does nothing. This run also hands the loan over directly
    // instead of going through the selection.
    script_ = {};
    manager_->editLoan(manager_->loans(CBLoanTable::Outstanding).front());
    EXPECT_FALSE(document().undoManager().canUndo());
}

TEST_F(LoanManagerTest, TheLoanPeriodMovesTheDueDateAndIsKept) {
    manager_->setNrDays(7);
    // Counted in calendar days, not in steps of 24 hours, so a clock change within the week does
    // not shift the expected time by an hour.
    double expected = localDaysLater(platform::Date::now(), 7).timeIntervalSince1970();
    ASSERT_TRUE(manager_->dueDate());
    // The manager reads the clock at its own moment and the helper cuts to whole seconds, hence
    // the few seconds of tolerance.
    EXPECT_NEAR(manager_->dueDate()->timeIntervalSince1970(), expected, 5);
    EXPECT_EQ(manager_->loanDates().size(), 1u);
    EXPECT_EQ(document().preferenceForKey(CBLoanRules::kLoansNrDays).integerValue(), 7);
    // A second manager on the same document starts with the stored period.
    EXPECT_EQ(CBLoanManager(document(), editorRunner()).nrDays(), 7);
    lendBarcodes({"111"});
    // No tolerance here: the loan takes over the manager's due date, where one worked out again
    // from a later moment would differ.
    EXPECT_EQ(movie("Echoes")->lastLoan()->dueDate()->timeIntervalSince1970(),
              manager_->dueDate()->timeIntervalSince1970());
}

TEST_F(LoanManagerTest, ScannedBarcodesReachTheManagerWhileItIsOpen) {
    CBSubsystemSeams& seams = CBSubsystemSeams::shared();
    std::vector<std::string> seen;
    // The callback plays the open window, so what it does happens while the manager is open. The
    // loans are read from the manager it is given, not from the fixture's manager_.
    CBLoans::showLoanManager(document(), editorRunner(), [&](CBLoanManager& manager) {
        // Lending is refused for an empty borrower, so the name is set before the barcode comes
        // in.
        manager.setLoanerText("Ann Lee");
        document().receiveBarcodes({"111"});
        document().processBarcodes();
        for (const platform::ObjectPtr& loan : manager.loans(CBLoanTable::Outstanding))
            seen.push_back(dynamic_cast<CBLoan*>(loan.get())->collectibleBarcode());
    });
    EXPECT_EQ(seen, (std::vector<std::string>{"111"}));
    // Once the manager has closed, scanned barcodes are no longer directed to it.
    EXPECT_FALSE(seams.loanManagerTakesBarcodes);
    // Saved when the manager closed.
    EXPECT_EQ(storedLoanRows(), 1);
    EXPECT_FALSE(context().hasChanges());
}

TEST_F(LoanManagerTest, TheScannerStatusLineFollowsThePhoneLink) {
    CBSubsystemSeams& seams = CBSubsystemSeams::shared();
    EXPECT_EQ(manager_->scannerStatusLine(), "No scanner active");
    // Statuses 1 and 3 count as an active phone, 2 does not. The function is asked again for each
    // line, so the text follows without the manager being told.
    for (int64_t status : {1, 3}) {
        seams.scannerStatus = [status] { return status; };
        EXPECT_EQ(manager_->scannerStatusLine(), "KWO Pindle active");
    }
    seams.scannerStatus = [] { return int64_t{2}; };
    EXPECT_EQ(manager_->scannerStatusLine(), "No scanner active");
    // Without the phone, the USB scanner the manager found names the line.
    seams.usbScannerName = [] { return std::optional<std::string>("CueCat Scanner"); };
    EXPECT_EQ(manager_->scannerStatusLine(), "CueCat Scanner active");
    // With both scanners present, the phone is the one named.
    seams.scannerStatus = [] { return int64_t{1}; };
    EXPECT_EQ(manager_->scannerStatusLine(), "KWO Pindle active");
    // The seams are shared by the whole process, so both functions are cleared here rather than
    // left for the next test.
    seams.usbScannerName = nullptr;
    seams.scannerStatus = nullptr;
    EXPECT_EQ(CBLoanManager::phoneScannerImage(3), "connection-half");
    // A status without a picture gives an empty result, not a default name.
    EXPECT_FALSE(CBLoanManager::phoneScannerImage(4));
}

}  // namespace
}  // namespace trovex::loanstest
