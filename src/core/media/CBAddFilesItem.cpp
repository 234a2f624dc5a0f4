/*
 * Builds the rows of the add-or-link files list, splits their stored paths at the last slash, and
 * turns raw file-system names into displayable UTF-8 titles.
 */
#include "core/media/CBAddFilesItem.h"

#include <utility>

#include "platform/Text.h"

namespace trovex {

CBAddFilesItem::CBAddFilesItem(std::string title, std::string filename)
    : title(std::move(title)), filename(std::move(filename)) {}

// Only this constructor sets isFolder_, so a row with no children is still a folder; the
// children's folderRow is left to the caller.
CBAddFilesItem::CBAddFilesItem(std::string title, std::string filename, std::vector<Ptr> children)
    : title(std::move(title)), filename(std::move(filename)), children(std::move(children)), isFolder_(true) {}

std::string CBAddFilesItem::path() const {
    size_t slash = filename.rfind('/');
    // "a/b.mkv" gives "a"; without a slash the result is empty, while lastComponent() returns the
    // whole name.
    return slash == std::string::npos ? std::string() : filename.substr(0, slash);
}

std::string CBAddFilesItem::lastComponent() const {
    size_t slash = filename.rfind('/');
    return slash == std::string::npos ? filename : filename.substr(slash + 1);
}

std::string CBAddFilesItem::displayName(std::string_view name) {
    std::string text;
    text.reserve(name.size());
    // Decided once for the whole name: a single invalid sequence makes every byte from 0x80 up
    // read as Latin-1.
    const bool utf8 = platform::Text::isValidUtf8(name);
    for (char c : name) {
        // Where char is signed, such bytes would be negative and pass the control test below.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) {
            text += ' ';
        } else if (byte < 0x80 || utf8) {
            text += c;
        } else {
            // Latin-1: the byte is the code point. C1 controls (0x80-0x9f) are control characters too.
            if (byte < 0xa0) {
                text += ' ';
                continue;
            }
            // Two-byte UTF-8: 0xe9 becomes 0xc3 0xa9.
            text += static_cast<char>(0xc0 | (byte >> 6));
            text += static_cast<char>(0x80 | (byte & 0x3f));
        }
    }
    return text;
}

std::string CBAddFilesItem::description() const {
    return "checked: " + std::to_string(isChecked ? 1 : 0) + ", title: " + title + ", filename: " + filename;
}

}  // namespace trovex
