// The main round by keyboard alone: only keys are pressed (QTest::keyClick), and where the keyboard goes is read from
// QApplication::focusWidget(). Tab and Shift+Tab go round the main window and leave every table; the details' links
// and the alphabet bar's letters are chosen with keys; a movie is added by title, edited, lent; Escape closes a
// window as its Cancel or Close does. What the keys did is read back from the saved store.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTextBrowser>
#include <QTreeView>
#include <QWindow>
#include <QtTest/QTest>

#include <chrono>
#include <string>
#include <vector>

#include "core/model/CBSearchResult.h"
#include "ui/MainRoundFixture.h"
#include "ui/browse/CBAlphabetBarView.h"
#include "ui/browse/CBDetailsBrowser.h"
#include "ui/browse/CBItemListModel.h"
#include "ui/online/CBAddAutomaticallyMovie.h"

namespace trovex::ui {
namespace {

using std::chrono::seconds;

QWidget* focused() { return QApplication::focusWidget(); }

std::string nameOf(const QWidget* widget) {
    if (!widget) return "nothing";
    return widget->objectName().isEmpty() ? widget->metaObject()->className() : widget->objectName().toStdString();
}

bool isNamed(QWidget* widget, const char* name) { return widget && widget->objectName() == QLatin1String(name); }

// One key as the window system gives it: to the window that has the keyboard, which hands it to its focused control
// (or takes it itself when none has it) after its shortcuts, then the events it causes. A window behind a modal
// one gets no key.
void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWindow* target = QGuiApplication::focusWindow();
    ASSERT_TRUE(target) << "no window has the keyboard";
    QTest::keyClick(target, key, modifiers);
    uitest::pumpFor(std::chrono::milliseconds(10));
}

void type(const QString& text) {
    ASSERT_TRUE(focused());
    for (QChar letter : text) {
        QWindow* target = QGuiApplication::focusWindow();
        ASSERT_TRUE(target) << "no window has the keyboard";
        QTest::keyClick(target, letter.toLatin1());
    }
    uitest::pumpFor(std::chrono::milliseconds(10));
}

// Tab (or Shift+Tab) until reached answers true; false after limit presses.
bool tabUntil(const std::function<bool(QWidget*)>& reached, bool backwards = false, int limit = 60) {
    for (int i = 0; i < limit; ++i) {
        if (reached(focused())) return true;
        press(backwards ? Qt::Key_Backtab : Qt::Key_Tab, backwards ? Qt::ShiftModifier : Qt::NoModifier);
        if (::testing::Test::HasFatalFailure()) return false;
    }
    return reached(focused());
}

// The widgets Tab (or Shift+Tab) reaches from the one that has the keyboard until it comes back, each once.
std::vector<QWidget*> roundOfStops(bool backwards) {
    std::vector<QWidget*> stops{focused()};
    for (int i = 0; i < 80; ++i) {
        press(backwards ? Qt::Key_Backtab : Qt::Key_Tab, backwards ? Qt::ShiftModifier : Qt::NoModifier);
        if (focused() == stops.front()) return stops;
        if (std::find(stops.begin(), stops.end(), focused()) == stops.end()) stops.push_back(focused());
    }
    ADD_FAILURE() << "Tab never came back to " << nameOf(stops.front());
    return stops;
}

class KeyboardOnlyTest : public MainRoundFixture {
protected:
    void SetUp() override {
        MainRoundFixture::SetUp();
        if (HasFatalFailure()) return;
        settled();
        window_->listTableView()->setFocus();
    }
    std::string stored(const std::string& query) const { return uitest::sqlite(storePath(), query); }
};

TEST_F(KeyboardOnlyTest, TabAndShiftTabGoRoundTheMainWindowAndReachEveryPane) {
    press(Qt::Key_F, Qt::ControlModifier);
    ASSERT_EQ(focused(), window_->searchField());
    const std::vector<QWidget*> forward = roundOfStops(false);
    const std::vector<QWidget*> backward = roundOfStops(true);
    std::vector<std::string> names;
    for (QWidget* stop : forward) names.push_back(nameOf(stop));
    auto at = [&](QWidget* widget) { return std::find(forward.begin(), forward.end(), widget) - forward.begin(); };
    const auto end = static_cast<std::ptrdiff_t>(forward.size());
    // From the search field to the items, the details, the alphabet bar, and round by the folders.
    for (QWidget* pane : {static_cast<QWidget*>(window_->listTableView()), static_cast<QWidget*>(window_->detailView()),
                          static_cast<QWidget*>(window_->alphabetBar()), static_cast<QWidget*>(window_->outlineView())})
        EXPECT_LT(at(pane), end) << nameOf(pane) << " is never reached by Tab: " << ::testing::PrintToString(names);
    EXPECT_EQ(at(window_->listTableView()), 1);
    EXPECT_LT(at(window_->listTableView()), at(window_->detailView()));
    EXPECT_LT(at(window_->detailView()), at(window_->alphabetBar()));
    // Shift+Tab goes the same round the other way.
    std::vector<QWidget*> reversed{forward.front()};
    reversed.insert(reversed.end(), forward.rbegin(), forward.rend() - 1);
    EXPECT_EQ(backward, reversed);
    uitest::saveScreenshot(window_.get(), "keyboard-main-window-round");
}

TEST_F(KeyboardOnlyTest, TheDetailsLinkSeenItIsReachedAndPressedWithKeys) {
    const QString first = window_->listModel()->index(0, 0).data().toString();
    const std::string seen =
        "SELECT SeenIt FROM (" + uitest::movieRows("Title, SeenIt") + ") WHERE Title = '" + first.toStdString() + "'";
    window_->listTableView()->selectionModel()->setCurrentIndex(
        window_->listModel()->index(0, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    settled();
    const std::string before = stored(seen);
    // Tab into the details, then on through its links to Seen It.
    auto onSeenIt = [this](QWidget* now) {
        return now == window_->detailView() && window_->detailView()->textCursor().charFormat().anchorHref() ==
                                                   QLatin1String("http://changeseen.html/");
    };
    ASSERT_TRUE(tabUntil(onSeenIt)) << "the Seen It link is never reached";
    press(Qt::Key_Return);
    EXPECT_TRUE(uitest::pumpUntil([&] { return stored(seen) != before; })) << "Seen It stays " << before;
    uitest::saveScreenshot(window_.get(), "keyboard-details-seen-it");
}

TEST_F(KeyboardOnlyTest, ALetterOfTheAlphabetBarIsChosenWithKeys) {
    const int all = window_->listModel()->rowCount();
    ASSERT_TRUE(tabUntil([this](QWidget* now) { return now == window_->alphabetBar(); }));
    // A typed letter moves to it; Return chooses it: the list shows the titles under that letter only.
    type(QStringLiteral("s"));
    press(Qt::Key_Return);
    EXPECT_TRUE(uitest::pumpUntil([&] { return window_->listModel()->rowCount() < all; }));
    for (int row = 0; row < window_->listModel()->rowCount(); ++row)
        EXPECT_TRUE(
            window_->listModel()->index(row, 0).data().toString().startsWith(QLatin1Char('S'), Qt::CaseInsensitive))
            << window_->listModel()->index(row, 0).data().toString().toStdString();
    EXPECT_GT(window_->listModel()->rowCount(), 0);
    uitest::saveScreenshot(window_.get(), "keyboard-alphabet-bar");
}

// Items > Add Automatically… with its keys, the queue shown: a title typed and queued with Return, Tab out of the
// queue table to Search All and Space runs the search; Escape closes the window.
TEST_F(KeyboardOnlyTest, TabLeavesTheAddWindowsQueueForItsButtons) {
    bool searched = false, closed = false;
    onNextWindow([&](QWidget* add) {
        std::shared_ptr<CBAddAutomaticallyMovie> window = CBAddWindows::existingAddWindowFor(*document_);
        ASSERT_TRUE(window);
        ASSERT_TRUE(uitest::pumpUntil([&] { return focused() == window->titleTextField(); }));
        type(QStringLiteral("Silver Orchard"));
        press(Qt::Key_Return);
        auto* queue = window->searchPane()->findChild<QAbstractItemView*>(QStringLiteral("searchTableView"));
        ASSERT_TRUE(queue);
        // Into the queue table, and out of it again to its buttons.
        ASSERT_TRUE(tabUntil([queue](QWidget* now) { return now == queue; }, false, 20));
        ASSERT_TRUE(tabUntil([](QWidget* now) { return isNamed(now, "searchAll"); }, false, 8))
            << "Search All is never reached; the keys stay in " << nameOf(focused());
        press(Qt::Key_Space);
        CBMovieSearchController& tab = window->searchController();
        searched = uitest::pumpUntil([&] { return !tab.searchResults().empty() && !tab.isSearching(); }, seconds(15));
        ASSERT_TRUE(tabUntil([queue](QWidget* now) { return now == queue; }, true, 8)) << "Shift+Tab goes back";
        press(Qt::Key_Backtab, Qt::ShiftModifier);
        EXPECT_NE(focused(), queue) << "Shift+Tab leaves the queue table too";
        uitest::saveScreenshot(add, "keyboard-add-window-queue");
        // The window may delete itself once closed.
        const QPointer<QWidget> watched(add);
        press(Qt::Key_Escape);
        closed = uitest::pumpUntil([&] { return !watched || !watched->isVisible(); });
        if (!closed) watched->close();
    });
    press(Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(uitest::pumpUntil([] { return QApplication::activeModalWidget() == nullptr; }, seconds(60)));
    EXPECT_TRUE(searched);
    EXPECT_TRUE(closed) << "Escape left the add window open";
}

// The queue hidden, as a first start shows the add window: the title typed and searched with Return, Tab to the
// result, Space ticks it, Tab to the add button and Space: the movie is in the store.
TEST_F(KeyboardOnlyTest, AMovieIsAddedByTitleWithKeysAlone) {
    ASSERT_TRUE(
        platform::UserDefaults::standard().setObject(platform::Value(int64_t{0}), "kSearchPreferencesShowQueue"));
    onNextWindow([&](QWidget* add) {
        std::shared_ptr<CBAddAutomaticallyMovie> window = CBAddWindows::existingAddWindowFor(*document_);
        ASSERT_TRUE(window);
        ASSERT_TRUE(uitest::pumpUntil([&] { return focused() == window->titleTextField(); }));
        type(QStringLiteral("Silver Orchard"));
        press(Qt::Key_Return);
        CBMovieSearchController& tab = window->searchController();
        ASSERT_TRUE(uitest::pumpUntil([&] { return !tab.searchResults().empty() && !tab.isSearching(); }, seconds(15)));
        CBSearchResult::Ptr found = tab.searchResults().front();
        ASSERT_TRUE(uitest::pumpUntil([&] { return found->retrieved(); }, seconds(15)));
        ASSERT_TRUE(tabUntil([](QWidget* now) { return isNamed(now, "resultOutlineView"); }, false, 20));
        if (!found->isChecked()) press(Qt::Key_Space);
        EXPECT_TRUE(found->isChecked()) << "Space ticks the result";
        ASSERT_TRUE(uitest::pumpUntil([&] { return window->addButton()->isEnabled(); }, seconds(15)));
        ASSERT_TRUE(tabUntil([](QWidget* now) { return isNamed(now, "addButton"); }, false, 30))
            << "the add button is never reached";
        uitest::saveScreenshot(add, "keyboard-add-window");
        press(Qt::Key_Space);
        ASSERT_TRUE(uitest::pumpUntil([&] { return window->addController() && !window->addController()->isRunning(); },
                                      seconds(30)));
        if (add->isVisible()) add->close();
    });
    press(Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(uitest::pumpUntil([] { return QApplication::activeModalWidget() == nullptr; }, seconds(60)));
    EXPECT_EQ(stored("SELECT COUNT(*) FROM (" + uitest::movieRows("Title") + ") WHERE Title = 'Silver Orchard'"),
              "1\n");
}

// The edit window, the loan window and the pick-list manager, each opened from the main window: Tab goes round
// every control and comes back, through every table or list shown (none keeps it); in the loan window a borrower
// typed and Return lend the movie, in the edit window Escape closes it as its Cancel does, the manager's OK ends it.
TEST_F(KeyboardOnlyTest, TabGoesRoundTheEditLoanAndPickListWindowsAndNoTableKeepsIt) {
    window_->listTableView()->selectionModel()->setCurrentIndex(
        window_->listModel()->index(0, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    settled();
    const std::string loans =
        "SELECT COUNT(*) FROM \"Item\" WHERE \"_entity\" = (SELECT number FROM _entities WHERE name = 'Loan')";
    const std::string loansBefore = stored(loans);
    struct Case {
        const char* window;
        std::function<void()> open;
        std::function<void(QWidget*)> finish;
    };
    const std::vector<Case> cases = {
        {"edit", [] { press(Qt::Key_E, Qt::ControlModifier); }, [](QWidget*) { press(Qt::Key_Escape); }},
        {"loan", [] { press(Qt::Key_L, Qt::ControlModifier); },
         [](QWidget* loan) {
             auto* borrower = loan->findChild<QComboBox*>(QStringLiteral("loanerCombo"));
             ASSERT_TRUE(borrower);
             ASSERT_TRUE(tabUntil([borrower](QWidget* now) { return now == borrower || borrower->isAncestorOf(now); }));
             type(QStringLiteral("Cy Cole"));
             press(Qt::Key_Return);
         }},
        {"pick lists",
         [this] {
             window_->validateCommands();
             ASSERT_TRUE(uitest::chooseMenuItem(window_->actionNamed(QStringLiteral("Edit Pick Lists…"))));
         },
         // The manager has no Cancel or Close: its OK ends it.
         [](QWidget*) {
             ASSERT_TRUE(tabUntil([](QWidget* now) { return isNamed(now, "okButton"); }));
             press(Qt::Key_Space);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.window);
        bool walked = false, closed = false;
        onNextWindow([&](QWidget* shown) {
            uitest::pumpFor(std::chrono::milliseconds(50));
            if (!focused() || focused()->window() != shown) press(Qt::Key_Tab);
            const std::vector<QWidget*> round = roundOfStops(false);
            walked = !HasFailure();
            for (QAbstractItemView* table : shown->findChildren<QAbstractItemView*>()) {
                if (!table->isVisible() || !(table->focusPolicy() & Qt::TabFocus)) continue;
                EXPECT_NE(std::find(round.begin(), round.end(), table), round.end())
                    << nameOf(table) << " is never reached by Tab";
                // One Tab leaves it, whichever of its cells has the keyboard.
                if (!tabUntil([table](QWidget* now) { return now == table; })) continue;
                press(Qt::Key_Tab);
                EXPECT_NE(focused(), table) << "Tab stays in " << nameOf(table);
            }
            uitest::saveScreenshot(shown, std::string("keyboard-round-") + c.window);
            // The window may delete itself once it closes: it is watched through a guarded pointer.
            const QPointer<QWidget> window = shown;
            c.finish(shown);
            closed = uitest::pumpUntil([&] { return !window || !window->isVisible(); });
            if (!closed) window->close();
        });
        c.open();
        ASSERT_TRUE(uitest::pumpUntil([&] { return walked || closed; }, seconds(10)));
        ASSERT_TRUE(uitest::pumpUntil([] { return QApplication::activeModalWidget() == nullptr; }, seconds(10)));
        EXPECT_TRUE(walked);
        EXPECT_TRUE(closed) << "the window stays open";
        settled();
        window_->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
        window_->listTableView()->setFocus();
    }
    EXPECT_EQ(std::stoi(stored(loans)), std::stoi(loansBefore) + 1) << "Return in the loan window lends the movie";
}

// File > Export… and then keys alone: the window opens on its first choice, and Return there exports as the Export
// button does (the window is no dialog of Qt's, which would do it by itself); Escape closes it.
TEST_F(KeyboardOnlyTest, ReturnInTheExportWindowExports) {
    const std::string target = folder_.file("by-keys.xml");
    ASSERT_TRUE(
        platform::UserDefaults::standard().setObject(platform::Value(target), "kPreferencesXMLExportXMLFileDirectory"));
    messages_.acceptAlertsByDefault();
    auto finished = [this] {
        for (const CBAlert& alert : messages_.alerts())
            if (alert.message == "Export finished.") return true;
        return false;
    };
    bool exported = false, closed = false;
    onNextWindow([&](QWidget* shown) {
        uitest::pumpFor(std::chrono::milliseconds(50));
        ASSERT_TRUE(focused() && focused()->window() == shown) << "the keyboard is in " << nameOf(focused());
        press(Qt::Key_Return);
        exported = uitest::pumpUntil(finished, seconds(20));
        uitest::saveScreenshot(shown, "keyboard-export-window");
        const QPointer<QWidget> watched(shown);  // it may delete itself once closed
        press(Qt::Key_Escape);
        closed = uitest::pumpUntil([&] { return !watched || !watched->isVisible(); });
        if (!closed) shown->close();
    });
    window_->validateCommands();
    ASSERT_TRUE(uitest::chooseMenuItem(window_->actionNamed(QStringLiteral("Export…"))));
    ASSERT_TRUE(uitest::pumpUntil([] { return QApplication::activeModalWidget() == nullptr; }, seconds(30)));
    EXPECT_TRUE(exported) << "Return exported nothing";
    EXPECT_TRUE(closed) << "Escape left the export window open";
    const std::string title = window_->listModel()->index(0, 0).data().toString().toStdString();
    EXPECT_NE(testsupport::readFile(target).find(title), std::string::npos) << title << " is not in " << target;
}

// The edit window is a sheet of the main window; Return there keeps a dialog's rules all the same. After a check box is
// ticked with Space, Return on Cancel closes the window and keeps nothing, and Return on the check box itself presses
// OK, the window's default button, and keeps the tick.
TEST_F(KeyboardOnlyTest, ReturnInTheEditWindowPressesCancelOrOkAsInADialog) {
    struct Case {
        const char* returnOn;
        bool kept;
    };
    for (const Case& c : {Case{"cancelButton", false}, Case{"isTVSeriesButton", true}}) {
        SCOPED_TRACE(c.returnOn);
        window_->listTableView()->selectionModel()->setCurrentIndex(
            window_->listModel()->index(0, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        settled();
        const std::string before = stored("SELECT * FROM \"Item\"");
        bool ran = false, closed = false;
        onNextWindow([&](QWidget* shown) {
            ran = true;
            uitest::pumpFor(std::chrono::milliseconds(50));
            if (!focused() || focused()->window() != shown) press(Qt::Key_Tab);
            ASSERT_TRUE(tabUntil([](QWidget* now) { return isNamed(now, "isTVSeriesButton"); }));
            press(Qt::Key_Space);
            ASSERT_TRUE(tabUntil([&](QWidget* now) { return isNamed(now, c.returnOn); }));
            // Cancel asks first whether the tick may go: Yes.
            if (!c.kept) messages_.answerAlert(1);
            const QPointer<QWidget> watched(shown);  // it may delete itself once closed
            press(Qt::Key_Return);
            closed = uitest::pumpUntil([&] { return !watched || !watched->isVisible(); }, seconds(5));
            if (!closed) press(Qt::Key_Escape);
        });
        press(Qt::Key_E, Qt::ControlModifier);
        ASSERT_TRUE(uitest::pumpUntil([&] { return ran; }, seconds(10)));
        ASSERT_TRUE(uitest::pumpUntil([] { return QApplication::activeModalWidget() == nullptr; }, seconds(10)));
        settled();
        EXPECT_TRUE(closed) << "Return on " << c.returnOn << " left the edit window open";
        const std::string after = stored("SELECT * FROM \"Item\"");
        EXPECT_EQ(after != before, c.kept);
        window_->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
        window_->listTableView()->setFocus();
    }
}

}  // namespace
}  // namespace trovex::ui
