/*
 * Gives objects their delegate rows while a store is migrated. nameDelegatePolicies picks a policy
 * class for each mapping whose destination gains an ItemDelegate; during the migration that
 * policy's relationship step calls addDelegateRow, which inserts a row, has assignKeysToDelegate
 * fill it from the source object, and links row and owner both ways. The person and pick-list
 * policies build on the plain one and add a second row. The policies hold no state: what they need
 * comes from the mapping and the migration manager.
 */
#include "core/model/CBItemDelegatePolicy.h"

#include <string>

#include "core/registry/CBAbstractMethod.h"
#include "platform/Exception.h"

namespace trovex {

using platform::EntityMapping;
using platform::ManagedObject;
using platform::MigrationManager;
using platform::StoreError;

namespace {

// The name is looked up in the object's own entity, so a model without the relationship, or with a
// to-many one, raises an exception here instead of returning false to the migration.
void setRelationship(ManagedObject& object, ManagedObject* target, const std::string& name) {
    const platform::RelationshipDescription* rel = object.entity().relationship(name);
    if (!rel || rel->toMany)
        throw platform::Exception(platform::kInvalidArgumentException,
                                  "The entity " + object.entityName() + " has no to-one relationship " + name + ".");
    object.setRelatedObject(target, *rel);
}

}  // namespace

bool CBItemDelegatePolicy::addDelegateRow(const char* entityName, const char* relationship, ManagedObject& destination,
                                          const EntityMapping& mapping, MigrationManager& manager, StoreError* error) {
    platform::ManagedObjectPtr row = manager.destinationContext()->insertNewObject(entityName, error);
    if (!row) return false;
    // This also sets the row's link back to the destination, so only the forward link is left for
    // the next step.
    assignKeysToDelegate(*row, destination, mapping, manager);
    setRelationship(destination, row.get(), relationship);
    return true;
}

bool CBItemDelegatePolicy::createRelationshipsForDestinationInstance(ManagedObject& destination,
                                                                     const EntityMapping& mapping,
                                                                     MigrationManager& manager, StoreError* error) {
    // The inherited step's answer does not decide: the row is made either way.
    (void)EntityMigrationPolicy::createRelationshipsForDestinationInstance(destination, mapping, manager, error);
    // Entity and relationship share one name here; the second rows of the subclasses hang on
    // "Delegate" instead.
    return addDelegateRow("ItemDelegate", "ItemDelegate", destination, mapping, manager, error);
}

void CBItemDelegatePolicy::assignKeysToDelegate(ManagedObject& delegate, ManagedObject& destination,
                                                const EntityMapping& mapping, MigrationManager& manager) {
    // No source object is accepted too: the row then gets only its link back.
    std::vector<ManagedObject*> sources = manager.sourceInstancesForEntityMappingNamed(mapping.name, {&destination});
    if (sources.size() > 1)
        CBAbstractMethod::raise(
            "-[CBItemDelegatePolicy assignKeysToDelegate:forDestinationInstance:entityMapping:manager:]");
    if (!sources.empty()) {
        const ManagedObject& source = *sources.back();
        // Attributes are matched by name, so the row takes just what it declares: a UniqueID on
        // the source reaches the ItemDelegate row, a source attribute the row lacks is passed
        // over.
        for (const platform::AttributeDescription* a : source.entity().attributes()) {
            const platform::Value& value = source.attributeValue(a->index);
            if (value.isNull()) continue;
            const platform::AttributeDescription* target = delegate.entity().attribute(a->name);
            if (!target || target->transient) continue;
            // The value is coerced to the row's declaration and stored at the row's index, since
            // the two entities may type and number an attribute differently.
            delegate.setPrimitiveAttributeValue(target->coerce(value), target->index);
        }
    }
    // The row's way back to its owner is named after the owner's entity.
    setRelationship(delegate, &destination, destination.entityName());
}

bool CBPersonDelegatePolicy::createRelationshipsForDestinationInstance(ManagedObject& destination,
                                                                       const EntityMapping& mapping,
                                                                       MigrationManager& manager, StoreError* error) {
    // The && stops at a failed identity row, so error still describes that failure and no name row
    // is made.
    return CBItemDelegatePolicy::createRelationshipsForDestinationInstance(destination, mapping, manager, error) &&
           addDelegateRow("PersonDelegate", "Delegate", destination, mapping, manager, error);
}

bool CBLookupItemDelegatePolicy::createRelationshipsForDestinationInstance(ManagedObject& destination,
                                                                           const EntityMapping& mapping,
                                                                           MigrationManager& manager,
                                                                           StoreError* error) {
    return CBItemDelegatePolicy::createRelationshipsForDestinationInstance(destination, mapping, manager, error) &&
           addDelegateRow("LookupItemDelegate", "Delegate", destination, mapping, manager, error);
}

namespace CBModelMigrations {

platform::ModelEdits withoutDelegateRows() {
    platform::ModelEdits edits;
    // These must stay the entity names the policies pass to addDelegateRow.
    edits.foldedEntities = {"ItemDelegate", "LookupItemDelegate", "PersonDelegate"};
    return edits;
}

void nameDelegatePolicies(platform::MappingModel& mapping, const platform::ManagedObjectModel& source,
                          const platform::ManagedObjectModel& destination) {
    for (platform::EntityMapping& m : mapping.entityMappings()) {
        const platform::EntityDescription* from = source.entity(m.sourceEntityName);
        const platform::EntityDescription* to = destination.entity(m.destinationEntityName);
        // A source that already has the relationship brings its own rows; a policy here would make
        // second ones.
        if (!from || !to || from->hasRelationship("ItemDelegate")) continue;
        const platform::RelationshipDescription* identity = to->relationship("ItemDelegate");
        // setRelationship raises on a to-many relationship, so such an entity gets no policy.
        if (!identity || identity->toMany) continue;
        const platform::RelationshipDescription* names = to->relationship("Delegate");
        // Without a to-one Delegate the name stays empty and the last branch below picks the plain
        // policy.
        std::string rowEntity = names && names->isToOne() ? names->destinationName : std::string();
        bool named = false;
        if (rowEntity == "PersonDelegate") {
            named = mapping.setPolicy<CBPersonDelegatePolicy>(m.name, "CBPersonDelegatePolicy");
        } else if (rowEntity == "LookupItemDelegate") {
            named = mapping.setPolicy<CBLookupItemDelegatePolicy>(m.name, "CBLookupItemDelegatePolicy");
        } else {
            named = mapping.setPolicy<CBItemDelegatePolicy>(m.name, "CBItemDelegatePolicy");
        }
        (void)named;  // the mapping is the one being looked at
    }
}

}  // namespace CBModelMigrations

}  // namespace trovex
