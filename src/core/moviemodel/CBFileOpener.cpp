#include "core/moviemodel/CBFileOpener.h"

#include <filesystem>
#include <mutex>
#include <system_error>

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
}  // namespace

std::shared_ptr<CBFileOpener> CBFileOpener::shared() {
    std::lock_guard lock(openerMutex());
    return openerSlot();
}

void CBFileOpener::setShared(std::shared_ptr<CBFileOpener> opener) {
    std::lock_guard lock(openerMutex());
    openerSlot() = std::move(opener);
}

std::optional<std::string> CBFileOpener::openablePath(const std::string& linkURL, bool* isFolder) {
    std::optional<std::string> path = platform::FileURL::toPath(linkURL);
    if (!path || path->empty()) return std::nullopt;
    std::error_code ec;
    // The target of a link decides, so a link to a program is refused like the program.
    fs::file_status status = fs::status(*path, ec);
    if (ec) return std::nullopt;
    if (fs::is_directory(status)) {
        if (isFolder) *isFolder = true;
        return path;
    }
    if (!fs::is_regular_file(status)) return std::nullopt;
    constexpr fs::perms anyExecute = fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
    if ((status.permissions() & anyExecute) != fs::perms::none) return std::nullopt;
    if (isFolder) *isFolder = false;
    return path;
}

}  // namespace trovex
