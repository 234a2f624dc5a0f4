#include "core/model/CBOnlineLink.h"

#include "platform/NamedOperations.h"

namespace trovex {

const platform::ClassInfo& CBOnlineLink::staticClassInfo() {
    static const platform::ClassInfo& info = platform::ClassInfo::define(
        "CBOnlineLink", &CBLink::staticClassInfo(), [](platform::ClassInfo& c) {
            c.factory<CBOnlineLink>();
        });
    return info;
}


}  // namespace trovex
