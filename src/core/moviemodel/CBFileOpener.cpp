#include "core/moviemodel/CBFileOpener.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/support/CBMessageService.h"
#include "platform/FileURL.h"
#include "platform/WholeFile.h"

namespace trovex {

namespace fs = std::filesystem;

namespace {
std::mutex& openerMutex() {
    static std::mutex m;
    return m;
}
std::shared_ptr<CBFileOpener>& openerSlot() {
    static std::shared_ptr<CBFileOpener> slot;
    return slot;
}

void refuse(std::string* whyNot, std::string why) {
    if (whyNot) *whyNot = std::move(why);
}

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

bool hasExtension(const fs::path& path, const std::string_view* begin, const std::string_view* end) {
    const std::string extension = lower(path.extension().string());
    return std::find(begin, end, extension) != end;
}

// Names the desktop hands to a program runner: launchers, Windows programs and scripts, Java Web Start files.
bool hasRunnableName(const fs::path& path) {
    static constexpr std::string_view kRunnable[] = {".desktop", ".exe", ".msi", ".bat", ".cmd",      ".com",
                                                     ".scr",     ".pif", ".jar", ".sh",  ".appimage", ".jnlp"};
    return hasExtension(path, std::begin(kRunnable), std::end(kRunnable));
}

// Names that tell the desktop the file is a film, a sound, a picture, subtitles, a playlist or a document, which it
// shows with a player or viewer whatever the file's permissions.
bool hasDataName(const fs::path& path) {
    static constexpr std::string_view kData[] = {
        ".mp4",  ".m4v", ".mov", ".avi",  ".mkv",  ".webm", ".mpg",  ".mpeg", ".wmv", ".ts",   ".m2ts", ".mts",
        ".vob",  ".iso", ".flv", ".ogv",  ".3gp",  ".mp3",  ".m4a",  ".m4b",  ".wav", ".flac", ".ogg",  ".oga",
        ".opus", ".aac", ".jpg", ".jpeg", ".png",  ".gif",  ".tif",  ".tiff", ".bmp", ".webp", ".heic", ".srt",
        ".sub",  ".ass", ".ssa", ".vtt",  ".idx",  ".m3u",  ".m3u8", ".pls",  ".cue", ".txt",  ".text", ".nfo",
        ".md",   ".csv", ".xml", ".json", ".html", ".htm",  ".pdf",  ".rtf",  ".log"};
    return hasExtension(path, std::begin(kData), std::end(kData));
}

// Text a shell or a text editor reads: no NUL and no control character but tab, line breaks, form feed and escape,
// and UTF-8 (the head may end inside a character).
bool looksLikeText(std::string_view head) {
    for (size_t i = 0; i < head.size();) {
        auto c = static_cast<unsigned char>(head[i]);
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != 0x1b) return false;
        size_t length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        if (length == 0) return false;
        for (size_t k = 1; k < length; ++k) {
            if (i + k >= head.size()) return true;
            if ((static_cast<unsigned char>(head[i + k]) & 0xC0) != 0x80) return false;
        }
        i += length;
    }
    return true;
}

bool isExecutable(const fs::path& path) {
    std::error_code ec;
    fs::perms perms = fs::status(path, ec).permissions();
    return !ec && (perms & (fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec)) != fs::perms::none;
}

// The bytes of a file's start that tell a program or launcher.
constexpr size_t kProgramHeadBytes = 4096;

// Whether the desktop would run the file rather than show it: a program or script by its first bytes (ELF, "#!",
// a Windows program's "MZ", a launcher's "[Desktop Entry]", a Java Web Start document), by a name the desktop hands
// to a program runner, or a text marked executable whose name does not say it is a film, picture, playlist or
// document (a shell runs such a text as a script, "#!" or not). The execute permission alone says nothing: drives
// formatted for other systems give it to every file, and a film keeps playing from them.
// head: the file's first bytes (kProgramHeadBytes, or the whole of a shorter file).
bool isProgram(const fs::path& path, const std::string& head) {
    if (hasRunnableName(path)) return true;
    if (head.starts_with("\x7f"
                         "ELF") ||
        head.starts_with("#!") || head.starts_with("MZ"))
        return true;
    if (!looksLikeText(head)) return false;
    // A launcher: its first line that is neither blank nor a comment opens the desktop entry.
    std::string_view text(head);
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.remove_suffix(1);
        while (!line.empty() && std::isspace(static_cast<unsigned char>(line.front()))) line.remove_prefix(1);
        if (!line.empty() && line.front() != '#') {
            if (line == "[Desktop Entry]") return true;
            break;
        }
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    // A Java Web Start document: its root element, after the XML declaration and any comments.
    if (lower(head).find("<jnlp") != std::string::npos) return true;
    return isExecutable(path) && !hasDataName(path);
}

}  // namespace

std::shared_ptr<CBFileOpener> CBFileOpener::shared() {
    std::lock_guard lock(openerMutex());
    return openerSlot();
}

void CBFileOpener::setShared(std::shared_ptr<CBFileOpener> opener) {
    std::lock_guard lock(openerMutex());
    openerSlot() = std::move(opener);
}

std::optional<std::string> CBFileOpener::openablePath(const std::string& linkURL, bool* isFolder, std::string* whyNot) {
    std::optional<std::string> path = platform::FileURL::toPath(linkURL);
    if (!path || path->empty()) {
        refuse(whyNot, "\"" + linkURL + "\" is not a file on this computer.");
        return std::nullopt;
    }
    std::error_code ec;
    // The target of a link decides, so a link to a program is refused like the program.
    fs::file_status status = fs::status(*path, ec);
    if (ec || !fs::exists(status)) {
        refuse(whyNot, "\"" + *path +
                           "\" cannot be found. The drive or network share it is on may not be connected, or the file "
                           "was moved or removed.");
        return std::nullopt;
    }
    if (fs::is_directory(status)) {
        if (isFolder) *isFolder = true;
        return path;
    }
    if (!fs::is_regular_file(status)) {
        refuse(whyNot, "\"" + *path + "\" is not a file or folder that can be opened.");
        return std::nullopt;
    }
    // A file whose start cannot be read cannot be told from a program.
    std::string unread;
    const std::optional<std::vector<uint8_t>> head = platform::readFileStart(*path, kProgramHeadBytes, &unread);
    if (!head) {
        refuse(whyNot, "\"" + *path + "\" could not be read (" + unread + ").");
        return std::nullopt;
    }
    if (isProgram(*path, std::string(head->begin(), head->end()))) {
        refuse(whyNot, "\"" + *path + "\" is a program, and programs are not started from the collection.");
        return std::nullopt;
    }
    if (isFolder) *isFolder = false;
    return path;
}

bool CBFileOpener::openLink(const std::string& linkURL, std::string_view headline) {
    bool isFolder = false;
    std::string whyNot;
    std::optional<std::string> path = openablePath(linkURL, &isFolder, &whyNot);
    std::shared_ptr<CBFileOpener> opener = shared();
    if (path && opener) return isFolder ? opener->openFolderInPlayer(*path) : opener->openFile(*path);
    if (!path) {
        CBAlert alert;
        alert.message = std::string(headline);
        alert.informativeText = whyNot;
        alert.buttons = {"OK"};
        alert.style = CBAlertStyle::Warning;
        (void)CBMessageService::shared().runAlert(alert);
    }
    return false;
}

}  // namespace trovex
