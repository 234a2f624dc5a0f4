#pragma once

#include "platform/store/ManagedObject.h"
#include "platform/store/MappingModel.h"
#include "platform/store/StoreError.h"

namespace trovex::platform {

class MigrationManager;

// Runs one entity mapping of a migration: first createDestinationInstances for every source object of the
// mapping's source entity, then (once every destination object of every mapping exists) createRelationships for
// every destination object the mapping made. Subclasses customise either step and call the base first.
//
// A step answers false with error to fail the migration; a mapping error found on the way may also be raised
// as a platform::Exception, which fails the migration the same way.
class EntityMigrationPolicy {
public:
    virtual ~EntityMigrationPolicy() = default;

    // Makes the destination object of source (the mapping's destination entity, inserted without insert hooks),
    // fills its attributes from the attribute mappings and records it as made from source under the mapping.
    [[nodiscard]] virtual bool createDestinationInstancesForSourceInstance(ManagedObject& source,
                                                                           const EntityMapping& mapping,
                                                                           MigrationManager& manager,
                                                                           StoreError* error);
    // Sets the destination object's relationships from the relationship mappings, evaluated against its source
    // object.
    [[nodiscard]] virtual bool createRelationshipsForDestinationInstance(ManagedObject& destination,
                                                                         const EntityMapping& mapping,
                                                                         MigrationManager& manager, StoreError* error);
};

}  // namespace trovex::platform
