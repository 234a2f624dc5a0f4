#pragma once

#include "core/exchange/ExportFile.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace trovex {

// Streams the text export to disk as it is produced.
class CBTxtExportWriter {
public:
    // A person's chosen file is written Beside it and takes its name at commit() (ExportFile).
    explicit CBTxtExportWriter(std::string_view path, ExportFile::Mode mode = ExportFile::Mode::InPlace);

    // Moves to another file (created or emptied); the same path again changes nothing.
    void setFileURL(std::string_view path);
    // The file is whole: written Beside, it now takes the chosen name. False (with errorText) when a write or
    // this failed; the earlier file then stays.
    bool commit() { return file_.commit(); }
    // Drops what was written Beside; the chosen file stays as it was.
    void discard() { file_.discard(); }
    void writeString(std::string_view text);
    // Takes ownership of an open descriptor (-1 for none), closing the previous file.
    void setFileHandler(int fd) { file_.adopt(fd); }

    const std::string& fileURL() const { return file_.path(); }
    int64_t fileLength() const { return file_.length(); }
    bool isOpen() const { return file_.isOpen(); }
    const std::string& errorText() const { return file_.errorText(); }

private:
    ExportFile file_;
    ExportFile::Mode mode_;
};

}  // namespace trovex
