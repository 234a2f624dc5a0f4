// Copying a file to a name not taken yet: the bytes arrive whole, an existing file is never replaced, and a copy
// that fails (here on a disk that fills) leaves nothing under the new name and says why.
#include "core/support/CBFileCopy.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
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

// A copy is exactly as readable as its source, to the same group, whatever the umask; where the copier may not give
// that group, the group gets nothing of the copy.
TEST(FileCopy, ACopyIsAsReadableAsItsSourceToTheSameGroup) {
    if (::geteuid() != 0) GTEST_SKIP() << "giving files another group needs the superuser";
    constexpr gid_t kShared = 4242;  // a group that is not this process's own
    testsupport::TemporaryFolder folder("file-copy");
    const std::string source = folder.file("cover.jpg");
    ASSERT_TRUE(testsupport::writeFile(source, "picture"));
    ASSERT_EQ(::chown(source.c_str(), static_cast<uid_t>(-1), kShared), 0);
    struct Case {
        mode_t source;
        bool ownGroupsOnly;
        mode_t copy;
        gid_t group;
    };
    int n = 0;
    for (mode_t mask : {mode_t{022}, mode_t{077}}) {
        for (const Case& c : {Case{0660, false, 0660, kShared}, Case{0640, false, 0640, kShared},
                              Case{0664, true, 0604, ::getegid()}}) {
            SCOPED_TRACE(::testing::Message() << std::oct << "umask " << mask << ", source " << c.source);
            ASSERT_EQ(::chmod(source.c_str(), c.source), 0);
            const std::string copy = folder.file("copy" + std::to_string(++n) + ".jpg");
            {
                testsupport::UmaskScope umask(mask);
                std::optional<testsupport::OwnGroupsOnly> groups;
                if (c.ownGroupsOnly) groups.emplace();
                ASSERT_FALSE(CBFileCopy::copyToNewFile(source, copy));
            }
            struct stat st {};
            ASSERT_EQ(::stat(copy.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, c.copy) << std::oct << (st.st_mode & 07777);
            EXPECT_EQ(st.st_gid, c.group);
            EXPECT_EQ(testsupport::readFile(copy), "picture");
        }
    }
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
