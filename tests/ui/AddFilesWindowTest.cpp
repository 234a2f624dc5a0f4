// The add-or-link files window from File > Add Link Files… on the fixture collection: choosing and scanning a
// folder tree, adding files as movies, linking one to a movie of the collection through the search, and pairing
// files with a series' episodes, each read back from the saved store.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTreeWidget>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/browse/CBOutlineReload.h"
#include "core/document/CBApplication.h"
#include "core/document/CBDocument.h"
#include "core/document/CBMovieApplicationDelegate.h"
#include "core/document/CBSubsystemSeams.h"
#include "core/media/CBAddFilesController.h"
#include "core/moviemodel/CBDisc.h"
#include "core/moviemodel/CBEpisode.h"
#include "core/moviemodel/CBMovie.h"
#include "core/registry/CBMovieRegistryRows.h"
#include "platform/UserDefaults.h"
#include "support/MediaTree.h"
#include "support/ScriptedMessageService.h"
#include "support/TestFiles.h"
#include "ui/FixtureCollection.h"
#include "ui/UiTestSupport.h"
#include "ui/browse/CBLayoutWindowController.h"
#include "ui/document/QtWindowController.h"
#include "ui/media/CBAddFilesWindow.h"
#include "ui/media/CBMediaWindows.h"

namespace trovex::ui {
namespace {

namespace fs = std::filesystem;
using platform::Value;

class AddFilesWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        document_ = uitest::openFixtureCollection(app_, delegate_, folder_, "AddFiles.tqbx");
        ASSERT_TRUE(document_);
        uitest::pumpFor(std::chrono::milliseconds(50));
        media_ = folder_.file("Media Files");
        ASSERT_NO_FATAL_FAILURE(testsupport::makeMediaTree(media_));
        CBMediaWindows::install(delegate_.registries(), [this] { return document_.get(); });
        CBSubsystemSeams::shared().linkAndUpdateSelectedRootItems = [this](CBDocument&) { ++linkAndUpdateRuns_; };
        window_ = std::make_unique<CBLayoutWindowController>(CBLayoutWindowController::Commands{}, delegate_);
        window_->resize(1200, 800);
        window_->show();
        setApplicationMainWindow(window_.get());
        window_->setDocument(document_);
        window_->mainWindowDidLoadDatabase();
        ASSERT_TRUE(uitest::pumpUntil(
            [this] { return window_->outlineReload() && window_->outlineReload()->sessionRestored(); }));
    }
    void TearDown() override {
        std::error_code ignored;
        fs::permissions(media_ + "/Locked", fs::perms::owner_all, ignored);
        CBMediaWindows::uninstall();
        CBSubsystemSeams::shared().linkAndUpdateSelectedRootItems = nullptr;
        setApplicationMainWindow(nullptr);
        window_.reset();
        document_.reset();
        for (const auto& d : std::vector<std::shared_ptr<CBDocument>>(app_.documents())) d->close();
        uitest::pumpFor(std::chrono::milliseconds(20));
    }

    template <class T>
    static T* child(QWidget* window, const char* name) {
        T* found = window->findChild<T*>(QString::fromUtf8(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    // File > Add Link Files…, the folder chosen in the open panel, Scan; answers the window once the list shows.
    CBAddFilesWindow* openAndScan() {
        window_->validateCommands();
        QAction* command = window_->actionNamed(QStringLiteral("Add Link Files…"));
        EXPECT_NE(command, nullptr);
        if (!command) return nullptr;
        EXPECT_TRUE(command->isEnabled());
        command->trigger();
        CBAddFilesWindow* window = openAddFilesWindowInstance();
        EXPECT_NE(window, nullptr);
        if (!window) return nullptr;
        EXPECT_TRUE(platform::UserDefaults::standard().boolForKey(CBAddFilesControllerBase::kAddFilesScreenIsOpen));
        uitest::answerNextModal<QFileDialog>([this](QFileDialog* panel) {
            panel->setDirectory(QString::fromStdString(media_));
            static_cast<QDialog*>(panel)->accept();
        });
        child<QPushButton>(window, "browseButton")->click();
        EXPECT_EQ(window->filePathField()->text().toStdString(), media_);
        {
            // The locked folder stays locked for the scan's thread when the tests run as root.
            testsupport::PermissionsApply asUser;
            child<QPushButton>(window, "scanButton")->click();
        }
        EXPECT_TRUE(uitest::pumpUntil([window] { return !window->isScanning(); }, std::chrono::seconds(20)));
        return window;
    }

    // Selects the top-level rows with these titles.
    static void selectRows(CBAddFilesWindow* window, const std::vector<QString>& titles) {
        QTreeWidget* list = window->filesOutlineView();
        list->clearSelection();
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            if (std::find(titles.begin(), titles.end(), list->topLevelItem(i)->text(2)) != titles.end())
                list->topLevelItem(i)->setSelected(true);
    }

    std::string query(const std::string& sql) const {
        return testsupport::sqliteQuery(*document_->fileURL() + "/" + document_->storeFileName(), sql);
    }

    testsupport::TemporaryFolder folder_{"trovex-add-files-window"};
    CBApplication app_{"3.1.0"};
    CBMovieApplicationDelegate delegate_{std::make_shared<CBMovieRegistryRows>(), app_};
    testsupport::ScriptedMessageService messages_;
    std::shared_ptr<CBDocument> document_;
    std::unique_ptr<CBLayoutWindowController> window_;
    std::string media_;
    int linkAndUpdateRuns_ = 0;
};

TEST_F(AddFilesWindowTest, ScansAFolderAndAddsTheSelectedFilesAsMovies) {
    CBAddFilesWindow* window = openAndScan();
    ASSERT_NE(window, nullptr);
    QTreeWidget* list = window->filesOutlineView();
    // The fourteen files of the extension list and the one the system's video type adds (Mountains.webm).
    ASSERT_EQ(list->topLevelItemCount(), 15);
    EXPECT_EQ(list->topLevelItem(0)->text(2), QStringLiteral("Alien"));
    EXPECT_EQ(list->topLevelItem(0)->text(4).toStdString(), media_ + "/Films/Alien");
    EXPECT_EQ(child<QLabel>(window, "filesFound")->text(), QStringLiteral("15"));
    auto* note = child<QLabel>(window, "unreadableFoldersNote");
    EXPECT_TRUE(note->isVisible());
    EXPECT_TRUE(note->text().contains(QStringLiteral("Locked")));
    EXPECT_FALSE(window->addButton()->isEnabled());
    EXPECT_TRUE(window->batchAddCheckedButton()->isEnabled());
    uitest::saveScreenshot(window, "add-link-files");

    const std::string movies =
        "SELECT COUNT(*) FROM Item WHERE _entity = (SELECT number FROM _entities WHERE name = "
        "'Movie')";
    const int before = std::stoi(query(movies));
    selectRows(window, {QStringLiteral("Blue Sky"), QStringLiteral("Party"), QStringLiteral("Red River")});
    ASSERT_TRUE(window->addButton()->isEnabled());
    messages_.answerCheckbox(CBCheckboxAnswer{1, false});
    window->addButton()->click();
    EXPECT_EQ(list->topLevelItemCount(), 12);
    EXPECT_EQ(std::stoi(query(movies)), before + 3);
    EXPECT_EQ(query("SELECT Description, TypeID, Rank FROM Item WHERE _entity = (SELECT number FROM _entities WHERE "
                    "name = 'LocalLink') AND URL = '" +
                    media_ + "/Clips/Party.wmv'"),
              "Party.wmv|2|1\n");
    ASSERT_TRUE(uitest::pumpUntil([this] { return linkAndUpdateRuns_ == 1; }));
    uitest::saveScreenshot(window, "add-link-files-after-add");

    // The window's own Close button says it is gone.
    QPointer<CBAddFilesWindow> closing(window);
    child<QPushButton>(window, "closeButton")->click();
    EXPECT_FALSE(platform::UserDefaults::standard().boolForKey(CBAddFilesControllerBase::kAddFilesScreenIsOpen));
    EXPECT_TRUE(closing.isNull() || !closing->isVisible());
}

TEST_F(AddFilesWindowTest, LinksAFileToAMovieFoundThroughTheSearch) {
    CBAddFilesWindow* window = openAndScan();
    ASSERT_NE(window, nullptr);
    selectRows(window, {QStringLiteral("Night Harbor")});
    ASSERT_TRUE(window->linkButton()->isEnabled());
    window->linkButton()->click();
    QDialog* linking = window->linkingWindow();
    ASSERT_TRUE(linking->isVisible());
    EXPECT_EQ(linking->windowTitle(), QStringLiteral("Select Existing Movie"));
    auto* search = child<QLineEdit>(linking, "searchTitleField");
    EXPECT_EQ(search->text(), QStringLiteral("Night Harbor"));
    auto* table = child<QTableWidget>(linking, "linkItemsTable");
    search->clear();
    QTest::keyClicks(search, QStringLiteral("echoes"));
    ASSERT_EQ(table->rowCount(), 1);
    EXPECT_EQ(table->item(0, 0)->text(), QStringLiteral("Echoes"));
    table->selectRow(0);
    uitest::saveScreenshot(linking, "add-link-files-linking");
    messages_.answerCheckbox(CBCheckboxAnswer{1, false});
    child<QPushButton>(linking, "selectButton")->click();
    EXPECT_FALSE(linking->isVisible());
    EXPECT_EQ(query("SELECT COUNT(*) FROM Item WHERE URL = '" + media_ +
                    "/Night Harbor.mkv' AND _to_Movie = (SELECT "
                    "_pk FROM Item WHERE Title = 'Echoes')"),
              "1\n");
    uitest::pumpFor(std::chrono::milliseconds(20));
    EXPECT_EQ(linkAndUpdateRuns_, 0);  // nothing new to link on-line
}

// The list offers what the search field shows from the start, and the warning before linking speaks of linking
// to that movie.
TEST_F(AddFilesWindowTest, TheLinkingListFollowsItsSearchTextAndTheWarningSpeaksOfLinking) {
    CBAddFilesWindow* window = openAndScan();
    ASSERT_NE(window, nullptr);
    selectRows(window, {QStringLiteral("Ocean Deep")});
    window->linkButton()->click();
    QDialog* linking = window->linkingWindow();
    ASSERT_TRUE(linking->isVisible());
    EXPECT_EQ(child<QLineEdit>(linking, "searchTitleField")->text(), QStringLiteral("Ocean Deep"));
    auto* table = child<QTableWidget>(linking, "linkItemsTable");
    ASSERT_EQ(table->rowCount(), 1);
    EXPECT_EQ(table->item(0, 0)->text(), QStringLiteral("Ocean Deep"));
    table->selectRow(0);
    messages_.answerCheckbox(CBCheckboxAnswer{1, false});
    child<QPushButton>(linking, "selectButton")->click();
    ASSERT_EQ(messages_.requests().size(), 1u);
    const auto* warning = std::get_if<CBCheckboxMessage>(&messages_.requests()[0]);
    ASSERT_NE(warning, nullptr);
    EXPECT_EQ(warning->message, "The files will be linked to \"Ocean Deep\". Continue?");
    EXPECT_EQ(query("SELECT COUNT(*) FROM Item WHERE URL = '" + media_ +
                    "/Docs/Ocean Deep.m2ts' AND _to_Movie = (SELECT _pk FROM Item WHERE Title = 'Ocean Deep')"),
              "1\n");
}

TEST_F(AddFilesWindowTest, PairsFilesWithTheEpisodesOfASeries) {
    ASSERT_TRUE(platform::UserDefaults::standard().setObject(Value(true),
                                                             CBAddFilesControllerBase::kAddFilesShowAddFilesWarning));
    // Only a TV series is offered for episodes.
    for (const auto& item : document_->allRootObjects())
        if (item->valueForKey("Title").stringValue() == "Echoes") item->setValueForKey(Value(true), "isTVSeries");
    ASSERT_EQ(query("SELECT COUNT(*) FROM Item WHERE Title = 'Echoes'"), "1\n");
    CBAddFilesWindow* window = openAndScan();
    ASSERT_NE(window, nullptr);
    child<QCheckBox>(window, "asEpisodeButton")->click();
    selectRows(window, {QStringLiteral("S01E01"), QStringLiteral("S01E02"), QStringLiteral("S01E03")});
    window->linkButton()->click();
    QDialog* linking = window->linkingWindow();
    EXPECT_EQ(linking->windowTitle(), QStringLiteral("Select Existing Series"));
    auto* search = child<QLineEdit>(linking, "searchTitleField");
    search->clear();
    QTest::keyClicks(search, QStringLiteral("e"));  // in many titles, but only one series
    auto* table = child<QTableWidget>(linking, "linkItemsTable");
    ASSERT_EQ(table->rowCount(), 1);
    EXPECT_EQ(table->item(0, 0)->text(), QStringLiteral("Echoes"));
    table->selectRow(0);
    child<QPushButton>(linking, "selectButton")->click();
    QDialog* episodes = window->linkingEpisodesWindow();
    ASSERT_TRUE(episodes->isVisible());
    auto* files = child<QTableWidget>(episodes, "episodesFilesTable");
    ASSERT_EQ(files->rowCount(), 3);
    files->selectRow(0);
    child<QPushButton>(episodes, "moveDownButton")->click();
    EXPECT_EQ(files->item(0, 1)->text(), QStringLiteral("S01E02"));
    EXPECT_EQ(files->item(1, 1)->text(), QStringLiteral("S01E01"));
    uitest::saveScreenshot(episodes, "add-link-files-episodes");
    child<QPushButton>(episodes, "linkEpisodesButton")->click();
    EXPECT_FALSE(episodes->isVisible());
    // The fixture's movie had no episodes: the files become its first disc's episodes in the arranged order.
    EXPECT_EQ(query("SELECT SequenceNumber || ':' || Title FROM Item WHERE MovieUrl LIKE '%/Series/Show/%' ORDER BY "
                    "Rank"),
              "1:S01E02\n2:S01E01\n3:S01E03\n");
}

}  // namespace
}  // namespace trovex::ui
