/*
 * Publishes the parameter's two texts to key-value coding as ParamName and ParamValue and
 * registers a factory for the class; both setters take an optional, so that a text can be made
 * absent again by name.
 */
#include "core/model/CBImageParam.h"

#include "platform/NamedOperations.h"

namespace trovex {

const platform::ClassInfo& CBImageParam::staticClassInfo() {
    static const platform::ClassInfo& info =
        platform::ClassInfo::define("CBImageParam", &platform::Object::staticClassInfo(), [](platform::ClassInfo& c) {
            c.factory<CBImageParam>();
            c.property(
                "ParamName", [](const CBImageParam& self) { return self.paramName(); },
                [](CBImageParam& self, const std::optional<std::string>& name) { self.setParamName(name); });
            c.property(
                "ParamValue", [](const CBImageParam& self) { return self.paramValue(); },
                [](CBImageParam& self, const std::optional<std::string>& value) { self.setParamValue(value); });
        });
    return info;
}

}  // namespace trovex
