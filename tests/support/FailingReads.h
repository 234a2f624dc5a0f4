#pragma once

#include <cerrno>
#include <cstddef>
#include <string>
#include <vector>

namespace trovex::testsupport {

// A disk that fails to read, made deterministic: while a FailingReads lives, every read() of a descriptor open
// on one of the given files fails with the given error (EIO: an input/output error), in this test program and
// in the code it tests. The files themselves stay as they are, so a test can check afterwards that nothing
// was written over them. Reads of every other file go to the C library as always.
//
//     FailingReads failing({settingsFile});
//     ... start, work, quit ...
//     EXPECT_GT(failing.failures(), 0);
//
// A disk that fails part-way through a file: the first bytesFirst bytes read from the files (together) come as
// they are, and every read after them fails.
//
// The test programs carry their own read(), which stands in front of the C library's; it costs one flag test
// while no FailingReads lives. One at a time.
class FailingReads {
public:
    explicit FailingReads(std::vector<std::string> files, int error = EIO, size_t bytesFirst = 0);
    ~FailingReads();
    FailingReads(const FailingReads&) = delete;
    FailingReads& operator=(const FailingReads&) = delete;

    // How many reads failed so far.
    int failures() const;
};

}  // namespace trovex::testsupport
