/*
 * Builds a small version 1 store of owners, pets and shelters, moves it to later model versions
 * and reads the result back through a new coordinator. Data passes through a MappingModel, either
 * by MigrationManager into a separate target file or by ModelVersionHistory, which picks the steps
 * between versions and replaces the store at its own path. The failure tests compare the old
 * file's bytes, and mostly the folder's file names too, before and after. Tests that migrate call
 * writeVersion1Store first, since the fixture itself creates no store.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/store/FetchRequest.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/MigrationManager.h"
#include "platform/store/ModelVersions.h"
#include "platform/store/PersistentStoreCoordinator.h"
#include "support/TestFiles.h"

namespace trovex::platform {
namespace {

namespace fs = std::filesystem;

// Version 1: owners with pets (one-to-many), and pets in many shelters (many-to-many). Version 2 drops
// Owner.Nickname, adds Pet.Chip, turns Pet.Age into text and splits pets into the sub-entities Cat and Dog.
std::shared_ptr<const ManagedObjectModel> petModel(int64_t version) {
    auto model = std::make_shared<ManagedObjectModel>(version);
    EntityDescription& owner = model->addEntity("Owner");
    owner.addAttribute("Name", AttributeType::String);
    if (version == 1) owner.addAttribute("Nickname", AttributeType::String);
    owner.addToMany("Pets", "Pet", "Owner", DeleteRule::Cascade);
    // Favourite names no inverse, unlike Pets and Shelters, so nothing on the pet's side can
    // restore it and the migration has to carry it by itself.
    owner.addToOne("Favourite", "Pet");
    EntityDescription& pet = model->addEntity("Pet", "", "", version == 2);
    pet.addAttribute("Name", AttributeType::String);
    pet.addAttribute("Age", version == 1 ? AttributeType::Integer : AttributeType::String);
    // The default matters to the migration: PetToCat does not map Chip, so a migrated cat holds
    // this text unless a policy sets another.
    if (version == 2) pet.addAttribute("Chip", AttributeType::String, Value("none"));
    pet.addToOne("Owner", "Owner", "Pets");
    pet.addToMany("Shelters", "Shelter", "Pets");
    if (version == 2) {
        model->addEntity("Cat", "", "Pet");
        model->addEntity("Dog", "", "Pet");
    }
    EntityDescription& shelter = model->addEntity("Shelter");
    shelter.addAttribute("City", AttributeType::String);
    shelter.addToMany("Pets", "Pet", "Shelters");
    std::string error;
    // ASSERT cannot be used in a function that returns a value, so a model that does not finalize
    // is reported here and still returned.
    EXPECT_TRUE(model->finalize(&error)) << error;
    return model;
}

// Version 1 pets become cats in version 2.
MappingModel catMapping(const ManagedObjectModel& v1, const ManagedObjectModel& v2) {
    // Inference supplies mappings such as OwnerToOwner for entities that keep their name. Pet
    // needs one by hand because its objects become another entity, Cat. Age is mapped by key alone
    // although it turns from integer to text; the coercion is left to the migration.
    MappingModel mapping = MappingModel::inferred(v1, v2);
    EntityMapping cats;
    cats.name = "PetToCat";
    cats.sourceEntityName = "Pet";
    cats.destinationEntityName = "Cat";
    for (const char* key : {"Name", "Age"}) cats.attributeMappings.push_back({key, MappingExpression::sourceKey(key)});
    // The source objects belong to the old store and cannot be linked to. Each relationship is
    // therefore expressed as the destination instances made from the source's related objects,
    // which needs those related entities to be mapped too.
    for (const char* key : {"Owner", "Shelters"})
        cats.relationshipMappings.push_back({key, MappingExpression::destinationInstancesOf(key)});
    mapping.addEntityMapping(std::move(cats));
    return mapping;
}

class MigrationTest : public ::testing::Test {
protected:
    std::shared_ptr<const ManagedObjectModel> v1 = petModel(1);
    std::shared_ptr<const ManagedObjectModel> v2 = petModel(2);
    // folder has to stand before path: members are initialised in the order of their declaration,
    // and path is made from folder.
    testsupport::TemporaryFolder folder{"trovex-migration"};
    std::string path = folder.file("store.sqlite");

    // Two owners; Rex (age 3) and Tom (no age) belong to Ann, Rex is her favourite; both live in Oslo, Tom
    // also in Bergen; Bob has no pets.
    void writeVersion1Store() {
        // An ASSERT that fails in this method ends only the method, not the test that called it,
        // which then runs on with an incomplete store.
        auto coordinator = std::make_shared<PersistentStoreCoordinator>(v1);
        StoreError error;
        ASSERT_TRUE(coordinator->addStore(path, StoreCreation::IfMissing, &error)) << error.message;
        ManagedObjectContext context(coordinator);
        auto ann = context.insertNewObject("Owner");
        ann->setValueForKey(Value("Ann"), "Name");
        ann->setValueForKey(Value("Annie"), "Nickname");
        context.insertNewObject("Owner")->setValueForKey(Value("Bob"), "Name");
        auto rex = context.insertNewObject("Pet");
        rex->setValueForKey(Value("Rex"), "Name");
        rex->setValueForKey(Value(3), "Age");
        auto tom = context.insertNewObject("Pet");
        tom->setValueForKey(Value("Tom"), "Name");
        ann->addRelatedObject(rex.get(), "Pets");
        ann->addRelatedObject(tom.get(), "Pets");
        ann->setRelatedObject(rex.get(), "Favourite");
        auto oslo = context.insertNewObject("Shelter");
        oslo->setValueForKey(Value("Oslo"), "City");
        auto bergen = context.insertNewObject("Shelter");
        bergen->setValueForKey(Value("Bergen"), "City");
        // Only the shelter's side is set here. The tests also read Shelters from the pet, so they
        // rest on the inverse being kept.
        oslo->addRelatedObject(rex.get(), "Pets");
        oslo->addRelatedObject(tom.get(), "Pets");
        bergen->addRelatedObject(tom.get(), "Pets");
        ASSERT_TRUE(context.save(&error)) << error.message;
        // The coordinator gives the store up before a migration starts, so the tests do not
        // migrate a store they still hold open.
        coordinator->removeStore();
    }

    std::shared_ptr<ManagedObjectContext> openVersion2(const std::string& at) {
        auto coordinator = std::make_shared<PersistentStoreCoordinator>(v2);
        StoreError error;
        EXPECT_TRUE(coordinator->addStore(at, &error)) << error.message;
        return std::make_shared<ManagedObjectContext>(coordinator);
    }

    // Gives the first object whose text under key matches, or null when none does. The names
    // written by the fixture are unique within their entity, so the first match is the only one.
    static ManagedObjectPtr named(ManagedObjectContext& context, const char* entity, const char* key,
                                  const char* name) {
        for (const ManagedObjectPtr& o : context.objectsOfEntity(entity))
            if (o->stringForKey(key) == name) return o;
        return nullptr;
    }

    // Sorted, so that the tests compare which objects a relationship holds and not the order in
    // which they were linked.
    static std::vector<std::string> namesOf(const std::vector<ManagedObject*>& objects, const char* key) {
        std::vector<std::string> names;
        for (const ManagedObject* o : objects) names.push_back(o->stringForKey(key));
        std::sort(names.begin(), names.end());
        return names;
    }

    // Directory iteration has no fixed order, so the names are sorted to make two listings
    // comparable. Journals and other side files are listed as well, which is how a temporary file
    // left behind shows up.
    std::vector<std::string> filesInFolder() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder.path())) names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(MigrationTest, CopiesValuesAndRelationshipsThroughTheMappingIntoANewStore) {
    writeVersion1Store();
    MappingModel mapping = catMapping(*v1, *v2);
    // Used directly, the manager leaves both files side by side: path keeps version 1 while target
    // receives version 2. Putting the new store in the old one's place is what ModelVersionHistory
    // does in the later tests.
    MigrationManager manager(v1, v2, mapping);
    std::string target = folder.file("new.sqlite");
    StoreError error;
    ASSERT_TRUE(manager.migrateStore(path, target, &error)) << error.message;
    EXPECT_EQ(*SQLiteStore::modelVersionOfStoreAt(path), 1);  // the old store is only read

    auto context = openVersion2(target);
    ASSERT_EQ(context->objectsOfEntity("Owner").size(), 2u);
    ASSERT_EQ(context->objectsOfEntity("Cat").size(), 2u);
    EXPECT_TRUE(context->objectsOfEntity("Dog").empty());
    ManagedObjectPtr ann = named(*context, "Owner", "Name", "Ann");
    ManagedObjectPtr rex = named(*context, "Cat", "Name", "Rex");
    ManagedObjectPtr tom = named(*context, "Cat", "Name", "Tom");
    // The three pointers are followed below, so the test has to stop here if one of them is null.
    ASSERT_TRUE(ann && rex && tom);
    EXPECT_EQ(rex->valueForKey("Age"), Value("3"));      // coerced to the new type
    EXPECT_TRUE(tom->valueForKey("Age").isNull());       // a null stays null
    EXPECT_EQ(rex->valueForKey("Chip"), Value("none"));  // unmapped: the new default
    EXPECT_EQ(namesOf(ann->relatedObjects("Pets"), "Name"), (std::vector<std::string>{"Rex", "Tom"}));
    EXPECT_EQ(ann->relatedObject("Favourite"), rex.get());  // a relationship without inverse
    EXPECT_EQ(namesOf(tom->relatedObjects("Shelters"), "City"), (std::vector<std::string>{"Bergen", "Oslo"}));
    EXPECT_EQ(namesOf(named(*context, "Shelter", "City", "Oslo")->relatedObjects("Pets"), "Name"),
              (std::vector<std::string>{"Rex", "Tom"}));
    EXPECT_TRUE(named(*context, "Owner", "Name", "Bob")->relatedObjects("Pets").empty());
}

// A policy that counts its calls and marks each destination; the relationship step runs after every
// destination object of every mapping exists.
class MarkingPolicy : public EntityMigrationPolicy {
public:
    // Static because the mapping is given the policy's type and not an object, so the test has no
    // instance to ask. The value outlasts a test within the process, which is why the test sets it
    // to 0 first.
    static inline int made = 0;
    static inline size_t sheltersSeen = 0;
    bool createDestinationInstancesForSourceInstance(ManagedObject& source, const EntityMapping& mapping,
                                                     MigrationManager& manager, StoreError* error) override {
        ++made;
        EXPECT_TRUE(manager.destinationContext()->suppressesInsertHooks());
        // The base method does the actual creation; handing back its result keeps a failure from
        // being lost.
        return EntityMigrationPolicy::createDestinationInstancesForSourceInstance(source, mapping, manager, error);
    }
    bool createRelationshipsForDestinationInstance(ManagedObject& destination, const EntityMapping& mapping,
                                                   MigrationManager& manager, StoreError* error) override {
        bool ok =
            EntityMigrationPolicy::createRelationshipsForDestinationInstance(destination, mapping, manager, error);
        // Taken during the relationship step: 2 means that Oslo and Bergen already exist in the
        // destination when a cat is linked. Were objects and links made together, mapping by
        // mapping, a shelter might not yet be there to link to.
        sheltersSeen = manager.destinationContext()->objectsOfEntity("Shelter").size();
        // Replaces the default after the base call. The test reads it back from the reopened
        // store, so it also shows that values written in this step are saved.
        destination.setValueForKey(Value("marked"), "Chip");
        return ok;
    }
};

TEST_F(MigrationTest, ACustomPolicyRunsEachStepOncePerObject) {
    writeVersion1Store();
    MappingModel mapping = catMapping(*v1, *v2);
    ASSERT_TRUE(mapping.setPolicy<MarkingPolicy>("PetToCat", "MarkingPolicy"));
    MarkingPolicy::made = 0;
    MigrationManager manager(v1, v2, mapping);
    std::string target = folder.file("new.sqlite");
    StoreError error;
    ASSERT_TRUE(manager.migrateStore(path, target, &error)) << error.message;
    // Rex and Tom are the two sources of PetToCat; owners and shelters go through other mappings
    // and do not reach this policy.
    EXPECT_EQ(MarkingPolicy::made, 2);
    EXPECT_EQ(MarkingPolicy::sheltersSeen, 2u);
    auto context = openVersion2(target);
    for (const ManagedObjectPtr& cat : context->objectsOfEntity("Cat")) EXPECT_EQ(cat->stringForKey("Chip"), "marked");
}

// Every inconsistency of the mapping model fails the migration with its reason, leaves the old store as it was
// and leaves no new file behind.
TEST_F(MigrationTest, AFaultyMappingFailsWithItsReasonAndLeavesTheStoreUntouched) {
    struct Case {
        const char* what;
        std::function<void(MappingModel&)> spoil;
        const char* reason;
    };
    // The return type has to be written out: without it the lambda would return a copy, and the
    // spoiling would not reach the mapping under test.
    auto ownerMapping = [](MappingModel& m) -> EntityMapping& { return *m.entityMapping("OwnerToOwner"); };
    const std::vector<Case> cases = {
        {"no relationship name",
         [&](MappingModel& m) {
             // The first argument of the expression carries the name of the source relationship,
             // which this case overwrites.
             ownerMapping(m).relationshipMapping("Pets")->valueExpression.arguments[0] =
                 MappingExpression::constantValue(Value(""));
         },
         "Property mapping in OwnerToOwner missing required source relationship name argument to "
         "destinationInstancesForSourceRelationshipNamed:sourceInstances:"},
        {"unknown source relationship",
         [&](MappingModel& m) {
             ownerMapping(m).relationshipMapping("Pets")->valueExpression =
                 MappingExpression::destinationInstancesOf("Animals");
         },
         "Can't find relationship for name (Animals) for entity (Owner) in source model."},
        {"two mappings of one source relationship",
         [&](MappingModel& m) {
             // Pets and Favourite now both ask for the source relationship Pets, so the source
             // name no longer tells which destination relationship is meant.
             ownerMapping(m).relationshipMapping("Favourite")->valueExpression =
                 MappingExpression::destinationInstancesOf("Pets");
         },
         "More than one property mapping (Pets, Favourite) in OwnerToOwner calls "
         "destinationInstancesForSourceRelationshipNamed:sourceInstances: with the same source relationship name "
         "Pets, can't determine the correct destination relationship"},
        {"unknown destination relationship",
         [&](MappingModel& m) { ownerMapping(m).relationshipMapping("Pets")->name = "Animals"; },
         "Can't find relationship for name (Animals) for entity (Owner) in destination model."},
        {"two destination objects for one source object",
         [&](MappingModel& m) {
             // Works on a copy, so PetToCat stays and each pet would get both a cat and a dog.
             // Owner.Pets then cannot tell which of the two to link.
             EntityMapping dogs = *m.entityMapping("PetToCat");
             dogs.name = "PetToDog";
             dogs.destinationEntityName = "Dog";
             m.addEntityMapping(std::move(dogs));
         },
         "More than one destination instance found for source instance of type (Pet) for relationship mapping "
         "(Pets)."},
    };
    // The store is written once for the five cases. That works only because a failed migration
    // must not change it, which the byte comparison checks after each case.
    writeVersion1Store();
    const std::string before = testsupport::readFile(path);
    const std::vector<std::string> filesBefore = filesInFolder();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new mapping and a new history for each case keep the damage of one out of the next.
        auto mapping = std::make_shared<MappingModel>(catMapping(*v1, *v2));
        c.spoil(*mapping);
        ModelVersionHistory history;
        history.addModel(v1);
        history.addModel(v2);
        history.addMappingModel(mapping);
        StoreError error;
        EXPECT_FALSE(history.migrateStoreAt(path, 2, &error));
        EXPECT_EQ(error.domain, MigrationError::kDomain);
        EXPECT_EQ(error.code, MigrationError::MappingFailed);
        // Domain and code are the same for the five cases, so only the full message proves that
        // the intended fault was found.
        EXPECT_EQ(error.message, c.reason);
        EXPECT_EQ(testsupport::readFile(path), before);
        EXPECT_EQ(filesInFolder(), filesBefore);
    }
}

TEST_F(MigrationTest, TheStoreIsReplacedOnlyWhenEveryStepSucceeded) {
    // 1 -> 2 -> 3 where version 3 is version 2 again under another number.
    auto v3 = deriveModelVersion(*v2, 3, {});
    ASSERT_TRUE(v3);
    auto toV2 = std::make_shared<MappingModel>(catMapping(*v1, *v2));
    auto toV3 = std::make_shared<MappingModel>(MappingModel::inferred(*v2, *v3));
    ModelVersionHistory history;
    for (const auto& m : {v1, v2, v3}) history.addModel(m);
    history.addMappingModel(toV2);
    // The test keeps its own pointer to toV3 and changes the mapping after handing it over. The
    // history has to share that object, not a copy, for the later edits to reach the migration.
    history.addMappingModel(toV3);
    // No mapping leads from 1 to 3 directly, so the path goes through version 2. The failure below
    // then belongs to the second step, and the first step's result must not reach the store's
    // path.
    ASSERT_EQ(history.migrationPath(1, 3).size(), 2u);
    writeVersion1Store();
    const std::vector<std::string> filesBefore = filesInFolder();

    // The second step fails (its mapping names an entity version 3 lacks): the store keeps version 1.
    toV3->entityMappings().front().destinationEntityName = "Horse";
    const std::string before = testsupport::readFile(path);
    StoreError error;
    EXPECT_FALSE(history.migrateStoreAt(path, 3, &error));
    EXPECT_EQ(error.code, MigrationError::MappingFailed);
    EXPECT_EQ(testsupport::readFile(path), before);
    EXPECT_EQ(filesInFolder(), filesBefore);

    // Gives the destination its source's name again, which fits because version 3 kept the names
    // of version 2. The same history and the unchanged store then serve for the run that succeeds.
    toV3->entityMappings().front().destinationEntityName = toV3->entityMappings().front().sourceEntityName;
    ASSERT_TRUE(history.migrateStoreAt(path, 3, &error)) << error.message;
    EXPECT_EQ(filesInFolder(), filesBefore);  // the intermediate file is gone
    EXPECT_EQ(*SQLiteStore::modelVersionOfStoreAt(path), 3);
    auto coordinator = std::make_shared<PersistentStoreCoordinator>(v3);
    ASSERT_TRUE(coordinator->addStore(path, &error)) << error.message;
    ManagedObjectContext context(coordinator);
    EXPECT_EQ(context.objectsOfEntity("Cat").size(), 2u);
}

// The migrated store takes the old one's place as it was open: a private store stays private, a shared one the
// group's, whatever the umask of the person who opened it.
TEST_F(MigrationTest, TheMigratedStoreKeepsTheStoresBitsAndGroup) {
    if (::geteuid() != 0) GTEST_SKIP() << "giving files another group needs the superuser";
    constexpr gid_t kShared = 4242;  // a group that is not this process's own
    struct Case {
        mode_t mode;
        gid_t group;
    };
    // Four rounds, two masks by two stores. A file created with 0660 ends as 0640 under 022 and as
    // 0600 under 077, so for the shared store the expected bits cannot come from creation alone
    // and have to be taken from the old store.
    for (mode_t mask : {mode_t{022}, mode_t{077}}) {
        for (const Case& c : {Case{0600, ::getegid()}, Case{0660, kShared}}) {
            SCOPED_TRACE(::testing::Message() << std::oct << "umask " << mask << ", store " << c.mode);
            // The round before left a version 2 store at path, and writeVersion1Store creates one
            // only if none is there, so the old file has to go first. In the first round there is
            // nothing to remove, which fs::remove accepts.
            fs::remove(path);
            writeVersion1Store();
            // A user id of -1 leaves the owner as it is and changes only the group.
            ASSERT_EQ(::chown(path.c_str(), static_cast<uid_t>(-1), c.group), 0);
            ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
            ModelVersionHistory history;
            history.addModel(v1);
            history.addModel(v2);
            history.addMappingModel(std::make_shared<MappingModel>(catMapping(*v1, *v2)));
            StoreError error;
            {
                // The inner block limits the mask to the migration, so the next round's version 1
                // store is not written under it.
                testsupport::UmaskScope umask(mask);
                ASSERT_TRUE(history.migrateStoreAt(path, 2, &error)) << error.message;
            }
            EXPECT_EQ(*SQLiteStore::modelVersionOfStoreAt(path), 2);
            struct stat st {};
            ASSERT_EQ(::stat(path.c_str(), &st), 0);
            // st_mode also holds the file type. 07777 keeps the permission bits together with
            // setuid, setgid and sticky, so an extra one of these would fail the test too.
            EXPECT_EQ(st.st_mode & 07777, c.mode);
            EXPECT_EQ(st.st_gid, c.group);
        }
    }
}

// Both models are known but no mapping joins them. The history must refuse with NoMappingModel, a
// code apart from MappingFailed, and not infer a mapping on its own.
TEST_F(MigrationTest, AVersionWithoutAMigrationIsRefusedUntouched) {
    writeVersion1Store();
    ModelVersionHistory history;
    history.addModel(v1);
    history.addModel(v2);
    const std::string before = testsupport::readFile(path);
    StoreError error;
    EXPECT_FALSE(history.migrateStoreAt(path, 2, &error));
    EXPECT_EQ(error.code, MigrationError::NoMappingModel);
    EXPECT_EQ(testsupport::readFile(path), before);
}

TEST_F(MigrationTest, WhatAStoppedMigrationLeftIsRemovedButARunningOnesStoreStays) {
    writeVersion1Store();
    const std::vector<std::string> filesBefore = filesInFolder();
    // Left by a migration that was killed: its new store with journals, and a side file without its store.
    const std::string killed = path + ".migrating-0b7e1c2a";
    // The content is not a database, so the removal cannot depend on opening these files as
    // stores.
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
        ASSERT_TRUE(testsupport::writeFile(killed + suffix, "x"));
    ASSERT_TRUE(testsupport::writeFile(path + ".migrating-5d2f-shm", "x"));
    // Not a migration of this store: another store's, and a name that only looks alike.
    ASSERT_TRUE(testsupport::writeFile(folder.file("other.sqlite.migrating-1"), "x"));
    ASSERT_TRUE(testsupport::writeFile(folder.file("store.sqlite.migrated"), "x"));
    // A migration running now has its new store open.
    const std::string running = path + ".migrating-77aa";
    // The coordinator stays alive until removeStore below. The name has the same form as the
    // killed run's, so only being in use sets this store apart.
    auto open = std::make_shared<PersistentStoreCoordinator>(v2);
    ASSERT_TRUE(open->addStore(running, StoreCreation::IfMissing));

    std::vector<std::string> removed = ModelVersionHistory::removeUnfinishedMigrationsAt(path);
    // Four files of the killed run and the lone -shm file make five.
    EXPECT_EQ(removed.size(), 5u);
    std::vector<std::string> expected = filesBefore;
    for (const char* kept : {"other.sqlite.migrating-1", "store.sqlite.migrated", "store.sqlite.migrating-77aa"})
        expected.push_back(kept);
    std::vector<std::string> now = filesInFolder();
    // rfind with position 0 can match only at the start, so this drops names that begin with the
    // running store's name and a hyphen. The store file itself has no hyphen after 77aa and stays
    // in the list.
    now.erase(std::remove_if(now.begin(), now.end(),
                             [](const std::string& n) { return n.rfind("store.sqlite.migrating-77aa-", 0) == 0; }),
              now.end());  // the running store's own journals
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(now, expected);
    open->removeStore();
    // Once the coordinator lets go, the same file counts as a leftover. One removed name and a
    // folder listing that is no longer filtered also require that the store's journals went when
    // it was closed.
    EXPECT_EQ(ModelVersionHistory::removeUnfinishedMigrationsAt(path).size(), 1u);
    EXPECT_EQ(filesInFolder().size(), expected.size() - 1);
}

TEST(MigrationPathTest, TakesTheFewestSteps) {
    // Only mapping models are added, so the path is found from their version numbers alone,
    // without the models they join.
    ModelVersionHistory history;
    for (auto [from, to] : {std::pair{1, 2}, std::pair{2, 3}, std::pair{3, 4}, std::pair{2, 4}})
        history.addMappingModel(std::make_shared<MappingModel>(from, to));
    auto versions = [&](int64_t from, int64_t to) {
        std::vector<std::pair<int64_t, int64_t>> steps;
        for (const MappingModel* m : history.migrationPath(from, to))
            steps.emplace_back(m->sourceVersion(), m->destinationVersion());
        return steps;
    };
    // There are two routes from 1 to 4: through 2 and 3 in three steps, or through 2 alone in two,
    // which is the one expected.
    EXPECT_EQ(versions(1, 4), (std::vector<std::pair<int64_t, int64_t>>{{1, 2}, {2, 4}}));
    EXPECT_EQ(versions(3, 4), (std::vector<std::pair<int64_t, int64_t>>{{3, 4}}));
    // An empty path has two meanings: no mapping leads back from 4, and from 2 to 2 there is
    // nothing to do. A caller has to compare the versions to tell them apart.
    EXPECT_TRUE(versions(4, 1).empty());
    EXPECT_TRUE(versions(2, 2).empty());
}

}  // namespace
}  // namespace trovex::platform
