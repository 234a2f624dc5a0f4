/*
 * Finds the resources folder and builds paths inside it. Each request asks the provider first and
 * falls back to a default folder, which is worked out once from the location of the running
 * executable. The provider sits behind a mutex, so it may be replaced while other threads ask for
 * paths.
 */
#include "core/support/CBResources.h"
#include "trovex/BuildPaths.h"

#include <filesystem>
#include <mutex>
#include <system_error>

namespace trovex::CBResources {

namespace {

std::string installedFolder() {
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    // An empty answer tells defaultFolder() to use the source tree's folder.
    if (ec || exe.empty()) return {};
    std::filesystem::path folder = exe.parent_path() / "resources";
    // Only a folder that holds the defaults list counts; a stray "resources" folder beside a test
    // program must not hide the source tree's.
    if (!std::filesystem::is_regular_file(folder / "Defaults.plist", ec)) return {};
    return folder.string();
}

const std::string& defaultFolder() {
    // Worked out on the first call and then kept, so a folder installed later is not noticed until
    // the next start.
    static const std::string folder = [] {
        std::string installed = installedFolder();
        return installed.empty() ? std::string(TROVEX_RESOURCES_DIR) : installed;
    }();
    return folder;
}

struct ProviderSlot {
    std::mutex mutex;
    FolderProvider provider;
};

ProviderSlot& slot() {
    static ProviderSlot s;
    return s;
}

}  // namespace

std::string resourcesFolder() {
    FolderProvider provider;
    {
        // The provider is copied under the lock and called after it is released, so a provider may
        // itself call setResourceFolderProvider() without deadlock.
        std::lock_guard<std::mutex> lock(slot().mutex);
        provider = slot().provider;
    }
    if (provider) {
        if (std::optional<std::string> folder = provider()) return *folder;
    }
    return defaultFolder();
}

void setResourceFolderProvider(FolderProvider provider) {
    std::lock_guard<std::mutex> lock(slot().mutex);
    slot().provider = std::move(provider);
}

std::string resourcePath(std::string_view name) {
    // The name must be relative: joining an absolute one drops the folder, so "/a.png" stays
    // "/a.png".
    return (std::filesystem::path(resourcesFolder()) / std::string(name)).string();
}

std::string iconsFolder() { return resourcesFolder() + "/icons"; }

std::string defaultsListPath() { return resourcesFolder() + "/Defaults.plist"; }

}  // namespace trovex::CBResources
