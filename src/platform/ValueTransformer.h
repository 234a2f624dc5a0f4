#pragma once

#include <memory>
#include <string_view>

#include "platform/Object.h"
#include "platform/Value.h"

namespace trovex::platform {

// Turns a value into another (a stored number into a display text, an icon or a validated text) and,
// where the subclass allows it, back. Transformers are named by their class name in tables and bindings
// and made through the class table (see NamedOperations.h): named() answers a new instance.
//
// Both directions take and answer any value, null included; a value a transformer cannot take answers
// null. Key-value coding reaches them as "transformedValue:" and "reverseTransformedValue:".
class ValueTransformer : public Object {
    TROVEX_CLASS_INFO
public:
    // The kind of value transformedValue answers.
    enum class ResultClass { Number, Text, Array, Image };

    virtual ResultClass transformedValueClass() const = 0;
    virtual bool allowsReverseTransformation() const { return false; }
    virtual Value transformedValue(const Value& value) const = 0;
    // Null unless the subclass allows reverse transformation.
    virtual Value reverseTransformedValue(const Value& value) const { return Value(); }

    // A new transformer of the class of that name; null when the class is unknown or is not a transformer.
    static std::shared_ptr<ValueTransformer> named(std::string_view className);
};

}  // namespace trovex::platform
