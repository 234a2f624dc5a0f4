/*
 * Keeps lists of edit proxies by kind key and builds new ones from the objects of a store. build
 * neither looks into the kept lists nor adds to them, so a caller that wants its result kept hands
 * it to store. The lists belong to one cache object, while the proxy maker is shared by the whole
 * program.
 */
#include "core/document/CBProxyCache.h"

#include <iostream>

#include "core/model/CBItem.h"
#include "platform/Exception.h"
#include "platform/SortDescriptor.h"
#include "platform/store/FetchRequest.h"

namespace trovex {

namespace {

CBProxyCache::ProxyMaker& proxyMaker() {
    static CBProxyCache::ProxyMaker maker;
    return maker;
}

}  // namespace

// The pointer leads into the map: it survives storing under other keys, but not the removal of its
// own.
const CBProxyCache::ProxyList* CBProxyCache::find(std::string_view key) const {
    auto it = lists_.find(key);
    return it == lists_.end() ? nullptr : &it->second;
}

void CBProxyCache::store(std::optional<ProxyList> proxies, std::string_view key) {
    if (!proxies) {
        resetKey(key);
        return;
    }
    lists_[std::string(key)] = std::move(*proxies);
}

void CBProxyCache::resetKey(std::string_view key) {
    auto it = lists_.find(key);
    if (it != lists_.end()) lists_.erase(it);
}

void CBProxyCache::setProxyMaker(ProxyMaker maker) { proxyMaker() = std::move(maker); }

std::optional<CBProxyCache::ProxyList> CBProxyCache::build(const CBProxyMetadata& metadata, std::string_view key,
                                                           platform::ManagedObjectContext& context) {
    if (CBProxyMetadataIsNull(metadata)) return std::nullopt;
    ProxyList proxies;
    std::string entity = metadata.entityName.value_or("");
    if (!context.model().entity(entity)) {
        std::cerr << "Entity with name " << entity << " does not exist!" << std::endl;
        return proxies;
    }
    // Tags keep their names themselves; the other pick lists in their name rows.
    std::string sortKey = CBItem::namePropertyKeyPath(*context.model().entity(entity), "DisplayName");
    platform::FetchRequest request(entity, std::nullopt, {platform::SortDescriptor(sortKey, true)});
    std::vector<platform::ManagedObjectPtr> objects = context.executeFetchRequest(request);
    // Comes before the maker check, so an entity without objects gives an empty list even when no
    // maker is set.
    if (objects.empty()) return proxies;
    if (!proxyMaker())
        throw platform::Exception("ProxyMakerMissing", "No maker of edit proxies is installed for " +
                                                           metadata.proxyClassName.value_or(std::string(key)));
    // An object for which the maker answers null is left out, so the list can be shorter than the
    // fetch.
    for (const platform::ManagedObjectPtr& object : objects)
        if (platform::ObjectPtr proxy = proxyMaker()(metadata, object)) proxies.push_back(std::move(proxy));
    return proxies;
}

}  // namespace trovex
