#pragma once

#include <initializer_list>
#include <string>

#include "platform/store/EntityDescription.h"

// Helpers for declaring entities, shared by the base model (CBModel) and the product models: attribute lists
// in one call and both ends of a relationship in one statement.
namespace trovex::CBSchema {

inline constexpr platform::AttributeType kText = platform::AttributeType::String;
inline constexpr platform::AttributeType kInteger = platform::AttributeType::Integer;
inline constexpr platform::AttributeType kDouble = platform::AttributeType::Double;
inline constexpr platform::AttributeType kBool = platform::AttributeType::Boolean;
inline constexpr platform::AttributeType kDate = platform::AttributeType::Date;
inline constexpr platform::AttributeType kData = platform::AttributeType::Data;

struct Attribute {
    const char* name;
    platform::AttributeType type;
    platform::Value defaultValue = platform::Value();  // set on insertion; null for none
};

// Stored attributes, in the order given.
void addAttributes(platform::EntityDescription& entity, std::initializer_list<Attribute> attributes);
// Text attributes, in the order given.
void addTexts(platform::EntityDescription& entity, std::initializer_list<const char*> names);

// One end of a relationship: the entity it is declared on, its name there, to-one or to-many, and what
// deleting an object of that entity does to the objects at the other end.
struct End {
    platform::EntityDescription& entity;
    std::string name;
    bool toMany;
    platform::DeleteRule rule;
};
inline End toOne(platform::EntityDescription& entity, std::string name,
                 platform::DeleteRule rule = platform::DeleteRule::Nullify) {
    return {entity, std::move(name), false, rule};
}
inline End toMany(platform::EntityDescription& entity, std::string name,
                  platform::DeleteRule rule = platform::DeleteRule::Nullify) {
    return {entity, std::move(name), true, rule};
}

// A relationship and its inverse: each end is declared on its entity with the other end as its inverse,
// the first end first.
void relate(const End& first, const End& second);

}  // namespace trovex::CBSchema
