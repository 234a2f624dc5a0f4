/*
 * Enters the name row class of pick-list values into the class table, with a factory to create its
 * objects and CBNameRow as its parent.
 */
#include "core/model/CBLookupItemDelegate.h"

#include "platform/NamedOperations.h"

namespace trovex {

const platform::ClassInfo& CBLookupItemDelegate::staticClassInfo() {
    static const platform::ClassInfo& info =
        platform::ClassInfo::define("CBLookupItemDelegate", &CBNameRow::staticClassInfo(),
                                    [](platform::ClassInfo& c) { c.factory<CBLookupItemDelegate>(); });
    return info;
}

}  // namespace trovex
