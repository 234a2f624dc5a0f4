#include "support/SmallDisk.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

namespace {

// Writes `bytes` to a new file and flushes it; the errno of the first failure, or 0.
int writeFile(const std::string& path, size_t bytes) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) return errno;
    std::vector<char> data(bytes, 'a');
    size_t done = 0;
    int error = 0;
    while (done < bytes) {
        ssize_t n = ::write(fd, data.data() + done, bytes - done);
        if (n < 0) {
            error = errno;
            break;
        }
        done += static_cast<size_t>(n);
    }
    if (error == 0 && ::fsync(fd) != 0) error = errno;
    ::close(fd);
    return error;
}

}  // namespace

// The full-disk tests of every subsystem rely on this disk refusing a write past its room, and taking it again
// once the filler is gone.
TEST(SmallDiskTest, AFilledDiskRefusesALargerFileUntilTheFillerGoes) {
    trovex::testsupport::SmallDisk disk(4 << 20);
    if (!disk.available()) GTEST_SKIP() << disk.whyNot();
    disk.fillLeaving(64 * 1024);
    EXPECT_LE(disk.freeBytes(), 128u * 1024);
    EXPECT_EQ(writeFile(disk.file("small"), 16 * 1024), 0);
    EXPECT_EQ(writeFile(disk.file("large"), 512 * 1024), ENOSPC);
    disk.freeFiller();
    EXPECT_EQ(writeFile(disk.file("large"), 512 * 1024), 0);
}
