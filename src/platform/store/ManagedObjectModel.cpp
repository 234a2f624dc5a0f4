/*
 * Holds the entities of a data model and links them into a checked graph. Entities are added
 * first, naming their parents, destinations and inverses as text; finalize then turns those names
 * into pointers, in passes that build on one another. It stops at the first mistake with a
 * message, and only a complete run marks the model as finalized.
 */
#include "platform/store/ManagedObjectModel.h"

#include <cctype>
#include <functional>
#include <set>

namespace trovex::platform {

namespace {

// Names become quoted SQL identifiers and key-value coding keys: a letter, then letters, digits or underscores.
bool isValidName(const std::string& name) {
    // The cast matters because the character functions are undefined for negative values, which a
    // plain char can hold.
    if (name.empty() || !std::isalpha(static_cast<unsigned char>(name[0]))) return false;
    for (char c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
    }
    return true;
}

// Answers false in every case, so a check can report and leave in one return statement.
bool setError(std::string* error, std::string text) {
    if (error) *error = std::move(text);
    return false;
}

}  // namespace

ManagedObjectModel::ManagedObjectModel(int64_t version) : version_(version) {}

EntityDescription& ManagedObjectModel::addEntity(std::string name, std::string className, std::string superentityName,
                                                 bool abstract) {
    // Each entity is allocated on its own, so the returned reference stays valid while the list
    // grows.
    entities_.push_back(std::make_unique<EntityDescription>(std::move(name), std::move(className),
                                                            std::move(superentityName), abstract));
    EntityDescription& e = *entities_.back();
    e.model_ = this;
    return e;
}

const EntityDescription* ManagedObjectModel::entity(std::string_view name) const {
    for (const auto& e : entities_) {
        if (e->name_ == name) return e.get();
    }
    return nullptr;
}

std::vector<std::string> ManagedObjectModel::entityNames() const {
    std::vector<std::string> names;
    for (const auto& e : entities_) names.push_back(e->name_);
    return names;
}

bool ManagedObjectModel::finalize(std::string* error) {
    // A second run would add every subentity to its parent again, so a finalized model returns at
    // once.
    if (finalized_) return true;
    std::set<std::string, std::less<>> names;
    for (size_t i = 0; i < entities_.size(); ++i) {
        EntityDescription& e = *entities_[i];
        if (!isValidName(e.name_)) return setError(error, "Invalid entity name \"" + e.name_ + "\"");
        if (!names.insert(e.name_).second) return setError(error, "Entity \"" + e.name_ + "\" is declared twice");
        e.entityIndex_ = i;
    }
    for (const std::string& table : keyedTextTables_) {
        // The leading underscore keeps these tables apart from entities, whose names start with a
        // letter. "_notes" passes, while "_" and "__notes" do not, and a repeated table fails at
        // the insert.
        if (table.size() < 2 || table[0] != '_' || !isValidName(table.substr(1)) || !names.insert(table).second)
            return setError(error, "Invalid keyed text table \"" + table + "\"");
    }
    // Parents.
    for (auto& up : entities_) {
        EntityDescription& e = *up;
        if (e.superentityName_.empty()) continue;
        const EntityDescription* parent = entity(e.superentityName_);
        if (!parent) {
            return setError(error, "Entity \"" + e.name_ + "\" has unknown parent \"" + e.superentityName_ + "\"");
        }
        e.superentity_ = parent;
        // The lookup hands out const pointers, but the entities belong to this model, which may
        // still change them here.
        const_cast<EntityDescription*>(parent)->subentities_.push_back(&e);
    }
    for (auto& up : entities_) {
        size_t depth = 0;
        const EntityDescription* root = up.get();
        while (root->superentity_) {
            root = root->superentity_;
            // A chain without a loop has fewer steps than there are entities: with three entities
            // at most two, so a fourth step proves a loop. The recursive passes below rely on this
            // check to come to an end.
            if (++depth > entities_.size()) return setError(error, "Entity \"" + up->name_ + "\" descends from itself");
        }
        up->root_ = root;
    }
    // Attribute and relationship order, parents first.
    std::function<bool(EntityDescription&)> layout = [&](EntityDescription& e) -> bool {
        // Inherited descriptions are shared with the parent, not copied, and come first, so their
        // index is the same in every descendant. If the parent has three attributes, the child's
        // first own attribute gets index 3.
        if (e.superentity_) {
            e.attributes_ = e.superentity_->attributes_;
            e.relationships_ = e.superentity_->relationships_;
            e.attributeByName_ = e.superentity_->attributeByName_;
            e.relationshipByName_ = e.superentity_->relationshipByName_;
        }
        for (auto& a : e.ownAttributes_) {
            if (!isValidName(a->name))
                return setError(error, "Invalid attribute name \"" + a->name + "\" in " + e.name_);
            // The maps already hold the inherited names, so redeclaring a parent's attribute is
            // refused too, as is a relationship named like an attribute.
            if (e.attributeByName_.count(a->name) || e.relationshipByName_.count(a->name)) {
                return setError(error, "\"" + a->name + "\" is declared twice in entity \"" + e.name_ + "\"");
            }
            a->index = e.attributes_.size();
            e.attributes_.push_back(a.get());
            e.attributeByName_.emplace(a->name, a.get());
        }
        for (auto& r : e.ownRelationships_) {
            if (!isValidName(r->name)) {
                return setError(error, "Invalid relationship name \"" + r->name + "\" in " + e.name_);
            }
            if (e.attributeByName_.count(r->name) || e.relationshipByName_.count(r->name)) {
                return setError(error, "\"" + r->name + "\" is declared twice in entity \"" + e.name_ + "\"");
            }
            r->index = e.relationships_.size();
            e.relationships_.push_back(r.get());
            e.relationshipByName_.emplace(r->name, r.get());
        }
        for (const EntityDescription* sub : e.subentities_) {
            if (!layout(const_cast<EntityDescription&>(*sub))) return false;
        }
        return true;
    };
    // Starting at the roots and going down ensures that a parent's lists are complete before a
    // child copies them.
    for (auto& up : entities_) {
        if (!up->superentity_ && !layout(*up)) return false;
    }
    // Families (self and descendants, depth-first).
    std::function<void(const EntityDescription&, std::vector<const EntityDescription*>&)> family =
        [&](const EntityDescription& e, std::vector<const EntityDescription*>& out) {
            out.push_back(&e);
            for (const EntityDescription* sub : e.subentities_) family(*sub, out);
        };
    // Each family starts with the entity itself. If A has children B and C, and B has a child D,
    // A's family is A, B, D, C.
    for (auto& up : entities_) family(*up, up->family_);
    // Destinations and inverses.
    for (auto& up : entities_) {
        for (auto& r : up->ownRelationships_) {
            r->destination = entity(r->destinationName);
            if (!r->destination) {
                return setError(error, "Relationship \"" + up->name_ + "." + r->name + "\" has unknown destination \"" +
                                           r->destinationName + "\"");
            }
        }
    }
    // A separate pass, because the check below follows the inverse's own destination, which may
    // belong to an entity later in the list.
    for (auto& up : entities_) {
        for (auto& r : up->ownRelationships_) {
            if (r->inverseName.empty()) continue;
            const RelationshipDescription* inv = r->destination->relationship(r->inverseName);
            if (!inv) {
                return setError(error, "Relationship \"" + up->name_ + "." + r->name + "\" has unknown inverse \"" +
                                           r->inverseName + "\"");
            }
            // Both sides must name each other, and the inverse may point at this entity or at one
            // of its ancestors. A relationship that names no inverse was skipped above and keeps
            // none.
            if (inv->inverseName != r->name || !up->isKindOfEntity(*inv->destination)) {
                return setError(error, "Relationship \"" + up->name_ + "." + r->name + "\" and its inverse \"" +
                                           r->destination->name_ + "." + inv->name + "\" do not point at each other");
            }
            r->inverse = inv;
        }
    }
    // The list follows the order of addition, so an entity's position here equals its
    // entityIndex_.
    entityList_.clear();
    for (auto& up : entities_) entityList_.push_back(up.get());
    finalized_ = true;
    return true;
}

}  // namespace trovex::platform
