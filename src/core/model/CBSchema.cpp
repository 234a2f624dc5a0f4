/*
 * Passes a model's declarations on to its entity descriptions one call at a time, attributes in
 * list order and relationships as two mirrored ends.
 */
#include "core/model/CBSchema.h"

namespace trovex::CBSchema {

void addAttributes(platform::EntityDescription& entity, std::initializer_list<Attribute> attributes) {
    for (const Attribute& a : attributes) entity.addAttribute(a.name, a.type, a.defaultValue);
}

void addTexts(platform::EntityDescription& entity, std::initializer_list<const char*> names) {
    for (const char* name : names) entity.addAttribute(name, kText);
}

namespace {

// The delete rule is this end's own; of the other end only the entity's name and the
// relationship's name are read.
void declare(const End& end, const End& other) {
    if (end.toMany) {
        end.entity.addToMany(end.name, other.entity.name(), other.name, end.rule);
    } else {
        end.entity.addToOne(end.name, other.entity.name(), other.name, end.rule);
    }
}

}  // namespace

void relate(const End& first, const End& second) {
    declare(first, second);
    declare(second, first);
}

}  // namespace trovex::CBSchema
