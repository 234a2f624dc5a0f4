#include "core/moviemodel/CBActor.h"

#include "core/moviemodel/CBCast.h"
#include "platform/NamedOperations.h"

namespace trovex {

const platform::ClassInfo& CBActor::staticClassInfo() {
    static const platform::ClassInfo& info = platform::ClassInfo::define(
        "CBActor", &CBPerson::staticClassInfo(), [](platform::ClassInfo& c) {
            c.factory<CBActor>();
        });
    return info;
}

CB_TO_MANY_DEF(CBActor, CBCast, casts, "Casts")

}  // namespace trovex
