#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace trovex {

// The file under an export writer, appended to as text arrives. A file that cannot be opened leaves the writer
// closed: later writes do nothing, and isOpen()/errorText() tell the export so it can report the failure.
//
// A person's chosen file is written Beside: the text goes to a new temporary file in the same folder (hidden,
// named after the chosen file with kTemporaryMarker, this computer's host name, the process and a random part, so
// no two runs share one), and only commit() puts it under the chosen name, once it is whole and on disk. Until then
// the earlier file stays as it was; a run that fails, is cancelled or is dropped removes its temporary file, and
// one that is killed leaves it under a name that says what it is, which the next run into that folder on this
// computer removes. A chosen name that is a symbolic link stays one: the file it leads to is the one replaced. A
// file or folder the person may not write is refused before anything is written. A working file of the export's
// own is written InPlace.
class ExportFile {
public:
    enum class Mode { InPlace, Beside };
    static constexpr const char* kTemporaryMarker = ".trovex-partial-";

    ExportFile() = default;
    ~ExportFile();  // closes; a Beside file not committed is removed
    ExportFile(const ExportFile&) = delete;
    ExportFile& operator=(const ExportFile&) = delete;

    // Expands a leading "~" and opens the file (closing any previous one): InPlace creates or empties it, Beside
    // creates the temporary file next to it.
    bool open(std::string_view path, Mode mode = Mode::InPlace);
    // Where a person's chosen file is replaced, decided before anything is written.
    struct Target {
        std::string file;   // the chosen path, or the file its symbolic link leads to (whether there or not)
        std::string error;  // why it may not be replaced; empty when it may
    };
    // Resolves path's symbolic links and refuses a folder, a file the person may not write (read-only, another
    // user's) and a folder they may not write in, naming which. Then removes this computer's leftovers of killed
    // runs from the file's folder.
    static Target prepareTarget(const std::string& path);
    // The file path's symbolic links lead to (path itself when it is none, or when they cannot be followed).
    static std::string linkTarget(const std::string& path);
    // This computer's name as it goes into temporary names.
    static const std::string& hostName();
    // Takes ownership of an open descriptor (-1 for none), written in place, closing the previous one.
    void adopt(int fd);
    // Beside: flushes the temporary file to disk and renames it over the chosen name; false (the temporary file
    // removed, the chosen file untouched) when a write failed or this does, with errorText() saying why.
    // InPlace: closes the file; false when a write failed.
    bool commit();
    // Beside: removes the temporary file, leaving the chosen file as it was. InPlace: closes the file.
    void discard();
    void close() { discard(); }

    void write(std::string_view text);

    bool isOpen() const { return fd_ >= 0; }
    const std::string& path() const { return path_; }
    // The file replaced at commit: the chosen path, or the file its symbolic link leads to.
    const std::string& targetPath() const { return target_; }
    // Where the text goes until commit (the chosen path when written in place).
    const std::string& writingPath() const { return writing_; }
    int64_t length() const { return length_; }
    // Empty while everything succeeded; otherwise why opening, a write or the commit failed.
    const std::string& errorText() const { return error_; }

private:
    bool openBeside();

    int fd_ = -1;
    Mode mode_ = Mode::InPlace;
    std::string path_;
    std::string target_;
    std::string writing_;
    int64_t length_ = 0;
    std::string error_;
};

}  // namespace trovex
