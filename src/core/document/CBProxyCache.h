#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/registry/CBProxyMetadata.h"
#include "platform/Object.h"
#include "platform/store/ManagedObject.h"
#include "platform/store/ManagedObjectContext.h"

namespace trovex {

// The edit window's proxies of the pick-list kinds: lists kept by kind key between its uses, and how a
// list is built from the kind's registry record. Main thread only.
class CBProxyCache {
public:
    using ProxyList = std::vector<platform::ObjectPtr>;
    // Makes the edit proxy of one object for a pick-list kind (the proxy class named by the record).
    using ProxyMaker = std::function<platform::ObjectPtr(const CBProxyMetadata&, const platform::ManagedObjectPtr&)>;

    // The list kept under key; nullptr when none is.
    const ProxyList* find(std::string_view key) const;
    // Keeps a list under key; nullopt removes the key.
    void store(std::optional<ProxyList> proxies, std::string_view key);
    void reset() { lists_.clear(); }
    void resetKey(std::string_view key);

    // A new list (not kept) for the kind's record: one proxy per object of the record's entity in context,
    // sorted by the display name. nullopt for a null record; empty when the model has no such entity
    // (logged) or the entity no objects. Raises "ProxyMakerMissing" when proxies are due and no maker is set.
    static std::optional<ProxyList> build(const CBProxyMetadata& metadata, std::string_view key,
                                          platform::ManagedObjectContext& context);
    // How proxies are made; set by the edit window's subsystem.
    static void setProxyMaker(ProxyMaker maker);

private:
    std::map<std::string, ProxyList, std::less<>> lists_;
};

}  // namespace trovex
