/*
 * Registers the person's name row class under CBNameRow with its factory; the name accessors
 * themselves are defined inline in the class.
 */
#include "core/model/CBPersonDelegate.h"

#include "platform/NamedOperations.h"

namespace trovex {

const platform::ClassInfo& CBPersonDelegate::staticClassInfo() {
    static const platform::ClassInfo& info =
        platform::ClassInfo::define("CBPersonDelegate", &CBNameRow::staticClassInfo(),
                                    [](platform::ClassInfo& c) { c.factory<CBPersonDelegate>(); });
    return info;
}

}  // namespace trovex
