#pragma once

#include <cstddef>
#include <string>

namespace trovex::platform {

class EntityDescription;

// What happens to the destination objects when the source object is deleted.
// Nullify removes the source from the destination's inverse; Cascade deletes the destinations too;
// Deny refuses the deletion at save while destinations remain; NoAction leaves the destinations alone.
enum class DeleteRule { Nullify, Cascade, Deny, NoAction };

// One relationship of an entity. Index is its position in the entity's relationship order (inherited first),
// the slot of its link in every managed object of the entity.
struct RelationshipDescription {
    std::string name;
    std::string destinationName;
    std::string inverseName;  // empty: no inverse
    bool toMany = false;
    DeleteRule deleteRule = DeleteRule::Nullify;
    bool optional = true;
    // A to-one asked through per kind of row (the highest value of its destinations for one entity, every saved
    // link of one entity's rows): the store keeps an index of the kind with the key.
    bool keyedByKind = false;
    // A to-one whose rows are found from their destination (a fetch asking a value of the destination reads the
    // destinations first): the store keeps an index of its key, as it does for every to-one with a to-many inverse.
    bool keyedFromDestination = false;

    // Set when the model is finalised.
    size_t index = 0;
    const EntityDescription* entity = nullptr;  // declaring entity
    const EntityDescription* destination = nullptr;
    const RelationshipDescription* inverse = nullptr;

    bool isToOne() const { return !toMany; }
    // A to-many relationship whose inverse is to-one lives in the destination's key column; every other
    // to-many relationship (many-to-many, or no inverse) is kept in a link table.
    bool usesLinkTable() const { return toMany && !(inverse && inverse->isToOne()); }
};

}  // namespace trovex::platform
