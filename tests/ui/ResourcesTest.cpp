/*
 * Checks that the resources the program ships with can be found and decoded, and that they agree
 * with the built program. Paths come from CBResources, either as the resources folder or as a
 * lookup by file name, so a failure can mean a missing file as well as a damaged one. The desktop
 * entry is parsed into a map and compared with the program's path from the build, while images are
 * loaded through QImage, whose null result marks a failure. Mostly EXPECT is used, so one run
 * reports all the bad images together.
 */
#include <gtest/gtest.h>

#include <QImage>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "core/support/CBResources.h"
#include "trovex/BuildPaths.h"
#include "ui/CBApplicationMain.h"
#include "ui/UiTestSupport.h"

namespace trovex {
namespace {

namespace fs = std::filesystem;

// The keys of the desktop entry's main group.
std::map<std::string, std::string> desktopEntry(const fs::path& file) {
    // A file that can't be opened gives no lines, so the result is an empty map and the caller's
    // comparisons fail.
    std::map<std::string, std::string> keys;
    std::ifstream in(file);
    std::string line;
    bool inGroup = false;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        if (line[0] == '[') {
            // Every group header resets the flag, so keys of a later group, which may also have a
            // Name or Exec, don't overwrite those of the main group.
            inGroup = line == "[Desktop Entry]";
            continue;
        }
        size_t equals = line.find('=');
        // Splits at the first equals sign only: "Exec=app --mode=x" gives the key "Exec" and the
        // value "app --mode=x". Spaces are kept, a line without an equals sign is dropped, and a
        // repeated key keeps its last value.
        if (inGroup && equals != std::string::npos) keys[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return keys;
}

TEST(ResourcesTest, TheDesktopEntryStartsTheProgramWithItsIconInEverySize) {
    fs::path resources = CBResources::resourcesFolder();
    std::map<std::string, std::string> entry = desktopEntry(resources / "linux" / "movie-trovex.desktop");
    // Indexing the map adds an empty string for an absent key, so a missing entry shows up as a
    // failed comparison.
    EXPECT_EQ(entry["Type"], "Application");
    EXPECT_EQ(entry["Name"], "Movie Trovex");
    // The value must be the bare file name of the built program, so renaming the program, or
    // adding a folder or arguments to Exec, fails here.
    EXPECT_EQ(entry["Exec"], fs::path(TROVEX_PROGRAM_PATH).filename().string());
    EXPECT_EQ(entry["Icon"], "movie-trovex");
    // This has to stop the test, because back() on an empty string is undefined.
    ASSERT_FALSE(entry["Categories"].empty());
    EXPECT_EQ(entry["Categories"].back(), ';');

    fs::path hicolor = resources / "linux" / "icons" / "hicolor";
    for (int size : {16, 24, 32, 48, 64, 128, 256, 512}) {
        std::string folder = std::to_string(size) + "x" + std::to_string(size);
        QImage icon(QString::fromStdString((hicolor / folder / "apps" / "movie-trovex.png").string()));
        // An image that did not load has size 0x0, so this catches a missing file as well as one
        // of the wrong size.
        EXPECT_EQ(icon.size(), QSize(size, size)) << folder;
    }
    EXPECT_TRUE(fs::is_regular_file(hicolor / "scalable" / "apps" / "movie-trovex.svg"));

    uitest::application();
    // Eight is the number of PNG sizes checked above; keep the two in step when a size is added or
    // removed.
    EXPECT_GE(ui::applicationIcon().availableSizes().size(), 8);
    EXPECT_FALSE(QImage(QString::fromStdString(CBResources::resourcePath("about.png"))).isNull());
}

// The main window's images (toolbar, search field, path bar, folder sort button, shelf, collection menu
// button, phone-scanner and sync states, the folder rows' spacer) are drawn by tools/make_icons.py.
TEST(ResourcesTest, TheMainWindowFindsEveryImageItNames) {
    uitest::application();
    for (const char* name : {"toolbar-add.png",
                             "toolbar-add-manually.png",
                             "toolbar-edit.png",
                             "toolbar-remove.png",
                             "toolbar-loan.png",
                             "toolbar-layout.png",
                             "toolbar-print.png",
                             "toolbar-sync.png",
                             "toolbar-scanner.png",
                             "cloud-sync-toolbar-zonder-pijlen-32.png",
                             "connect.png",
                             "icon_search.png",
                             "icon_home.png",
                             "icon_sort_asc.png",
                             "icon_sort_desc.png",
                             "ic_arrow_drop_up24.png",
                             "transp.png",
                             "shelf0.png",
                             "background-lightblue.png",
                             "emptyplaceholderlarge.png",
                             "placeholder_large_txt_image_not_found-one.png",
                             "connection-empty-24x24.png",
                             "connection-half-24x24.png",
                             "connection-full-24x24.png",
                             "drag-icon.png",
                             "disc.png",
                             "episode.png",
                             "icon_item_movie.png",
                             "collectible-placeholder.png",
                             "GenericFolderIcon-16x16.png"}) {
        QImage image(QString::fromStdString(CBResources::resourcePath(name)));
        // The name is printed with the failure and the loop goes on to the next image.
        EXPECT_FALSE(image.isNull()) << name;
    }
}

// The add window's toolbar, phone-scanner states and add button are drawn by tools/make_icons.py too.
TEST(ResourcesTest, TheAddWindowFindsEveryImageItNames) {
    uitest::application();
    for (const char* name :
         {"ic_add24", "ic_add24_gray", "ic_arrow_drop_up24", "ic_arrow_drop_up24_gray", "ic_cs-incollection",
          "ic_cs-wishlist", "connection-empty-16x16", "connection-half-16x16", "connection-full-16x16", "addauto-title",
          "addauto-barcode", "addauto-imdb", "addauto-newreleases", "addauto-popular"}) {
        // The names in this list leave out the extension, unlike those of the main window's list,
        // so "ic_add24" is looked up as "ic_add24.png".
        QImage image(QString::fromStdString(CBResources::resourcePath(std::string(name) + ".png")));
        EXPECT_FALSE(image.isNull()) << name;
    }
}

}  // namespace
}  // namespace trovex
