#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace trovex {

// The file under an export writer: created (or emptied) on open, appended to as text
// arrives. A file that cannot be opened leaves the writer closed: later writes do
// nothing, and isOpen()/errorText() tell the export so it can report the failure.
class ExportFile {
public:
    ExportFile() = default;
    ~ExportFile();
    ExportFile(const ExportFile&) = delete;
    ExportFile& operator=(const ExportFile&) = delete;

    // Expands a leading "~", creates/empties the file and opens it (closing any previous file).
    bool open(std::string_view path);
    // Takes ownership of an open descriptor (-1 for none), closing the previous one.
    void adopt(int fd);
    void close();

    void write(std::string_view text);

    bool isOpen() const { return fd_ >= 0; }
    const std::string& path() const { return path_; }
    int64_t length() const { return length_; }
    // Empty while everything succeeded; otherwise why opening or a write failed.
    const std::string& errorText() const { return error_; }

private:
    int fd_ = -1;
    std::string path_;
    int64_t length_ = 0;
    std::string error_;
};

}  // namespace trovex
