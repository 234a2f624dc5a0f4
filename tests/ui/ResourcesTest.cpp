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
    std::map<std::string, std::string> keys;
    std::ifstream in(file);
    std::string line;
    bool inGroup = false;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        if (line[0] == '[') {
            inGroup = line == "[Desktop Entry]";
            continue;
        }
        size_t equals = line.find('=');
        if (inGroup && equals != std::string::npos) keys[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return keys;
}

TEST(ResourcesTest, TheDesktopEntryStartsTheProgramWithItsIconInEverySize) {
    fs::path resources = CBResources::resourcesFolder();
    std::map<std::string, std::string> entry = desktopEntry(resources / "linux" / "movie-trovex.desktop");
    EXPECT_EQ(entry["Type"], "Application");
    EXPECT_EQ(entry["Name"], "Movie Trovex");
    EXPECT_EQ(entry["Exec"], fs::path(TROVEX_PROGRAM_PATH).filename().string());
    EXPECT_EQ(entry["Icon"], "movie-trovex");
    ASSERT_FALSE(entry["Categories"].empty());
    EXPECT_EQ(entry["Categories"].back(), ';');

    fs::path hicolor = resources / "linux" / "icons" / "hicolor";
    for (int size : {16, 24, 32, 48, 64, 128, 256, 512}) {
        std::string folder = std::to_string(size) + "x" + std::to_string(size);
        QImage icon(QString::fromStdString((hicolor / folder / "apps" / "movie-trovex.png").string()));
        EXPECT_EQ(icon.size(), QSize(size, size)) << folder;
    }
    EXPECT_TRUE(fs::is_regular_file(hicolor / "scalable" / "apps" / "movie-trovex.svg"));

    uitest::application();
    EXPECT_GE(ui::applicationIcon().availableSizes().size(), 8);
    EXPECT_FALSE(QImage(QString::fromStdString(CBResources::resourcePath("about.png"))).isNull());
}

}  // namespace
}  // namespace trovex
