#pragma once

#include <sys/stat.h>

#include <string>
#include <string_view>

#include "platform/Value.h"

namespace trovex::platform {

// XML property lists (version 1.0) to and from Value.
//
// Element types: dict (text keys), array, string, integer (64-bit), real, true, false,
// date (ISO 8601 "yyyy-MM-ddTHH:mm:ssZ", UTC, whole seconds) and data (Base64).
// Reading never touches the network and never expands entities; a document that declares
// entities is refused. Writing drops characters XML 1.0 cannot hold (control characters other
// than tab, line feed and carriage return; U+FFFE and U+FFFF) and replaces invalid UTF-8 with
// U+FFFD, so whatever is written reads back.
class PropertyList {
public:
    enum class ReadStatus { Ok, NotFound, Unreadable, Malformed };

    struct ReadResult {
        ReadStatus status = ReadStatus::Ok;
        Value value;        // null unless status is Ok
        std::string error;  // empty when status is Ok
        bool ok() const { return status == ReadStatus::Ok; }
    };

    struct WriteResult {
        std::string text;   // the document (writeToText only)
        std::string error;  // empty on success
        bool ok() const { return error.empty(); }
    };

    [[nodiscard]] static ReadResult readFromText(std::string_view xml);
    // NotFound when nothing is at path; Unreadable when it cannot be read (a folder, no permission, a read that
    // fails: a disk error), with the system's reason; Malformed when it was read whole and the contents are not a
    // property list. Only Malformed says anything about the contents: an Unreadable file may be whole and sound.
    [[nodiscard]] static ReadResult readFromFile(const std::string& path);

    // Fails for values a property list cannot hold: null and object references (also inside lists
    // and dictionaries).
    [[nodiscard]] static WriteResult writeToText(const Value& value);
    // Atomic: the document goes to a temporary file in the same folder, is flushed to disk and then
    // renamed over path, so path holds either the old or the new contents, never a mixture. A file
    // already at path keeps its permission bits and its group.
    [[nodiscard]] static WriteResult writeToFile(const Value& value, const std::string& path);

    // Writes bytes to path the same atomic way (used by writeToFile; open to other file formats). With
    // FlushToDisk::Later the file is complete under its name when this answers, but the caller brings it and
    // its folder entry to the disk (flushToDisk), so a thread that must not wait for a busy disk can hand that on;
    // a file that replaces another is flushed before its rename all the same, so the name never holds less than a
    // whole file. With BeforeAnswering an empty answer means the contents and the name reached the disk (each
    // flush's result is checked).
    // A new file (nothing at path) takes the permission bits and the group of accessAsCopyOf when it is given
    // (FileAccess::takeAccessAsCopyOf), so a file carried from elsewhere keeps its mode.
    enum class FlushToDisk { BeforeAnswering, Later };
    [[nodiscard]] static std::string writeFileAtomically(const std::string& path, std::string_view contents,
                                                         FlushToDisk flush = FlushToDisk::BeforeAnswering,
                                                         const struct stat* accessAsCopyOf = nullptr);
    // Waits until the file at path and (andItsFolder) its folder entry are on the disk; quietly does nothing when it
    // is gone. Empty, or why they could not be brought there (the system's words: an input/output error), when the
    // file's contents or its name may not be on the disk. Without its folder, the caller flushes the folder itself
    // (once for many files of it).
    [[nodiscard]] static std::string flushToDisk(const std::string& path, bool andItsFolder = true);
    // Removes the temporary files that writes of path cut short (the writer killed before its rename) left in
    // its folder: those no live writer holds and that are over a minute old (on a file system that cannot lock
    // files, over an hour old). writeToFile does this before it writes.
    static void removeStaleTemporaryFiles(const std::string& path);

    // The date text of the format ("2024-03-01T12:00:00Z"), and its reading; false when text is not one.
    static std::string formatDate(Date date);
    [[nodiscard]] static bool parseDate(std::string_view text, Date& date);
};

}  // namespace trovex::platform
