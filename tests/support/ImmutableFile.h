#pragma once

#include <string>

namespace trovex::testsupport {

// The file made immutable (as chattr +i does) for as long as this lives: not even the superuser writes, renames or
// removes it. A disk that keeps no such mark gives made() false, and whyNot() says why.
class ImmutableFile {
public:
    explicit ImmutableFile(std::string path);
    ~ImmutableFile();
    ImmutableFile(const ImmutableFile&) = delete;
    ImmutableFile& operator=(const ImmutableFile&) = delete;

    bool made() const { return made_; }
    const std::string& whyNot() const { return whyNot_; }

private:
    void set(bool on);

    std::string path_;
    bool made_ = false;
    std::string whyNot_;
};

}  // namespace trovex::testsupport
