// The main window's statistics pane, the Database Totals window and the progress window, on the fixture
// collection.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableWidget>
#include <QToolButton>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/browse/CBStatistics.h"
#include "core/document/CBApplication.h"
#include "core/document/CBDocument.h"
#include "core/document/CBMovieApplicationDelegate.h"
#include "core/document/CBSubsystemSeams.h"
#include "core/model/CBItem.h"
#include "core/model/CBModelEnvironment.h"
#include "core/moviemodel/CBMovie.h"
#include "core/registry/CBMovieRegistryRows.h"
#include "core/support/CBResources.h"
#include "platform/UserDefaults.h"
#include "platform/xml/XmlDocument.h"
#include "support/TestFiles.h"
#include "trovex/BuildPaths.h"
#include "ui/FixtureCollection.h"
#include "ui/UiTestSupport.h"
#include "ui/browse/CBGraphViews.h"
#include "ui/browse/CBLayoutWindowController.h"
#include "ui/browse/CBProgressWindow.h"
#include "ui/browse/CBStatisticsPane.h"

namespace trovex::ui {
namespace {

using platform::Value;

// Gives each test a newly opened fixture collection in a visible main window. The tests reach the
// panes through that window, and the progress sheet through the shared seams it answers to.
class StatisticsWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        document_ = uitest::openFixtureCollection(app_, delegate_, folder_, "Statistics.tqbx");
        ASSERT_TRUE(document_);
        // The window is given its document before it is told that the database has loaded, since
        // the loading step works on that document.
        window_ = std::make_unique<CBLayoutWindowController>(CBLayoutWindowController::Commands{}, delegate_);
        window_->resize(1300, 860);
        window_->show();
        window_->setDocument(document_);
        window_->mainWindowDidLoadDatabase();
    }
    // The window is let go before the document it shows. Closing works on a copied list, and the
    // short pump lets events left over from the close run before the members are destroyed.
    void TearDown() override {
        window_.reset();
        document_.reset();
        for (const auto& d : std::vector<std::shared_ptr<CBDocument>>(app_.documents())) d->close();
        uitest::pumpFor(std::chrono::milliseconds(20));
    }
    // The statistics-field menu's item of that title.
    QAction* fieldItem(const QString& title) const {
        // The menu has two levels: categories that open submenus, and fields inside them. Entries
        // without a submenu are passed over, and the first field with exactly this title is
        // returned, or null if there is none.
        for (QAction* category : window_->statisticsPane()->statisticsMenu()->actions())
            if (category->menu())
                for (QAction* item : category->menu()->actions())
                    if (item->text() == title) return item;
        return nullptr;
    }

    testsupport::TemporaryFolder folder_{"trovex-statistics-window"};
    CBApplication app_{"3.1.0"};
    CBMovieApplicationDelegate delegate_{std::make_shared<CBMovieRegistryRows>(), app_};
    std::shared_ptr<CBDocument> document_;
    std::unique_ptr<CBLayoutWindowController> window_;
};

// Follows one pane through its whole use. The steps build on each other: the lock set halfway is
// what keeps Director in place through the later choice and the reload.
TEST_F(StatisticsWindowTest, TheStatisticsPaneCountsTheChosenFieldAndDrawsBothCharts) {
    CBStatisticsPane* pane = window_->statisticsPane();
    // The command is a toggle. Here it brings up detail view 1, and at the end of the test the
    // same command goes back to view 0.
    window_->actionNamed(QStringLiteral("Statistics"))->trigger();
    EXPECT_EQ(window_->selectedDetailView(), 1);
    EXPECT_TRUE(pane->isVisible());
    // The chosen view is also kept in the document's own preferences, not just in the window.
    EXPECT_EQ(document_->applicationPreferenceForKey("kPreferencesSelectedDetailView").integerValue(), 1);
    EXPECT_EQ(pane->statisticsTitle()->text(), QStringLiteral("Movies by Genre"));
    // The fixture has six genres to show, so the pie's values, its drawn slices and the bar names
    // must all number six.
    EXPECT_EQ(pane->statisticsChartPieView()->segmentValuesArray().size(), 6u);
    EXPECT_EQ(pane->statisticsChartPieView()->geometryInfo().slices.size(), 6u);
    EXPECT_EQ(pane->statisticsChartBarView()->segmentNamesArray().size(), 6u);
    uitest::pumpFor(std::chrono::milliseconds(50));
    uitest::saveScreenshot(window_.get(), "statistics-genre");

    // The field menu, the order and the lock.
    ASSERT_NE(fieldItem(QStringLiteral("Director")), nullptr);
    fieldItem(QStringLiteral("Director"))->trigger();
    EXPECT_EQ(pane->statisticsTitle()->text(), QStringLiteral("Movies by Director"));
    // Entry 1 orders by name. The check reads the names the bar chart was given, in plain byte
    // order.
    pane->statisticsOrderButton()->setCurrentIndex(1);
    const std::vector<std::string>& names = pane->statisticsChartBarView()->segmentNamesArray();
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    pane->lockStatisticsButton()->click();
    EXPECT_TRUE(window_->statistics()->lockStatisticsView());
    // Once locked, choosing another field leaves the statistics alone, so the title still says
    // Director.
    fieldItem(QStringLiteral("Genre"))->trigger();
    EXPECT_EQ(pane->statisticsTitle()->text(), QStringLiteral("Movies by Director"));
    // popup() returns at once, so the check mark can be read while the menu is open. It belongs to
    // Director, the field shown, not to Genre, the one clicked last.
    pane->statisticsMenu()->popup(pane->mapToGlobal(QPoint(0, 0)));
    EXPECT_TRUE(fieldItem(QStringLiteral("Director"))->isChecked());
    pane->statisticsMenu()->hide();
    uitest::pumpFor(std::chrono::milliseconds(50));
    uitest::saveScreenshot(window_.get(), "statistics-director-by-name");

    // A reload keeps locked statistics.
    window_->reloadOutlineView();
    uitest::pumpFor(std::chrono::milliseconds(50));
    EXPECT_EQ(pane->statisticsTitle()->text(), QStringLiteral("Movies by Director"));
    // Button and flag read opposite here: after one click the button is on, while
    // autoSwitchStatisticsView() is false.
    pane->autoSwitchStatisticsButton()->click();
    EXPECT_TRUE(window_->autoSwitchStatisticsButtonIsOn());
    EXPECT_FALSE(window_->statistics()->autoSwitchStatisticsView());

    // Setting the view that is already shown keeps it, unlike the command, which would switch it
    // off.
    window_->setSelectedDetailView(1);
    EXPECT_TRUE(pane->isVisible());
    EXPECT_TRUE(window_->actionNamed(QStringLiteral("Statistics"))->isChecked());
    window_->actionNamed(QStringLiteral("Statistics"))->trigger();
    EXPECT_EQ(window_->selectedDetailView(), 0);
    EXPECT_FALSE(pane->isVisible());
}

TEST_F(StatisticsWindowTest, ManyBarsWidenTheChartAndNoDataDrawsOnlyTheAxes) {
    QScrollArea area;
    area.resize(600, 420);
    // The scroll area takes ownership of the chart in setWidget(), so it is not deleted here.
    auto* bars = new CBGraphBarView;
    area.setWidget(bars);
    // The chart watches the viewport's events, which lets it follow the visible width when its
    // bars do not need more.
    area.viewport()->installEventFilter(bars);
    area.show();
    std::vector<double> values;
    std::vector<std::string> names;
    for (int i = 0; i < 150; ++i) {
        values.push_back(150 - i);
        names.push_back("Value number " + std::to_string(i + 1));
    }
    bars->setSegmentNamesArray(names);
    bars->setSegmentValuesArray(values);
    const double left = bars->geometryInfo().graphRect.x;
    // The least width is 40 for each bar plus 30 and the left edge of the graph: 150 bars need
    // 6000 + 30 + left. The widget's own width is this value rounded up to a whole pixel.
    EXPECT_DOUBLE_EQ(bars->minFrameWidth(), 150 * 40 + 30 + left);
    EXPECT_EQ(bars->width(), static_cast<int>(std::ceil(bars->minFrameWidth())));
    uitest::saveScreenshot(&area, "statistics-150-bars");
    area.horizontalScrollBar()->setValue(area.horizontalScrollBar()->maximum());
    uitest::saveScreenshot(&area, "statistics-150-bars-scrolled");

    // One unnamed bar of value 0 gives no height to scale by. The scale is then marked as not
    // drawable, and the chart shrinks from its 150-bar width to that of the viewport.
    bars->setSegmentNamesArray({""});
    bars->setSegmentValuesArray({0});
    EXPECT_FALSE(bars->geometryInfo().scale.drawable);
    EXPECT_EQ(bars->width(), area.viewport()->width());
    // grab() runs the paint code, so this also shows that painting copes without a usable scale.
    QImage picture = bars->grab().toImage();
    EXPECT_FALSE(picture.isNull());
    uitest::saveScreenshot(&area, "statistics-no-data");
}

TEST_F(StatisticsWindowTest, AChartWithNothingToCountSaysSoInsteadOfABareDisc) {
    CBGraphPieView pie;
    pie.resize(400, 300);
    // Both lists are wholly empty here, unlike the bar chart's case of a single zero.
    pie.setSegmentNamesArray({});
    pie.setSegmentValuesArray({});
    pie.show();
    QImage picture = pie.grab().toImage();
    ASSERT_FALSE(picture.isNull());
    // No black disc: the middle of the pie is the background, and a word is written across it.
    const QColor middle = picture.pixelColor(picture.width() / 2, picture.height() / 2 + 20);
    // The sampled point lies 20 pixels below the centre, off the row where the word stands, so
    // dark letters cannot be taken for a black disc.
    EXPECT_NE(middle, QColor(Qt::black));
    // Counts the pixels across the middle row that differ from its leftmost one, which stands for
    // the background. Any difference means something was drawn there.
    int inked = 0;
    for (int x = 0; x < picture.width(); ++x)
        if (picture.pixelColor(x, picture.height() / 2) != picture.pixelColor(0, picture.height() / 2)) ++inked;
    EXPECT_GT(inked, 0) << "the word is drawn";
    uitest::saveScreenshot(&pie, "statistics-pie-nothing-to-count");
}

TEST_F(StatisticsWindowTest, DatabaseTotalsListTheCollectionAndOkSaves) {
    std::vector<std::string> shown;
    bool secondOpened = false;
    // The handler must be set up before the command is triggered, because trigger() returns only
    // after the modal window has closed. It runs while that window is up and hands its findings
    // back through the two locals.
    uitest::answerNextModal<QWidget>([&](QWidget* dialog) {
        auto* table = dialog->findChild<QTableWidget*>(QStringLiteral("mainTableView"));
        ASSERT_TRUE(table);
        // The figures are counted on another thread and arrive while the window is up.
        EXPECT_TRUE(uitest::pumpUntil([&] { return table->rowCount() == 10; }));
        for (int row = 0; row < table->rowCount(); ++row)
            shown.push_back(table->item(row, 0)->text().toStdString() + "=" +
                            table->item(row, 1)->text().toStdString());
        uitest::saveScreenshot(dialog, "database-totals");
        // A second command while it is open does nothing.
        window_->showDatabaseTotals();
        // The window on top must still be the first one after the second command. Another modal
        // window would take its place and make this true.
        secondOpened = QApplication::activeModalWidget() != dialog;
        // Presses the first push button found in the window. This ends the modal loop and lets the
        // trigger() below return.
        dialog->findChild<QPushButton*>()->click();
    });
    window_->actionNamed(QStringLiteral("Database Totals…"))->trigger();
    // An ASSERT, because the next line reads shown[1]. The list would be empty if the handler had
    // stopped early.
    ASSERT_EQ(shown.size(), 10u);
    EXPECT_EQ(shown[1], "Number of Unique Movies=31");
    EXPECT_FALSE(secondOpened);
    // The document no longer holds the closed window, and nothing is left unsaved after OK.
    EXPECT_EQ(document_->dbTotalsWindow(), nullptr);
    EXPECT_FALSE(document_->managedObjectContext()->hasChanges());
}

TEST_F(StatisticsWindowTest, TheProgressSheetTakesReportsFromAWorkerAndCancels) {
    CBSubsystemSeams& seams = CBSubsystemSeams::shared();
    int cancelled = 0;
    // The handler counts its calls, so the test can tell one cancel from several, and sets the
    // document's flag that asks the import to stop.
    seams.beginProgressSheet("Analyzing XML file", [&] {
        ++cancelled;
        document_->setCancelXMLImport(true);
    });
    CBProgressWindow* sheet = window_->progressWindow();
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_EQ(sheet->parentWidget(), window_.get());
    EXPECT_EQ(window_->regenerateStringsWindow(), sheet);

    // Runs the work on a second thread while this one keeps handling events. A report that waits
    // for the window's thread could never return if this thread went straight to join(). The flag
    // is atomic because both threads use it.
    auto runWorker = [](const std::function<void()>& work) {
        std::atomic<bool> done{false};
        std::thread worker([&] {
            work();
            done = true;
        });
        bool finished = uitest::pumpUntil([&] { return done.load(); });
        worker.join();
        return finished;
    };
    ASSERT_TRUE(runWorker([&] {
        seams.callSetProgress(
            {{"progress", Value(100.0)}, {"message", Value("Analyzing XML file")}, {"indeterminate", Value(true)}});
    }));
    EXPECT_TRUE(sheet->isIndeterminate());
    uitest::saveScreenshot(sheet, "progress-indeterminate");
    // Filled on the worker and read here only after join(), so it needs no lock. Progress comes in
    // as a percentage and is read back as a fraction: 25 becomes 0.25.
    std::vector<double> seen;
    ASSERT_TRUE(runWorker([&] {
        for (int i = 1; i <= 4; ++i) {
            seams.callSetProgress({{"progress", Value(i * 25.0)},
                                   {"message", Value("Importing " + std::to_string(i) + " of 4")},
                                   {"indeterminate", Value(false)}});
            // The report was shown before the call came back.
            seen.push_back(sheet->fraction());
        }
    }));
    EXPECT_EQ(seen, (std::vector<double>{0.25, 0.5, 0.75, 1.0}));
    EXPECT_EQ(sheet->progressMessage()->text(), QStringLiteral("Importing 4 of 4"));
    uitest::saveScreenshot(sheet, "progress-importing");

    // One click hides the sheet at once and runs the handler, without waiting for the worker to
    // finish.
    sheet->cancelButton()->click();
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_EQ(cancelled, 1);
    EXPECT_TRUE(document_->cancelXMLImport());
    // The worker's last report and its end still arrive without harm.
    ASSERT_TRUE(runWorker([&] {
        seams.callSetProgress({{"message", Value("Stopped")}});
        seams.callEndProgressSheet();
    }));
    // The late message must not bring the sheet back, and ending a sheet that was cancelled must
    // not count as a second cancel.
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_EQ(cancelled, 1);
    document_->setCancelXMLImport(false);
}

}  // namespace
}  // namespace trovex::ui
