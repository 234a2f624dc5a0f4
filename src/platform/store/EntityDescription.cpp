/*
 * Builds an entity's own attributes and relationships through chained calls, then answers
 * questions about its place in the hierarchy and its full set of members. The building calls write
 * just the own lists and the listing keys, while the queries read the merged lists, the name maps
 * and the parent pointer. An attribute just added is therefore not yet found by attribute(). The
 * index calls search the own lists, so each must come after the add call it refers to.
 */
#include "platform/store/EntityDescription.h"

namespace trovex::platform {

EntityDescription::EntityDescription(std::string name, std::string className, std::string superentityName,
                                     bool abstract)
    : name_(std::move(name)),
      className_(std::move(className)),
      superentityName_(std::move(superentityName)),
      abstract_(abstract) {}

EntityDescription& EntityDescription::addAttribute(std::string name, AttributeType type, Value defaultValue,
                                                   bool optional, bool transient) {
    // Allocated on its own, so pointers to the description stay valid as the vector grows.
    auto a = std::make_unique<AttributeDescription>();
    a->name = std::move(name);
    a->type = type;
    a->optional = optional;
    a->transient = transient;
    a->entity = this;
    // Must follow the setting of type, which coerce switches on: the text "12" given as an
    // Integer's default is kept as the number 12.
    a->defaultValue = a->coerce(defaultValue);
    ownAttributes_.push_back(std::move(a));
    return *this;
}

// Looks at own attributes alone: an inherited or unknown name changes nothing and reports nothing.
EntityDescription& EntityDescription::indexAttribute(std::string_view name) {
    for (auto& a : ownAttributes_)
        if (a->name == name) a->indexed = true;
    return *this;
}

EntityDescription& EntityDescription::indexAttributeByKind(std::string_view name) {
    for (auto& a : ownAttributes_)
        if (a->name == name) a->kindIndexed = true;
    return *this;
}

EntityDescription& EntityDescription::indexRelationshipByKind(std::string_view name) {
    for (auto& r : ownRelationships_)
        if (r->name == name && r->isToOne()) r->keyedByKind = true;
    return *this;
}

EntityDescription& EntityDescription::indexRelationship(std::string_view name) {
    for (auto& r : ownRelationships_)
        if (r->name == name && r->isToOne()) r->keyedFromDestination = true;
    return *this;
}

// Replaces any keys given earlier instead of adding to them.
EntityDescription& EntityDescription::indexListing(std::vector<std::string> keys) {
    listingKeys_ = std::move(keys);
    return *this;
}

EntityDescription& EntityDescription::addToOne(std::string name, std::string destination, std::string inverse,
                                               DeleteRule rule) {
    auto r = std::make_unique<RelationshipDescription>();
    r->name = std::move(name);
    r->destinationName = std::move(destination);
    r->inverseName = std::move(inverse);
    r->toMany = false;
    r->deleteRule = rule;
    r->entity = this;
    ownRelationships_.push_back(std::move(r));
    return *this;
}

EntityDescription& EntityDescription::addToMany(std::string name, std::string destination, std::string inverse,
                                                DeleteRule rule) {
    addToOne(std::move(name), std::move(destination), std::move(inverse), rule);
    // back() is the relationship addToOne has just appended.
    ownRelationships_.back()->toMany = true;
    return *this;
}

// Walks up the parents comparing addresses, not names, so equally named entities of two models are
// not kin.
bool EntityDescription::isKindOfEntity(const EntityDescription& other) const {
    for (const EntityDescription* e = this; e; e = e->superentity_) {
        if (e == &other) return true;
    }
    return false;
}

std::vector<std::string> EntityDescription::attributeNames() const {
    std::vector<std::string> names;
    names.reserve(attributes_.size());
    for (const auto* a : attributes_) names.push_back(a->name);
    return names;
}

const AttributeDescription* EntityDescription::attribute(std::string_view name) const {
    // Hash and equal_to<> are transparent, so the view is looked up without building a string.
    auto it = attributeByName_.find(name);
    return it == attributeByName_.end() ? nullptr : it->second;
}

std::vector<std::string> EntityDescription::relationshipNames() const {
    std::vector<std::string> names;
    names.reserve(relationships_.size());
    for (const auto* r : relationships_) names.push_back(r->name);
    return names;
}

const RelationshipDescription* EntityDescription::relationship(std::string_view name) const {
    auto it = relationshipByName_.find(name);
    return it == relationshipByName_.end() ? nullptr : it->second;
}

std::vector<const RelationshipDescription*> EntityDescription::relationshipsWithDestination(
    const EntityDescription& e) const {
    std::vector<const RelationshipDescription*> out;
    for (const auto* r : relationships_) {
        // Kinship is tested both ways. With B below A, a relationship to A matches a question
        // about B, and one to B matches a question about A; two siblings do not match. A null
        // destination is skipped.
        if (r->destination && (e.isKindOfEntity(*r->destination) || r->destination->isKindOfEntity(e))) {
            out.push_back(r);
        }
    }
    return out;
}

}  // namespace trovex::platform
