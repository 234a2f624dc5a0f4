#pragma once

#include <cstddef>
#include <string>

#include "platform/Value.h"

namespace trovex::platform {

class EntityDescription;

// The storage kind of an attribute; each maps to one SQLite column type.
enum class AttributeType { Integer, Double, Boolean, String, Date, Data };

const char* attributeTypeName(AttributeType type);

// One attribute of an entity. Index is its position in the entity's attribute order (inherited attributes
// first), which is also the slot of its value in every managed object of the entity and its sub-entities.
struct AttributeDescription {
    std::string name;
    AttributeType type = AttributeType::String;
    Value defaultValue;  // set on insertion; null for none
    bool optional = true;
    bool transient = false;                     // kept in memory only, never written to the store
    bool indexed = false;                       // looked up one value at a time: the store keeps an index on it
    bool kindIndexed = false;                   // read with the kind of row: an index of the kind and the value
    size_t index = 0;                           // slot in the entity's attribute order (set by the model)
    const EntityDescription* entity = nullptr;  // the declaring entity (set by the model)

    // Converts a value to this attribute's kind (text "12" into 12 for an integer, a number into text, ...);
    // null stays null.
    Value coerce(const Value& value) const;
};

}  // namespace trovex::platform
