// File > Update File Links… on the fixture collection: a cover whose folder moved is repaired through the manual
// panel while a cover in a look-alike folder stays; the files inside a renamed DVD folder repaired the same way
// (the folder's own link keeps its name), and a replacement that matches nothing said so; a genre's icon found by the automatic search, whose walk shows
// its progress and stops on Cancel; read back from the saved store.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QDialog>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/browse/CBOutlineReload.h"
#include "core/document/CBApplication.h"
#include "core/document/CBDocument.h"
#include "core/document/CBMovieApplicationDelegate.h"
#include "core/model/CBItem.h"
#include "core/moviemodel/CBMovie.h"
#include "core/registry/CBMovieRegistryRows.h"
#include "support/ScriptedMessageService.h"
#include "support/TestFiles.h"
#include "ui/FixtureCollection.h"
#include "ui/MediaWindowsFixture.h"
#include "ui/UiTestSupport.h"
#include "ui/browse/CBLayoutWindowController.h"
#include "ui/document/QtWindowController.h"
#include "ui/media/CBMediaWindows.h"

namespace trovex::ui {
namespace {

namespace fs = std::filesystem;
using platform::Value;

// Drives the window behind File > Update File Links… against paths that point at nothing on disk,
// then reads the saved store to see what was written. A test first stores the stale paths and
// saves, then arms a handler with answerNextModal and triggers the menu command; the handler works
// the window while it is open. Answers for the alerts are queued in messages_ before the click
// that raises them, since the alerts come up while that click or the wait after it runs. Values
// the handler collects in captured locals are checked after the command returns. chooseFolder
// follows the same rule for the folder chooser: handler first, click second.
class UpdateFileLinksWindowTest : public MediaWindowsTest {
protected:
    // Answers the folder chooser of Automatic… with folder.
    static void chooseFolder(QDialog* links, const std::string& folder) {
        // The chooser's handler has to be armed before the click below, because the click is what
        // opens the chooser. The folder is captured by value, so the handler does not depend on
        // the caller's string.
        uitest::answerNextModal<QFileDialog>([folder](QFileDialog* panel) {
            panel->setDirectory(QString::fromStdString(folder));
            // QFileDialog declares accept() protected while QDialog has it public, so the call
            // goes through the base class; it is virtual, so the file dialog's own version still
            // runs.
            static_cast<QDialog*>(panel)->accept();
        });
        links->findChild<QPushButton*>(QStringLiteral("automaticButton"))->click();
    }
};

// Two covers are missing, one under old/base and one under old/baseX. Replacing old/base by
// new/base must repair the first and leave the second, although the text "old/base" also begins
// "old/baseX": folders are compared as whole path components, not as strings.
TEST_F(UpdateFileLinksWindowTest, RepairsAMovedCoverThroughTheManualPanel) {
    // A fatal assertion inside a helper leaves only the helper. The macro carries it up, so the
    // test does not go on without an open document.
    ASSERT_NO_FATAL_FAILURE(open("Links.tqbx"));
    const std::string oldBase = folder_.file("old/base");
    const std::string newBase = folder_.file("new/base");
    const std::string lookAlike = folder_.file("old/baseX");
    // Only the new folder and its file are made. The test creates nothing under old, so both
    // stored covers name files that cannot be found there.
    fs::create_directories(newBase);
    ASSERT_TRUE(testsupport::writeFile(newBase + "/echoes-front.jpg", "the front cover"));
    std::vector<CBMovie*> movies;
    for (const auto& object : document_->managedObjectContext()->objectsOfEntity("Movie"))
        if (auto* movie = dynamic_cast<CBMovie*>(object.get())) movies.push_back(movie);
    ASSERT_GE(movies.size(), 2u);
    CBMovie* echoes = nullptr;
    for (CBMovie* movie : movies)
        if (movie->title() == "Echoes") echoes = movie;
    ASSERT_NE(echoes, nullptr);
    // Picks a movie that is not Echoes. With at least two movies, front and back are different
    // objects, so if Echoes is at the front the last one serves, and otherwise the front one does.
    CBMovie* other = movies.front() == echoes ? movies.back() : movies.front();
    echoes->setValueForKey(Value(oldBase + "/echoes-front.jpg"), "FrontCover");
    other->setValueForKey(Value(lookAlike + "/other.jpg"), "FrontCover");
    // Saving puts the stale paths in the store, so the queries at the end compare against a file
    // that really held the old values.
    ASSERT_TRUE(document_->saveDocument());

    QAction* command = this->command(QStringLiteral("Update File Links…"));
    // Filled inside the handler and checked after trigger(). If the handler never runs they stay
    // empty and false, and the expectations fail.
    std::vector<std::string> oldFolders;
    std::vector<std::string> rescanned;
    bool panelShown = false;
    // An ASSERT in this lambda returns from the lambda only, not from the test, which is why the
    // main results are also checked outside it.
    uitest::answerNextModal<QDialog>([&](QDialog* links) {
        ASSERT_EQ(links->objectName(), QStringLiteral("updateFileLinksWindow"));
        auto* table = links->findChild<QTableWidget*>(QStringLiteral("fileLinksTableView"));
        auto* updateAll = links->findChild<QPushButton*>(QStringLiteral("updateAllButton"));
        // Update All becoming enabled is the sign that the list is ready; the rows are not read
        // before that.
        ASSERT_TRUE(uitest::pumpUntil([&] { return updateAll->isEnabled(); }));
        EXPECT_EQ(table->horizontalHeaderItem(3)->text(), QStringLiteral("Old Folder"));
        for (int row = 0; row < table->rowCount(); ++row)
            oldFolders.push_back(table->item(row, 3)->text().toStdString());
        // The shared folder is proposed; the person narrows it to the folder that moved.
        uitest::answerNextModal<QDialog>([&](QDialog* panel) {
            panelShown = panel->objectName() == QStringLiteral("manualPanel");
            // old/base and old/baseX have the folder old in common. Their longest common text
            // would be "old/base", so this also shows that the proposal is cut at a folder
            // boundary.
            EXPECT_EQ(panel->findChild<QLineEdit*>(QStringLiteral("manualCurrentBaseFolder"))->text().toStdString(),
                      folder_.file("old"));
            panel->findChild<QLineEdit*>(QStringLiteral("manualCurrentBaseFolder"))
                ->setText(QString::fromStdString(oldBase));
            panel->findChild<QLineEdit*>(QStringLiteral("manualNewBaseFolder"))
                ->setText(QString::fromStdString(newBase));
            // OK closes the manual panel, which lets the click on manualButton below return to the
            // outer handler.
            panel->findChild<QPushButton*>(QStringLiteral("manualOKButton"))->click();
        });
        links->findChild<QPushButton*>(QStringLiteral("manualButton"))->click();
        uitest::saveScreenshot(links, "update-file-links");
        // Queued in the order the alerts appear: 1 says Yes to the confirmation, 0 dismisses the
        // result message.
        messages_.answerAlert(1);
        messages_.answerAlert(0);
        updateAll->click();
        // Both conditions are needed: two alerts show that the update reported its result, and the
        // button enabled again shows that the list has been rebuilt and may be read a second time.
        ASSERT_TRUE(uitest::pumpUntil([&] { return messages_.alerts().size() == 2u && updateAll->isEnabled(); }));
        for (int row = 0; row < table->rowCount(); ++row)
            rescanned.push_back(table->item(row, 3)->text().toStdString());
        // Closes the window, so that trigger() can return and the checks below can run.
        links->findChild<QPushButton*>(QStringLiteral("cancelButton"))->click();
    });
    command->trigger();
    EXPECT_TRUE(panelShown);
    // Sorted so that the check does not depend on the order of the rows; old/base comes before
    // old/baseX because it is a prefix of it.
    std::sort(oldFolders.begin(), oldFolders.end());
    EXPECT_EQ(oldFolders, (std::vector<std::string>{oldBase, lookAlike}));
    // The repaired cover is gone from the rebuilt list, and the look-alike folder is the one entry
    // that remains.
    EXPECT_EQ(rescanned, (std::vector<std::string>{lookAlike}));
    ASSERT_EQ(messages_.alerts().size(), 2u);
    // The confirmation counts the listed paths, not the proposals: two missing covers give 2,
    // although just one has a new folder.
    EXPECT_EQ(messages_.alerts()[0].informativeText, "This will update 2 file paths. Are you sure?");
    EXPECT_EQ(messages_.alerts()[1].message, "Files Updated");
    // The look-alike folder does not lie in the replaced one: it got no proposal and is not counted.
    EXPECT_EQ(messages_.alerts()[1].informativeText,
              "1 files have been updated.\n\n1 not updated: no new folder was proposed for it (other.jpg).");
    // The document's URL is a folder, and the store is a file inside it.
    const std::string store = *document_->fileURL() + "/" + document_->storeFileName();
    // The query result ends each row with a line break, hence the "\n" in the expected text.
    EXPECT_EQ(testsupport::sqliteQuery(store, "SELECT FrontCover FROM Item WHERE Title = 'Echoes'"),
              newBase + "/echoes-front.jpg\n");
    EXPECT_EQ(
        testsupport::sqliteQuery(store, "SELECT COUNT(*) FROM Item WHERE FrontCover = '" + lookAlike + "/other.jpg'"),
        "1\n");
}

// A DVD folder renamed on disk ("Night Harbor DVD" to "Night Harbor"): replacing the old folder's whole path
// repairs the file inside it; the fix replaces folders only, so the folder's own link (whose name changed) gets
// no proposal and is not counted as written. A mistyped replacement first, which matches no missing file: the
// window says so, proposes nothing, and the update counts nothing as written.
TEST_F(UpdateFileLinksWindowTest, AFileInARenamedDvdFolderIsRepairedAndAReplacementMatchingNothingSaysSo) {
    ASSERT_NO_FATAL_FAILURE(open("DvdLinks.tqbx"));
    // The rows, counts and names expected below cover exactly the two links made here, so no other
    // missing file may show up in the list.
    forgetFixturePictures();
    const std::string dvd = folder_.file("media/DVD");
    // The old name is the new one plus " DVD", so the two paths begin with the same text. Just the
    // new folder is made, with the trailer in it.
    const std::string renamed = dvd + "/Night Harbor";
    fs::create_directories(renamed + "/VIDEO_TS");
    ASSERT_TRUE(testsupport::writeFile(renamed + "/trailer.mkv", "trailer"));
    CBMovie* echoes = movie("Echoes");
    ASSERT_NE(echoes, nullptr);
    int64_t rank = 0;
    // One link names the folder itself and the other a file inside it. The increment comes before
    // use, so they get Rank 1 and 2.
    for (const std::string& url : {dvd + "/Night Harbor DVD", dvd + "/Night Harbor DVD/trailer.mkv"}) {
        auto link = CBItem::newObjectWithEntityName("LocalLink", document_->managedObjectContext().get());
        link->setValueForKey(Value(int64_t{2}), "TypeID");
        link->setValueForKey(Value(++rank), "Rank");
        link->setValueForKey(Value(url), "URL");
        echoes->addRelatedObject(link.get(), "LocalLinks");
    }
    ASSERT_TRUE(document_->saveDocument());

    // One pass through the window with its expected outcome: proposed holds the New Folder cells
    // in sorted order, result the text of the last alert, left the rows remaining after the
    // update, and stored the link URLs read from the saved file.
    struct Attempt {
        const char* replaced;  // below the DVD folder
        const char* alert;     // said after the manual panel; empty for nothing
        std::vector<std::string> proposed;
        std::string result;
        int left;
        std::string stored;
    };
    // The order matters. The attempt that matches nothing leaves both links stale, so the second
    // starts from the same two rows; the other way round, one link would already be repaired.
    const Attempt attempts[] = {
        {"Night Harbour DVD",
         "Nothing was replaced",
         {"", ""},
         "0 files have been updated.\n\n2 not updated: no new folder was proposed for them (Night Harbor DVD, "
         "trailer.mkv).",
         2,
         dvd + "/Night Harbor DVD\n" + dvd + "/Night Harbor DVD/trailer.mkv\n"},
        {"Night Harbor DVD",
         "",
         {"", renamed},
         "1 files have been updated.\n\n1 not updated: no new folder was proposed for it (Night Harbor DVD).",
         1,
         dvd + "/Night Harbor DVD\n" + renamed + "/trailer.mkv\n"},
    };
    for (const Attempt& attempt : attempts) {
        SCOPED_TRACE(attempt.replaced);
        // Alerts pile up in messages_ over both attempts, so positions are taken relative to this
        // count. The first attempt adds three alerts and the second two.
        const size_t before = messages_.alerts().size();
        std::vector<std::string> proposed;
        // No table has -1 rows, so a handler that stops early cannot pass the check on left by
        // accident.
        int left = -1;
        uitest::answerNextModal<QDialog>([&](QDialog* links) {
            auto* table = links->findChild<QTableWidget*>(QStringLiteral("fileLinksTableView"));
            auto* updateAll = links->findChild<QPushButton*>(QStringLiteral("updateAllButton"));
            auto* sheet = links->findChild<QDialog*>(QStringLiteral("progressWindow"));
            ASSERT_TRUE(uitest::pumpUntil([&] { return updateAll->isEnabled(); }));
            uitest::answerNextModal<QDialog>([&](QDialog* panel) {
                panel->findChild<QLineEdit*>(QStringLiteral("manualCurrentBaseFolder"))
                    ->setText(QString::fromStdString(dvd + "/" + attempt.replaced));
                panel->findChild<QLineEdit*>(QStringLiteral("manualNewBaseFolder"))
                    ->setText(QString::fromStdString(renamed));
                panel->findChild<QPushButton*>(QStringLiteral("manualOKButton"))->click();
            });
            // Queued just when the panel is expected to raise an alert. A spare 0 would otherwise
            // be first in line and answer the confirmation with No.
            if (*attempt.alert) messages_.answerAlert(0);
            links->findChild<QPushButton*>(QStringLiteral("manualButton"))->click();
            // Column 4 holds the proposed new folder. It is empty for a row without a proposal,
            // which is why the first attempt expects two empty strings.
            for (int row = 0; row < table->rowCount(); ++row)
                proposed.push_back(table->item(row, 4)->text().toStdString());
            messages_.answerAlert(1);  // Yes
            messages_.answerAlert(0);
            // Counted after the manual panel, so its possible alert is already included and the
            // wait below looks for just the confirmation and the result.
            const size_t shown = messages_.alerts().size();
            updateAll->click();
            // Kept in a variable instead of asserted on the spot: a failed ASSERT would leave the
            // lambda before the Cancel click and the window would stay open.
            const bool ended =
                uitest::pumpUntil([&] { return messages_.alerts().size() == shown + 2 && !sheet->isVisible(); });
            left = table->rowCount();
            links->findChild<QPushButton*>(QStringLiteral("cancelButton"))->click();
            ASSERT_TRUE(ended);
        });
        command(QStringLiteral("Update File Links…"))->trigger();
        const std::vector<CBAlert> alerts = messages_.alerts();
        // The panel's message, the confirmation and the result make three alerts; without the
        // panel's message there are two.
        ASSERT_EQ(alerts.size(), before + (*attempt.alert ? 3 : 2));
        if (*attempt.alert) {
            EXPECT_EQ(alerts[before].message, attempt.alert);
            // The message must quote the whole folder that was typed, here the path ending in
            // "Night Harbour DVD", so the person can see the slip.
            EXPECT_NE(alerts[before].informativeText.find(dvd + "/" + attempt.replaced), std::string::npos);
        }
        // An empty string sorts before a path, so the second attempt gives an empty entry and then
        // the renamed folder, whichever row came first.
        std::sort(proposed.begin(), proposed.end());
        EXPECT_EQ(proposed, attempt.proposed);
        EXPECT_EQ(alerts.back().informativeText, attempt.result);
        EXPECT_EQ(left, attempt.left);
        // ORDER BY fixes the sequence. After the repair "Night Harbor DVD" still comes before
        // "Night Harbor/trailer.mkv", because a space sorts before a slash.
        EXPECT_EQ(stored("SELECT URL FROM Item WHERE URL LIKE '%/DVD/%' ORDER BY URL"), attempt.stored);
    }
}

// Two searches run in one window: the first is cancelled in a folder full of unrelated files, the
// second finds the icon. The second also proves that a cancelled search leaves the window usable.
TEST_F(UpdateFileLinksWindowTest, TheAutomaticSearchWalksOnAWorkerStopsOnCancelAndRepairsAGenreIcon) {
    ASSERT_NO_FATAL_FAILURE(open("SearchLinks.tqbx"));
    const std::string icons = folder_.file("new/icons");
    const std::string bulk = folder_.file("bulk");
    fs::create_directories(icons);
    ASSERT_TRUE(testsupport::writeFile(icons + "/drama.png", "the genre's icon"));
    // 40 folders of 50 empty pictures make 2000 files, enough work for the progress sheet to be
    // seen and cancelled. None is called drama.png, so this folder has no match for the icon.
    for (int f = 0; f < 40; ++f) {
        fs::create_directories(bulk + "/" + std::to_string(f));
        for (int i = 0; i < 50; ++i)
            ASSERT_TRUE(testsupport::writeFile(bulk + "/" + std::to_string(f) + "/" + std::to_string(i) + ".jpg", ""));
    }
    // The stored path has the same file name as the icon written to new/icons but a folder the
    // test never makes, so the name is what the search can go by.
    named("Genre", "Drama")->setValueForKey(Value(folder_.file("old/icons") + "/drama.png"), "Image");
    ASSERT_TRUE(document_->saveDocument());

    bool cancelled = false;
    std::vector<std::string> proposed;
    uitest::answerNextModal<QDialog>([&](QDialog* links) {
        ASSERT_EQ(links->objectName(), QStringLiteral("updateFileLinksWindow"));
        auto* table = links->findChild<QTableWidget*>(QStringLiteral("fileLinksTableView"));
        auto* updateAll = links->findChild<QPushButton*>(QStringLiteral("updateAllButton"));
        auto* sheet = links->findChild<QDialog*>(QStringLiteral("progressWindow"));
        auto* itemName = links->findChild<QLabel*>(QStringLiteral("itemName"));
        ASSERT_TRUE(uitest::pumpUntil([&] { return updateAll->isEnabled(); }));
        int drama = -1;
        for (int row = 0; row < table->rowCount(); ++row)
            if (table->item(row, 0)->text() == QStringLiteral("Drama")) drama = row;
        // Checked before the row is used: for a row of -1 the table returns a null item, and the
        // next line would dereference it.
        ASSERT_GE(drama, 0);
        EXPECT_EQ(table->item(drama, 1)->text(), QStringLiteral("Lookup Item Icon Image"));

        // The search of a large folder shows its sheet with the file in hand, and Cancel ends it there.
        chooseFolder(links, bulk);
        // Waits for a visible sheet that already names a file, so Cancel is pressed during a
        // running search and not before its first report.
        ASSERT_TRUE(uitest::pumpUntil([&] { return sheet->isVisible() && !itemName->text().isEmpty(); }));
        EXPECT_TRUE(itemName->text().startsWith(QString::fromStdString(bulk)));
        links->findChild<QPushButton*>(QStringLiteral("progressCancelButton"))->click();
        ASSERT_TRUE(uitest::pumpUntil([&] { return !sheet->isVisible(); }));
        // Recorded for the check after the window closes: the button must be usable again once the
        // cancelled search has ended.
        cancelled = updateAll->isEnabled();

        // Chooses the parent of the icon's folder, so the search has to go down into icons to find
        // the file.
        chooseFolder(links, folder_.file("new"));
        ASSERT_TRUE(uitest::pumpUntil([&] { return !sheet->isVisible() && updateAll->isEnabled(); }));
        // The proposals are read before the update, because the repaired row disappears with the
        // rescan.
        for (int row = 0; row < table->rowCount(); ++row) proposed.push_back(table->item(row, 4)->text().toStdString());
        messages_.answerAlert(1);
        messages_.answerAlert(0);
        updateAll->click();
        // The repaired icon leaves the list at the rescan.
        const bool rescanned =
            uitest::pumpUntil([&] { return messages_.alerts().size() == 2u && !sheet->isVisible(); });
        // Runs before the Cancel click, while the table still belongs to an open window.
        EXPECT_EQ(table->rowCount(), 0);
        links->findChild<QPushButton*>(QStringLiteral("cancelButton"))->click();
        ASSERT_TRUE(rescanned);
    });
    command(QStringLiteral("Update File Links…"))->trigger();
    EXPECT_TRUE(cancelled);
    // The proposal is the folder new/icons, not the path of the picture in it.
    EXPECT_NE(std::find(proposed.begin(), proposed.end(), icons), proposed.end());
    // With nothing left over, the message has no second paragraph about paths that were not
    // updated.
    EXPECT_EQ(messages_.alerts()[1].informativeText, "1 files have been updated.");
    EXPECT_EQ(storedNameValue("Genre", "Drama", "Image"), icons + "/drama.png\n");
}

// Update All after a search that found only one of two missing covers: the confirmation counts both, and the result
// says why the other was not updated.
TEST_F(UpdateFileLinksWindowTest, TheResultAccountsForEveryPathTheConfirmationCounted) {
    ASSERT_NO_FATAL_FAILURE(open("CountLinks.tqbx"));
    forgetFixturePictures();
    const std::string found = folder_.file("new");
    fs::create_directories(found);
    // Just the front cover gets a file in the new folder; echoes-back.jpg exists nowhere in it, so
    // the search has no folder to propose for that one.
    ASSERT_TRUE(testsupport::writeFile(found + "/echoes-front.jpg", "found again"));
    movie("Echoes")->setValueForKey(Value(folder_.file("old") + "/echoes-front.jpg"), "FrontCover");
    movie("Echoes")->setValueForKey(Value(folder_.file("old") + "/echoes-back.jpg"), "BackCover");
    ASSERT_TRUE(document_->saveDocument());

    uitest::answerNextModal<QDialog>([&](QDialog* links) {
        auto* updateAll = links->findChild<QPushButton*>(QStringLiteral("updateAllButton"));
        auto* sheet = links->findChild<QDialog*>(QStringLiteral("progressWindow"));
        ASSERT_TRUE(uitest::pumpUntil([&] { return updateAll->isEnabled(); }));
        chooseFolder(links, found);
        // The search has ended when the sheet is gone and the button is enabled; the update must
        // not start while proposals are still being made.
        ASSERT_TRUE(uitest::pumpUntil([&] { return !sheet->isVisible() && updateAll->isEnabled(); }));
        messages_.answerAlert(1);  // Yes
        messages_.answerAlert(0);
        updateAll->click();
        // As the wait may time out, its outcome is asserted only after Cancel has closed the
        // window.
        const bool ended = uitest::pumpUntil([&] { return messages_.alerts().size() == 2u && !sheet->isVisible(); });
        links->findChild<QPushButton*>(QStringLiteral("cancelButton"))->click();
        ASSERT_TRUE(ended);
    });
    command(QStringLiteral("Update File Links…"))->trigger();
    ASSERT_EQ(messages_.alerts().size(), 2u);
    // The numbers must add up: 2 announced here, then 1 updated and 1 explained in the result.
    EXPECT_EQ(messages_.alerts()[0].informativeText, "This will update 2 file paths. Are you sure?");
    EXPECT_EQ(messages_.alerts()[1].informativeText,
              "1 files have been updated.\n\n1 not updated: no new folder was proposed for it (echoes-back.jpg).");
    // Columns are joined by "|". The front cover has the new folder and the back cover keeps its
    // old path untouched.
    EXPECT_EQ(stored("SELECT FrontCover, BackCover FROM Item WHERE Title = 'Echoes'"),
              found + "/echoes-front.jpg|" + folder_.file("old") + "/echoes-back.jpg\n");
}

}  // namespace
}  // namespace trovex::ui
