/*
 * Exercises the image viewer's controller on three sides: listing an item's image files, answering
 * selection changes, and working out and storing the window's sizing. The first test keeps one
 * viewer through all its steps, so its later expectations rest on the list and index left by the
 * earlier calls. The sizing cases go through a static function and need no document, while the
 * sizing mode is checked in both the viewer and the document's preferences.
 */
#include "EditingTestSupport.h"
#include "core/editing/CBMultipleImagesController.h"

namespace trovex::editingtest {

using Geometry = CBMultipleImagesController::Geometry;
using WindowSize = CBMultipleImagesController::WindowSize;

class MultipleImagesTest : public EditingTest {
protected:
    const std::vector<std::string> fields_ = delegate_.registries().imageFields();
};

TEST_F(MultipleImagesTest, ListsTheFilesOfTheImageFieldsAndChoosesTheAskedOneOrTheFirst) {
    CBMovie* item = dynamic_cast<CBMovie*>(movies().at(0).get());
    ASSERT_NE(item, nullptr);
    // A field holding several files, as the image links do.
    item->setValueForKey(platform::Value(" /covers/a.jpg ;; /covers/b.png;"), "Notes");
    // The padded text above must give two paths: the blanks around them are cut, and the empty
    // parts at ";;" and after the last ";" are dropped. The unknown key adds no entry.
    const std::vector<std::string> fields = {"Notes", "NoSuchKey"};
    CBMultipleImagesController viewer;

    struct Case {
        const char* select;
        std::optional<int64_t> chosen;
    };
    for (const Case& c : {Case{"/covers/b.png", 1}, Case{"/elsewhere.jpg", 0}}) {
        SCOPED_TRACE(c.select);
        EXPECT_EQ(viewer.showImagesForCollectible(item, fields, c.select), c.chosen);
        EXPECT_EQ(viewer.imagesList(), (std::vector<std::string>{"/covers/a.jpg", "/covers/b.png"}));
        EXPECT_EQ(viewer.title(), item->outlineTitle());
        // Nothing is shown until the strip reports its selection.
        EXPECT_EQ(viewer.selectedImageIdx(), -1);
    }
    // Index 1 differs from the -1 left by showing the item, so the path is returned and the index
    // is remembered.
    EXPECT_EQ(viewer.selectionDidChange(1), std::optional<std::string>("/covers/b.png"));
    EXPECT_EQ(viewer.selectedImageIdx(), 1);
    // The same index again, none, or one past the end: nothing new to show.
    EXPECT_EQ(viewer.selectionDidChange(1), std::nullopt);
    EXPECT_EQ(viewer.selectionDidChange(std::nullopt), std::nullopt);
    EXPECT_EQ(viewer.selectionDidChange(2), std::nullopt);

    // An item without image files: an empty strip and its title only; no item: no title.
    CBMovie* bare = dynamic_cast<CBMovie*>(movies().at(1).get());
    EXPECT_EQ(viewer.showImagesForCollectible(bare, fields_, ""), std::nullopt);
    EXPECT_TRUE(viewer.imagesList().empty());
    EXPECT_EQ(viewer.title(), bare->outlineTitle());
    EXPECT_EQ(viewer.showImagesForCollectible(nullptr, fields_, ""), std::nullopt);
    EXPECT_EQ(viewer.title(), "");
}

TEST(MultipleImagesSizing, TheWindowFitsThePictureWithinTheVisibleArea) {
    struct Case {
        const char* name;
        Geometry geometry;
        WindowSize size;
    };
    // In "too tall", 1333 is 4000 * 1000 / 3000 and 900 is 1000 - 100. In "too wide", 100 is 300 *
    // 1000 / 3000 and 900 is 1000 - 100. The last two sizes add the margins back, and fractions
    // are cut: 800 + 120.7 gives 920.
    const Case cases[] = {
        {"too tall", {1600, 1000, 120, 100, 4000, 3000}, {1333, 900, 1453, 1000}},
        {"too wide", {1000, 2000, 100, 50, 3000, 300}, {900, 100, 1000, 150}},
        {"fits", {1600, 1000, 120.7, 100.2, 800, 600}, {800, 600, 920, 700}},
        {"no picture", {1600, 1000, 120, 100, 0, 0}, {0, 0, 120, 100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CBMultipleImagesController::sizeImage(c.geometry), c.size);
    }
}

TEST_F(MultipleImagesTest, ChoosingASizingModeStoresIt) {
    CBMultipleImagesController viewer;
    viewer.setPopupItemState(CBMultipleImagesController::kPictureFitsWindow, &document());
    EXPECT_EQ(viewer.selectedSizing(), 1);
    EXPECT_EQ(document().applicationPreferenceForKey("kPreferencesImagesPopupSizing").integerValue(), 1);
}

}  // namespace trovex::editingtest
