#include "core/model/CBModelEnvironment.h"

#include <mutex>

namespace trovex {

namespace {

struct Providers {
    std::mutex mutex;
    CBModelEnvironment::FolderProvider coverDirectory;
};

Providers& providers() {
    static Providers p;
    return p;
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

}  // namespace trovex
