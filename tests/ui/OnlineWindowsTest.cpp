// The on-line database's windows against its stand-in: the update runs as a sheet on the main window, the
// ratings modally, both report, close and leave the changes saved; the find-cover window searches, crops and
// hands over the chosen picture; the Link command links an unlinked movie, the link window's menus offer the
// templates and its commands, and a barcode nobody knows is submitted and the movie it names added.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QProgressDialog>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QWidget>

#include "core/browse/CBTemplateManager.h"
#include "core/document/CBApplication.h"
#include "core/document/CBApplicationDelegate.h"
#include "core/document/CBDocument.h"
#include "core/document/CBFailureAlerts.h"
#include "core/document/CBMovieApplicationDelegate.h"
#include "core/document/CBSubsystemSeams.h"
#include "core/model/CBCollectible.h"
#include "core/moviemodel/CBLookupItemMovie.h"
#include "core/moviemodel/CBMovie.h"
#include "core/online/CBFindCover.h"
#include "core/online/CBImageSearch.h"
#include "core/online/CBOnlineCommands.h"
#include "core/online/CBOnlineServices.h"
#include "core/online/CBSearchImagesController.h"
#include "core/online/CBUpdateAutomatically.h"
#include "core/registry/CBMovieRegistryRows.h"
#include "platform/UserDefaults.h"
#include "platform/image/ImageCodec.h"
#include "support/DebugLogCapture.h"
#include "support/LoopbackPort.h"
#include "support/ScriptedMessageService.h"
#include "support/SmallDisk.h"
#include "support/StandinServer.h"
#include "support/StoreWriteLock.h"
#include "support/TestFiles.h"
#include "ui/FixtureCollection.h"
#include "ui/MissingBarcodeDriver.h"
#include "ui/UiTestSupport.h"
#include "ui/browse/CBDetailsBrowser.h"
#include "ui/document/QtWindowController.h"
#include "ui/online/CBImageFetch.h"
#include "ui/online/CBLinkWindows.h"
#include "ui/online/CBOnlineWindowsQt.h"
#include "ui/online/CBSearchImagesWindow.h"

namespace trovex::ui {
namespace {

using platform::Value;

using uitest::shownWindowNamed;

// The find-cover window's controls, when the window is up.
struct FindCoverControls {
    QWidget* window = nullptr;
    QListWidget* list = nullptr;
    CBCropImageView* view = nullptr;
    QLineEdit* field = nullptr;
    QPushButton* crop = nullptr;
    QPushButton* use = nullptr;
};
std::optional<FindCoverControls> shownFindCover() {
    QWidget* shown = shownWindowNamed(QStringLiteral("SearchImages"));
    if (!shown) return std::nullopt;
    return FindCoverControls{shown,
                             shown->findChild<QListWidget*>(QStringLiteral("resultThumbnailImageBrowserView")),
                             shown->findChild<CBCropImageView*>(QStringLiteral("fullImage")),
                             shown->findChild<QLineEdit*>(QStringLiteral("searchText")),
                             shown->findChild<QPushButton*>(QStringLiteral("cropButton")),
                             shown->findChild<QPushButton*>(QStringLiteral("useButton"))};
}

// Clicks a window's button once it is shown and enabled (and, for Find Cover, once the picture is shown), with a
// screenshot of the window just before.
void pressWhenReady(const char* window, const char* button, std::string screenshot) {
    auto* drive = new QTimer(QCoreApplication::instance());
    QObject::connect(drive, &QTimer::timeout, drive, [drive, window, button, screenshot] {
        QWidget* shown = shownWindowNamed(QString::fromUtf8(window));
        if (!shown) return;
        auto* press = shown->findChild<QPushButton*>(QString::fromUtf8(button));
        if (auto* view = shown->findChild<CBCropImageView*>(QStringLiteral("fullImage")); view && !view->hasPicture())
            return;
        if (!press || !press->isEnabled()) return;
        uitest::saveScreenshot(shown, screenshot);
        drive->stop();
        drive->deleteLater();
        press->click();
    });
    drive->start(50);
}

class OnlineWindowsTest : public ::testing::Test {
protected:
    void SetUp() override {
        uitest::application();
        main_ = std::make_unique<QWidget>();
        document_ = uitest::openFixtureCollection(app_, delegate_, folder_, "Updates.tqbx");
        ASSERT_TRUE(document_);
        ASSERT_TRUE(standin_.isRunning());
        standin_.pointHostsHere();
        CBOnlineServices::install();
        CBOnlineWindowsQt::install();
        CBLinkWindows::install();
        main_->resize(900, 600);
        main_->show();
        setApplicationMainWindow(main_.get());
        std::vector<platform::ManagedObjectPtr> all = document_->allRootObjects();
        ASSERT_GE(all.size(), 4u);
        for (int n = 0; n < 3; ++n) {
            all[n]->setValueForKey(Value(std::to_string(1001 + n)), "KWOID");
            all[n]->setValueForKey(Value(std::to_string(1001 + n) + "1"), "KwoMediaID");
            all[n]->setValueForKey(Value(), "Plot");
            selected_.push_back(all[n]);
        }
        selected_.push_back(all[3]);  // not linked: no search
        ASSERT_TRUE(document_->managedObjectContext()->save());
        CBSubsystemSeams::shared().selectedRootItems = [this] {
            CBRootItemSelection selection;
            selection.selected = selected_;
            return selection;
        };
        messages_.acceptAlertsByDefault();
    }
    void TearDown() override {
        CBSubsystemSeams::shared().selectedRootItems = nullptr;
        setApplicationMainWindow(nullptr);
        CBLinkWindows::uninstall();
        CBOnlineWindowsQt::uninstall();
        CBOnlineServices::uninstall();
        document_.reset();
        for (const auto& d : std::vector<std::shared_ptr<CBDocument>>(app_.documents())) d->close();
        uitest::pumpFor(std::chrono::milliseconds(20));
    }

    std::vector<CBAlert> reports() const { return messages_.alerts(); }

    // The cover downloads the stand-in has been asked for since its journal began.
    size_t coverRequests() const {
        size_t count = 0;
        for (const auto& entry : standin_.journal())
            if (entry["path"].get<std::string>().rfind("/covers/", 0) == 0) ++count;
        return count;
    }
    // The image search names twenty thousand images, and every cover waits until the stand-in is reset, so that the
    // downloads under way can be counted.
    void holdManyImages() {
        standin_.fault({{"pattern", "/findcover_v2.php"}, {"fault", "manyimages"}, {"count", 0}});
        standin_.fault({{"pattern", "/covers/"}, {"fault", "delay"}, {"count", 0}, {"delayMs", 30000}});
    }
    // Drives a list of thumbnails while the cover downloads are held: once the list has rows and the downloads started
    // have had time to reach the stand-in, counts them and releases them; answers true once every row from firstRow
    // on has its icon, with the list's rows from there, the downloads counted and every icon's size. It answers true
    // at once for a list of more rows than a search asks for, and after half a minute, so that the window is closed
    // and the test fails instead of waiting for ever.
    struct HeldThumbnails {
        int rows = 0;
        size_t atOnce = 0;
        std::vector<QSize> icons;
    };
    bool driveHeldThumbnails(QListWidget* list, int firstRow, HeldThumbnails& seen, QElapsedTimer& since) {
        if (list->count() <= firstRow) return false;
        if (!since.isValid()) since.start();
        if (since.elapsed() > 30000) return true;
        if (list->count() - firstRow > CBImageSearch::kMaxResults) {  // more rows than asked for: no use going on
            seen.rows = list->count() - firstRow;
            return true;
        }
        if (seen.rows == 0) {
            if (since.elapsed() < 500) return false;
            seen.rows = list->count() - firstRow;
            seen.atOnce = coverRequests();
            standin_.reset();
            return false;
        }
        for (int row = firstRow; row < list->count(); ++row)
            if (list->item(row)->icon().isNull()) return false;
        for (int row = firstRow; row < list->count(); ++row)
            for (const QSize& size : list->item(row)->icon().availableSizes()) seen.icons.push_back(size);
        return true;
    }

    testsupport::TemporaryFolder folder_{"trovex-update-window"};
    // The shared application: the on-line requests ask its delegate for the service addresses.
    CBApplication& app_ = CBApplication::shared();
    CBMovieApplicationDelegate delegate_{std::make_shared<CBMovieRegistryRows>(), app_};
    testsupport::StandinServer standin_;
    testsupport::ScriptedMessageService messages_;
    std::shared_ptr<CBDocument> document_;
    std::unique_ptr<QWidget> main_;
    std::vector<platform::ObjectPtr> selected_;
};

TEST_F(OnlineWindowsTest, TheUpdateRunsAsASheetReportsAndSaves) {
    // The third item's details come late, so the window can be looked at mid-run.
    standin_.fault({{"pattern", "<id>1003</id>"}, {"fault", "delay"}, {"count", 1}, {"delayMs", 800}});
    CBOnlineCommands::updateItems(*document_);
    std::shared_ptr<CBUpdateAutomatically> run = CBOnlineCommands::updateController();
    ASSERT_TRUE(run);
    ASSERT_TRUE(uitest::pumpUntil([&] { return run->itemsProcessed() >= 2; }, std::chrono::seconds(10)));
    QWidget* window = shownWindowNamed(QStringLiteral("UpdateProgressWindow"));
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->findChild<QLabel*>(QStringLiteral("secondLine"))->text(), QStringLiteral("2 Items retrieved"));
    uitest::saveScreenshot(window, "update-progress");
    // The connection test's text, in a sheet, whatever it is.
    window->findChild<QPushButton*>(QStringLiteral("testConnection"))->click();
    ASSERT_EQ(reports().size(), 1u);
    EXPECT_EQ(reports()[0].message, "Test Connection");
    EXPECT_EQ(reports()[0].informativeText, "Connection OK");
    EXPECT_EQ(reports()[0].buttons, std::vector<std::string>{"OK"});
    EXPECT_TRUE(reports()[0].sheet);
    ASSERT_TRUE(uitest::pumpUntil([&] { return !CBOnlineCommands::updateController(); }, std::chrono::seconds(10)));
    ASSERT_EQ(reports().size(), 2u);
    EXPECT_EQ(reports()[1].informativeText, "3 items updated successfully.");
    EXPECT_EQ(shownWindowNamed(QStringLiteral("UpdateProgressWindow")), nullptr);
    EXPECT_FALSE(document_->managedObjectContext()->hasChanges());
    for (int n = 0; n < 3; ++n) EXPECT_FALSE(selected_[n]->valueForKey("Plot").isNull()) << n;
}

// "Only when empty" (every update preference 1) fills a movie that has no cover and no crew, keeps its own plot,
// and says so.
TEST_F(OnlineWindowsTest, OnlyWhenEmptyFillsAMissingCoverAndCrewAndKeepsTheRest) {
    platform::ObjectPtr movie = selected_[0];
    movie->setValueForKey(Value("A plot of its own"), "Plot");
    movie->setValueForKey(Value(), "FrontCover");
    for (platform::ManagedObject* credit : dynamic_cast<platform::ManagedObject*>(movie.get())->relatedObjects("Crew"))
        document_->managedObjectContext()->deleteObject(*credit);
    ASSERT_TRUE(document_->managedObjectContext()->save());
    selected_ = {movie};
    const std::string store = *document_->fileURL() + "/" + document_->storeFileName();
    const std::string movieRow =
        "(SELECT _pk FROM Item WHERE KWOID = '1001' AND _entity = (SELECT number FROM "
        "_entities WHERE name = 'Movie'))";
    auto crewCount = [&] {
        return testsupport::sqliteQuery(store, "SELECT count(*) FROM Item WHERE _to_Movie = " + movieRow +
                                                   " AND _entity = (SELECT number FROM _entities WHERE name = 'Crew')");
    };
    ASSERT_EQ(crewCount(), "0\n");
    CBOnlineCommands::updateItems(*document_);
    ASSERT_TRUE(uitest::pumpUntil([&] { return !CBOnlineCommands::updateController(); }, std::chrono::seconds(15)));
    ASSERT_FALSE(reports().empty());
    EXPECT_EQ(reports().back().informativeText, "1 item updated successfully.");
    EXPECT_EQ(crewCount(), "2\n");
    EXPECT_EQ(testsupport::sqliteQuery(store, "SELECT FrontCover <> '' FROM Item WHERE _pk = " + movieRow), "1\n");
    EXPECT_EQ(testsupport::sqliteQuery(store, "SELECT Plot FROM Item WHERE _pk = " + movieRow), "A plot of its own\n");
}

// An update whose image folder cannot be made (a plain file stands where it must be): the details are
// updated, and the report names the movie and the pictures it did not get, with the reason.
TEST_F(OnlineWindowsTest, AnUpdateNamesThePicturesItCouldNotStoreWithTheReason) {
    platform::ObjectPtr movie = selected_[0];
    movie->setValueForKey(Value(), "FrontCover");
    ASSERT_TRUE(document_->managedObjectContext()->save());
    selected_ = {movie};
    const std::string images = document_->internalCoverDirectory();
    std::filesystem::remove_all(images);
    std::ofstream(images) << "not a folder";
    CBOnlineCommands::updateItems(*document_);
    ASSERT_TRUE(uitest::pumpUntil([&] { return !CBOnlineCommands::updateController(); }, std::chrono::seconds(15)));
    ASSERT_FALSE(reports().empty());
    const CBAlert report = reports().back();
    EXPECT_EQ(report.message, "Items Updated");
    EXPECT_EQ(report.style, CBAlertStyle::Warning);
    const std::string& text = report.informativeText;
    EXPECT_EQ(text.rfind("1 item updated successfully.\n\nThis item was updated without these pictures:", 0), 0u)
        << text;
    EXPECT_NE(text.find("\"" + movie->valueForKey("Title").stringValue() + "\": front cover"), std::string::npos)
        << text;
    EXPECT_NE(text.find("The image folder \"" + images + "\" is not a folder."), std::string::npos) << text;
    const std::string store = *document_->fileURL() + "/" + document_->storeFileName();
    EXPECT_EQ(testsupport::sqliteQuery(store,
                                       "SELECT ifnull(FrontCover, '') || '|' || (Plot IS NOT NULL) FROM Item "
                                       "WHERE KWOID = '1001'"),
              "|1\n");
}

TEST_F(OnlineWindowsTest, TheIMDbRatingsRunModallyAndReportBothCounts) {
    standin_.fault({{"pattern", "imdbupdate"}, {"fault", "delay"}, {"count", 1}, {"delayMs", 500}});
    bool pictured = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (QWidget* window = shownWindowNamed(QStringLiteral("UpdateIMDb")); window && !pictured) {
            uitest::saveScreenshot(window, "update-imdb");
            pictured = true;
        }
    });
    watch.start(50);
    CBOnlineCommands::updateItemsIMDbInfo(*document_);  // returns when the window has closed
    EXPECT_TRUE(pictured);
    ASSERT_EQ(reports().size(), 1u);
    EXPECT_EQ(reports()[0].message, "Items Updated");
    EXPECT_EQ(reports()[0].informativeText,
              "3 items updated with IMDb Rating.\n3 items updated with amount of IMDb Votes.");
    EXPECT_EQ(selected_[0]->valueForKey("ImdbRating").stringValue(), "5.0");
    EXPECT_FALSE(document_->managedObjectContext()->hasChanges());
}

// Items > Update IMDb Ratings for a movie without an on-line id, the offer to link it declined: no rating window
// and no report that it is up to date, since it was never checked.
TEST_F(OnlineWindowsTest, TheIMDbRatingsOfAnUnlinkedSelectionShowNoWindow) {
    selected_ = {selected_.back()};
    bool windowShown = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (QWidget* window = shownWindowNamed(QStringLiteral("UpdateIMDb"))) {
            windowShown = true;
            window->close();
        }
    });
    watch.start(20);
    messages_.answerAlert(1);  // No: do not link it first
    CBSubsystemSeams::shared().windowCommands.at("updateItemIMDbInfoAutomatically:")();
    uitest::pumpFor(std::chrono::milliseconds(200));
    watch.stop();
    EXPECT_FALSE(windowShown);
    ASSERT_EQ(reports().size(), 1u);
    EXPECT_EQ(reports()[0].message, "Unlinked Movies Found");
}

// Escape closes the find-cover window as its close button does: the command that opened it goes on, with no picture.
TEST_F(OnlineWindowsTest, EscapeClosesTheFindCoverWindowAndItsCommandGoesOn) {
    bool escaped = false;
    bool forced = false;
    // Should Escape leave the window's session running unseen, the test ends it rather than wait for ever: ten
    // seconds after the Escape (a loaded machine may take most of a minute to show the window).
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QTimer drive;
    QObject::connect(&drive, &QTimer::timeout, [&] {
        std::optional<FindCoverControls> shown = shownFindCover();
        if (!escaped && shown) {
            escaped = true;
            watchdog.start(10000);
            QTest::keyClick(shown->field, Qt::Key_Escape);
        }
    });
    QObject::connect(&watchdog, &QTimer::timeout, [&] {
        for (QWidget* window : QApplication::topLevelWidgets())
            if (window->objectName() == QStringLiteral("SearchImages") && !forced) {
                forced = true;
                window->show();  // a hidden window's close would not reach its controller
                window->close();
            }
    });
    watchdog.start(60000);
    drive.start(50);
    std::optional<std::string> path = CBFindCover::findCover(selected_[0], CBFindCover::kFront);
    drive.stop();
    EXPECT_TRUE(escaped);
    EXPECT_FALSE(forced) << "Escape hid the window but its session went on";
    EXPECT_FALSE(path);
}

TEST_F(OnlineWindowsTest, TheFindCoverWindowSearchesCropsAndHandsOverThePicture) {
    // The window as the find-cover opener runs it, driven while it is up.
    std::vector<std::string> steps;
    QTimer drive;
    QObject::connect(&drive, &QTimer::timeout, [&] {
        std::optional<FindCoverControls> shown = shownFindCover();
        if (!shown) return;
        auto [window, list, view, field, crop, use] = *shown;
        // The thumbnails and the large picture arrive by separate requests: the crop waits for the picture
        // itself, not for the placeholder shown before it.
        if (steps.empty() && list->count() > 0 && !list->item(0)->icon().isNull() && view->hasPicture()) {
            uitest::saveScreenshot(window, "find-cover");
            steps.push_back("searched " + std::to_string(list->count()));
            view->setSelection(QRect(10, 20, 100, 50));
            crop->click();
            steps.push_back("cropped");
            use->click();
            steps.push_back("used");
        }
    });
    // The first picture's thumbnail comes at once, the picture itself late.
    standin_.fault({{"pattern", "/covers/1001-1f.jpg"}, {"fault", "delay"}, {"count", 1}, {"delayMs", 0}});
    standin_.fault({{"pattern", "/covers/1001-1f.jpg"}, {"fault", "delay"}, {"count", 1}, {"delayMs", 700}});
    ASSERT_TRUE(platform::UserDefaults::standard().setObject(Value(true), "kPreferencesAutoStartSearchImages"));
    // The first catalogue movie's id among its keywords finds its covers.
    selected_[0]->setValueForKey(Value("1001"), "Title");
    drive.start(50);
    std::optional<std::string> path = CBFindCover::findCover(selected_[0], CBFindCover::kPoster);
    drive.stop();
    ASSERT_GE(steps.size(), 3u);
    EXPECT_EQ(steps[0].rfind("searched ", 0), 0u);
    ASSERT_TRUE(path);
    auto written = platform::decodeImageFile(*path);
    ASSERT_TRUE(written);
    EXPECT_EQ(written->width(), 100u);
    EXPECT_EQ(written->height(), 50u);
    std::remove(path->c_str());
}

// The picture chosen is the picture used: Use pressed while the chosen picture is still on its way waits for it
// behind a sheet and writes it, not the picture shown before.
TEST_F(OnlineWindowsTest, TheFindCoverWindowUsesThePictureChosenEvenWhileItLoads) {
    enum Step { Searching, Chosen };
    Step step = Searching;
    int other = -1, ticks = 0;
    bool sheetShown = false, previousShownWhileLoading = true;
    QTimer drive;
    QObject::connect(&drive, &QTimer::timeout, [&] {
        QWidget* shown = shownWindowNamed(QStringLiteral("SearchImages"));
        if (!shown) return;
        auto* list = shown->findChild<QListWidget*>(QStringLiteral("resultThumbnailImageBrowserView"));
        auto* view = shown->findChild<CBCropImageView*>(QStringLiteral("fullImage"));
        // A step that never comes fails the test instead of leaving the window up.
        if (++ticks > 400) {
            ADD_FAILURE() << "stuck at step " << step << " with " << list->count() << " pictures";
            shown->close();
            return;
        }
        switch (step) {
            case Searching:
                if (list->count() < 2 || !view->hasPicture()) return;
                for (int row = 0; row < list->count(); ++row)
                    if (list->item(row)->icon().isNull()) return;
                // The next movie's first picture.
                for (int row = 1; row < list->count() && other < 0; ++row)
                    if (list->item(row)->text() != list->item(0)->text()) other = row;
                if (other < 0) return;
                // Chosen and used in one go: the chosen picture has not come yet.
                list->setCurrentRow(other);
                previousShownWhileLoading = view->hasPicture();
                shown->findChild<QPushButton*>(QStringLiteral("useButton"))->click();
                if (auto* sheet = shown->findChild<QProgressDialog*>(QStringLiteral("progressView"));
                    sheet && sheet->isVisible()) {
                    sheetShown = true;
                    uitest::saveScreenshot(shown, "find-cover-use-waits");
                }
                step = Chosen;
                return;
            case Chosen: return;
        }
    });
    ASSERT_TRUE(platform::UserDefaults::standard().setObject(Value(true), "kPreferencesAutoStartSearchImages"));
    // The item's barcode finds movie 1001, its title 1003 and 1004, whose front covers differ in size.
    selected_[0]->setValueForKey(Value("1003 1004"), "Title");
    drive.start(50);
    std::optional<std::string> path = CBFindCover::findCover(selected_[0], CBFindCover::kFront);
    drive.stop();
    ASSERT_EQ(step, Chosen);
    EXPECT_FALSE(previousShownWhileLoading) << "the previous picture goes as soon as another is chosen";
    EXPECT_TRUE(sheetShown);
    ASSERT_TRUE(path);
    auto written = platform::decodeImageFile(*path);
    ASSERT_TRUE(written);
    // The chosen movie (1003) has a cover of its own size; the one shown before (1001) is 600 x 900.
    EXPECT_EQ(written->width(), 421u) << "the chosen movie's picture, not the one shown before";
    EXPECT_EQ(written->height(), 632u);
    std::remove(path->c_str());
}

// Items > Search Images: Return typed in the keyword field searches and nothing more (the window stays up), and
// Use, pressed once the new results are shown or while they are still coming, takes the first of them, never the
// picture chosen before the search. A Use waiting on a search that fails is dropped; the person then chooses again
// among the pictures still shown.
TEST_F(OnlineWindowsTest, ReturnInTheFindCoverKeywordsSearchesAndUseTakesTheFirstNewPicture) {
    ASSERT_TRUE(platform::UserDefaults::standard().setObject(Value(true), "kPreferencesAutoStartSearchImages"));
    // The unlinked movie, whose title finds movie 1004 (a 420 x 630 cover); 1003's covers are 421 x 632.
    platform::ObjectPtr movie = selected_.back();
    movie->setValueForKey(Value("1004"), "Title");
    ASSERT_TRUE(document_->managedObjectContext()->save());
    selected_ = {movie};
    const std::string store = *document_->fileURL() + "/" + document_->storeFileName();
    struct Case {
        const char* name;
        bool useWhileSearching;
        bool searchFails;
        uint32_t width, height;  // of the cover stored
    };
    for (const Case& c : {Case{"Use after the new results", false, false, 421, 632},
                          Case{"Use while the search runs", true, false, 421, 632},
                          Case{"Use while a search runs that fails", true, true, 420, 630}}) {
        SCOPED_TRACE(c.name);
        enum Step { FirstResults, Searched, Used };
        Step step = FirstResults;
        int ticks = 0;
        bool stayedUpAfterReturn = false;
        QString firstBefore;
        QTimer drive;
        QObject::connect(&drive, &QTimer::timeout, [&] {
            std::optional<FindCoverControls> shown = shownFindCover();
            if (!shown) return;
            auto [window, list, view, field, crop, use] = *shown;
            if (++ticks > 400) {
                ADD_FAILURE() << "stuck at step " << step;
                window->close();
                return;
            }
            auto* sheet = window->findChild<QProgressDialog*>(QStringLiteral("progressView"));
            switch (step) {
                case FirstResults:
                    if (list->count() == 0 || !view->hasPicture()) return;
                    firstBefore = list->item(0)->text();
                    if (c.searchFails) standin_.fault({{"pattern", "1003"}, {"fault", "dropped"}, {"count", 1}});
                    field->setFocus();
                    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
                    QTest::keyClicks(field, QStringLiteral("1003"));
                    QTest::keyClick(field, Qt::Key_Return);
                    stayedUpAfterReturn = window->isVisible();
                    if (c.useWhileSearching && stayedUpAfterReturn) use->click();
                    step = Searched;
                    return;
                case Searched:
                    if (list->count() == 0 || !view->hasPicture() || (sheet && sheet->isVisible())) return;
                    // A failed search leaves the earlier results; a good one shows the new ones, the first chosen.
                    EXPECT_EQ(list->item(0)->text() == firstBefore, c.searchFails);
                    if (!c.searchFails) {
                        EXPECT_EQ(list->currentRow(), 0);
                    }
                    use->click();
                    step = Used;
                    return;
                case Used: return;
            }
        });
        drive.start(50);
        CBSubsystemSeams::shared().windowCommands.at("searchImages:")();  // returns when the window has closed
        drive.stop();
        EXPECT_TRUE(stayedUpAfterReturn) << "Return pressed Use as well";

        const std::string cover = testsupport::sqliteQuery(
            store,
            "SELECT FrontCover FROM Item WHERE Title = '1004' AND _entity = (SELECT number FROM _entities "
            "WHERE name = 'Movie')");
        ASSERT_NE(cover, "\n");
        auto* item = dynamic_cast<CBMovie*>(movie.get());
        ASSERT_TRUE(item && item->frontCoverImageLocation());
        auto written = platform::decodeImageFile(*item->frontCoverImageLocation());
        ASSERT_TRUE(written);
        EXPECT_EQ(written->width(), c.width);
        EXPECT_EQ(written->height(), c.height);
        movie->setValueForKey(Value(), "FrontCover");
        ASSERT_TRUE(document_->managedObjectContext()->save());
    }
}

// A picture that cannot be loaded (here one the service names without an address) shows the "image not found"
// placeholder, and Use then writes no file: the placeholder is no cover.
// A reply naming twenty thousand images shows the forty a search asks for; their thumbnails are downloaded a few at
// a time (with the chosen picture beside them), and each is kept at its icon's size.
TEST_F(OnlineWindowsTest, TheFindCoverWindowShowsTheImagesAskedForAndFetchesTheirThumbnailsAFewAtATime) {
    holdManyImages();
    HeldThumbnails seen;
    QElapsedTimer since;
    bool used = false;
    QTimer drive;
    QObject::connect(&drive, &QTimer::timeout, [&] {
        std::optional<FindCoverControls> shown = shownFindCover();
        if (!shown || used || !driveHeldThumbnails(shown->list, 0, seen, since)) return;
        if (seen.icons.empty()) {  // given up: the window is closed
            used = true;
            shown->window->close();
            return;
        }
        if (!shown->view->hasPicture()) return;
        used = true;
        shown->use->click();
    });
    ASSERT_TRUE(platform::UserDefaults::standard().setObject(Value(true), "kPreferencesAutoStartSearchImages"));
    drive.start(50);
    std::optional<std::string> path = CBFindCover::findCover(selected_[0], CBFindCover::kFront);
    drive.stop();
    EXPECT_EQ(seen.rows, CBImageSearch::kMaxResults);
    EXPECT_GE(seen.atOnce, 2u);
    EXPECT_LE(seen.atOnce, CBImageFetch::ThumbnailQueue::kAtOnce + 1);
    ASSERT_EQ(seen.icons.size(), size_t(CBImageSearch::kMaxResults));
    for (const QSize& icon : seen.icons)
        EXPECT_TRUE(icon.width() <= 96 && icon.height() == 96) << icon.width() << " x " << icon.height();
    ASSERT_TRUE(path);
    std::remove(path->c_str());
}

TEST_F(OnlineWindowsTest, AFindCoverPictureThatCannotBeLoadedShowsImageNotFoundAndIsNotUsed) {
    bool notFound = false;
    QTimer drive;
    QObject::connect(&drive, &QTimer::timeout, [&] {
        QWidget* shown = shownWindowNamed(QStringLiteral("SearchImages"));
        if (!shown || notFound) return;
        auto* list = shown->findChild<QListWidget*>(QStringLiteral("resultThumbnailImageBrowserView"));
        auto* view = shown->findChild<CBCropImageView*>(QStringLiteral("fullImage"));
        if (list->count() == 0 || !view->showsNotFound()) return;
        notFound = true;
        uitest::saveScreenshot(shown, "find-cover-not-found");
        shown->findChild<QPushButton*>(QStringLiteral("useButton"))->click();
    });
    ASSERT_TRUE(platform::UserDefaults::standard().setObject(Value(true), "kPreferencesAutoStartSearchImages"));
    selected_[0]->setValueForKey(Value("oddimages"), "Title");
    drive.start(50);
    std::optional<std::string> path = CBFindCover::findCover(selected_[0], CBFindCover::kFront);
    drive.stop();
    EXPECT_TRUE(notFound);
    EXPECT_FALSE(path);
}

TEST_F(OnlineWindowsTest, ASubmissionRunsAsASheetAndOpensTheReportPage) {
    std::vector<std::string> opened;
    CBApplicationDelegate::setWebPageOpener([&](const std::string& url) { opened.push_back(url); });
    standin_.fault({{"pattern", "submit.php"}, {"fault", "delay"}, {"count", 1}, {"delayMs", 300}});
    ASSERT_TRUE(CBSubsystemSeams::shared().submitMovie);
    CBSubsystemSeams::shared().submitMovie(selected_[3]);
    QWidget* sheet = nullptr;
    ASSERT_TRUE(uitest::pumpUntil([&] { return (sheet = shownWindowNamed(QStringLiteral("SubmitProgressWindow"))); }));
    EXPECT_EQ(sheet->findChild<QLabel*>(QStringLiteral("progressMessage"))->text().left(12),
              QStringLiteral("Submitting: "));
    uitest::saveScreenshot(sheet, "submit-progress");
    ASSERT_TRUE(uitest::pumpUntil([&] { return !opened.empty(); }, std::chrono::seconds(10)));
    ASSERT_EQ(reports().size(), 1u);
    EXPECT_EQ(reports()[0].informativeText, "1 item submitted successfully.");
    EXPECT_NE(opened[0].find("movie?id=5001"), std::string::npos) << opened[0];
    EXPECT_TRUE(uitest::pumpUntil([&] { return !shownWindowNamed(QStringLiteral("SubmitProgressWindow")); }));
    CBApplicationDelegate::setWebPageOpener(nullptr);
}

TEST_F(OnlineWindowsTest, TheLinkCommandLinksTheSelectedMovieToItsOnlineEntry) {
    selected_[3]->setValueForKey(Value("Night Harbor"), "Title");
    selected_[3]->setValueForKey(Value(), "UPC");
    ASSERT_TRUE(CBSubsystemSeams::shared().hasWindowCommand("linkItems:"));
    ASSERT_TRUE(CBSubsystemSeams::shared().hasWindowCommand("tableMenuLinkItems:"));
    bool linked = false;
    QTimer drive;
    QObject::connect(&drive, &QTimer::timeout, [&] {
        QWidget* shown = shownWindowNamed(QStringLiteral("Link"));
        if (!shown || linked) return;
        auto* table = shown->findChild<QTableWidget*>(QStringLiteral("searchTableView"));
        auto* link = shown->findChild<QPushButton*>(QStringLiteral("linkButton"));
        if (!link->isEnabled()) return;
        EXPECT_EQ(table->item(0, 2)->text(), QStringLiteral("1 match found and auto-selected"));
        EXPECT_GT(shown->findChild<QTreeWidget*>(QStringLiteral("resultTableView"))->topLevelItemCount(), 0);
        uitest::saveScreenshot(shown, "link-window");
        linked = true;
        link->click();
    });
    drive.start(50);
    EXPECT_TRUE(CBSubsystemSeams::shared().performWindowCommand("linkItems:"));  // returns when the window has closed
    drive.stop();
    EXPECT_TRUE(linked);
    EXPECT_EQ(selected_[3]->valueForKey("KWOID").stringValue(), "1001");
    EXPECT_FALSE(document_->managedObjectContext()->hasChanges());
    EXPECT_EQ(shownWindowNamed(QStringLiteral("Link")), nullptr);
}

// A click on the second candidate shows it in the result pane at once, without a request for its details; Link
// then links the movie shown, as the store says.
TEST_F(OnlineWindowsTest, AClickedCandidateIsShownWithoutAFetchAndLinked) {
    selected_[3]->setValueForKey(Value("Orchard"), "Title");
    selected_[3]->setValueForKey(Value(), "UPC");
    ASSERT_TRUE(document_->managedObjectContext()->save());
    QString second;
    size_t requestsAtClick = 0;
    int ticksSinceClick = -1;
    bool linked = false;
    QTimer drive;
    QObject::connect(&drive, &QTimer::timeout, [&] {
        QWidget* shown = shownWindowNamed(QStringLiteral("Link"));
        if (!shown || linked) return;
        auto* outline = shown->findChild<QTreeWidget*>(QStringLiteral("resultTableView"));
        auto* pane = shown->findChild<CBDetailsBrowser*>(QStringLiteral("resultWebView"));
        auto* link = shown->findChild<QPushButton*>(QStringLiteral("linkButton"));
        if (ticksSinceClick < 0) {
            // The first candidate is chosen and its details shown when the window opens.
            if (outline->topLevelItemCount() < 2 || !link->isEnabled() ||
                !pane->toPlainText().contains(outline->topLevelItem(0)->text(1)) || !pane->refusedResources().isEmpty())
                return;
            QTreeWidgetItem* item = outline->topLevelItem(1);
            second = item->text(1);
            requestsAtClick = standin_.journal().size();
            const QPoint at(outline->header()->sectionViewportPosition(1) + 5,
                            outline->visualItemRect(item).center().y());
            QTest::mouseClick(outline->viewport(), Qt::LeftButton, {}, at);
            EXPECT_TRUE(pane->toPlainText().contains(second)) << pane->toPlainText().toStdString();
            ticksSinceClick = 0;
            return;
        }
        if (++ticksSinceClick < 6) return;
        EXPECT_EQ(standin_.journal().size(), requestsAtClick) << "shown without a request";
        EXPECT_TRUE(pane->toPlainText().contains(second));
        uitest::saveScreenshot(shown, "link-window-second-candidate");
        linked = true;
        link->click();
    });
    drive.start(50);
    EXPECT_TRUE(CBSubsystemSeams::shared().performWindowCommand("linkItems:"));
    drive.stop();
    ASSERT_TRUE(linked);
    // The candidates are the catalogue's "<word> Orchard" movies, numbered from 1011 in the order of their words.
    const QStringList words = {QStringLiteral("Night"),  QStringLiteral("Silver"),  QStringLiteral("Broken"),
                               QStringLiteral("Quiet"),  QStringLiteral("Crimson"), QStringLiteral("Lost"),
                               QStringLiteral("Frozen"), QStringLiteral("Golden"),  QStringLiteral("Hidden"),
                               QStringLiteral("Last")};
    const int word = static_cast<int>(words.indexOf(second.section(QLatin1Char(' '), 0, 0)));
    ASSERT_GE(word, 0) << second.toStdString();
    EXPECT_EQ(uitest::sqlite(*document_->documentStoreURLFromPath(document_->fileURL()),
                             uitest::movieRows("KWOID") + " AND Title = 'Orchard'"),
              std::to_string(1011 + word) + "\n");
}

TEST_F(OnlineWindowsTest, TheLinkWindowsMenusOfferTheTemplatesAndLinkOnlyWithAResultList) {
    CBTemplateManager& templates = CBTemplateManager::sharedManager();
    const std::shared_ptr<const CBTemplateSubItem> before = templates.previewTemplate();
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    const Value beforeName = defaults.objectForKey("kPreferencesDefaultPreviewTemplate");
    const Value beforeVariant = defaults.objectForKey("kPreferencesDefaultPreviewTemplateVariant");
    selected_[3]->setValueForKey(Value("Night Harbor"), "Title");
    selected_[3]->setValueForKey(Value(), "UPC");
    auto enabled = [](QMenu* menu, const char* action) {
        QAction* item = menu->findChild<QAction*>(QString::fromLatin1(action));
        return item && item->isEnabled();
    };
    bool done = false;
    QTimer drive;
    QObject::connect(&drive, &QTimer::timeout, [&] {
        QWidget* shown = shownWindowNamed(QStringLiteral("Link"));
        if (!shown || done || !shown->findChild<QPushButton*>(QStringLiteral("linkButton"))->isEnabled()) return;
        done = true;
        [&] {
            auto* table = shown->findChild<QTableWidget*>(QStringLiteral("searchTableView"));
            emit table->customContextMenuRequested(QPoint(5, 5));
            auto* tableMenu = shown->findChild<QMenu*>(QStringLiteral("searchTableMenu"));
            ASSERT_TRUE(tableMenu);
            EXPECT_TRUE(enabled(tableMenu, "linkSelected:"));
            EXPECT_TRUE(enabled(tableMenu, "resetSelected:"));
            tableMenu->close();

            // Both panes offer the view templates; a choice becomes the preview template and the user's default.
            auto* pane = shown->findChild<CBDetailsBrowser*>(QStringLiteral("resultWebView"));
            emit pane->customContextMenuRequested(QPoint(20, 20));
            auto* menu = shown->findChild<QMenu*>(QStringLiteral("previewMenu"));
            ASSERT_TRUE(menu && menu->isVisible());
            QAction* dark = nullptr;
            QMenu* variants = nullptr;
            for (QAction* entry : menu->actions())
                if (entry->text() == QStringLiteral("Flex") && entry->menu())
                    for (QAction* variant : entry->menu()->actions())
                        if (variant->text() == QStringLiteral("Dark")) {
                            dark = variant;
                            variants = entry->menu();
                        }
            ASSERT_TRUE(dark);
            uitest::saveScreenshot(menu, "link-window-template-menu");
            variants->show();
            uitest::saveScreenshot(variants, "link-window-template-variants");
            variants->hide();
            dark->trigger();
            menu->close();
            EXPECT_EQ(defaults.stringForKey("kPreferencesDefaultPreviewTemplate"), "Flex");
            EXPECT_EQ(defaults.stringForKey("kPreferencesDefaultPreviewTemplateVariant"), "Dark");
            ASSERT_TRUE(templates.previewTemplate());
            EXPECT_EQ(templates.previewTemplate()->defaultDescription(), "Dark");
            EXPECT_TRUE(pane->toPlainText().contains(QStringLiteral("Night Harbor"))) << "the candidate shown again";
            // The candidate's web cover is fetched into a file and shown, not left as a broken image.
            EXPECT_TRUE(uitest::pumpUntil([&] { return pane->refusedResources().isEmpty(); }))
                << pane->refusedResources().join(QLatin1Char(' ')).toStdString();
            uitest::saveScreenshot(shown, "link-window-panes");

            // Without a result list the menu's Link waits for one.
            tableMenu->findChild<QAction*>(QStringLiteral("resetSelected:"))->trigger();
            emit table->customContextMenuRequested(QPoint(5, 5));
            EXPECT_FALSE(enabled(tableMenu, "linkSelected:"));
            EXPECT_TRUE(enabled(tableMenu, "searchSelected:"));
            tableMenu->close();
        }();
        // Closed whatever the checks found.
        shown->findChild<QPushButton*>(QStringLiteral("cancelButton"))->click();
    });
    drive.start(50);
    EXPECT_TRUE(CBSubsystemSeams::shared().performWindowCommand("linkItems:"));
    drive.stop();
    EXPECT_TRUE(done);
    templates.setPreviewTemplate(before);
    (void)defaults.setObject(beforeName, "kPreferencesDefaultPreviewTemplate");
    (void)defaults.setObject(beforeVariant, "kPreferencesDefaultPreviewTemplateVariant");
}

// After adding media files the link window opens to link and update the new movies; Cancel there ends it all,
// without an update that would report that nothing changed.
TEST_F(OnlineWindowsTest, CancelInTheLinkWindowAfterAddingFilesEndsWithoutAReport) {
    selected_[3]->setValueForKey(Value("Night Harbor"), "Title");
    selected_ = {selected_[3]};  // the new, unlinked movie
    bool cancelled = false;
    QTimer drive;
    QObject::connect(&drive, &QTimer::timeout, [&] {
        QWidget* shown = shownWindowNamed(QStringLiteral("Link"));
        if (!shown || cancelled) return;
        cancelled = true;
        shown->findChild<QPushButton*>(QStringLiteral("cancelButton"))->click();
    });
    drive.start(50);
    CBOnlineCommands::linkAndUpdateSelectedRootItems(*document_);  // what the add-files window calls
    drive.stop();
    ASSERT_TRUE(cancelled);
    uitest::pumpFor(std::chrono::milliseconds(300));
    EXPECT_EQ(CBOnlineCommands::updateController(), nullptr);
    EXPECT_EQ(shownWindowNamed(QStringLiteral("UpdateProgressWindow")), nullptr);
    for (const CBAlert& alert : reports()) EXPECT_NE(alert.message, "No Items Updated") << alert.informativeText;
}

TEST_F(OnlineWindowsTest, EachRunOfTheLinkWindowAlertsItsConnectionFailureAgain) {
    selected_[3]->setValueForKey(Value("Night Harbor"), "Title");
    (void)platform::UserDefaults::standard().setObject(
        Value("http://127.0.0.1:" + std::to_string(testsupport::closedLoopbackPort())), "kServiceHostMovieXML");
    auto connectionAlerts = [this] {
        size_t count = 0;
        for (const CBAlert& alert : messages_.alerts()) count += alert.message == "Internet Connection Error";
        return count;
    };
    for (size_t run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        int ticks = 0;
        QTimer drive;
        QObject::connect(&drive, &QTimer::timeout, [&] {
            QWidget* shown = shownWindowNamed(QStringLiteral("Link"));
            // The window closes once its search has failed and been alerted, or after ten seconds regardless.
            if (!shown || (connectionAlerts() < run && ++ticks < 200)) return;
            shown->findChild<QPushButton*>(QStringLiteral("cancelButton"))->click();
        });
        drive.start(50);
        EXPECT_TRUE(CBSubsystemSeams::shared().performWindowCommand("linkItems:"));
        drive.stop();
        EXPECT_EQ(connectionAlerts(), run) << "every window run tells of its own failed connection";
    }
}

// The candidate's details name, ahead of the movie, the hit with its own edition's barcode and format: the movie
// added has the barcode submitted and the format picked all the same.
TEST_F(OnlineWindowsTest, ASubmissionOfAnUnknownBarcodeAddsTheMovieItNames) {
    selected_[3]->setValueForKey(Value(), "Title");
    selected_[3]->setValueForKey(Value("123456789012"), "UPC");
    const size_t before = document_->allRootObjects().size();
    standin_.fault({{"pattern", "<action>detail</action>"}, {"fault", "hitdetails"}, {"count", 0}});
    uitest::MissingBarcodeDriver driver(QStringLiteral("Night Harbor"), QStringLiteral("Blu-ray"), "missing-barcode");
    CBOnlineCommands::linkSelectedRootItems(*document_);
    ASSERT_EQ(driver.steps().size(), 2u);
    ASSERT_EQ(document_->allRootObjects().size(), before + 1);
    std::shared_ptr<CBMovie> added;
    for (const auto& object : document_->allRootObjects())
        if (object != selected_[3] && object->valueForKey("UPC").stringValue() == "123456789012")
            added = std::dynamic_pointer_cast<CBMovie>(object);
    ASSERT_TRUE(added);
    EXPECT_EQ(added->valueForKey("Title").stringValue(), "Night Harbor");
    EXPECT_EQ(added->valueForKey("KwoMediaID").stringValue(), "9123456");
    ASSERT_TRUE(added->primaryFormat());
    EXPECT_EQ(added->primaryFormat()->displayName(), "Blu-ray");
    EXPECT_TRUE(selected_[3]->valueForKey("KWOID").isNull());
    EXPECT_FALSE(document_->managedObjectContext()->hasChanges());
    const std::string store = *document_->fileURL() + "/" + document_->storeFileName();
    EXPECT_EQ(testsupport::sqliteQuery(store, "SELECT UPC FROM Item WHERE _pk = " + std::to_string(added->savedKey())),
              "123456789012\n");
    bool submittedFormat = false;
    for (const auto& entry : standin_.journal())
        if (entry["path"] == "/xml/movies/missing.php" && entry["decoded"].is_string())
            submittedFormat = entry["decoded"].get<std::string>().find("<formatid>2</formatid>") != std::string::npos;
    EXPECT_TRUE(submittedFormat);
}

// The missing-barcode window does the same with the covers found for the barcode: forty rows, a few downloads at a
// time, each thumbnail kept at its icon's size.
TEST_F(OnlineWindowsTest, TheMissingBarcodeWindowShowsTheCoversAskedForAndFetchesThemAFewAtATime) {
    selected_[3]->setValueForKey(Value(), "Title");
    selected_[3]->setValueForKey(Value("123456789012"), "UPC");
    holdManyImages();
    HeldThumbnails seen;
    QElapsedTimer since;
    bool cancelled = false;
    QTimer drive;
    QObject::connect(&drive, &QTimer::timeout, [&] {
        // The link window the missing-barcode window came from is closed too once it is done.
        if (QWidget* link = shownWindowNamed(QStringLiteral("Link")); link && cancelled) {
            link->findChild<QPushButton*>(QStringLiteral("cancelButton"))->click();
            return;
        }
        QWidget* shown = shownWindowNamed(QStringLiteral("MovieMissingBarcode"));
        if (!shown || cancelled) return;
        auto* list = shown->findChild<QListWidget*>(QStringLiteral("resultThumbnailImageBrowserView"));
        // The first row is the window's own "no cover" picture.
        if (!driveHeldThumbnails(list, 1, seen, since)) return;
        cancelled = true;
        shown->findChild<QPushButton*>(QStringLiteral("cancelButton"))->click();
    });
    drive.start(50);
    CBOnlineCommands::linkSelectedRootItems(*document_);
    drive.stop();
    ASSERT_TRUE(cancelled);
    EXPECT_EQ(seen.rows, CBImageSearch::kMaxResults);
    EXPECT_GE(seen.atOnce, 1u);
    EXPECT_LE(seen.atOnce, CBImageFetch::ThumbnailQueue::kAtOnce);
    ASSERT_EQ(seen.icons.size(), size_t(CBImageSearch::kMaxResults));
    for (const QSize& icon : seen.icons)
        EXPECT_TRUE(icon.width() <= 70 && icon.height() <= 85) << icon.width() << " x " << icon.height();
}

// An on-line command whose save the store refuses (another program holds it): the person is told once, with the
// store's reason, however often the command tried; the debug log keeps its line; the change waits for the next save.
TEST_F(OnlineWindowsTest, ASaveTheStoreRefusesAfterAnOnlineCommandIsToldOnceWithItsReason) {
    testsupport::DebugLogCapture log;
    ASSERT_TRUE(platform::UserDefaults::standard().setObject(Value(true), "kPreferencesAutoStartSearchImages"));
    const std::string store = *document_->fileURL() + "/" + document_->storeFileName();
    auto storedOf = [&](const platform::ObjectPtr& movie, const char* column) {
        auto* managed = dynamic_cast<platform::ManagedObject*>(movie.get());
        return testsupport::sqliteQuery(
            store, std::string("SELECT ") + column + " FROM Item WHERE _pk = " + std::to_string(managed->savedKey()));
    };
    auto saveFailures = [&] {
        int n = 0;
        for (const CBAlert& alert : reports()) n += alert.message == CBFailureAlerts::kSaveFailedHeadline;
        return n;
    };
    platform::ObjectPtr covered = selected_[0], unlinked = selected_[1], updated = selected_[2], linked = selected_[3];
    struct Case {
        const char* command;
        std::function<void()> prepare;  // with the store free
        std::function<void()> run;      // while the store is held
        std::function<void()> check;    // in memory; then again in the store after the next save
        std::function<void()> checkStored;
    };
    const std::vector<Case> cases = {
        {"Find Cover's Use",
         [&] {
             covered->setValueForKey(Value("1001"), "Title");
             covered->setValueForKey(Value(), "FrontCover");
             selected_ = {covered};
         },
         [&] {
             pressWhenReady("SearchImages", "useButton", "find-cover-use-save-refused");
             ASSERT_TRUE(CBSubsystemSeams::shared().performWindowCommand("searchImages:"));
         },
         [&] { EXPECT_FALSE(covered->valueForKey("FrontCover").stringValue().empty()); },
         [&] { EXPECT_NE(storedOf(covered, "FrontCover"), "\n"); }},
        {"Unlink", [&] { selected_ = {unlinked}; },
         [&] { ASSERT_TRUE(CBSubsystemSeams::shared().performWindowCommand("unlinkItems:")); },
         [&] { EXPECT_FALSE(dynamic_cast<CBCollectible&>(*unlinked).isLinked()); },
         [&] { EXPECT_EQ(storedOf(unlinked, "KWOID"), "0\n"); }},
        {"Update",
         [&] {
             updated->setValueForKey(Value(), "Plot");
             selected_ = {updated};
         },
         [&] {
             CBOnlineCommands::updateItems(*document_);
             ASSERT_TRUE(
                 uitest::pumpUntil([&] { return !CBOnlineCommands::updateController(); }, std::chrono::seconds(30)));
         },
         [&] { EXPECT_FALSE(updated->valueForKey("Plot").isNull()); },
         [&] { EXPECT_NE(storedOf(updated, "Plot"), "\n"); }},
        {"Link",
         [&] {
             linked->setValueForKey(Value("Night Harbor"), "Title");
             linked->setValueForKey(Value(), "UPC");
             selected_ = {linked};
         },
         [&] {
             pressWhenReady("Link", "linkButton", "link-window-save-refused");
             ASSERT_TRUE(CBSubsystemSeams::shared().performWindowCommand("linkItems:"));
         },
         [&] { EXPECT_EQ(linked->valueForKey("KWOID").stringValue(), "1001"); },
         [&] { EXPECT_EQ(storedOf(linked, "KWOID"), "1001\n"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        c.prepare();
        ASSERT_TRUE(document_->saveDocument());
        const int toldBefore = saveFailures();
        const int loggedBefore = log.count("Save error");
        {
            testsupport::StoreWriteLock lock(store);
            ASSERT_NO_FATAL_FAILURE(c.run());
        }
        ASSERT_EQ(saveFailures(), toldBefore + 1) << "told once";
        std::optional<CBAlert> told;  // a copy: reports() answers a new list each time
        for (const CBAlert& alert : reports())
            if (alert.message == CBFailureAlerts::kSaveFailedHeadline) told = alert;
        ASSERT_TRUE(told);
        EXPECT_NE(told->informativeText.find("database is locked"), std::string::npos) << told->informativeText;
        EXPECT_EQ(told->style, CBAlertStyle::Warning);
        (void)log.text();  // closes the log, so what was written is read
        EXPECT_GT(log.count("Save error"), loggedBefore);
        ASSERT_NO_FATAL_FAILURE(c.check());
        ASSERT_TRUE(document_->managedObjectContext()->hasChanges());
        ASSERT_TRUE(document_->saveDocument());
        c.checkStored();
    }
}

// Find Cover's Use while the disk of the picture folder is full: the person is told why the picture did not become
// the cover, and the movie keeps the cover it had.
TEST_F(OnlineWindowsTest, AFindCoverPictureThatCannotBeWrittenIsToldAndTheCoverKept) {
    testsupport::SmallDisk disk(2 << 20);
    if (!disk.available()) GTEST_SKIP() << disk.whyNot();
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    ASSERT_TRUE(defaults.setObject(Value(int64_t{2}), "kPreferencesSaveImageIn"));
    ASSERT_TRUE(defaults.setObject(Value(disk.path()), "kPreferencesSaveImageFolder"));
    ASSERT_TRUE(defaults.setObject(Value(true), "kPreferencesAutoStartSearchImages"));
    disk.fillLeaving(2'000);
    platform::ObjectPtr movie = selected_[0];
    movie->setValueForKey(Value("1001"), "Title");
    const Value coverBefore = movie->valueForKey("FrontCover");
    selected_ = {movie};
    ASSERT_TRUE(document_->saveDocument());

    pressWhenReady("SearchImages", "useButton", "find-cover-use-disk-full");
    ASSERT_TRUE(CBSubsystemSeams::shared().performWindowCommand("searchImages:"));
    ASSERT_EQ(reports().size(), 1u);
    EXPECT_EQ(reports()[0].message, "The chosen picture was not used as the cover.");
    EXPECT_NE(reports()[0].informativeText.find("No space left on device"), std::string::npos)
        << reports()[0].informativeText;
    EXPECT_EQ(reports()[0].style, CBAlertStyle::Warning);
    EXPECT_TRUE(movie->valueForKey("FrontCover").isEqual(coverBefore));
    EXPECT_FALSE(document_->managedObjectContext()->hasChanges());
}

}  // namespace
}  // namespace trovex::ui
