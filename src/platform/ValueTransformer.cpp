/*
 * Publishes the transformer base class to lookups by key text, so that both directions and the
 * reversal flag can be reached by name, and makes transformers from a class name.
 */
#include "platform/ValueTransformer.h"

#include "platform/NamedOperations.h"

namespace trovex::platform {

const ClassInfo& ValueTransformer::staticClassInfo() {
    static const ClassInfo& info =
        ClassInfo::define("NSValueTransformer", &Object::staticClassInfo(), [](ClassInfo& c) {
            // Performed without arguments, this transforms null; arguments after the first are
            // ignored.
            c.operation("transformedValue:", [](ValueTransformer& self, const std::vector<Value>& args) {
                return self.transformedValue(args.empty() ? Value() : args[0]);
            });
            c.operation("reverseTransformedValue:", [](ValueTransformer& self, const std::vector<Value>& args) {
                return self.reverseTransformedValue(args.empty() ? Value() : args[0]);
            });
            c.getter("allowsReverseTransformation",
                     [](const ValueTransformer& self) { return self.allowsReverseTransformation(); });
        });
    return info;
}

std::shared_ptr<ValueTransformer> ValueTransformer::named(std::string_view className) {
    // The cast gives null for an object that is not a transformer.
    return std::dynamic_pointer_cast<ValueTransformer>(makeObject(className));
}

}  // namespace trovex::platform
