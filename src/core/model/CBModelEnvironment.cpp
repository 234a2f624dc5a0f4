#include "core/model/CBModelEnvironment.h"

#include <atomic>
#include <mutex>

#include "platform/UserDefaults.h"

namespace trovex {

namespace {

struct Providers {
    std::mutex mutex;
    CBModelEnvironment::FolderProvider coverDirectory;
    CBModelEnvironment::QueryTypeProvider queryType;
    CBModelEnvironment::RecordServices record;
};

Providers& providers() {
    static Providers p;
    return p;
}

// Installed once at start-up and only read afterwards, from every thread that loads items.
std::atomic<const CBRegistries*> installedRegistries{nullptr};

std::atomic<CBUserDefinedFields*> installedFields{nullptr};

std::atomic<bool> insertsBlocked{false};

CBModelEnvironment::RecordServices recordServices() {
    std::lock_guard<std::mutex> lock(providers().mutex);
    return providers().record;
}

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

// ---- Collectible record ----

void CBModelEnvironment::setRecordServices(RecordServices services) {
    std::lock_guard<std::mutex> lock(providers().mutex);
    providers().record = std::move(services);
}

std::optional<int64_t> CBModelEnvironment::indexNumber() {
    RecordServices services = recordServices();
    return services.indexNumber ? services.indexNumber() : std::nullopt;
}

void CBModelEnvironment::setIndexNumber(int64_t number) {
    RecordServices services = recordServices();
    if (services.setIndexNumber) services.setIndexNumber(number);
}

bool CBModelEnvironment::autoIncrementIndexNumber() {
    RecordServices services = recordServices();
    if (services.autoIncrementIndexNumber) return services.autoIncrementIndexNumber();
    return platform::UserDefaults::standard().boolForKey("kPreferencesAutoIncrementIndexNumber");
}

void CBModelEnvironment::resetProxyForKey(std::string_view key) {
    RecordServices services = recordServices();
    if (services.resetProxyForKey) services.resetProxyForKey(key);
}

bool CBModelEnvironment::blockAwakeFromInsert() { return insertsBlocked.load(); }

void CBModelEnvironment::setBlockAwakeFromInsert(bool block) { insertsBlocked.store(block); }

}  // namespace trovex
