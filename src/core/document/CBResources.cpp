#include "core/document/CBResources.h"

#include <filesystem>
#include <system_error>

namespace trovex::CBResources {

namespace {

std::string installedFolder() {
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || exe.empty()) return {};
    std::filesystem::path folder = exe.parent_path() / "resources";
    // Only a folder that holds the defaults list counts; a stray "resources" folder beside a test
    // program must not hide the source tree's.
    if (!std::filesystem::is_regular_file(folder / "Defaults.plist", ec)) return {};
    return folder.string();
}

}  // namespace

std::string resourcesFolder() {
    static const std::string folder = [] {
        std::string installed = installedFolder();
        return installed.empty() ? std::string(TROVEX_RESOURCES_DIR) : installed;
    }();
    return folder;
}

std::string iconsFolder() { return resourcesFolder() + "/icons"; }

std::string defaultsListPath() { return resourcesFolder() + "/Defaults.plist"; }

}  // namespace trovex::CBResources
