// The pictures of collections on a real disk: two collections, and a collection and its Save As copy, that keep
// their covers in the one folder the person chose for images, and a package whose "Images" folder is a link. Each
// collection is a real package opened by the program's own commands; every picture file is read back byte by
// byte after the saves.
#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/document/CBApplication.h"
#include "core/document/CBMovieApplicationDelegate.h"
#include "core/document/ChoosingShell.h"
#include "core/document/DocumentTestSupport.h"
#include "core/model/CBCollectible.h"
#include "core/model/CBItem.h"
#include "core/model/CBModelEnvironment.h"
#include "core/registry/CBMovieRegistryRows.h"
#include "platform/MainQueue.h"
#include "platform/Thread.h"
#include "platform/UserDefaults.h"
#include "platform/image/ImageCodec.h"
#include "platform/store/ManagedObjectContext.h"
#include "support/ScriptedMessageService.h"
#include "support/TestFiles.h"

namespace trovex {
namespace {

namespace fs = std::filesystem;
using platform::Value;

// A picture's bytes, told apart from every other's by its shade.
std::string picture(uint8_t shade) {
    platform::Image image(8, 6);
    for (uint32_t y = 0; y < 6; ++y)
        for (uint32_t x = 0; x < 8; ++x) image.setPixel(x, y, {shade, 100, 200, 255});
    std::vector<uint8_t> jpeg = platform::encodeJPEG(image, 0.9f).value();
    return std::string(jpeg.begin(), jpeg.end());
}

using testsupport::ChoosingShell;

class PictureFoldersTest : public ::testing::Test {
protected:
    const std::string kFirstLantern = picture(1), kSecondLantern = picture(2), kSecondHarbor = picture(3),
                      kBeacon = picture(4), kLantern = picture(5), kHarbor = picture(6);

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
    void useChosenFolder() {
        platform::UserDefaults& defaults = platform::UserDefaults::standard();
        ASSERT_TRUE(defaults.setObject(Value(int64_t{2}), "kPreferencesSaveImageIn"));
        ASSERT_TRUE(defaults.setObject(Value(chosen_.string()), "kPreferencesSaveImageFolder"));
    }
    void create(const std::string& name) {
        CBDocumentError error;
        ASSERT_TRUE(delegate_.newDBWithFilePath((root_ / name).string(), &error)) << error.message;
    }
    void open(const fs::path& package) {
        CBDocumentError error;
        ASSERT_TRUE(delegate_.openDatabaseAtPath(package.string(), &error)) << error.message;
    }
    // A new movie of the open collection with a front cover of those bytes, saved.
    CBCollectible* addMovieWithCover(const std::string& title, const std::string& bytes) {
        auto movie = std::dynamic_pointer_cast<CBCollectible>(
            CBItem::newObjectWithEntityName("Movie", document().managedObjectContext().get()));
        EXPECT_TRUE(movie);
        if (!movie) return nullptr;
        movie->setTitle(title);
        const std::string source = (root_ / "source.jpg").string();
        EXPECT_TRUE(testsupport::writeFile(source, bytes));
        std::string error;
        EXPECT_TRUE(movie->loadCoverFromFile(source, 1, &error)) << error;
        EXPECT_TRUE(document().saveDocument());
        return movie.get();
    }
    CBCollectible* movie(const std::string& title) {
        for (const auto& object : document().managedObjectContext()->objectsOfEntity("Movie"))
            if (object->valueForKey("Title").stringValue() == title) return dynamic_cast<CBCollectible*>(object.get());
        ADD_FAILURE() << "no movie " << title;
        return nullptr;
    }
    void removeAndSave(const std::string& title) {
        CBCollectible* item = movie(title);
        ASSERT_TRUE(item);
        document().managedObjectContext()->deleteObject(*item);
        ASSERT_TRUE(document().saveDocument());
    }
    std::string stored(const fs::path& package, const std::string& sql) {
        return testsupport::sqliteQuery((package / "Movie_data").string(), sql);
    }

    testsupport::TemporaryFolder folder_{"trovex-picture-folders"};
    fs::path root_;
    fs::path chosen_ = fs::path(folder_.path()) / "Shared Covers";
    ChoosingShell shell_;
    testsupport::ScriptedMessageService messages_;
    CBApplication app_{"3.1.0"};
    CBMovieApplicationDelegate delegate_{std::make_shared<CBMovieRegistryRows>(), app_};
};

// The picture services are asked from the threads that write pictures (imports, downloads) while the person closes
// the collection on the main thread: each answer is the open collection's or none, and the close never frees what a
// worker is reading (the sanitized build sees any such read).
TEST_F(PictureFoldersTest, PictureServicesAskedFromWorkersWhileTheCollectionClosesAnswerSafely) {
    useChosenFolder();
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        ASSERT_NO_FATAL_FAILURE(create("Closing " + std::to_string(round) + ".tqbx"));
        const std::string mark = CBModelEnvironment::ownPictureMark(true);
        ASSERT_FALSE(mark.empty());
        std::atomic<bool> stop{false};
        std::atomic<int> asked{0};
        std::atomic<int> wrong{0};
        std::vector<std::thread> workers;
        for (int i = 0; i < 3; ++i)
            workers.emplace_back([&] {
                while (!stop.load()) {
                    if (CBModelEnvironment::pictureWriteRefusal()) ++wrong;
                    const std::string seen = CBModelEnvironment::ownPictureMark(false);
                    if (!seen.empty() && seen != mark) ++wrong;
                    ++asked;
                }
            });
        while (asked.load() < 50) std::this_thread::yield();
        document().close();
        const int afterClose = asked.load();
        while (asked.load() < afterClose + 50) std::this_thread::yield();
        stop = true;
        for (std::thread& worker : workers) worker.join();
        EXPECT_EQ(wrong.load(), 0);
        EXPECT_EQ(CBModelEnvironment::ownPictureMark(false), "") << "a closed collection keeps no mark";
    }
}

// Movie #1 "Lantern" of one collection and movie #1 "Lantern" of another would be given the same file name in the
// folder both use: the second neither writes over the first's picture nor removes it.
TEST_F(PictureFoldersTest, TwoCollectionsInTheChosenFolderNeverReplaceOrRemoveEachOthersPictures) {
    ASSERT_NO_FATAL_FAILURE(useChosenFolder());
    ASSERT_NO_FATAL_FAILURE(create("First.tqbx"));
    CBCollectible* first = addMovieWithCover("Lantern", kFirstLantern);
    ASSERT_TRUE(first);
    const int64_t id = first->uniqueIDValue();
    const std::string firstCover = first->frontCover();
    ASSERT_TRUE(fs::path(firstCover).parent_path() == chosen_) << firstCover;

    ASSERT_NO_FATAL_FAILURE(create("Second.tqbx"));
    CBCollectible* second = addMovieWithCover("Lantern", kSecondLantern);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->uniqueIDValue(), id);
    const std::string secondCover = second->frontCover();
    EXPECT_NE(secondCover, firstCover);
    EXPECT_EQ(testsupport::readFile(firstCover), kFirstLantern);
    EXPECT_EQ(testsupport::readFile(secondCover), kSecondLantern);
    // A file the first one names, named by the second too (as an import of the first's export stores it).
    CBCollectible* shared = addMovieWithCover("Harbor", kSecondHarbor);
    ASSERT_TRUE(shared);
    const std::string ownHarbor = shared->frontCover();
    shared->setBackCover(firstCover);
    ASSERT_TRUE(document().saveDocument());

    // Removed in the second collection: its own files go, the first's stays.
    removeAndSave("Lantern");
    removeAndSave("Harbor");
    EXPECT_FALSE(fs::exists(secondCover));
    EXPECT_FALSE(fs::exists(ownHarbor));
    EXPECT_EQ(testsupport::readFile(firstCover), kFirstLantern);

    // The first collection still shows its picture, and removes it as its own.
    ASSERT_NO_FATAL_FAILURE(open(root_ / "First.tqbx"));
    EXPECT_EQ(stored(root_ / "First.tqbx", "SELECT FrontCover FROM Item WHERE Title = 'Lantern'"), firstCover + "\n");
    removeAndSave("Lantern");
    EXPECT_FALSE(fs::exists(firstCover));
}

// After Save As, the copy and the collection it was saved from name the same pictures in the chosen folder: neither
// removes one the other still names, and each names new pictures as its own.
TEST_F(PictureFoldersTest, ASaveAsCopyAndItsOriginalNeverRemoveThePicturesBothName) {
    ASSERT_NO_FATAL_FAILURE(useChosenFolder());
    ASSERT_NO_FATAL_FAILURE(create("Original.tqbx"));
    ASSERT_TRUE(addMovieWithCover("Lantern", kLantern));
    ASSERT_TRUE(addMovieWithCover("Harbor", kHarbor));
    const std::string lantern = movie("Lantern")->frontCover(), harbor = movie("Harbor")->frontCover();

    shell_.saveAsPath = (root_ / "Copy").string();
    delegate_.saveDocumentAs();
    ASSERT_EQ(fs::path(*document().fileURL()), root_ / "Copy.tqbx");
    removeAndSave("Lantern");
    EXPECT_EQ(testsupport::readFile(lantern), kLantern);
    // A new picture of the copy is its own: replaced, it goes.
    ASSERT_TRUE(addMovieWithCover("Beacon", kBeacon));
    const std::string beacon = movie("Beacon")->frontCover();
    EXPECT_NE(fs::path(beacon).filename().string().substr(0, 9), fs::path(lantern).filename().string().substr(0, 9));
    removeAndSave("Beacon");
    EXPECT_FALSE(fs::exists(beacon));

    ASSERT_NO_FATAL_FAILURE(open(root_ / "Original.tqbx"));
    removeAndSave("Harbor");
    EXPECT_EQ(testsupport::readFile(harbor), kHarbor);
    EXPECT_EQ(stored(root_ / "Copy.tqbx", "SELECT FrontCover FROM Item WHERE Title = 'Harbor'"), harbor + "\n");
    EXPECT_EQ(stored(root_ / "Original.tqbx", "SELECT FrontCover FROM Item WHERE Title = 'Lantern'"), lantern + "\n");
}

// A package whose "Images" folder is a link (to a folder on another disk, written absolute or relative): its copy
// gets the pictures themselves, and removing a movie there leaves the first package's picture.
TEST_F(PictureFoldersTest, SaveAsCopiesThePicturesOfAnImagesFolderThatIsALink) {
    struct Case {
        const char* what;
        bool relative;
    };
    for (const Case& c : {Case{"absolute link", false}, Case{"relative link", true}}) {
        SCOPED_TRACE(c.what);
        const std::string name = c.relative ? "Relative" : "Absolute";
        const fs::path package = root_ / (name + ".tqbx");
        ASSERT_NO_FATAL_FAILURE(create(name + ".tqbx"));
        const fs::path pictures = root_ / (name + " pictures");
        fs::create_directories(pictures);
        fs::remove_all(package / "Images");
        fs::create_directory_symlink(c.relative ? fs::path("..") / pictures.filename() : pictures, package / "Images");
        ASSERT_NO_FATAL_FAILURE(open(package));
        ASSERT_TRUE(addMovieWithCover("Lantern", kLantern));
        const std::string cover = movie("Lantern")->frontCover();
        ASSERT_EQ(fs::path(cover).filename(), fs::path(cover)) << "stored in the package's own folder";
        ASSERT_EQ(testsupport::readFile((pictures / cover).string()), kLantern);

        const fs::path copy = root_ / "elsewhere" / (name + " copy.tqbx");
        fs::create_directories(copy.parent_path());
        shell_.saveAsPath = copy.string();
        delegate_.saveDocumentAs();
        ASSERT_EQ(fs::path(*document().fileURL()), copy);
        EXPECT_FALSE(fs::is_symlink(copy / "Images"));
        EXPECT_EQ(testsupport::readFile((copy / "Images" / cover).string()), kLantern);
        removeAndSave("Lantern");
        EXPECT_FALSE(fs::exists(copy / "Images" / cover));
        EXPECT_EQ(testsupport::readFile((pictures / cover).string()), kLantern);
        EXPECT_TRUE(messages_.alerts().empty());
    }
}

// A copy placed inside the folder that "Images" leads to would be copied into itself without end: refused, with the
// reason, and nothing is left of it.
TEST_F(PictureFoldersTest, SaveAsIntoTheFolderTheImagesLinkLeadsToIsRefused) {
    const fs::path package = root_ / "Linked.tqbx", pictures = root_ / "Pictures";
    ASSERT_NO_FATAL_FAILURE(create("Linked.tqbx"));
    fs::create_directories(pictures);
    fs::remove_all(package / "Images");
    fs::create_directory_symlink(pictures, package / "Images");
    ASSERT_NO_FATAL_FAILURE(open(package));
    ASSERT_TRUE(addMovieWithCover("Lantern", kLantern));

    shell_.saveAsPath = (pictures / "Copy").string();
    messages_.answerAlert(0);
    delegate_.saveDocumentAs();
    ASSERT_EQ(messages_.alerts().size(), 1u);
    EXPECT_NE(messages_.alerts().back().informativeText.find("\"Images\" leads to " + pictures.string()),
              std::string::npos)
        << messages_.alerts().back().informativeText;
    EXPECT_FALSE(fs::exists(pictures / "Copy.tqbx"));
    EXPECT_EQ(fs::path(*document().fileURL()), package);
    EXPECT_EQ(testsupport::readFile((pictures / movie("Lantern")->frontCover()).string()), kLantern);
}

}  // namespace
}  // namespace trovex
