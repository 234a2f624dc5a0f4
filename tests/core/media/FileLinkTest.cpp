// One stored file path of an object: how a stored value is read, the title and kind shown for it, a new folder
// written back, copying the file without ever replacing another, and the score of a file found on disk.
#include <filesystem>

#include "MediaTestSupport.h"
#include "core/media/CBFileLink.h"
#include "core/model/CBItem.h"
#include "core/support/CBResources.h"
#include "platform/Paths.h"
#include "platform/Text.h"

namespace trovex::mediatest {
namespace {

namespace fs = std::filesystem;
using platform::Value;

// Fills in the path and nothing else. That is enough for match; a test that calls updatePath or
// moveFileTo must also set item, keyPath and setSelector, and updatePath needs theNewFolder as
// well.
CBFileLink linkIn(const std::string& folder, const std::string& name) {
    CBFileLink link;
    link.currentFolder = folder;
    link.currentFileName = name;
    return link;
}

// The scores fit a count from the file name upward, letter case ignored: a differing name gives 0,
// an equal one gives 2, and each folder level above it adds 1 until the first level that differs.
TEST(FileLinkMatch, ScoresTheSameNameByTheFolderLevelsThatAgree) {
    struct Case {
        const char* folder;
        const char* name;
        const char* candidate;
        int64_t score;
    };
    // In the first row the name gives 2 and Movies adds 1; Old against New ends the count, so the
    // equal Volumes above them adds nothing. In the third row Films already differs from Movies,
    // which leaves 2 although Old and Volumes agree. In the last row b and a agree before the
    // shorter path runs out, hence 4.
    const Case cases[] = {
        {"/Volumes/Old/Movies", "alien.avi", "/Volumes/New/Movies/Alien.AVI", 3},
        {"/Volumes/Old/Movies", "aliens.avi", "/Volumes/New/Movies/Alien.AVI", 0},
        {"/Volumes/Old/Movies", "alien.avi", "/Volumes/Old/Films/alien.avi", 2},
        {"/Volumes/Old/Movies", "alien.avi", "/volumes/old/movies/ALIEN.avi", 5},  // equal to the root: it ends
        {"/a/b", "x.mkv", "/c/a/b/x.mkv", 4},
    };
    for (const Case& c : cases)
        EXPECT_EQ(linkIn(c.folder, c.name).match(c.candidate), c.score) << c.candidate << " for " << c.folder;
}

TEST(FileLinkStoredPath, BareNamesLieInTheImageFolderAndTildeIsHome) {
    auto bare = CBFileLink::readStoredPath("cover.jpg", "/pkg/Images");
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->folder, "/pkg/Images");
    EXPECT_EQ(bare->fileName, "cover.jpg");
    // A value that carries its own folder does not use the image folder passed in; the tilde alone
    // is replaced by the home folder.
    auto home = CBFileLink::readStoredPath("~/Pictures/a.png", "/pkg/Images");
    ASSERT_TRUE(home);
    EXPECT_EQ(home->folder, platform::Paths::homeFolder() + "/Pictures");
    EXPECT_FALSE(CBFileLink::readStoredPath("", "/pkg/Images"));
}

// The three link fields have separate jobs: item supplies the title, keyPath picks the kind's
// label, and setSelector decides which attribute updatePath writes. The value written is
// theNewFolder joined with the unchanged file name.
TEST_F(MediaTest, FileLinkTitlesKindsAndNewFolders) {
    CBMovie* movie = addMovie("Night Harbor");
    CBFileLink link = linkIn("/old", "front.jpg");
    link.item = std::static_pointer_cast<platform::ManagedObject>(movie->self());
    link.keyPath = "movieFront";
    link.setSelector = "setFrontCover:";
    EXPECT_EQ(link.itemTitle(delegate_.registries()), "Night Harbor");
    EXPECT_EQ(link.typeString(delegate_.registries()), "Front Cover");
    EXPECT_FALSE(link.updatePath());  // no new folder yet
    link.theNewFolder = "/new/covers";
    EXPECT_TRUE(link.updatePath());
    EXPECT_EQ(movie->valueForKey("FrontCover").stringValue(), "/new/covers/front.jpg");

    // theNewFolder is still set from the step before, so it is the unknown selector that makes
    // updatePath return false here.
    link.setSelector = "setNoSuchThing:";
    EXPECT_FALSE(link.updatePath());
    EXPECT_FALSE(link.moveFileTo("", false, document_->internalCoverDirectory()));
    link.keyPath = "noSuchKind";
    EXPECT_EQ(link.typeString(delegate_.registries()), "");
}

// The steps build on each other: each one relies on the files the earlier ones left in the image
// folder, so their order matters.
TEST_F(MediaTest, FileLinkCopiesWithoutReplacingADifferentFile) {
    CBMovie* movie = addMovie("Night Harbor");
    const std::string images = document_->internalCoverDirectory();
    const std::string outside = folder_.file("Pictures");
    fs::create_directories(outside);
    ASSERT_TRUE(testsupport::writeFile(outside + "/front.jpg", "new picture"));
    CBFileLink link = linkIn(outside, "front.jpg");
    link.item = std::static_pointer_cast<platform::ManagedObject>(movie->self());
    link.keyPath = "movieFront";
    link.setSelector = "setFrontCover:";

    // Into the database's own folder (an empty target): stored as a bare name.
    ASSERT_TRUE(link.moveFileTo("", false, images));
    EXPECT_EQ(movie->valueForKey("FrontCover").stringValue(), "front.jpg");
    EXPECT_EQ(testsupport::readFile(images + "/front.jpg"), "new picture");
    // The same bytes there already count as the copy.
    ASSERT_TRUE(link.moveFileTo(images, false, images));
    // A second copy would have been called front-2.jpg, the name the next step does produce, so
    // its absence shows that nothing was written twice.
    EXPECT_FALSE(fs::exists(images + "/front-2.jpg"));
    // A different picture of that name stays; the copy takes a free name and the source goes when asked.
    ASSERT_TRUE(testsupport::writeFile(outside + "/front.jpg", "another picture"));
    ASSERT_TRUE(link.moveFileTo("", true, images));
    EXPECT_EQ(testsupport::readFile(images + "/front.jpg"), "new picture");
    EXPECT_EQ(testsupport::readFile(images + "/front-2.jpg"), "another picture");
    EXPECT_EQ(movie->valueForKey("FrontCover").stringValue(), "front-2.jpg");
    EXPECT_FALSE(fs::exists(outside + "/front.jpg"));

    // Onto itself, and out of the program's own resources: nothing.
    CBFileLink self = link;
    // The copied link keeps item, keyPath and setSelector; just the source changes, and it now
    // lies in the target folder itself.
    self.currentFolder = images;
    self.currentFileName = "front.jpg";
    std::string reason;
    EXPECT_FALSE(self.moveFileTo(images, false, images, &reason));
    EXPECT_FALSE(reason.empty());
    EXPECT_EQ(testsupport::readFile(images + "/front.jpg"), "new picture");
    // A folder whose name differs only in letter case is another folder, as the file system has it.
    const std::string otherCase =
        fs::path(images).parent_path().string() + "/" + platform::Text::toLower(fs::path(images).filename().string());
    // The step needs an upper-case letter in the image folder's name, otherwise the lower-cased
    // path would be the same folder. It also needs a file system that tells letter case apart.
    ASSERT_NE(otherCase, images);
    fs::create_directories(otherCase);
    ASSERT_TRUE(testsupport::writeFile(otherCase + "/shot.jpg", "from the other folder"));
    CBFileLink cased = link;
    cased.currentFolder = otherCase;
    cased.currentFileName = "shot.jpg";
    ASSERT_TRUE(cased.moveFileTo("", false, images));
    EXPECT_EQ(movie->valueForKey("FrontCover").stringValue(), "shot.jpg");
    EXPECT_EQ(testsupport::readFile(images + "/shot.jpg"), "from the other folder");
    CBFileLink shipped = link;
    shipped.currentFolder = CBResources::resourcesFolder();
    EXPECT_FALSE(shipped.moveFileTo("", false, images));
}

// With removal asked for, a mistake here loses data: a file with the same bytes at the target
// counts as the copy, so taking another spelling of the folder for a different folder would delete
// the one file there is.
TEST_F(MediaTest, FileLinkNeverRemovesTheFileItNamesThroughAnotherSpelling) {
    CBMovie* movie = addMovie("Night Harbor");
    const std::string images = document_->internalCoverDirectory();
    fs::create_directories(images);
    fs::create_directory_symlink(images, folder_.file("Linked"));
    ASSERT_TRUE(testsupport::writeFile(images + "/front.jpg", "the only copy"));
    // The same folder through a symbolic link, with a trailing dot and with a trailing slash.
    // Comparing the path texts would find each of them different from the target.
    for (const std::string& folder : {folder_.file("Linked"), images + "/.", images + "/"}) {
        CBFileLink link = linkIn(folder, "front.jpg");
        link.item = std::static_pointer_cast<platform::ManagedObject>(movie->self());
        link.keyPath = "movieFront";
        link.setSelector = "setFrontCover:";
        std::string reason;
        EXPECT_FALSE(link.moveFileTo(images, true, images, &reason)) << folder;
        EXPECT_EQ(reason, "The file is in that folder already.") << folder;
        EXPECT_EQ(testsupport::readFile(images + "/front.jpg"), "the only copy") << folder;
    }
}

TEST_F(MediaTest, FileLinkWritesAPickListPictureIntoItsNameRow) {
    auto genre = CBItem::objectWithEntityName("Genre", "DisplayName", Value("Drama"), &context());
    ASSERT_TRUE(genre);
    // The answer depends on the item given: a genre can take a path for Image but not for
    // Backdrop.
    EXPECT_TRUE(CBFileLink::takesPath(*genre, "Image", "setImage:"));
    EXPECT_FALSE(CBFileLink::takesPath(*genre, "Backdrop", "setBackdrop:"));
    CBFileLink link = linkIn("/old/icons", "drama.png");
    link.item = genre;
    link.keyPath = CBFileLink::kLookupItemImage;
    link.setSelector = "setImage:";
    link.theNewFolder = "/new/icons";
    EXPECT_EQ(link.itemTitle(delegate_.registries()), "Drama");
    EXPECT_EQ(link.typeString(delegate_.registries()), "Lookup Item Icon Image");
    ASSERT_TRUE(link.updatePath());
    // The query below reads the store on disk, so the new value has to be saved first.
    ASSERT_TRUE(document_->saveDocument());
    // The picture is looked up on the row that _to_Delegate points to, the one holding the display
    // name. A single output line also shows that one item refers to that row.
    EXPECT_EQ(query("SELECT d.Image FROM Item v JOIN Item d ON d._pk = v._to_Delegate WHERE d.DisplayName = 'Drama'"),
              "/new/icons/drama.png\n");
}

}  // namespace
}  // namespace trovex::mediatest
