#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/Value.h"
#include "platform/store/AttributeDescription.h"
#include "platform/store/RelationshipDescription.h"

namespace trovex::platform {

class ManagedObjectModel;

// An entity of the model: its name, the class its objects are made of, its parent entity and sub-entities,
// and its attributes and relationships. A sub-entity inherits every attribute and relationship of its parent;
// inherited ones come first in its order, so they keep their slots.
//
// Built through ManagedObjectModel::addEntity and the add... calls below; read-only once the model is finalised.
class EntityDescription {
public:
    EntityDescription(std::string name, std::string className, std::string superentityName, bool abstract);
    EntityDescription(const EntityDescription&) = delete;
    EntityDescription& operator=(const EntityDescription&) = delete;

    // ---- Building (before ManagedObjectModel::finalize) ----
    EntityDescription& addAttribute(std::string name, AttributeType type, Value defaultValue = Value(),
                                    bool optional = true, bool transient = false);
    EntityDescription& addTransientAttribute(std::string name, AttributeType type, Value defaultValue = Value()) {
        return addAttribute(std::move(name), type, std::move(defaultValue), true, true);
    }
    // Marks an own stored attribute as looked up one value at a time (the store keeps an index on its column).
    EntityDescription& indexAttribute(std::string_view name);
    // Marks an own stored attribute as read over every row of a kind (a search testing each value): the store keeps
    // an index of the kind and the value, so such a read reads that index alone.
    EntityDescription& indexAttributeByKind(std::string_view name);
    // Marks an own to-one relationship as asked through per kind of row (see RelationshipDescription::keyedByKind).
    EntityDescription& indexRelationshipByKind(std::string_view name);
    // Marks an own to-one relationship as followed back from its destination (see
    // RelationshipDescription::keyedFromDestination).
    EntityDescription& indexRelationship(std::string_view name);
    // Marks the rows of this entity and those below it as listed by these keys (own or inherited attributes and
    // to-one relationships, in this order): the store keeps one index of the kind and these columns, so a list
    // that reads no other column reads that index alone. The rows of one kind with one value of the first key are
    // in their own (primary key) order in it.
    EntityDescription& indexListing(std::vector<std::string> keys);
    EntityDescription& addToOne(std::string name, std::string destination, std::string inverse = {},
                                DeleteRule rule = DeleteRule::Nullify);
    EntityDescription& addToMany(std::string name, std::string destination, std::string inverse = {},
                                 DeleteRule rule = DeleteRule::Nullify);

    // ---- Introspection ----
    const std::string& name() const { return name_; }
    // The class table name of the objects' class ("CBMovie"); empty: the plain managed object.
    const std::string& className() const { return className_; }
    bool isAbstract() const { return abstract_; }
    const EntityDescription* superentity() const { return superentity_; }
    const std::vector<const EntityDescription*>& subentities() const { return subentities_; }
    // This entity and every entity below it, this one first, then depth-first in declaration order.
    const std::vector<const EntityDescription*>& selfAndDescendants() const { return family_; }
    const EntityDescription& rootEntity() const { return *root_; }
    // True when this entity is other or descends from it.
    bool isKindOfEntity(const EntityDescription& other) const;
    // A number unique within the model (declaration order), used to index per-entity tables.
    size_t entityIndex() const { return entityIndex_; }
    const ManagedObjectModel* model() const { return model_; }

    // Every attribute, inherited first, in slot order.
    const std::vector<const AttributeDescription*>& attributes() const { return attributes_; }
    std::vector<std::string> attributeNames() const;
    bool hasAttribute(std::string_view name) const { return attribute(name) != nullptr; }
    const AttributeDescription* attribute(std::string_view name) const;

    const std::vector<const RelationshipDescription*>& relationships() const { return relationships_; }
    std::vector<std::string> relationshipNames() const;
    bool hasRelationship(std::string_view name) const { return relationship(name) != nullptr; }
    const RelationshipDescription* relationship(std::string_view name) const;
    // Relationships whose destination is the given entity or one of its ancestors or descendants.
    std::vector<const RelationshipDescription*> relationshipsWithDestination(const EntityDescription& e) const;

    // The keys the entity's rows are listed by (empty for none).
    const std::vector<std::string>& listingKeys() const { return listingKeys_; }

    // Attributes and relationships declared by this entity itself.
    const std::vector<std::unique_ptr<AttributeDescription>>& ownAttributes() const { return ownAttributes_; }
    const std::vector<std::unique_ptr<RelationshipDescription>>& ownRelationships() const { return ownRelationships_; }
    const std::string& superentityName() const { return superentityName_; }

private:
    friend class ManagedObjectModel;
    struct Hash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };

    std::string name_;
    std::string className_;
    std::string superentityName_;
    bool abstract_ = false;
    size_t entityIndex_ = 0;
    const ManagedObjectModel* model_ = nullptr;
    const EntityDescription* superentity_ = nullptr;
    const EntityDescription* root_ = this;
    std::vector<const EntityDescription*> subentities_;
    std::vector<const EntityDescription*> family_;
    std::vector<std::string> listingKeys_;

    std::vector<std::unique_ptr<AttributeDescription>> ownAttributes_;
    std::vector<std::unique_ptr<RelationshipDescription>> ownRelationships_;
    std::vector<const AttributeDescription*> attributes_;
    std::vector<const RelationshipDescription*> relationships_;
    std::unordered_map<std::string, const AttributeDescription*, Hash, std::equal_to<>> attributeByName_;
    std::unordered_map<std::string, const RelationshipDescription*, Hash, std::equal_to<>> relationshipByName_;
};

}  // namespace trovex::platform
