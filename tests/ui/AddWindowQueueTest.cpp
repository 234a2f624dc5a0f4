// The add window's queue the way a person runs it against the on-line database stand-in: the divider dragged open
// and shut, the queue's visibility at the next start, Search Selected over some of the requests while the person
// keeps clicking, Edit Criteria, a queue whose file cannot be written, and the window's own keys and placement.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QSplitter>
#include <QTest>
#include <QToolBar>
#include <QTreeView>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/document/CBFailureAlerts.h"
#include "core/document/CBSubsystemSeams.h"
#include "core/online/CBAddWindowRules.h"
#include "core/online/CBSearch.h"
#include "core/online/CBSearchMovie.h"
#include "platform/UserDefaults.h"
#include "support/ScriptedMessageService.h"
#include "ui/AddWindowFixture.h"
#include "ui/document/CBLinkLabel.h"
#include "ui/document/QtWindowController.h"
#include "ui/online/CBSearchResultModel.h"
#include "ui/online/CBSearchTabPane.h"
#include "ui/online/CBTableView.h"

namespace trovex::ui {
namespace {

using std::chrono::seconds;

const std::vector<std::string> kBarcodes = {"400000010010", "400000010020", "400000010030", "400000010040"};

class AddWindowQueueTest : public AddWindowFixture {
protected:
    AddWindowQueueTest() : AddWindowFixture("trovex-add-queue", "Queue.tqbx") {}
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(AddWindowFixture::SetUp());
        openAddWindow();
    }

    CBSearchTabPane& pane() { return *window_->searchPane(); }
    QPushButton* button(const char* name) { return window_->window()->findChild<QPushButton*>(QString(name)); }

    // The divider under the queue dragged with the mouse until the queue pane is that high.
    void dragDivider(int queueHeight) {
        QSplitter* split = pane().queueSplitter();
        QWidget* handle = split->handle(1);
        const QPoint grip = handle->rect().center();
        const QPoint target(handle->mapTo(split, grip).x(), queueHeight + handle->height() / 2);
        auto send = [&](QEvent::Type type, QPoint global, Qt::MouseButton button, Qt::MouseButtons held) {
            QMouseEvent event(type, handle->mapFromGlobal(global), global, button, held, Qt::NoModifier);
            QApplication::sendEvent(handle, &event);
        };
        send(QEvent::MouseButtonPress, handle->mapToGlobal(grip), Qt::LeftButton, Qt::LeftButton);
        send(QEvent::MouseMove, split->mapToGlobal(target), Qt::NoButton, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, split->mapToGlobal(target), Qt::LeftButton, Qt::NoButton);
    }
    void clickQueueRow(int row, Qt::KeyboardModifiers modifiers = {}) {
        CBTableView* table = pane().queueTable();
        QTest::mouseClick(table->viewport(), Qt::LeftButton, modifiers,
                          table->visualRect(table->model()->index(row, 0)).center());
    }
    // The requests the stand-in received that name the barcode.
    static size_t searchesFor(const std::string& barcode) {
        size_t n = 0;
        for (const auto& entry : standin().journal())
            n += entry["decoded"].is_string() && entry["decoded"].get<std::string>().find(barcode) != std::string::npos;
        return n;
    }
    // A new program's window: the kept one goes with its database's windows.
    void restart() {
        window_->window()->close();
        window_.reset();
        CBAddWindows::uninstall();
        CBAddWindows::install();
        openAddWindow();
    }
    bool queueShown() {
        const bool shown = !tab().searchAllHidden();
        EXPECT_EQ(window_->queueToggle()->isChecked(), shown);
        EXPECT_EQ(pane().queueSplitter()->sizes().value(0) > 0, shown);
        EXPECT_EQ(window_->searchButton()->text(), shown ? "Add To Queue" : "Search KWO Core");
        return shown;
    }
};

TEST_F(AddWindowQueueTest, DraggingTheDividerSwitchesBetweenQueueAndSingleSearch) {
    ASSERT_FALSE(queueShown());
    dragDivider(150);
    ASSERT_TRUE(queueShown()) << "dragged open";
    // Typed barcodes now go to the queue without a search.
    for (const std::string& barcode : {kBarcodes[0], kBarcodes[1]}) {
        window_->barcodeTextField()->setText(QString::fromStdString(barcode));
        window_->performSearch();
    }
    ASSERT_EQ(tab().searchQueueCount(), 2);
    EXPECT_FALSE(tab().searchQueue().front()->isSearched());
    button("searchAll")->click();
    ASSERT_TRUE(
        uitest::pumpUntil([&] { return !tab().isSearching() && tab().searchQueue()[1]->isSearched(); }, seconds(20)));
    // A queued request clicked shows its own results.
    clickQueueRow(0);
    ASSERT_FALSE(tab().searchResults().empty());
    EXPECT_EQ(tab().searchResults(), tab().searchQueue()[0]->searchResults());
    uitest::saveScreenshot(window_->window(), "add-window-queue-dragged-open");

    dragDivider(0);
    ASSERT_FALSE(queueShown()) << "dragged shut";
    const size_t before = searchesFor(kBarcodes[2]);
    window_->barcodeTextField()->setText(QString::fromStdString(kBarcodes[2]));
    window_->performSearch();
    ASSERT_TRUE(uitest::pumpUntil([&] { return !tab().isSearching(); }, seconds(15)));
    EXPECT_EQ(searchesFor(kBarcodes[2]), before + 1) << "searched at once";
    EXPECT_EQ(tab().searchQueueCount(), 2);
}

TEST_F(AddWindowQueueTest, TheQueueOpensAsItWasLeftAtTheNextStart) {
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    ASSERT_FALSE(queueShown());
    window_->queueToggle()->click();
    ASSERT_TRUE(queueShown());
    restart();
    EXPECT_TRUE(queueShown()) << "left shown";
    EXPECT_TRUE(defaults.objectForKey("kSearchPreferencesShowQueue").isNull()) << "read once";
    dragDivider(0);
    restart();
    EXPECT_FALSE(queueShown()) << "left hidden by the divider";
    // A reopening of the same window keeps what it shows.
    window_->queueToggle()->click();
    window_->window()->close();
    openAddWindow();
    EXPECT_TRUE(queueShown());
}

// A first start (no visibility remembered): the queue is shown and the search button queues. Each queued request
// reads as it was typed; the link for missing results waits for a queued request to be chosen.
TEST_F(AddWindowQueueTest, AFirstStartShowsTheQueueWithTheRequestsAsTyped) {
    window_->window()->close();
    window_.reset();
    CBAddWindows::uninstall();
    platform::UserDefaults::standard().removeObjectForKey("kSearchPreferencesShowQueue");
    CBAddWindows::install();
    openAddWindow();
    ASSERT_TRUE(queueShown());
    window_->titleTextField()->setText(QStringLiteral("Night Harbor"));
    window_->searchButton()->click();
    for (QAction* item : window_->mainToolbar()->actions())
        if (item->objectName() == QStringLiteral("barcodeTab")) item->trigger();
    window_->barcodeTextField()->setText(QString::fromStdString(kBarcodes[0]));
    QTest::keyClick(window_->barcodeTextField(), Qt::Key_Return);
    ASSERT_EQ(tab().searchQueueCount(), 2) << "queued, not searched";
    QAbstractItemModel* queue = pane().queueTable()->model();
    EXPECT_EQ(queue->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Search"));
    EXPECT_EQ(queue->index(0, 0).data().toString(), QStringLiteral("Night Harbor"));
    EXPECT_EQ(queue->index(1, 0).data().toString(), QString::fromStdString(kBarcodes[0]));
    uitest::saveScreenshot(window_->window(), "add-window-first-start-queue");

    button("searchAll")->click();
    ASSERT_TRUE(uitest::pumpUntil([&] { return !tab().isSearching() && !tab().performSearchAll(); }, seconds(20)));
    CBLinkLabel* missing = pane().coreMissingSearchButton();
    clickQueueRow(0);
    ASSERT_FALSE(tab().searchResults().empty());
    EXPECT_FALSE(missing->isHidden()) << "a queued request chosen";
    clickQueueRow(0, Qt::ControlModifier);
    ASSERT_TRUE(pane().selectedQueueRows().empty());
    EXPECT_TRUE(missing->isHidden()) << "no queued request chosen";
    // A row of the outline chosen meanwhile does not bring it back.
    pane().outline()->setCurrentIndex(pane().model()->index(0, 1));
    EXPECT_TRUE(missing->isHidden());
}

// Three of four requests selected and run while the person clicks the fourth: each of the three is searched once,
// the fourth not at all, and the clicks choose nothing while a request runs.
TEST_F(AddWindowQueueTest, SearchSelectedRunsEachSelectedRequestOnceWhateverIsClicked) {
    window_->receiveBarcodes(kBarcodes);
    ASSERT_EQ(tab().searchQueueCount(), 4);
    CBTableView* table = pane().queueTable();
    QPushButton* editCriteria = window_->editCriteriaButton();
    clickQueueRow(0);
    EXPECT_TRUE(editCriteria->isEnabled()) << "one request chosen";
    clickQueueRow(1, Qt::ControlModifier);
    EXPECT_FALSE(editCriteria->isEnabled()) << "two requests chosen";
    clickQueueRow(3, Qt::ControlModifier);
    ASSERT_EQ(pane().selectedQueueRows(), (std::vector<size_t>{0, 1, 3}));

    std::vector<size_t> before;
    for (const std::string& barcode : kBarcodes) before.push_back(searchesFor(barcode));
    // Late answers, so that the clicks land while a request runs.
    standin().fault({{"pattern", "/core.php"}, {"fault", "delay"}, {"count", 3}, {"delayMs", 300}});
    button("searchSelected")->click();
    ASSERT_TRUE(tab().isSearching());
    clickQueueRow(2);
    EXPECT_FALSE(table->selectionModel()->isRowSelected(2, {})) << "no row is chosen by hand during a run";
    ASSERT_TRUE(uitest::pumpUntil([&] { return tab().searchQueue()[0]->isSearched(); }, seconds(15)));
    clickQueueRow(2);
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(table->model()->index(2, 0)).center());
    ASSERT_TRUE(uitest::pumpUntil([&] { return !tab().isSearching() && !tab().performSearchSelected(); }, seconds(20)));
    uitest::saveScreenshot(window_->window(), "add-window-search-selected");
    for (size_t row = 0; row < kBarcodes.size(); ++row) {
        const bool chosen = row != 2;
        EXPECT_EQ(tab().searchQueue()[row]->isSearched(), chosen) << kBarcodes[row];
        EXPECT_EQ(searchesFor(kBarcodes[row]), before[row] + (chosen ? 1 : 0)) << kBarcodes[row];
    }
    EXPECT_TRUE(pane().selectedQueueRows().empty()) << "the run ends with no selection";
    EXPECT_FALSE(editCriteria->isEnabled());
    // Once the run is over the rows are chosen by hand again.
    clickQueueRow(2);
    EXPECT_EQ(pane().selectedQueueRows(), std::vector<size_t>{2});
    EXPECT_TRUE(editCriteria->isEnabled());
}

// The selection moved while a Search Selected run goes on (the arrow keys, or a program selecting a row) onto a
// request, and a click on one of its results that has no details yet: the results show and the details are fetched, and the
// run still searches each request it took, once.
TEST_F(AddWindowQueueTest, SearchSelectedSearchesEveryRequestItTookWhateverTheSelectionShows) {
    const std::vector<std::string> barcodes(kBarcodes.begin(), kBarcodes.begin() + 3);
    window_->receiveBarcodes(barcodes);
    ASSERT_TRUE(tab().addSearch("Harbor", "", ""));
    ASSERT_EQ(tab().searchQueueCount(), 4);
    CBTableView* table = pane().queueTable();
    auto select = [&](int row, QItemSelectionModel::SelectionFlags how) {
        table->selectionModel()->select(table->model()->index(row, 0), how | QItemSelectionModel::Rows);
    };
    auto runEnded = [&] {
        return uitest::pumpUntil([&] { return !tab().isSearching() && !tab().performSearchSelected(); }, seconds(20));
    };
    select(3, QItemSelectionModel::ClearAndSelect);
    button("searchSelected")->click();
    ASSERT_TRUE(runEnded());
    const std::shared_ptr<CBSearch> titleRequest = tab().searchQueue()[3];
    ASSERT_GE(titleRequest->searchResults().size(), 2u);
    // A result that has not been looked at.
    const CBSearchResult::Ptr ticked = titleRequest->searchResults()[1];
    ASSERT_FALSE(ticked->retrieved());

    select(0, QItemSelectionModel::ClearAndSelect);
    select(1, QItemSelectionModel::Select);
    select(2, QItemSelectionModel::Select);
    std::vector<size_t> before;
    for (const std::string& barcode : barcodes) before.push_back(searchesFor(barcode));
    // The run's first request waits for its answer while the selection moves onto the title request.
    standin().fault({{"pattern", "/core.php"}, {"fault", "delay"}, {"count", 1}, {"delayMs", 10000}});
    button("searchSelected")->click();
    // The delay is the first request's: it has reached the stand-in before the details are asked for (a loaded
    // machine sends it later than the run starts it).
    ASSERT_TRUE(uitest::pumpUntil(
        [&] { return tab().searchQueue()[0]->isSearching() && searchesFor(barcodes[0]) > before[0]; }, seconds(10)));
    select(3, QItemSelectionModel::ClearAndSelect);
    EXPECT_EQ(tab().searchResults(), titleRequest->searchResults()) << "the rows looked at show their results";
    // A click on that result opens it: its details are fetched.
    QTreeView* outline = pane().outline();
    const QRect at = outline->visualRect(pane().model()->indexOf(ticked.get()).siblingAtColumn(1));
    QTest::mouseClick(outline->viewport(), Qt::LeftButton, {}, at.center());
    ASSERT_TRUE(uitest::pumpUntil([&] { return ticked->retrieved(); }, seconds(10))) << "its details are fetched";
    // The first request's answer comes now; the stand-in's journal starts again, so it is read before.
    std::vector<size_t> sent;
    for (size_t row = 0; row < barcodes.size(); ++row) sent.push_back(searchesFor(barcodes[row]) - before[row]);
    standin().reset();
    ASSERT_TRUE(runEnded());
    for (size_t row = 0; row < barcodes.size(); ++row) {
        EXPECT_TRUE(tab().searchQueue()[row]->isSearched()) << barcodes[row];
        EXPECT_EQ(sent[row] + searchesFor(barcodes[row]), 1u) << barcodes[row];
    }
}

// The queue's file cannot be written when the window closes (something that is no file stands in its place): the
// person is told why, once for the window, and the queue is still there to keep at the next closing.
TEST_F(AddWindowQueueTest, AQueueThatCannotBeSavedIsToldWhenTheWindowCloses) {
    testsupport::ScriptedMessageService messages;
    dragDivider(150);
    ASSERT_TRUE(queueShown());
    for (const std::string& barcode : {kBarcodes[0], kBarcodes[1]}) {
        window_->barcodeTextField()->setText(QString::fromStdString(barcode));
        window_->performSearch();
    }
    ASSERT_EQ(tab().searchQueueCount(), 2);
    const std::optional<std::string> archive = tab().archivePath("searches");
    ASSERT_TRUE(archive);
    std::filesystem::create_directories(*archive);

    messages.answerAlert(0);
    window_->window()->close();
    const std::vector<CBAlert> alerts = messages.alerts();
    ASSERT_EQ(alerts.size(), 1u) << "one panel for the window, not one per tab";
    EXPECT_EQ(alerts.front().message, CBFailureAlerts::kSearchesSaveFailedHeadline);
    EXPECT_EQ(alerts.front().informativeText,
              "\"" + *archive + "\" is a folder. They will not be there when the add window opens again.");
    EXPECT_EQ(alerts.front().style, CBAlertStyle::Warning);

    std::filesystem::remove(*archive);
    openAddWindow();
    ASSERT_EQ(tab().searchQueueCount(), 2) << "the window kept its queue";
    restart();
    EXPECT_EQ(messages.alerts().size(), 1u);
    ASSERT_EQ(tab().searchQueueCount(), 2) << "written at the closing that could";
    EXPECT_EQ(static_cast<CBSearchMovie*>(tab().searchQueue().front().get())->barcode(), kBarcodes[0]);
}

// Opened again and again, the window keeps the size it was left at, and its search field has the keyboard.
TEST_F(AddWindowQueueTest, EachOpeningKeepsTheSizeAndGivesTheSearchFieldTheKeyboard) {
    std::vector<int> heights;
    for (int round = 0; round < 3; ++round) {
        uitest::pumpFor(std::chrono::milliseconds(50));
        EXPECT_EQ(window_->window()->focusWidget(), window_->titleTextField()) << round;
        heights.push_back(window_->window()->height());
        window_->window()->close();
        const std::optional<CBRect> saved = CBAddWindowRules::savedFrame(
            platform::UserDefaults::standard().stringForKey("NSWindow Frame contentBox").value_or(""));
        ASSERT_TRUE(saved);
        EXPECT_EQ(saved->height, heights.back()) << "the size inside the frame is kept";
        restart();
    }
    EXPECT_EQ(heights, std::vector<int>(3, heights.front()));
}

TEST_F(AddWindowQueueTest, EscapeClosesTheWindowAndAResizeKeepsTheAddModeMenuInPlace) {
    window_->titleTextField()->setText(QStringLiteral("Silver Orchard"));
    window_->searchButton()->click();
    ASSERT_TRUE(uitest::pumpUntil([&] { return !tab().searchResults().empty() && !tab().isSearching(); }, seconds(15)));
    QWidget* w = window_->window();
    QTest::mouseClick(window_->addButton()->chooseButton(), Qt::LeftButton);
    QWidget* menu = window_->expandView();
    ASSERT_TRUE(menu && menu->isVisible());
    // The menu keeps its place beside the add button, whatever the window's size.
    auto gapToButton = [&] {
        const QRect bar(window_->addButton()->mapTo(w, QPoint(0, 0)), window_->addButton()->size());
        return std::make_pair(w->width() - menu->geometry().right(), bar.top() - menu->geometry().bottom());
    };
    const auto placed = gapToButton();
    w->resize(w->width() - 120, w->height() - 80);
    uitest::pumpFor(std::chrono::milliseconds(50));
    EXPECT_EQ(gapToButton(), placed);
    uitest::saveScreenshot(w, "add-window-menu-after-resize");

    QTest::keyClick(window_->titleTextField(), Qt::Key_Escape);
    EXPECT_FALSE(window_->addButton()->isOptionViewShown());
    EXPECT_TRUE(w->isVisible()) << "the menu goes first";
    QTest::keyClick(window_->titleTextField(), Qt::Key_Escape);
    EXPECT_FALSE(w->isVisible());
}

// Opened from the main window, the add window comes up centred on it, top edges together.
TEST_F(AddWindowQueueTest, TheWindowOpensCentredOnTheMainWindow) {
    window_->window()->close();
    QWidget main;
    main.setGeometry(60, 40, 1500, 900);
    main.show();
    setApplicationMainWindow(&main);
    QRect opened;
    uitest::answerNextModal<QWidget>([&](QWidget* shown) {
        opened = shown->frameGeometry();
        shown->close();
    });
    ASSERT_TRUE(CBSubsystemSeams::shared().runAddWindow(*document_));
    setApplicationMainWindow(nullptr);
    ASSERT_FALSE(opened.isNull());
    EXPECT_LE(std::abs(opened.center().x() - main.frameGeometry().center().x()), 1);
    EXPECT_EQ(opened.top(), main.frameGeometry().top());
}

}  // namespace
}  // namespace trovex::ui
