// The image folder's pictures that nothing in the database refers to: which are listed, the checks and their sizes,
// and the checked ones moved to the trash, a failed move staying listed and reported.
#include <filesystem>

#include "MediaTestSupport.h"
#include "core/media/CBOrphanImagesController.h"
#include "core/model/CBItem.h"

namespace trovex::mediatest {
namespace {

namespace fs = std::filesystem;
using platform::Value;

class OrphanImagesTest : public MediaTest {
protected:
    void SetUp() override {
        MediaTest::SetUp();
        images_ = document_->internalCoverDirectory();
        fs::create_directories(images_ + "/sub");
        // Five referenced pictures (a box-set cover by its full path), three nobody refers to (one only by a local
        // link), and files that are never listed: another extension, an upper-case one, one in a subfolder.
        for (const char* name : {"front.jpg", "back.png", "poster.gif", "box-front.jpg", "box-back.bmp", "old.jpg",
                                 "stale.tiff", "linked.png", "notes.txt", "Shot.JPG", "sub/deep.jpg"})
            ASSERT_TRUE(testsupport::writeFile(images_ + "/" + name, std::string(1500, 'x')));
        CBMovie* movie = addMovie("Covered");
        movie->setValueForKey(Value("front.jpg"), "FrontCover");
        movie->setValueForKey(Value("back.png"), "BackCover");
        movie->setValueForKey(Value("poster.gif"), "MoviePoster");
        auto link = CBItem::newObjectWithEntityName("LocalLink", &context());
        link->setValueForKey(Value(images_ + "/linked.png"), "URL");
        movie->addRelatedObject(link.get(), "LocalLinks");
        auto boxset = CBItem::newObjectWithEntityName("Boxset", &context());
        boxset->setValueForKey(Value(images_ + "/box-front.jpg"), "FrontCover");
        boxset->setValueForKey(Value("box-back.bmp"), "BackCover");
        ASSERT_TRUE(document_->saveDocument());
    }
    std::vector<std::string> listed(const CBOrphanImagesController& orphans) const {
        std::vector<std::string> names;
        for (const CBOrphanImageItem& image : orphans.images()) names.push_back(image.fileName());
        std::sort(names.begin(), names.end());
        return names;
    }
    std::string images_;
};

TEST_F(OrphanImagesTest, ListsExactlyTheUnreferencedPicturesOfTheImageFolder) {
    CBOrphanImagesController orphans(*document_, {});
    orphans.scan();
    EXPECT_EQ(listed(orphans), (std::vector<std::string>{"linked.png", "old.jpg", "stale.tiff"}));
    EXPECT_EQ(orphans.directoryPath(), images_);
    EXPECT_FALSE(orphans.scansUserFolder());
    EXPECT_EQ(orphans.folderNote().find("folder of your own"), std::string::npos);
    EXPECT_FALSE(orphans.deleteEnabled());
    EXPECT_EQ(orphans.countText(), "0 of 3 images");
    orphans.setChecked({0, 2}, true);
    EXPECT_EQ(orphans.countText(), "2 of 3 images");
    EXPECT_EQ(orphans.sizeText(), "0.00 MB of 0.00 MB");
    EXPECT_TRUE(orphans.deleteEnabled());

    // The user's own folder is compared by full paths, and the window warns that other pictures may be there.
    const std::string mine = folder_.file("Mine");
    fs::create_directories(mine);
    ASSERT_TRUE(testsupport::writeFile(mine + "/kept.jpg", "x"));
    ASSERT_TRUE(testsupport::writeFile(mine + "/holiday.jpg", std::string(1750000, 'x')));
    addMovie("Mine")->setValueForKey(Value(mine + "/kept.jpg"), "FrontCover");
    setDefault("kPreferencesSaveImageIn", Value(int64_t{2}));
    setDefault("kPreferencesSaveImageFolder", Value(mine));
    orphans.scan();
    EXPECT_TRUE(orphans.scansUserFolder());
    EXPECT_NE(orphans.folderNote().find("folder of your own"), std::string::npos);
    EXPECT_EQ(listed(orphans), std::vector<std::string>{"holiday.jpg"});
    orphans.selectAll(true);
    EXPECT_EQ(orphans.sizeText(), "1.75 MB of 1.75 MB");
}

TEST_F(OrphanImagesTest, MovesTheCheckedFilesToTheTrashAndKeepsWhatCouldNotBeMoved) {
    std::vector<std::string> trashed;
    CBOrphanImagesController orphans(*document_, [&trashed](const std::string& path, std::string* error) {
        if (path.ends_with("stale.tiff")) {
            *error = "the trash is full";
            return false;
        }
        trashed.push_back(path);
        return fs::remove(path);
    });
    orphans.scan();
    orphans.selectAll(true);
    messages_.answerAlert(1);  // No: nothing happens
    EXPECT_FALSE(orphans.removeImages());
    EXPECT_TRUE(trashed.empty());
    messages_.answerAlert(0);  // Yes
    messages_.answerAlert(0);  // the report of the one that failed
    EXPECT_TRUE(orphans.removeImages());
    ASSERT_EQ(messages_.alerts().size(), 3u);
    EXPECT_EQ(messages_.alerts()[1].informativeText,
              "The selected 3 image files will be deleted and moved to the trash. Are you sure?");
    EXPECT_EQ(messages_.alerts()[2].informativeText, images_ + "/stale.tiff: the trash is full");
    EXPECT_EQ(listed(orphans), std::vector<std::string>{"stale.tiff"});
    EXPECT_EQ(trashed.size(), 2u);
    for (const char* kept : {"front.jpg", "back.png", "poster.gif", "box-front.jpg", "box-back.bmp", "stale.tiff"})
        EXPECT_TRUE(fs::exists(images_ + "/" + kept)) << kept;
}

}  // namespace
}  // namespace trovex::mediatest
