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
#include <set>
#include <string>
#include <vector>

#include "core/browse/CBOutlineReload.h"
#include "core/document/CBApplication.h"
#include "core/document/CBDocument.h"
#include "core/document/CBMovieApplicationDelegate.h"
#include "core/document/CBSubsystemSeams.h"
#include "core/media/CBAddFilesController.h"
#include "core/model/CBItem.h"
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
#include "ui/browse/CBItemListModel.h"
#include "ui/browse/CBLayoutWindowController.h"
#include "ui/document/QtWindowController.h"
#include "ui/media/CBAddFilesWindow.h"
#include "ui/media/CBMediaWindows.h"

namespace trovex::ui {
namespace {

namespace fs = std::filesystem;
using platform::Value;

// Drives the add-files window through its real buttons, fields and tables on a temporary copy of a
// collection, and checks the outcome in three places: the widgets, the main window's selection and
// the store file, read with SQL. SetUp opens the collection, builds a media folder and shows the
// main window; a test then opens the add window, scans, selects rows and clicks. Messages are
// answered from a script, so each answer must be queued before the click that raises the question.
// The link-and-update step is a process-wide hook, replaced here by a counter and cleared again in
// TearDown.
class AddFilesWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        document_ = uitest::openFixtureCollection(app_, delegate_, folder_, "AddFiles.tqbx");
        ASSERT_TRUE(document_);
        uitest::pumpFor(std::chrono::milliseconds(50));
        media_ = folder_.file("Media Files");
        // A fatal assertion inside a helper returns from that helper alone; this wrapper ends
        // SetUp as well.
        ASSERT_NO_FATAL_FAILURE(testsupport::makeMediaTree(media_));
        // The window code gets a function instead of a pointer, so it asks for the current
        // document at each call and gets null once document_ is reset.
        CBMediaWindows::install(delegate_.registries(), [this] { return document_.get(); });
        // The hook is shared by the whole process and captures this fixture, so it must not
        // outlive the test.
        CBSubsystemSeams::shared().linkAndUpdateSelectedRootItems = [this](CBDocument&) { ++linkAndUpdateRuns_; };
        window_ = std::make_unique<CBLayoutWindowController>(CBLayoutWindowController::Commands{}, delegate_);
        window_->resize(1200, 800);
        window_->show();
        setApplicationMainWindow(window_.get());
        window_->setDocument(document_);
        window_->mainWindowDidLoadDatabase();
        // Waits for the main list to finish restoring its session, so that a late restore cannot
        // change the selection a test is about to check.
        ASSERT_TRUE(uitest::pumpUntil(
            [this] { return window_->outlineReload() && window_->outlineReload()->sessionRestored(); }));
    }
    // Takes things down from the outside in: the hooks and the registered main window go first,
    // since they refer to the fixture, then the window, and the document it shows last.
    void TearDown() override {
        std::error_code ignored;
        // Gives the locked folder its rights back so that the temporary folder can be removed with
        // its contents. The overload with an error code does not throw.
        fs::permissions(media_ + "/Locked", fs::perms::owner_all, ignored);
        CBMediaWindows::uninstall();
        CBSubsystemSeams::shared().linkAndUpdateSelectedRootItems = nullptr;
        setApplicationMainWindow(nullptr);
        window_.reset();
        document_.reset();
        // Loops over a copy, because closing a document may take it out of the application's own
        // list.
        for (const auto& d : std::vector<std::shared_ptr<CBDocument>>(app_.documents())) d->close();
        // Lets work that is still queued run while the application and its delegate exist.
        uitest::pumpFor(std::chrono::milliseconds(20));
    }

    template <class T>
    static T* child(QWidget* window, const char* name) {
        // A missing widget is reported by its name and comes back as null. The check is a
        // non-fatal one because fatal assertions cannot be used in a function that returns a
        // value.
        T* found = window->findChild<T*>(QString::fromUtf8(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    // File > Add Link Files…, the folder chosen in the open panel, Scan; answers the window once the list shows.
    CBAddFilesWindow* openAndScan() { return openAndScan(media_); }
    // Goes the way a person does, from the menu command to the finished scan. It returns null when
    // the command or the window is missing, so callers assert on the result before using it.
    CBAddFilesWindow* openAndScan(const std::string& folder) {
        // Brings the commands' enabled state up to date before it is tested.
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
        // The answer has to be arranged before the click on Browse, because the click does not
        // return until the modal panel is closed.
        uitest::answerNextModal<QFileDialog>([folder](QFileDialog* panel) {
            panel->setDirectory(QString::fromStdString(folder));
            // QFileDialog declares accept as protected, but it is public in QDialog; the call is
            // virtual, so the file panel's own version still runs.
            static_cast<QDialog*>(panel)->accept();
        });
        child<QPushButton>(window, "browseButton")->click();
        EXPECT_EQ(window->filePathField()->text().toStdString(), folder);
        {
            // The locked folder stays locked for the scan's thread when the tests run as root.
            testsupport::PermissionsApply asUser;
            // The scan is started inside this block, and the changed permissions end with it,
            // before the wait below.
            child<QPushButton>(window, "scanButton")->click();
        }
        // The scan runs on its own thread, so events are processed while waiting, for at most 20
        // seconds.
        EXPECT_TRUE(uitest::pumpUntil([window] { return !window->isScanning(); }, std::chrono::seconds(20)));
        return window;
    }

    // Selects the top-level rows with these titles.
    static void selectRows(CBAddFilesWindow* window, const std::vector<QString>& titles) {
        QTreeWidget* list = window->filesOutlineView();
        list->clearSelection();
        // Column 2 holds the title. Every row with a listed title is selected, so two files of one
        // title are both taken, which the test with the twins relies on.
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            if (std::find(titles.begin(), titles.end(), list->topLevelItem(i)->text(2)) != titles.end())
                list->topLevelItem(i)->setSelected(true);
    }

    // The titles of the main list's selected rows.
    std::set<std::string> selectedTitles() const {
        // A set, so the order of selection does not matter and equal titles count once. Rows that
        // hold no movie are left out.
        std::set<std::string> titles;
        for (const QModelIndex& row : window_->listTableView()->selectionModel()->selectedRows())
            if (auto item = std::dynamic_pointer_cast<CBMovie>(window_->listModel()->objectAt(row)))
                titles.insert(item->title());
        return titles;
    }
    // The titles the main list shows.
    std::vector<std::string> listTitles() const {
        // Unlike the selected titles, these keep the order of the rows and any duplicates.
        std::vector<std::string> titles;
        for (int row = 0; row < window_->listModel()->rowCount(); ++row)
            if (auto item = std::dynamic_pointer_cast<CBMovie>(
                    window_->listModel()->objectAt(window_->listModel()->index(row, 0))))
                titles.push_back(item->title());
        return titles;
    }
    std::string query(const std::string& sql) const {
        // Reads the store file itself, so it sees what has been saved and not what is still
        // pending in memory. In the answer, columns are split by a bar and each row ends with a
        // line break.
        return testsupport::sqliteQuery(*document_->fileURL() + "/" + document_->storeFileName(), sql);
    }

    // Declared first and so destroyed last, after the objects that use files in it.
    testsupport::TemporaryFolder folder_{"trovex-add-files-window"};
    CBApplication app_{"3.1.0"};
    // Takes app_ in its constructor, so it has to be declared after it.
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
    // The fifteen files of the extension list (one 26 folders down) and the one the system's video type adds
    // (Mountains.webm).
    ASSERT_EQ(list->topLevelItemCount(), 16);
    EXPECT_EQ(list->topLevelItem(0)->text(2), QStringLiteral("Alien"));
    EXPECT_EQ(list->topLevelItem(0)->text(4).toStdString(), media_ + "/Films/Alien");
    EXPECT_EQ(child<QLabel>(window, "filesFound")->text(), QStringLiteral("16"));
    auto* note = child<QLabel>(window, "unreadableFoldersNote");
    EXPECT_TRUE(note->isVisible());
    EXPECT_TRUE(note->text().contains(QStringLiteral("Locked")));
    // Nothing is selected yet, so Add is off, while Add Checked is on because the rows of new
    // files come checked.
    EXPECT_FALSE(window->addButton()->isEnabled());
    EXPECT_TRUE(window->batchAddCheckedButton()->isEnabled());
    uitest::saveScreenshot(window, "add-link-files");

    // The Item table holds links as well as movies, so the entity's number is looked up by name to
    // count movies alone.
    const std::string movies =
        "SELECT COUNT(*) FROM Item WHERE _entity = (SELECT number FROM _entities WHERE name = "
        "'Movie')";
    // The count is taken first and compared as a difference, so the test does not depend on how
    // many movies the fixture has.
    const int before = std::stoi(query(movies));
    selectRows(window, {QStringLiteral("Blue Sky"), QStringLiteral("Party"), QStringLiteral("Red River")});
    ASSERT_TRUE(window->addButton()->isEnabled());
    // The first value picks the button that goes on; the second is the state of the checkbox that
    // stops the question from coming back, left off here.
    messages_.answerCheckbox(CBCheckboxAnswer{1, false});
    window->addButton()->click();
    // Added files leave the list: 16 - 3 = 13.
    EXPECT_EQ(list->topLevelItemCount(), 13);
    EXPECT_EQ(std::stoi(query(movies)), before + 3);
    // The main window selects every movie just added.
    EXPECT_TRUE(uitest::pumpUntil([this] { return selectedTitles().size() == 3; })) << selectedTitles().size();
    EXPECT_EQ(selectedTitles(), (std::set<std::string>{"Blue Sky", "Party", "Red River"}));
    // The link keeps the file's name with its extension, while the movie's title drops it.
    EXPECT_EQ(query("SELECT Description, TypeID, Rank FROM Item WHERE _entity = (SELECT number FROM _entities WHERE "
                    "name = 'LocalLink') AND URL = '" +
                    media_ + "/Clips/Party.wmv'"),
              "Party.wmv|2|1\n");
    // Three movies were added in one go, and the step that follows runs once for all of them.
    ASSERT_TRUE(uitest::pumpUntil([this] { return linkAndUpdateRuns_ == 1; }));
    uitest::saveScreenshot(window, "add-link-files-after-add");
    // The quick search finds a movie made from a file name.
    QLineEdit* search = window_->searchField();
    search->setText(QStringLiteral("party"));
    // Setting the text from code does not emit textEdited, so the signals of typing and of the
    // Return key are sent by hand.
    emit search->textEdited(search->text());
    emit search->returnPressed();
    EXPECT_TRUE(uitest::pumpUntil([this] { return listTitles() == std::vector<std::string>{"Party"}; }))
        << listTitles().size();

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
    // The field opens with the title of the selected file, which is why it is cleared before
    // typing.
    EXPECT_EQ(search->text(), QStringLiteral("Night Harbor"));
    auto* table = child<QTableWidget>(linking, "linkItemsTable");
    search->clear();
    // Real key events are sent, so the field reports an edit as it does for a person. The match
    // ignores case: "echoes" finds "Echoes".
    QTest::keyClicks(search, QStringLiteral("echoes"));
    ASSERT_EQ(table->rowCount(), 1);
    EXPECT_EQ(table->item(0, 0)->text(), QStringLiteral("Echoes"));
    table->selectRow(0);
    uitest::saveScreenshot(linking, "add-link-files-linking");
    messages_.answerCheckbox(CBCheckboxAnswer{1, false});
    child<QPushButton>(linking, "selectButton")->click();
    EXPECT_FALSE(linking->isVisible());
    // Checks the link's path and the movie it belongs to together, so a link attached to another
    // movie would count as 0.
    EXPECT_EQ(query("SELECT COUNT(*) FROM Item WHERE URL = '" + media_ +
                    "/Night Harbor.mkv' AND _to_Movie = (SELECT "
                    "_pk FROM Item WHERE Title = 'Echoes')"),
              "1\n");
    // Gives a queued run the time to show up; checked at once, the zero below could pass too
    // early.
    uitest::pumpFor(std::chrono::milliseconds(20));
    EXPECT_EQ(linkAndUpdateRuns_, 0);  // nothing new to link on-line
}

// The list offers every movie when it opens, whatever the search field shows, and narrows as the person types; the
// warning before linking speaks of linking to that movie.
TEST_F(AddFilesWindowTest, TheLinkingListOpensWithEveryMovieAndNarrowsAsThePersonTypes) {
    // Taken before the window opens, as the number of rows the unfiltered list must have.
    const size_t movies = document_->allRootObjects().size();
    CBAddFilesWindow* window = openAndScan();
    ASSERT_NE(window, nullptr);
    selectRows(window, {QStringLiteral("Ocean Deep")});
    window->linkButton()->click();
    QDialog* linking = window->linkingWindow();
    ASSERT_TRUE(linking->isVisible());
    auto* search = child<QLineEdit>(linking, "searchTitleField");
    EXPECT_EQ(search->text(), QStringLiteral("Ocean Deep"));
    auto* table = child<QTableWidget>(linking, "linkItemsTable");
    // The field already shows "Ocean Deep", yet all movies are listed: the text put there on
    // opening does not filter, typing does.
    EXPECT_EQ(static_cast<size_t>(table->rowCount()), movies);
    search->clear();
    QTest::keyClicks(search, QStringLiteral("ocean"));
    ASSERT_EQ(table->rowCount(), 1);
    EXPECT_EQ(table->item(0, 0)->text(), QStringLiteral("Ocean Deep"));
    table->selectRow(0);
    messages_.answerCheckbox(CBCheckboxAnswer{1, false});
    child<QPushButton>(linking, "selectButton")->click();
    ASSERT_EQ(messages_.requests().size(), 1u);
    // Requests are held as a variant, and get_if gives null when the request is of another kind.
    const auto* warning = std::get_if<CBCheckboxMessage>(&messages_.requests()[0]);
    ASSERT_NE(warning, nullptr);
    EXPECT_EQ(warning->message, "The files will be linked to \"Ocean Deep\". Continue?");
    EXPECT_EQ(query("SELECT COUNT(*) FROM Item WHERE URL = '" + media_ +
                    "/Docs/Ocean Deep.m2ts' AND _to_Movie = (SELECT _pk FROM Item WHERE Title = 'Ocean Deep')"),
              "1\n");
}

TEST_F(AddFilesWindowTest, PairsFilesWithTheEpisodesOfASeries) {
    // With this key set to true the test needs no queued answer to the checkbox question, unlike
    // the tests that leave it alone.
    ASSERT_TRUE(platform::UserDefaults::standard().setObject(Value(true),
                                                             CBAddFilesControllerBase::kAddFilesShowAddFilesWarning));
    ASSERT_EQ(query("SELECT COUNT(*) FROM Item WHERE Title = 'Echoes'"), "1\n");
    CBAddFilesWindow* window = openAndScan();
    ASSERT_NE(window, nullptr);
    // Switches the window to episodes, so the same Link button now leads to choosing a series and
    // then to the pairing window.
    child<QCheckBox>(window, "asEpisodeButton")->click();
    selectRows(window, {QStringLiteral("S01E01"), QStringLiteral("S01E02"), QStringLiteral("S01E03")});
    window->linkButton()->click();
    QDialog* linking = window->linkingWindow();
    EXPECT_EQ(linking->windowTitle(), QStringLiteral("Select Existing Series"));
    auto* search = child<QLineEdit>(linking, "searchTitleField");
    search->clear();
    QTest::keyClicks(search, QStringLiteral("echoes"));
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
    // Moving the first row down swaps it with the second, so the order becomes 2, 1, 3.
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

// The folder scanned again after some of its files were added: the linked files are shown as such and unchecked, and
// Add Checked asks one question for every title already in the collection; Cancel adds nothing, No skips those.
TEST_F(AddFilesWindowTest, AFolderScannedAgainMarksItsLinkedFilesAndAsksOnceAboutDuplicates) {
    // Together with "Ocean Deep", which the fixture already has, these make three titles that
    // clash with scanned files.
    for (const char* title : {"Alien", "Heat"}) {
        auto movie = CBItem::newObjectWithEntityName("Movie", document_->managedObjectContext().get());
        ASSERT_TRUE(movie);
        movie->setValueForKey(Value(title), "Title");
    }
    ASSERT_TRUE(document_->saveDocument());
    CBAddFilesWindow* window = openAndScan();
    ASSERT_NE(window, nullptr);
    selectRows(window, {QStringLiteral("Party")});
    messages_.answerCheckbox(CBCheckboxAnswer{1, true});  // and never ask again
    window->addButton()->click();
    // Closed before the second scan, so the folder is read into a newly opened window that has to
    // learn about the linked file from the collection.
    child<QPushButton>(window, "closeButton")->click();

    window = openAndScan();
    ASSERT_NE(window, nullptr);
    QTreeWidget* list = window->filesOutlineView();
    ASSERT_EQ(list->topLevelItemCount(), 16);
    int linked = 0;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = list->topLevelItem(i);
        const bool isParty = row->text(2) == QStringLiteral("Party");
        SCOPED_TRACE(row->text(2).toStdString());
        // Party is the one file added above; its row stays in the list but is unchecked, so Add
        // Checked passes it over.
        EXPECT_EQ(row->checkState(0), isParty ? Qt::Unchecked : Qt::Checked);
        EXPECT_EQ(row->text(0), isParty ? QStringLiteral("linked") : QString());
        linked += isParty;
    }
    EXPECT_EQ(linked, 1);
    uitest::saveScreenshot(window, "add-link-files-linked-marked");

    const std::string movies =
        "SELECT COUNT(*) FROM Item WHERE _entity = (SELECT number FROM _entities WHERE name = 'Movie')";
    const int before = std::stoi(query(movies));
    // Answers are positions in the button list: 0 is Yes, 1 is No and 2 is Cancel.
    messages_.answerAlert(2);  // Cancel
    window->batchAddCheckedButton()->click();
    ASSERT_EQ(messages_.alerts().size(), 1u);
    EXPECT_EQ(messages_.alerts()[0].message, "Already in Collection");
    EXPECT_EQ(messages_.alerts()[0].informativeText,
              "3 items already exist in your collection: \"Alien\" (Alien), \"Heat\" (Heat), \"Ocean Deep\" (Ocean "
              "Deep.m2ts). Would you like to add them anyway?");
    EXPECT_EQ(messages_.alerts()[0].buttons, (std::vector<std::string>{"Yes", "No", "Cancel"}));
    // Cancel drops the whole batch, including the files whose titles are new, and the list keeps
    // its rows.
    EXPECT_EQ(std::stoi(query(movies)), before);
    EXPECT_EQ(list->topLevelItemCount(), 16);

    messages_.answerAlert(1);  // No: the others are added, and the person is told which were not
    messages_.answerAlert(0);
    window->batchAddCheckedButton()->click();
    // The alerts add up over the test: the cancelled question, the same question again and the
    // note about what was left out.
    ASSERT_EQ(messages_.alerts().size(), 3u);
    EXPECT_EQ(messages_.alerts()[2].message, "3 files were not added");
    // Of 16 rows, 15 are checked and 3 of those are duplicates, so 12 are added. The 4 that stay
    // are the duplicates and Party.
    EXPECT_EQ(std::stoi(query(movies)), before + 12);
    EXPECT_EQ(list->topLevelItemCount(), 4);
    EXPECT_EQ(query("SELECT COUNT(*) FROM Item WHERE URL = '" + media_ + "/Clips/Party.wmv'"), "1\n");
    // One movie for each title, the ones that were there before, so No added no second copy.
    EXPECT_EQ(query("SELECT COUNT(*) FROM Item WHERE Title IN ('Alien', 'Heat', 'Ocean Deep')"), "3\n");
}

// A folder typed into the Folder field is scanned; Scan with no folder says so. Names that are not UTF-8 or hold line
// breaks make readable one-line titles while the links keep the paths as the file system spells them, and the scan
// reaches a movie 41 folders down and names the folders deeper than it goes.
TEST_F(AddFilesWindowTest, ATypedFolderWithAwkwardNamesAndDeepFolders) {
    window_->validateCommands();
    window_->actionNamed(QStringLiteral("Add Link Files…"))->trigger();
    CBAddFilesWindow* window = openAddFilesWindowInstance();
    ASSERT_NE(window, nullptr);
    // Emptied so that Scan meets no folder, whatever the field showed on opening.
    window->filePathField()->clear();
    messages_.answerAlert(0);
    child<QPushButton>(window, "scanButton")->click();
    ASSERT_EQ(messages_.alerts().size(), 1u);
    EXPECT_EQ(messages_.alerts()[0].message, "There is no folder to scan.");
    EXPECT_FALSE(window->isScanning());

    const std::string awkward = folder_.file("Awkward");
    // The byte E9 by itself is not valid UTF-8. The dot after it also ends the hex escape, which
    // would otherwise take in further hex digits.
    const std::string latin1 = awkward + "/Caf\xe9.mkv";  // "Café" as Latin-1 bytes
    std::string deep = awkward;
    // Adds 40 levels below Awkward, which is itself the first, so Deep.mkv lies in the 41st
    // folder.
    for (int level = 1; level < 41; ++level) deep += "/l" + std::to_string(level);
    std::string tooDeep = awkward + "/Far";
    // With Far this makes 106 levels below the scanned folder, past the 100 that the note speaks
    // of.
    for (int level = 1; level <= 105; ++level) tooDeep += "/f";
    for (const std::string& dir : {deep, tooDeep}) fs::create_directories(dir);
    for (const std::string& file : {latin1, awkward + "/Two\nLines.avi", deep + "/Deep.mkv", tooDeep + "/Lost.mkv"})
        ASSERT_TRUE(testsupport::writeFile(file, "movie"));

    QTest::keyClicks(window->filePathField(), QString::fromStdString(awkward));
    child<QPushButton>(window, "scanButton")->click();
    ASSERT_TRUE(uitest::pumpUntil([window] { return !window->isScanning(); }, std::chrono::seconds(20)));
    QTreeWidget* list = window->filesOutlineView();
    std::vector<std::string> titles;
    for (int i = 0; i < list->topLevelItemCount(); ++i) titles.push_back(list->topLevelItem(i)->text(2).toStdString());
    // Lost.mkv is missing because it lies too deep, and the line break in the second name has
    // become a space.
    EXPECT_EQ(titles, (std::vector<std::string>{"Caf\u00e9", "Deep", "Two Lines"}));
    auto* note = child<QLabel>(window, "unreadableFoldersNote");
    EXPECT_TRUE(note->isVisible());
    EXPECT_TRUE(note->text().startsWith(QStringLiteral("The scan goes 100 folders deep")))
        << note->text().toStdString();
    uitest::saveScreenshot(window, "add-link-files-awkward-names");

    messages_.answerCheckbox(CBCheckboxAnswer{1, false});
    window->batchAddCheckedButton()->click();
    EXPECT_EQ(query("SELECT Title FROM Item WHERE Title IN ('Caf\u00e9', 'Two Lines', 'Deep') ORDER BY Title"),
              "Caf\u00e9\nDeep\nTwo Lines\n");
    // The link names the file exactly as it lies on disk.
    std::string hex;
    // The bytes are read as unsigned because a plain char may be negative and would index before
    // the table. E9 gives digits 14 and 9, "E9", in capitals as SQLite's hex writes them.
    for (unsigned char byte : latin1) {
        static const char* digits = "0123456789ABCDEF";
        hex += digits[byte >> 4];
        hex += digits[byte & 15];
    }
    // The row is found by its readable description, while the address is compared as hex, so the
    // raw byte need not pass through text output.
    EXPECT_EQ(query("SELECT hex(URL) FROM Item WHERE Description = 'Caf\u00e9.mkv'"), hex + "\n");
    EXPECT_TRUE(fs::exists(latin1));
}

// Into an empty collection: two files of one name in two folders are asked about as files of one title in this
// add, not as movies already there; after No the person is told which file was not added. Episodes added next make
// a series, and the link-and-update window that follows has that series alone selected, not the earlier batch.
TEST_F(AddFilesWindowTest, AnAddAsksAboutItsOwnTwinsAndTheFollowingWindowSeesOnlyWhatItMade) {
    // Empties the collection, so a clash of titles can come only from the files of this add.
    for (const auto& object : document_->allRootObjects()) document_->managedObjectContext()->deleteObject(*object);
    ASSERT_TRUE(document_->saveDocument());
    const std::string batch = folder_.file("Batch");
    for (const char* name : {"A/Same.mkv", "B/Same.mkv", "Other.avi", "Show/S01E01.mkv", "Show/S01E02.mkv"}) {
        fs::create_directories(fs::path(batch + "/" + name).parent_path());
        ASSERT_TRUE(testsupport::writeFile(batch + "/" + name, name));
    }
    std::vector<std::set<std::string>> linkedAndUpdated;
    // Replaces the fixture's counter with one that notes the selection at the moment of each run,
    // which a check made afterwards could miss.
    CBSubsystemSeams::shared().linkAndUpdateSelectedRootItems = [this, &linkedAndUpdated](CBDocument&) {
        linkedAndUpdated.push_back(selectedTitles());
    };
    ASSERT_TRUE(platform::UserDefaults::standard().setObject(Value(true),
                                                             CBAddFilesControllerBase::kAddFilesShowAddFilesWarning));
    CBAddFilesWindow* window = openAndScan(batch);
    ASSERT_NE(window, nullptr);
    // The title "Same" matches both twins, so three rows are selected.
    selectRows(window, {QStringLiteral("Same"), QStringLiteral("Other")});
    // The first answer declines the twin, the second closes the note that names what was left out.
    messages_.answerAlert(1);  // No
    messages_.answerAlert(0);
    window->addButton()->click();
    ASSERT_EQ(messages_.alerts().size(), 2u);
    // The one of the two the folder lists second is asked about, named with its folder.
    const std::string asked = messages_.alerts()[0].informativeText;
    // Which twin is asked about depends on the order of the list, so it is read from the message
    // and used in the checks that follow.
    const std::string left = asked.find("(A/Same.mkv)") != std::string::npos ? "A/Same.mkv" : "B/Same.mkv";
    EXPECT_EQ(asked,
              "\"Same\" (" + left + ") has the title of another file added with it. Would you like to add it anyway?");
    EXPECT_EQ(messages_.alerts()[1].message, "1 file was not added");
    const std::string movies =
        "SELECT Title FROM Item WHERE _entity = (SELECT number FROM _entities WHERE name = 'Movie') ORDER BY Title";
    EXPECT_EQ(query(movies), "Other\nSame\n");
    EXPECT_EQ(query("SELECT COUNT(*) FROM Item WHERE URL = '" + batch + "/" + left + "'"), "0\n");
    ASSERT_TRUE(uitest::pumpUntil([&] { return linkedAndUpdated.size() == 1; }));
    EXPECT_EQ(linkedAndUpdated[0], (std::set<std::string>{"Other", "Same"}));

    child<QCheckBox>(window, "asEpisodeButton")->click();
    selectRows(window, {QStringLiteral("S01E01"), QStringLiteral("S01E02")});
    window->addButton()->click();
    // Two episode files make one movie, named after the first of them. It sorts before "Same"
    // because the digit 0 comes before the letter a.
    EXPECT_EQ(query(movies), "Other\nS01E01\nSame\n");
    ASSERT_TRUE(uitest::pumpUntil([&] { return linkedAndUpdated.size() == 2; }));
    // The second run sees the new series alone, so the selection was replaced and not extended.
    EXPECT_EQ(linkedAndUpdated[1], (std::set<std::string>{"S01E01"}));
    EXPECT_EQ(selectedTitles(), (std::set<std::string>{"S01E01"}));
}

// A movie made by "add as episodes" is a series that the episode linking offers when more of its files come.
TEST_F(AddFilesWindowTest, EpisodeLinkingOffersAMovieMadeByAddAsEpisodes) {
    ASSERT_TRUE(platform::UserDefaults::standard().setObject(Value(true),
                                                             CBAddFilesControllerBase::kAddFilesShowAddFilesWarning));
    CBAddFilesWindow* window = openAndScan();
    ASSERT_NE(window, nullptr);
    child<QCheckBox>(window, "asEpisodeButton")->click();
    selectRows(window, {QStringLiteral("S01E01"), QStringLiteral("S01E02")});
    window->addButton()->click();
    // The movie must be marked as a series in the store. The entity is part of the condition
    // because the first episode may carry the same title.
    EXPECT_EQ(query("SELECT isTVSeries FROM Item WHERE Title = 'S01E01' AND _entity = (SELECT number FROM _entities "
                    "WHERE name = 'Movie')"),
              "1\n");

    selectRows(window, {QStringLiteral("S01E03")});
    window->linkButton()->click();
    QDialog* linking = window->linkingWindow();
    ASSERT_TRUE(linking->isVisible());
    auto* table = child<QTableWidget>(linking, "linkItemsTable");
    // All movies are offered in episode mode too, not just those marked as series.
    EXPECT_EQ(static_cast<size_t>(table->rowCount()), document_->allRootObjects().size());
    auto* search = child<QLineEdit>(linking, "searchTitleField");
    search->clear();
    QTest::keyClicks(search, QStringLiteral("s01e01"));
    ASSERT_EQ(table->rowCount(), 1);
    EXPECT_EQ(table->item(0, 0)->text(), QStringLiteral("S01E01"));
    table->selectRow(0);
    child<QPushButton>(linking, "selectButton")->click();
    QDialog* episodes = window->linkingEpisodesWindow();
    ASSERT_TRUE(episodes->isVisible());
    auto* existing = child<QTableWidget>(episodes, "existingSeriesTable");
    // The two episodes added above are shown as the series' existing ones, next to the file still
    // to be linked.
    ASSERT_EQ(existing->rowCount(), 2);
    EXPECT_EQ(existing->item(1, 1)->text(), QStringLiteral("S01E02"));
    child<QPushButton>(episodes, "cancelEpisodesButton")->click();
}

}  // namespace
}  // namespace trovex::ui
