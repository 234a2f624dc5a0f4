#include "core/model/CBLinkMovie.h"

#include "platform/NamedOperations.h"

namespace trovex {

const platform::ClassInfo& CBLinkMovie::staticClassInfo() {
    static const platform::ClassInfo& info = platform::ClassInfo::define(
        "CBLinkMovie", &CBLink::staticClassInfo(), [](platform::ClassInfo& c) {
            c.factory<CBLinkMovie>();
        });
    return info;
}


}  // namespace trovex
