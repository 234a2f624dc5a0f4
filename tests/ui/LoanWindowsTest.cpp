// The loan editor and the loan manager in their windows, on the fixture collection: lending the shown movie from
// the menu, and lending and returning by a typed barcode and by one from the barcode intake.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/browse/CBMainWindowCore.h"
#include "core/browse/CBOutlineReload.h"
#include "core/document/CBApplication.h"
#include "core/document/CBDocument.h"
#include "core/document/CBMovieApplicationDelegate.h"
#include "core/loans/CBLoanRules.h"
#include "core/model/CBLoan.h"
#include "core/model/CBLoaner.h"
#include "core/moviemodel/CBMovie.h"
#include "core/registry/CBMovieRegistryRows.h"
#include "platform/DateFormat.h"
#include "platform/UserDefaults.h"
#include "support/LocaleScope.h"
#include "support/ScriptedMessageService.h"
#include "support/StoreQuery.h"
#include "support/TestFiles.h"
#include "support/TimeZoneChild.h"
#include "ui/FixtureCollection.h"
#include "ui/PickListManagerDriver.h"
#include "ui/UiTestSupport.h"
#include "ui/browse/CBItemListModel.h"
#include "ui/browse/CBLayoutWindowController.h"
#include "ui/loans/CBLoanItemController.h"
#include "ui/loans/CBLoanManagerController.h"
#include "ui/loans/CBLoanWindows.h"
#include "ui/picklists/CBLookupItemListWindow.h"

namespace trovex::ui {
namespace {

using platform::Value;

// Drives the loan editor and the loan manager through the main window's commands, on a collection
// opened in a temporary folder for each test. A test queues a handler with answerNextModal before
// it triggers a command, because the modal window opens inside that trigger and the handler must
// already be waiting. The handler finds the widgets by object name, works them and closes the
// window, after which the trigger returns. The outcome is then checked on the loan objects and, in
// several tests, with SQL on the saved store. Flags such as answered and ran, captured by
// reference, show that the handler got through.
class LoanWindowsTest : public ::testing::Test {
protected:
    // The order matters: the collection is opened before the window that shows it, and the loan
    // windows are installed before a command can ask for one. A failed ASSERT here keeps the test
    // body from running, so the tests may use document_ and window_ without checking them.
    void SetUp() override {
        document_ = uitest::openFixtureCollection(app_, delegate_, folder_, "Loans.tqbx");
        ASSERT_TRUE(document_);
        uitest::pumpFor(std::chrono::milliseconds(50));
        messages_.acceptAlertsByDefault();
        // The loan windows get a function that reads document_ at each call, not a pointer copied
        // now. It captures this fixture, so TearDown has to uninstall it before the fixture goes.
        CBLoanWindows::install([this] { return document_.get(); });
        window_ = std::make_unique<CBLayoutWindowController>(CBLayoutWindowController::Commands{}, delegate_);
        window_->resize(1200, 800);
        window_->show();
        window_->setDocument(document_);
        window_->mainWindowDidLoadDatabase();
        // The tests select rows as soon as they start, so the wait lasts until the outline reports
        // its session restored. A selection made earlier would compete with the restore.
        ASSERT_TRUE(uitest::pumpUntil(
            [this] { return window_->outlineReload() && window_->outlineReload()->sessionRestored(); }));
    }
    // Takes things down from the outside in: the window first, then the loan windows that ask the
    // fixture for its document, then the fixture's own reference, and last the documents the
    // application still lists.
    void TearDown() override {
        window_.reset();
        CBLoanWindows::uninstall();
        document_.reset();
        // The loop runs over a copy of the list, so a close that takes a document out of app_
        // cannot upset the iteration. The copied shared pointers also keep each document alive
        // until the loop is over.
        for (const auto& d : std::vector<std::shared_ptr<CBDocument>>(app_.documents())) d->close();
        uitest::pumpFor(std::chrono::milliseconds(20));
    }
    // The list's first movie selected and shown in the details; a movie of the fixture may be lent already, so
    // its loan is taken back and saved first.
    void showFirstMovieNotLent(CBCollectible*& shown) {
        // The movie comes back through a reference parameter because a function using ASSERT
        // macros must return void. Callers wrap the call in ASSERT_NO_FATAL_FAILURE, as a fatal
        // failure in here would otherwise end only this helper and not the test.
        window_->listTableView()->setCurrentIndex(window_->listModel()->index(0, 0));
        // The details follow the list's selection through the event loop, so the selected object
        // is read only after pumping has made it appear.
        ASSERT_TRUE(
            uitest::pumpUntil([this] { return window_->core()->details.currentSelectedCollectible() != nullptr; }));
        shown = dynamic_cast<CBCollectible*>(window_->core()->details.currentSelectedCollectible().get());
        ASSERT_NE(shown, nullptr);
        // A null lastLoan stands for a movie that is not lent. The return is saved at once, so
        // later checks on unsaved changes and on the store see only what the test itself does.
        if (CBLoan* open = shown->lastLoan()) {
            open->returnLoan();
            ASSERT_TRUE(document_->saveDocument());
        }
    }
    // Scans the Movie objects for an exact title and gives the first match. It returns a value, so
    // it cannot use ASSERT: a missing title records a failure and yields null, and the test goes
    // on.
    CBMovie* movie(const std::string& title) {
        for (const platform::ManagedObjectPtr& object : document_->managedObjectContext()->objectsOfEntity("Movie"))
            if (auto* found = dynamic_cast<CBMovie*>(object.get()); found && found->title() == title) return found;
        ADD_FAILURE() << "no movie " << title;
        return nullptr;
    }
    // Finds a widget at any depth below the window by type and object name. A wrong name or type
    // is recorded as a failure but still returns null, which is why handlers test the pointers
    // they go on to use.
    template <class T>
    static T* child(QWidget* window, const char* name) {
        T* found = window->findChild<T*>(QString::fromUtf8(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    // Members are destroyed in reverse order of declaration, so the folder is declared first in
    // order to outlast the documents stored in it. app_ likewise comes before delegate_, which is
    // constructed with it.
    testsupport::TemporaryFolder folder_{"trovex-loan-windows"};
    CBApplication app_{"3.1.0"};
    CBMovieApplicationDelegate delegate_{std::make_shared<CBMovieRegistryRows>(), app_};
    testsupport::ScriptedMessageService messages_;
    std::shared_ptr<CBDocument> document_;
    std::unique_ptr<CBLayoutWindowController> window_;
};

// Follows one loan from the menu command through the editor to the saved document, and checks that
// the two commands swap their enabled state.
TEST_F(LoanWindowsTest, TheLendCommandLendsTheShownMovieThroughTheEditor) {
    QTreeView* list = window_->listTableView();
    CBCollectible* shown = nullptr;
    ASSERT_NO_FATAL_FAILURE(showFirstMovieNotLent(shown));
    // The helper may just have returned a loan, so the commands are validated again before their
    // enabled state is read.
    window_->validateCommands();
    QAction* lend = window_->actionNamed("Lend…");
    ASSERT_NE(lend, nullptr);
    ASSERT_TRUE(lend->isEnabled());
    EXPECT_FALSE(window_->actionNamed("Return")->isEnabled());

    bool answered = false;
    // The handler runs while lend->trigger() is still under way. If a widget is missing it leaves
    // early, and answered stays false for the check after the trigger.
    uitest::answerNextModal<QWidget>([&answered](QWidget* editor) {
        auto* combo = child<QComboBox>(editor, "loanerCombo");
        auto* due = child<QDateEdit>(editor, "dueDatePicker");
        if (!combo || !due) return;
        // The name is put in the combo's edit field and not picked from its list, so OK has to
        // accept a borrower given only as text.
        combo->setEditText(QStringLiteral("Ann Lee"));
        // The editor proposes a due date 14 days from today: opened on 1 March, it shows 15 March.
        EXPECT_EQ(due->date(), QDate::currentDate().addDays(14));
        uitest::saveScreenshot(editor, "loan-editor");
        answered = true;
        child<QPushButton>(editor, "okButton")->click();
    });
    lend->trigger();
    EXPECT_TRUE(answered);
    CBLoan* loan = shown->lastLoan();
    ASSERT_NE(loan, nullptr);
    ASSERT_NE(loan->loaner(), nullptr);
    EXPECT_EQ(loan->loaner()->displayName(), "Ann Lee");
    // Saved, and the window shows it again.
    EXPECT_FALSE(document_->managedObjectContext()->hasChanges());
    // The save makes the outline reload. Row 0 is selected again only after that has settled, and
    // then the commands must be the other way round: a lent movie can be returned but not lent
    // again.
    ASSERT_TRUE(uitest::pumpUntil([this] { return window_->outlineReload()->sessionRestored(); }));
    uitest::pumpFor(std::chrono::milliseconds(50));
    list->setCurrentIndex(window_->listModel()->index(0, 0));
    window_->validateCommands();
    EXPECT_FALSE(window_->actionNamed("Lend…")->isEnabled());
    EXPECT_TRUE(window_->actionNamed("Return")->isEnabled());
}

// Lent at midnight at UTC+12, which is 12:00:00 UTC of the day before: the loan editor, opened from the loan
// manager, shows the days lent and due, and OK without a change keeps what the store holds.
TEST_F(LoanWindowsTest, ALoanLentAtMidnightAtUTCPlusTwelveShowsItsDaysInTheEditor) {
    // The body runs under another time zone and hands back one string with everything it found.
    // Its early exits return texts that cannot equal the expected one, so a failed preparation
    // shows up in the comparison at the end.
    const std::string seen = testsupport::runInTimeZone("Pacific/Fiji", [&]() -> std::string {
        CBMovie* lent = movie("Echoes");
        // The text is read as local time in the zone set for this run, so it means midnight there
        // and not midnight UTC. Were the editor to take the day from UTC, it would show 14 July.
        const std::optional<platform::Date> midnight = platform::parseDate("2024-07-15 00:00", "yyyy-MM-dd HH:mm");
        if (!lent || !midnight) return "no movie or date";
        // An open loan from the fixture is returned first, so that the loan built below becomes
        // the movie's only open one.
        if (CBLoan* open = lent->lastLoan()) open->returnLoan();
        // The loan is put together by hand and not through CBLoanRules::lend, which gives the test
        // control of both stored instants to the second.
        auto made = CBItem::newObjectWithEntityName("Loan", document_->managedObjectContext().get());
        auto* loan = dynamic_cast<CBLoan*>(made.get());
        loan->setTitle(lent->outlineTitle());
        loan->setLoaner(dynamic_cast<CBLoaner*>(CBItem::objectWithEntityName("Loaner", "DisplayName", Value("Bo Berg"),
                                                                             document_->managedObjectContext().get())
                                                    .get()));
        loan->setLoanDate(midnight);
        // Fourteen days of 86400 seconds are 1209600 seconds, which leads from midnight on 15 July
        // to midnight on 29 July local time, the due day expected at the end.
        loan->setDueDate(midnight->addingTimeInterval(14 * 86400));
        // The loan is linked twice, as the movie's last loan and as an entry of its loan history.
        lent->setLastLoan(loan);
        lent->addRelatedObject(loan, "LoanHistory");
        if (!document_->saveDocument()) return "not saved";
        // Takes the date columns as the store holds them, in a fixed order, so that the same query
        // after the editor's OK can be compared row by row. A shift of one second in either date
        // would show.
        const std::vector<std::string> before =
            testsupport::sqliteRows(*document_->fileURL() + "/" + document_->storeFileName(),
                                    "SELECT LoanDate, DueDate FROM Item WHERE "
                                    "LoanDate IS NOT NULL ORDER BY LoanDate");
        std::string shown;
        uitest::answerNextModal<QWidget>([&](QWidget* manager) {
            auto* outstanding = child<QTableView>(manager, "outstandingLoansTableView");
            if (!outstanding) return;
            for (int row = 0; row < outstanding->model()->rowCount(); ++row)
                if (outstanding->model()->index(row, 0).data().toString().contains(QStringLiteral("Echoes")))
                    outstanding->selectRow(row);
            // The editor opens over the manager.
            auto* poll = new QTimer(manager);
            QObject::connect(poll, &QTimer::timeout, poll, [&shown, poll] {
                QWidget* editor = QApplication::activeModalWidget();
                // A tick that finds no modal window with a loan date picker does nothing, and the
                // next one tries again 20 ms later.
                if (!editor || !editor->findChild<QDateEdit*>(QStringLiteral("loanDatePicker"))) return;
                // Stopped before anything else, so that no further tick works the editor while its
                // OK is being handled.
                poll->stop();
                auto day = [editor](const char* name) {
                    return editor->findChild<QDateEdit*>(QString::fromUtf8(name))
                        ->date()
                        .toString(Qt::ISODate)
                        .toStdString();
                };
                shown = day("loanDatePicker") + " " + day("dueDatePicker");
                editor->findChild<QPushButton*>(QStringLiteral("okButton"))->click();
            });
            poll->start(20);
            child<QPushButton>(manager, "outstandingEditButton")->click();
            // Reached once the editor has closed and the edit button's click has returned. Closing
            // the manager lets the menu trigger below return.
            child<QPushButton>(manager, "closeButton")->click();
        });
        window_->actionNamed("Loan Manager…")->trigger();
        const std::vector<std::string> after =
            testsupport::sqliteRows(*document_->fileURL() + "/" + document_->storeFileName(),
                                    "SELECT LoanDate, DueDate FROM Item WHERE "
                                    "LoanDate IS NOT NULL ORDER BY LoanDate");
        return shown + (before == after ? " kept" : " changed");
    });
    // The days must be those of the local calendar, 15 July and 14 days later 29 July, and "kept"
    // means that the date columns read the same before and after OK.
    EXPECT_EQ(seen, "2024-07-15 2024-07-29 kept");
}

// Opens the editor twice for the same movie: first to cancel it untouched, then to walk it by
// keyboard and finish with Return.
TEST_F(LoanWindowsTest, TheLoanWindowIsWalkedByKeyboardAndCancelWithoutAChangeAsksNothing) {
    CBCollectible* shown = nullptr;
    ASSERT_NO_FATAL_FAILURE(showFirstMovieNotLent(shown));
    // With this preference at 1, Cancel asks before it discards changes. It has to be on here, or
    // the missing question would prove nothing about the editor finding no change.
    ASSERT_TRUE(platform::UserDefaults::standard().setObject(Value(int64_t{1}), "kPreferencesConfirmOnCancel"));
    // Alerts are counted from this point, so any raised earlier do not matter.
    const size_t alertsBefore = messages_.alerts().size();

    // Opened and cancelled without a change: nothing to discard, so nothing is asked.
    bool cancelled = false;
    uitest::answerNextModal<QWidget>([&cancelled](QWidget* editor) {
        cancelled = true;
        child<QPushButton>(editor, "cancelButton")->click();
    });
    window_->validateCommands();
    window_->actionNamed("Lend…")->trigger();
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(messages_.alerts().size(), alertsBefore);
    EXPECT_EQ(shown->lastLoan(), nullptr);

    bool walked = false;
    uitest::answerNextModal<QWidget>([&walked](QWidget* editor) {
        auto* combo = child<QComboBox>(editor, "loanerCombo");
        auto* notes = child<QPlainTextEdit>(editor, "notesField");
        auto* email = child<QLineEdit>(editor, "loanerEmail");
        auto* title = child<QLineEdit>(editor, "itemTitle");
        if (!combo || !notes || !email || !title) return;
        // Typing starts in the borrower field; the title and the e-mail address only show.
        QWidget* first = editor->focusWidget();
        // An editable combo box may hand its focus to the line edit inside it, so either the combo
        // or a widget within it is accepted.
        ASSERT_TRUE(first == combo || combo->isAncestorOf(first)) << (first ? first->objectName().toStdString() : "");
        for (QLineEdit* shownOnly : {email, title}) {
            EXPECT_TRUE(shownOnly->isReadOnly());
            EXPECT_FALSE(shownOnly->hasFrame());
            // focusPolicy is a set of flags. Only the Tab bit has to be missing, so the field may
            // still take the focus by a click, for instance to copy its text.
            EXPECT_FALSE(shownOnly->focusPolicy() & Qt::TabFocus);
        }
        QTest::keyClicks(first, QStringLiteral("Cy Cole"));
        EXPECT_EQ(combo->currentText(), QStringLiteral("Cy Cole"));
        // Tab leaves the notes for the buttons, which take the focus in turn.
        notes->setFocus();
        // A plain text edit by default takes Tab as a character. The text must read the same after
        // the Tab, which shows that the key moved the focus and was not typed.
        QTest::keyClicks(notes, QStringLiteral("in the blue bag"));
        QTest::keyClick(notes, Qt::Key_Tab);
        EXPECT_EQ(notes->toPlainText(), QStringLiteral("in the blue bag"));
        EXPECT_EQ(editor->focusWidget(), child<QPushButton>(editor, "cancelButton"));
        // The key goes to whichever widget has the focus now, so the walk follows the real tab
        // order: notes, then Cancel, then OK.
        QTest::keyClick(editor->focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(editor->focusWidget(), child<QPushButton>(editor, "okButton"));
        uitest::saveScreenshot(editor, "loan-editor-keyboard");
        walked = true;
        // Return in the borrower field is OK.
        combo->setFocus();
        QTest::keyClick(editor->focusWidget(), Qt::Key_Return);
    });
    window_->actionNamed("Lend…")->trigger();
    // The defaults are shared beyond this fixture, so the key is removed before the first ASSERT
    // below that could end the test early.
    platform::UserDefaults::standard().removeObjectForKey("kPreferencesConfirmOnCancel");
    EXPECT_TRUE(walked);
    EXPECT_EQ(messages_.alerts().size(), alertsBefore);
    CBLoan* loan = shown->lastLoan();
    ASSERT_NE(loan, nullptr) << "Return pressed OK";
    ASSERT_NE(loan->loaner(), nullptr);
    EXPECT_EQ(loan->loaner()->displayName(), "Cy Cole");
    EXPECT_EQ(loan->notesString(), "in the blue bag");
    // Saved: the store read back holds the loan with its notes.
    EXPECT_FALSE(document_->managedObjectContext()->hasChanges());
    const std::string store = *document_->fileURL() + "/" + document_->storeFileName();
    // The store is queried directly, so the check does not rest on the objects in memory. Entities
    // are stored as numbers, hence the lookup by name, and the query helper ends its output with a
    // line break.
    EXPECT_EQ(uitest::sqlite(store,
                             "SELECT COUNT(*) FROM \"Item\" WHERE \"_entity\" = (SELECT number FROM _entities "
                             "WHERE name = 'Loan') AND \"Note\" LIKE '%in the blue bag'"),
              "1\n");
}

// A borrower typed, then Escape and "No" at the discard question: the window goes on with what it shows, and its OK
// stores the loan lent to the typed borrower, read back from the saved store.
TEST_F(LoanWindowsTest, NoAtTheDiscardQuestionKeepsTheTypedBorrower) {
    CBCollectible* shown = nullptr;
    ASSERT_NO_FATAL_FAILURE(showFirstMovieNotLent(shown));
    // The question must be switched on here, since this test is about the answer "No" to it.
    ASSERT_TRUE(platform::UserDefaults::standard().setObject(Value(int64_t{1}), "kPreferencesConfirmOnCancel"));
    const size_t alertsBefore = messages_.alerts().size();
    bool ran = false;
    uitest::answerNextModal<QWidget>([&](QWidget* editor) {
        auto* combo = child<QComboBox>(editor, "loanerCombo");
        if (!combo) return;
        editor->activateWindow();
        // Keyboard focus depends on the window being active, so the handler waits for that before
        // it types. An ASSERT in here leaves only the handler, and ran then stays false for the
        // check after the trigger.
        ASSERT_TRUE(QTest::qWaitForWindowActive(editor));
        combo->setFocus();
        QTest::keyClicks(editor->focusWidget(), QStringLiteral("Ann Lee"));
        // The answer is queued before Escape is sent, because the question is put and answered
        // while that key press is being handled.
        messages_.answerAlert(0);  // "No": the loan window stays
        QTest::keyClick(editor->focusWidget(), Qt::Key_Escape);
        ASSERT_TRUE(editor->isVisible());
        EXPECT_EQ(combo->currentText(), QStringLiteral("Ann Lee"));
        ran = true;
        child<QPushButton>(editor, "okButton")->click();
    });
    window_->validateCommands();
    window_->actionNamed("Lend…")->trigger();
    platform::UserDefaults::standard().removeObjectForKey("kPreferencesConfirmOnCancel");
    ASSERT_TRUE(ran);
    // Exactly one more alert than before: Escape asks once, and the OK that follows asks nothing.
    ASSERT_EQ(messages_.alerts().size(), alertsBefore + 1);
    EXPECT_EQ(messages_.alerts().back().message, "Cancel edit and discard your changes?");
    ASSERT_NE(shown->lastLoan(), nullptr);
    ASSERT_NE(shown->lastLoan()->loaner(), nullptr);
    EXPECT_EQ(shown->lastLoan()->loaner()->displayName(), "Ann Lee");
    EXPECT_FALSE(document_->managedObjectContext()->hasChanges());
    const std::string store = *document_->fileURL() + "/" + document_->storeFileName();
    // Follows the loan's borrower link in the store. A borrower row may point to a delegate row
    // that carries the name, so the delegate's name comes first and the borrower's own is the
    // fallback.
    EXPECT_EQ(uitest::sqlite(store,
                             "SELECT coalesce(d.DisplayName, b.DisplayName) FROM Item l JOIN Item b ON b._pk = "
                             "l._to_Loaner LEFT JOIN Item d ON d._pk = b._to_Delegate WHERE l._pk = " +
                                 std::to_string(shown->lastLoan()->savedKey())),
              "Ann Lee\n");
}

// The borrower list opened from the loan window keeps its work apart from the loan: what the pick-list manager
// saves stays, its own Cancel takes back only its own change, and then the loan window's Cancel stores no loan and
// its OK stores the loan it shows, read back from the saved store.
TEST_F(LoanWindowsTest, TheBorrowerListKeepsItsWorkApartFromTheLoan) {
    // The borrower list opens through the pick-list windows, which SetUp does not install, and the
    // document is registered with the shared application for the length of this test.
    installPickListWindows();
    CBApplication::shared().addDocument(document_);
    // A guard undoes both steps in its destructor, because a failed ASSERT returns from the middle
    // of the test. It holds a shared pointer of its own, so the document is still there to be
    // removed.
    struct Uninstall {
        std::shared_ptr<CBDocument> document;
        ~Uninstall() {
            CBApplication::shared().removeDocument(document.get());
            removePickListWindows();
        }
    } uninstall{document_};
    // With the question switched off, the loan window's Cancel closes straight away, and the only
    // alerts to answer are those of the borrower list.
    ASSERT_TRUE(platform::UserDefaults::standard().setObject(Value(int64_t{0}), "kPreferencesConfirmOnCancel"));
    const std::string store = *document_->fileURL() + "/" + document_->storeFileName();
    auto storedLoans = [&store] {
        return uitest::sqlite(store,
                              "SELECT COUNT(*) FROM Item WHERE _entity = (SELECT number FROM _entities WHERE name = "
                              "'Loan')");
    };
    // Reads the borrowers' names from the store into a set, so the comparison below depends
    // neither on row order nor on a name occurring twice.
    auto storedBorrowers = [&store] {
        std::set<std::string> names;
        std::string lines =
            uitest::sqlite(store,
                           "SELECT coalesce(d.DisplayName, l.DisplayName) FROM Item l LEFT JOIN Item d ON d._pk = "
                           "l._to_Delegate WHERE l._entity = (SELECT number FROM _entities WHERE name = 'Loaner')");
        // Cuts the output at its line breaks. "Ann Lee\nBo Berg\n" gives 0 to 7 and 8 to 15, then
        // at is 16, the size, and the loop ends. A last line without a break runs to the end of
        // the text.
        for (size_t at = 0, end; at < lines.size(); at = end + 1) {
            end = lines.find('\n', at);
            if (end == std::string::npos) end = lines.size();
            names.insert(lines.substr(at, end - at));
        }
        return names;
    };
    // Gives a visible dialog below the manager, or null if none is open. Dialogs that exist but
    // are hidden are passed over.
    auto shownPanel = [](QWidget* manager) -> QDialog* {
        for (QDialog* panel : manager->findChildren<QDialog*>())
            if (panel->isVisible()) return panel;
        return nullptr;
    };
    // Finds the borrower by the text in column 2 and makes its row the sole selection. If the name
    // is missing, nothing is selected here, and the count at the end reports the name.
    auto selectBorrower = [](QWidget* manager, const QString& name) {
        auto* table = child<QTableView>(manager, "mainTableView");
        for (int row = 0; row < table->model()->rowCount(); ++row)
            if (table->model()->index(row, 2).data().toString() == name)
                table->selectionModel()->select(table->model()->index(row, 0),
                                                QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        EXPECT_EQ(table->selectionModel()->selectedRows().size(), 1) << name.toStdString();
    };
    auto typeInPanel = [](QDialog* panel, const QString& name) {
        auto* field = child<QLineEdit>(panel, "DisplayName");
        field->setText(name);
        // setText alone does not emit editingFinished, which Qt sends when a person presses Return
        // or leaves the field. It is emitted by hand so that the panel takes the new name over.
        emit field->editingFinished();
    };
    // act works the borrower list, and change makes the same edit to a plain set of names. That
    // set is then what the store has to hold.
    struct Case {
        const char* name;
        // Each case runs twice on the same collection: ok tells the run before the loan's OK from the one before its
        // Cancel, so that each changes a borrower of its own.
        std::function<void(QWidget* manager, bool ok)> act;
        std::function<void(std::set<std::string>& borrowers, bool ok)> change;  // what the manager does to the list
    };
    // The cases build on each other and must keep their order. The first adds Gus Guest, then Flo
    // Friend, and its OK run also stores Ann Lee. The third removes Dan Borrow and Pat Lender, so
    // the rename of Pat Lender has to come before it. The last merges Gus Guest, then Ann Lee,
    // into Flo Friend.
    const std::vector<Case> cases = {
        {"a borrower added with the panel's OK",
         [&](QWidget* manager, bool ok) {
             child<QPushButton>(manager, "addButton")->click();
             QDialog* panel = shownPanel(manager);
             ASSERT_TRUE(panel);
             typeInPanel(panel, ok ? QStringLiteral("Flo Friend") : QStringLiteral("Gus Guest"));
             child<QPushButton>(panel, "panelOKButton")->click();
         },
         [](std::set<std::string>& borrowers, bool ok) { borrowers.insert(ok ? "Flo Friend" : "Gus Guest"); }},
        {"a rename cancelled in the panel",
         [&](QWidget* manager, bool) {
             selectBorrower(manager, QStringLiteral("Pat Lender"));
             child<QPushButton>(manager, "editButton")->click();
             QDialog* panel = shownPanel(manager);
             ASSERT_TRUE(panel);
             typeInPanel(panel, QStringLiteral("Pat Renamed"));
             child<QPushButton>(panel, "panelCancelButton")->click();
         },
         [](std::set<std::string>&, bool) {}},
        {"a borrower in use removed",
         [&](QWidget* manager, bool ok) {
             selectBorrower(manager, ok ? QStringLiteral("Pat Lender") : QStringLiteral("Dan Borrow"));
             // The answer is the index of a button, and its meaning depends on the question: 1
             // goes ahead with the removal here, while the merge below goes ahead with 0.
             messages_.answerAlert(1);
             child<QPushButton>(manager, "removeButton")->click();
         },
         [](std::set<std::string>& borrowers, bool ok) { borrowers.erase(ok ? "Pat Lender" : "Dan Borrow"); }},
        {"a borrower merged into another",
         [&](QWidget* manager, bool ok) {
             auto* table = child<QTableView>(manager, "mainTableView");
             const QString merged = ok ? QStringLiteral("Ann Lee") : QStringLiteral("Gus Guest");
             // The old selection is cleared first, because the loop adds rows with Select and not
             // with ClearAndSelect. Exactly two rows must end up selected, the borrower to merge
             // and the one to keep.
             table->clearSelection();
             for (int row = 0; row < table->model()->rowCount(); ++row) {
                 const QString name = table->model()->index(row, 2).data().toString();
                 if (name == merged || name == QStringLiteral("Flo Friend"))
                     table->selectionModel()->select(table->model()->index(row, 0),
                                                     QItemSelectionModel::Select | QItemSelectionModel::Rows);
             }
             ASSERT_EQ(table->selectionModel()->selectedRows().size(), 2);
             auto* merge = child<QToolButton>(manager, "mergeButton");
             ASSERT_TRUE(merge && merge->isEnabled());
             // The merge button carries a menu with a submenu of possible targets. The entry is
             // found by its text, so its position does not matter.
             QMenu* to = merge->menu()->findChild<QMenu*>(QStringLiteral("mergeToMenu"));
             ASSERT_TRUE(to);
             QAction* into = nullptr;
             for (QAction* action : to->actions())
                 if (action->text() == QStringLiteral("Flo Friend")) into = action;
             ASSERT_TRUE(into);
             messages_.answerAlert(0);
             into->trigger();
         },
         [](std::set<std::string>& borrowers, bool ok) { borrowers.erase(ok ? "Ann Lee" : "Gus Guest"); }},
    };
    for (const Case& c : cases) {
        // Cancel comes before OK in each case, and the names in the cases above rely on that.
        for (const bool ok : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (ok ? ", then the loan's OK" : ", then the loan's Cancel"));
            // The run before may have saved and so set off a reload, which has to be over before a
            // row is selected again.
            ASSERT_TRUE(uitest::pumpUntil([this] { return window_->outlineReload()->sessionRestored(); }));
            CBCollectible* shown = nullptr;
            ASSERT_NO_FATAL_FAILURE(showFirstMovieNotLent(shown));
            window_->validateCommands();
            ASSERT_TRUE(window_->actionNamed("Lend…")->isEnabled());
            // Both counts are taken after the helper has returned and saved any loan of the run
            // before. The conversion stops at the line break that ends the query's output.
            const int loans = std::stoi(storedLoans());
            std::set<std::string> borrowers = storedBorrowers();
            bool ran = false;
            uitest::answerNextModal<QWidget>([&](QWidget* editor) {
                auto* combo = child<QComboBox>(editor, "loanerCombo");
                if (!combo) return;
                combo->setEditText(QStringLiteral("Ann Lee"));
                // Queued before the button that opens the borrower list is clicked, as that click
                // does not return until the list has closed again.
                uitest::onNextPickListManager([&](QWidget* manager) {
                    ran = true;
                    c.act(manager, ok);
                    // An ASSERT that fails inside act leaves only act, possibly with its panel
                    // still open. Cancelling the panel lets the manager close, so a failure ends
                    // the run instead of blocking it.
                    if (QDialog* panel = shownPanel(manager)) child<QPushButton>(panel, "panelCancelButton")->click();
                    child<QPushButton>(manager, "okButton")->click();
                });
                child<QToolButton>(editor, "editLoanerButton")->click();
                // The text typed in the loan window has to outlast the visit to the list, even in
                // the run that merges Ann Lee away.
                EXPECT_EQ(combo->currentText(), QStringLiteral("Ann Lee"));
                child<QPushButton>(editor, ok ? "okButton" : "cancelButton")->click();
            });
            window_->actionNamed("Lend…")->trigger();
            ASSERT_TRUE(ran);
            // Works out the expected list in the order of events: first the list's own change,
            // then the loan's OK. In the last run Ann Lee is merged away and then stored again by
            // the OK, so the name is erased and put back.
            c.change(borrowers, ok);
            if (ok) borrowers.insert("Ann Lee");  // the typed borrower, new at the first OK
            EXPECT_FALSE(document_->managedObjectContext()->hasChanges());
            // Only the loan window's OK may add a loan: a count of 5 must read 5 after Cancel and
            // 6 after OK.
            EXPECT_EQ(storedLoans(), std::to_string(loans + (ok ? 1 : 0)) + "\n");
            EXPECT_EQ(storedBorrowers(), borrowers);
            if (ok) {
                ASSERT_NE(shown->lastLoan(), nullptr);
                ASSERT_NE(shown->lastLoan()->loaner(), nullptr);
                EXPECT_EQ(shown->lastLoan()->loaner()->displayName(), "Ann Lee");
            }
        }
    }
}

// Lends two movies, one by a typed and one by a scanned barcode, and returns the first, all in one
// opening of the manager.
TEST_F(LoanWindowsTest, TheManagerLendsAndReturnsByTypedAndScannedBarcodes) {
    movie("Echoes")->setValueForKey(Value("111"), "UPC");
    movie("Dark River")->setValueForKey(Value("222"), "UPC");
    // Saved beforehand, so that the later checks for unsaved changes concern the manager's own
    // work alone.
    ASSERT_TRUE(document_->saveDocument());
    bool answered = false;
    uitest::answerNextModal<QWidget>([&](QWidget* manager) {
        auto* outstanding = child<QTableView>(manager, "outstandingLoansTableView");
        auto* history = child<QTableView>(manager, "loanHistoryTableView");
        if (!outstanding || !history) return;
        // The fixture may already hold loans, so the row counts are compared with these starting
        // values and not with fixed numbers.
        int before = outstanding->model()->rowCount();
        int returned = history->model()->rowCount();
        child<QSpinBox>(manager, "nrDaysField")->setValue(0);
        child<QComboBox>(manager, "loanerCombo")->setEditText(QStringLiteral("Bo Berg"));
        child<QLineEdit>(manager, "barcodeField")->setText(QStringLiteral("111"));
        auto* loanButton = child<QPushButton>(manager, "loanButton");
        EXPECT_TRUE(loanButton->isEnabled());
        loanButton->click();
        EXPECT_EQ(outstanding->model()->rowCount(), before + 1);
        // The field is emptied after a lend, ready for the next barcode.
        EXPECT_TRUE(child<QLineEdit>(manager, "barcodeField")->text().isEmpty());
        // A barcode from the scanners reaches the open manager.
        document_->receiveBarcodes({"222"});
        document_->processBarcodes();
        EXPECT_EQ(outstanding->model()->rowCount(), before + 2);
        EXPECT_FALSE(document_->managedObjectContext()->hasChanges()) << "the scanned lend was saved at once";
        // Lent for 0 days: overdue at once, shown in red.
        uitest::pumpFor(std::chrono::milliseconds(20));
        int reds = 0;
        for (int row = 0; row < outstanding->model()->rowCount(); ++row)
            if (outstanding->model()->index(row, 0).data(Qt::ForegroundRole).value<QColor>() == QColor(Qt::red)) ++reds;
        // At least 2 and not exactly 2, since overdue loans already in the fixture would be red as
        // well.
        EXPECT_GE(reds, 2);
        uitest::saveScreenshot(manager, "loan-manager");

        // The same barcode field serves both directions, so the mode has to be switched before the
        // barcode is entered again.
        child<QPushButton>(manager, "returnModeButton")->click();
        child<QLineEdit>(manager, "barcodeField")->setText(QStringLiteral("111"));
        child<QPushButton>(manager, "returnButton")->click();
        // The returned loan moves from one table to the other: outstanding goes from before + 2 to
        // before + 1, while the history gains a row.
        EXPECT_EQ(outstanding->model()->rowCount(), before + 1);
        EXPECT_EQ(history->model()->rowCount(), returned + 1);
        EXPECT_FALSE(document_->managedObjectContext()->hasChanges()) << "the return was saved at once";
        uitest::saveScreenshot(manager, "loan-manager-return");
        answered = true;
        child<QPushButton>(manager, "closeButton")->click();
    });
    window_->actionNamed("Loan Manager…")->trigger();
    EXPECT_TRUE(answered);
    EXPECT_TRUE(messages_.alerts().empty());
    // The typed movie was lent and returned, so it has no open loan. The scanned one stays lent to
    // the borrower named in the manager.
    EXPECT_EQ(movie("Echoes")->lastLoan(), nullptr);
    ASSERT_NE(movie("Dark River")->lastLoan(), nullptr);
    EXPECT_EQ(movie("Dark River")->lastLoan()->loaner()->displayName(), "Bo Berg");
    EXPECT_FALSE(document_->managedObjectContext()->hasChanges());
}

// A barcode scanned in return mode while the manager's loan editor is open is no part of the edited loan: it waits
// for the editor, whose Cancel takes back only its own change, and is then taken back and saved.
TEST_F(LoanWindowsTest, AScanWhileTheManagersLoanEditorIsOpenWaitsForTheEditor) {
    for (const char* title : {"Echoes", "Dark River"}) {
        CBMovie* lent = movie(title);
        ASSERT_TRUE(lent);
        lent->setValueForKey(Value(std::string(title) == "Echoes" ? "111" : "222"), "UPC");
        // A movie the fixture already has on loan keeps that loan, so each of the two ends up with
        // one open loan.
        if (!lent->lastLoan()) {
            ASSERT_TRUE(CBLoanRules::lend(*lent, platform::Date::now(), platform::Date::now()));
        }
    }
    ASSERT_TRUE(document_->saveDocument());
    const std::string store = *document_->fileURL() + "/" + document_->storeFileName();
    // The loan is matched by the beginning of its title, and only while it has no return date. The
    // count of 1 checked next is what makes the final 0 meaningful.
    const std::string openLoanOfDarkRiver =
        "SELECT COUNT(*) FROM Item WHERE _entity = (SELECT number FROM _entities WHERE name = 'Loan') AND Title LIKE "
        "'Dark River%' AND ReturnDate IS NULL";
    ASSERT_EQ(uitest::sqlite(store, openLoanOfDarkRiver), "1\n");
    bool edited = false;
    uitest::answerNextModal<QWidget>([&](QWidget* manager) {
        // In return mode a scanned barcode is taken as a return, which is the case under test.
        child<QPushButton>(manager, "returnModeButton")->click();
        auto* outstanding = child<QTableView>(manager, "outstandingLoansTableView");
        // The loan opened for editing is that of Echoes, while the barcode scanned belongs to Dark
        // River, so the effects of the two can be told apart.
        for (int row = 0; row < outstanding->model()->rowCount(); ++row)
            if (outstanding->model()->index(row, 0).data().toString().startsWith(QStringLiteral("Echoes")))
                outstanding->selectRow(row);
        // This second handler is queued from within the first and before the edit click, which
        // blocks until the editor closes. The check for the borrower combo makes sure that the
        // window is the loan editor.
        uitest::answerNextModal<QWidget>([&](QWidget* editor) {
            if (!editor->findChild<QComboBox*>(QStringLiteral("loanerCombo"))) return;
            edited = true;
            document_->receiveBarcodes({"222"});
            document_->processBarcodes();
            EXPECT_EQ(uitest::sqlite(store, openLoanOfDarkRiver), "1\n") << "taken back before the editor closed";
            child<QPushButton>(editor, "cancelButton")->click();
        });
        // The waiting scan is dealt with between the editor's Cancel and the end of the manager,
        // so the checks come after the trigger has returned.
        child<QPushButton>(manager, "outstandingEditButton")->click();
        child<QPushButton>(manager, "closeButton")->click();
    });
    window_->actionNamed("Loan Manager…")->trigger();
    ASSERT_TRUE(edited);
    EXPECT_EQ(movie("Dark River")->lastLoan(), nullptr);
    EXPECT_FALSE(document_->managedObjectContext()->hasChanges());
    EXPECT_EQ(uitest::sqlite(store, openLoanOfDarkRiver), "0\n");
}

// The loan windows spell a date as the person's locale does, each in one form: the manager's due button as
// "dd-MMMM-yyyy" with the month in their language, its tables and the loan editor in the long date style.
TEST_F(LoanWindowsTest, TheLoanWindowsShowDatesInThePersonsLocale) {
    movie("Echoes")->setValueForKey(Value("111"), "UPC");
    ASSERT_TRUE(document_->saveDocument());
    // Each case pairs a locale with its long date pattern: 5 October 2024 reads "October 5, 2024"
    // in the first and "5. Oktober 2024" in the second.
    struct Case {
        const char* locale;
        const char* longForm;  // the long date style, in Qt's letters
    } cases[] = {{"en_US", "MMMM d, yyyy"}, {"de_DE", "d. MMMM yyyy"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale);
        // Two locale settings are changed, the platform's here and Qt's default through the guard
        // below.
        const testsupport::LocaleScope locale(c.locale);
        const QLocale person(QString::fromLatin1(c.locale));
        // Qt's default locale is the person's too while the case runs, whatever way it ends.
        struct QtLocaleScope {
            // A default-constructed QLocale is a copy of the current default. Members are
            // initialised before the constructor's body runs, so this holds the old default for
            // the destructor to put back.
            QLocale before;
            explicit QtLocaleScope(const QLocale& locale) { QLocale::setDefault(locale); }
            ~QtLocaleScope() { QLocale::setDefault(before); }
        } qtLocale(person);
        // Due in a month whose German name is not its English one ("Dezember", not "September").
        int days = 1;
        while (QList<int>{4, 8, 9, 11}.contains(QDate::currentDate().addDays(days).month())) ++days;
        const QDate due = QDate::currentDate().addDays(days);
        bool answered = false;
        uitest::answerNextModal<QWidget>([&](QWidget* manager) {
            auto* outstanding = child<QTableView>(manager, "outstandingLoansTableView");
            auto* dueButton = child<QPushButton>(manager, "dueDatePicker");
            if (!outstanding || !dueButton) return;
            // The number of days sets the due date on the button, counted from today.
            child<QSpinBox>(manager, "nrDaysField")->setValue(days);
            EXPECT_EQ(dueButton->text(), person.toString(due, QStringLiteral("dd-MMMM-yyyy")));
            child<QComboBox>(manager, "loanerCombo")->setEditText(QStringLiteral("Bo Berg"));
            child<QLineEdit>(manager, "barcodeField")->setText(QStringLiteral("111"));
            child<QPushButton>(manager, "loanButton")->click();
            bool found = false;
            for (int row = 0; row < outstanding->model()->rowCount(); ++row) {
                // Rows are told apart by the barcode in column 2. Columns 3 and 4 hold the day
                // lent, which is today, and the day due.
                if (outstanding->model()->index(row, 2).data().toString() != QStringLiteral("111")) continue;
                found = true;
                EXPECT_EQ(outstanding->model()->index(row, 3).data().toString(),
                          person.toString(QDate::currentDate(), QString::fromLatin1(c.longForm)));
                EXPECT_EQ(outstanding->model()->index(row, 4).data().toString(),
                          person.toString(due, QString::fromLatin1(c.longForm)));
            }
            EXPECT_TRUE(found);
            uitest::saveScreenshot(manager, std::string("loan-manager-dates-") + c.locale);
            // The movie is returned before the manager closes, so the next locale can lend it
            // again under the same barcode.
            child<QPushButton>(manager, "returnModeButton")->click();
            child<QLineEdit>(manager, "barcodeField")->setText(QStringLiteral("111"));
            child<QPushButton>(manager, "returnButton")->click();
            answered = true;
            child<QPushButton>(manager, "closeButton")->click();
        });
        window_->actionNamed("Loan Manager…")->trigger();
        EXPECT_TRUE(answered);

        // The list reloads after the manager's changes; the first movie is chosen again once it has.
        ASSERT_TRUE(uitest::pumpUntil([this] { return window_->outlineReload()->sessionRestored(); }));
        uitest::pumpFor(std::chrono::milliseconds(50));
        CBCollectible* shown = nullptr;
        ASSERT_NO_FATAL_FAILURE(showFirstMovieNotLent(shown));
        window_->validateCommands();
        ASSERT_TRUE(window_->actionNamed("Lend…")->isEnabled());
        answered = false;
        uitest::answerNextModal<QWidget>([&](QWidget* editor) {
            auto* dueBox = child<QDateEdit>(editor, "dueDatePicker");
            if (!dueBox) {
                // Names the window that came up when it is not the loan editor, so the log says
                // what answered in its place.
                ADD_FAILURE() << editor->objectName().toStdString() << " " << editor->metaObject()->className();
                return;
            }
            // Compares the text with the box's own date, so this checks the spelling of the date
            // and not which day is proposed.
            EXPECT_EQ(dueBox->text(), person.toString(dueBox->date(), QString::fromLatin1(c.longForm)));
            uitest::saveScreenshot(editor, std::string("loan-editor-dates-") + c.locale);
            answered = true;
            child<QPushButton>(editor, "cancelButton")->click();
        });
        window_->actionNamed("Lend…")->trigger();
        EXPECT_TRUE(answered);
    }
}

// Each lend and return the manager makes is saved as it is made: the program killed while the manager is still
// open keeps a return made there, as the store read back shows.
TEST_F(LoanWindowsTest, AReturnInTheOpenManagerSurvivesTheProgramBeingKilled) {
    // In this style the child process starts the test program again and runs this test from its
    // beginning up to the EXPECT_EXIT statement. It therefore has its own SetUp and its own
    // folder, and the parent does not know that folder's path.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The killed run is a process of its own with a folder of its own: it says where its store is.
    const char* reportVariable = "TROVEX_KILLED_LOAN_STORE";
    // The parent sets the variable to a file in its own folder. The child inherits it, finds it
    // set and leaves it alone, so both processes name the same file although their folders differ.
    if (!std::getenv(reportVariable)) setenv(reportVariable, folder_.file("killed-store.txt").c_str(), 1);
    const std::string report = std::getenv(reportVariable);
    const std::string loanOfEchoes =
        "FROM \"Item\" WHERE \"_entity\" = (SELECT number FROM _entities WHERE name = 'Loan') AND \"Title\" LIKE "
        "'Echoes%'";
    // The statement runs only in the child, and only death by SIGKILL passes. The exit codes tell
    // which step went wrong: 2 no movie, 3 not lent or not saved, 4 no table, 5 not exactly one
    // row selected, 6 the manager returned without the kill.
    EXPECT_EXIT(
        {
            CBMovie* echoes = movie("Echoes");
            if (!echoes) std::_Exit(2);
            echoes->setValueForKey(Value("111"), "UPC");
            if (CBLoan* open = echoes->lastLoan()) open->returnLoan();
            CBLoan* loan = CBLoanRules::lend(*echoes, platform::Date::now(), platform::Date::now());
            if (!loan || !document_->saveDocument()) std::_Exit(3);
            std::ofstream(report) << *document_->fileURL() + "/" + document_->storeFileName();
            uitest::answerNextModal<QWidget>([&](QWidget* manager) {
                auto* outstanding = child<QTableView>(manager, "outstandingLoansTableView");
                if (!outstanding) std::_Exit(4);
                for (int row = 0; row < outstanding->model()->rowCount(); ++row)
                    if (outstanding->model()->index(row, 0).data().toString().startsWith(QStringLiteral("Echoes")))
                        outstanding->selectRow(row);
                // The return button acts on the selection, so precisely one row must be selected
                // before it is clicked.
                if (outstanding->selectionModel()->selectedRows().size() != 1) std::_Exit(5);
                child<QPushButton>(manager, "returnSelectedButton")->click();
                // Killed with the manager open: nothing closes, nothing is saved on the way out.
                raise(SIGKILL);
            });
            window_->actionNamed("Loan Manager…")->trigger();
            std::_Exit(6);
        },
        ::testing::KilledBySignal(SIGKILL), "");
    // Removed once the child is done, so that a repeat of the test in this process sets a path in
    // its own new folder.
    unsetenv(reportVariable);
    std::ifstream in(report);
    std::string store;
    std::getline(in, store);
    ASSERT_FALSE(store.empty()) << "the killed run named no store";
    // The store must hold the loan with a return date and none still open, which means that the
    // return reached the disk before the kill.
    EXPECT_EQ(uitest::sqlite(store, "SELECT COUNT(*) " + loanOfEchoes + " AND \"ReturnDate\" IS NOT NULL"), "1\n");
    EXPECT_EQ(uitest::sqlite(store, "SELECT COUNT(*) " + loanOfEchoes + " AND \"ReturnDate\" IS NULL"), "0\n");
    // The killed run's own folder is left for this one to remove.
    const std::filesystem::path killedFolder = std::filesystem::path(store).parent_path().parent_path();
    std::error_code ignored;
    // If the path is this run's own folder, it is left for folder_ to remove. The error code
    // variant does not throw, so a failed removal does not fail the test.
    if (killedFolder != std::filesystem::path(folder_.path())) std::filesystem::remove_all(killedFolder, ignored);
}

// The borrower list saves its own work alone: the program killed while the loan window is still open, after a
// borrower was added there, leaves that borrower in the store and no loan of the open window.
TEST_F(LoanWindowsTest, AKillWhileTheLoanWindowIsOpenLeavesOnlyWhatTheBorrowerListSaved) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child runs these lines as well, since it starts the test from the beginning, and so has
    // the pick-list windows it needs.
    installPickListWindows();
    CBApplication::shared().addDocument(document_);
    struct Uninstall {
        std::shared_ptr<CBDocument> document;
        ~Uninstall() {
            CBApplication::shared().removeDocument(document.get());
            removePickListWindows();
        }
    } uninstall{document_};
    const char* reportVariable = "TROVEX_KILLED_LOAN_WINDOW_STORE";
    // Works as in the test above, under a variable name of its own.
    if (!std::getenv(reportVariable)) setenv(reportVariable, folder_.file("killed-store.txt").c_str(), 1);
    const std::string report = std::getenv(reportVariable);
    const std::string loans =
        "SELECT COUNT(*) FROM Item WHERE _entity = (SELECT number FROM _entities WHERE name = "
        "'Loan')";
    // The child notes the store and its number of loans after the helper's own save and before the
    // window opens, so the parent can later tell whether a loan was added.
    EXPECT_EXIT(
        {
            CBCollectible* shown = nullptr;
            showFirstMovieNotLent(shown);
            if (!shown) std::_Exit(2);
            const std::string store = *document_->fileURL() + "/" + document_->storeFileName();
            std::ofstream(report) << store << "\n" << uitest::sqlite(store, loans);
            uitest::answerNextModal<QWidget>([&](QWidget* editor) {
                auto* combo = child<QComboBox>(editor, "loanerCombo");
                if (!combo) std::_Exit(3);
                combo->setEditText(QStringLiteral("Ann Lee"));
                // Adds a borrower and closes the list with OK, all within the click on the button
                // that opens it. When the kill comes, the list's work is finished and the loan
                // window, with Ann Lee typed in it, is still open.
                uitest::onNextPickListManager([](QWidget* manager) {
                    child<QPushButton>(manager, "addButton")->click();
                    QDialog* panel = nullptr;
                    for (QDialog* shownPanel : manager->findChildren<QDialog*>())
                        if (shownPanel->isVisible()) panel = shownPanel;
                    if (!panel) std::_Exit(4);
                    auto* field = child<QLineEdit>(panel, "DisplayName");
                    field->setText(QStringLiteral("Kay Kept"));
                    emit field->editingFinished();
                    child<QPushButton>(panel, "panelOKButton")->click();
                    child<QPushButton>(manager, "okButton")->click();
                });
                child<QToolButton>(editor, "editLoanerButton")->click();
                // Killed with the loan window open: nothing closes, nothing is saved on the way out.
                raise(SIGKILL);
            });
            window_->validateCommands();
            window_->actionNamed("Lend…")->trigger();
            std::_Exit(5);
        },
        ::testing::KilledBySignal(SIGKILL), "");
    unsetenv(reportVariable);
    std::ifstream in(report);
    std::string store;
    std::string loansBefore;
    // The report has two lines, the path and then the count. getline drops the line break, so it
    // is added again where the count is compared with fresh query output.
    std::getline(in, store);
    std::getline(in, loansBefore);
    ASSERT_FALSE(store.empty()) << "the killed run named no store";
    EXPECT_EQ(uitest::sqlite(store,
                             "SELECT COUNT(*) FROM Item l LEFT JOIN Item d ON d._pk = l._to_Delegate WHERE l._entity = "
                             "(SELECT number FROM _entities WHERE name = 'Loaner') AND coalesce(d.DisplayName, "
                             "l.DisplayName) = 'Kay Kept'"),
              "1\n")
        << "the borrower list's own work is saved";
    EXPECT_EQ(uitest::sqlite(store, loans), loansBefore + "\n") << "no loan of the open loan window is stored";
    const std::filesystem::path killedFolder = std::filesystem::path(store).parent_path().parent_path();
    std::error_code ignored;
    if (killedFolder != std::filesystem::path(folder_.path())) std::filesystem::remove_all(killedFolder, ignored);
}

TEST_F(LoanWindowsTest, TheManagersScannerStatusLineOpensTheScannerPageOfTheMakersSite) {
    // Points the site's host at the local machine, so that the address built from it is known in
    // advance.
    ASSERT_TRUE(platform::UserDefaults::standard().setObject(Value("http://127.0.0.1:9"), "kServiceHostMakerSite"));
    std::vector<std::string> opened;
    // Replaces the opener by one that only records the address, so no browser starts. It captures
    // a local variable by reference and must be taken out again before the test ends.
    CBApplicationDelegate::setWebPageOpener([&opened](const std::string& url) { opened.push_back(url); });
    bool answered = false;
    uitest::answerNextModal<QWidget>([&](QWidget* manager) {
        auto* status = child<QPushButton>(manager, "scannerStatus");
        if (!status) return;
        EXPECT_EQ(status->text(), QStringLiteral("No scanner active"));
        status->click();
        answered = true;
        child<QPushButton>(manager, "closeButton")->click();
    });
    window_->actionNamed("Loan Manager…")->trigger();
    // Both settings reach beyond the fixture, so they are undone before the results are checked.
    CBApplicationDelegate::setWebPageOpener(nullptr);
    platform::UserDefaults::standard().removeObjectForKey("kServiceHostMakerSite");
    EXPECT_TRUE(answered);
    // Comparing the whole list also proves that a single click opened exactly one page.
    EXPECT_EQ(opened, std::vector<std::string>{"http://127.0.0.1:9/movie/barcode-scanner.php"});
}

}  // namespace
}  // namespace trovex::ui
