/*
 * Describes the storage device to the class registry and derives its movies from its discs. The
 * "Movies" getter calls collectibles(), which wraps the list that movies() builds, so both give
 * the same movies in the same order. Nothing is cached: each call walks the discs again.
 */
#include "core/moviemodel/CBStorageDevice.h"

#include <algorithm>
#include "core/moviemodel/CBDisc.h"
#include "core/moviemodel/CBMovie.h"
#include "platform/NamedOperations.h"

namespace trovex {

const platform::ClassInfo& CBStorageDevice::staticClassInfo() {
    static const platform::ClassInfo& info =
        platform::ClassInfo::define("CBStorageDevice", &CBLookupItem::staticClassInfo(), [](platform::ClassInfo& c) {
            c.factory<CBStorageDevice>();
            c.getter("Movies", [](const CBStorageDevice& self) { return self.collectibles(); });
        });
    return info;
}

CB_TO_MANY_DEF(CBStorageDevice, CBDisc, discs, "Discs")

platform::Value CBStorageDevice::collectibles() const {
    platform::Value::Array out;
    for (CBMovie* movie : movies()) out.push_back(platform::Value(movie->as<platform::Object>()));
    return platform::Value(std::move(out));
}

std::vector<CBMovie*> CBStorageDevice::movies() const {
    std::vector<CBMovie*> out;
    for (CBDisc* disc : discs()) {
        CBMovie* movie = disc->movie();
        // Several discs of one movie yield it once, at the place of its first disc: discs of A, B,
        // A give A, B. A disc without a movie adds nothing.
        if (movie && std::find(out.begin(), out.end(), movie) == out.end()) out.push_back(movie);
    }
    return out;
}

std::string CBStorageDevice::description() const {
    return className() + " (" + displayName() + ") (Use Count: " + std::to_string(used()) + ")";
}

}  // namespace trovex
