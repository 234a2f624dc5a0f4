#pragma once

#include <string>
#include <string_view>

#include "platform/store/EntityDescription.h"
#include "platform/store/ManagedObjectModel.h"

namespace trovex {

// Builds the base part of the collection's store model and gives the product layer the means to add its
// own entities with the same conventions (attribute lists and relationship pairs: see CBSchema.h):
// - every entity of the collection descends from the abstract "Item", except "ItemDelegate" and
//   "UserDefinedField";
// - an entity whose objects carry identity has a to-one "ItemDelegate" (cascade), and "ItemDelegate" a to-one
//   back to it named after the entity;
// - a pick-list value has a to-one "Delegate" to its "LookupItemDelegate" name row, a person to its
//   "PersonDelegate" row (cascade), each row with a to-one back named after the owning entity.
//
// Base entities: Item, ItemDelegate, LookupItemDelegate, PersonDelegate, Collectible (abstract),
// SearchString, Tag, Owner, Loaner, UserDefinedLookupItem, Loan, Collection, UserDefinedField; and the keyed
// text tables kCloudAgreedCopiesTable, kCloudCoversToFetchTable and kStoreFormsTable.
class CBModel {
public:
    // The keyed text table of the cloud sync: each synced item's cloud form as this database and the cloud last
    // agreed on it, by the item's sync key. Outside the entities, so that older versions still read the store.
    static constexpr const char* kCloudAgreedCopiesTable = "_cloud_agreed_copies";
    // The keyed text table of the covers the cloud holds and this database could not download yet: the item's
    // cloud form by its sync key, until a later sync gets the cover.
    static constexpr const char* kCloudCoversToFetchTable = "_cloud_covers_to_fetch";
    // The keyed text table of the forms the store's values are kept in, each marked once it holds throughout.
    static constexpr const char* kStoreFormsTable = "_store_forms";
    // The to-one relationship from a pick-list value or a person to the row that keeps its names.
    static constexpr const char* kNameRowRelationship = "Delegate";

    explicit CBModel(platform::ManagedObjectModel& model);

    // Adds the base entities (the collectible's relationships to them included).
    void addBaseEntities();

    // An entity below parent ("Item" by default), with identity unless told otherwise.
    platform::EntityDescription& addItemEntity(std::string name, std::string className, std::string parent = "Item",
                                               bool abstract = false, bool identity = true);
    // A pick-list kind (with identity and a LookupItemDelegate name row).
    platform::EntityDescription& addLookupEntity(std::string name, std::string className);
    // A person kind (with identity and a PersonDelegate name row).
    platform::EntityDescription& addPersonEntity(std::string name, std::string className);

    platform::ManagedObjectModel& model() { return model_; }

    // Enters every class of the base model into the class table.
    static void registerClasses();

private:
    platform::ManagedObjectModel& model_;
    platform::EntityDescription* itemDelegate_ = nullptr;
    platform::EntityDescription* lookupItemDelegate_ = nullptr;
    platform::EntityDescription* personDelegate_ = nullptr;
};

}  // namespace trovex
