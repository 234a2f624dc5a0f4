// Copying a file to a name not taken yet: the bytes arrive whole, an existing file is never replaced, and a copy
// that fails (here on a disk that fills) leaves nothing under the new name and says why.
#include "core/support/CBFileCopy.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/SmallDisk.h"
#include "support/TestFiles.h"

namespace trovex {
namespace {

namespace fs = std::filesystem;

TEST(FileCopy, CopiesWholeAndNeverReplacesAFile) {
    testsupport::TemporaryFolder folder("file-copy");
    const std::string source = folder.file("cover.jpg");
    std::string bytes(200'000, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
    ASSERT_TRUE(testsupport::writeFile(source, bytes));

    EXPECT_FALSE(CBFileCopy::copyToNewFile(source, folder.file("copy.jpg")));
    EXPECT_TRUE(testsupport::readFile(folder.file("copy.jpg")) == bytes);

    ASSERT_TRUE(testsupport::writeFile(folder.file("taken.jpg"), "someone else's"));
    EXPECT_EQ(CBFileCopy::copyToNewFile(source, folder.file("taken.jpg")), std::errc::file_exists);
    EXPECT_EQ(testsupport::readFile(folder.file("taken.jpg")), "someone else's");

    EXPECT_EQ(CBFileCopy::copyToNewFile(folder.file("missing.jpg"), folder.file("none.jpg")),
              std::errc::no_such_file_or_directory);
    EXPECT_FALSE(fs::exists(folder.file("none.jpg")));
}

TEST(FileCopy, AFullDiskLeavesNothingBehindAndSaysSo) {
    testsupport::SmallDisk disk(4 << 20);
    if (!disk.available()) GTEST_SKIP() << disk.whyNot();
    testsupport::TemporaryFolder folder("file-copy");
    const std::string source = folder.file("large.jpg");
    ASSERT_TRUE(testsupport::writeFile(source, std::string(1'000'000, 'x')));
    disk.fillLeaving(300'000);
    EXPECT_EQ(CBFileCopy::copyToNewFile(source, disk.file("large.jpg")), std::errc::no_space_on_device);
    EXPECT_FALSE(fs::exists(disk.file("large.jpg")));
}

}  // namespace
}  // namespace trovex
