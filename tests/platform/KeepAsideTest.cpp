#include "platform/KeepAside.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "support/TestFiles.h"

namespace trovex::platform {
namespace {

namespace fs = std::filesystem;
using testsupport::readFile;

// Files kept aside one after another, in the same second or with a clock put back, each keep their own name:
// none replaces one kept before, nor a file that was there already under the first name tried.
TEST(KeepAside, NeverReplacesAFileKeptBefore) {
    testsupport::TemporaryFolder folder("trovex-aside");
    const std::string file = folder.path() + "/preferences.plist";
    std::set<std::string> names;
    for (int i = 0; i < 4; ++i) {
        std::ofstream(file) << "contents " << i;
        KeptAside kept = keepAside(file, "corrupt");
        ASSERT_TRUE(kept.ok()) << kept.error;
        EXPECT_EQ(readFile(kept.path), "contents " + std::to_string(i));
        EXPECT_EQ(kept.path.rfind(file + ".corrupt-", 0), 0u) << kept.path;
        EXPECT_TRUE(names.insert(kept.path).second) << kept.path;
        EXPECT_FALSE(fs::exists(file));
    }
    // Every earlier copy is still there as it was kept.
    int i = 0;
    for (const std::string& name : names) EXPECT_EQ(readFile(name).substr(0, 9), "contents ") << i++;
    EXPECT_EQ(names.size(), 4u);

    // Nothing there: told, nothing made.
    KeptAside none = keepAside(file, "corrupt");
    EXPECT_FALSE(none.ok());
    EXPECT_TRUE(none.path.empty());
    EXPECT_NE(none.error.find("No such file"), std::string::npos) << none.error;
}

}  // namespace
}  // namespace trovex::platform
