#include "core/moviemodel/CBFeature.h"

#include <algorithm>
#include "core/moviemodel/CBDisc.h"
#include "core/moviemodel/CBMovie.h"
#include "platform/NamedOperations.h"

namespace trovex {

const platform::ClassInfo& CBFeature::staticClassInfo() {
    static const platform::ClassInfo& info =
        platform::ClassInfo::define("CBFeature", &CBLookupItem::staticClassInfo(), [](platform::ClassInfo& c) {
            c.factory<CBFeature>();
            c.getter("Movies", [](const CBFeature& self) { return self.collectibles(); });
            c.setter("setMovies:", [](CBFeature&, const platform::Value&) {});
        });
    return info;
}

CB_TO_MANY_DEF(CBFeature, CBDisc, discs, "Discs")

platform::Value CBFeature::collectibles() const {
    platform::Value::Array out;
    for (CBMovie* movie : movies()) out.push_back(platform::Value(movie->as<platform::Object>()));
    return platform::Value(std::move(out));
}

std::vector<CBMovie*> CBFeature::movies() const {
    std::vector<CBMovie*> out;
    for (CBDisc* disc : discs()) {
        CBMovie* movie = disc->movie();
        if (movie && std::find(out.begin(), out.end(), movie) == out.end()) out.push_back(movie);
    }
    return out;
}

}  // namespace trovex
