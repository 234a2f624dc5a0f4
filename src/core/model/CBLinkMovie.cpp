/*
 * Registers the concrete link class, with a factory on top of what CBLink registers, and copies
 * links together with their movie.
 */
#include "core/model/CBLinkMovie.h"

#include "core/model/CBCollectible.h"
#include "platform/NamedOperations.h"

namespace trovex {

const platform::ClassInfo& CBLinkMovie::staticClassInfo() {
    static const platform::ClassInfo& info = platform::ClassInfo::define(
        "CBLinkMovie", &CBLink::staticClassInfo(), [](platform::ClassInfo& c) { c.factory<CBLinkMovie>(); });
    return info;
}

platform::ManagedObjectPtr CBLinkMovie::duplicate(const CBLink& link, platform::ManagedObjectContext* context) {
    platform::ManagedObjectPtr copy = CBItem::duplicate(link, context);
    // The movie is set here explicitly; the cast skips this step when the copy is null or no
    // CBLink.
    if (auto* copied = dynamic_cast<CBLink*>(copy.get())) copied->setMovie(link.movie());
    return copy;
}

}  // namespace trovex
