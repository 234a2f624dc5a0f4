#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/store/EntityMigrationPolicy.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/MappingModel.h"
#include "platform/store/StoreError.h"

namespace trovex::platform {

// The name of the exception raised for a faulty mapping model (see destinationInstancesForSourceRelationshipNamed).
inline constexpr const char* kInvalidArgumentException = "InvalidArgument";

// Migration failures of their own; the store's failures keep the domain "Store".
struct MigrationError {
    static constexpr const char* kDomain = "Migration";
    enum Code : int64_t {
        NoMappingModel = 1,  // no chain of mapping models leads from the store's version to the wanted one
        MappingFailed = 2,   // the mapping model is faulty, or a policy raised (message: the reason)
        NotReplaced = 3,     // the migrated store could not take the old store's place
    };
};

// Copies a store written with one model version into a new store of another, through a mapping model.
//
// The old store is opened with its own model in one coordinator and context; the new store is made at another
// path with the new model in a second coordinator and context, whose insert hooks are suppressed (the mapping
// and its policies make every object the new store gets). Every entity mapping first makes its destination
// objects, then, once all of them exist, sets their relationships; the new context is saved once at the end.
// The old store is only read.
class MigrationManager {
public:
    MigrationManager(std::shared_ptr<const ManagedObjectModel> sourceModel,
                     std::shared_ptr<const ManagedObjectModel> destinationModel, const MappingModel& mapping);
    MigrationManager(const MigrationManager&) = delete;
    MigrationManager& operator=(const MigrationManager&) = delete;
    ~MigrationManager();

    // Migrates the store at sourcePath into a new store at destinationPath, where nothing may be yet. On failure
    // (error says why) nothing is left at destinationPath.
    [[nodiscard]] bool migrateStore(const std::string& sourcePath, const std::string& destinationPath,
                                    StoreError* error = nullptr);

    const ManagedObjectModel& sourceModel() const { return *sourceModel_; }
    const ManagedObjectModel& destinationModel() const { return *destinationModel_; }
    const MappingModel& mappingModel() const { return mapping_; }
    // The contexts of the running migration (null outside migrateStore).
    ManagedObjectContext* sourceContext() const { return sourceContext_.get(); }
    ManagedObjectContext* destinationContext() const { return destinationContext_.get(); }
    // The entity mapping whose step is running (null outside one).
    const EntityMapping* currentEntityMapping() const { return current_; }

    // Records that the mapping made destination from source.
    void associate(ManagedObject& source, ManagedObject& destination, const EntityMapping& mapping);
    // The objects the named mapping made from the given sources (or made the given destinations from), in the
    // order they were recorded.
    std::vector<ManagedObject*> destinationInstancesForEntityMappingNamed(
        std::string_view mappingName, const std::vector<ManagedObject*>& sources) const;
    std::vector<ManagedObject*> sourceInstancesForEntityMappingNamed(
        std::string_view mappingName, const std::vector<ManagedObject*>& destinations) const;

    // The destination objects of a source relationship, for the current entity mapping: for each source
    // object, the one object that a mapping from the relationship's destination entity (or a sub-entity) to
    // the destination relationship's entity (or a sub-entity) made from it. Which destination relationship is
    // meant is found from the relationship mapping of the current entity mapping that calls this function with
    // relationshipName. Answers nullopt when no relationship mapping does. Raises kInvalidArgumentException for
    // a faulty mapping model: no relationship name, no such relationship in the source or destination model,
    // two relationship mappings for one source relationship, or two destination objects for one source object.
    std::optional<std::vector<ManagedObject*>> destinationInstancesForSourceRelationshipNamed(
        const std::string& relationshipName, const std::vector<ManagedObject*>& sourceInstances) const;

    // The value of an attribute mapping for the source object (null for a key the source entity lacks).
    Value attributeValue(const MappingExpression& expression, const ManagedObject& source) const;
    // The objects of a relationship mapping for the source object; nullopt: leave the relationship alone.
    std::optional<std::vector<ManagedObject*>> relationshipValue(const MappingExpression& expression,
                                                                 const ManagedObject& source) const;

private:
    struct Links {
        std::unordered_map<const ManagedObject*, std::vector<ManagedObject*>> bySource;
        std::unordered_map<const ManagedObject*, std::vector<ManagedObject*>> byDestination;
        std::vector<ManagedObject*> made;  // destinations in the order they were made
    };
    struct Resolved {
        const EntityMapping* mapping;
        const EntityDescription* source;
        const EntityDescription* destination;
    };

    [[nodiscard]] bool resolveMappings(StoreError* error);
    [[nodiscard]] bool run(StoreError* error);
    void finish();
    const Resolved* resolvedCurrent() const;

    std::shared_ptr<const ManagedObjectModel> sourceModel_;
    std::shared_ptr<const ManagedObjectModel> destinationModel_;
    const MappingModel& mapping_;
    std::vector<Resolved> resolved_;
    std::shared_ptr<PersistentStoreCoordinator> sourceCoordinator_;
    std::shared_ptr<PersistentStoreCoordinator> destinationCoordinator_;
    std::shared_ptr<ManagedObjectContext> sourceContext_;
    std::shared_ptr<ManagedObjectContext> destinationContext_;
    const EntityMapping* current_ = nullptr;
    std::unordered_map<std::string, Links> links_;
    // Per pair of source and destination relationship: the entity mappings that may have made its objects.
    mutable std::map<std::pair<const RelationshipDescription*, const RelationshipDescription*>,
                     std::vector<const EntityMapping*>>
        candidates_;
};

}  // namespace trovex::platform
