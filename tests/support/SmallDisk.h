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
//
// An Ext4SmallBlocks disk is an ext4 file system with 1 KiB blocks in an image file under the temporary folder,
// loop-mounted (it also needs mkfs.ext4 and mount): a file there may have holes that take blocks only when written
// through a mapping, and the disk can be pulled out as a stick is (what was not flushed is lost) and put back.
class SmallDisk {
public:
    enum class Kind { Tmpfs, Ext4SmallBlocks };

    explicit SmallDisk(uint64_t bytes, Kind kind = Kind::Tmpfs);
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

    // Ext4SmallBlocks only. Stops the file system at once, as a stick pulled out: nothing more reaches the disk,
    // and what was not flushed to it is lost; every later access fails. Then unmounted (lazily, when files stay
    // open). False with whyNot() when it could not be done.
    bool pullOut();
    // Ext4SmallBlocks only: mounts the disk again, with what had reached it, as a new device (files still open on the
    // pulled-out one stay dead). False with whyNot().
    bool putBack();

private:
    bool mountImage();

    Kind kind_;
    std::string path_;
    std::string image_;  // Ext4SmallBlocks: the image file
    std::string whyNot_;
    bool mounted_ = false;
    int putBacks_ = 0;
};

}  // namespace trovex::testsupport
