/*
 * Checks a store migration that gives existing records the delegate rows of the current model. The
 * fixture derives an older model without those rows and can write a small store with it. The tests
 * infer a mapping from the old model to the current one, name the policies on it and, in two
 * cases, hand it to the migration manager. That order matters, since the policies are put on an
 * existing mapping and the manager is built from the finished one.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ModelTestFixture.h"
#include "core/model/CBItemDelegatePolicy.h"
#include "platform/store/MigrationManager.h"
#include "platform/store/ModelVersions.h"

namespace trovex::modeltest {
namespace {

using platform::ManagedObject;
using platform::StoreError;
using platform::Value;

// Makes one destination object of all its sources: a mapping error the delegate rows cannot be split from.
class MergingPolicy : public CBItemDelegatePolicy {
public:
    // The first source goes through the normal creation and its destination is remembered; each
    // later source is tied to that same object and creates nothing. With two owners, both end up
    // associated with the destination of whichever came first.
    bool createDestinationInstancesForSourceInstance(ManagedObject& source, const platform::EntityMapping& mapping,
                                                     platform::MigrationManager& manager, StoreError* error) override {
        if (!first_) {
            bool ok =
                CBItemDelegatePolicy::createDestinationInstancesForSourceInstance(source, mapping, manager, error);
            // Calling front() relies on the base call having produced a destination for this
            // source.
            first_ = manager.destinationInstancesForEntityMappingNamed(mapping.name, {&source}).front();
            return ok;
        }
        manager.associate(source, *first_, mapping);
        return true;
    }

private:
    // Null until the first source has been handled, which is what selects the creating branch.
    ManagedObject* first_ = nullptr;
};

class CBItemDelegatePolicyTest : public ModelTest {
protected:
    // Derived from the fixture's current model rather than written out, so a change to that model
    // reaches both versions.
    std::shared_ptr<const platform::ManagedObjectModel> old =
        platform::deriveModelVersion(*model, 0, CBModelMigrations::withoutDelegateRows());

    // Two owners and a pick-list value in a store without delegate rows.
    void writeOldStore(const std::string& path) {
        auto coordinator = std::make_shared<platform::PersistentStoreCoordinator>(old);
        StoreError error;
        // ASSERT macros need a function that returns void, and a failure leaves this helper, not
        // the calling test.
        ASSERT_TRUE(coordinator->addStore(path, platform::StoreCreation::IfMissing, &error)) << error.message;
        platform::ManagedObjectContext oldContext(coordinator);
        for (int id : {1, 2}) {
            auto owner = oldContext.insertNewObject("Owner");
            // The identifier sits on the entity itself here; after the migration the tests look
            // for it on the ItemDelegate row.
            owner->setValueForKey(Value(id), "UniqueID");
            owner->setValueForKey(Value("Owner " + std::to_string(id)), "DisplayName");
        }
        auto kind = oldContext.insertNewObject("Kind");
        kind->setValueForKey(Value(9), "UniqueID");
        kind->setValueForKey(Value("Blue"), "Name");
        ASSERT_TRUE(oldContext.save(&error)) << error.message;
        // Detaches the file before a migration opens it.
        coordinator->removeStore();
    }
};

TEST_F(CBItemDelegatePolicyTest, TheMappingNamesAPolicyByTheRowsTheEntityKeeps) {
    ASSERT_TRUE(old);
    platform::MappingModel mapping = platform::MappingModel::inferred(*old, *model);
    CBModelMigrations::nameDelegatePolicies(mapping, *old, *model);
    // Inferred mappings are looked up by source and destination entity name, as in OwnerToOwner.
    EXPECT_EQ(mapping.entityMapping("OwnerToOwner")->policyClassName, "CBPersonDelegatePolicy");
    EXPECT_EQ(mapping.entityMapping("LoanerToLoaner")->policyClassName, "CBPersonDelegatePolicy");
    EXPECT_EQ(mapping.entityMapping("KindToKind")->policyClassName, "CBLookupItemDelegatePolicy");
    EXPECT_EQ(mapping.entityMapping("ThingToThing")->policyClassName, "CBItemDelegatePolicy");
    EXPECT_EQ(mapping.entityMapping("TagToTag")->policyClassName, "CBItemDelegatePolicy");
    // An empty name means that no policy was put on the mapping.
    EXPECT_EQ(mapping.entityMapping("SearchStringToSearchString")->policyClassName, "");
    EXPECT_EQ(mapping.entityMapping("UserDefinedFieldToUserDefinedField")->policyClassName, "");
}

TEST_F(CBItemDelegatePolicyTest, OwnersAndPickListValuesGetTheirRows) {
    std::string path = storePath("old.sqlite");
    writeOldStore(path);
    platform::MappingModel mapping = platform::MappingModel::inferred(*old, *model);
    CBModelMigrations::nameDelegatePolicies(mapping, *old, *model);
    platform::MigrationManager manager(old, model, mapping);
    StoreError error;
    std::string target = storePath("new.sqlite");
    ASSERT_TRUE(manager.migrateStore(path, target, &error)) << error.message;
    auto migrated = openContext(target);
    auto kinds = fetchAll(*migrated, "Kind");
    ASSERT_EQ(kinds.size(), 1u);
    ManagedObject* names = kinds.front()->relatedObject("Delegate");
    ASSERT_TRUE(names);
    EXPECT_EQ(names->stringForKey("Name"), "Blue");
    // Checks the way back too, since a link set on one side alone would not lead from the names to
    // their record.
    EXPECT_EQ(names->relatedObject("Kind"), kinds.front().get());
    EXPECT_EQ(kinds.front()->relatedObject("ItemDelegate")->integerForKey("UniqueID"), 9);
    for (const auto& owner : fetchAll(*migrated, "Owner")) {
        // Each owner is matched by its own identifier, so the fetch order does not matter: the
        // owner with identifier 2 must carry "Owner 2".
        int64_t id = owner->relatedObject("ItemDelegate")->integerForKey("UniqueID");
        EXPECT_EQ(owner->relatedObject("Delegate")->stringForKey("DisplayName"), "Owner " + std::to_string(id));
        EXPECT_EQ(owner->relatedObject("Delegate")->relatedObject("Owner"), owner.get());
    }
    // One identity row for each migrated record: two owners and one kind.
    EXPECT_EQ(fetchAll(*migrated, "ItemDelegate").size(), 3u);
}

TEST_F(CBItemDelegatePolicyTest, ADestinationOfTwoSourcesStopsTheMigration) {
    std::string path = storePath("old.sqlite");
    writeOldStore(path);
    platform::MappingModel mapping = platform::MappingModel::inferred(*old, *model);
    CBModelMigrations::nameDelegatePolicies(mapping, *old, *model);
    // Replaces the policy that nameDelegatePolicies has just put on this mapping, so it has to
    // come second.
    ASSERT_TRUE(mapping.setPolicy<MergingPolicy>("OwnerToOwner", "MergingPolicy"));
    platform::MigrationManager manager(old, model, mapping);
    StoreError error;
    std::string target = storePath("new.sqlite");
    EXPECT_FALSE(manager.migrateStore(path, target, &error));
    // With two owners on one destination the run ends in the base policy's key assignment, whose
    // message is compared word for word.
    EXPECT_EQ(error.message,
              "!!!!!!!!!!!!!!!!!!!! -[CBItemDelegatePolicy "
              "assignKeysToDelegate:forDestinationInstance:entityMapping:manager:] is an abstract method");
    // A stopped migration must leave no file at the target path.
    EXPECT_FALSE(std::filesystem::exists(target));
}

}  // namespace
}  // namespace trovex::modeltest
