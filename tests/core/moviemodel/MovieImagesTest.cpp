/*
 * Checks how movies and box sets store, replace, show and remove their pictures. Saving a cover
 * writes a file and puts its name or path into an attribute of the item, so the tests compare the
 * bytes on disk with what the attribute names. Files are also tied to undo and to saving: a
 * picture that is no longer used can stay on disk until the context is saved, and undo can write
 * it back afterwards. The tests share the fixture's context, undo manager and image folder, and
 * wrap changes in step() where they must be undone together. The last test checks the images that
 * ship as resources.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "MovieTestFixture.h"
#include "core/model/CBModelEnvironment.h"
#include "core/model/transformers/CBNameTableTransformer.h"
#include "core/moviemodel/CBBoxset.h"
#include "core/moviemodel/CBDisc.h"
#include "core/moviemodel/CBEpisode.h"
#include "core/moviemodel/CBMovie.h"
#include "core/moviemodel/CBMovieModel.h"
#include "core/registry/CBIconChoosers.h"
#include "core/support/CBResources.h"
#include "platform/MainQueue.h"
#include "platform/UndoManager.h"
#include "platform/UserDefaults.h"
#include "platform/image/ImageCodec.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/PersistentStoreCoordinator.h"
#include "support/TestFiles.h"

namespace trovex {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using platform::ManagedObjectContext;
using platform::Value;

// The shade goes into the red channel alone, which is enough to make pictures of equal size differ
// in their bytes. Tests compare stored files with these very bytes, so a cover has to be written
// as it was given, not encoded again.
Bytes jpegBytes(uint32_t width = 8, uint32_t height = 6, uint8_t shade = 0) {
    platform::Image image(width, height);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) image.setPixel(x, y, {shade, 80, 160, 255});
    return platform::encodeJPEG(image, 0.9f).value();
}

Bytes readBytes(const std::string& path) {
    std::string text = testsupport::readFile(path);
    return Bytes(text.begin(), text.end());
}

// A failed ASSERT leaves only this helper: the test is marked as failed but carries on after the
// call. The macro also requires the function to return void.
void writeBytes(const std::string& path, const Bytes& data) {
    ASSERT_TRUE(
        testsupport::writeFile(path, std::string_view(reinterpret_cast<const char*>(data.data()), data.size())));
}

class MovieImagesTest : public moviemodeltest::MovieTestFixture {
protected:
    MovieImagesTest()
        : MovieTestFixture({.folderName = "trovex-movie-images", .parsing = false, .captureStderr = false}) {}
    void SetUp() override {
        MovieTestFixture::SetUp();
        // A fatal failure in the base SetUp merely returns from it, so without this check the
        // lines below could use a context that was never made.
        if (HasFatalFailure()) return;
        context->setUndoManager(&undo);
        fs::create_directories(images);
        // The provider captures this fixture, so TearDown has to remove it before the fixture is
        // destroyed.
        CBModelEnvironment::setInternalCoverDirectoryProvider([this] { return std::optional<std::string>(images); });
    }
    void TearDown() override {
        CBModelEnvironment::setInternalCoverDirectoryProvider(nullptr);
        CBModelEnvironment::setPictureServices({});
        // The undo manager is a member of this class and is destroyed before the base's members,
        // among them the context, so it is detached first. The context may be null when SetUp
        // stopped early.
        if (context) context->setUndoManager(nullptr);
        MovieTestFixture::TearDown();
    }
    // The shared pointer ends with this function, so the plain pointer returned is good only as
    // long as the context holds the movie.
    CBMovie* newMovie(const std::string& title) {
        auto movie = std::dynamic_pointer_cast<CBMovie>(CBItem::newObjectWithEntityName("Movie", context.get()));
        movie->setTitle(title);
        return movie.get();
    }
    CBBoxset* boxset(const std::string& name) {
        return dynamic_cast<CBBoxset*>(
            CBItem::objectWithEntityName("Boxset", "DisplayName", Value(name), context.get()).get());
    }
    // Runs fn as one undo group, so a single undo() takes back everything it did. An ASSERT that
    // fails inside a lambda returns from the lambda only, so the group is still closed.
    template <class Fn>
    void step(Fn fn) {
        // Changes made before (inserts) close their step, as at the end of an event.
        platform::MainQueue::runEndOfEventHooks();
        undo.beginUndoGrouping();
        fn();
        undo.endUndoGrouping();
    }
    // Both preferences are set together. Covers loaded from a file after this go to the given
    // folder, and their attribute then holds a full path instead of a bare file name.
    void useUserFolder(const std::string& path) {
        (void)platform::UserDefaults::standard().setObject(Value(int64_t{2}), "kPreferencesSaveImageIn");
        (void)platform::UserDefaults::standard().setObject(Value(path), "kPreferencesSaveImageFolder");
    }

    // Built from the base class's temporary folder, which exists by then because base members are
    // constructed first.
    std::string images = folder.file("Images");
    platform::UndoManager undo;
};

// ---- Movie images ----

TEST_F(MovieImagesTest, PreviewArtPosterAndBackdropsKeepFilesOfTheirOwn) {
    CBMovie* movie = newMovie("Night Harbor");
    // Three different shades are needed: if two kinds shared a file, the earlier one would read
    // back with the later one's bytes.
    Bytes art = jpegBytes(8, 6, 1), poster = jpegBytes(8, 6, 120), backdrop = jpegBytes(8, 6, 240);
    ASSERT_TRUE(movie->saveCoverData(art, images, 3, true));
    ASSERT_TRUE(movie->saveCoverData(poster, images, 4, true));
    ASSERT_TRUE(movie->saveCoverData(backdrop, images, 6, true));
    EXPECT_NE(movie->previewArt(), movie->moviePoster());
    // The attribute holds just the file name, so the folder is put in front of it.
    EXPECT_EQ(readBytes(images + "/" + movie->previewArt()), art);
    EXPECT_EQ(readBytes(images + "/" + movie->moviePoster()), poster);
    EXPECT_EQ(readBytes(images + "/" + movie->backdrop()), backdrop);
    EXPECT_TRUE(movie->didUpdateCover());
}

TEST_F(MovieImagesTest, TheBrowserShowsTheCoverThenThePosterThenThePlaceholder) {
    CBMovie* movie = newMovie("Night Harbor");
    EXPECT_NE(movie->imageRepresentation().stringValue().find("mainitem.png"), std::string::npos);
    ASSERT_TRUE(movie->saveCoverData(jpegBytes(), images, 4, true));
    EXPECT_EQ(movie->imageRepresentation().stringValue(), images + "/" + movie->moviePoster());
    // The poster is still there, but the front cover takes precedence once it is stored, so the
    // order of these two saves matters to the test.
    ASSERT_TRUE(movie->saveCoverData(jpegBytes(), images, 1, true));
    EXPECT_EQ(movie->imageRepresentation().stringValue(), images + "/" + movie->frontCover());
    // Through key-value access too, as the browser asks.
    EXPECT_EQ(movie->valueForKey("imageRepresentation").stringValue(), images + "/" + movie->frontCover());
    // No back cover was saved, and the key answers a null value, not an empty path.
    EXPECT_EQ(movie->valueForKey("backCoverImageLocation"), Value());
}

TEST_F(MovieImagesTest, EveryStoredCoverChangeGivesTheBrowserANewIdentity) {
    CBMovie* movie = newMovie("Night Harbor");
    // The list starts with the identity of the movie without any cover, so the first picture must
    // differ from that as well.
    std::vector<std::string> seen = {movie->imageUID()};
    auto expectNewIdentity = [&](const std::string& what) {
        std::string uid = movie->imageUID();
        // The identity is compared with every earlier one, not only the last. Going back to an old
        // one would let a browser show a picture it had kept under it.
        EXPECT_EQ(std::find(seen.begin(), seen.end(), uid), seen.end()) << what << ": " << uid;
        seen.push_back(uid);
    };
    // Eleven steps of 20 end at 220, which still fits in a uint8_t, so no shade comes twice.
    uint8_t shade = 0;
    // Repeated kinds cover replacement under an unchanged name, and the final 1 returns to a kind
    // after others have been stored.
    for (int kind : {1, 1, 2, 2, 3, 4, 4, 5, 6, 7, 1}) {
        // A kind stored again keeps the file name it had.
        step([&] { ASSERT_TRUE(movie->saveCoverData(jpegBytes(8, 6, shade += 20), images, kind, true)); });
        expectNewIdentity("kind " + std::to_string(kind));
    }
    // Undo and redo of a file replaced under its own name change the picture, and so the identity.
    undo.undo();
    // Undo brings back older bytes, yet the identity must not return to the one the movie had with
    // them.
    expectNewIdentity("undo");
    undo.redo();
    expectNewIdentity("redo");
    // A cover attribute written directly.
    movie->setBackCover("elsewhere.jpg");
    expectNewIdentity("back cover attribute");
    movie->setValueForKey(Value("poster.jpg"), "MoviePoster");
    expectNewIdentity("poster attribute");
}

// A movie given back to the store and read again names none of its earlier pictures by the identity it answers: a
// browser that kept those pictures shows the cover replaced after the reading, not one replaced before it.
TEST_F(MovieImagesTest, ACoverReplacedAfterTheMovieWasGivenBackAndReadAgainHasANewIdentity) {
    CBMovie* movie = newMovie("Night Harbor");
    std::vector<std::string> seen;
    // The second file takes the first one's name: only the identity tells the pictures apart.
    for (uint8_t shade : {40, 80}) {
        // Each picture is saved in a step of its own and its identity noted, so the last entry in
        // seen belongs to the picture that is still current.
        step([&] { ASSERT_TRUE(movie->saveCoverData(jpegBytes(8, 6, shade), images, 1, true)); });
        seen.push_back(movie->imageUID());
    }
    // The movie is read back from the store after it becomes a fault, so the covers have to be
    // saved first.
    save();
    std::vector<platform::ManagedObject*> givenBack = {movie};
    ASSERT_EQ(context->turnIntoFaults(givenBack, 64), 1u);
    ASSERT_TRUE(movie->isFault());
    // Asking for the identity is what makes the movie read its values again.
    const std::string readAgain = movie->imageUID();
    // The last entry is left out of the search because it names the current picture, and answering
    // it again would be correct. Only the identity of the replaced picture is forbidden.
    EXPECT_EQ(std::find(seen.begin(), seen.end() - 1, readAgain), seen.end() - 1) << readAgain;
    step([&] { ASSERT_TRUE(movie->saveCoverData(jpegBytes(8, 6, 120), images, 1, true)); });
    const std::string replaced = movie->imageUID();
    EXPECT_EQ(std::find(seen.begin(), seen.end(), replaced), seen.end()) << replaced;
    EXPECT_NE(replaced, readAgain);
}

TEST_F(MovieImagesTest, TheQuickSearchPictureIsTheFrontCoverAskedThroughTheItem) {
    CBMovie* movie = newMovie("Night Harbor");
    // The call goes through a CBItem reference to prove that the movie's own answer is reached
    // from the base type.
    CBItem& item = *movie;
    EXPECT_FALSE(item.quickSearchImage());
    ASSERT_TRUE(movie->saveCoverData(jpegBytes(8, 6), images, 1, true));
    std::optional<platform::Image> picture = item.quickSearchImage();
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->width(), 8u);
    // A new cover shows at once.
    ASSERT_TRUE(movie->saveCoverData(jpegBytes(12, 6), images, 1, true));
    picture = item.quickSearchImage();
    ASSERT_TRUE(picture);
    // The widths tell the two pictures apart: 8 for the first and 12 for the second, so a kept
    // copy of the old one would show here.
    EXPECT_EQ(picture->width(), 12u);
}

// The limit itself is not enough: 420 stays unmarked and 421 is marked. The height is 10 in both
// cases, so only the width can decide.
TEST_F(MovieImagesTest, OnlyFrontCoversWiderThan420AreMarkedForUpload) {
    struct Case {
        uint32_t width;
        bool marked;
    } cases[] = {{420, false}, {421, true}};
    for (const Case& c : cases) {
        CBMovie* movie = newMovie("Wide " + std::to_string(c.width));
        // Called without a cover, the method must leave the mark unset.
        movie->autoMarkCustomImage();
        EXPECT_FALSE(movie->syncFrontCover());
        ASSERT_TRUE(movie->saveCoverData(jpegBytes(c.width, 10), images, 1, true));
        movie->autoMarkCustomImage();
        EXPECT_EQ(movie->syncFrontCover(), c.marked) << c.width;
    }
}

TEST_F(MovieImagesTest, ImportedBoxsetCoversAreTakenIntoTheImageFolder) {
    std::string import = folder.file("import");
    fs::create_directories(import);
    Bytes front = jpegBytes();
    writeBytes(import + "/boxfront.jpg", front);
    CBMovie* movie = newMovie("Night Harbor");
    CBBoxset* set = boxset("Harbor Set");
    // The import is resolved through the movie, so the box set has to be attached to it first.
    movie->setBoxset(set);
    // Only the last part of the Windows path counts: "boxfront.jpg" is looked for in the import
    // folder.
    set->setFrontCover("C:\\Covers\\boxfront.jpg");
    set->setBackCover("missing.jpg");
    movie->resolveImageFilePaths(import);
    // The new name comes from the movie with "bxf", not from the box set's own naming method. A
    // file that cannot be found leaves its attribute as it was.
    EXPECT_EQ(set->frontCover(), movie->generateImageFileName("bxf"));
    EXPECT_EQ(readBytes(images + "/" + set->frontCover()), front);
    EXPECT_EQ(set->backCover(), "missing.jpg");
}

// ---- Box-set covers ----

TEST_F(MovieImagesTest, BoxsetCoverNamesUseTheFirst25CharactersAndTheRealFormat) {
    CBBoxset* set = boxset("The Long Road: Collected Edition, Part One");
    set->setUniqueID(12);
    // The first 25 characters are "The Long Road: Collected " with the final space. The colon is
    // dropped, spaces become underscores and capitals become small, which leaves the 24 characters
    // after "box_12_f_". The cut comes before the dropping, otherwise the "e" of "Edition" would
    // still fit.
    EXPECT_EQ(set->boxsetGenerateImageFileName(1), "box_12_f_the_long_road_collected_.jpg");
    EXPECT_EQ(set->boxsetGenerateImageFileName(2, platform::ImageFormat::png), "box_12_b_the_long_road_collected_.png");
}

TEST_F(MovieImagesTest, SavingABoxsetCoverTwiceReplacesTheFileAndUndoWritesTheOldOneBack) {
    CBBoxset* set = boxset("Road");
    Bytes first = jpegBytes(8, 6, 10), second = jpegBytes(8, 6, 200);
    step([&] { ASSERT_TRUE(set->saveCoverData(first, images, 1, true)); });
    step([&] { ASSERT_TRUE(set->saveCoverData(second, images, 1, true)); });
    // The path is taken after the second save and serves for both pictures, so the check after the
    // first undo also proves that the name was reused.
    std::string file = images + "/" + set->frontCover();
    EXPECT_EQ(readBytes(file), second);
    ASSERT_TRUE(undo.undo());
    EXPECT_EQ(readBytes(file), first);
    // This undo takes back the first save: the attribute is empty at once, but the file stays
    // until the context is saved.
    ASSERT_TRUE(undo.undo());
    EXPECT_EQ(set->frontCover(), "");
    // The file goes with the next save.
    EXPECT_TRUE(fs::exists(file));
    platform::StoreError error;
    ASSERT_TRUE(context->save(&error)) << error.message;
    EXPECT_FALSE(fs::exists(file));
}

TEST_F(MovieImagesTest, AReplacedBoxsetCoverInTheUsersFolderIsRemovedAndUndoBringsItBack) {
    CBBoxset* set = boxset("Road");
    // Kept in the database's folder: a replacement elsewhere leaves it.
    std::string source = folder.file("source.jpg");
    writeBytes(source, jpegBytes());
    ASSERT_TRUE(set->loadCoverFromFile(source, 2));
    // The attribute is a bare name at this point. It is noted before the preference changes,
    // because the next load overwrites it.
    std::string internalFile = images + "/" + set->backCover();
    std::string chosen = folder.file("covers");
    useUserFolder(chosen);
    // The service answers the same mark whatever its argument, and TearDown resets it. It must be
    // in place before the cover is loaded into the chosen folder.
    CBModelEnvironment::setPictureServices({.ownPictureMark = [](bool) { return std::string("0a1b2c3d"); }});
    ASSERT_TRUE(set->loadCoverFromFile(source, 2));
    EXPECT_TRUE(fs::exists(internalFile));

    // Stored in the user's folder as the collection's own: replaced by a cover of another format, the old file goes
    // once the change is saved (the store saved last names it until then).
    std::string old = set->backCover();
    Bytes oldData = readBytes(old);
    // A PNG in place of a JPEG gets another file name, so the old file is not simply overwritten
    // and needs removing.
    platform::Image image(4, 4);
    Bytes png = platform::encodePNG(image).value();
    step([&] { ASSERT_TRUE(set->saveCoverData(png, chosen, 2, false)); });
    EXPECT_NE(set->backCover(), old);
    EXPECT_EQ(readBytes(old), oldData);
    save();
    EXPECT_FALSE(fs::exists(old));
    // The old file has already left the disk, so undo has to write its bytes again, not just
    // restore the attribute.
    ASSERT_TRUE(undo.undo());
    EXPECT_EQ(set->backCover(), old);
    EXPECT_EQ(readBytes(old), oldData);
}

TEST_F(MovieImagesTest, ABoxsetCoverThatIsNoImageIsRefused) {
    CBBoxset* set = boxset("Road");
    std::string text = folder.file("cover.jpg");
    // The name ends in .jpg but the content is HTML, so the refusal has to rest on the content. It
    // must leave the attribute empty and no file behind.
    ASSERT_TRUE(testsupport::writeFile(text, "<html>moved</html>"));
    std::string error;
    EXPECT_FALSE(set->loadCoverFromFile(text, 1, &error));
    EXPECT_NE(error.find("not an image"), std::string::npos) << error;
    EXPECT_EQ(set->frontCover(), "");
    EXPECT_TRUE(fs::is_empty(images));
}

TEST_F(MovieImagesTest, BoxsetCoverFilesGoWhenTheDeletionIsSavedAndComeBackWithUndo) {
    CBBoxset* set = boxset("Road");
    Bytes data = jpegBytes();
    ASSERT_TRUE(set->saveCoverData(data, images, 1, true));
    ASSERT_TRUE(set->saveCoverData(data, images, 2, true));
    std::string outside = folder.file("mine.jpg");
    writeBytes(outside, data);
    save();
    // The actions so far are dropped, so the single undo() below can only take back the deletion.
    undo.removeAllActions();
    // The paths are noted before the deletion, while the box set can still be asked for its names.
    std::string front = images + "/" + set->frontCover(), back = images + "/" + set->backCover();

    step([&] { context->deleteObject(*set); });
    EXPECT_TRUE(fs::exists(front));
    save();
    EXPECT_FALSE(fs::exists(front));
    EXPECT_FALSE(fs::exists(back));
    // The deletion was already saved and both files are gone. Undo revives the same object, which
    // is why the pointer is used again below, and writes the files back.
    ASSERT_TRUE(undo.undo());
    EXPECT_EQ(readBytes(front), data);
    EXPECT_EQ(readBytes(back), data);

    // A cover outside the image folders is never removed.
    set->setFrontCover(outside);
    save();
    step([&] { context->deleteObject(*set); });
    save();
    EXPECT_TRUE(fs::exists(outside));
}

// Every image the model and the registries name, asked the way the lists, the image browser, the persons
// tables and the value transformers ask, is a file among the resources that reads as an image.
TEST_F(MovieImagesTest, EveryImageTheModelAndTheRegistriesNameIsAResource) {
    std::vector<std::pair<std::string, std::string>> named;  // who names it, the path
    // Collects a path with the name of its holder for the messages. A value that is not a string
    // fails the test but is not collected, so the walk goes on and reports other problems too.
    auto add = [&named](const std::string& who, const Value& path) {
        EXPECT_TRUE(path.isString() && !path.string().empty()) << who << " names no image";
        if (path.isString()) named.emplace_back(who, path.string());
    };
    CBMovie* movie = newMovie("Night Harbor");  // no cover: the browser's placeholder
    CBDisc* disc = movie->discWithLowestRank();
    CBEpisode* episode = disc->addNewEpisode();
    std::vector<platform::ManagedObjectPtr> objects = {
        movie->as<platform::ManagedObject>(),
        disc->as<platform::ManagedObject>(),
        episode->as<platform::ManagedObject>(),
        CBItem::newObjectWithEntityName("Cast", context.get()),
        CBItem::newObjectWithEntityName("Crew", context.get()),
        CBItem::newObjectWithEntityName("Genre", context.get()),  // no image of its own: the folder icon
    };
    for (const platform::ManagedObjectPtr& object : objects) {
        for (const char* key : {"defaultItemSmallIcon", "defaultItemLargeIcon", "imageRepresentation",
                                "ImageProcessedPath", "DraggingIcon", "EditIcon"}) {
            // Not every class answers every key, so keys an object does not know are skipped
            // before they are asked for.
            if (!object->respondsToSelector(key)) continue;
            Value path = object->valueForKey(key);
            // A plain item has no icon of one kind or the other.
            if (!path.isNull()) add(object->className() + " " + key, path);
        }
    }
    // The qualified call bypasses the movie's override and gets the general placeholder, which the
    // movie itself would not show.
    add("CBCollectible imageRepresentation", movie->CBCollectible::imageRepresentation());
    CBIconChoosers choosers;
    for (const CBNameTableTransformer::Row& row : CBNameTableTransformer::rows()) {
        if (!row.icons) continue;
        // Names are added directly to the folder string, so that string has to end with a
        // separator.
        for (const char* name : row.names) add(row.className, Value(choosers.iconsFolder() + name));
    }
    for (const std::string& name : CBIconChoosers::iconFileNames())
        add("icon chooser", Value(choosers.iconsFolder() + name));
    for (const std::string& name : CBIconChoosers::flagFileNames())
        add("language flag", Value(choosers.flagsFolder() + name));

    // Bare file names are gathered for the final check. Without it, a walk that found few images
    // or none would pass the loop below unnoticed.
    std::set<std::string> files;
    for (const auto& [who, path] : named) {
        files.insert(fs::path(path).filename().string());
        // Searching backwards from position 0 can match only at the start, so this tests that the
        // path lies under the resources folder.
        EXPECT_EQ(path.rfind(CBResources::resourcesFolder() + "/", 0), 0u) << who << ": " << path;
        platform::ImageError error;
        // The file is decoded, not just looked for, so a damaged or empty file fails as well as a
        // missing one.
        std::optional<platform::Image> image = platform::decodeImageFile(path, &error);
        EXPECT_TRUE(image && image->width() > 0 && image->height() > 0) << who << ": " << path;
    }
    // The walk reaches the images of every kind of holder.
    for (const char* name : {"disc.png", "disc-large.png", "episode.png", "episode-large.png", "mainitem.png",
                             "icon_item_movie.png", "collectible-placeholder.png", "drag-icon.png",
                             "edit-inlist-16x16.png", "GenericFolderIcon-16x16.png", "icon_status_2.png",
                             "icon_changes_add.png", "NSQuickLookTemplate.png", "moviereel-movie-reel2.png", "usa.jpg"})
        EXPECT_TRUE(files.count(name)) << name;
}

}  // namespace
}  // namespace trovex
