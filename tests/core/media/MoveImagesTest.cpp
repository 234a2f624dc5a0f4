// Moving images between the package's image folder and a folder of the user's choice: what is collected, the
// stored values rewritten, the originals removed, name clashes never replacing another picture, and the counts.
#include <algorithm>
#include <filesystem>

#include "MediaTestSupport.h"
#include "core/media/CBFileLinkTargets.h"
#include "core/media/CBMoveFilesController.h"
#include "core/model/CBItem.h"
#include "core/support/CBResources.h"

namespace trovex::mediatest {
namespace {

namespace fs = std::filesystem;
using platform::Value;

// Gives the tests both ends of a move, the package's image folder and a folder outside it. The
// direction comes from kPreferencesSaveImageIn: the tests set 1 to move into the package and 2 to
// move to the folder named in kPreferencesSaveImageFolder.
class MoveImagesTest : public MediaTest {
protected:
    void SetUp() override {
        // Must come first, because the document asked for its image folder on the next line is
        // created there.
        MediaTest::SetUp();
        images_ = document_->internalCoverDirectory();
        outside_ = folder_.file("My Pictures");
        fs::create_directories(images_);
        fs::create_directories(outside_);
    }
    // A movie with these stored cover values (empty: none).
    CBMovie* movieWithCovers(const std::string& title, const std::string& front, const std::string& back = {}) {
        CBMovie* movie = addMovie(title);
        if (!front.empty()) movie->setValueForKey(Value(front), "FrontCover");
        if (!back.empty()) movie->setValueForKey(Value(back), "BackCover");
        // addMovie saved the movie before its covers were set, so a second save is needed to bring
        // them into the store.
        EXPECT_TRUE(document_->saveDocument());
        return movie;
    }
    void file(const std::string& path, const std::string& bytes) { ASSERT_TRUE(testsupport::writeFile(path, bytes)); }
    // Runs a whole move in one call. The preferences that choose the target must be set before it,
    // and the finished controller is returned so that a test can read its counts and failures.
    CBMoveFilesController run(bool removeOriginals = true) {
        CBMoveFilesController mover(*document_, delegate_.registries());
        mover.setDeleteOriginalFile(removeOriginals);
        mover.startMove();
        mover.runToEnd();
        return mover;
    }
    std::string images_;
    std::string outside_;
};

TEST_F(MoveImagesTest, FromThePackageToTheUsersFolder) {
    file(images_ + "/front.jpg", "front");
    file(images_ + "/back.jpg", "back");
    CBMovie* movie = movieWithCovers("Night Harbor", "front.jpg", "back.jpg");
    // Episode files and local links are not images: never collected.
    addMovie("Series", {"Pilot"});
    setDefault("kPreferencesSaveImageIn", Value(int64_t{2}));
    setDefault("kPreferencesSaveImageFolder", Value(outside_));
    CBMoveFilesController mover = run();
    // Both covers of the one movie count separately.
    EXPECT_EQ(mover.filesToMove().size(), 2u);
    EXPECT_EQ(mover.resultText(), "2 images moved successfully.");
    EXPECT_EQ(movie->valueForKey("FrontCover").stringValue(), outside_ + "/front.jpg");
    EXPECT_EQ(testsupport::readFile(outside_ + "/back.jpg"), "back");
    EXPECT_FALSE(fs::exists(images_ + "/front.jpg"));
    // The test does not save after the move, so finding the new paths in the store shows that the
    // move saved them itself.
    EXPECT_EQ(query("SELECT FrontCover, BackCover FROM Item WHERE Title = 'Night Harbor'"),
              outside_ + "/front.jpg|" + outside_ + "/back.jpg\n");
}

// Two files meet a file of their own name in the package: front.jpg with different bytes, which
// needs a new name, and same.jpg with equal bytes, which needs no second copy.
TEST_F(MoveImagesTest, IntoThePackageWithANameClashAndASameBytesDuplicate) {
    file(images_ + "/front.jpg", "a picture already in the package");
    file(images_ + "/same.jpg", "same bytes");
    file(outside_ + "/front.jpg", "the user's picture");
    file(outside_ + "/same.jpg", "same bytes");
    CBMovie* clash = movieWithCovers("Clash", outside_ + "/front.jpg");
    CBMovie* same = movieWithCovers("Same", outside_ + "/same.jpg");
    setDefault("kPreferencesSaveImageIn", Value(int64_t{1}));
    CBMoveFilesController mover = run(false);
    // The duplicate counts as moved although no file was written for it, since its stored value
    // now names the package's copy.
    EXPECT_EQ(mover.resultText(), "2 images moved successfully.");
    // The package's own picture stays; the moved one takes a free name and is stored by its bare name.
    EXPECT_EQ(testsupport::readFile(images_ + "/front.jpg"), "a picture already in the package");
    EXPECT_EQ(testsupport::readFile(images_ + "/front-2.jpg"), "the user's picture");
    EXPECT_EQ(clash->valueForKey("FrontCover").stringValue(), "front-2.jpg");
    EXPECT_EQ(same->valueForKey("FrontCover").stringValue(), "same.jpg");
    EXPECT_FALSE(fs::exists(images_ + "/same-2.jpg"));
    // Kept when asked.
    EXPECT_TRUE(fs::exists(outside_ + "/front.jpg"));
}

TEST_F(MoveImagesTest, CountsAndTheEmptyUserFolder) {
    // The user's folder chosen but not named: the package is the target, its images stay and none counts.
    file(images_ + "/front.jpg", "front");
    movieWithCovers("Inside", "front.jpg");
    setDefault("kPreferencesSaveImageIn", Value(int64_t{2}));
    setDefault("kPreferencesSaveImageFolder", Value(std::string()));
    CBMoveFilesController none = run();
    // Being collected and being moved are separate counts: the cover is in the list, yet it
    // already lies in the target and adds nothing to the result.
    EXPECT_EQ(none.filesToMove().size(), 1u);
    EXPECT_EQ(none.resultText(), "0 images moved successfully.");
    EXPECT_TRUE(fs::exists(images_ + "/front.jpg"));

    // A full path directly in the package's folder counts as inside it.
    file(outside_ + "/one.jpg", "one");
    CBMovie* one = movieWithCovers("One", outside_ + "/one.jpg");
    // This cover is stored with its full path but already lies in the target, like the bare name
    // stored for Inside. That leaves one.jpg as the single file to collect.
    movieWithCovers("Full Path Inside", images_ + "/front.jpg");
    setDefault("kPreferencesSaveImageIn", Value(int64_t{1}));
    CBMoveFilesController single = run();
    EXPECT_EQ(single.filesToMove().size(), 1u);
    EXPECT_EQ(single.resultText(), "1 image moved successfully.");
    EXPECT_EQ(one->valueForKey("FrontCover").stringValue(), "one.jpg");
}

TEST_F(MoveImagesTest, AFailedCopyKeepsTheStoredValueAndIsReported) {
    file(images_ + "/front.jpg", "front");
    CBMovie* movie = movieWithCovers("Locked Out", "front.jpg");
    const std::string readOnly = folder_.file("Read Only");
    fs::create_directories(readOnly);
    // Reading and entering the folder stay possible, but no file can be created in it, so the copy
    // fails at the target while the source remains readable.
    fs::permissions(readOnly, fs::perms::owner_read | fs::perms::owner_exec);
    setDefault("kPreferencesSaveImageIn", Value(int64_t{2}));
    setDefault("kPreferencesSaveImageFolder", Value(readOnly));
    std::string text;
    {
        // Root could write to the folder regardless of its mode, and the copy would then succeed.
        // The block limits this to the move itself and ends before the permissions are restored.
        testsupport::PermissionsApply asUser;
        CBMoveFilesController mover = run();
        EXPECT_EQ(mover.filesMoved(), 0);
        EXPECT_EQ(mover.failures().size(), 1u);
        text = mover.resultText();
    }
    // Write permission is given back so that the temporary folder can be cleaned up.
    fs::permissions(readOnly, fs::perms::owner_all);
    EXPECT_NE(text.find("0 images moved successfully."), std::string::npos);
    // A failure is reported with the full path of the source, even though the stored value is the
    // bare name front.jpg.
    EXPECT_NE(text.find(images_ + "/front.jpg: "), std::string::npos) << text;
    // The stored value must change after a successful copy and not before, or a failed move would
    // leave the movie naming a file that does not exist.
    EXPECT_EQ(movie->valueForKey("FrontCover").stringValue(), "front.jpg");
    EXPECT_TRUE(fs::exists(images_ + "/front.jpg"));
}

TEST_F(MoveImagesTest, TheProgramsOwnPickListIconsStayWhereTheProgramKeepsThem) {
    // A new database's ratings, formats and countries name icons among the program's resources.
    const std::string resources = CBResources::resourcesFolder();
    const std::string named = query("SELECT COUNT(*) FROM Item WHERE Image LIKE '" + resources +
                                    "/%' OR TemplateImage LIKE '" + resources + "/%'");
    // Guards the test's premise: if no item named an icon among the resources, an empty list of
    // files to move would prove nothing. The sqlite3 output ends with a newline, so a count of
    // zero reads "0\n".
    ASSERT_NE(named, "0\n");
    size_t before = 0;
    // Adds 1 for each regular file and 0 for each folder. The same count after the move shows
    // whether files were taken from the resources or added to them.
    for (const auto& entry : fs::recursive_directory_iterator(resources)) before += entry.is_regular_file();
    setDefault("kPreferencesSaveImageIn", Value(int64_t{1}));
    CBMoveFilesController mover = run();
    EXPECT_TRUE(mover.filesToMove().empty());
    EXPECT_EQ(mover.resultText(), "0 images moved successfully.");
    size_t after = 0;
    for (const auto& entry : fs::recursive_directory_iterator(resources)) after += entry.is_regular_file();
    EXPECT_EQ(after, before);
    // The same query as before the move; an equal count shows that the stored icon paths were not
    // rewritten to the package.
    EXPECT_EQ(query("SELECT COUNT(*) FROM Item WHERE Image LIKE '" + resources + "/%' OR TemplateImage LIKE '" +
                    resources + "/%'"),
              named);
}

TEST_F(MoveImagesTest, ManyItemsAreCollectedWithoutReadingTheOnesThatStay) {
    // More items than a step takes; two have their covers in the user's folder, half the others in the package
    // already.
    constexpr int kMovies = static_cast<int>(CBFileLinkTargets::kBatchSize) + 150;
    std::vector<platform::ManagedObjectPtr> movies;
    for (int i = 0; i < kMovies; ++i) {
        auto movie = CBItem::newObjectWithEntityName("Movie", &context());
        ASSERT_TRUE(movie);
        movie->setValueForKey(Value("Movie " + std::to_string(i)), "Title");
        const std::string name = std::to_string(i) + ".jpg";
        // The last movie lies beyond the first kBatchSize items in creation order, so the
        // collecting has to go on past one step to find it. Movie 7 has an odd number and would
        // otherwise have no cover.
        if (i == 7 || i == kMovies - 1) {
            file(outside_ + "/" + name, name);
            movie->setValueForKey(Value(outside_ + "/" + name), "FrontCover");
        } else if (i % 2 == 0) {
            file(images_ + "/" + name, name);
            movie->setValueForKey(Value(name), "FrontCover");
        }
        // Keeping the pointers holds the objects alive, so that isFault can be asked of the same
        // objects after the move.
        movies.push_back(movie);
    }
    ASSERT_TRUE(document_->saveDocument());
    std::vector<platform::ManagedObject*> held;
    for (const platform::ManagedObjectPtr& movie : movies) held.push_back(movie.get());
    // Drops the loaded values, so that an object which is no longer a fault afterwards must have
    // been read by the move. The values have to be saved before this, and the equal count confirms
    // that every movie was turned.
    ASSERT_EQ(context().turnIntoFaults(held, 64), held.size());
    setDefault("kPreferencesSaveImageIn", Value(int64_t{1}));

    CBMoveFilesController mover = run();
    EXPECT_EQ(mover.filesToMove().size(), 2u);
    EXPECT_EQ(mover.resultText(), "2 images moved successfully.");
    EXPECT_EQ(query("SELECT COUNT(*) FROM Item WHERE FrontCover LIKE '" + outside_ + "/%'"), "0\n");
    EXPECT_EQ(query("SELECT FrontCover FROM Item WHERE Title = 'Movie " + std::to_string(kMovies - 1) + "'"),
              std::to_string(kMovies - 1) + ".jpg\n");
    // Only the fetch's first batch and the batches of the items whose covers moved were read.
    const auto read = std::count_if(movies.begin(), movies.end(), [](const auto& movie) { return !movie->isFault(); });
    // The bound is one batch for the start of the fetch plus one for each of the two moved covers.
    // Reading every movie to look at its cover would break it.
    EXPECT_LE(static_cast<size_t>(read), 3 * CBFileLinkTargets::kFetchBatchSize);
}

// Drives the controller by hand, because run would go straight to the end. One step reports that
// work remains and has not moved the picture yet; after stop a further step does nothing, and the
// result text still gives a valid count.
TEST_F(MoveImagesTest, CancelStopsWithWhatWasMoved) {
    file(images_ + "/a.jpg", "a");
    movieWithCovers("A", "a.jpg");
    setDefault("kPreferencesSaveImageIn", Value(int64_t{2}));
    setDefault("kPreferencesSaveImageFolder", Value(outside_));
    CBMoveFilesController mover(*document_, delegate_.registries());
    mover.startMove();
    EXPECT_TRUE(mover.step());
    mover.stop();
    EXPECT_FALSE(mover.step());
    EXPECT_TRUE(mover.isDone());
    EXPECT_EQ(mover.resultText(), "0 images moved successfully.");
    EXPECT_TRUE(fs::exists(images_ + "/a.jpg"));
}

}  // namespace
}  // namespace trovex::mediatest
