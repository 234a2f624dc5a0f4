#include "core/model/CBModelEnvironment.h"

#include <filesystem>
#include <mutex>
#include <system_error>

namespace trovex {

namespace {

struct Providers {
    std::mutex mutex;
    CBModelEnvironment::FolderProvider coverDirectory;
    CBModelEnvironment::FolderProvider resourceFolder;
};

Providers& providers() {
    static Providers p;
    return p;
}

std::string programResourceFolder() {
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return "resources";
    return (exe.parent_path() / "resources").string();
}

}  // namespace

std::optional<std::string> CBModelEnvironment::internalCoverDirectory() {
    FolderProvider provider;
    {
        std::lock_guard<std::mutex> lock(providers().mutex);
        provider = providers().coverDirectory;
    }
    return provider ? provider() : std::nullopt;
}

void CBModelEnvironment::setInternalCoverDirectoryProvider(FolderProvider provider) {
    std::lock_guard<std::mutex> lock(providers().mutex);
    providers().coverDirectory = std::move(provider);
}

std::string CBModelEnvironment::resourcePath(std::string_view name) {
    FolderProvider provider;
    {
        std::lock_guard<std::mutex> lock(providers().mutex);
        provider = providers().resourceFolder;
    }
    std::optional<std::string> folder = provider ? provider() : std::nullopt;
    std::filesystem::path base = folder ? std::filesystem::path(*folder) : std::filesystem::path(programResourceFolder());
    return (base / std::string(name)).string();
}

void CBModelEnvironment::setResourceFolderProvider(FolderProvider provider) {
    std::lock_guard<std::mutex> lock(providers().mutex);
    providers().resourceFolder = std::move(provider);
}

}  // namespace trovex
