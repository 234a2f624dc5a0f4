/*
 * Checks how a collectible's cover pictures are named, stored, replaced, copied, imported,
 * downloaded and removed, using real files in a temporary folder. The fixture points the model's
 * process-wide image settings at that folder and takes them back afterwards, so one test's folder
 * does not reach the next. Tests go in through the item's save and load calls, then compare three
 * things that must agree: the name held in the attribute, the bytes on disk and the error text.
 * The removal tests add a store and an undo manager, because a file that is no longer named goes
 * at the context's save and not at the change itself.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ModelTestFixture.h"
#include "core/model/CBCollectible.h"
#include "core/model/CBCoverDownloader.h"
#include "core/model/CBImageFiles.h"
#include "core/model/CBImageReferences.h"
#include "core/model/CBLookupItem.h"
#include "core/model/CBModelEnvironment.h"
#include "core/model/CBOwner.h"
#include "platform/MainQueue.h"
#include "platform/UndoManager.h"
#include "platform/UserDefaults.h"
#include "platform/image/ImageCodec.h"
#include "support/TestFiles.h"

namespace trovex::modeltest {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using platform::Value;

// Builds a one-colour picture and returns it encoded. The shade goes into the red channel, so two
// pictures of the same size can differ in their bytes, as 10 and 250 do in the replace test. The
// tests compare the encoded bytes and not pixels, since JPEG is lossy.
Bytes jpegBytes(uint32_t width = 8, uint32_t height = 6, uint8_t shade = 0) {
    platform::Image image(width, height);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) image.setPixel(x, y, {shade, 100, 200, 255});
    return platform::encodeJPEG(image, 0.9f).value();
}

using testsupport::bytesOf;

Bytes readBytes(const std::string& path) { return bytesOf(testsupport::readFile(path)); }

// Answers each fetch with the one prepared result, where an empty optional plays the failed
// download. No network is used, and the recorded calls show whether the model asked at all and
// with which time limit.
class StandInDownloader : public CBCoverDownloader {
public:
    explicit StandInDownloader(std::optional<Bytes> answer) : answer_(std::move(answer)) {}
    // The call is recorded before the answer is returned, so an empty url list proves that an
    // address was turned down before the downloader was reached.
    std::optional<Bytes> fetch(const std::string& url, std::chrono::milliseconds timeout) override {
        urls.push_back(url);
        timeouts.push_back(timeout);
        return answer_;
    }
    std::vector<std::string> urls;
    std::vector<std::chrono::milliseconds> timeouts;

private:
    std::optional<Bytes> answer_;
};

// Gives each test an internal image folder of its own and an undo manager attached to the context.
// A test that opens another context has to attach the undo manager again, because the attachment
// belongs to the context.
class CollectibleImagesTest : public ModelTest {
protected:
    void SetUp() override {
        // The base set-up comes first because the context used below is inherited from it.
        ModelTest::SetUp();
        fs::create_directories(images);
        // The lambda holds this fixture's address, so it must not stay registered once the fixture
        // is gone; TearDown clears it.
        CBModelEnvironment::setInternalCoverDirectoryProvider([this] { return std::optional<std::string>(images); });
        context->setUndoManager(&undo);
    }
    void TearDown() override {
        // These settings are static and outlive the test. Left in place, the providers could call
        // into a destroyed fixture or into locals captured by reference in a test body.
        CBModelEnvironment::setInternalCoverDirectoryProvider(nullptr);
        CBModelEnvironment::setImportFolderProvider(nullptr);
        CBModelEnvironment::setPictureServices({});
        CBCoverDownloader::setShared(nullptr);
        // The undo manager is a member of this class and is destroyed before the members of the
        // base class, so the inherited context has to let go of it first.
        context->setUndoManager(nullptr);
        ModelTest::TearDown();
    }

    // Returns a plain pointer although the local shared pointer ends here; it stays usable because
    // the context holds the object, so it must not be used after that context is gone. An id of 0
    // or below leaves the item's own unique ID alone, while a positive one makes file names
    // predictable, such as 5_f_lantern.jpg for id 5.
    TestThing* newThing(const std::string& title, int64_t id = 0) {
        auto thing = std::dynamic_pointer_cast<TestThing>(CBItem::newObjectWithEntityName("Thing", context.get()));
        thing->setTitle(title);
        if (id > 0) thing->setUniqueID(id);
        return thing.get();
    }
    // Runs fn as one undo step.
    template <class Fn>
    void step(Fn fn) {
        // Changes made before (inserts) close their step, as at the end of an event.
        platform::MainQueue::runEndOfEventHooks();
        // The group is opened by hand so that all changes made by fn are taken back by a single
        // undo call.
        undo.beginUndoGrouping();
        // An ASSERT failing inside fn returns from the lambda only, so the group below is still
        // closed and the test goes on.
        fn();
        undo.endUndoGrouping();
    }
    // Both settings are needed: the value 2 picks the user's folder, and an empty path would send
    // covers back to the internal one, as the storage test shows.
    void useUserFolder(const std::string& path) {
        (void)platform::UserDefaults::standard().setObject(Value(int64_t{2}), "kPreferencesSaveImageIn");
        (void)platform::UserDefaults::standard().setObject(Value(path), "kPreferencesSaveImageFolder");
    }

    // Initialised from the inherited folder, which exists by then because base members are
    // constructed first.
    std::string images = (folder / "Images").string();
    platform::UndoManager undo;
};

// ---- Names ----

TEST_F(CollectibleImagesTest, FileNamesFollowIdKindAndTitleWithTheRealFormatsExtension) {
    // The title part is lower case, hyphens stay, and a run of other characters becomes one
    // underscore: the colon and space after Harbor give one, and so does everything between the t
    // and Paris in the French title. A long title is cut, here leaving 24 characters ending in _t.
    // An empty title still keeps the underscore before it, giving 12_b_.jpg.
    struct Case {
        const char* title;
        int kind;
        platform::ImageFormat format;
        const char* expected;
    } cases[] = {
        {"Night Harbor: Part II - The Long Wait", 1, platform::ImageFormat::jpeg, "12_f_night_harbor_part_ii_-_t.jpg"},
        {"", 2, platform::ImageFormat::jpeg, "12_b_.jpg"},
        {"Night Harbor", 1, platform::ImageFormat::png, "12_f_night_harbor.png"},
        {"Été à Paris", 1, platform::ImageFormat::jpeg, "12_f__t_paris.jpg"},
    };
    for (const Case& c : cases) {
        TestThing* thing = newThing(c.title, 12);
        // The title is printed on failure because the cases share one id and would be hard to tell
        // apart.
        EXPECT_EQ(thing->generateImageFileName(c.kind, c.format), c.expected) << c.title;
    }
}

TEST_F(CollectibleImagesTest, EveryImageKindHasAFileNameOfItsOwn) {
    TestThing* thing = newThing("Night Harbor", 12);
    std::set<std::string> names;
    // The set drops duplicates, so seven names remain only if no two kinds share one. A shared
    // name would let one picture overwrite another of the same item.
    for (int kind = 1; kind <= 7; ++kind) names.insert(thing->generateImageFileName(kind));
    EXPECT_EQ(names.size(), 7u);
    // Without a format argument the extension is jpg.
    EXPECT_EQ(thing->generateImageFileName(3), "12_a_night_harbor.jpg");
    EXPECT_EQ(thing->generateImageFileName(4), "12_p_night_harbor.jpg");
    // The overload taking text puts that text where the kind's letter would stand.
    EXPECT_EQ(thing->generateImageFileName("bxf"), "12_bxf_night_harbor.jpg");
}

// ---- Saving, replacing and undo ----

TEST_F(CollectibleImagesTest, SavingStoresTheFileTheBareNameAndMarksTheItem) {
    TestThing* thing = newThing("Night Harbor", 12);
    Bytes png = pngBytes();
    // Taken before the save, so the check below is on the step of one and does not depend on where
    // the counter starts.
    int64_t version = thing->frontCoverVersion();
    std::string error;
    ASSERT_TRUE(thing->saveCoverData(png, images, 1, true, &error)) << error;
    // Only the bare name is stored for the internal folder, so the folder may move without
    // touching the items; frontCoverImageLocation joins it with the current folder to give a full
    // path.
    EXPECT_EQ(thing->frontCover(), "12_f_night_harbor.png");
    EXPECT_EQ(readBytes(images + "/12_f_night_harbor.png"), png);
    EXPECT_EQ(thing->frontCoverImageLocation(), images + "/12_f_night_harbor.png");
    EXPECT_TRUE(thing->frontCoverImage().has_value());
    EXPECT_EQ(thing->frontCoverVersion(), version + 1);
    EXPECT_TRUE(thing->didUpdateCover());
    EXPECT_TRUE(thing->lastEditDate().has_value());
    EXPECT_TRUE(thing->getDirty());
}

TEST_F(CollectibleImagesTest, StorageFollowsTheUsersImageFolderChoice) {
    // This folder is not created here, so the last case also requires the save to create it.
    std::string userFolder = (folder / "My Covers").string();
    // The user's folder is used only when the choice is 2 and a path is set. With 0 the path is
    // ignored, and with 2 and an empty path the internal folder takes over.
    struct Case {
        int64_t saveIn;
        std::string chosen;
        bool internal;
    } cases[] = {{0, userFolder, true}, {2, "", true}, {2, userFolder, false}};
    for (const Case& c : cases) {
        (void)platform::UserDefaults::standard().setObject(Value(c.saveIn), "kPreferencesSaveImageIn");
        (void)platform::UserDefaults::standard().setObject(Value(c.chosen), "kPreferencesSaveImageFolder");
        TestThing* thing = newThing("Lantern");
        std::string source = (folder / "source.jpg").string();
        writeBytes(source, jpegBytes());
        ASSERT_TRUE(thing->loadCoverFromFile(source, 2));
        // Asked for after loading, with id and title unchanged, so it must give the same name the
        // load used.
        std::string name = thing->generateImageFileName(2);
        if (c.internal) {
            EXPECT_EQ(thing->backCover(), name);
            EXPECT_TRUE(fs::exists(images + "/" + name));
        } else {
            // Outside the internal folder the attribute holds the full path, since a bare name
            // would be looked up in the internal one.
            EXPECT_EQ(thing->backCover(), userFolder + "/" + name);
            EXPECT_TRUE(fs::exists(userFolder + "/" + name));
        }
    }
}

TEST_F(CollectibleImagesTest, DataThatIsNotAnImageIsRefusedWithAClearError) {
    TestThing* thing = newThing("Lantern", 3);
    Bytes jpeg = jpegBytes();
    // Half the file keeps the opening bytes that identify a JPEG, so the format is recognised and
    // only decoding fails. That is why this case expects the word damaged and not the message for
    // something that is no image.
    Bytes truncated(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(jpeg.size() / 2));
    // The message is a fragment looked for in the error, so the rest of the wording may change
    // without breaking these cases.
    struct Case {
        const char* what;
        Bytes data;
        const char* message;
    } cases[] = {
        {"text", bytesOf("<html>not found</html>"), "not an image"},
        {"a GIF", bytesOf("GIF89a\x01\x00\x01\x00"), "GIF"},
        {"a truncated JPEG", truncated, "damaged"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(thing->saveCoverData(c.data, images, 1, true, &error)) << c.what;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
        EXPECT_EQ(thing->frontCover(), "") << c.what;
    }
    // A refusal must come before anything is written; even an empty or partial file would show up
    // here.
    EXPECT_TRUE(fs::is_empty(images));
    // The same through a file.
    std::string text = (folder / "notes.jpg").string();
    // The name ends in .jpg but the content is text, so the content and not the extension has to
    // decide.
    ASSERT_TRUE(testsupport::writeFile(text, "just some notes"));
    std::string error;
    EXPECT_FALSE(thing->loadCoverFromFile(text, 1, &error));
    EXPECT_EQ(error, "The cover is not an image; only PNG and JPEG images can be stored.");
    // The same error string is passed again, so the check below also shows that the old message
    // was replaced by one about reading.
    EXPECT_FALSE(thing->loadCoverFromFile((folder / "missing.jpg").string(), 1, &error));
    EXPECT_NE(error.find("could not be read"), std::string::npos);
}

// The add run checks its downloaded images on a worker; the insert then takes the verdict of those very bytes.
TEST_F(CollectibleImagesTest, AFileCheckedAheadGivesItsVerdictOnlyForItsOwnBytes) {
    Bytes jpeg = jpegBytes(40, 30);
    Bytes truncated(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(jpeg.size() / 2));
    const std::string jpegFile = (folder / "ahead.jpg").string();
    const std::string truncatedFile = (folder / "ahead-truncated.jpg").string();
    ASSERT_TRUE(testsupport::writeFile(jpegFile, std::string(jpeg.begin(), jpeg.end())));
    ASSERT_TRUE(testsupport::writeFile(truncatedFile, std::string(truncated.begin(), truncated.end())));
    // Taken before anything is checked ahead, so this is the message of a direct check, which the
    // prepared verdict must match word for word.
    std::string plainError;
    ASSERT_FALSE(CBImageFiles::checkImageData(truncated, &plainError));

    CBImageFiles::checkFileAhead(jpegFile);
    CBImageFiles::checkFileAhead(truncatedFile);
    CBImageFiles::checkFileAhead((folder / "missing.jpg").string());  // nothing to check
    std::string error;
    // A file checked ahead may also have failed, and its bytes must then be refused with the same
    // error as without the check.
    EXPECT_FALSE(CBImageFiles::checkImageData(truncated, &error));
    EXPECT_EQ(error, plainError);
    // Other bytes of the same length are decoded, not given the image's verdict.
    Bytes text(jpeg.size(), 'x');
    // Emptied so that the message compared below can only come from this call.
    error.clear();
    EXPECT_FALSE(CBImageFiles::checkImageData(text, &error));
    EXPECT_EQ(error, "The cover is not an image; only PNG and JPEG images can be stored.");
    EXPECT_EQ(CBImageFiles::checkImageData(jpeg), platform::ImageFormat::jpeg);
    // The cover saved from the file is the one a plain save stores.
    TestThing* thing = newThing("Lantern", 3);
    // Checking the file ahead again right before the save shows that a prepared verdict does not
    // change what is stored: the bytes on disk must equal the source exactly.
    CBImageFiles::checkFileAhead(jpegFile);
    ASSERT_TRUE(thing->saveCoverData(readBytes(jpegFile), images, 1, true, &error)) << error;
    EXPECT_EQ(readBytes((fs::path(images) / thing->frontCover()).string()), jpeg);
}

TEST_F(CollectibleImagesTest, ReplacingACoverAndUndoingBringsTheOldImageBackAndRedoTheNewOne) {
    TestThing* thing = newThing("Lantern", 5);
    // Both pictures are JPEGs of the same item and kind, so they get the same file name and only
    // the bytes tell which one is on disk.
    Bytes first = jpegBytes(8, 6, 10), second = jpegBytes(8, 6, 250);
    step([&] { ASSERT_TRUE(thing->saveCoverData(first, images, 1, true)); });
    step([&] { ASSERT_TRUE(thing->saveCoverData(second, images, 1, true)); });
    std::string file = images + "/5_f_lantern.jpg";
    EXPECT_EQ(readBytes(file), second);

    // The attribute reads the same before and after this undo, so restoring the name would not be
    // enough; the old file content has to come back too.
    ASSERT_TRUE(undo.undo());
    EXPECT_EQ(readBytes(file), first);
    EXPECT_EQ(thing->frontCover(), "5_f_lantern.jpg");
    // The second undo goes back to the item without a cover, so the name is empty.
    ASSERT_TRUE(undo.undo());
    EXPECT_EQ(thing->frontCover(), "");
    // The file goes with the next save; a redo before it writes it again.
    EXPECT_TRUE(fs::exists(file));
    // Redo has to write bytes as well: the first redo brings the first picture and the second
    // overwrites it with the other.
    ASSERT_TRUE(undo.redo());
    EXPECT_EQ(readBytes(file), first);
    ASSERT_TRUE(undo.redo());
    EXPECT_EQ(readBytes(file), second);
    platform::StoreError error;
    ASSERT_TRUE(context->save(&error)) << error.message;
    EXPECT_EQ(readBytes(file), second);

    // The undo steps survive the save, so both can still be taken back after the store has been
    // written.
    ASSERT_TRUE(undo.undo());
    ASSERT_TRUE(undo.undo());
    EXPECT_TRUE(fs::exists(file));
    // Only now does no saved or pending state of the item name the file, so this save removes it.
    ASSERT_TRUE(context->save(&error)) << error.message;
    EXPECT_FALSE(fs::exists(file));
}

TEST_F(CollectibleImagesTest, AFailedWriteLeavesTheAttributeAndTheOldFileAsTheyWere) {
    TestThing* thing = newThing("Lantern", 5);
    Bytes old = jpegBytes();
    ASSERT_TRUE(thing->saveCoverData(old, images, 1, true));
    // The new cover is a PNG and would be written as 5_f_lantern.png; a folder of that name is in the way.
    fs::create_directories(images + "/5_f_lantern.png");
    std::string error;
    EXPECT_FALSE(thing->saveCoverData(pngBytes(), images, 1, true, &error));
    EXPECT_NE(error.find("could not be saved"), std::string::npos) << error;
    // The attribute may change only together with a successful write. Otherwise the item would
    // name a file that does not exist while its old cover is left without an owner.
    EXPECT_EQ(thing->frontCover(), "5_f_lantern.jpg");
    EXPECT_EQ(readBytes(images + "/5_f_lantern.jpg"), old);
}

TEST_F(CollectibleImagesTest, AFolderThatIsAFileIsRefused) {
    std::string file = (folder / "plain").string();
    ASSERT_TRUE(testsupport::writeFile(file, "x"));
    // The path exists but is a plain file, so no cover can be placed in it.
    useUserFolder(file);
    TestThing* thing = newThing("Lantern");
    std::string source = (folder / "source.jpg").string();
    writeBytes(source, jpegBytes());
    std::string error;
    EXPECT_FALSE(thing->loadCoverFromFile(source, 1, &error));
    // The save is refused with a reason and does not quietly fall back to the internal folder.
    EXPECT_NE(error.find("is not a folder"), std::string::npos) << error;
    EXPECT_EQ(thing->frontCover(), "");
}

// Pictures in the folder the user chose carry the collection's mark, and a file there that the item does not name
// is never written over: it may be another collection's.
TEST_F(CollectibleImagesTest, ACoverInTheUsersFolderNeverWritesOverAFileTheItemDoesNotName) {
    // Replaces the fixture's context with one on a store file, which starts without the fixture's
    // undo manager.
    context = openContext(storePath("shared.sqlite"));
    context->setUndoManager(&undo);
    CBModelEnvironment::setPictureServices({.ownPictureMark = [](bool) { return std::string("0a1b2c3d"); }});
    const std::string chosen = (folder / "covers").string();
    useUserFolder(chosen);
    fs::create_directories(chosen);
    // With the mark set, the wanted name is the mark, a hyphen and 5_f_lantern.jpg. That file is
    // already there, as is the unmarked one.
    const std::string unmarked = chosen + "/5_f_lantern.jpg", sameName = chosen + "/0a1b2c3d-5_f_lantern.jpg";
    const Bytes theirs = jpegBytes(8, 6, 1), sameNamed = jpegBytes(8, 6, 2);
    writeBytes(unmarked, theirs);
    writeBytes(sameName, sameNamed);
    const std::string source = (folder / "source.jpg").string();

    TestThing* thing = newThing("Lantern", 5);
    thing->setFrontCover(unmarked);  // as stored before marks were given
    platform::StoreError error;
    ASSERT_TRUE(context->save(&error)) << error.message;
    const Bytes first = jpegBytes(8, 6, 3), second = jpegBytes(8, 6, 4);
    writeBytes(source, first);
    // The item names the unmarked file, but that one lacks the mark. The marked name is taken by a
    // file the item does not name. So neither is overwritten and the new cover gets the suffix -2.
    ASSERT_TRUE(thing->loadCoverFromFile(source, 1));
    EXPECT_EQ(thing->frontCover(), chosen + "/0a1b2c3d-5_f_lantern-2.jpg");
    EXPECT_EQ(readBytes(thing->frontCover()), first);
    // Its own file it writes over.
    writeBytes(source, second);
    // The item now names the -2 file itself, so the name is reused and no -3 appears.
    ASSERT_TRUE(thing->loadCoverFromFile(source, 1));
    EXPECT_EQ(thing->frontCover(), chosen + "/0a1b2c3d-5_f_lantern-2.jpg");
    EXPECT_EQ(readBytes(thing->frontCover()), second);
    ASSERT_TRUE(context->save(&error)) << error.message;
    // The files it let go of, or never named, are as they were.
    EXPECT_EQ(readBytes(unmarked), theirs);
    EXPECT_EQ(readBytes(sameName), sameNamed);

    // Removed with the item: its own file goes once the removal is saved, the others stay.
    const std::string own = thing->frontCover();
    // The deleted item then names the unmarked file too, so the file survives only because it does
    // not carry the collection's mark.
    thing->setBackCover(unmarked);
    context->deleteObject(*thing);
    ASSERT_TRUE(context->save(&error)) << error.message;
    EXPECT_FALSE(fs::exists(own));
    EXPECT_EQ(readBytes(unmarked), theirs);
    EXPECT_EQ(readBytes(sameName), sameNamed);
}

// ---- Removing with the item ----

TEST_F(CollectibleImagesTest, CoverFilesGoOnlyWhenTheDeletionIsSavedAndUndoBringsThemBack) {
    context = openContext(storePath("things.sqlite"));
    context->setUndoManager(&undo);
    TestThing* thing = newThing("Lantern", 5);
    Bytes data = jpegBytes();
    ASSERT_TRUE(thing->saveCoverData(data, images, 1, true));
    std::string outside = (folder / "elsewhere.jpg").string();
    writeBytes(outside, data);
    // The back cover lies outside both image folders, so it shows that deleting the item removes
    // only files the program may remove.
    thing->setBackCover(outside);
    platform::StoreError error;
    ASSERT_TRUE(context->save(&error)) << error.message;
    // Drops the steps from setting up, so each undo below reaches the deletion and nothing
    // earlier.
    undo.removeAllActions();
    std::string file = images + "/5_f_lantern.jpg";

    // Deleted and undone before any save: the file is never touched, and a later save keeps it.
    step([&] { context->deleteObject(*thing); });
    EXPECT_TRUE(fs::exists(file));
    // The undo has to cancel the pending removal as well; if it were kept, the next save would
    // delete the file of a living item.
    ASSERT_TRUE(undo.undo());
    ASSERT_TRUE(context->save(&error)) << error.message;
    EXPECT_TRUE(fs::exists(file));

    // Deleted: the file stays until the save.
    step([&] { context->deleteObject(*thing); });
    EXPECT_TRUE(fs::exists(file));
    // Waiting for the save keeps the disk in step with the store: until then the store still names
    // this file.
    ASSERT_TRUE(context->save(&error)) << error.message;
    EXPECT_FALSE(fs::exists(file));
    // A file outside the image folders is the user's and stays.
    EXPECT_TRUE(fs::exists(outside));

    // Undo brings the item and its file back together.
    ASSERT_TRUE(undo.undo());
    // The file was already gone from disk, so its bytes must have been kept for the undo and
    // written back before any further save.
    EXPECT_EQ(readBytes(file), data);
    // The pointer from before the deletion is used again, so the undo is expected to bring back
    // the same object.
    EXPECT_FALSE(thing->isDeleted());
    ASSERT_TRUE(context->save(&error)) << error.message;
    EXPECT_TRUE(fs::exists(file));

    // A redo deletes it again: the file stays until that is saved.
    ASSERT_TRUE(undo.redo());
    EXPECT_TRUE(thing->isDeleted());
    EXPECT_TRUE(fs::exists(file));
    ASSERT_TRUE(context->save(&error)) << error.message;
    EXPECT_FALSE(fs::exists(file));
}

// A cover replaced under another name: the old file stays until the change is saved, then goes; undo brings it
// back; a replacement undone before the save keeps it.
TEST_F(CollectibleImagesTest, AReplacedCoverFileGoesWhenTheChangeIsSaved) {
    context = openContext(storePath("replaced.sqlite"));
    context->setUndoManager(&undo);
    TestThing* thing = newThing("Lantern", 5);
    const Bytes jpeg = jpegBytes(), png = pngBytes();
    ASSERT_TRUE(thing->saveCoverData(jpeg, images, 1, true));
    platform::StoreError error;
    ASSERT_TRUE(context->save(&error)) << error.message;
    undo.removeAllActions();
    // The same id, kind and title with another format gives another extension, so the two covers
    // lie side by side until the save.
    const std::string old = images + "/5_f_lantern.jpg", replacing = images + "/5_f_lantern.png";

    // Undone before the save: the old file stays.
    step([&] { ASSERT_TRUE(thing->saveCoverData(png, images, 1, true)); });
    // With the change undone, the item names the .jpg again, so the save must not carry out the
    // removal planned for it.
    ASSERT_TRUE(undo.undo());
    ASSERT_TRUE(context->save(&error)) << error.message;
    EXPECT_EQ(thing->frontCover(), "5_f_lantern.jpg");
    EXPECT_TRUE(fs::exists(old));

    step([&] { ASSERT_TRUE(thing->saveCoverData(png, images, 1, true)); });
    EXPECT_EQ(thing->frontCover(), "5_f_lantern.png");
    // Until the save the store still names this file, so it has to stay even though the item has
    // moved on.
    EXPECT_TRUE(fs::exists(old));
    ASSERT_TRUE(context->save(&error)) << error.message;
    EXPECT_FALSE(fs::exists(old));
    EXPECT_EQ(readBytes(replacing), png);
    // The replaced file was removed by the save above, so this undo must restore both the name and
    // the file's bytes.
    ASSERT_TRUE(undo.undo());
    EXPECT_EQ(thing->frontCover(), "5_f_lantern.jpg");
    EXPECT_EQ(readBytes(old), jpeg);

    // Saved again under the same name, nothing is removed.
    ASSERT_TRUE(thing->saveCoverData(jpeg, images, 1, true));
    // The replaced name and the new name are the same here. Treating the old one as a leftover
    // would delete the cover just written.
    ASSERT_TRUE(context->save(&error)) << error.message;
    EXPECT_TRUE(fs::exists(old));
}

// A cover replaced twice before the save (another format, then another title): at the save the item names neither
// replaced file any more, so both go; the store names only the last.
TEST_F(CollectibleImagesTest, ACoverReplacedTwiceBeforeTheSaveLeavesNoReplacedFileBehind) {
    context = openContext(storePath("replaced-twice.sqlite"));
    context->setUndoManager(&undo);
    TestThing* thing = newThing("Lantern", 5);
    const Bytes jpeg = jpegBytes(), png = pngBytes();
    ASSERT_TRUE(thing->saveCoverData(jpeg, images, 1, true));
    platform::StoreError error;
    ASSERT_TRUE(context->save(&error)) << error.message;
    step([&] { ASSERT_TRUE(thing->saveCoverData(png, images, 1, true)); });
    // The new title changes the generated name. The cover goes from 5_f_lantern.jpg to
    // 5_f_lantern.png and then to 5_f_lantern_two.jpg without a save between the two replacements.
    step([&] {
        thing->setTitle("Lantern Two");
        ASSERT_TRUE(thing->saveCoverData(jpeg, images, 1, true));
    });
    EXPECT_EQ(thing->frontCover(), "5_f_lantern_two.jpg");
    ASSERT_TRUE(context->save(&error)) << error.message;
    EXPECT_FALSE(fs::exists(images + "/5_f_lantern.jpg"));
    // The .png was never in the store, so comparing the saved name with the current one would miss
    // it; every name dropped since the last save has to be considered.
    EXPECT_FALSE(fs::exists(images + "/5_f_lantern.png"));
    EXPECT_EQ(readBytes(images + "/5_f_lantern_two.jpg"), jpeg);
}

// The folder the user chose is shared by every collection: there only a file named with the collection's own mark
// is its own to remove.
TEST_F(CollectibleImagesTest, OnlyTheCollectionsOwnFilesInsideTheImageFoldersMayBeRemoved) {
    CBModelEnvironment::setPictureServices({.ownPictureMark = [](bool) { return std::string("0a1b2c3d"); }});
    std::string chosen = (folder / "covers").string();
    // A bare name belongs to the internal folder and is allowed. A full path must lie inside the
    // chosen folder, at any depth, and its file name must start with the mark and a hyphen, so
    // 0a1b2c3d.jpg fails. Paths are judged after resolving dots and the tilde, and with no folder
    // chosen no full path qualifies.
    struct Case {
        std::string userFolder;
        std::string value;
        bool allowed;
    } cases[] = {
        {"", "5_f_lantern.jpg", true},
        {"", chosen + "/0a1b2c3d-a.jpg", false},
        {chosen, chosen + "/0a1b2c3d-a.jpg", true},
        {chosen + "/", chosen + "/sub/0a1b2c3d-a.jpg", true},
        // Another collection's, or one written before marks were given.
        {chosen, chosen + "/a.jpg", false},
        {chosen, chosen + "/9f8e7d6c-a.jpg", false},
        {chosen, chosen + "/0a1b2c3d.jpg", false},
        {chosen, chosen + "/0a1b2c3d-a.jpg/..", false},
        {chosen, chosen + "-old/0a1b2c3d-a.jpg", false},  // shares the text, not the folder
        {chosen, chosen + "/../0a1b2c3d-a.jpg", false},
        {chosen, chosen, false},
        {chosen, "/etc/passwd", false},
        {"~/covers", "~/covers/0a1b2c3d-a.jpg", true},
        {chosen, "", false},
    };
    for (const Case& c : cases) {
        (void)platform::UserDefaults::standard().setObject(Value(c.userFolder), "kPreferencesSaveImageFolder");
        // Only the path is judged: none of these files is created, and the call removes nothing.
        EXPECT_EQ(CBCollectible::canDeleteCurrentCoverAtPath(c.value), c.allowed)
            << "'" << c.value << "' in '" << c.userFolder << "'";
    }
}

// ---- Copies for a duplicate ----

TEST_F(CollectibleImagesTest, DuplicatedCoversGetNamesOfTheirOwn) {
    TestThing* thing = newThing("Lantern", 5);
    Bytes data = jpegBytes();
    ASSERT_TRUE(thing->saveCoverData(data, images, 1, true));
    std::string outside = (folder / "elsewhere.jpg").string();
    writeBytes(outside, data);
    thing->setBackCover(outside);

    // Both copies are made from the same item before any duplicate exists, so the second can learn
    // only from the disk that the first name is taken.
    CBCollectible::CoverCopies first = CBCollectible::copyCoverFilesForDuplicate(*thing);
    CBCollectible::CoverCopies second = CBCollectible::copyCoverFilesForDuplicate(*thing);
    EXPECT_EQ(first.frontCover, "5_f_lantern-copy.jpg");
    // The first copy's file already holds the -copy name, so the next one counts on from 2.
    EXPECT_EQ(second.frontCover, "5_f_lantern-copy-2.jpg");
    EXPECT_EQ(readBytes(images + "/" + first.frontCover), data);
    EXPECT_EQ(readBytes(images + "/" + second.frontCover), data);
    // A file the program never removes is shared.
    EXPECT_EQ(first.backCover, outside);

    // A copy that cannot be made leaves the duplicate without that cover rather than sharing the file.
    fs::remove(images + "/5_f_lantern.jpg");
    // The attribute still names the missing file. An empty optional says the copy failed, and
    // copying all covers turns that into an empty name.
    EXPECT_EQ(CBCollectible::duplicateCover(thing->frontCover(), *thing), std::nullopt);
    EXPECT_EQ(CBCollectible::copyCoverFilesForDuplicate(*thing).frontCover, "");
}

TEST_F(CollectibleImagesTest, ACopyInTheUsersFolderStaysAFullPath) {
    std::string chosen = (folder / "covers").string();
    useUserFolder(chosen);
    TestThing* thing = newThing("Lantern", 5);
    std::string source = (folder / "source.jpg").string();
    writeBytes(source, jpegBytes());
    ASSERT_TRUE(thing->loadCoverFromFile(source, 1));
    // No mark is set in this test, so the original is 5_f_lantern.jpg and the copy only adds -copy
    // before the extension.
    std::optional<std::string> copy = CBCollectible::duplicateCover(thing->frontCover(), *thing);
    ASSERT_TRUE(copy);
    EXPECT_EQ(*copy, chosen + "/5_f_lantern-copy.jpg");
    EXPECT_TRUE(fs::exists(*copy));
}

// ---- Imports ----

TEST_F(CollectibleImagesTest, ResolveFilePathTakesTheLastComponentInsideTheFolder) {
    std::string import = (folder / "import").string();
    fs::create_directories(import);
    writeBytes(import + "/cover.jpg", jpegBytes());
    writeBytes((folder / "secret.jpg").string(), jpegBytes());
    // This link's own name lies in the import folder but its target does not, so checking the name
    // alone would let the read leave the folder.
    fs::create_symlink(folder / "secret.jpg", import + "/leaves.jpg");
    // A relative target is resolved from the folder holding the link: it goes up and comes back
    // into import, so it counts as inside.
    fs::create_symlink("../import/cover.jpg", import + "/stays.jpg");
    fs::create_symlink(folder, import + "/up");
    // Only the last component is used, split at slashes and backslashes alike, so a path from
    // another machine finds the file by its name. The result is the resolved target, hence
    // stays.jpg gives cover.jpg. Dots, an empty path and a missing file give an empty string.
    struct Case {
        const char* path;
        std::string expected;
    } cases[] = {
        {"C:\\Users\\me\\Covers\\cover.jpg", import + "/cover.jpg"},
        // A link is followed only while it stays inside the folder.
        {"leaves.jpg", ""},
        {"/elsewhere/leaves.jpg", ""},
        {"stays.jpg", import + "/cover.jpg"},
        {"up", ""},
        {"/somewhere/else/cover.jpg", import + "/cover.jpg"},
        {"cover.jpg", import + "/cover.jpg"},
        {"..", ""},
        {"C:\\x\\..", ""},
        {"missing.jpg", ""},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(CBCollectible::resolveFilePath(c.path, import), c.expected) << c.path;
}

// A relative location is read only inside the import's folder; a full path anywhere, when it names a picture.
TEST_F(CollectibleImagesTest, ImportedCoverLocationsAreReadWhenTheyNameAPicture) {
    std::string import = (folder / "import").string();
    fs::create_directories(import + "/pictures");
    fs::create_directories(folder / "elsewhere");
    Bytes picture = jpegBytes(8, 6, 1);
    writeBytes(import + "/pictures/front.jpg", picture);
    writeBytes((folder / "elsewhere/cover.jpg").string(), picture);
    writeBytes((folder / "elsewhere/a b ü.jpg").string(), picture);
    // Named like a picture but holding text, so the extension alone must not let it through.
    writeBytes((folder / "elsewhere/notes.jpg").string(), bytesOf("not a picture at all"));
    // A folder with a picture's name, which exists but cannot be read as a file.
    fs::create_directories(folder / "elsewhere/folder.jpg");
    writeBytes((folder / "outside.jpg").string(), picture);
    const std::string elsewhere = (folder / "elsewhere").string();
    // For a file address the query is dropped and percent escapes are decoded as UTF-8, so %20 is
    // a space and %C3%BC is the letter ü. The file outside.jpg is a real picture, so it is refused
    // for where it lies. The device /dev/zero never ends, so it must be turned down without
    // reading it to the end.
    struct Case {
        std::string location;
        bool read;
    } cases[] = {
        {"file://" + import + "/pictures/front.jpg?size=large", true},
        {"pictures/front.jpg", true},
        {"file://" + elsewhere + "/cover.jpg", true},
        {elsewhere + "/cover.jpg", true},
        // An export escapes spaces and letters beyond ASCII.
        {"file://" + elsewhere + "/a%20b%20%C3%BC.jpg", true},
        {"file://" + elsewhere + "/notes.jpg", false},
        {"file://" + elsewhere + "/folder.jpg", false},
        {"file://" + elsewhere + "/missing.jpg", false},
        {"file:///dev/zero", false},
        {"../outside.jpg", false},
        {"pictures/missing.jpg", false},
    };
    // Captures the local import path by reference, so it must be cleared before this test's locals
    // go; that happens further down.
    CBModelEnvironment::setImportFolderProvider([&] { return std::optional<std::string>(import); });
    int64_t id = 10;
    for (const Case& c : cases) {
        // A new id each round gives a file name of its own, so no case can pass on a picture left
        // by the one before.
        TestThing* thing = newThing("Lantern", ++id);
        thing->setCoverFront(c.location);
        thing->saveCovers();
        EXPECT_EQ(!thing->frontCover().empty(), c.read) << c.location;
        // A location that could not be read is counted, so an import can report how many covers it
        // missed.
        EXPECT_EQ(thing->importedCoversNotRead(), c.read ? 0 : 1) << c.location;
        if (c.read) {
            EXPECT_EQ(readBytes(images + "/" + thing->frontCover()), picture) << c.location;
        }
    }

    // Without a folder (none chosen, or a missing one) a relative location names nothing and counts for nothing;
    // a full path is still read.
    for (const std::string& noFolder : {std::string(), (folder / "no-such-folder").string()}) {
        TestThing* thing = newThing("Lantern", ++id);
        thing->setCoverFront("pictures/front.jpg");
        thing->setCoverBack(elsewhere + "/cover.jpg");
        // The folder is passed in directly here and takes the place of the provider, which still
        // returns the real import folder where pictures/front.jpg exists.
        thing->saveCovers(noFolder);
        EXPECT_EQ(thing->frontCover(), "") << noFolder;
        EXPECT_FALSE(thing->backCover().empty()) << noFolder;
        // Unlike a missing file inside a known folder, a relative location without a folder is not
        // a failed read, so the count stays at 0.
        EXPECT_EQ(thing->importedCoversNotRead(), 0) << noFolder;
    }

    // Outside an import nothing is read.
    CBModelEnvironment::setImportFolderProvider(nullptr);
    // With no provider, saveCovers does not read even a full path to a real picture, so a location
    // set on an item outside an import has no effect.
    TestThing* thing = newThing("Lantern", ++id);
    thing->setCoverFront(elsewhere + "/cover.jpg");
    thing->saveCovers();
    EXPECT_EQ(thing->frontCover(), "");
}

// ---- Web addresses ----

TEST_F(CollectibleImagesTest, CoversAreDownloadedOnlyOverHttpWithATimeOut) {
    auto downloader = std::make_shared<StandInDownloader>(jpegBytes());
    CBCoverDownloader::setShared(downloader);
    TestThing* thing = newThing("Lantern", 5);
    // The last address has an accepted scheme but no host, so checking the scheme alone would not
    // be enough.
    for (const char* refused : {"file:///etc/passwd", "ftp://host/c.jpg", "/local/c.jpg", "", "http://"}) {
        std::string error;
        EXPECT_FALSE(thing->saveCoverFromURL(refused, 1, &error)) << refused;
        EXPECT_FALSE(error.empty()) << refused;
    }
    // The addresses were refused before the downloader was asked; it would have answered with a
    // good picture.
    EXPECT_TRUE(downloader->urls.empty());
    std::string error;
    // The scheme is written in capitals because it has to be compared without regard to case.
    ASSERT_TRUE(thing->saveCoverFromURL("HTTPS://covers.example/5.jpg", 1, &error)) << error;
    EXPECT_EQ(thing->frontCover(), "5_f_lantern.jpg");
    // An ASSERT, because the next line reads the first entry and must not run on an empty list.
    ASSERT_EQ(downloader->timeouts.size(), 1u);
    EXPECT_EQ(downloader->timeouts[0], kCoverDownloadTimeout);
}

TEST_F(CollectibleImagesTest, ADownloadThatIsNoImageOrFailsChangesNothing) {
    TestThing* thing = newThing("Lantern", 5);
    // The first answer arrives but is a web page, the second is a download that failed. Both must
    // end in the same way, with an error and no cover.
    for (std::optional<Bytes> answer : {std::optional<Bytes>(bytesOf("<html>404</html>")), std::optional<Bytes>()}) {
        CBCoverDownloader::setShared(std::make_shared<StandInDownloader>(answer));
        std::string error;
        EXPECT_FALSE(thing->saveCoverFromURL("http://covers.example/5.jpg", 1, &error));
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(thing->frontCover(), "");
    }
    // Both refusals have to happen before any file is created.
    EXPECT_TRUE(fs::is_empty(images));
}

TEST_F(CollectibleImagesTest, ABackgroundDownloadStoresTheCoverOnTheMainThread) {
    CBCoverDownloader::setShared(std::make_shared<StandInDownloader>(jpegBytes()));
    TestThing* thing = newThing("Lantern", 5);
    // Empty means not answered yet, which keeps a missing callback apart from one that reported
    // failure.
    std::optional<bool> result;
    thing->saveCoverFromURLInBackground("http://covers.example/5.jpg", 2,
                                        [&](bool saved, const std::string&) { result = saved; });
    // The callback can only run when this thread works off the main queue, so waiting without
    // processing would never end. The limit of 2000 rounds with 2 ms of sleep gives the worker at
    // least 4 seconds before the test fails.
    for (int i = 0; i < 2000 && !result; ++i) {
        platform::MainQueue::processPending();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(*result);
    EXPECT_EQ(thing->backCover(), "5_b_lantern.jpg");

    // Cleared so that the result of the first download cannot pass for an answer to the second.
    result.reset();
    thing->saveCoverFromURLInBackground("file:///etc/passwd", 2,
                                        [&](bool saved, const std::string&) { result = saved; });
    // A refused address still reports through the callback, and working off the main queue is
    // enough to receive it.
    platform::MainQueue::runUntilIdle();
    ASSERT_TRUE(result.has_value());
    EXPECT_FALSE(*result);
}

// ---- Download decisions, upload data, browser ----

TEST_F(CollectibleImagesTest, AMissingCoverFileIsClearedAndDownloadedAgain) {
    TestThing* thing = newThing("Lantern", 5);
    EXPECT_TRUE(thing->shouldDownloadFrontCover());
    ASSERT_TRUE(thing->saveCoverData(jpegBytes(), images, 1, true));
    EXPECT_FALSE(thing->shouldDownloadFrontCover());
    // Removed behind the item's back, so the attribute still names a file that is gone.
    fs::remove(images + "/5_f_lantern.jpg");
    // Asking is not free of effects: when the file is missing, the call also clears the attribute,
    // which the next check relies on.
    EXPECT_TRUE(thing->shouldDownloadFrontCover());
    EXPECT_EQ(thing->frontCover(), "");
    // A plain collectible has no preview art or backdrop to fetch.
    EXPECT_FALSE(thing->shouldDownloadPreviewArt());
    EXPECT_FALSE(thing->shouldDownloadBackdrop());
}

// The longer side is brought down to 750 and the other follows in proportion. For 1500 by 1000 the
// factor is 0.5, which gives 750 by 500.
TEST_F(CollectibleImagesTest, LargeCoversUploadScaledToFit750) {
    TestThing* thing = newThing("Lantern", 5);
    std::string large = (folder / "large.png").string(), small = (folder / "small.png").string();
    writeBytes(large, pngBytes(1500, 1000));
    Bytes smallBytes = pngBytes(700, 700);
    writeBytes(small, smallBytes);

    std::optional<Bytes> scaled = thing->getCoverDataForImgPath(large);
    ASSERT_TRUE(scaled);
    // The source is a PNG, so scaling also changes the format; the upload must not assume the
    // file's extension.
    EXPECT_EQ(platform::detectImageFormat(*scaled), platform::ImageFormat::jpeg);
    std::optional<platform::Image> image = platform::decodeImage(*scaled);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width(), 750u);
    EXPECT_EQ(image->height(), 500u);
    // At 700 by 700 both sides are within the limit, so the file's own bytes are returned without
    // encoding them again, still as PNG.
    EXPECT_EQ(thing->getCoverDataForImgPath(small), smallBytes);
    EXPECT_EQ(thing->getCoverDataForImgPath(""), std::nullopt);
    EXPECT_EQ(thing->getCoverDataForImgPath((folder / "none.png").string()), std::nullopt);
}

TEST_F(CollectibleImagesTest, TheBrowserIdentityChangesWithCoverAndTitle) {
    TestThing* thing = newThing("Lantern", 5);
    std::string before = thing->imageUID();
    // Without a cover the browser is given the placeholder's path, so it has something to show.
    EXPECT_NE(thing->imageRepresentation().stringValue().find("collectible-placeholder.png"), std::string::npos);
    ASSERT_TRUE(thing->saveCoverData(jpegBytes(), images, 1, true));
    // The identity must change whenever the shown picture or title does; a browser that caches by
    // it would otherwise keep the old image.
    EXPECT_NE(thing->imageUID(), before);
    EXPECT_EQ(thing->imageRepresentation().stringValue(), images + "/5_f_lantern.jpg");
    std::string withCover = thing->imageUID();
    thing->setTitle("Lamp");
    EXPECT_NE(thing->imageUID(), withCover);
    EXPECT_FALSE(thing->imageTitle().has_value());
    // The key lookup by name must give the same value as the direct call.
    EXPECT_EQ(thing->valueForKey("imageUID").stringValue(), thing->imageUID());
}

// ---- Image walks ----

TEST_F(CollectibleImagesTest, TheImageWalkReadsItemsPickListsAndPersons) {
    // A context on a store file is needed because the second half reads the saved values through
    // another context.
    context = openContext(storePath("images.sqlite"));
    TestThing* thing = newThing("Lantern", 5);
    // Only the names matter to the walk, so no picture files are created; a bare name and a full
    // path are both expected back exactly as stored.
    thing->setFrontCover("5_f_lantern.jpg");
    thing->setBackCover("/covers/5_b.jpg");
    auto kind = std::dynamic_pointer_cast<CBLookupItem>(
        CBItem::objectWithEntityName("Kind", "DisplayName", Value("Box"), context.get()));
    ASSERT_TRUE(kind);
    kind->setImage("kind.png");
    auto owner = std::dynamic_pointer_cast<CBOwner>(
        CBItem::objectWithEntityName("Owner", "DisplayName", Value("Ann"), context.get()));
    ASSERT_TRUE(owner);
    owner->setImage("ann.jpg");
    owner->setTemplateImage("ann-template.jpg");

    const std::set<std::string> expected{"5_f_lantern.jpg", "/covers/5_b.jpg", "kind.png", "ann.jpg",
                                         "ann-template.jpg"};
    platform::StoreError error;
    // Nothing has been saved yet, so the walk has to include the values of objects that exist only
    // in this context.
    std::vector<std::string> values = CBImageReferences::referencedImageValues(*context, &error);
    // Compared as sets, because neither the order of the values nor repeated ones matter here.
    EXPECT_EQ(std::set<std::string>(values.begin(), values.end()), expected);

    // Saved, the store answers: a context that has read nothing makes no object for it.
    ASSERT_TRUE(context->save());
    // Shares the coordinator and so the same store, but has no objects of its own.
    platform::ManagedObjectContext fresh(context->coordinator());
    values = CBImageReferences::referencedImageValues(fresh, &error);
    EXPECT_EQ(error.code, platform::StoreError::None);
    EXPECT_EQ(std::set<std::string>(values.begin(), values.end()), expected);
    EXPECT_EQ(fresh.registeredObjectCount(), 0u);
}

}  // namespace
}  // namespace trovex::modeltest
