#include "core/moviemodel/CBFileOpener.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string_view>
#include <system_error>

#include "core/support/CBMessageService.h"
#include "platform/FileURL.h"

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

// Whether the desktop would run the file rather than show it: a program or script by its first bytes (ELF, "#!",
// a Windows program's "MZ", a launcher's "[Desktop Entry]"), or by a name the desktop hands to a program runner.
// The execute permission says nothing: drives formatted for other systems give it to every file.
bool isProgram(const fs::path& path) {
    static constexpr std::array<std::string_view, 9> kRunnable = {".desktop", ".exe", ".msi", ".bat",     ".cmd",
                                                                  ".com",     ".jar", ".sh",  ".appimage"};
    const std::string extension = lower(path.extension().string());
    if (std::find(kRunnable.begin(), kRunnable.end(), extension) != kRunnable.end()) return true;
    std::ifstream in(path, std::ios::binary);
    std::string head(4096, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<size_t>(std::max<std::streamsize>(in.gcount(), 0)));
    if (head.starts_with("\x7f"
                         "ELF") ||
        head.starts_with("#!") || head.starts_with("MZ"))
        return true;
    // A launcher: its first line that is neither blank nor a comment opens the desktop entry.
    std::string_view text(head);
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.remove_suffix(1);
        while (!line.empty() && std::isspace(static_cast<unsigned char>(line.front()))) line.remove_prefix(1);
        if (!line.empty() && line.front() != '#') return line == "[Desktop Entry]";
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return false;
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
    if (isProgram(*path)) {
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
