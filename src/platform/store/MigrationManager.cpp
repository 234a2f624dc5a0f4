/*
 * Runs a mapping model over an open source store and fills a new one in two passes. The first pass
 * lets a policy make destination objects and records which source each came from; the second reads
 * those records to turn source relationships into destination ones. Both passes and the lookups
 * share the links and the current mapping, so the relationship lookup works only while a mapping's
 * step is running. Faults in the mapping model are thrown from deep inside and become an error
 * result in migrateStore, which also closes both stores and deletes a half-made destination.
 */
#include "platform/store/MigrationManager.h"

#include <filesystem>
#include <system_error>

#include "platform/Exception.h"
#include "platform/store/PersistentStoreCoordinator.h"
#include "platform/store/SQLiteStore.h"

namespace trovex::platform {

namespace {

// A null error means the caller does not want the reason; the failure itself travels in the return
// value.
void setError(StoreError* error, int64_t code, std::string message) {
    if (error) *error = StoreError(MigrationError::kDomain, code, std::move(message));
}

[[noreturn]] void raise(std::string reason) { throw Exception(kInvalidArgumentException, std::move(reason)); }

bool anyFileOfStoreAt(const std::string& path) {
    std::error_code ec;
    // The status is that of a link itself, not of its target, so a dangling symbolic link at one
    // of the store's paths also counts as something being there.
    for (const std::string& file : SQLiteStore::filesOfStoreAt(path))
        if (std::filesystem::exists(std::filesystem::symlink_status(file, ec))) return true;
    return false;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------------
// The default policy

bool EntityMigrationPolicy::createDestinationInstancesForSourceInstance(ManagedObject& source,
                                                                        const EntityMapping& mapping,
                                                                        MigrationManager& manager, StoreError* error) {
    // The object belongs to the destination context and is not saved here; the whole context is
    // saved after both passes.
    ManagedObjectPtr made = manager.destinationContext()->insertNewObject(mapping.destinationEntityName, error);
    if (!made) return false;
    // Properties without a mapping are not touched, so they keep what insertion gave them. The
    // value is read from the source, passed through the destination attribute's coerce, and stored
    // under the destination's index, which may differ from the source's.
    for (const PropertyMapping& p : mapping.attributeMappings) {
        const AttributeDescription* attribute = made->entity().attribute(p.name);
        if (!attribute)
            raise("Can't find attribute for name (" + p.name + ") for entity (" + made->entityName() +
                  ") in destination model.");
        made->setPrimitiveAttributeValue(attribute->coerce(manager.attributeValue(p.valueExpression, source)),
                                         attribute->index);
    }
    // Without this record the second pass would not visit the object, and relationships pointing
    // to its source would not find it.
    manager.associate(source, *made, mapping);
    return true;
}

bool EntityMigrationPolicy::createRelationshipsForDestinationInstance(ManagedObject& destination,
                                                                      const EntityMapping& mapping,
                                                                      MigrationManager& manager, StoreError* error) {
    (void)error;
    std::vector<ManagedObject*> sources = manager.sourceInstancesForEntityMappingNamed(mapping.name, {&destination});
    // An object with no recorded source has nothing to copy relationships from, which is not an
    // error. With several sources, the first one recorded is used.
    if (sources.empty()) return true;
    const ManagedObject& source = *sources.front();
    for (const PropertyMapping& p : mapping.relationshipMappings) {
        const RelationshipDescription* rel = destination.entity().relationship(p.name);
        if (!rel)
            raise("Can't find relationship for name (" + p.name + ") for entity (" + destination.entityName() +
                  ") in destination model.");
        std::optional<std::vector<ManagedObject*>> targets = manager.relationshipValue(p.valueExpression, source);
        // No value and an empty list differ: the first leaves the relationship as it is, the
        // second empties it.
        if (!targets) continue;
        if (rel->toMany) {
            // Setting is skipped when old and new are both empty, and below when a to-one already
            // has the right target, so an unchanged relationship is not written again. A to-one
            // takes the first of several targets.
            if (!targets->empty() || !destination.relatedObjects(*rel).empty())
                destination.setRelatedObjects(*targets, *rel);
        } else {
            ManagedObject* target = targets->empty() ? nullptr : targets->front();
            if (destination.relatedObject(*rel) != target) destination.setRelatedObject(target, *rel);
        }
    }
    return true;
}

// ---------------------------------------------------------------------------------------------------------------
// The manager

MigrationManager::MigrationManager(std::shared_ptr<const ManagedObjectModel> sourceModel,
                                   std::shared_ptr<const ManagedObjectModel> destinationModel,
                                   const MappingModel& mapping)
    : sourceModel_(std::move(sourceModel)), destinationModel_(std::move(destinationModel)), mapping_(mapping) {}

MigrationManager::~MigrationManager() { finish(); }

// Can be called at any point and more than once: before a migration, after a failure, at its end
// and from the destructor. The links and candidates go first because they hold bare pointers to
// objects and mappings; then the contexts are released, and the stores are removed before the
// coordinators are let go.
void MigrationManager::finish() {
    current_ = nullptr;
    links_.clear();
    candidates_.clear();
    sourceContext_.reset();
    destinationContext_.reset();
    if (sourceCoordinator_) sourceCoordinator_->removeStore();
    if (destinationCoordinator_) destinationCoordinator_->removeStore();
    sourceCoordinator_.reset();
    destinationCoordinator_.reset();
}

// Pairs the names in each mapping with the entities of the two models before any store is opened,
// so a wrong name fails without touching a file. The result points into the mapping model, which
// must stay unchanged and alive while the migration runs.
bool MigrationManager::resolveMappings(StoreError* error) {
    resolved_.clear();
    for (const EntityMapping& m : mapping_.entityMappings()) {
        const EntityDescription* from = sourceModel_->entity(m.sourceEntityName);
        const EntityDescription* to = destinationModel_->entity(m.destinationEntityName);
        if (!from || !to || to->isAbstract()) {
            setError(error, MigrationError::MappingFailed,
                     "The entity mapping " + m.name + " maps " + m.sourceEntityName + " to " + m.destinationEntityName +
                         ", which the models do not hold as a concrete pair.");
            return false;
        }
        resolved_.push_back({&m, from, to});
    }
    return true;
}

bool MigrationManager::migrateStore(const std::string& sourcePath, const std::string& destinationPath,
                                    StoreError* error) {
    finish();
    if (!resolveMappings(error)) return false;
    // This must come before the destination is opened: later failures delete the files at that
    // path, and the check ensures they are not files that were there before. Passing an existing
    // source store's path as the destination too therefore fails here instead of removing the
    // store.
    if (anyFileOfStoreAt(destinationPath)) {
        if (error) *error = StoreError(StoreError::FileExists, "Something is already at " + destinationPath);
        return false;
    }
    sourceCoordinator_ = std::make_shared<PersistentStoreCoordinator>(sourceModel_);
    // The destination has not been created at this point, so a failure needs no files removed.
    if (!sourceCoordinator_->addStore(sourcePath, StoreCreation::Never, error)) {
        finish();
        return false;
    }
    destinationCoordinator_ = std::make_shared<PersistentStoreCoordinator>(destinationModel_);
    if (!destinationCoordinator_->addStore(destinationPath, StoreCreation::IfMissing, error)) {
        finish();
        SQLiteStore::removeFilesOfStoreAt(destinationPath);
        return false;
    }
    sourceContext_ = std::make_shared<ManagedObjectContext>(sourceCoordinator_);
    sourceContext_->setSuppressesInsertHooks(true);
    destinationContext_ = std::make_shared<ManagedObjectContext>(destinationCoordinator_);
    destinationContext_->setSuppressesInsertHooks(true);

    bool ok = false;
    try {
        // The save runs only if both passes succeeded, and it is the single point where the new
        // objects are saved.
        ok = run(error) && destinationContext_->save(error);
    } catch (const Exception& e) {
        // Catches what raise throws here and any Exception from a policy, and hands its reason to
        // the caller as a failed mapping.
        setError(error, MigrationError::MappingFailed, e.reason());
        ok = false;
    } catch (...) {
        // Other exceptions go on to the caller, but the stores are closed and the partial
        // destination is removed first.
        finish();
        SQLiteStore::removeFilesOfStoreAt(destinationPath);
        throw;
    }
    // The stores are let go before the files are deleted, so that removal does not happen under an
    // open store.
    finish();
    if (!ok) SQLiteStore::removeFilesOfStoreAt(destinationPath);
    return ok;
}

bool MigrationManager::run(StoreError* error) {
    // One policy per mapping, at the same index as in resolved_. The same object serves both
    // passes, so a policy can keep state from the first for the second.
    std::vector<std::unique_ptr<EntityMigrationPolicy>> policies;
    for (const Resolved& r : resolved_)
        policies.push_back(r.mapping->policy ? r.mapping->policy() : std::make_unique<EntityMigrationPolicy>());

    // First pass: makes the objects of all mappings. Relationships have to wait, since a target
    // may come from a later mapping or two objects may point to each other.
    for (size_t i = 0; i < resolved_.size(); ++i) {
        const Resolved& r = resolved_[i];
        current_ = r.mapping;
        links_[r.mapping->name];
        // A local error is used because the caller's may be null, and an empty list alone could
        // just mean an entity without objects.
        StoreError readError;
        std::vector<ManagedObjectPtr> sources = sourceContext_->objectsOfEntity(r.source->name(), &readError);
        if (readError.code != StoreError::None) {
            if (error) *error = readError;
            return false;
        }
        for (const ManagedObjectPtr& source : sources) {
            // Comparing addresses works because the source context and resolved_ use the same
            // source model. A sub-entity's object is skipped here, so it is not made a second time
            // under its parent's mapping.
            if (&source->entity() != r.source) continue;  // sub-entities have mappings of their own
            if (!policies[i]->createDestinationInstancesForSourceInstance(*source, *r.mapping, *this, error))
                return false;
        }
    }
    for (size_t i = 0; i < resolved_.size(); ++i) {
        const Resolved& r = resolved_[i];
        // The relationship lookup finds its mapping through current_, so it has to be set before
        // the policy runs.
        current_ = r.mapping;
        // Copied: a policy may record more objects while this runs.
        std::vector<ManagedObject*> made = links_[r.mapping->name].made;
        for (ManagedObject* destination : made)
            if (!policies[i]->createRelationshipsForDestinationInstance(*destination, *r.mapping, *this, error))
                return false;
    }
    current_ = nullptr;
    return true;
}

// One source may have several destinations and the other way round. Call it once per pair: a
// second call would put the destination in made twice and make the pair look like two objects to
// the relationship lookup. Links are kept by mapping name, so names must differ within a mapping
// model.
void MigrationManager::associate(ManagedObject& source, ManagedObject& destination, const EntityMapping& mapping) {
    Links& links = links_[mapping.name];
    links.bySource[&source].push_back(&destination);
    links.byDestination[&destination].push_back(&source);
    links.made.push_back(&destination);
}

std::vector<ManagedObject*> MigrationManager::destinationInstancesForEntityMappingNamed(
    std::string_view mappingName, const std::vector<ManagedObject*>& sources) const {
    std::vector<ManagedObject*> found;
    auto links = links_.find(std::string(mappingName));
    if (links == links_.end()) return found;
    // Results are grouped by the given sources, then in recorded order. If A made X, B made Y and
    // A then made Z, asking for A and B gives X, Z, Y. An unknown mapping name or an unrecorded
    // source adds nothing.
    for (const ManagedObject* s : sources) {
        auto it = links->second.bySource.find(s);
        if (it != links->second.bySource.end()) found.insert(found.end(), it->second.begin(), it->second.end());
    }
    return found;
}

std::vector<ManagedObject*> MigrationManager::sourceInstancesForEntityMappingNamed(
    std::string_view mappingName, const std::vector<ManagedObject*>& destinations) const {
    std::vector<ManagedObject*> found;
    auto links = links_.find(std::string(mappingName));
    if (links == links_.end()) return found;
    for (const ManagedObject* d : destinations) {
        auto it = links->second.byDestination.find(d);
        if (it != links->second.byDestination.end()) found.insert(found.end(), it->second.begin(), it->second.end());
    }
    return found;
}

const MigrationManager::Resolved* MigrationManager::resolvedCurrent() const {
    // Matches by address, so a null current_ finds nothing, which is how the caller notices that
    // no step is running.
    for (const Resolved& r : resolved_)
        if (r.mapping == current_) return &r;
    return nullptr;
}

std::optional<std::vector<ManagedObject*>> MigrationManager::destinationInstancesForSourceRelationshipNamed(
    const std::string& relationshipName, const std::vector<ManagedObject*>& sourceInstances) const {
    const Resolved* current = resolvedCurrent();
    if (!current) raise("destinationInstancesForSourceRelationshipNamed:sourceInstances: called outside a migration");
    const EntityMapping& m = *current->mapping;
    if (relationshipName.empty())
        raise("Property mapping in " + m.name +
              " missing required source relationship name argument to "
              "destinationInstancesForSourceRelationshipNamed:sourceInstances:");
    const RelationshipDescription* sourceRel = current->source->relationship(relationshipName);
    if (!sourceRel)
        raise("Can't find relationship for name (" + relationshipName + ") for entity (" + current->source->name() +
              ") in source model.");

    // Finds which destination relationship is being filled by looking for the property mapping
    // whose call names this source relationship. If destination "Parts" is mapped from source
    // "Pieces", asking for "Pieces" yields "Parts". A call without exactly two arguments, or whose
    // first is not a constant string, is passed over.
    const PropertyMapping* qualifying = nullptr;
    for (const PropertyMapping& p : m.relationshipMappings) {
        const MappingExpression& e = p.valueExpression;
        if (e.kind != MappingExpression::Kind::Function || e.function != kDestinationInstancesFunction ||
            e.arguments.size() != 2)
            continue;
        const MappingExpression& first = e.arguments.front();
        if (first.kind != MappingExpression::Kind::Constant || !first.constant.isString() ||
            first.constant.string() != relationshipName)
            continue;
        // Two matches leave no way to tell which destination relationship the caller is filling,
        // so the search goes on after the first match to detect this.
        if (qualifying)
            raise("More than one property mapping (" + qualifying->name + ", " + p.name + ") in " + m.name +
                  " calls destinationInstancesForSourceRelationshipNamed:sourceInstances: with the same source "
                  "relationship name " +
                  relationshipName + ", can't determine the correct destination relationship");
        qualifying = &p;
    }
    if (!qualifying) return std::nullopt;
    const RelationshipDescription* destinationRel = current->destination->relationship(qualifying->name);
    if (!destinationRel)
        raise("Can't find relationship for name (" + qualifying->name + ") for entity (" +
              current->destination->name() + ") in destination model.");

    // The candidate mappings depend only on the two relationships; they are looked for once per pair.
    std::vector<const EntityMapping*>& candidates = candidates_[{sourceRel, destinationRel}];
    // An empty list also stands for not yet searched, so a pair without candidates is searched
    // again, with the same result.
    if (candidates.empty()) {
        // Both ends must fit, sub-entities included. If both relationships lead to Item and Movie
        // is a sub-entity of Item in both models, a Movie to Movie mapping is a candidate.
        for (const Resolved& r : resolved_)
            if (r.source->isKindOfEntity(*sourceRel->destination) &&
                r.destination->isKindOfEntity(*destinationRel->destination))
                candidates.push_back(r.mapping);
    }

    std::vector<ManagedObject*> result;
    for (ManagedObject* s : sourceInstances) {
        bool found = false;
        // The search does not stop at the first hit, so a second object is noticed whether it
        // comes from the same mapping or another one. A source object from which nothing was made
        // is dropped: three sources, one of them unmapped, give two targets.
        for (const EntityMapping* c : candidates) {
            std::vector<ManagedObject*> made = destinationInstancesForEntityMappingNamed(c->name, {s});
            if (made.size() > 1 || (made.size() == 1 && found))
                raise("More than one destination instance found for source instance of type (" + s->entityName() +
                      ") for relationship mapping (" + qualifying->name + ").");
            if (made.size() == 1) {
                result.push_back(made.front());
                found = true;
            }
        }
    }
    return result;
}

Value MigrationManager::attributeValue(const MappingExpression& expression, const ManagedObject& source) const {
    switch (expression.kind) {
        case MappingExpression::Kind::Constant: return expression.constant;
        case MappingExpression::Kind::SourceKey:
            // The key is looked up among attributes only, so a relationship's name also gives
            // null. The value comes back as the source holds it; the default policy does the
            // coercion.
            if (const AttributeDescription* a = source.entity().attribute(expression.key))
                return source.attributeValue(a->index);
            return Value();
        case MappingExpression::Kind::Function: break;
    }
    raise("The attribute mapping function " + expression.function + " is not supported.");
}

std::optional<std::vector<ManagedObject*>> MigrationManager::relationshipValue(const MappingExpression& expression,
                                                                               const ManagedObject& source) const {
    if (expression.kind != MappingExpression::Kind::Function || expression.function != kDestinationInstancesFunction)
        raise("A relationship mapping must call " + std::string(kDestinationInstancesFunction));
    std::string name;
    std::vector<ManagedObject*> sources;
    // A missing or non-string first argument leaves the name empty, which the lookup below reports
    // as a faulty mapping.
    if (!expression.arguments.empty() && expression.arguments[0].kind == MappingExpression::Kind::Constant &&
        expression.arguments[0].constant.isString())
        name = expression.arguments[0].constant.string();
    if (expression.arguments.size() > 1 && expression.arguments[1].kind == MappingExpression::Kind::SourceKey) {
        // An unset to-one, an empty to-many or an unknown key all give no sources. If the call
        // still matches a relationship mapping, the result is then an empty list, which clears the
        // destination relationship rather than leaving it alone.
        if (const RelationshipDescription* rel = source.entity().relationship(expression.arguments[1].key)) {
            if (rel->toMany) {
                sources = source.relatedObjects(*rel);
            } else if (ManagedObject* one = source.relatedObject(*rel)) {
                sources.push_back(one);
            }
        }
    }
    return destinationInstancesForSourceRelationshipNamed(name, sources);
}

}  // namespace trovex::platform
