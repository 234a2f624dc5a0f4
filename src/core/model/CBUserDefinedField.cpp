#include "core/model/CBUserDefinedField.h"

#include "platform/NamedOperations.h"

namespace trovex {

const platform::ClassInfo& CBUserDefinedField::staticClassInfo() {
    static const platform::ClassInfo& info = platform::ClassInfo::define(
        "CBUserDefinedField", &platform::ManagedObject::staticClassInfo(), [](platform::ClassInfo& c) {
            c.factory<CBUserDefinedField>();
        });
    return info;
}


}  // namespace trovex
