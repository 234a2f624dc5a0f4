#include "core/model/CBLink.h"

#include "core/model/CBCollectible.h"
#include "platform/NamedOperations.h"

namespace trovex {

const platform::ClassInfo& CBLink::staticClassInfo() {
    static const platform::ClassInfo& info = platform::ClassInfo::define(
        "CBLink", &CBItem::staticClassInfo(), [](platform::ClassInfo& c) {
        });
    return info;
}

CB_TO_ONE_DEF(CBLink, CBCollectible, movie, setMovie, "Movie")

}  // namespace trovex
