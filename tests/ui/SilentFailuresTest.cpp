// Failures that must reach the person through the message panel, tried from the main window: saves the store
// refuses, a settings file that cannot be written, a backup that cannot be restored, a dropped file that is no
// picture; and the window's own guards (a damaged layout number, the database folder shown).
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QImage>
#include <QMenu>
#include <QMimeData>
#include <QSplitter>
#include <QTreeView>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/browse/CBCoverDrop.h"
#include "core/browse/CBDetailsPane.h"
#include "core/browse/CBOutlineReload.h"
#include "core/browse/CBRenumbering.h"
#include "core/document/CBApplication.h"
#include "core/document/CBBackups.h"
#include "core/document/CBDocument.h"
#include "core/document/CBFailureAlerts.h"
#include "core/document/CBMovieApplicationDelegate.h"
#include "core/model/CBCollectible.h"
#include "core/moviemodel/CBFileOpener.h"
#include "core/registry/CBMovieRegistryRows.h"
#include "platform/Date.h"
#include "platform/PropertyList.h"
#include "platform/SortDescriptor.h"
#include "platform/UserDefaults.h"
#include "platform/store/ManagedObjectContext.h"
#include "support/ScriptedMessageService.h"
#include "support/StoreWriteLock.h"
#include "support/TestFiles.h"
#include "ui/FixtureCollection.h"
#include "ui/UiTestSupport.h"
#include "ui/browse/CBDetailsBrowser.h"
#include "ui/browse/CBItemListModel.h"
#include "ui/browse/CBLayoutWindowController.h"

namespace trovex::ui {
namespace {

namespace fs = std::filesystem;
using platform::Value;

// Writes down what the program asks the system to open.
class RecordingOpener : public CBFileOpener {
public:
    // Both overrides add to the same list and answer true, so the caller takes the folder or file
    // as opened while nothing starts on the desktop. The list keeps the order of the requests, but
    // not which of the two methods each came through.
    bool openFolderInPlayer(const std::string& folderPath) override {
        opened.push_back(folderPath);
        return true;
    }
    bool openFile(const std::string& filePath) override {
        opened.push_back(filePath);
        return true;
    }
    std::vector<std::string> opened;
};

// What sqlite3 prints for a query on the store file.
std::string sqlite3Answer(const std::string& store, const std::string& query) {
    // The shell sees the path in single quotes and the query in double quotes, so SQL text values
    // inside the query can keep their own single quotes. The path must hold no single quote, and
    // the query no double quote.
    std::string command = "sqlite3 '" + store + "' \"" + query + "\"";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return "(sqlite3 could not be run)";
    std::string out;
    char buffer[256];
    while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    // Waits until the command has ended. The newlines at the end are then cut, so a one-value
    // answer such as "2\n" compares equal to "2".
    pclose(pipe);
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

// Plays a drag of one file onto the middle of the details view: a drag enter, then a drop only if
// the enter was accepted, as in a real drag. sendEvent() runs the handlers before it returns, so
// what they do directly has happened when the answer comes back. True means the drop was accepted,
// not that the file was used.
bool dropOnDetails(CBLayoutWindowController& window, const std::string& file) {
    QWidget* viewport = window.detailView()->viewport();
    // The two events keep only a pointer to this data, so it has to live until the drop has been
    // handled.
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(file))});
    QPoint at = viewport->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction | Qt::LinkAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &enter);
    if (!enter.isAccepted()) return false;
    QDropEvent drop(QPointF(at), Qt::CopyAction | Qt::LinkAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &drop);
    return drop.isAccepted();
}

// The 31 movies of the browse fixture in the main window.
class SilentFailuresTest : public ::testing::Test {
protected:
    void SetUp() override {
        document_ = uitest::openFixtureCollection(app_, delegate_, folder_, "Failures.tqbx");
        ASSERT_TRUE(document_);
        uitest::pumpFor(std::chrono::milliseconds(50));
        window_ = openWindow();
    }
    // The window goes first because it shows the document, then this fixture's own hold on the
    // document, and last the documents are closed through the application.
    void TearDown() override {
        window_.reset();
        document_.reset();
        // The loop walks a copy of the list, so a close that takes a document out of the
        // application's list cannot upset the iteration.
        for (const auto& d : std::vector<std::shared_ptr<CBDocument>>(app_.documents())) d->close();
        uitest::pumpFor(std::chrono::milliseconds(50));
        // The opener is shared by the whole process. A recording opener set by one test must not
        // stay in place for the next.
        CBFileOpener::setShared(nullptr);
    }
    // Shows a window on the fixture's document and returns it once its list is ready to use. It
    // may be called while window_ is open, which gives two windows on one document.
    std::unique_ptr<CBLayoutWindowController> openWindow() {
        auto window = std::make_unique<CBLayoutWindowController>(CBLayoutWindowController::Commands{}, delegate_);
        window->resize(1200, 800);
        window->show();
        window->setDocument(document_);
        window->mainWindowDidLoadDatabase();
        reloaded(*window);
        return window;
    }
    // Runs the event loop until the window has an outline reload and that reload reports its
    // session restored. A failed ASSERT here leaves only this function, so the caller goes on
    // unless it checks for itself.
    static void reloaded(CBLayoutWindowController& window) {
        ASSERT_TRUE(
            uitest::pumpUntil([&] { return window.outlineReload() && window.outlineReload()->sessionRestored(); }));
    }
    std::string storePath() const { return *document_->documentStoreURLFromPath(document_->fileURL()); }
    // Makes the first row current and waits until the details pane has followed, since the pane
    // does not have to change within the same call. The result is null if it never follows, so
    // callers check it before use.
    CBCollectible* selectFirstRow() {
        window_->listTableView()->setCurrentIndex(window_->listModel()->index(0, 0));
        EXPECT_TRUE(uitest::pumpUntil([&] { return window_->detailsPane()->currentSelectedCollectible() != nullptr; }));
        return window_->detailsPane()->currentSelectedCollectible();
    }
    QAction* tableMenuItem(const QString& title) const {
        for (QAction* action : window_->tableMenu()->actions())
            if (action->text() == title) return action;
        return nullptr;
    }
    // Writes an 8 by 8 picture into the test's folder. The format is given by name, so the content
    // is PNG whatever the file is called.
    std::string picture(const std::string& name) {
        std::string path = folder_.file(name);
        QImage pixels(8, 8, QImage::Format_RGB32);
        pixels.fill(Qt::darkRed);
        EXPECT_TRUE(pixels.save(QString::fromStdString(path), "PNG"));
        return path;
    }

    // Members are destroyed in reverse order, so the folder outlives the application, the document
    // and the window that use files in it. app_ must also stand before delegate_, which is built
    // with it.
    testsupport::TemporaryFolder folder_{"trovex-silent-failures"};
    testsupport::ScriptedMessageService messages_;
    CBApplication app_{"3.1.0"};
    CBMovieApplicationDelegate delegate_{std::make_shared<CBMovieRegistryRows>(), app_};
    std::shared_ptr<CBDocument> document_;
    std::unique_ptr<CBLayoutWindowController> window_;
};

// Each of three kinds of change is made while another holder has the store locked. Every round
// expects one more alert with the store's reason and the change still waiting, then saves it with
// the lock gone.
TEST_F(SilentFailuresTest, AChangeTheStoreRefusesIsToldWithItsReasonAndSavedLater) {
    CBCollectible* movie = selectFirstRow();
    ASSERT_NE(movie, nullptr);
    const std::string title = movie->stringForKey("Title");
    const std::string store = storePath();
    // The target is picked to differ from the present status: a movie at 3 moves to 1, any other
    // moves to 3. A move to the same status would leave nothing for the store to refuse.
    const int64_t status = movie->collectionStatus() == 3 ? 1 : 3;
    const QString statusCommand = status == 3 ? QStringLiteral("Move to For Sale") : QStringLiteral("Move to Wanted");
    // With the value 2 the movie refers to the dropped file where it lies: the last check expects
    // the cover to be the full path. The picture test below uses 1, where a copy is made.
    platform::UserDefaults::standard().setObject(Value(int64_t(2)), "kPreferencesDroppingCoverImage");
    const std::string cover = picture("Dropped.png");

    struct Case {
        const char* what;
        std::function<void()> change;
    };
    // The status command is validated first, because a disabled QAction ignores trigger(). The
    // lambdas hold references to the locals above, so they can run only within this test.
    const std::vector<Case> cases = {
        {"move to status",
         [&] {
             window_->validateCommands();
             tableMenuItem(statusCommand)->trigger();
         }},
        {"renumbering",
         [&] {
             (void)CBRenumbering::renumberRootItems(*document_, delegate_, {platform::SortDescriptor("Title", false)});
         }},
        {"cover drop", [&] { ASSERT_TRUE(dropOnDetails(*window_, cover)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The service keeps the alerts of earlier rounds, so each round is measured against the
        // count at its start. The answer is queued beforehand because the alert comes up inside
        // the change itself.
        const size_t before = messages_.alerts().size();
        messages_.answerAlert(0);
        {
            // The lock lasts for this block only. It covers the change and its refused save, and
            // is released before the checks, so that sqlite3 can read the store and saveDocument()
            // can write it.
            testsupport::StoreWriteLock lock(store);
            c.change();
        }
        std::vector<CBAlert> alerts = messages_.alerts();
        ASSERT_EQ(alerts.size(), before + 1) << "one alert, not none and not one per level";
        EXPECT_EQ(alerts.back().message, CBFailureAlerts::kSaveFailedHeadline);
        EXPECT_NE(alerts.back().informativeText.find("database is locked"), std::string::npos)
            << alerts.back().informativeText;
        EXPECT_EQ(alerts.back().style, CBAlertStyle::Warning);
        // Nothing is lost: the refused change waits for the next save.
        EXPECT_TRUE(document_->managedObjectContext()->hasChanges());
        // Reads the file itself, not the object in memory, which already has the new status. The
        // other two rounds have no such check.
        if (std::string(c.what) == "move to status") {
            EXPECT_NE(sqlite3Answer(store, "SELECT CollectionStatus FROM Item WHERE Title = '" + title + "'"),
                      std::to_string(status));
        }
        // Stores the waiting change, so hasChanges() in the next round speaks for that round's
        // change alone.
        ASSERT_TRUE(document_->saveDocument());
    }
    EXPECT_EQ(sqlite3Answer(store, "SELECT CollectionStatus FROM Item WHERE Title = '" + title + "'"),
              std::to_string(status));
    EXPECT_EQ(movie->frontCover(), cover);
    uitest::saveScreenshot(window_.get(), "silent-failures-main-window");
}

// The collection's preferences file cannot be written (something that is no file stands in its place) while the
// store can: movies synced before are removed from the Items menu. The removals are stored, the person is told
// once with the reason, and the next write that succeeds keeps every removal for the cloud; a new failure after it
// is told again.
TEST_F(SilentFailuresTest, ASettingsFileThatCannotBeWrittenIsToldOnceUntilItIsWrittenAgain) {
    const fs::path settings = fs::path(*document_->fileURL()) / CBDocument::kPreferencesFileName;
    // Removals are made without a confirming question, so the alerts and queued answers below
    // belong to the settings file alone.
    platform::UserDefaults::standard().setObject(Value(int64_t{0}), "kPreferencesConfirmOnRemove");
    std::vector<std::string> titles;
    // Four movies get a hash as if they had been synced. The first two are removed while the file
    // is blocked, the third after it is freed, and the fourth when it is blocked again.
    for (int row = 0; row < 4; ++row) {
        auto* movie =
            dynamic_cast<CBCollectible*>(window_->listModel()->objectAt(window_->listModel()->index(row, 0)).get());
        ASSERT_NE(movie, nullptr);
        movie->setConnectHash("synced-" + std::to_string(row));
        titles.push_back(movie->stringForKey("Title"));
    }
    ASSERT_TRUE(document_->saveDocument());
    // Puts an empty folder where the settings file was, so opening that path for writing fails
    // while the store beside it stays writable. fs::remove() accepts a missing file, and later
    // also takes the empty folder away again.
    auto block = [&] {
        fs::remove(settings);
        fs::create_directory(settings);
    };
    // Removes the movie of that title as the person does, and answers what the removal tells.
    auto removeTitled = [&](const std::string& title) {
        // The row is looked up by title each time, since every removal shifts the rows after it.
        // If two rows had the same title, the later one would be chosen.
        CBItemListModel* list = window_->listModel();
        for (int row = 0; row < list->rowCount(); ++row)
            if (list->index(row, 0).data().toString().toStdString() == title)
                window_->listTableView()->setCurrentIndex(list->index(row, 0));
        // The command is triggered only once the details pane shows the wanted movie, so that it
        // cannot act on the earlier selection.
        ASSERT_TRUE(uitest::pumpUntil([&] {
            CBCollectible* shown = window_->detailsPane()->currentSelectedCollectible();
            return shown && shown->stringForKey("Title") == title;
        }));
        window_->actionNamed(QStringLiteral("Remove…"))->trigger();
        reloaded(*window_);
    };
    // Counts the settings alerts since the test began, passing over other kinds. Each comparison
    // adds 0 or 1.
    auto told = [&] {
        int n = 0;
        for (const CBAlert& alert : messages_.alerts())
            n += alert.message == CBFailureAlerts::kSettingsSaveFailedHeadline;
        return n;
    };
    // Reads the removed hashes back from disk. A file that cannot be read gives an empty list, and
    // sorting makes the comparison independent of the order of writing.
    auto storedRemovals = [&] {
        std::vector<std::string> hashes;
        platform::PropertyList::ReadResult read = platform::PropertyList::readFromFile(settings.string());
        if (read.ok())
            for (const Value& hash : read.value.objectForKey("kPreferencesDeletedGUIDs").array())
                hashes.push_back(hash.stringValue());
        std::sort(hashes.begin(), hashes.end());
        return hashes;
    };

    block();
    // One answer is queued for the one alert expected. The second removal gets none, as it should
    // raise no alert.
    messages_.answerAlert(0);
    // The ASSERTs inside the lambda leave only the lambda. This wrapper ends the test when one of
    // them has failed.
    ASSERT_NO_FATAL_FAILURE(removeTitled(titles[0]));
    ASSERT_EQ(told(), 1);
    const CBAlert alert = messages_.alerts().back();
    EXPECT_NE(alert.informativeText.find("\"" + settings.string() + "\" is a folder."), std::string::npos)
        << alert.informativeText;
    EXPECT_NE(alert.informativeText.find("can come back with the next sync"), std::string::npos);
    EXPECT_EQ(alert.style, CBAlertStyle::Warning);
    uitest::saveScreenshot(window_.get(), "settings-file-not-written");
    ASSERT_NO_FATAL_FAILURE(removeTitled(titles[1]));
    EXPECT_EQ(told(), 1) << "told once, not at every change";
    // The store took both removals.
    EXPECT_EQ(sqlite3Answer(storePath(), "SELECT count(*) FROM Item WHERE ConnectHash LIKE 'synced-%'"), "2");

    // With the path free again, the next removal writes the file. It must hold all three hashes,
    // including the two whose writes failed.
    fs::remove(settings);
    ASSERT_NO_FATAL_FAILURE(removeTitled(titles[2]));
    EXPECT_EQ(told(), 1);
    EXPECT_EQ(storedRemovals(), (std::vector<std::string>{"synced-0", "synced-1", "synced-2"}));

    // The successful write in between ends the silence, so this second blockage brings the count
    // from 1 to 2.
    block();
    messages_.answerAlert(0);
    ASSERT_NO_FATAL_FAILURE(removeTitled(titles[3]));
    EXPECT_EQ(told(), 2) << "a new failure after a write that succeeded";
    EXPECT_EQ(messages_.unansweredCount(), 0u);
    fs::remove(settings);  // the collection closes with its settings written
}

// A backup is made and listed, then spoiled on disk and chosen from the menu. The restore has to
// find the damage before it gives up the open collection.
TEST_F(SilentFailuresTest, ABackupThatCannotBeRestoredIsToldAndTheCollectionStaysOpen) {
    CBBackups::Outcome outcome = document_->updateBackupsNow();
    ASSERT_TRUE(outcome.copied) << outcome.failure;
    std::vector<CBBackupEntry> backups = document_->backups();
    ASSERT_FALSE(backups.empty());
    // The copy is damaged on disk after it was listed.
    {
        // Truncating keeps the file under its listed name and replaces its content. The block
        // closes the stream, so the text is on disk before the restore reads it.
        std::ofstream damaged(fs::path(document_->backupFolder()) / backups.front().filename,
                              std::ios::binary | std::ios::trunc);
        damaged << "not a store at all";
    }
    window_->updateBackupsMenu(backups);
    QList<QAction*> items = window_->backupsMenu()->actions();
    ASSERT_FALSE(items.isEmpty());
    messages_.answerAlert(0);
    items.front()->trigger();
    // Leaves time for anything the command has posted, so a second alert or a late close would
    // show in the checks below.
    uitest::pumpFor(std::chrono::milliseconds(50));

    std::vector<CBAlert> alerts = messages_.alerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts.front().message, CBFailureAlerts::kRestoreFailedHeadline);
    EXPECT_NE(alerts.front().informativeText.find(backups.front().filename), std::string::npos);
    EXPECT_NE(alerts.front().informativeText.find("not a sound copy"), std::string::npos)
        << alerts.front().informativeText;
    EXPECT_FALSE(document_->isClosed());
    EXPECT_EQ(window_->listModel()->rowCount(), 31);
}

// Both drops are accepted as drops; what differs is what becomes of the file. Text named as a PNG
// leaves the cover as it was and raises an alert, while a true PNG becomes the new cover.
TEST_F(SilentFailuresTest, ADroppedFileIsCopiedOnlyWhenItIsAPicture) {
    CBCollectible* movie = selectFirstRow();
    ASSERT_NE(movie, nullptr);
    const std::optional<std::string> before = movie->frontCover();
    platform::UserDefaults::standard().setObject(Value(int64_t(1)), "kPreferencesDroppingCoverImage");
    std::string fake = folder_.file("Notes.png");
    // The temporary stream is closed at the end of the statement, so the whole text is in the file
    // before the drop.
    std::ofstream(fake) << "plain text with a picture's name";

    messages_.answerAlert(0);
    ASSERT_TRUE(dropOnDetails(*window_, fake));
    std::vector<CBAlert> alerts = messages_.alerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts.front().message, "The dropped file was not used as the cover.");
    EXPECT_EQ(alerts.front().informativeText, "\"Notes.png\" is not a JPEG or PNG picture.");
    EXPECT_EQ(movie->frontCover(), before);

    // A real picture is copied into the package, as a JPEG though it was a PNG, and saved.
    ASSERT_TRUE(dropOnDetails(*window_, picture("Real.png")));
    // The count still includes the alert for the text file, so 1 means the real picture raised
    // none.
    EXPECT_EQ(messages_.alerts().size(), 1u);
    EXPECT_NE(movie->frontCover(), before);
    // For a copied cover the movie holds just a file name, which is joined to the internal cover
    // folder to find the file.
    const std::string copied = movie->frontCover();
    EXPECT_TRUE(copied.ends_with(".jpg")) << copied;
    std::ifstream file(document_->internalCoverDirectory() + "/" + copied, std::ios::binary);
    char start[3] = {};
    file.read(start, 3);
    EXPECT_EQ(std::string(start, 3), std::string("\xFF\xD8\xFF", 3)) << "a JPEG file";
    // No save is called for here, so finding the name in the store shows that the drop saved the
    // change itself.
    EXPECT_EQ(sqlite3Answer(storePath(), "SELECT count(*) FROM Item WHERE FrontCover = '" + copied + "'"), "1");
}

// Layouts run from 0 to 6 and a stored number is brought to the nearer end: 99 opens 6, -4 opens
// 0, and 3 stays 3.
TEST_F(SilentFailuresTest, ALayoutNumberOutsideTheSevenOpensTheNearestLayout) {
    for (const auto& [stored, shown] : std::vector<std::pair<int64_t, int>>{{99, 6}, {-4, 0}, {3, 3}}) {
        SCOPED_TRACE(stored);
        // Must be set before the window is made, because the window picks its layout while it
        // opens. The fixture's own window is already up and is not used here.
        platform::UserDefaults::standard().setObject(Value(stored), "kPreferencesWindowLayout");
        std::unique_ptr<CBLayoutWindowController> window = openWindow();
        EXPECT_EQ(window->layout(), shown);
        EXPECT_TRUE(window->listTableView()->isVisible()) << "the window is not left empty";
    }
}

TEST_F(SilentFailuresTest, ShowDatabaseFolderShowsTheFolderHoldingThePackage) {
    auto opener = std::make_shared<RecordingOpener>();
    // Put in place before the command runs, so the request reaches the recorder and no file
    // manager opens.
    CBFileOpener::setShared(opener);
    QAction* command = window_->actionNamed(QStringLiteral("Show Database Folder"));
    ASSERT_NE(command, nullptr);
    command->trigger();
    // Comparing the whole list also shows that one request was made, not several. For a package
    // /a/b/Failures.tqbx the folder is /a/b.
    EXPECT_EQ(opener->opened, std::vector<std::string>{fs::path(*document_->fileURL()).parent_path().string()});
}

}  // namespace
}  // namespace trovex::ui
