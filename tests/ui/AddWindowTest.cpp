// The add window against the on-line database stand-in: a title search previewed and added, a queued list of
// barcodes run and added, and the window's commands and seams.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QAction>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QTreeView>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/browse/CBTemplateManager.h"
#include "core/document/CBApplication.h"
#include "core/document/CBApplicationDelegate.h"
#include "core/document/CBMovieApplicationDelegate.h"
#include "core/document/CBMovieDocument.h"
#include "core/document/CBSubsystemSeams.h"
#include "core/document/CBWindowController.h"
#include "core/moviemodel/CBMovie.h"
#include "core/online/CBAddWindowRules.h"
#include "core/online/CBMovieListController.h"
#include "core/online/CBMovieSearchController.h"
#include "core/online/CBOnlineServices.h"
#include "core/online/CBSearch.h"
#include "core/online/CBSearchMovie.h"
#include "core/registry/CBMovieRegistryRows.h"
#include "core/support/CBMessageService.h"
#include "core/support/CBResources.h"
#include "platform/MainQueue.h"
#include "platform/UserDefaults.h"
#include "support/LoopbackPort.h"
#include "support/OnlineStart.h"
#include "support/ScriptedMessageService.h"
#include "support/StandinServer.h"
#include "support/TestFiles.h"
#include "ui/AddWindowFixture.h"
#include "ui/MissingBarcodeDriver.h"
#include "ui/UiTestSupport.h"
#include "ui/browse/CBDetailsBrowser.h"
#include "ui/document/CBLinkLabel.h"
#include "ui/online/CBAddAutomaticallyMovie.h"
#include "ui/online/CBAddWindows.h"
#include "ui/online/CBMissingBarcodeWindow.h"
#include "ui/online/CBReloadCell.h"
#include "ui/online/CBResultTextCell.h"
#include "ui/online/CBSearchResultModel.h"
#include "ui/online/CBSearchTabPane.h"

namespace trovex::ui {
namespace {

namespace fs = std::filesystem;
using platform::Value;
using std::chrono::seconds;

// Closes the missing barcode window after a while, whatever was seen, with giveUp (which ends with the test).
void closeTheMissingBarcodeWindowLater(QTimer& giveUp) {
    giveUp.setSingleShot(true);
    QObject::connect(&giveUp, &QTimer::timeout, [] {
        if (QWidget* shown = uitest::shownWindowNamed(QStringLiteral("MovieMissingBarcode"))) shown->close();
    });
    giveUp.start(20000);
}

class AddWindowTest : public AddWindowFixture {
protected:
    AddWindowTest() : AddWindowFixture("trovex-add-window", "Added.tqbx") {}
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(AddWindowFixture::SetUp());
        openAddWindow();
    }

    CBSearchTabPane& pane() { return *window_->searchPane(); }
    std::vector<CBMovie*> movies() {
        std::vector<CBMovie*> out;
        for (const auto& object : document_->managedObjectContext()->objectsOfEntity("Movie"))
            if (!object->isDeleted()) out.push_back(dynamic_cast<CBMovie*>(object.get()));
        return out;
    }
    bool waitForTheRun() {
        return uitest::pumpUntil([&] { return window_->addController() && !window_->addController()->isRunning(); },
                                 seconds(20));
    }
};

TEST_F(AddWindowTest, ATitleIsSearchedPreviewedWithItsCoverAndAdded) {
    QAbstractItemModelTester tester(pane().model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    // The empty list shows the placeholder row only.
    EXPECT_EQ(pane().model()->rowCount(), 1);
    EXPECT_FALSE(window_->searchButton()->isEnabled());
    window_->titleTextField()->setText(QStringLiteral("Silver Orchard"));
    ASSERT_TRUE(window_->searchButton()->isEnabled());
    window_->searchButton()->click();
    ASSERT_TRUE(uitest::pumpUntil([&] { return !tab().searchResults().empty() && !tab().isSearching(); }, seconds(15)));
    ASSERT_EQ(tab().searchResults().size(), 1u);
    CBSearchResult::Ptr movie = tab().searchResults().front();
    EXPECT_EQ(movie->detail("title"), std::optional<std::string>("Silver Orchard"));
    // The first row is selected and opened: its details arrive and its preview shows them with the cover.
    ASSERT_EQ(pane().selectedItems(), std::vector<CBSearchResult::Ptr>{movie});
    ASSERT_TRUE(uitest::pumpUntil(
        [&] {
            return movie->retrieved() && pane().lastPage().html.find("<img") != std::string::npos &&
                   pane().preview()->refusedResources().isEmpty();
        },
        seconds(15)));
    EXPECT_NE(pane().preview()->toPlainText().indexOf(QStringLiteral("Silver Orchard")), -1);
    uitest::saveScreenshot(window_->window(), "add-window-search");
    // A row with editions shows their count as a badge, not as text.
    const auto& columns = CBSearchResultModel::columns();
    const int issue = static_cast<int>(
        std::find_if(columns.begin(), columns.end(), [](const auto& c) { return c.identifier == "seriesIssue"; }) -
        columns.begin());
    ASSERT_LT(issue, static_cast<int>(columns.size()));
    QModelIndex badge = pane().model()->indexOf(movie.get()).siblingAtColumn(issue);
    if (tab().isExpandable(movie.get())) {
        EXPECT_EQ(badge.data(CBSearchResultModel::kBadgeRole).toString(),
                  QString::number(CBSearchTab::badgeValue(*movie)));
        EXPECT_TRUE(badge.data(Qt::DisplayRole).toString().isEmpty());
    }
    EXPECT_FALSE(badge.data(CBSearchResultModel::kExistsInDatabaseRole).toBool());

    // Checked and added.
    QModelIndex check = pane().model()->indexOf(movie.get());
    ASSERT_TRUE(pane().model()->setData(check, Qt::Checked, Qt::CheckStateRole));
    EXPECT_EQ(window_->addSelectedButton()->text(), QStringLiteral("Add one movie"));
    EXPECT_EQ(window_->addButton()->addButton()->text(), QStringLiteral("Add movie"));
    EXPECT_TRUE(window_->addButton()->isEnabled());
    EXPECT_TRUE(window_->addBoxsetAsMovieButton()->isHidden());
    ASSERT_TRUE(window_->addSelectedButton()->isEnabled());
    window_->addSelectedButton()->click();
    ASSERT_TRUE(waitForTheRun());
    ASSERT_EQ(movies().size(), 1u);
    EXPECT_EQ(movies().front()->title(), "Silver Orchard");
    EXPECT_FALSE(movies().front()->frontCover().empty());
    // Now in the collection, which the row's cells show.
    EXPECT_TRUE(pane().model()->indexOf(movie.get()).data(CBSearchResultModel::kExistsInDatabaseRole).toBool());
    uitest::saveScreenshot(window_->window(), "add-window-in-collection");
}

// A result already in the collection is blue, and gold on the selected row while the outline has the keyboard.
TEST(ResultTextCell, TheColourOfAResultInTheCollection) {
    const QColor gold = QColor::fromRgbF(0.87f, 0.74f, 0.16f, 1.0f);
    struct Case {
        bool exists, selected, focused;
        std::optional<QColor> colour;
    };
    for (const Case& c : {Case{false, true, true, std::nullopt}, Case{false, false, false, std::nullopt},
                          Case{true, false, false, QColor(Qt::blue)}, Case{true, false, true, QColor(Qt::blue)},
                          Case{true, true, false, QColor(Qt::blue)}, Case{true, true, true, gold}})
        EXPECT_EQ(CBResultTextCell::textColour(c.exists, c.selected, c.focused), c.colour)
            << c.exists << c.selected << c.focused;
}

TEST_F(AddWindowTest, AQueuedBarcodeListIsRunAndAdded) {
    window_->receiveBarcodes({"4000 0001 0010", "400000010020", "400000010020"});
    EXPECT_FALSE(tab().searchAllHidden()) << "barcodes open the queue";
    ASSERT_EQ(tab().searchQueueCount(), 2) << "the repeated barcode is queued once";
    EXPECT_EQ(pane().queueTable()->model()->rowCount(), 2);
    window_->window()->findChild<QPushButton*>(QStringLiteral("searchAll"))->click();
    ASSERT_TRUE(uitest::pumpUntil(
        [&] {
            return std::all_of(tab().searchQueue().begin(), tab().searchQueue().end(),
                               [](const auto& s) { return s->isSearched(); }) &&
                   !tab().performSearchAll();
        },
        seconds(20)));
    uitest::saveScreenshot(window_->window(), "add-window-queue");
    window_->window()->findChild<QPushButton*>(QStringLiteral("addAll"))->click();
    ASSERT_TRUE(waitForTheRun());
    std::vector<std::string> titles;
    for (CBMovie* m : movies()) titles.push_back(m->upc());
    std::sort(titles.begin(), titles.end());
    EXPECT_EQ(titles, (std::vector<std::string>{"400000010010", "400000010020"}));
    EXPECT_EQ(tab().searchQueueCount(), 0) << "added searches leave the queue";
}

// The queue table's menu: Add Selected adds the clicked row's checked result, Reset Search makes a request new
// again, Reset All every one.
TEST_F(AddWindowTest, TheQueueMenuAddsTheSelectedRequestAndResetsSearches) {
    window_->receiveBarcodes({"400000010010", "400000010020"});
    ASSERT_EQ(tab().searchQueueCount(), 2);
    window_->window()->findChild<QPushButton*>(QStringLiteral("searchAll"))->click();
    auto allSearched = [&] {
        return std::all_of(tab().searchQueue().begin(), tab().searchQueue().end(),
                           [](const auto& s) { return s->isSearched(); }) &&
               !tab().performSearchAll();
    };
    ASSERT_TRUE(uitest::pumpUntil(allSearched, seconds(20)));
    CBTableView* table = pane().queueTable();
    auto menuOnRow = [&](int row) {
        QRect cell = table->visualRect(table->model()->index(row, 0));
        emit table->customContextMenuRequested(cell.center());
        uitest::pumpFor(std::chrono::milliseconds(20));
        return pane().queueMenu();
    };
    auto item = [](QMenu* menu, const char* title) {
        for (QAction* action : menu->actions())
            if (action->text() == QString::fromUtf8(title)) return action;
        return static_cast<QAction*>(nullptr);
    };
    QMenu* menu = menuOnRow(0);
    ASSERT_TRUE(menu && menu->isVisible());
    EXPECT_TRUE(table->selectionModel()->isRowSelected(0, {}));
    uitest::saveScreenshot(menu, "add-window-queue-menu");
    QAction* add = item(menu, "Add Selected");
    ASSERT_TRUE(add && item(menu, "Reset Search") && item(menu, "Reset All Searches"));
    EXPECT_EQ(add->isEnabled(), tab().canAddSelectedSearches());
    ASSERT_TRUE(add->isEnabled());
    menu->hide();
    add->trigger();
    ASSERT_TRUE(waitForTheRun());
    ASSERT_EQ(movies().size(), 1u);
    EXPECT_EQ(movies().front()->upc(), "400000010010");
    ASSERT_EQ(tab().searchQueueCount(), 1);

    menu = menuOnRow(0);
    menu->hide();
    item(menu, "Reset Search")->trigger();
    EXPECT_FALSE(tab().searchQueue().front()->isSearched());
    window_->window()->findChild<QPushButton*>(QStringLiteral("searchAll"))->click();
    ASSERT_TRUE(uitest::pumpUntil(allSearched, seconds(20)));
    menu = menuOnRow(0);
    menu->hide();
    item(menu, "Reset All Searches")->trigger();
    EXPECT_FALSE(tab().searchQueue().front()->isSearched());
}

// The TV series: its crew by role, the series flag, and both discs with their three episodes each, the first
// disc's episodes filling the new movie's own "Disc 1".
TEST_F(AddWindowTest, ATVSeriesIsAddedWithItsCrewSeriesFlagDiscsAndEpisodes) {
    window_->receiveBarcodes({"400000010410"});
    window_->window()->findChild<QPushButton*>(QStringLiteral("searchAll"))->click();
    ASSERT_TRUE(uitest::pumpUntil(
        [&] {
            return std::all_of(tab().searchQueue().begin(), tab().searchQueue().end(),
                               [](const auto& s) { return s->isSearched(); }) &&
                   !tab().performSearchAll();
        },
        seconds(20)));
    window_->window()->findChild<QPushButton*>(QStringLiteral("addAll"))->click();
    ASSERT_TRUE(waitForTheRun());
    ASSERT_EQ(movies().size(), 1u);
    ASSERT_TRUE(document_->saveDocument());
    const std::string store = *document_->fileURL() + "/" + document_->storeFileName();
    auto rows = [&](const std::string& sql) { return testsupport::sqliteQuery(store, sql); };
    EXPECT_EQ(rows("SELECT isTVSeries FROM Item WHERE _entity = (SELECT number FROM _entities WHERE name = 'Movie')"),
              "1\n");
    // Directors are role 1, writers role 3.
    EXPECT_EQ(rows("SELECT RoleID FROM Item WHERE _entity = (SELECT number FROM _entities WHERE name = 'Crew') "
                   "ORDER BY Rank"),
              "1\n3\n");
    EXPECT_EQ(rows("SELECT d.Rank || ' ' || d.Title || ': ' || group_concat(e.Title, ', ') FROM Item d JOIN Item e "
                   "ON e._to_Disc = d._pk WHERE d._entity = (SELECT number FROM _entities WHERE name = 'Disc') "
                   "GROUP BY d._pk ORDER BY d.Rank"),
              "1 Disc 1: Episode 1, Episode 2, Episode 3\n"
              "2 Season 1 Disc 2: Episode 4, Episode 5, Episode 6\n");
}

TEST_F(AddWindowTest, AQueuedBarcodeNobodyKnowsIsSubmittedAndTheMovieItNamesAdded) {
    uitest::MissingBarcodeDriver driver(QStringLiteral("Night Harbor"), QStringLiteral("Blu-ray"),
                                        "missing-barcode-from-queue");
    window_->receiveBarcodes({"123456789012", "400000010010"});
    ASSERT_EQ(tab().searchQueueCount(), 2);
    window_->window()->findChild<QPushButton*>(QStringLiteral("searchAll"))->click();
    // The run ends with one barcode that found nothing: its submission window comes up and is answered.
    ASSERT_TRUE(uitest::pumpUntil(
        [&] { return driver.steps().size() == 2 && !tab().performSearchAll() && tab().searchQueueCount() == 1; },
        seconds(30)));
    ASSERT_EQ(movies().size(), 1u);
    CBMovie* added = movies().front();
    EXPECT_EQ(added->upc(), "123456789012");
    EXPECT_EQ(added->valueForKey("Title").stringValue(), "Night Harbor");
    EXPECT_EQ(added->valueForKey("KwoMediaID").stringValue(), "9123456");
    EXPECT_EQ(static_cast<CBSearchMovie*>(tab().searchQueue().front().get())->barcode(), "400000010010")
        << "the submitted request left the queue";
    EXPECT_EQ(pane().queueTable()->model()->rowCount(), 1);
}

// The missing-barcode window is busy, visibly, while its cover search runs and while the cover picked loads.
TEST_F(AddWindowTest, TheMissingBarcodeWindowShowsItIsBusyWhileCoversArrive) {
    auto search = CBSearchMovie::newSearchWithType(CBQueryType::Search, {{"barcode", Value("400000010010")}});
    standin().fault({{"pattern", "/findcover_v2.php"}, {"fault", "delay"}, {"count", 1}, {"delayMs", 600}});
    std::vector<std::string> seen;
    QTimer drive;
    QObject::connect(&drive, &QTimer::timeout, [&] {
        QWidget* shown = uitest::shownWindowNamed(QStringLiteral("MovieMissingBarcode"));
        if (!shown) return;
        auto* thumbsBusy = shown->findChild<QProgressBar*>(QStringLiteral("progIndicatorThumbs"));
        auto* coverBusy = shown->findChild<QProgressBar*>(QStringLiteral("progIndicator"));
        auto* thumbnails = shown->findChild<QListWidget*>(QStringLiteral("resultThumbnailImageBrowserView"));
        auto* cover = shown->findChild<QLabel*>(QStringLiteral("fullImage"));
        auto note = [&](const std::string& step) {
            if (seen.empty() || seen.back() != step) seen.push_back(step);
        };
        if (!thumbsBusy || !coverBusy) {
            note("no busy indicators");
            shown->close();
            return;
        }
        if (seen.empty()) {
            if (thumbsBusy->isVisible()) note("searching covers");
            return;
        }
        if (seen.size() == 1 && !thumbsBusy->isVisible() && thumbnails->count() > 1) {
            note("covers found");
            standin().fault({{"pattern", "/covers/"}, {"fault", "delay"}, {"count", 1}, {"delayMs", 600}});
            thumbnails->setCurrentRow(1);
            if (coverBusy->isVisible()) note("loading the cover");
            return;
        }
        if (seen.size() == 3 && !coverBusy->isVisible() && !cover->pixmap().isNull()) {
            note("cover shown");
            shown->findChild<QPushButton*>(QStringLiteral("cancelButton"))->click();
        }
    });
    drive.start(20);
    QTimer giveUp;
    closeTheMissingBarcodeWindowLater(giveUp);
    EXPECT_EQ(CBMissingBarcodeWindow::run(document_.get(), search), 0);
    drive.stop();
    EXPECT_EQ(seen, (std::vector<std::string>{"searching covers", "covers found", "loading the cover", "cover shown"}));
}

// Closed while the cover picked is still on its way: its answer, already waiting when the window goes, reaches
// nothing of the closed window, whose widgets outlive it until the event loop deletes them (the sanitized build sees
// any read of the window after it is freed).
TEST_F(AddWindowTest, TheMissingBarcodeWindowClosedWhileACoverLoadsHearsNothingAfterwards) {
    auto search = CBSearchMovie::newSearchWithType(CBQueryType::Search, {{"barcode", Value("400000010010")}});
    QPointer<QLabel> cover;
    QTimer drive;
    QObject::connect(&drive, &QTimer::timeout, [&] {
        QWidget* shown = uitest::shownWindowNamed(QStringLiteral("MovieMissingBarcode"));
        if (!shown || cover) return;
        auto* thumbsBusy = shown->findChild<QProgressBar*>(QStringLiteral("progIndicatorThumbs"));
        auto* thumbnails = shown->findChild<QListWidget*>(QStringLiteral("resultThumbnailImageBrowserView"));
        if (!thumbsBusy || !thumbnails || thumbsBusy->isVisible() || thumbnails->count() < 2) return;
        // The cover picked is held a moment: it is on its way as the window closes.
        standin().fault({{"pattern", "/covers/"}, {"fault", "delay"}, {"count", 0}, {"delayMs", 300}});
        thumbnails->setCurrentRow(1);
        cover = shown->findChild<QLabel*>(QStringLiteral("fullImage"));
        auto* coverBusy = shown->findChild<QProgressBar*>(QStringLiteral("progIndicator"));
        EXPECT_TRUE(coverBusy && coverBusy->isVisible()) << "the cover picked is loading";
        shown->findChild<QPushButton*>(QStringLiteral("cancelButton"))->click();
        // The answer arrives while the window closes: it waits in the main queue as the window is freed.
        std::this_thread::sleep_for(std::chrono::seconds(2));
    });
    drive.start(20);
    QTimer giveUp;
    closeTheMissingBarcodeWindowLater(giveUp);
    EXPECT_EQ(CBMissingBarcodeWindow::run(document_.get(), search), 0);
    drive.stop();
    ASSERT_TRUE(cover) << "the window closed before a cover was picked, or its widgets went at once";
    // The waiting answers run before the event loop deletes the closed window's widgets.
    while (platform::MainQueue::processPending()) {}
    ASSERT_TRUE(cover);
    EXPECT_TRUE(cover->pixmap().isNull()) << "the cover arrived into the closed window";
}

// The link panel, answered by following its link when it has one.
struct LinkFollower : CBMessageService {
    std::vector<CBURLMessage> messages;
    LinkFollower() { CBMessageService::setShared(this); }
    ~LinkFollower() override { CBMessageService::setShared(nullptr); }
    int runAlert(const CBAlert&) override { return 0; }
    int32_t runURLMessage(const CBURLMessage& message) override {
        messages.push_back(message);
        return message.link == CBURLMessage::kSpecialLink ? kURLMessageSpecialLink : kURLMessageOK;
    }
    CBCheckboxAnswer runCheckboxMessage(const CBCheckboxMessage&) override { return {}; }
};

TEST_F(AddWindowTest, ARefusedLoginOffersTheAccountSheetOnlyWhenThereIsOne) {
    LinkFollower panels;
    int accountSheets = 0;
    for (bool accountExists : {false, true}) {
        CBSubsystemSeams::shared().showAccountSheet =
            accountExists ? std::function<void()>([&] { ++accountSheets; }) : std::function<void()>();
        if (!window_->window()->isVisible()) window_->window()->show();
        standin().fault({{"pattern", "/core.php"}, {"fault", "error"}, {"code", 104}, {"count", 1}});
        window_->titleTextField()->setText(QStringLiteral("Night"));
        window_->searchButton()->click();
        ASSERT_TRUE(
            uitest::pumpUntil([&] { return panels.messages.size() == (accountExists ? 2u : 1u); }, seconds(15)));
        const CBURLMessage& panel = panels.messages.back();
        EXPECT_EQ(panel.title, "KWO Login failed");
        if (!accountExists) {
            ASSERT_EQ(tab().searchResults().size(), 1u);
            EXPECT_EQ(tab().searchResults().front()->returnCode(), 6);
            EXPECT_EQ(panel.linkTitle, "Signing in is not available");
            EXPECT_TRUE(panel.link.empty());
            EXPECT_TRUE(window_->window()->isVisible());
            uitest::saveScreenshot(window_->window(), "add-window-login-refused");
        } else {
            EXPECT_EQ(panel.link, CBURLMessage::kSpecialLink);
            EXPECT_EQ(accountSheets, 1);
            EXPECT_FALSE(window_->window()->isVisible()) << "the add window closes for the account sheet";
        }
    }
    CBSubsystemSeams::shared().showAccountSheet = nullptr;
}

TEST_F(AddWindowTest, DeleteInTheQueueTableRemovesTheSelectedSearchAndKeepsASelection) {
    window_->receiveBarcodes({"400000010010", "400000010020", "400000010030"});
    CBTableView* table = pane().queueTable();
    ASSERT_EQ(table->model()->rowCount(), 3);
    // Removing acts only while the table has the keyboard focus, which needs the window to be the active one.
    window_->window()->activateWindow();
    table->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(uitest::pumpUntil(
        [&] {
            if (!table->hasFocus()) {
                window_->window()->activateWindow();
                table->setFocus(Qt::OtherFocusReason);
            }
            return table->hasFocus();
        },
        seconds(10)));
    table->selectRow(1);
    QTest::keyClick(table, Qt::Key_Delete);
    ASSERT_EQ(tab().searchQueueCount(), 2);
    EXPECT_NE(tab().searchQueue()[1]->description().find("400000010030"), std::string::npos);
    EXPECT_EQ(pane().selectedQueueRows(), std::vector<size_t>{1}) << "the next request takes the removed one's place";
    // Backspace is the other Delete key; on the last row the selection moves up.
    QTest::keyClick(table, Qt::Key_Backspace);
    ASSERT_EQ(tab().searchQueueCount(), 1);
    EXPECT_EQ(pane().selectedQueueRows(), std::vector<size_t>{0});
    // Other keys are the table's own.
    QTest::keyClick(table, Qt::Key_A);
    EXPECT_EQ(tab().searchQueueCount(), 1);
}

TEST_F(AddWindowTest, AFailedRowsReloadSymbolRetriesItsRequestOneRetryAtATime) {
    // The title searches the stand-in received (the details of the result found come after).
    auto titleSearches = [] {
        size_t n = 0;
        for (const auto& entry : standin().journal())
            n += entry["decoded"].is_string() &&
                 entry["decoded"].get<std::string>().find("Orchard") != std::string::npos;
        return n;
    };
    standin().fault({{"pattern", "/core.php"}, {"fault", "http500"}, {"count", 1}});
    window_->titleTextField()->setText(QStringLiteral("Silver Orchard"));
    window_->searchButton()->click();
    ASSERT_TRUE(uitest::pumpUntil(
        [&] { return tab().searchResults().size() == 1 && tab().searchResults().front()->returnCode() != 0; },
        seconds(15)));
    CBSearchResult::Ptr failed = tab().searchResults().front();
    CBOutlineView* outline = pane().outline();
    QModelIndex title = pane().model()->indexOf(failed.get()).siblingAtColumn(1);
    QRect cell = outline->visualRect(title);
    // Nothing but the window keeps the row, as in use: a row kept alive here stays busy for the cell's late paints.
    failed.reset();
    const size_t before = titleSearches();

    // Beside the symbol nothing is retried.
    QTest::mouseClick(outline->viewport(), Qt::LeftButton, {}, cell.topLeft() + QPoint(40, 8));
    EXPECT_FALSE(outline->isSearching());
    // The retry's reply comes late, so that a second click finds it running.
    standin().fault({{"pattern", "/core.php"}, {"fault", "delay"}, {"count", 1}, {"delayMs", 400}});
    QPoint symbol = CBReloadCell::iconFrame(cell).center();
    QTest::mouseClick(outline->viewport(), Qt::LeftButton, {}, symbol);
    EXPECT_TRUE(outline->isSearching());
    QTest::mouseClick(outline->viewport(), Qt::LeftButton, {}, symbol);
    uitest::saveScreenshot(window_->window(), "add-window-retrying");
    ASSERT_TRUE(uitest::pumpUntil(
        [&] { return !tab().searchResults().empty() && tab().searchResults().front()->returnCode() == 0; },
        seconds(15)));
    EXPECT_EQ(titleSearches(), before + 1) << "one retry";
    EXPECT_FALSE(outline->isSearching());
    // A paint queued before the end may still run once; it must not bring the indicator back.
    EXPECT_TRUE(uitest::pumpUntil(
        [&] { return !outline->progressIndicator() || outline->progressIndicator()->isHidden(); }, seconds(2)));
}

TEST_F(AddWindowTest, ThePreviewMenuChoosesThePreviewTemplateAndStoresIt) {
    // The catalogue is one for the program: the template chosen here, from a folder that goes with the test,
    // is not left behind for the next test.
    struct KeepPreviewTemplate {
        std::shared_ptr<const CBTemplateSubItem> kept = CBTemplateManager::sharedManager().previewTemplate();
        ~KeepPreviewTemplate() { CBTemplateManager::sharedManager().setPreviewTemplate(kept); }
    } keep;
    // A second preview template in the user's template folder.
    testsupport::TemporaryFolder user("trovex-preview-templates");
    fs::path own = fs::path(user.path()) / "Test Preview";
    fs::create_directories(own);
    fs::copy_file(fs::path(CBResources::resourcePath("Templates")) / "Vozuze Compact" / "compact.xsl",
                  own / "compact.xsl");
    fs::copy_file(fs::path(CBResources::resourcePath("Templates")) / "Vozuze Compact" / "light.css", own / "dark.css");
    ASSERT_TRUE(testsupport::writeFile(
        (own / "Test Preview.cti").string(),
        "<template_info><template_type>preview</template_type><description language=\"en\">Test Preview</description>"
        "<filename>Test Preview/compact.xsl</filename></template_info>"));
    ASSERT_TRUE(testsupport::writeFile(
        (own / "Dark.csi").string(),
        "<stylesheet_info><description language=\"en\">Dark</description><filename>Test Preview/dark.css</filename>"
        "<templatefilename>Test Preview/Test Preview.cti</templatefilename></stylesheet_info>"));
    (void)platform::UserDefaults::standard().setObject(platform::Value(user.path()), "kPreferencesUserTemplateFolder");
    CBTemplateManager::sharedManager().refreshTemplates();

    QMenu* menu = pane().previewMenu();
    QStringList titles;
    QAction* other = nullptr;
    for (QAction* item : menu->actions()) {
        titles << item->text();
        if (!item->menu()) continue;
        for (QAction* variant : item->menu()->actions()) {
            // The current choice is ticked; any other variant is the one to choose.
            bool current =
                item->text() == QStringLiteral("Vozuze Compact") && variant->text() == QStringLiteral("Light");
            EXPECT_EQ(variant->isChecked(), current)
                << item->text().toStdString() << " " << variant->text().toStdString();
            if (!current && !other) other = variant;
        }
    }
    ASSERT_FALSE(titles.isEmpty());
    EXPECT_EQ(titles.back(), QStringLiteral("Find Cover Image"));
    ASSERT_TRUE(other) << "the catalogue offers more than one preview variant";
    other->trigger();
    const std::shared_ptr<const CBTemplateSubItem>& chosen = CBTemplateManager::sharedManager().previewTemplate();
    ASSERT_TRUE(chosen && chosen->parent());
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    EXPECT_EQ(defaults.stringForKey("kPreferencesDefaultPreviewTemplateVariant"), chosen->defaultDescription());
    EXPECT_EQ(defaults.stringForKey("kPreferencesDefaultPreviewTemplate"), chosen->parent()->defaultDescription());
    EXPECT_EQ(chosen->defaultDescription(), other->text().toStdString());
    // The menu made again ticks the new choice.
    int ticked = 0;
    for (QAction* item : pane().previewMenu()->actions())
        if (item->menu())
            for (QAction* variant : item->menu()->actions()) ticked += variant->isChecked();
    EXPECT_EQ(ticked, 1);
    EXPECT_EQ(chosen->parent()->defaultDescription(), "Test Preview");
    // Made again and again, the menu keeps no sub-menus of its earlier fillings.
    auto menusOfThePane = [&] {
        uitest::pumpFor(std::chrono::milliseconds(20));
        return pane().findChildren<QMenu*>().size();
    };
    const auto afterOneFilling = menusOfThePane();
    for (int again = 0; again < 3; ++again) pane().previewMenu();
    EXPECT_EQ(menusOfThePane(), afterOneFilling);
    // The preview is shown again with the new template.
    EXPECT_NE(pane().lastPage().html.find("dark.css"), std::string::npos);
    platform::UserDefaults::standard().removeObjectForKey("kPreferencesUserTemplateFolder");
    CBTemplateManager::sharedManager().refreshTemplates();
}

TEST_F(AddWindowTest, TheNewReleasesPaneListsAndAddsItsCheckedMovie) {
    QAction* item = nullptr;
    for (QAction* action : window_->mainToolbar()->actions())
        if (action->objectName() == QStringLiteral("newReleasesTab")) item = action;
    ASSERT_TRUE(item);
    item->trigger();
    CBMovieListController& list = window_->newReleasesController();
    ASSERT_TRUE(uitest::pumpUntil([&] { return !list.searchResults().empty() && !list.isSearching(); }, seconds(15)));
    EXPECT_EQ(window_->currentTab(), &list);
    EXPECT_FALSE(window_->searchAllHidden()) << "the list tabs have no queue";
    CBSearchResult::Ptr first = list.searchResults().front();
    EXPECT_EQ(window_->newReleasesPane()->selectedItems(), std::vector<CBSearchResult::Ptr>{first});
    uitest::saveScreenshot(window_->window(), "add-window-new-releases");
    ASSERT_TRUE(window_->newReleasesPane()->model()->setData(window_->newReleasesPane()->model()->indexOf(first.get()),
                                                             Qt::Checked, Qt::CheckStateRole));
    ASSERT_TRUE(window_->addButton()->isEnabled());
    window_->addButton()->addButtonPushed();
    ASSERT_TRUE(waitForTheRun());
    ASSERT_EQ(movies().size(), 1u);
    EXPECT_EQ(movies().front()->title(), first->detail("title").value_or(""));
}

TEST_F(AddWindowTest, TestConnectionShowsASheetWhenTheHostAnswersElseTheConnectionErrorAlert) {
    testsupport::ScriptedMessageService messages;
    messages.answerAlert(0);
    window_->testConnectionButton()->click();
    // A closed port: the alert's "OK" leaves everything as it was.
    (void)platform::UserDefaults::standard().setObject(
        platform::Value("http://127.0.0.1:" + std::to_string(testsupport::closedLoopbackPort())),
        "kServiceHostMakerSite");
    messages.answerAlert(1);
    window_->testConnectionButton()->click();
    std::vector<CBAlert> alerts = messages.alerts();
    ASSERT_EQ(alerts.size(), 2u);
    EXPECT_EQ(alerts[0].message, "Test Connection");
    EXPECT_EQ(alerts[0].informativeText, "Connection OK");
    EXPECT_TRUE(alerts[0].sheet);
    EXPECT_EQ(alerts[1].message, "Internet Connection Error");
    EXPECT_TRUE(window_->window()->isVisible());
}

// A box set's barcode finds one row for the set; adding it asks about each of its movies already in the
// collection, as a single movie would be asked about, and leaves out those answered No.
TEST_F(AddWindowTest, ABoxSetsBarcodeFindsTheSetWhoseStoredMoviesAreAskedAbout) {
    testsupport::ScriptedMessageService messages;
    auto searchBarcode = [&](const char* barcode) {
        for (QAction* item : window_->mainToolbar()->actions())
            if (item->objectName() == QStringLiteral("barcodeTab")) item->trigger();
        window_->barcodeTextField()->setText(QString::fromLatin1(barcode));
        window_->searchButton()->click();
        return uitest::pumpUntil(
            [&] {
                return !tab().isSearching() && !tab().searchResults().empty() &&
                       tab().searchResults().front()->detail("title") != std::nullopt;
            },
            seconds(15));
    };
    auto clickRow = [&](const CBSearchResult::Ptr& row) {
        QTreeView* outline = pane().outline();
        // On the title, not on the check box.
        const QRect at = outline->visualRect(pane().model()->indexOf(row.get()).siblingAtColumn(1));
        QTest::mouseClick(outline->viewport(), Qt::LeftButton, {}, at.center());
    };
    auto addSelected = [&] {
        clickRow(tab().searchResults().front());
        EXPECT_TRUE(window_->addSelectedButton()->isEnabled());
        window_->addSelectedButton()->click();
        return waitForTheRun();
    };
    // One movie of the set is in the collection already.
    ASSERT_TRUE(searchBarcode("400000010010"));
    const std::string stored = tab().searchResults().front()->detail("title").value_or("");
    // The found edition's row fills its columns.
    const auto& columns = CBSearchResultModel::columns();
    const QModelIndex film = pane().model()->indexOf(tab().searchResults().front().get());
    for (const char* key : {"releasedate", "format", "barcode", "description"}) {
        const auto column =
            std::find_if(columns.begin(), columns.end(), [&](const auto& c) { return c.identifier == key; });
        ASSERT_NE(column, columns.end()) << key;
        EXPECT_FALSE(film.siblingAtColumn(static_cast<int>(column - columns.begin())).data().toString().isEmpty())
            << key;
    }
    ASSERT_TRUE(addSelected());
    ASSERT_EQ(movies().size(), 1u);

    ASSERT_TRUE(searchBarcode("400000010460"));
    ASSERT_EQ(tab().searchResults().size(), 1u) << "one row for the whole set";
    CBSearchResult::Ptr set = tab().searchResults().front();
    EXPECT_EQ(set->detail("category"), std::optional<std::string>("boxset"));
    clickRow(set);
    EXPECT_EQ(window_->addSelectedButton()->text(), QStringLiteral("Add box set (3 movies)"));
    EXPECT_FALSE(window_->addBoxsetAsMovieButton()->isHidden());
    uitest::saveScreenshot(window_->window(), "add-window-box-set");
    messages.answerAlert(1);  // No, for the stored movie
    ASSERT_TRUE(addSelected());
    ASSERT_TRUE(
        uitest::pumpUntil([&] { return set->didAdd() && !window_->addController()->isRunning(); }, seconds(20)));
    ASSERT_EQ(messages.alerts().size(), 1u);
    EXPECT_EQ(messages.alerts()[0].message, "Already in Collection");
    EXPECT_NE(messages.alerts()[0].informativeText.find(stored), std::string::npos);

    ASSERT_TRUE(document_->saveDocument());
    const std::string store = *document_->fileURL() + "/" + document_->storeFileName();
    const std::string movie = "(SELECT number FROM _entities WHERE name = 'Movie')";
    EXPECT_EQ(testsupport::sqliteQuery(store, "SELECT count(*) FROM Item WHERE _entity = " + movie), "3\n");
    EXPECT_EQ(testsupport::sqliteQuery(
                  store, "SELECT count(*) FROM Item WHERE _entity = " + movie + " AND Title = '" + stored + "'"),
              "1\n")
        << "the stored movie is not added twice";
    EXPECT_EQ(testsupport::sqliteQuery(store,
                                       "SELECT group_concat(BoxsetRank) FROM (SELECT BoxsetRank FROM Item "
                                       "WHERE _entity = " +
                                           movie + " AND BoxsetRank > 0 ORDER BY BoxsetRank)"),
              "2,3\n");
}

// With All Editions a person opens a movie, picks one of its editions with its check box and adds it: every
// row's check box lines up, the chosen edition stays selected with its preview, the preview follows the
// selection when another row's details come late, and the progress line names what is being fetched.
TEST_F(AddWindowTest, AnEditionIsCheckedPreviewedAndAddedUnderAllEditions) {
    QMenu* editions = window_->filterEditionsMenu();
    ASSERT_EQ(editions->actions().size(), 6);
    editions->actions()[1]->trigger();  // All Editions
    ASSERT_EQ(window_->editionFilter(), 1);
    window_->titleTextField()->setText(QStringLiteral("Harbor"));
    window_->searchButton()->click();
    ASSERT_TRUE(
        uitest::pumpUntil([&] { return tab().searchResults().size() > 3 && !tab().isSearching(); }, seconds(15)));
    auto row = [&](const char* title) {
        for (const CBSearchResult::Ptr& result : tab().searchResults())
            if (result->detail("title") == std::optional<std::string>(title)) return result;
        return CBSearchResult::Ptr();
    };
    QTreeView* outline = pane().outline();
    auto clickTitle = [&](const CBSearchResult::Ptr& result) {
        const QRect at = outline->visualRect(pane().model()->indexOf(result.get()).siblingAtColumn(1));
        QTest::mouseClick(outline->viewport(), Qt::LeftButton, {}, at.center());
    };
    auto previewShows = [&](const char* text) {
        return pane().preview()->toPlainText().contains(QString::fromUtf8(text));
    };
    CBSearchResult::Ptr night = row("Night Harbor"), silver = row("Silver Harbor"), broken = row("Broken Harbor");
    ASSERT_TRUE(night && silver && broken);

    // The editions of Silver Harbor, opened from the keyboard.
    clickTitle(silver);
    QTest::keyClick(outline, Qt::Key_Right);
    ASSERT_TRUE(uitest::pumpUntil([&] { return silver->children().size() == 2; }, seconds(15)));
    CBSearchResult::Ptr special = silver->children()[1];
    EXPECT_EQ(special->detail("barcode"), std::optional<std::string>("400000010021"));
    const QModelIndex movieCheck = pane().model()->indexOf(silver.get());
    const QModelIndex editionCheck = pane().model()->indexOf(special.get());
    ASSERT_TRUE(editionCheck.isValid());
    EXPECT_EQ(editionCheck.data(Qt::CheckStateRole).toInt(), Qt::Unchecked) << "an edition has a check box";
    EXPECT_EQ(outline->visualRect(editionCheck).left(), outline->visualRect(movieCheck).left())
        << "an edition's check box lines up with the movies'";
    EXPECT_GT(outline->visualRect(editionCheck).width(), 16);

    // Chosen, the edition stays selected once its details are in; both add buttons take it.
    clickTitle(special);
    ASSERT_TRUE(uitest::pumpUntil([&] { return special->retrieved(); }, seconds(15)));
    uitest::pumpFor(std::chrono::milliseconds(50));
    EXPECT_EQ(pane().selectedItems(), std::vector<CBSearchResult::Ptr>{special});
    EXPECT_TRUE(window_->addSelectedButton()->isEnabled());
    EXPECT_TRUE(window_->addButton()->isEnabled());
    EXPECT_TRUE(previewShows("400000010021"));
    EXPECT_FALSE(tab().isExpandable(special.get())) << "its details are no edition of its own";

    // Broken Harbor's details come late; meanwhile the person has gone back to the edition.
    standin().fault({{"pattern", "<id>1003</id>"}, {"fault", "delay"}, {"count", 1}, {"delayMs", 800}});
    clickTitle(broken);
    clickTitle(special);
    ASSERT_TRUE(uitest::pumpUntil([&] { return broken->retrieved(); }, seconds(15)));
    uitest::pumpFor(std::chrono::milliseconds(50));
    EXPECT_EQ(pane().selectedItems(), std::vector<CBSearchResult::Ptr>{special});
    EXPECT_TRUE(previewShows("400000010021")) << "the preview shows the selected row";
    EXPECT_FALSE(previewShows("Broken Harbor"));

    // Checked by its box and added; while its cover is on the way the progress line says so.
    QTest::mouseClick(outline->viewport(), Qt::LeftButton, {}, outline->visualRect(editionCheck).center());
    ASSERT_TRUE(special->isChecked());
    EXPECT_EQ(window_->addSelectedButton()->text(), QStringLiteral("Add one movie"));
    uitest::saveScreenshot(window_->window(), "add-window-edition-checked");
    standin().fault({{"pattern", "/covers/"}, {"fault", "delay"}, {"count", 1}, {"delayMs", 1500}});
    window_->addSelectedButton()->click();
    auto* sheet = window_->window()->findChild<QDialog*>(QStringLiteral("progressView"));
    ASSERT_TRUE(sheet);
    auto sheetSays = [&](const QString& text) {
        for (QLabel* label : sheet->findChildren<QLabel*>())
            if (label->text() == text) return true;
        return false;
    };
    ASSERT_TRUE(
        uitest::pumpUntil([&] { return sheetSays(QStringLiteral("Downloading front cover...")); }, seconds(10)));
    EXPECT_FALSE(sheetSays(QStringLiteral("Idle")));
    uitest::saveScreenshot(sheet, "add-window-progress");
    ASSERT_TRUE(waitForTheRun());

    ASSERT_TRUE(document_->saveDocument());
    const std::string store = *document_->fileURL() + "/" + document_->storeFileName();
    EXPECT_EQ(testsupport::sqliteQuery(store,
                                       "SELECT Title, UPC FROM Item WHERE _entity = (SELECT number FROM "
                                       "_entities WHERE name = 'Movie')"),
              "Silver Harbor|400000010021\n");
}

// The In Collection / Wish List menu closes as a menu does: on Escape and on a click elsewhere.
TEST_F(AddWindowTest, TheAddModeMenuClosesOnEscapeAndOnAClickElsewhere) {
    window_->titleTextField()->setText(QStringLiteral("Silver Orchard"));
    window_->searchButton()->click();
    ASSERT_TRUE(uitest::pumpUntil([&] { return !tab().searchResults().empty() && !tab().isSearching(); }, seconds(15)));
    ASSERT_TRUE(window_->addButton()->isEnabled());
    const std::pair<const char*, std::function<void()>> closers[] = {
        {"Escape", [&] { QTest::keyClick(window_->titleTextField(), Qt::Key_Escape); }},
        {"click on the results", [&] { QTest::mouseClick(pane().outline()->viewport(), Qt::LeftButton); }},
    };
    for (const auto& [what, close] : closers) {
        SCOPED_TRACE(what);
        QTest::mouseClick(window_->addButton()->chooseButton(), Qt::LeftButton);
        ASSERT_TRUE(window_->addButton()->isOptionViewShown());
        ASSERT_TRUE(window_->expandView() && window_->expandView()->isVisible());
        close();
        EXPECT_FALSE(window_->addButton()->isOptionViewShown());
        EXPECT_TRUE(window_->window()->isVisible()) << "Escape closes the menu, not the window";
    }
    // A click on the menu's own bar still toggles it.
    QTest::mouseClick(window_->addButton()->chooseButton(), Qt::LeftButton);
    QTest::mouseClick(window_->addButton()->chooseButton(), Qt::LeftButton);
    EXPECT_FALSE(window_->addButton()->isOptionViewShown());
}

TEST_F(AddWindowTest, TheWindowStaysWithinTheScreenThroughEveryPane) {
    QWidget* w = window_->window();
    const QRect screen = w->screen()->availableGeometry();
    auto onScreen = [&](const char* pane) {
        uitest::pumpFor(std::chrono::milliseconds(20));
        // The test screen is smaller than the window's least size; the window takes no more than the larger.
        const QSize least = w->minimumSizeHint().expandedTo(screen.size());
        EXPECT_LE(w->width(), least.width()) << pane;
        EXPECT_LE(w->height(), least.height()) << pane;
        EXPECT_GE(w->x(), screen.x()) << pane;
        EXPECT_GE(w->y(), screen.y()) << pane;
    };
    onScreen("opened");
    for (QAction* item : window_->mainToolbar()->actions()) {
        if (!item->data().isValid()) continue;
        item->trigger();
        onScreen(item->objectName().toUtf8().constData());
    }
    uitest::saveScreenshot(w, "add-window-on-screen");
}

TEST_F(AddWindowTest, TheMainWindowsAddCommandsAndTheBarcodeTakerAreFilled) {
    CBSubsystemSeams& seams = CBSubsystemSeams::shared();
    EXPECT_TRUE(seams.hasWindowCommand("addItemAutomatically:"));
    EXPECT_TRUE(seams.hasWindowCommand("addItem"));
    EXPECT_TRUE(seams.runAddWindow);
    EXPECT_EQ(CBAddWindows::existingAddWindowFor(*document_), window_);
    EXPECT_FALSE(seams.addWindowTakesBarcodes(*document_, {})) << "an empty batch is not taken";
}

// Under the outline: the report links follow the selection and open the database's report pages; a check box
// clicked on a selected row toggles every selected row; Return searches in the title field and adds elsewhere;
// the pane's frame is stored at closing and read back.
TEST_F(AddWindowTest, ReportLinksCheckBoxesReturnAndThePaneFrame) {
    std::vector<std::string> opened;
    CBApplicationDelegate::setWebPageOpener([&opened](const std::string& url) { opened.push_back(url); });
    struct Restore {
        ~Restore() { CBApplicationDelegate::setWebPageOpener(nullptr); }
    } restore;
    CBLinkLabel* reportError = pane().corePreviewButton();
    CBLinkLabel* reportMissing = pane().coreMissingSearchButton();
    ASSERT_TRUE(reportError && reportMissing);
    EXPECT_TRUE(reportError->isHidden()) << "no result selected yet";

    // Return in the title field searches (and adds nothing).
    window_->titleTextField()->setText(QStringLiteral("Orchard"));
    window_->titleTextField()->setFocus();
    QTest::keyClick(window_->titleTextField(), Qt::Key_Return);
    ASSERT_TRUE(
        uitest::pumpUntil([&] { return tab().searchResults().size() >= 3 && !tab().isSearching(); }, seconds(15)));
    EXPECT_TRUE(movies().empty());
    // The first row is opened: both links show.
    ASSERT_EQ(pane().selectedRowCount(), 1u);
    EXPECT_FALSE(reportError->isHidden());
    EXPECT_FALSE(reportMissing->isHidden());
    uitest::saveScreenshot(window_->window(), "add-window-report-links");
    CBSearchResult::Ptr first = pane().selectedItems().front();
    ASSERT_TRUE(first->kwoID());
    QTest::mouseClick(reportError, Qt::LeftButton);
    QTest::mouseClick(reportMissing, Qt::LeftButton);
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_NE(opened[0].find("/movies/report/detail/movie?movieid=" + *first->kwoID() + "&mediaid="), std::string::npos)
        << opened[0];
    EXPECT_NE(opened[1].find("/movies/report/missing/movie?title=Orchard&imdbnr="), std::string::npos) << opened[1];
    // Nothing selected: no error to report on, and no row to report missing results from.
    pane().outline()->selectionModel()->clearSelection();
    EXPECT_TRUE(reportError->isHidden());
    EXPECT_TRUE(reportMissing->isHidden());

    // Rows 0 and 2 selected: a click on row 0's check box checks both; one on row 1 (not selected) only that one.
    const auto& results = tab().searchResults();
    CBOutlineView* outline = pane().outline();
    auto select = [&](std::initializer_list<int> rows) {
        outline->selectionModel()->clearSelection();
        for (int row : rows)
            outline->selectionModel()->select(pane().model()->indexOf(results[size_t(row)].get()),
                                              QItemSelectionModel::Select | QItemSelectionModel::Rows);
    };
    auto checked = [&] {
        std::vector<bool> out;
        for (size_t i = 0; i < 3; ++i) out.push_back(results[i]->isChecked());
        return out;
    };
    select({0, 2});
    auto clickCheckBox = [&](int row) {
        QStyleOptionViewItem option;
        option.rect = outline->visualRect(pane().model()->indexOf(results[size_t(row)].get()));
        option.features = QStyleOptionViewItem::HasCheckIndicator;
        const QRect box = outline->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, outline);
        QTest::mouseClick(outline->viewport(), Qt::LeftButton, Qt::NoModifier, box.center());
    };
    clickCheckBox(0);
    EXPECT_EQ(checked(), (std::vector<bool>{true, false, true}));
    EXPECT_EQ(window_->addSelectedButton()->text(), QStringLiteral("Add 2 movies"));
    clickCheckBox(1);
    EXPECT_EQ(checked(), (std::vector<bool>{true, true, true}));
    // Space on the outline toggles the selected rows back.
    outline->setFocus();
    QTest::keyClick(outline, Qt::Key_Space);
    EXPECT_EQ(checked(), (std::vector<bool>{false, true, false}));
    EXPECT_EQ(window_->addSelectedButton()->text(), QStringLiteral("Add one movie"));
    uitest::saveScreenshot(window_->window(), "add-window-checked-rows");

    // Return on the outline presses the add button: the checked movie, here also the selected row, is added.
    select({1});
    ASSERT_TRUE(window_->addButton()->isEnabled());
    QTest::keyClick(outline, Qt::Key_Return);
    ASSERT_TRUE(waitForTheRun());
    ASSERT_EQ(movies().size(), 1u);
    EXPECT_EQ(movies().front()->title(), results[1]->detail("title").value_or("-"));

    // Closing stores the shown pane's frame; a stored frame of the right form sizes a pane, another does not.
    QWidget* shown = window_->searchPane()->parentWidget();
    const QSize size = shown->size();
    window_->window()->close();
    std::optional<CBRect> stored = CBAddWindowRules::savedFrame(
        platform::UserDefaults::standard().stringForKey("NSWindow Frame searchTab").value_or(""));
    ASSERT_TRUE(stored);
    EXPECT_EQ(QSize(int(stored->width), int(stored->height)), size);
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    ASSERT_TRUE(defaults.setObject(Value("0 0 700 450 0 0 1440 900"), "NSWindow Frame searchTab"));
    window_->restoreViewSize(shown, "searchTab");
    EXPECT_EQ(shown->size(), size) << "eight parts are not a frame";
    ASSERT_TRUE(defaults.setObject(Value("0 0 700 450 0 0 1440 900 "), "NSWindow Frame searchTab"));
    window_->restoreViewSize(shown, "searchTab");
    EXPECT_EQ(shown->size(), QSize(700, 450));
}

// A box set's barcode: the set's row, expanded on its own, stays the chosen row (its edition is not checked for
// it), its preview shows the set, and a person who ticks the set's row adds the set's movies.
TEST_F(AddWindowTest, ABoxSetsRowStaysChosenShowsTheSetAndTickedAddsTheSet) {
    for (QAction* item : window_->mainToolbar()->actions())
        if (item->objectName() == QStringLiteral("barcodeTab")) item->trigger();
    window_->barcodeTextField()->setText(QStringLiteral("400000010460"));
    window_->searchButton()->click();
    ASSERT_TRUE(
        uitest::pumpUntil([&] { return !tab().isSearching() && tab().searchResults().size() == 1; }, seconds(15)));
    CBSearchResult::Ptr set = tab().searchResults().front();
    ASSERT_EQ(set->detail("category"), std::optional<std::string>("boxset"));
    const QString title = QString::fromStdString(set->detail("title").value_or(""));
    QTreeView* outline = pane().outline();
    ASSERT_TRUE(uitest::pumpUntil(
        [&] {
            return !set->children().empty() && outline->isExpanded(pane().model()->indexOf(set.get())) &&
                   set->retrieved() && pane().preview()->toPlainText().contains(QStringLiteral("Box set of"));
        },
        seconds(15)));
    uitest::pumpFor(std::chrono::milliseconds(100));  // whatever the child's answers would still do
    EXPECT_FALSE(set->children().front()->isChecked());
    EXPECT_EQ(pane().selectedItems(), std::vector<CBSearchResult::Ptr>{set}) << "one row selected: the set's";
    const QString preview = pane().preview()->toPlainText();
    EXPECT_TRUE(preview.contains(title)) << preview.toStdString();
    EXPECT_TRUE(preview.contains(QStringLiteral("Box set of 3 movies"))) << preview.toStdString();
    EXPECT_EQ(window_->addSelectedButton()->text(), QStringLiteral("Add box set (3 movies)"));
    uitest::saveScreenshot(window_->window(), "add-window-box-set-preview");

    // Ticked, the set's row keeps offering the set.
    ASSERT_TRUE(pane().model()->setData(pane().model()->indexOf(set.get()), Qt::Checked, Qt::CheckStateRole));
    EXPECT_TRUE(set->isChecked());
    EXPECT_EQ(window_->addSelectedButton()->text(), QStringLiteral("Add box set (3 movies)"));
    EXPECT_FALSE(window_->addBoxsetAsMovieButton()->isHidden());
    ASSERT_TRUE(window_->addSelectedButton()->isEnabled());
    window_->addSelectedButton()->click();
    ASSERT_TRUE(waitForTheRun());
    ASSERT_TRUE(document_->saveDocument());
    const std::string store = *document_->fileURL() + "/" + document_->storeFileName();
    EXPECT_EQ(uitest::sqlite(store, "SELECT group_concat(BoxsetRank) FROM (" + uitest::movieRows("\"BoxsetRank\"") +
                                        " ORDER BY \"BoxsetRank\")"),
              "1,2,3\n");
}

// Items > Add Automatically runs the window until it closes, by the window manager's close button too: the run
// ends, the main list is reloaded, and the next opening shows no preview of the last one.
TEST_F(AddWindowTest, ClosedByItsCloseButtonTheWindowEndsItsRunAndReopensEmpty) {
    window_->window()->close();  // the fixture's window, shown outside a run
    CBSubsystemSeams& seams = CBSubsystemSeams::shared();
    std::function<void()> reload = seams.reloadOutlineView;
    int reloads = 0;
    seams.reloadOutlineView = [&] { ++reloads; };
    bool previewed = false;
    uitest::answerNextModal<QWidget>([&](QWidget* shown) {
        window_->titleTextField()->setText(QStringLiteral("Silver Orchard"));
        window_->searchButton()->click();
        previewed = uitest::pumpUntil(
            [&] { return pane().preview()->toPlainText().contains(QStringLiteral("Silver Orchard")); }, seconds(15));
        shown->close();  // what the window manager's close button sends
    });
    document_->addItemsAutomatically();
    EXPECT_TRUE(previewed);
    EXPECT_FALSE(CBWindowController::isModalWindowRunning());
    EXPECT_FALSE(window_->window()->isVisible());
    EXPECT_GE(reloads, 1);

    QString shownFirst;
    uitest::answerNextModal<QWidget>([&](QWidget* shown) {
        shownFirst = pane().preview()->toPlainText();
        uitest::saveScreenshot(shown, "add-window-reopened");
        shown->close();
    });
    document_->addItemsAutomatically();
    seams.reloadOutlineView = reload;
    EXPECT_FALSE(shownFirst.contains(QStringLiteral("Silver Orchard"))) << shownFirst.toStdString();
}

}  // namespace
}  // namespace trovex::ui
