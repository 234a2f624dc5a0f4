#pragma once

#include <cstdint>
#include <string>

namespace trovex::testsupport {

// A disk of its own for a test that needs one to run full: a tmpfs of the given size mounted on a new folder
// under the temporary folder, unmounted and removed when the object goes. Mounting needs the right to mount
// (the superuser, as CI runs); without it available() is false and whyNot() says why, for GTEST_SKIP:
//
//     SmallDisk disk(4 << 20);
//     if (!disk.available()) GTEST_SKIP() << disk.whyNot();
//     disk.fillLeaving(100'000);
class SmallDisk {
public:
    explicit SmallDisk(uint64_t bytes);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool available() const { return mounted_; }
    const std::string& whyNot() const { return whyNot_; }
    // The mounted folder ("" when not available).
    const std::string& path() const { return path_; }
    // "<folder>/<name>"; nothing is created.
    std::string file(const std::string& name) const;

    // Bytes a new file may still take.
    uint64_t freeBytes() const;
    // Grows one filler file (".filler" at the top) until only about `bytes` stay free; a later call with more
    // bytes shrinks it again.
    void fillLeaving(uint64_t bytes);
    // Removes the filler: the disk has its room back.
    void freeFiller();

private:
    std::string path_;
    std::string whyNot_;
    bool mounted_ = false;
};

}  // namespace trovex::testsupport
