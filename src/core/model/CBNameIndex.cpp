#include "core/model/CBNameIndex.h"

#include <algorithm>

#include "platform/TextFolding.h"
#include "platform/store/FetchRequest.h"

namespace trovex {

using platform::ManagedObjectPtr;
using platform::Value;

namespace {

// The indexes open on this thread, innermost first; a context is used on one thread at a time.
thread_local CBNameIndex* tInnermost = nullptr;

}  // namespace

CBNameIndex::CBNameIndex(platform::ManagedObjectContext& context) : context_(context), previous_(tInnermost) {
    tInnermost = this;
}

CBNameIndex::~CBNameIndex() {
    // Scopes end in the reverse order they began.
    if (tInnermost == this) tInnermost = previous_;
}

CBNameIndex* CBNameIndex::activeFor(const platform::ManagedObjectContext* context) {
    if (!context) return nullptr;
    for (CBNameIndex* index = tInnermost; index; index = index->previous_) {
        if (&index->context_ == context) return index;
    }
    return nullptr;
}

std::string CBNameIndex::folded(std::string_view name) {
    // Case folded and composed: at least as coarse as both plain equality and a caseless LIKE without
    // wildcards, so every match lands in the bucket; the predicate then decides.
    return platform::TextFolding::prepared(name, true, false);
}

void CBNameIndex::fileIn(EntityIndex& index, const ManagedObjectPtr& object) {
    Value name = object->valueForKeyPath(index.keyPath);
    if (!name.isString()) return;
    auto& bucket = index.byName[folded(name.string())];
    for (const ManagedObjectPtr& held : bucket) {
        if (held == object) return;
    }
    bucket.push_back(object);
}

bool CBNameIndex::rebuild(EntityIndex& index) {
    index.byName.clear();
    platform::StoreError error;
    platform::FetchRequest request(index.entity->name());
    // The names lie behind a relationship ("Delegate.DisplayName"): read it for all the objects in one go, not
    // object by object as each name is asked for.
    if (size_t dot = index.keyPath.rfind('.'); dot != std::string::npos)
        request.setRelationshipKeyPathsForPrefetching({index.keyPath.substr(0, dot)});
    std::vector<ManagedObjectPtr> all = context_.executeFetchRequest(request, &error);
    if (error.code != platform::StoreError::None) return false;
    for (const ManagedObjectPtr& object : all) fileIn(index, object);
    index.held = context_.heldObjectCount(*index.entity);
    index.stale = false;
    return true;
}

std::optional<std::vector<ManagedObjectPtr>> CBNameIndex::find(std::string_view entityName, const std::string& keyPath,
                                                               std::string_view name,
                                                               const platform::Predicate& predicate) {
    const platform::EntityDescription* entity = context_.model().entity(entityName);
    if (!entity) return std::nullopt;
    EntityIndex& index = indexes_[{std::string(entityName), keyPath}];
    if (!index.entity) {
        index.entity = entity;
        index.keyPath = keyPath;
    }
    if ((index.stale || index.held != context_.heldObjectCount(*entity)) && !rebuild(index)) {
        index.stale = true;
        return std::nullopt;
    }
    std::vector<ManagedObjectPtr> matches;
    auto bucket = index.byName.find(folded(name));
    if (bucket == index.byName.end()) return matches;
    for (const ManagedObjectPtr& object : bucket->second) {
        // An object renamed or deleted since it was filed no longer matches.
        if (object->isDeleted() || object->managedObjectContext() != &context_) continue;
        if (predicate.evaluate(Value(std::static_pointer_cast<platform::Object>(object)))) matches.push_back(object);
    }
    return matches;
}

std::vector<const platform::EntityDescription*> CBNameIndex::entitiesRead() const {
    std::vector<const platform::EntityDescription*> entities;
    auto add = [&entities](const platform::EntityDescription* entity) {
        if (entity && std::find(entities.begin(), entities.end(), entity) == entities.end()) entities.push_back(entity);
    };
    for (const auto& [key, index] : indexes_) {
        if (index.stale) continue;
        add(index.entity);
        if (size_t dot = index.keyPath.find('.'); dot != std::string::npos)
            if (const platform::RelationshipDescription* r = index.entity->relationship(index.keyPath.substr(0, dot)))
                add(r->destination);
    }
    return entities;
}

void CBNameIndex::file(const ManagedObjectPtr& object) {
    if (!object || object->managedObjectContext() != &context_) return;
    for (auto& [key, index] : indexes_) {
        if (index.stale || !object->entity().isKindOfEntity(*index.entity)) continue;
        size_t held = context_.heldObjectCount(*index.entity);
        if (object->isInserted() && held == index.held + 1) {
            // The object just made is the one new object of the family: the index stays current.
            index.held = held;
        } else if (held != index.held) {
            // Others came or went unseen: read the family again when next asked.
            index.stale = true;
            continue;
        }
        fileIn(index, object);
    }
}

}  // namespace trovex
