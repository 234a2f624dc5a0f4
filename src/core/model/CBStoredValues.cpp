/*
 * Each access finds the attribute by name in the object's entity, then uses its index into the
 * object's values; text and date read through get, so an unknown key reaches them as null.
 */
#include "core/model/CBStoredValues.h"

namespace trovex::CBStoredValues {

using platform::Value;

const Value& get(const platform::ManagedObject& object, std::string_view key) {
    // Static because get returns a reference, which must outlive the call.
    static const Value kNull;
    const platform::AttributeDescription* a = object.entity().attribute(key);
    return a ? object.attributeValue(a->index) : kNull;
}

void set(platform::ManagedObject& object, const Value& value, std::string_view key) {
    if (const platform::AttributeDescription* a = object.entity().attribute(key))
        object.setAttributeValue(value, a->index);
}

std::string text(const platform::ManagedObject& object, std::string_view key) { return get(object, key).stringValue(); }

std::optional<platform::Date> date(const platform::ManagedObject& object, std::string_view key) {
    const Value& v = get(object, key);
    if (!v.isDate()) return std::nullopt;
    return v.date();
}

}  // namespace trovex::CBStoredValues
