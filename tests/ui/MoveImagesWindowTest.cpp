// File > Move Images… on the fixture collection: a cover kept in a folder of the user's choice moved into the
// database package; pictures named through a link to the package, one picture shared by two movies, and pick-list
// and person pictures, every file still there for whoever names it, read back from the saved store.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QDialog>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/browse/CBOutlineReload.h"
#include "core/document/CBApplication.h"
#include "core/document/CBDocument.h"
#include "core/document/CBMovieApplicationDelegate.h"
#include "core/moviemodel/CBMovie.h"
#include "core/registry/CBMovieRegistryRows.h"
#include "platform/UserDefaults.h"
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

// These tests drive the Move Images dialog on a real database package and check where the picture
// files and the names that refer to them end up. Each test writes small text files as pictures,
// gives their paths to movies or name rows, saves the document, and sets the preference for where
// images are kept. It then registers an answer for the modal dialog and for the closing alert
// before triggering the command, since both appear while the command runs. Results come from the
// alert, the files on disk and the SQLite store, not from the objects in memory. The class adds
// nothing to its base fixture.
class MoveImagesWindowTest : public MediaWindowsTest {};

TEST_F(MoveImagesWindowTest, MovesACoverFromTheUsersFolderIntoTheDatabase) {
    // A fatal failure inside open() returns from open() alone, so the wrapper is what stops the
    // test before it uses a document that never opened.
    ASSERT_NO_FATAL_FAILURE(open("Move.tqbx"));
    const std::string pictures = folder_.file("Pictures");
    fs::create_directories(pictures);
    ASSERT_TRUE(testsupport::writeFile(pictures + "/echoes-front.jpg", "the front cover"));
    CBMovie* echoes = nullptr;
    for (const auto& object : document_->managedObjectContext()->objectsOfEntity("Movie"))
        if (auto* movie = dynamic_cast<CBMovie*>(object.get()); movie && movie->title() == "Echoes") echoes = movie;
    ASSERT_NE(echoes, nullptr);
    echoes->setValueForKey(Value(pictures + "/echoes-front.jpg"), "FrontCover");
    // The full path is saved first, and the test itself does not save again after the move. A bare
    // file name found in the store later must therefore have been written by the move.
    ASSERT_TRUE(document_->saveDocument());
    // The value 2 stands for a folder and 1 for the database package, as
    // ChoosingAFolderSelectsItForTheMove shows. Starting from 2 makes the click on inPackageButton
    // a real change of destination.
    ASSERT_TRUE(platform::UserDefaults::standard().setObject(Value(int64_t{2}), "kPreferencesSaveImageIn"));

    // The local variable hides the fixture's command() from its own initializer onwards, so the
    // call needs this-> to compile.
    QAction* command = this->command(QStringLiteral("Move Images…"));
    bool answered = false;
    uitest::answerNextModal<QDialog>([&answered](QDialog* mover) {
        // If another dialog comes up first, the handler leaves without setting answered, and the
        // check after the trigger reports it.
        if (mover->objectName() != QStringLiteral("moveImagesWindow")) return;
        answered = true;
        mover->findChild<QRadioButton*>(QStringLiteral("inPackageButton"))->click();
        uitest::saveScreenshot(mover, "move-images");
        mover->findChild<QPushButton*>(QStringLiteral("startMoveButton"))->click();
    });
    messages_.answerAlert(0);
    command->trigger();
    EXPECT_TRUE(answered);
    // This has to stop the test on a wrong count, because front() on an empty list is undefined.
    ASSERT_EQ(messages_.alerts().size(), 1u);
    EXPECT_EQ(messages_.alerts().front().title, "Move Images");
    EXPECT_EQ(messages_.alerts().front().message, "Images Moved");
    EXPECT_EQ(messages_.alerts().front().informativeText, "1 image moved successfully.");
    // A picture inside the package is stored by its file name alone, without a folder. The newline
    // in the expected text is the end of the row that sqlite prints.
    EXPECT_EQ(testsupport::sqliteQuery(*document_->fileURL() + "/" + document_->storeFileName(),
                                       "SELECT FrontCover FROM Item WHERE Title = 'Echoes'"),
              "echoes-front.jpg\n");
    EXPECT_EQ(testsupport::readFile(document_->internalCoverDirectory() + "/echoes-front.jpg"), "the front cover");
    // Nothing in this test touches deleteOriginalFileButton, so the original disappears under the
    // dialog's initial setting.
    EXPECT_FALSE(fs::exists(pictures + "/echoes-front.jpg"));
}

TEST_F(MoveImagesWindowTest, ALinkedPackageFolderASharedPictureAndPickListPicturesKeepEveryFile) {
    ASSERT_NO_FATAL_FAILURE(open("MoveInUse.tqbx"));
    const std::string images = document_->internalCoverDirectory();
    const std::string pictures = folder_.file("Pictures");
    const std::string linked = folder_.file("Linked Images");
    fs::create_directories(images);
    fs::create_directories(pictures);
    // The link gives the package's image folder a second path. A mover that compared paths as text
    // would see linked/kept.jpg as an outside file, and removing that "original" after the copy
    // would delete the package's own picture.
    fs::create_directory_symlink(images, linked);
    // Each picture has its own text, so a file overwritten by another one shows up when it is read
    // back.
    ASSERT_TRUE(testsupport::writeFile(images + "/kept.jpg", "in the package"));
    ASSERT_TRUE(testsupport::writeFile(images + "/back.jpg", "the back"));
    ASSERT_TRUE(testsupport::writeFile(pictures + "/shared.jpg", "one picture, two movies"));
    ASSERT_TRUE(testsupport::writeFile(pictures + "/drama.png", "the genre's icon"));
    ASSERT_TRUE(testsupport::writeFile(pictures + "/ada.jpg", "the actor's photo"));
    // The package's own pictures named through a link to its folder and with "//"; one picture given to two
    // movies; a genre's icon and an actor's photo kept in their name rows.
    movie("Echoes")->setValueForKey(Value(linked + "/kept.jpg"), "FrontCover");
    // The doubled slash names the same file on disk but differs as text from images/back.jpg, so
    // it tests path comparison without any link.
    movie("Echoes")->setValueForKey(Value(images + "//back.jpg"), "BackCover");
    // The titles of the first two movies other than Echoes are remembered here, so that their rows
    // can be looked up in the store after the move.
    std::vector<std::string> sharing;
    for (const auto& object : document_->managedObjectContext()->objectsOfEntity("Movie"))
        if (auto* other = dynamic_cast<CBMovie*>(object.get());
            other && other->title() != "Echoes" && sharing.size() < 2) {
            other->setValueForKey(Value(pictures + "/shared.jpg"), "FrontCover");
            sharing.push_back(other->title());
        }
    ASSERT_EQ(sharing.size(), 2u);
    named("Genre", "Drama")->setValueForKey(Value(pictures + "/drama.png"), "Image");
    named("Actor", "Ada Stone")->setValueForKey(Value(pictures + "/ada.jpg"), "Image");
    ASSERT_TRUE(document_->saveDocument());
    ASSERT_TRUE(platform::UserDefaults::standard().setObject(Value(int64_t{2}), "kPreferencesSaveImageIn"));

    bool started = false;
    uitest::answerNextModal<QDialog>([&started](QDialog* mover) {
        if (mover->objectName() != QStringLiteral("moveImagesWindow")) return;
        mover->findChild<QRadioButton*>(QStringLiteral("inPackageButton"))->click();
        // Despite its name, started holds whether the delete box was ticked when the dialog was
        // about to start. It must be true, since the checks at the end expect the originals to be
        // gone.
        started = mover->findChild<QCheckBox*>(QStringLiteral("deleteOriginalFileButton"))->isChecked();
        mover->findChild<QPushButton*>(QStringLiteral("startMoveButton"))->click();
    });
    messages_.answerAlert(0);
    command(QStringLiteral("Move Images…"))->trigger();
    ASSERT_TRUE(started);
    ASSERT_EQ(messages_.alerts().size(), 1u);
    // The count follows the uses of a picture, not the files: two movies with shared.jpg, one
    // genre and one actor make 4, although only three files leave the folder. The two Echoes
    // covers add nothing.
    EXPECT_EQ(messages_.alerts().front().informativeText, "4 images moved successfully.");

    // The package's pictures were already inside it: untouched, still named as before.
    EXPECT_EQ(testsupport::readFile(images + "/kept.jpg"), "in the package");
    EXPECT_EQ(testsupport::readFile(images + "/back.jpg"), "the back");
    // Sqlite separates the columns with "|". Both paths must come back exactly as they were typed,
    // with neither the link resolved nor the double slash tidied.
    EXPECT_EQ(stored("SELECT FrontCover, BackCover FROM Item WHERE Title = 'Echoes'"),
              linked + "/kept.jpg|" + images + "//back.jpg\n");
    // Both movies sharing the picture have it in the package; the original went once both had their copy.
    for (const std::string& title : sharing)
        EXPECT_EQ(stored("SELECT FrontCover FROM Item WHERE Title = '" + title + "'"), "shared.jpg\n") << title;
    EXPECT_EQ(testsupport::readFile(images + "/shared.jpg"), "one picture, two movies");
    // A file with this name would mean the second movie got a numbered copy of its own instead of
    // using the shared.jpg already brought in for the first.
    EXPECT_FALSE(fs::exists(images + "/shared-2.jpg"));
    EXPECT_EQ(storedNameValue("Genre", "Drama", "Image"), "drama.png\n");
    EXPECT_EQ(testsupport::readFile(images + "/drama.png"), "the genre's icon");
    EXPECT_EQ(storedNameValue("Actor", "Ada Stone", "Image"), "ada.jpg\n");
    EXPECT_EQ(testsupport::readFile(images + "/ada.jpg"), "the actor's photo");
    for (const char* name : {"shared.jpg", "drama.png", "ada.jpg"}) EXPECT_FALSE(fs::exists(pictures + "/" + name));
}

// Choose… with the package selected: the chosen folder is where the images go, and Start moves them there.
TEST_F(MoveImagesWindowTest, ChoosingAFolderSelectsItForTheMove) {
    ASSERT_NO_FATAL_FAILURE(open("MoveChoose.tqbx"));
    // This move goes out of the package, so a picture named by another record could be moved as
    // well and spoil the expected count of 1.
    forgetFixturePictures();
    const std::string images = document_->internalCoverDirectory();
    const std::string pictures = folder_.file("Chosen");
    fs::create_directories(images);
    fs::create_directories(pictures);
    ASSERT_TRUE(testsupport::writeFile(images + "/echoes.jpg", "the package's picture"));
    // The bare name refers to the file in the package's image folder, the same form that a move
    // into the package leaves behind.
    movie("Echoes")->setValueForKey(Value("echoes.jpg"), "FrontCover");
    ASSERT_TRUE(document_->saveDocument());
    ASSERT_TRUE(platform::UserDefaults::standard().setObject(Value(int64_t{1}), "kPreferencesSaveImageIn"));

    bool chosen = false;
    uitest::answerNextModal<QDialog>([&chosen, pictures](QDialog* mover) {
        if (mover->objectName() != QStringLiteral("moveImagesWindow")) return;
        EXPECT_TRUE(mover->findChild<QRadioButton*>(QStringLiteral("inPackageButton"))->isChecked());
        // The answer for the file panel is registered inside the dialog's own handler and before
        // the click, because the panel opens during that click, on top of the dialog that is still
        // running.
        uitest::answerNextModal<QFileDialog>([pictures](QFileDialog* panel) {
            panel->setDirectory(QString::fromStdString(pictures));
            // QFileDialog declares accept() as protected, while it is public in QDialog. The cast
            // makes the call compile, and since accept() is virtual the panel's own version still
            // runs.
            static_cast<QDialog*>(panel)->accept();
        });
        mover->findChild<QPushButton*>(QStringLiteral("browseForFolderButton"))->click();
        // The test never clicks inFolderButton, so it can only be checked here because choosing a
        // folder selected it.
        chosen = mover->findChild<QRadioButton*>(QStringLiteral("inFolderButton"))->isChecked();
        uitest::saveScreenshot(mover, "move-images-chosen-folder");
        mover->findChild<QPushButton*>(QStringLiteral("startMoveButton"))->click();
    });
    messages_.answerAlert(0);
    command(QStringLiteral("Move Images…"))->trigger();
    EXPECT_TRUE(chosen);
    // The preference was set to 1 above, so reading 2 shows that the dialog saved the new
    // destination.
    EXPECT_EQ(platform::UserDefaults::standard().integerForKey("kPreferencesSaveImageIn"), 2);
    ASSERT_EQ(messages_.alerts().size(), 1u);
    EXPECT_EQ(messages_.alerts().front().message, "Images Moved");
    EXPECT_EQ(messages_.alerts().front().informativeText, "1 image moved successfully.");
    // Outside the package the full path is stored, because a bare name would be looked for in the
    // package's image folder.
    EXPECT_EQ(stored("SELECT FrontCover FROM Item WHERE Title = 'Echoes'"), pictures + "/echoes.jpg\n");
    EXPECT_EQ(testsupport::readFile(pictures + "/echoes.jpg"), "the package's picture");
    EXPECT_FALSE(fs::exists(images + "/echoes.jpg"));
}

// A folder typed into the field (not chosen with Choose…) is where the images go; one that cannot be an image folder
// is refused with the reason, and nothing moves.
TEST_F(MoveImagesWindowTest, ATypedFolderIsUsedOrRefusedWithItsReason) {
    ASSERT_NO_FATAL_FAILURE(open("MoveTyped.tqbx"));
    forgetFixturePictures();
    const std::string images = document_->internalCoverDirectory();
    fs::create_directories(images);
    ASSERT_TRUE(testsupport::writeFile(images + "/echoes.jpg", "the package's picture"));
    ASSERT_TRUE(testsupport::writeFile(folder_.file("a file.jpg"), "not a folder"));
    movie("Echoes")->setValueForKey(Value("echoes.jpg"), "FrontCover");
    ASSERT_TRUE(document_->saveDocument());
    ASSERT_TRUE(platform::UserDefaults::standard().setObject(Value(int64_t{1}), "kPreferencesSaveImageIn"));
    ASSERT_TRUE(platform::UserDefaults::standard().setObject(Value(""), "kPreferencesSaveImageFolder"));

    struct Case {
        std::string typed;
        std::string message;
        std::string reason;  // part of the alert's text
        // The FrontCover expected in the store after the case, which for a refused folder is the
        // unchanged "echoes.jpg".
        std::string stored;
    };
    const std::string typed = folder_.file("Typed/Covers");  // not there yet: made for the first image
    // The accepted folder must stay last. It moves the only picture away, and a refused case after
    // it would no longer find "echoes.jpg" in the store.
    const Case cases[] = {
        {"Pictures/Covers", "The images cannot go to that folder.", "is not a full path", "echoes.jpg\n"},
        {folder_.file("a file.jpg"), "The images cannot go to that folder.", "is a file, not a folder", "echoes.jpg\n"},
        {"  ", "The images cannot go to that folder.", "No folder is given", "echoes.jpg\n"},
        {typed, "Images Moved", "1 image moved successfully.", typed + "/echoes.jpg\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // Alerts pile up over the cases, so each case compares with the count before it and reads
        // the newest alert with back().
        const size_t before = messages_.alerts().size();
        bool folderChecked = false;
        uitest::answerNextModal<QDialog>([&](QDialog* mover) {
            if (mover->objectName() != QStringLiteral("moveImagesWindow")) return;
            auto* field = mover->findChild<QLineEdit*>(QStringLiteral("imageFolderField"));
            // Selecting everything lets the typed text replace whatever the field shows when the
            // dialog opens, rather than being added to it.
            field->selectAll();
            QTest::keyClicks(field, QString::fromStdString(c.typed));
            // No one clicks the radio button here either, so typing in the field must select the
            // folder as the destination, even when the text is later refused.
            folderChecked = mover->findChild<QRadioButton*>(QStringLiteral("inFolderButton"))->isChecked();
            mover->findChild<QPushButton*>(QStringLiteral("startMoveButton"))->click();
            // A refused folder is told at once and leaves the window open for another.
            if (messages_.alerts().size() > before)
                mover->findChild<QPushButton*>(QStringLiteral("closeButton"))->click();
        });
        messages_.answerAlert(0);
        command(QStringLiteral("Move Images…"))->trigger();
        EXPECT_TRUE(folderChecked);
        ASSERT_EQ(messages_.alerts().size(), before + 1);
        EXPECT_EQ(messages_.alerts().back().message, c.message);
        EXPECT_NE(messages_.alerts().back().informativeText.find(c.reason), std::string::npos)
            << messages_.alerts().back().informativeText;
        EXPECT_EQ(stored("SELECT FrontCover FROM Item WHERE Title = 'Echoes'"), c.stored);
    }
    EXPECT_EQ(platform::UserDefaults::standard().stringForKey("kPreferencesSaveImageFolder").value_or(""), typed);
    // Neither Typed nor Covers existed before, so this also shows that the move creates missing
    // parent folders.
    EXPECT_EQ(testsupport::readFile(typed + "/echoes.jpg"), "the package's picture");
    EXPECT_FALSE(fs::exists(images + "/echoes.jpg"));
}

// On Linux "images" and "Images" are two folders: covers kept in an "images" folder inside the database are moved
// into its image folder when the database is to keep them.
TEST_F(MoveImagesWindowTest, FoldersDifferingOnlyInLetterCaseAreTwoFolders) {
    ASSERT_NO_FATAL_FAILURE(open("MoveCase.tqbx"));
    const std::string images = document_->internalCoverDirectory();
    // This is a sibling of the image folder inside the package, with a name that differs only in
    // the case of its letters.
    const std::string lower = fs::path(images).parent_path().string() + "/images";
    // If the image folder were itself called "images", both paths would be one folder and the test
    // would prove nothing.
    ASSERT_NE(lower, images);
    fs::create_directories(images);
    fs::create_directories(lower);
    ASSERT_TRUE(testsupport::writeFile(lower + "/front.jpg", "front in the other folder"));
    ASSERT_TRUE(testsupport::writeFile(lower + "/back.jpg", "back in the other folder"));
    movie("Echoes")->setValueForKey(Value(lower + "/front.jpg"), "FrontCover");
    movie("Echoes")->setValueForKey(Value(lower + "/back.jpg"), "BackCover");
    ASSERT_TRUE(document_->saveDocument());
    ASSERT_TRUE(platform::UserDefaults::standard().setObject(Value(int64_t{2}), "kPreferencesSaveImageIn"));

    uitest::answerNextModal<QDialog>([](QDialog* mover) {
        if (mover->objectName() != QStringLiteral("moveImagesWindow")) return;
        mover->findChild<QRadioButton*>(QStringLiteral("inPackageButton"))->click();
        mover->findChild<QPushButton*>(QStringLiteral("startMoveButton"))->click();
    });
    messages_.answerAlert(0);
    command(QStringLiteral("Move Images…"))->trigger();
    ASSERT_EQ(messages_.alerts().size(), 1u);
    // Both covers belong to one movie and count separately. A comparison that ignored case would
    // take them as already in place, and the store would keep their full paths.
    EXPECT_EQ(messages_.alerts().front().informativeText, "2 images moved successfully.");
    EXPECT_EQ(stored("SELECT FrontCover, BackCover FROM Item WHERE Title = 'Echoes'"), "front.jpg|back.jpg\n");
    EXPECT_EQ(testsupport::readFile(images + "/front.jpg"), "front in the other folder");
    EXPECT_EQ(testsupport::readFile(images + "/back.jpg"), "back in the other folder");
    EXPECT_FALSE(fs::exists(lower + "/front.jpg"));
    EXPECT_FALSE(fs::exists(lower + "/back.jpg"));
}

}  // namespace
}  // namespace trovex::ui
