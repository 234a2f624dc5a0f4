// Save As and the pictures of a collection, through the real Save As command with its file dialog answered: the
// picture files that changes not yet saved were to remove (a removed movie, a cover replaced under a new name, a
// removed box set) and the files undo writes back or removes belong to the collection the changes are saved into. The
// collection Save As starts from keeps every picture its store names, and the copy holds the pictures its own store
// names and no others: in the database's own folder, in a folder the person chose, on the rescue from a full disk and
// for a copy whose first save failed. Both stores are read back with sqlite3.
//
// And a picture the store names is on the disk when the save is called done: a picture whose flush fails (an
// input/output error) makes the save fail, and the person is told why. A picture change undone after it was saved
// leaves the picture the store names on the disk until the next save is done, whether the program is killed or that
// save fails first.
#include <signal.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/document/CBApplication.h"
#include "core/document/CBMovieApplicationDelegate.h"
#include "core/document/ChoosingShell.h"
#include "core/document/DocumentTestSupport.h"
#include "core/model/CBCollectible.h"
#include "core/model/CBImageFiles.h"
#include "core/model/CBItem.h"
#include "core/moviemodel/CBBoxset.h"
#include "core/registry/CBMovieRegistryRows.h"
#include "platform/MainQueue.h"
#include "platform/Thread.h"
#include "platform/UndoManager.h"
#include "platform/UserDefaults.h"
#include "platform/image/ImageCodec.h"
#include "platform/store/ManagedObjectContext.h"
#include "support/ChildCase.h"
#include "support/FailingFlushes.h"
#include "support/ScriptedMessageService.h"
#include "support/SmallDisk.h"
#include "support/TestFiles.h"

namespace trovex {
namespace {

namespace fs = std::filesystem;
using platform::Value;
using testsupport::ChoosingShell;

// A picture's bytes, told apart from every other's by its shade.
std::string shadedCover(uint8_t shade) {
    platform::Image image(8, 6);
    for (uint32_t y = 0; y < 6; ++y)
        for (uint32_t x = 0; x < 8; ++x) image.setPixel(x, y, {shade, 100, 200, 255});
    std::vector<uint8_t> jpeg = platform::encodeJPEG(image, 0.9f).value();
    return std::string(jpeg.begin(), jpeg.end());
}

std::vector<std::string> rowsOf(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) out.push_back(line);
    return out;
}

// The attributes that name picture files.
const std::set<std::string> kPictureNamingColumns = {"FrontCover", "BackCover", "PreviewArt",   "MoviePoster",
                                                     "Backdrop",   "Image",     "TemplateImage"};

// Every picture file the package's store names, read with sqlite3 from every table and column that names pictures:
// a bare name is a file of the package's "Images" folder, anything else the path it is.
std::set<std::string> namedPictures(const fs::path& package) {
    const std::string store = (package / "Movie_data").string();
    std::set<std::string> named;
    for (const std::string& table :
         rowsOf(testsupport::sqliteQuery(store, "SELECT name FROM sqlite_master WHERE type = 'table'"))) {
        for (const std::string& column :
             rowsOf(testsupport::sqliteQuery(store, "SELECT name FROM pragma_table_info('" + table + "')"))) {
            if (!kPictureNamingColumns.contains(column)) continue;
            for (const std::string& value : rowsOf(testsupport::sqliteQuery(
                     store, "SELECT \"" + column + "\" FROM \"" + table + "\" WHERE \"" + column + "\" <> ''")))
                named.insert(fs::path(value).has_parent_path() ? value : (package / "Images" / value).string());
        }
    }
    return named;
}

// The picture a case changes, saves, and undoes.
enum class UndonePicture { MovieFrontCover, MovieBackCover, BoxsetCover };
// What follows the undo.
enum class AfterTheUndo { KilledBeforeSaving, ASaveThatFails, Saved, RedoneAndSaved, SavedAs };

// The package and the picture of the child that is killed after its undo.
constexpr const char* kUndonePackage = "TROVEX_TEST_UNDONE_PACKAGE";
constexpr const char* kUndonePicture = "TROVEX_TEST_UNDONE_PICTURE";

// The values that named the picture before and after the change that was undone.
struct UndoneChange {
    std::string saved, undone;
};

std::set<std::string> filesInFolder(const fs::path& folder) {
    std::set<std::string> files;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec))
        if (entry.is_regular_file()) files.insert(entry.path().string());
    return files;
}

class SaveAsPicturesTest : public ::testing::Test {
protected:
    const std::string kLantern = shadedCover(1), kHarbor = shadedCover(2), kHarborLights = shadedCover(3),
                      kBeacon = shadedCover(4), kBeaconTwo = shadedCover(5), kSea = shadedCover(6),
                      kHarborElsewhere = shadedCover(7);

    void SetUp() override {
        platform::markMainThread();
        platform::MainQueue::resetForTesting();
        platform::MainQueue::setTestClock(true);
        documenttest::freshDefaults();
        root_ = fs::path(folder_.path());
        shell_.documents = (root_ / "Documents").string();
        delegate_.setShell(&shell_);
        delegate_.init();
    }
    void TearDown() override {
        for (const auto& d : std::vector<std::shared_ptr<CBDocument>>(app_.documents())) d->close();
        platform::MainQueue::resetForTesting();
    }

    CBDocument& document() { return *delegate_.currentDocument(); }
    platform::ManagedObjectContext& context() { return *document().managedObjectContext(); }
    void useChosenFolder() {
        platform::UserDefaults& defaults = platform::UserDefaults::standard();
        ASSERT_TRUE(defaults.setObject(Value(int64_t{2}), "kPreferencesSaveImageIn"));
        ASSERT_TRUE(defaults.setObject(Value(chosen_.string()), "kPreferencesSaveImageFolder"));
    }
    void create(const fs::path& package) {
        CBDocumentError error;
        ASSERT_TRUE(delegate_.newDBWithFilePath(package.string(), &error)) << error.message;
    }
    // The bytes written to a file of their own, to be taken in as a picture.
    std::string source(const std::string& bytes) {
        const std::string path = (root_ / ("source-" + std::to_string(++sources_) + ".jpg")).string();
        EXPECT_TRUE(testsupport::writeFile(path, bytes));
        return path;
    }
    // One step of the person's, undone as one: recorded as the edit commands record theirs.
    template <class Fn>
    void step(Fn fn) {
        platform::MainQueue::runEndOfEventHooks();
        platform::UndoManager& undo = document().undoManager();
        undo.enableUndoRegistration();
        undo.beginUndoGrouping();
        fn();
        undo.endUndoGrouping();
        undo.disableUndoRegistration();
    }
    // A new movie with a front cover of those bytes.
    void addMovieWithCover(const std::string& title, const std::string& bytes) {
        auto movie = std::dynamic_pointer_cast<CBCollectible>(CBItem::newObjectWithEntityName("Movie", &context()));
        ASSERT_TRUE(movie);
        movie->setTitle(title);
        std::string error;
        ASSERT_TRUE(movie->loadCoverFromFile(source(bytes), 1, &error)) << error;
    }
    // A new box set with a front cover of those bytes.
    void addBoxsetWithCover(const std::string& name, const std::string& bytes) {
        auto* set = dynamic_cast<CBBoxset*>(
            CBItem::objectWithEntityName("Boxset", "DisplayName", Value(name), &context()).get());
        ASSERT_TRUE(set);
        std::string error;
        ASSERT_TRUE(set->loadCoverFromFile(source(bytes), 1, &error)) << error;
    }
    CBCollectible* movie(const std::string& title) {
        for (const auto& object : context().objectsOfEntity("Movie"))
            if (object->valueForKey("Title").stringValue() == title) return dynamic_cast<CBCollectible*>(object.get());
        ADD_FAILURE() << "no movie " << title;
        return nullptr;
    }
    CBBoxset* boxset(const std::string& name) {
        for (const auto& object : context().objectsOfEntity("Boxset"))
            if (auto* set = dynamic_cast<CBBoxset*>(object.get()); set && set->displayName() == name) return set;
        ADD_FAILURE() << "no box set " << name;
        return nullptr;
    }
    // The movie retitled and given a new cover: the cover's file takes the new title's name.
    void giveNewCover(const std::string& title, const std::string& newTitle, const std::string& bytes) {
        CBCollectible* item = movie(title);
        ASSERT_TRUE(item);
        const std::string before = item->frontCover();
        item->setTitle(newTitle);
        std::string error;
        ASSERT_TRUE(item->loadCoverFromFile(source(bytes), 1, &error)) << error;
        ASSERT_NE(item->frontCover(), before) << "a cover under a new name";
    }
    void saveAs(const fs::path& target) {
        shell_.saveAsPath = target.string();
        delegate_.saveDocumentAs();
    }
    std::string stored(const fs::path& package, const std::string& sql) {
        return testsupport::sqliteQuery((package / "Movie_data").string(), sql);
    }
    // Every picture the package's store names is there; with onlyThose, its "Images" folder holds no other file.
    void expectHoldsWhatItNames(const fs::path& package, bool onlyThose) {
        SCOPED_TRACE(package.string());
        const std::set<std::string> named = namedPictures(package);
        EXPECT_FALSE(named.empty());
        for (const std::string& path : named) EXPECT_TRUE(fs::is_regular_file(path)) << "named but gone: " << path;
        if (!onlyThose) return;
        for (const std::string& path : filesInFolder(package / "Images"))
            EXPECT_TRUE(named.contains(path)) << "held but not named: " << path;
    }

    // The picture given, saved; then a new one under a new name (the item renamed), saved; then that change undone as
    // the person undoes it. The store names the new picture, the state undo left the first.
    void saveANewPictureAndUndoIt(const fs::path& package, UndonePicture picture, UndoneChange& change) {
        ASSERT_NO_FATAL_FAILURE(create(package));
        const bool boxset = picture == UndonePicture::BoxsetCover;
        const int tag = picture == UndonePicture::MovieBackCover ? 2 : 1;
        const char* attribute = tag == 2 ? "BackCover" : "FrontCover";
        const platform::ManagedObjectPtr item =
            boxset ? CBItem::objectWithEntityName("Boxset", "DisplayName", Value(std::string("Harbor")), &context())
                   : CBItem::newObjectWithEntityName("Movie", &context());
        ASSERT_TRUE(item);
        auto choose = [&](const std::string& name, const std::string& bytes) {
            item->setValueForKey(Value(name), boxset ? "DisplayName" : "Title");
            const std::string file = source(bytes);
            std::string error;
            ASSERT_TRUE(boxset ? dynamic_cast<CBBoxset&>(*item).loadCoverFromFile(file, tag, &error)
                               : dynamic_cast<CBCollectible&>(*item).loadCoverFromFile(file, tag, &error))
                << error;
        };
        ASSERT_NO_FATAL_FAILURE(choose("Harbor", kHarbor));
        ASSERT_TRUE(document().saveDocument());
        change.saved = item->valueForKey(attribute).stringValue();
        ASSERT_NO_FATAL_FAILURE(step([&] { choose("Harbor Lights", kHarborLights); }));
        ASSERT_TRUE(document().saveDocument());
        change.undone = item->valueForKey(attribute).stringValue();
        ASSERT_NE(change.undone, change.saved) << "a picture under a new name";
        platform::UndoManager& undo = document().undoManager();
        undo.enableUndoRegistration();  // as in the program: the undo registers its redo
        ASSERT_TRUE(undo.undo());
        undo.disableUndoRegistration();
        ASSERT_EQ(item->valueForKey(attribute).stringValue(), change.saved);
    }

    testsupport::TemporaryFolder folder_{"trovex-save-as-pictures"};
    fs::path root_;
    fs::path chosen_ = fs::path(folder_.path()) / "Chosen Pictures";
    ChoosingShell shell_;
    testsupport::ScriptedMessageService messages_;
    CBApplication app_{"3.1.0"};
    CBMovieApplicationDelegate delegate_{std::make_shared<CBMovieRegistryRows>(), app_};
    int sources_ = 0;
};

// "Lantern" removed, "Harbor" given a cover under a new name and the box set "Sea" removed, none of it saved; then
// Save As. The removals happen in the copy the changes are saved into: the original still holds every picture its
// store names, with its bytes, and the copy holds only the pictures its own store names.
TEST_F(SaveAsPicturesTest, UnsavedRemovalsTakeFilesFromTheCopyNeverFromTheCollectionSavedFrom) {
    const fs::path original = root_ / "Original.tqbx", copy = root_ / "Copy.tqbx";
    ASSERT_NO_FATAL_FAILURE(create(original));
    ASSERT_NO_FATAL_FAILURE(addMovieWithCover("Lantern", kLantern));
    ASSERT_NO_FATAL_FAILURE(addMovieWithCover("Harbor", kHarbor));
    ASSERT_NO_FATAL_FAILURE(addBoxsetWithCover("Sea", kSea));
    ASSERT_TRUE(document().saveDocument());
    const std::string lantern = movie("Lantern")->frontCover(), harbor = movie("Harbor")->frontCover(),
                      sea = boxset("Sea")->frontCover();
    ASSERT_EQ(fs::path(lantern).filename(), fs::path(lantern)) << "kept in the package";

    step([&] { context().deleteObject(*movie("Lantern")); });
    step([&] { giveNewCover("Harbor", "Harbor Lights", kHarborLights); });
    step([&] { context().deleteObject(*boxset("Sea")); });
    const std::string harborLights = movie("Harbor Lights")->frontCover();
    saveAs(root_ / "Copy");
    ASSERT_EQ(fs::path(*document().fileURL()), copy);
    EXPECT_TRUE(messages_.alerts().empty());

    // The original, as it was saved: its pictures are there, byte for byte.
    EXPECT_EQ(stored(original, "SELECT FrontCover FROM Item WHERE Title = 'Lantern'"), lantern + "\n");
    EXPECT_EQ(stored(original, "SELECT FrontCover FROM Item WHERE Title = 'Harbor'"), harbor + "\n");
    EXPECT_EQ(testsupport::readFile((original / "Images" / lantern).string()), kLantern);
    EXPECT_EQ(testsupport::readFile((original / "Images" / harbor).string()), kHarbor);
    EXPECT_EQ(testsupport::readFile((original / "Images" / sea).string()), kSea);
    ASSERT_NO_FATAL_FAILURE(expectHoldsWhatItNames(original, false));
    // The copy, with the changes: what they replaced or removed is gone from it.
    EXPECT_EQ(stored(copy, "SELECT count(*) FROM Item WHERE Title = 'Lantern'"), "0\n");
    EXPECT_EQ(stored(copy, "SELECT FrontCover FROM Item WHERE Title = 'Harbor Lights'"), harborLights + "\n");
    EXPECT_EQ(testsupport::readFile((copy / "Images" / harborLights).string()), kHarborLights);
    EXPECT_FALSE(fs::exists(copy / "Images" / lantern));
    EXPECT_FALSE(fs::exists(copy / "Images" / harbor));
    EXPECT_FALSE(fs::exists(copy / "Images" / sea));
    ASSERT_NO_FATAL_FAILURE(expectHoldsWhatItNames(copy, true));
}

// The same with the pictures in a folder the person chose, which the original and its copy share: a picture only the
// original names now (the removed movie's, the replaced cover) stays there.
TEST_F(SaveAsPicturesTest, UnsavedRemovalsInTheChosenFolderLeaveThePicturesTheOriginalNames) {
    ASSERT_NO_FATAL_FAILURE(useChosenFolder());
    const fs::path original = root_ / "Original.tqbx", copy = root_ / "Copy.tqbx";
    ASSERT_NO_FATAL_FAILURE(create(original));
    ASSERT_NO_FATAL_FAILURE(addMovieWithCover("Lantern", kLantern));
    ASSERT_NO_FATAL_FAILURE(addMovieWithCover("Harbor", kHarbor));
    ASSERT_TRUE(document().saveDocument());
    const std::string lantern = movie("Lantern")->frontCover(), harbor = movie("Harbor")->frontCover();
    ASSERT_EQ(fs::path(lantern).parent_path(), chosen_);

    step([&] { context().deleteObject(*movie("Lantern")); });
    step([&] { giveNewCover("Harbor", "Harbor Lights", kHarborLights); });
    const std::string harborLights = movie("Harbor Lights")->frontCover();
    saveAs(copy);
    ASSERT_EQ(fs::path(*document().fileURL()), copy);

    EXPECT_EQ(stored(original, "SELECT FrontCover FROM Item WHERE Title = 'Lantern'"), lantern + "\n");
    EXPECT_EQ(stored(original, "SELECT FrontCover FROM Item WHERE Title = 'Harbor'"), harbor + "\n");
    EXPECT_EQ(testsupport::readFile(lantern), kLantern);
    EXPECT_EQ(testsupport::readFile(harbor), kHarbor);
    ASSERT_NO_FATAL_FAILURE(expectHoldsWhatItNames(original, true));
    EXPECT_EQ(stored(copy, "SELECT FrontCover FROM Item WHERE Title = 'Harbor Lights'"), harborLights + "\n");
    EXPECT_EQ(testsupport::readFile(harborLights), kHarborLights);
    ASSERT_NO_FATAL_FAILURE(expectHoldsWhatItNames(copy, true));
}

// The rescue: the collection's disk is full, so its save fails and the removed movie's cover stays; Save As onto
// another disk saves the changes into the copy, and the full disk keeps the cover its store still names.
TEST_F(SaveAsPicturesTest, TheRescueFromAFullDiskLeavesThePicturesOnIt) {
    testsupport::SmallDisk disk(24 << 20);
    if (!disk.available()) GTEST_SKIP() << disk.whyNot();
    const fs::path original = disk.file("Original.tqbx"), copy = root_ / "Rescued.tqbx";
    ASSERT_NO_FATAL_FAILURE(create(original));
    ASSERT_NO_FATAL_FAILURE(addMovieWithCover("Lantern", kLantern));
    ASSERT_NO_FATAL_FAILURE(addMovieWithCover("Harbor", kHarbor));
    ASSERT_TRUE(document().saveDocument());
    const std::string lantern = movie("Lantern")->frontCover(), harbor = movie("Harbor")->frontCover();

    step([&] { giveNewCover("Harbor", "Harbor Lights", kHarborLights); });
    step([&] { context().deleteObject(*movie("Lantern")); });
    documenttest::addMovie(document(), "Unsaved");
    movie("Unsaved")->setValueForKey(Value(std::string(1 << 20, 'n')), "Notes");
    disk.fillLeaving(16 << 10);
    messages_.answerAlert(0);
    delegate_.saveDocument();
    ASSERT_EQ(messages_.alerts().size(), 1u);
    EXPECT_EQ(messages_.alerts()[0].message, "The collection could not be saved.");
    EXPECT_EQ(testsupport::readFile((original / "Images" / lantern).string()), kLantern)
        << "a failed save removes nothing";

    saveAs(copy);
    ASSERT_EQ(fs::path(*document().fileURL()), copy);
    ASSERT_EQ(messages_.alerts().size(), 1u) << messages_.alerts().back().informativeText;
    EXPECT_EQ(stored(copy, "SELECT count(*) FROM Item WHERE Title IN ('Lantern', 'Harbor')"), "0\n");
    ASSERT_NO_FATAL_FAILURE(expectHoldsWhatItNames(copy, true));
    disk.freeFiller();
    EXPECT_EQ(stored(original, "SELECT FrontCover FROM Item WHERE Title = 'Lantern'"), lantern + "\n");
    EXPECT_EQ(testsupport::readFile((original / "Images" / lantern).string()), kLantern);
    EXPECT_EQ(testsupport::readFile((original / "Images" / harbor).string()), kHarbor);
    ASSERT_NO_FATAL_FAILURE(expectHoldsWhatItNames(original, false));
}

// A copy whose first save fails (here a picture in the chosen folder that did not reach the disk): the window goes on
// with the copy, and undo's picture restores and the removals at its next save work in the copy. The person undoes
// the failing cover and the renamed cover of "Beacon", then saves: the copy holds only what its store names, and the
// original every picture its store names.
TEST_F(SaveAsPicturesTest, UndoAndTheNextSaveOfACopyWhoseFirstSaveFailedWorkInTheCopy) {
    const fs::path original = root_ / "Original.tqbx", copy = root_ / "Copy.tqbx";
    ASSERT_NO_FATAL_FAILURE(create(original));
    ASSERT_NO_FATAL_FAILURE(addMovieWithCover("Lantern", kLantern));
    ASSERT_NO_FATAL_FAILURE(addMovieWithCover("Harbor", kHarbor));
    ASSERT_NO_FATAL_FAILURE(addMovieWithCover("Beacon", kBeacon));
    ASSERT_TRUE(document().saveDocument());
    const std::string lantern = movie("Lantern")->frontCover(), harbor = movie("Harbor")->frontCover(),
                      beacon = movie("Beacon")->frontCover();

    step([&] { context().deleteObject(*movie("Lantern")); });
    step([&] { giveNewCover("Beacon", "Beacon Two", kBeaconTwo); });
    const std::string beaconTwo = movie("Beacon Two")->frontCover();
    ASSERT_TRUE(fs::exists(original / "Images" / beaconTwo));
    {
        ASSERT_NO_FATAL_FAILURE(useChosenFolder());
        fs::create_directories(chosen_);
        testsupport::FailingFlushes failing({chosen_.string()});
        step([&] {
            std::string error;
            ASSERT_TRUE(movie("Harbor")->loadCoverFromFile(source(kHarborElsewhere), 1, &error)) << error;
        });
        EXPECT_TRUE(CBImageFiles::pictureNotOnDisk(movie("Harbor")->frontCover()));
        EXPECT_GT(failing.failures(), 0);
    }
    messages_.answerAlert(0);
    saveAs(copy);
    ASSERT_EQ(fs::path(*document().fileURL()), copy);
    ASSERT_EQ(messages_.alerts().size(), 1u);
    EXPECT_EQ(messages_.alerts()[0].message, "The collection's changes could not be saved into its copy.");
    EXPECT_NE(messages_.alerts()[0].informativeText.find(std::strerror(EIO)), std::string::npos)
        << messages_.alerts()[0].informativeText;
    EXPECT_TRUE(context().hasChanges());

    platform::UndoManager& undo = document().undoManager();
    ASSERT_TRUE(undo.undo());  // Harbor's cover in the chosen folder
    ASSERT_TRUE(undo.undo());  // Beacon's new name and cover
    EXPECT_EQ(movie("Beacon")->frontCover(), beacon);
    EXPECT_EQ(movie("Harbor")->frontCover(), harbor);
    CBDocumentError error;
    ASSERT_TRUE(document().saveDocument(&error)) << error.message;

    EXPECT_EQ(stored(copy, "SELECT count(*) FROM Item WHERE Title = 'Lantern'"), "0\n");
    EXPECT_EQ(stored(copy, "SELECT FrontCover FROM Item WHERE Title = 'Beacon'"), beacon + "\n");
    EXPECT_FALSE(fs::exists(copy / "Images" / beaconTwo));
    EXPECT_FALSE(fs::exists(copy / "Images" / lantern));
    ASSERT_NO_FATAL_FAILURE(expectHoldsWhatItNames(copy, true));
    EXPECT_EQ(testsupport::readFile((original / "Images" / lantern).string()), kLantern);
    EXPECT_EQ(testsupport::readFile((original / "Images" / beacon).string()), kBeacon);
    EXPECT_EQ(testsupport::readFile((original / "Images" / harbor).string()), kHarbor);
    ASSERT_NO_FATAL_FAILURE(expectHoldsWhatItNames(original, false));
}

// Undo brings back a cover whose file the last save removed, but the disk has no room to write it back: the save is
// not called done while its store would name a file that is not there, and fails with the reason. The picture's bytes
// are still held: the next save, with room on the disk again, writes the picture and is done.
TEST_F(SaveAsPicturesTest, AnUndoThatCannotWriteAPictureBackFailsTheSavesUntilThereIsRoom) {
    testsupport::SmallDisk disk(24 << 20);
    if (!disk.available()) GTEST_SKIP() << disk.whyNot();
    const fs::path package = disk.file("Full.tqbx");
    ASSERT_NO_FATAL_FAILURE(create(package));
    ASSERT_NO_FATAL_FAILURE(addMovieWithCover("Harbor", kHarbor));
    ASSERT_TRUE(document().saveDocument());
    const std::string harbor = movie("Harbor")->frontCover();
    step([&] { giveNewCover("Harbor", "Harbor Lights", kHarborLights); });
    ASSERT_TRUE(document().saveDocument());
    const std::string lights = movie("Harbor Lights")->frontCover();
    ASSERT_FALSE(fs::exists(package / "Images" / harbor));

    disk.fillLeaving(0);
    ASSERT_TRUE(document().undoManager().undo());
    EXPECT_EQ(movie("Harbor")->frontCover(), harbor);
    ASSERT_FALSE(fs::exists(package / "Images" / harbor)) << "the disk took the picture back after all";
    CBDocumentError error;
    EXPECT_FALSE(document().saveDocument(&error)) << "no room";
    // Told as a full disk: by the store, or by the picture written first (the file undo took away stays until a
    // save is done, so its room is not there either).
    EXPECT_TRUE(error.message.find("full") != std::string::npos ||
                error.message.find("No space left on device") != std::string::npos)
        << error.message;
    disk.freeFiller();
    EXPECT_EQ(stored(package, "SELECT FrontCover FROM Item WHERE Title = 'Harbor Lights'"), lights + "\n");

    ASSERT_TRUE(document().saveDocument(&error)) << error.message;
    EXPECT_EQ(stored(package, "SELECT FrontCover FROM Item WHERE Title = 'Harbor'"), harbor + "\n");
    EXPECT_EQ(testsupport::readFile((package / "Images" / harbor).string()), kHarbor);
    ASSERT_NO_FATAL_FAILURE(expectHoldsWhatItNames(package, true));
    document().close();  // while its disk is there
}

// The same undo, then the way the failed save offers: Save As onto a disk with room. The picture undo could not write
// back goes with the collection: the copy's save writes it there, so the copy holds every picture its store names.
TEST_F(SaveAsPicturesTest, SaveAsAfterAnUndoThatCannotWriteAPictureBackWritesItIntoTheCopy) {
    testsupport::SmallDisk disk(24 << 20);
    if (!disk.available()) GTEST_SKIP() << disk.whyNot();
    const fs::path package = disk.file("Full.tqbx"), copy = root_ / "Rescued.tqbx";
    ASSERT_NO_FATAL_FAILURE(create(package));
    ASSERT_NO_FATAL_FAILURE(addMovieWithCover("Harbor", kHarbor));
    ASSERT_TRUE(document().saveDocument());
    const std::string harbor = movie("Harbor")->frontCover();
    step([&] { giveNewCover("Harbor", "Harbor Lights", kHarborLights); });
    ASSERT_TRUE(document().saveDocument());

    disk.fillLeaving(0);
    ASSERT_TRUE(document().undoManager().undo());
    ASSERT_EQ(movie("Harbor")->frontCover(), harbor);
    ASSERT_FALSE(fs::exists(package / "Images" / harbor)) << "the disk took the picture back after all";
    saveAs(copy);
    EXPECT_TRUE(messages_.alerts().empty()) << messages_.alerts().front().informativeText;
    disk.freeFiller();
    ASSERT_EQ(fs::path(*document().fileURL()), copy);
    EXPECT_EQ(stored(copy, "SELECT FrontCover FROM Item WHERE Title = 'Harbor'"), harbor + "\n");
    EXPECT_EQ(testsupport::readFile((copy / "Images" / harbor).string()), kHarbor);
    ASSERT_NO_FATAL_FAILURE(expectHoldsWhatItNames(copy, true));
}

// A picture whose flush fails (an input/output error, told only after a slow disk took its time) is not on the disk:
// the save that would name it waits for the flush, fails, names the picture and the system's reason to the person, and
// the store does not name it. It stays so (the program cannot know the disk holds it) until the picture is chosen
// again and reaches the disk; then the save is done.
TEST_F(SaveAsPicturesTest, APictureThatDoesNotReachTheDiskFailsTheSaveAndIsTold) {
    const fs::path package = root_ / "Flushed.tqbx";
    ASSERT_NO_FATAL_FAILURE(create(package));
    ASSERT_NO_FATAL_FAILURE(addMovieWithCover("Harbor", kHarbor));
    ASSERT_TRUE(document().saveDocument());
    {
        testsupport::FailingFlushes failing({(package / "Images").string()}, EIO, std::chrono::milliseconds(300));
        ASSERT_NO_FATAL_FAILURE(addMovieWithCover("Lantern", kLantern));
        messages_.answerAlert(0);
        delegate_.saveDocument();
        EXPECT_GT(failing.failures(), 0);
    }
    const std::string lantern = movie("Lantern")->frontCover();
    ASSERT_EQ(messages_.alerts().size(), 1u);
    EXPECT_EQ(messages_.alerts()[0].message, "The collection could not be saved.");
    const std::string told = messages_.alerts()[0].informativeText;
    EXPECT_NE(told.find(std::strerror(EIO)), std::string::npos) << told;
    EXPECT_NE(told.find(lantern), std::string::npos) << told;
    EXPECT_EQ(stored(package, "SELECT count(*) FROM Item WHERE Title = 'Lantern'"), "0\n");
    EXPECT_TRUE(context().hasChanges());

    CBDocumentError error;
    EXPECT_FALSE(document().saveDocument(&error)) << "still not known to be on the disk";
    EXPECT_NE(error.reason.find("did not reach the disk"), std::string::npos) << error.reason;
    std::string why;
    ASSERT_TRUE(movie("Lantern")->loadCoverFromFile(source(kLantern), 1, &why)) << why;
    ASSERT_EQ(movie("Lantern")->frontCover(), lantern);
    ASSERT_TRUE(document().saveDocument(&error)) << error.message;
    EXPECT_EQ(stored(package, "SELECT FrontCover FROM Item WHERE Title = 'Lantern'"), lantern + "\n");
    ASSERT_NO_FATAL_FAILURE(expectHoldsWhatItNames(package, true));
}

// A picture written over under its own name (the store names it already) is on the disk before the name holds it:
// a flush that fails then keeps the picture the store names as it was, and the write says so at once.
TEST_F(SaveAsPicturesTest, APictureWrittenOverUnderItsNameKeepsTheOldOneWhenTheNewOneCannotReachTheDisk) {
    const fs::path package = root_ / "Flushed.tqbx";
    ASSERT_NO_FATAL_FAILURE(create(package));
    ASSERT_NO_FATAL_FAILURE(addMovieWithCover("Harbor", kHarbor));
    ASSERT_TRUE(document().saveDocument());
    const std::string harbor = movie("Harbor")->frontCover();
    {
        testsupport::FailingFlushes failing({(package / "Images").string()});
        std::string why;
        EXPECT_FALSE(movie("Harbor")->loadCoverFromFile(source(kHarborLights), 1, &why));
        EXPECT_NE(why.find(std::strerror(EIO)), std::string::npos) << why;
    }
    EXPECT_EQ(movie("Harbor")->frontCover(), harbor);
    EXPECT_EQ(testsupport::readFile((package / "Images" / harbor).string()), kHarbor);
    ASSERT_TRUE(document().saveDocument());
    ASSERT_NO_FATAL_FAILURE(expectHoldsWhatItNames(package, true));
}

// In a child of its own: a saved picture change undone, and the program killed before it saves.
TEST_F(SaveAsPicturesTest, DISABLED_UndoesASavedPictureAndIsKilled) {
    const char* package = std::getenv(kUndonePackage);
    const char* picture = std::getenv(kUndonePicture);
    if (!package || !picture) GTEST_SKIP() << "runs in the child its test starts";
    UndoneChange change;
    ASSERT_NO_FATAL_FAILURE(saveANewPictureAndUndoIt(package, static_cast<UndonePicture>(std::stoi(picture)), change));
    testsupport::killSelf();
}

struct UndonePictureCase {
    const char* name;
    UndonePicture picture;
    AfterTheUndo after;
};

class UndoOfASavedPictureTest : public SaveAsPicturesTest, public ::testing::WithParamInterface<UndonePictureCase> {};

// A cover replaced under a new name and saved, then undone: the picture the store names stays on the disk until a
// save no longer names it, so a program killed before that save, or a save that fails, leaves a store whose pictures
// are all there. The save after the undo takes away the picture it no longer names; a redo before it keeps it; a Save
// As takes it away from the copy only.
TEST_P(UndoOfASavedPictureTest, TheStoreNamesOnlyPicturesOnTheDisk) {
    const UndonePictureCase& c = GetParam();
    const fs::path package = root_ / "Undone.tqbx";
    auto picturePath = [&](const std::string& value) { return (package / "Images" / value).string(); };
    // The pictures of its own folder the store names (the pick lists' icons are the program's).
    auto namedOwnPictures = [](const fs::path& collection) {
        std::set<std::string> own;
        for (const std::string& path : namedPictures(collection))
            if (fs::path(path).parent_path() == collection / "Images") own.insert(path);
        return own;
    };
    if (c.after == AfterTheUndo::KilledBeforeSaving) {
        const std::string log = (root_ / "child.log").string();
        ASSERT_EQ(testsupport::runCaseInChild("SaveAsPicturesTest.DISABLED_UndoesASavedPictureAndIsKilled",
                                              {{kUndonePackage, package.string()},
                                               {kUndonePicture, std::to_string(static_cast<int>(c.picture))}},
                                              root_.string(), log),
                  128 + SIGKILL)
            << testsupport::readFile(log);
        const std::set<std::string> named = namedOwnPictures(package);
        ASSERT_EQ(named.size(), 1u);
        EXPECT_NE(named.begin()->find("harbor_lights"), std::string::npos) << "the undo was never saved";
        ASSERT_NO_FATAL_FAILURE(expectHoldsWhatItNames(package, false));
        return;
    }
    UndoneChange change;
    ASSERT_NO_FATAL_FAILURE(saveANewPictureAndUndoIt(package, c.picture, change));
    CBDocumentError error;
    switch (c.after) {
        case AfterTheUndo::ASaveThatFails: {
            testsupport::FailingFlushes failing({package.string()});
            EXPECT_FALSE(document().saveDocument(&error));
            EXPECT_GT(failing.failures(), 0);
            EXPECT_EQ(namedOwnPictures(package), std::set<std::string>{picturePath(change.undone)});
            break;
        }
        case AfterTheUndo::Saved:
            ASSERT_TRUE(document().saveDocument(&error)) << error.message;
            EXPECT_EQ(namedOwnPictures(package), std::set<std::string>{picturePath(change.saved)});
            EXPECT_EQ(testsupport::readFile(picturePath(change.saved)), kHarbor);
            EXPECT_FALSE(fs::exists(picturePath(change.undone))) << "a picture no store names";
            break;
        case AfterTheUndo::RedoneAndSaved:
            ASSERT_TRUE(document().undoManager().redo());
            ASSERT_TRUE(document().saveDocument(&error)) << error.message;
            EXPECT_EQ(namedOwnPictures(package), std::set<std::string>{picturePath(change.undone)});
            EXPECT_EQ(testsupport::readFile(picturePath(change.undone)), kHarborLights);
            break;
        case AfterTheUndo::SavedAs: {
            // The undo is saved into the copy: the collection saved from keeps the picture its store names.
            const fs::path copy = root_ / "Copy.tqbx";
            saveAs(copy);
            ASSERT_EQ(fs::path(*document().fileURL()), copy);
            EXPECT_EQ(namedOwnPictures(package), std::set<std::string>{picturePath(change.undone)});
            EXPECT_EQ(namedOwnPictures(copy), std::set<std::string>{(copy / "Images" / change.saved).string()});
            ASSERT_NO_FATAL_FAILURE(expectHoldsWhatItNames(copy, true));
            break;
        }
        case AfterTheUndo::KilledBeforeSaving: break;
    }
    ASSERT_NO_FATAL_FAILURE(expectHoldsWhatItNames(package, c.after == AfterTheUndo::Saved));
}

constexpr UndonePictureCase kUndonePictureCases[] = {
    {"FrontCoverKilledBeforeSaving", UndonePicture::MovieFrontCover, AfterTheUndo::KilledBeforeSaving},
    {"FrontCoverASaveThatFails", UndonePicture::MovieFrontCover, AfterTheUndo::ASaveThatFails},
    {"FrontCoverSaved", UndonePicture::MovieFrontCover, AfterTheUndo::Saved},
    {"FrontCoverRedoneAndSaved", UndonePicture::MovieFrontCover, AfterTheUndo::RedoneAndSaved},
    {"BackCoverKilledBeforeSaving", UndonePicture::MovieBackCover, AfterTheUndo::KilledBeforeSaving},
    {"BackCoverASaveThatFails", UndonePicture::MovieBackCover, AfterTheUndo::ASaveThatFails},
    {"BackCoverSaved", UndonePicture::MovieBackCover, AfterTheUndo::Saved},
    {"BackCoverRedoneAndSaved", UndonePicture::MovieBackCover, AfterTheUndo::RedoneAndSaved},
    {"BoxsetCoverKilledBeforeSaving", UndonePicture::BoxsetCover, AfterTheUndo::KilledBeforeSaving},
    {"BoxsetCoverASaveThatFails", UndonePicture::BoxsetCover, AfterTheUndo::ASaveThatFails},
    {"BoxsetCoverSaved", UndonePicture::BoxsetCover, AfterTheUndo::Saved},
    {"BoxsetCoverRedoneAndSaved", UndonePicture::BoxsetCover, AfterTheUndo::RedoneAndSaved},
    {"FrontCoverSavedAs", UndonePicture::MovieFrontCover, AfterTheUndo::SavedAs},
    {"BoxsetCoverSavedAs", UndonePicture::BoxsetCover, AfterTheUndo::SavedAs},
};

// The picture an undo took away is still on the disk until the save; another movie linked to it meanwhile (a
// cover linked where it lies) names it in the store that save writes, and it stays.
TEST_F(SaveAsPicturesTest, APictureAnUndoTookAwayStaysWhenAnotherItemLinksItBeforeTheSave) {
    const fs::path package = root_ / "Linked.tqbx";
    UndoneChange change;
    ASSERT_NO_FATAL_FAILURE(saveANewPictureAndUndoIt(package, UndonePicture::MovieFrontCover, change));
    const std::string held = (package / "Images" / change.undone).string();
    ASSERT_TRUE(fs::exists(held));
    step([&] {
        auto beacon = std::dynamic_pointer_cast<CBCollectible>(CBItem::newObjectWithEntityName("Movie", &context()));
        ASSERT_TRUE(beacon);
        beacon->setTitle("Beacon");
        beacon->setFrontCover(held);
    });
    CBDocumentError error;
    ASSERT_TRUE(document().saveDocument(&error)) << error.message;
    EXPECT_TRUE(testsupport::readFile(held) == kHarborLights) << "the picture it had";
    ASSERT_NO_FATAL_FAILURE(expectHoldsWhatItNames(package, false));
}

// The picture an undo took away, chosen again under the same name and that undone too: until the save the file holds
// the picture the saved store names, and the save leaves no file the store does not name.
TEST_F(SaveAsPicturesTest, APictureChosenAgainUnderTheNameAnUndoTookAwayGoesWhenThatIsUndoneAndSaved) {
    const fs::path package = root_ / "Again.tqbx";
    UndoneChange change;
    ASSERT_NO_FATAL_FAILURE(saveANewPictureAndUndoIt(package, UndonePicture::MovieFrontCover, change));
    step([&] { ASSERT_NO_FATAL_FAILURE(giveNewCover("Harbor", "Harbor Lights", kBeacon)); });
    ASSERT_EQ(movie("Harbor Lights")->frontCover(), change.undone) << "the same name again";
    platform::UndoManager& undo = document().undoManager();
    undo.enableUndoRegistration();
    ASSERT_TRUE(undo.undo());
    undo.disableUndoRegistration();
    ASSERT_EQ(movie("Harbor")->frontCover(), change.saved);
    EXPECT_TRUE(testsupport::readFile((package / "Images" / change.undone).string()) == kHarborLights);
    CBDocumentError error;
    ASSERT_TRUE(document().saveDocument(&error)) << error.message;
    ASSERT_NO_FATAL_FAILURE(expectHoldsWhatItNames(package, true));
}

// A saved picture change undone, then the collection reverted to its saved state, which names the picture again: the
// saves after it keep the picture.
TEST_F(SaveAsPicturesTest, ARevertAfterAnUndoKeepsThePictureTheRevertedStoreNames) {
    const fs::path package = root_ / "Reverted.tqbx";
    UndoneChange change;
    ASSERT_NO_FATAL_FAILURE(saveANewPictureAndUndoIt(package, UndonePicture::MovieFrontCover, change));
    CBDocumentError error;
    ASSERT_TRUE(document().revertToContentsOfURL(package.string(), "Test", &error)) << error.message;
    ASSERT_EQ(movie("Harbor Lights")->frontCover(), change.undone);
    step([&] { movie("Harbor Lights")->setValueForKey(Value(std::string("A note")), "Notes"); });
    ASSERT_TRUE(document().saveDocument(&error)) << error.message;
    EXPECT_TRUE(testsupport::readFile((package / "Images" / change.undone).string()) == kHarborLights);
    ASSERT_NO_FATAL_FAILURE(expectHoldsWhatItNames(package, false));
}

// In the folder the person chose: the picture an undo took away stays until the save, and goes with it.
TEST_F(SaveAsPicturesTest, APictureAnUndoTookAwayFromTheChosenFolderGoesAtTheSave) {
    ASSERT_NO_FATAL_FAILURE(useChosenFolder());
    const fs::path package = root_ / "Chosen.tqbx";
    UndoneChange change;
    ASSERT_NO_FATAL_FAILURE(saveANewPictureAndUndoIt(package, UndonePicture::MovieFrontCover, change));
    ASSERT_TRUE(fs::path(change.undone).has_parent_path()) << change.undone;
    EXPECT_TRUE(fs::exists(change.undone)) << "the saved store names it";
    CBDocumentError error;
    ASSERT_TRUE(document().saveDocument(&error)) << error.message;
    EXPECT_FALSE(fs::exists(change.undone)) << "a picture no store names";
    EXPECT_TRUE(testsupport::readFile(change.saved) == kHarbor);
    ASSERT_NO_FATAL_FAILURE(expectHoldsWhatItNames(package, false));
}

// Another item linked to a movie's cover file (a box set, or a movie by the file's name or by its full path); the
// movie's cover replaced under a new name, or the movie removed: the file the other item names stays. A movie whose
// cover's name only holds that name does not keep it.
TEST_F(SaveAsPicturesTest, AFileAnotherItemNamesStaysWhenItsMovieLetsItGo) {
    enum class Other { Boxset, MovieByName, MovieByPath, MovieWithALongerName };
    const struct {
        const char* name;
        Other other;
    } kOthers[] = {{"boxset", Other::Boxset},
                   {"movie by name", Other::MovieByName},
                   {"movie by path", Other::MovieByPath},
                   {"movie with a longer name", Other::MovieWithALongerName}};
    int packages = 0;
    for (const auto& other : kOthers) {
        for (const bool removed : {false, true}) {
            SCOPED_TRACE(std::string(other.name) + (removed ? ", removed" : ", replaced"));
            const fs::path package = root_ / ("Linked" + std::to_string(++packages) + ".tqbx");
            ASSERT_NO_FATAL_FAILURE(create(package));
            ASSERT_NO_FATAL_FAILURE(addMovieWithCover("Harbor", kHarbor));
            const std::string shared = movie("Harbor")->frontCover();
            const std::string file = (package / "Images" / shared).string();
            if (other.other == Other::Boxset) {
                auto* set = dynamic_cast<CBBoxset*>(
                    CBItem::objectWithEntityName("Boxset", "DisplayName", Value(std::string("Sea")), &context()).get());
                ASSERT_TRUE(set);
                set->setFrontCover(shared);
            } else {
                auto beacon =
                    std::dynamic_pointer_cast<CBCollectible>(CBItem::newObjectWithEntityName("Movie", &context()));
                ASSERT_TRUE(beacon);
                beacon->setTitle("Beacon");
                if (other.other == Other::MovieWithALongerName) {
                    const std::string longer = "x" + shared;
                    ASSERT_TRUE(testsupport::writeFile((package / "Images" / longer).string(), kBeacon));
                    beacon->setBackCover(longer);
                } else {
                    beacon->setBackCover(other.other == Other::MovieByPath ? file : shared);
                }
            }
            ASSERT_TRUE(document().saveDocument());
            step([&] {
                if (removed)
                    context().deleteObject(*movie("Harbor"));
                else
                    giveNewCover("Harbor", "Harbor Lights", kHarborLights);
            });
            CBDocumentError error;
            ASSERT_TRUE(document().saveDocument(&error)) << error.message;
            if (other.other == Other::MovieWithALongerName)
                EXPECT_FALSE(fs::exists(file)) << "no item names it";
            else
                EXPECT_TRUE(testsupport::readFile(file) == kHarbor);
            ASSERT_NO_FATAL_FAILURE(expectHoldsWhatItNames(package, true));
            document().close();
        }
    }
}

// Undo and redo in turn before the save: the save keeps the picture the last of them left named, with its bytes, and
// takes away the other.
TEST_F(SaveAsPicturesTest, UndoAndRedoInTurnLeaveThePictureTheLastOneNames) {
    for (const int turns : {2, 3, 4}) {
        SCOPED_TRACE(turns);
        const fs::path package = root_ / ("Turns" + std::to_string(turns) + ".tqbx");
        UndoneChange change;
        ASSERT_NO_FATAL_FAILURE(saveANewPictureAndUndoIt(package, UndonePicture::MovieFrontCover, change));
        platform::UndoManager& undo = document().undoManager();
        undo.enableUndoRegistration();
        for (int turn = 1; turn < turns; ++turn) ASSERT_TRUE(turn % 2 ? undo.redo() : undo.undo());
        undo.disableUndoRegistration();
        const bool redone = turns % 2 == 0;
        CBDocumentError error;
        ASSERT_TRUE(document().saveDocument(&error)) << error.message;
        const std::string kept = (package / "Images" / (redone ? change.undone : change.saved)).string();
        const std::string gone = (package / "Images" / (redone ? change.saved : change.undone)).string();
        EXPECT_TRUE(testsupport::readFile(kept) == (redone ? kHarborLights : kHarbor));
        EXPECT_FALSE(fs::exists(gone));
        ASSERT_NO_FATAL_FAILURE(expectHoldsWhatItNames(package, true));
        document().close();
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, UndoOfASavedPictureTest, ::testing::ValuesIn(kUndonePictureCases),
                         [](const ::testing::TestParamInfo<UndonePictureCase>& info) { return info.param.name; });

}  // namespace
}  // namespace trovex
