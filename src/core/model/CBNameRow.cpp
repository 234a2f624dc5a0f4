/*
 * Registers the row class beneath CBItem; the setup callback is empty, so it adds no factory or
 * keys.
 */
#include "core/model/CBNameRow.h"

#include "platform/NamedOperations.h"

namespace trovex {

const platform::ClassInfo& CBNameRow::staticClassInfo() {
    static const platform::ClassInfo& info =
        platform::ClassInfo::define("CBNameRow", &CBItem::staticClassInfo(), [](platform::ClassInfo&) {});
    return info;
}

}  // namespace trovex
