#pragma once

#include <map>
#include <optional>
#include <string>

namespace trovex {

// The file of the captions the user gave to fields: a property list holding one dictionary,
// field ID text -> caption text.
class CBFieldCaptionsFile {
public:
    using Captions = std::map<std::string, std::string>;

    // The captions in the file at path; nullopt when there is no file or it cannot be read as a
    // dictionary. Entries whose value is not text are left out. A file that is there but could not be read at
    // all (a disk error, no permission: it may hold every caption) puts its reason into unreadable.
    static std::optional<Captions> read(const std::string& path, std::string* unreadable = nullptr);

    // Writes the captions atomically (a temporary file renamed over path). Answers the error, empty on success.
    static std::string write(const std::string& path, const Captions& captions);
};

}  // namespace trovex
