#include "core/moviemodel/CBCreditPerson.h"

#include "core/moviemodel/CBCrew.h"
#include "platform/NamedOperations.h"

namespace trovex {

const platform::ClassInfo& CBCreditPerson::staticClassInfo() {
    static const platform::ClassInfo& info = platform::ClassInfo::define(
        "CBCreditPerson", &CBPerson::staticClassInfo(), [](platform::ClassInfo& c) {
            c.factory<CBCreditPerson>();
        });
    return info;
}

CB_TO_MANY_DEF(CBCreditPerson, CBCrew, crew, "Crew")

}  // namespace trovex
