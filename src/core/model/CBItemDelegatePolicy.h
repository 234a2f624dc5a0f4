#pragma once

#include "platform/store/EntityMigrationPolicy.h"
#include "platform/store/MigrationManager.h"
#include "platform/store/ModelVersions.h"

namespace trovex {

// Migration of a store written before items kept their identity and names in delegate rows: the unique id
// and the names sat on the item rows themselves. The policies make the rows on the way: every destination
// object of a mapping that names one gets an "ItemDelegate" row holding the source's UniqueID, and persons and
// pick-list values a "PersonDelegate" or "LookupItemDelegate" row holding the source's names too.
class CBItemDelegatePolicy : public platform::EntityMigrationPolicy {
public:
    // The inherited relationship step, then the "ItemDelegate" row. Fails only when the row cannot be made.
    [[nodiscard]] bool createRelationshipsForDestinationInstance(platform::ManagedObject& destination,
                                                                 const platform::EntityMapping& mapping,
                                                                 platform::MigrationManager& manager,
                                                                 platform::StoreError* error) override;

    // Copies every attribute of the destination's source object that the row also has (a null value is not
    // copied) and links the row back to the destination through the row's relationship named after the
    // destination's entity. Raises "AbstractMethod" when the mapping made the destination from more than one
    // source object.
    void assignKeysToDelegate(platform::ManagedObject& delegate, platform::ManagedObject& destination,
                              const platform::EntityMapping& mapping, platform::MigrationManager& manager);

protected:
    // Inserts a row of the entity into the destination context, fills it through assignKeysToDelegate and sets
    // it as the destination's relationship; false (with error) when the row cannot be made.
    [[nodiscard]] bool addDelegateRow(const char* entityName, const char* relationship,
                                      platform::ManagedObject& destination, const platform::EntityMapping& mapping,
                                      platform::MigrationManager& manager, platform::StoreError* error);
};

// A person: the "ItemDelegate" row, then its "PersonDelegate" name row as Delegate.
class CBPersonDelegatePolicy : public CBItemDelegatePolicy {
public:
    [[nodiscard]] bool createRelationshipsForDestinationInstance(platform::ManagedObject& destination,
                                                                 const platform::EntityMapping& mapping,
                                                                 platform::MigrationManager& manager,
                                                                 platform::StoreError* error) override;
};

// A pick-list value: the "ItemDelegate" row, then its "LookupItemDelegate" name row as Delegate.
class CBLookupItemDelegatePolicy : public CBItemDelegatePolicy {
public:
    [[nodiscard]] bool createRelationshipsForDestinationInstance(platform::ManagedObject& destination,
                                                                 const platform::EntityMapping& mapping,
                                                                 platform::MigrationManager& manager,
                                                                 platform::StoreError* error) override;
};

namespace CBModelMigrations {

// The model before the delegate rows, described from a model that has them: the three delegate entities
// folded into the entities that own them.
platform::ModelEdits withoutDelegateRows();

// Names the delegate policies in a mapping from a model without delegate rows: CBPersonDelegatePolicy for a
// destination entity whose Delegate is a "PersonDelegate" row, CBLookupItemDelegatePolicy for one whose
// Delegate is a "LookupItemDelegate" row, CBItemDelegatePolicy for any other with an ItemDelegate row. Only
// mappings whose source entity had no ItemDelegate relationship are touched.
void nameDelegatePolicies(platform::MappingModel& mapping, const platform::ManagedObjectModel& source,
                          const platform::ManagedObjectModel& destination);

}  // namespace CBModelMigrations

}  // namespace trovex
