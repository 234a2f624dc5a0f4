#include "core/model/CBModelEnvironment.h"

#include <atomic>
#include <mutex>

namespace trovex {

namespace {

struct Providers {
    std::mutex mutex;
    CBModelEnvironment::FolderProvider coverDirectory;
    CBModelEnvironment::QueryTypeProvider queryType;
    CBModelEnvironment::TemplateContextProvider templateContext;
};

Providers& providers() {
    static Providers p;
    return p;
}

// Installed once at start-up and only read afterwards, from every thread that loads items.
std::atomic<const CBRegistries*> installedRegistries{nullptr};

std::atomic<CBUserDefinedFields*> installedFields{nullptr};

}  // namespace

CBUserDefinedFields* CBModelEnvironment::userDefinedFields() { return installedFields.load(); }

void CBModelEnvironment::setUserDefinedFields(CBUserDefinedFields* fields) { installedFields.store(fields); }

const CBRegistries* CBModelEnvironment::registries() { return installedRegistries.load(); }

void CBModelEnvironment::setRegistries(const CBRegistries* registries) { installedRegistries.store(registries); }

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

CBQueryType CBModelEnvironment::currentQueryType() {
    QueryTypeProvider provider;
    {
        std::lock_guard<std::mutex> lock(providers().mutex);
        provider = providers().queryType;
    }
    return provider ? provider() : CBQueryType{0};
}

void CBModelEnvironment::setCurrentQueryTypeProvider(QueryTypeProvider provider) {
    std::lock_guard<std::mutex> lock(providers().mutex);
    providers().queryType = std::move(provider);
}

std::optional<CBModelEnvironment::TemplateContext> CBModelEnvironment::templateContext() {
    TemplateContextProvider provider;
    {
        std::lock_guard<std::mutex> lock(providers().mutex);
        provider = providers().templateContext;
    }
    return provider ? provider() : std::nullopt;
}

void CBModelEnvironment::setTemplateContextProvider(TemplateContextProvider provider) {
    std::lock_guard<std::mutex> lock(providers().mutex);
    providers().templateContext = std::move(provider);
}

}  // namespace trovex
