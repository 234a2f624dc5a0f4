/*
 * Names attribute types and converts values to an attribute's own type. coerce returns null and
 * already matching values untouched, then converts by the target type. A value with no conversion
 * comes back with its own type, so callers cannot take the result's type for granted.
 */
#include "platform/store/AttributeDescription.h"

namespace trovex::platform {

const char* attributeTypeName(AttributeType type) {
    switch (type) {
        case AttributeType::Integer: return "integer";
        case AttributeType::Double: return "double";
        case AttributeType::Boolean: return "boolean";
        case AttributeType::String: return "string";
        case AttributeType::Date: return "date";
        case AttributeType::Data: return "data";
    }
    // Reached only by a number outside the enumeration, since each enumerator returns above.
    return "unknown";
}

Value AttributeDescription::coerce(const Value& value) const {
    if (value.isNull()) return value;
    switch (type) {
        case AttributeType::Integer:
            if (value.isInteger()) return value;
            // integerValue truncates doubles and clamps those out of range (nan: 0).
            return Value(value.integerValue());
        case AttributeType::Double:
            if (value.isDouble()) return value;
            return Value(value.doubleValue());
        case AttributeType::Boolean:
            if (value.isBool()) return value;
            return Value(value.boolValue());
        case AttributeType::String:
            if (value.isString()) return value;
            if (value.isNumber()) return Value(value.stringValue());
            return value;  // other kinds are kept as given rather than mangled
        case AttributeType::Date:
            if (value.isDate()) return value;
            // The number goes straight to Date's constructor. Text is not parsed, so "2020" stays
            // a text.
            if (value.isNumber()) return Value(Date(value.doubleValue()));
            return value;
        case AttributeType::Data:
            if (value.isData()) return value;
            // Copies the text byte for byte, with no decoding: "AB" becomes the two bytes 65 and
            // 66.
            if (value.isString()) return Value(Bytes(value.string().begin(), value.string().end()));
            return value;
    }
    return value;
}

}  // namespace trovex::platform
