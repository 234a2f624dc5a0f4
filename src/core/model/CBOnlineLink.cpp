/*
 * Registers the link class under CBLink and builds its descriptive text from the link and its
 * movie.
 */
#include "core/model/CBOnlineLink.h"

#include "core/model/CBCollectible.h"
#include "platform/NamedOperations.h"

namespace trovex {

const platform::ClassInfo& CBOnlineLink::staticClassInfo() {
    static const platform::ClassInfo& info = platform::ClassInfo::define(
        "CBOnlineLink", &CBLink::staticClassInfo(), [](platform::ClassInfo& c) { c.factory<CBOnlineLink>(); });
    return info;
}

std::string CBOnlineLink::description() const {
    // A link can be without a movie; the text then ends in "(Movie: (null))".
    CBCollectible* owner = movie();
    return className() + " (" + CBLink::description() + ") (Movie: " + (owner ? owner->description() : "(null)") + ")";
}

}  // namespace trovex
