#pragma once

#include <cerrno>
#include <chrono>
#include <string>
#include <vector>

namespace trovex::testsupport {

// A disk that takes writes but fails to bring them to its platter, made deterministic: while a FailingFlushes
// lives, every fsync() and fdatasync() of a descriptor open on one of the given files, or on anything inside one of
// the given folders (the folders themselves included), fails with the given error (EIO: an input/output error), in
// this test program and in the code it tests, after waiting `delay` (a slow disk: the failure arrives late).
// Flushes of every other file go to the C library as always.
//
//     FailingFlushes failing({package + "/Images"});
//     ... write a picture, save ...
//     EXPECT_GT(failing.failures(), 0);
//
// The test programs carry their own fsync() and fdatasync(), which stand in front of the C library's; they cost one
// flag test while no FailingFlushes lives. One at a time.
class FailingFlushes {
public:
    // Whether what is inside a given folder fails too, or only the folder's own flush (its entries: a rename).
    enum class Scope { PathsAndInside, PathsOnly };

    explicit FailingFlushes(std::vector<std::string> paths, int error = EIO,
                            std::chrono::milliseconds delay = std::chrono::milliseconds(0),
                            Scope scope = Scope::PathsAndInside);
    ~FailingFlushes();
    FailingFlushes(const FailingFlushes&) = delete;
    FailingFlushes& operator=(const FailingFlushes&) = delete;

    // How many flushes failed so far.
    int failures() const;
};

}  // namespace trovex::testsupport
