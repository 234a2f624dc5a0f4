/*
 * Tests the behaviour that items share: handing out identifiers, finding or creating objects by
 * name, duplicate checks, copying, and the bracket of begin and end edit. Many cases run on the
 * fixture's context, while others open file stores, because numbering has to continue from what a
 * file holds. During an edit, writes to observed keys are collected in a list of changed keys,
 * which a later step can turn into relationships. Order counts in several tests: a writing context
 * goes out of scope before its file is opened again, and an undo group is closed before it is
 * undone.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

#include "ModelTestFixture.h"
#include "core/model/CBItem.h"
#include "core/model/CBLookupItemDelegate.h"
#include "core/model/CBTag.h"
#include "core/model/CBUserDefinedLookupItem.h"
#include "core/registry/CBRegistries.h"
#include "core/registry/CBRegistryRows.h"
#include "platform/MainQueue.h"
#include "platform/UndoManager.h"

namespace trovex::modeltest {
namespace {

using platform::ManagedObjectContext;
using platform::ManagedObjectPtr;
using platform::Value;

// Gives null when the object is not a CBItem, so a wrong class shows up as a null pointer at the
// call.
CBItem* item(const ManagedObjectPtr& p) { return dynamic_cast<CBItem*>(p.get()); }

// Finds by DisplayName and, because of the true argument, creates the object when none matches.
// didAdd tells the two outcomes apart.
ManagedObjectPtr named(ManagedObjectContext& ctx, const char* entity, const char* name, bool* didAdd = nullptr) {
    return CBItem::objectWithEntityName(entity, "DisplayName", Value(name), &ctx, true, didAdd);
}

class CBItemTest : public ModelTest {};

// ---- Identity ----

TEST_F(CBItemTest, IdentifiersCountPerEntityAndAreKept) {
    auto a = CBItem::newObjectWithEntityName("Thing", context.get());
    auto b = CBItem::newObjectWithEntityName("Thing", context.get());
    auto k = CBItem::newObjectWithEntityName("Kind", context.get());
    EXPECT_EQ(item(a)->uniqueID(), 1);
    EXPECT_EQ(item(b)->uniqueID(), 2);
    EXPECT_EQ(item(k)->uniqueID(), 1);  // counted per entity name
    EXPECT_EQ(a->valueForKey("UniqueID").integerValue(), 1);

    // A valid identifier counts as success and is left unchanged, so the call can be repeated.
    EXPECT_TRUE(item(a)->autoSetUniqueID());
    EXPECT_EQ(item(a)->uniqueID(), 1);  // kept
    // Zero and negative numbers are treated as missing. The numbers 1 and 2 are already taken by a
    // and b, so any replacement must be 3 or higher.
    for (int64_t bad : {0, -3}) {
        item(b)->setUniqueID(bad);
        EXPECT_TRUE(item(b)->autoSetUniqueID());
        EXPECT_GE(item(b)->uniqueIDValue(), 3) << bad;  // never a number handed out before
    }
    // Name rows carry no identity.
    auto* kind = dynamic_cast<CBLookupItem*>(k.get());
    // Fatal, because the next line goes through the pointer.
    ASSERT_NE(kind->delegateRow(), nullptr);
    EXPECT_FALSE(kind->delegateRow()->uniqueID().has_value());
}

TEST_F(CBItemTest, DeletedAndUnsavedIdentifiersAreNotReused) {
    // Takes number 1, and the object is deleted without a save. The next object still gets 2, so
    // the count cannot come from looking at the surviving objects alone.
    auto a = CBItem::newObjectWithEntityName("Thing", context.get());
    context->deleteObject(*a);
    auto b = CBItem::newObjectWithEntityName("Thing", context.get());
    EXPECT_EQ(item(b)->uniqueID(), 2);
}

TEST_F(CBItemTest, IdentifiersContinueFromTheStoreAndStayPerDatabase) {
    std::string first = storePath("first.sqlite");
    {
        auto ctx = openContext(first);
        // Saves Things 1 to 3; reopening this file later must therefore give 4, while the second
        // file, with no Things, starts at 1.
        for (int i = 0; i < 3; ++i) CBItem::newObjectWithEntityName("Thing", ctx.get());
        ASSERT_TRUE(ctx->save());
    }
    // Another database opened in the same run starts from its own highest identifier ...
    auto other = openContext(storePath("second.sqlite"));
    EXPECT_EQ(item(CBItem::newObjectWithEntityName("Thing", other.get()))->uniqueID(), 1);
    // ... and the first one, opened again, from its own.
    auto again = openContext(first);
    EXPECT_EQ(item(CBItem::newObjectWithEntityName("Thing", again.get()))->uniqueID(), 4);
}

TEST_F(CBItemTest, ContextsOfOneDatabaseOnTwoThreadsGetDistinctIdentifiers) {
    std::string path = storePath("shared.sqlite");
    // Both contexts share this coordinator, so they draw on the same numbering although neither
    // sees the other's unsaved objects.
    auto coordinator = std::make_shared<platform::PersistentStoreCoordinator>(model);
    ASSERT_TRUE(coordinator->addStore(path, platform::StoreCreation::IfMissing));
    auto one = std::make_shared<ManagedObjectContext>(coordinator);
    auto two = std::make_shared<ManagedObjectContext>(coordinator);
    // One vector per thread, so the workers need no lock around push_back; the main thread reads
    // them after both joins.
    std::vector<int64_t> ids1, ids2;
    auto work = [](ManagedObjectContext* ctx, std::vector<int64_t>* ids) {
        for (int i = 0; i < 50; ++i)
            ids->push_back(item(CBItem::newObjectWithEntityName("Kind", ctx))->uniqueIDValue());
    };
    std::thread t1(work, one.get(), &ids1);
    std::thread t2(work, two.get(), &ids2);
    t1.join();
    t2.join();
    std::set<int64_t> all(ids1.begin(), ids1.end());
    all.insert(ids2.begin(), ids2.end());
    // A set drops duplicates, so 2 threads with 50 identifiers each must leave 100 entries.
    // Together with the lowest being 1 and the highest 100, this also proves that there are no
    // gaps.
    EXPECT_EQ(all.size(), 100u);
    EXPECT_EQ(*all.begin(), 1);
    EXPECT_EQ(*all.rbegin(), 100);
}

// A child context reads its parent's objects on the main queue. Its first identifier of an entity must not
// hold the allocator lock while it waits there, or a main-thread allocation waiting for that lock never
// lets the main queue turn.
TEST_F(CBItemTest, AChildContextWaitingForTheMainQueueDoesNotBlockMainThreadIdentifiers) {
    std::string path = storePath("child.sqlite");
    {
        auto ctx = openContext(path);
        // Three saved Things make the child look up the stored highest number through its parent,
        // which is the step that waits for the main queue.
        for (int i = 0; i < 3; ++i) CBItem::newObjectWithEntityName("Thing", ctx.get());
        ASSERT_TRUE(ctx->save());
    }
    platform::MainQueue::resetForTesting();
    auto coordinator = std::make_shared<platform::PersistentStoreCoordinator>(model);
    ASSERT_TRUE(coordinator->addStore(path));
    auto mainContext =
        std::make_shared<ManagedObjectContext>(coordinator, ManagedObjectContext::ConcurrencyType::MainQueue);

    std::mutex doneMutex;
    std::condition_variable doneChanged;
    bool done = false;
    // A deadlock would hang the test run rather than fail it, so this thread ends the process
    // after 20 seconds.
    std::thread watchdog([&] {
        std::unique_lock<std::mutex> lock(doneMutex);
        // The predicate form returns false just when the time is up and done is still unset; a
        // wakeup without done goes back to waiting.
        if (!doneChanged.wait_for(lock, std::chrono::seconds(20), [&] { return done; })) {
            std::fprintf(stderr, "deadlock: the child holds the allocator lock while waiting for the main queue\n");
            std::abort();
        }
    });

    // Identifiers start at 1, so -1 can mark that the child has none yet, and the loop below runs
    // the main queue until the value changes.
    std::atomic<int64_t> childID{-1};
    std::thread child([&] {
        auto childContext =
            std::make_shared<ManagedObjectContext>(mainContext, ManagedObjectContext::ConcurrencyType::Confinement);
        // Runs on the child thread and blocks there until the main thread processes its queue.
        childID = item(CBItem::newObjectWithEntityName("Thing", childContext.get()))->uniqueIDValue();
    });
    // Once the child waits for the main queue, allocate on the main thread.
    while (!platform::MainQueue::hasReadyWork()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Happens while the child is still waiting, since nothing has processed the main queue yet. If
    // the child held the allocator lock, this call would not return.
    auto kind = CBItem::newObjectWithEntityName("Kind", mainContext.get());
    EXPECT_EQ(item(kind)->uniqueID(), 1);
    while (childID.load() < 0) platform::MainQueue::processPending();
    child.join();
    // The saved Things end at 3, so the child's lookup must have reached the store through its
    // parent.
    EXPECT_EQ(childID.load(), 4);
    {
        // Setting the flag under the mutex keeps the watchdog from missing it between its check of
        // done and its wait.
        std::lock_guard<std::mutex> lock(doneMutex);
        done = true;
    }
    doneChanged.notify_all();
    // Joined before the mutex, the condition and the flag go out of scope, because the thread uses
    // them by reference.
    watchdog.join();
}

TEST_F(CBItemTest, AFailedFetchNeitherRestartsIdentifiersNorCreatesObjects) {
    std::string path = storePath("failing.sqlite");
    {
        auto ctx = openContext(path);
        // K1 is in the saved file, so the null result further down cannot mean that the name was
        // absent.
        for (int i = 0; i < 3; ++i) named(*ctx, "Kind", ("K" + std::to_string(i)).c_str());
        ASSERT_TRUE(ctx->save());
    }
    auto coordinator = std::make_shared<platform::PersistentStoreCoordinator>(model);
    ASSERT_TRUE(coordinator->addStore(path));
    auto ctx = std::make_shared<ManagedObjectContext>(coordinator);
    coordinator->removeStore();  // every read of this context fails from now on

    bool didAdd = false;
    // Creation is allowed here, yet the result is null: a failed search must not be taken for "not
    // found", or the store would gain a second K1.
    EXPECT_EQ(named(*ctx, "Kind", "K1", &didAdd), nullptr);
    EXPECT_EQ(CBItem::objectWithEntityName("Kind", Value::Dictionary{{"Delegate.DisplayName", Value("K1")}}, ctx.get()),
              nullptr);
    EXPECT_FALSE(didAdd);
    EXPECT_TRUE(ctx->insertedObjects().empty());

    auto fresh = ctx->insertNewObject("Kind");
    // Without a readable highest number the call reports failure and assigns nothing, since
    // restarting at 1 would clash with the saved Kinds 1 to 3.
    EXPECT_FALSE(item(fresh)->autoSetUniqueID());
    EXPECT_FALSE(item(fresh)->uniqueIDValue() >= 1);
    EXPECT_TRUE(CBItem::itemDoesExist("Kind", std::string("K9"), 0, ctx.get(), true));  // cannot show it is free
}

TEST_F(CBItemTest, NextIdentifierOfASavedCollectionReadsNoItems) {
    const std::string path = storePath("identifiers.sqlite");
    {
        auto writer = openContext(path);
        for (int i = 0; i < 40; ++i) CBItem::newObjectWithEntityName("Thing", writer.get());
        platform::StoreError error;
        ASSERT_TRUE(writer->save(&error)) << error.message;
    }
    auto reader = openContext(path);  // a new coordinator: nothing counted yet
    // A fresh coordinator has to learn the highest number from the file: 40 are saved, so the next
    // is 41.
    auto made = CBItem::newObjectWithEntityName("Thing", reader.get());
    EXPECT_EQ(item(made)->uniqueID(), 41);
    // Loading the saved Things to find their maximum would register at least 40 objects, so a
    // count below 10 shows that the lookup stayed in the store.
    EXPECT_LT(reader->registeredObjectCount(), 10u);  // the new item and its rows, none of the 40
}

// A kind's next identifier continues from its own highest saved one, however the file holds it (a file another
// program wrote), under more and higher identifiers of another kind, and past a deleted highest.
TEST_F(CBItemTest, NextIdentifierOfAKindContinuesFromItsOwnHighestInTheFile) {
    // Each case changes at most one saved row and names the identifier that the next Thing must
    // get.
    struct Case {
        const char* name;
        const char* sql;  // run on the saved file of Things 1-3 and Kinds 100-139
        int64_t next;
    };
    // Completes the statements below. The identifier rows of different entities share one table,
    // so the test on _to_Thing keeps the change away from the Kinds, and the appended 3 picks the
    // highest Thing.
    const std::string things = " WHERE \"_to_Thing\" IS NOT NULL AND \"UniqueID\" = ";
    // The expected number is one above the highest usable identifier. Text counts by its leading
    // digits, so '12abc' gives 12 and then 13; 8.5 counts as 8 and gives 9. An empty or negative
    // value drops out, which leaves 2 as the highest and gives 3. The last case deletes the Item
    // row but not its ItemDelegate row, and the number left there must not count either.
    const std::vector<Case> cases{
        {"as saved", "", 4},
        {"as text", "UPDATE \"ItemDelegate\" SET \"UniqueID\" = '9'", 10},
        {"as a text of digits and letters", "UPDATE \"ItemDelegate\" SET \"UniqueID\" = '12abc'", 13},
        {"as a fraction", "UPDATE \"ItemDelegate\" SET \"UniqueID\" = 8.5", 9},
        {"emptied", "UPDATE \"ItemDelegate\" SET \"UniqueID\" = NULL", 3},
        {"negative", "UPDATE \"ItemDelegate\" SET \"UniqueID\" = -7", 3},
        {"the highest Thing gone",
         "DELETE FROM \"Item\" WHERE \"_to_ItemDelegate\" IN (SELECT \"_pk\" FROM "
         "\"ItemDelegate\"",
         3},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        const std::string path = storePath("kinds" + std::to_string(i) + ".sqlite");
        {
            auto writer = openContext(path);
            for (int n = 0; n < 3; ++n) CBItem::newObjectWithEntityName("Thing", writer.get());
            // The Kinds get 100 to 139, so a lookup that mixed the entities would answer 140
            // instead of 4.
            for (int n = 0; n < 40; ++n)
                item(CBItem::newObjectWithEntityName("Kind", writer.get()))->setUniqueID(100 + n);
            platform::StoreError error;
            ASSERT_TRUE(writer->save(&error)) << error.message;
        }
        // The first case has no statement and checks the file just as it was saved.
        if (*c.sql) {
            std::string sql = std::string(c.sql) + things + "3";
            // That statement opens a subselect, which has to be closed after the appended
            // condition.
            if (std::string(c.name) == "the highest Thing gone") sql += ")";
            sqlite3* db = nullptr;
            ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
            EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
            // Exactly one changed row shows that the condition hit the intended Thing; a statement
            // that matches nothing would also return SQLITE_OK.
            EXPECT_EQ(sqlite3_changes(db), 1);
            // Closed before the reader opens the same file.
            sqlite3_close(db);
        }
        auto reader = openContext(path);  // a new coordinator: nothing counted yet
        EXPECT_EQ(item(CBItem::newObjectWithEntityName("Thing", reader.get()))->uniqueID(), c.next);
    }
}

// ---- Find or create ----

TEST_F(CBItemTest, FindOrCreateByName) {
    bool didAdd = false;
    // With creation switched off, a miss gives null and leaves the context without new objects.
    EXPECT_EQ(CBItem::objectWithEntityName("Kind", "DisplayName", Value("Drama"), context.get(), false, &didAdd),
              nullptr);
    EXPECT_TRUE(context->insertedObjects().empty());

    auto first = named(*context, "Kind", "Drama", &didAdd);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(didAdd);
    EXPECT_EQ(first->valueForKeyPath("Delegate.DisplayName").stringValue(), "Drama");
    EXPECT_EQ(item(first)->uniqueID(), 1);
    EXPECT_EQ(first->valueForKey("SortName").stringValue(), "Drama");  // updateSortName ran

    auto second = named(*context, "Kind", "Drama", &didAdd);
    EXPECT_EQ(second, first);
    EXPECT_FALSE(didAdd);
    // The lookup is case-sensitive, so the lower-case spelling creates a second Kind.
    EXPECT_NE(named(*context, "Kind", "drama"), first);  // names compare exactly

    // Missing arguments.
    EXPECT_EQ(CBItem::objectWithEntityName("Kind", "DisplayName", Value(), context.get()), nullptr);
    EXPECT_EQ(CBItem::objectWithEntityName("Kind", "DisplayName", Value("x"), nullptr), nullptr);
    // A null name, a null context and an empty entity name each give null, even where creation is
    // allowed.
    EXPECT_EQ(CBItem::objectWithEntityName("", "DisplayName", Value("x"), context.get()), nullptr);
}

TEST_F(CBItemTest, TagsAreFoundByTheirOwnDisplayName) {
    bool didAdd = false;
    // The same helper works although a Tag holds its display name itself, while a Kind is read
    // through its Delegate row.
    auto tag = named(*context, "Tag", "Favourite", &didAdd);
    ASSERT_NE(dynamic_cast<CBTag*>(tag.get()), nullptr);
    EXPECT_TRUE(didAdd);
    EXPECT_EQ(dynamic_cast<CBTag*>(tag.get())->displayName(), "Favourite");
    EXPECT_EQ(named(*context, "Tag", "Favourite", &didAdd), tag);
    EXPECT_FALSE(didAdd);
    // Confirms that the second call found the tag and did not add another one under the same name.
    EXPECT_EQ(fetchAll(*context, "Tag").size(), 1u);
    EXPECT_TRUE(CBItem::itemDoesExistByDisplayName("Tag", std::string("Favourite"), context.get()));
}

TEST_F(CBItemTest, FindOrCreateByDictionary) {
    // A key with one dot is both searched and applied: the new Kind gets the name on its Delegate
    // row, so the same dictionary finds it again.
    Value::Dictionary byName{{"Delegate.DisplayName", Value("Comedy")}};
    auto made = CBItem::objectWithEntityName("Kind", byName, context.get());
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->valueForKeyPath("Delegate.DisplayName").stringValue(), "Comedy");
    EXPECT_EQ(CBItem::objectWithEntityName("Kind", byName, context.get()), made);

    // A key with two dots constrains the search but is not applied to a new object.
    Value::Dictionary deep{{"Delegate.DisplayName", Value("Horror")}, {"ItemDelegate.Kind.Title", Value("x")}};
    auto horror = CBItem::objectWithEntityName("Kind", deep, context.get());
    ASSERT_NE(horror, nullptr);
    EXPECT_EQ(horror->valueForKeyPath("Delegate.DisplayName").stringValue(), "Horror");
    // The second search with the same dictionary still misses, because the new object never
    // received the Title that the deeper key asks for.
    EXPECT_EQ(CBItem::objectWithEntityName("Kind", deep, context.get(), false), nullptr);

    // Plain keys are set on the object itself.
    auto thing = CBItem::objectWithEntityName("Thing", Value::Dictionary{{"Title", Value("Alpha")}}, context.get());
    ASSERT_NE(thing, nullptr);
    EXPECT_EQ(thing->valueForKey("Title").stringValue(), "Alpha");
    EXPECT_EQ(item(thing)->uniqueID(), 1);

    // An empty dictionary gives null, although it would put no constraint on a search.
    EXPECT_EQ(CBItem::objectWithEntityName("Kind", Value::Dictionary{}, context.get()), nullptr);
}

TEST_F(CBItemTest, DuplicateNameTests) {
    auto drama = named(*context, "Kind", "Drama");
    auto comedy = named(*context, "Kind", "Comedy");
    // The checks take the identifier of the item being edited, so that its own name does not count
    // as a duplicate.
    int64_t dramaID = item(drama)->uniqueIDValue();
    // Each case asks whether a name is taken by an item other than the one with this identifier. A
    // missing name is not a duplicate.
    struct Case {
        const char* what;
        std::optional<std::string> name;
        int64_t id;
        bool exists;
    } cases[] = {
        {"own name and id", "Drama", dramaID, false},
        {"another item's name", "Comedy", dramaID, true},
        {"free name", "Western", dramaID, false},
        {"no name", std::nullopt, dramaID, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CBItem::itemDoesExist("Kind", c.name, c.id, context.get(), false), c.exists) << c.what;
    }
    // Two objects already carry the name.
    dynamic_cast<CBLookupItem*>(comedy.get())->setDisplayName("Drama");
    // Excluding Drama's own identifier is no longer enough, since the renamed Kind now carries the
    // name as well.
    EXPECT_TRUE(CBItem::itemDoesExist("Kind", std::string("Drama"), dramaID, context.get(), false));
    EXPECT_TRUE(CBItem::itemDoesExistByDisplayName("Kind", std::string("Drama"), context.get()));
    // The old name is free again once its single holder has been renamed.
    EXPECT_FALSE(CBItem::itemDoesExistByDisplayName("Kind", std::string("Comedy"), context.get()));

    // User-defined pick-list values are compared within their field.
    auto red = dynamic_cast<CBUserDefinedLookupItem*>(named(*context, "UserDefinedLookupItem", "Red").get());
    red->setFieldMetaKey("UDFxUDFxaaaaaaaaaa");
    int64_t redID = red->uniqueIDValue();
    // The value itself is left out by its identifier, so it does not collide with its own name.
    EXPECT_FALSE(
        CBItem::udfItemDoesExist(std::string("Red"), redID, std::string("UDFxUDFxaaaaaaaaaa"), context.get(), false));
    // Any other identifier stands for another item, so the same name in the same field is taken.
    EXPECT_TRUE(CBItem::udfItemDoesExist(std::string("Red"), redID + 1, std::string("UDFxUDFxaaaaaaaaaa"),
                                         context.get(), true));
    // The name is the same but the field is not, so the two values may exist side by side.
    EXPECT_FALSE(CBItem::udfItemDoesExist(std::string("Red"), redID + 1, std::string("UDFxUDFxbbbbbbbbbb"),
                                          context.get(), true));
    // Without a field key there is nothing to compare within, and the answer is false.
    EXPECT_FALSE(CBItem::udfItemDoesExist(std::string("Red"), redID, std::nullopt, context.get(), true));
}

TEST_F(CBItemTest, DuplicateCopiesAttributesWithFreshIdentity) {
    auto source = CBItem::newObjectWithEntityName("Thing", context.get());
    auto* thing = dynamic_cast<CBCollectible*>(source.get());
    thing->setTitle("Alpha");
    thing->setConnectHash("0123456789abcdef0123456789abcdef");
    // Zero is a real index here, and the copy has to keep it rather than treat it as unset.
    thing->setIndex(0);
    auto kind = named(*context, "Kind", "Drama");
    source->setValueForKey(Value(kind), "Kind");

    auto copy = CBItem::duplicate(*thing, context.get());
    auto* copied = dynamic_cast<CBCollectible*>(copy.get());
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(copied->title(), "Alpha");
    EXPECT_EQ(copied->index(), 0);
    EXPECT_EQ(copied->connectHash().size(), 32u);
    // The copy gets a hash of the same length but with another value, so the two items stay
    // distinguishable.
    EXPECT_NE(copied->connectHash(), thing->connectHash());
    EXPECT_EQ(copied->uniqueID(), 2);
    // Attributes are copied but this relationship is not: the source has the Kind Drama and the
    // copy has none.
    EXPECT_TRUE(copy->valueForKey("Kind").isNull());
}

// ---- Editing ----

TEST_F(CBItemTest, EditingBracketRecordsTransientChangesOnceAndUndoes) {
    auto thing = CBItem::newObjectWithEntityName("Thing", context.get());
    auto* it = item(thing);
    platform::UndoManager undo;
    context->setUndoManager(&undo);

    // The return value tells whether this call opened the edit. A second begin is refused until
    // prepareItemForEndEdit has run.
    EXPECT_TRUE(it->prepareItemForBeginEdit());
    EXPECT_FALSE(it->prepareItemForBeginEdit());
    thing->setValueForKey(Value("Drama"), "kindString");
    thing->setValueForKey(Value("Comedy"), "kindString");
    // Two writes to the same key leave one entry, so the list names the changed keys and does not
    // count the changes.
    EXPECT_EQ(it->transientChanged(), std::vector<std::string>{"kindString"});
    // Closes the open group so that undo has a complete step to take back; both writes are in it,
    // and the value returns to null.
    undo.endUndoGrouping();
    ASSERT_TRUE(undo.undo());
    EXPECT_TRUE(thing->valueForKey("kindString").isNull());
    // The context belongs to the fixture and outlives the local undo manager, so it must not keep
    // the pointer.
    context->setUndoManager(nullptr);
    EXPECT_TRUE(it->prepareItemForEndEdit());
    EXPECT_FALSE(it->prepareItemForEndEdit());
    // Ending the edit also empties the list, so the next edit starts without old keys.
    EXPECT_TRUE(it->transientChanged().empty());
    EXPECT_TRUE(it->prepareItemForBeginEdit());
}

TEST_F(CBItemTest, EditObservesEveryChangeOfAnObservedKeyOnce) {
    // Names a route by which a value can be written, the key it should report and the write
    // itself.
    struct Case {
        const char* route;
        const char* key;
        std::function<void(TestThing&)> change;
    };
    // The routes differ in how they reach the value, by setter, key or key path, but observation
    // must catch them all, or an edit would lose changes made through one of them.
    const std::vector<Case> cases = {
        {"transient setter", "kindString", [](TestThing& t) { t.setTransientValue(Value("Drama"), "kindString"); }},
        {"key-value write of a transient string", "kindString",
         [](TestThing& t) { t.setValueForKey(Value("Drama"), "kindString"); }},
        {"key-value write of an attribute", "Notes", [](TestThing& t) { t.setValueForKey(Value("new"), "Notes"); }},
        {"typed attribute setter", "Notes", [](TestThing& t) { t.setNotes("new"); }},
        {"the class's own accessor", "shelfString", [](TestThing& t) { t.setValueForKey(Value("B2"), "shelfString"); }},
        {"key path", "shelfString", [](TestThing& t) { t.setValueForKeyPath(Value("B2"), "shelfString"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.route);
        auto object = CBItem::newObjectWithEntityName("Thing", context.get());
        auto* thing = dynamic_cast<TestThing*>(object.get());
        ASSERT_NE(thing, nullptr);
        // The starting values are set before the undo manager is attached, so the undo below stops
        // at them and does not go back to empty fields.
        thing->setNotes("old");
        thing->setShelfString("A1");
        Value before = thing->valueForKey(c.key);
        platform::UndoManager undo;
        context->setUndoManager(&undo);

        ASSERT_TRUE(thing->prepareItemForBeginEdit());
        // Changing twice checks that a repeated write of the same key is reported once.
        c.change(*thing);
        c.change(*thing);
        EXPECT_EQ(thing->transientChanged(), std::vector<std::string>{c.key});
        // Makes sure the write took effect; otherwise the comparison after the undo would prove
        // nothing.
        EXPECT_FALSE(thing->valueForKey(c.key).isEqual(before));
        undo.endUndoGrouping();
        ASSERT_TRUE(undo.undo());
        EXPECT_EQ(thing->valueForKey(c.key), before);
        // The undo manager lives for one pass of the loop, so it is detached before it is
        // destroyed.
        context->setUndoManager(nullptr);
        ASSERT_TRUE(thing->prepareItemForEndEdit());

        // Once the edit is over the key is no longer observed.
        c.change(*thing);
        thing->setTransientChanged({});
        ASSERT_TRUE(thing->prepareItemForBeginEdit());
        EXPECT_TRUE(thing->transientChanged().empty());
        ASSERT_TRUE(thing->prepareItemForEndEdit());
    }
}

TEST_F(CBItemTest, ObservationCoversUndoAndOnlyRecordsTheEditsKeys) {
    auto object = CBItem::newObjectWithEntityName("Thing", context.get());
    auto* thing = dynamic_cast<TestThing*>(object.get());
    platform::UndoManager undo;
    context->setUndoManager(&undo);
    thing->setNotes("first");
    // Puts the change to Notes in a finished group before the edit begins, so the undo inside the
    // edit has a step to take back.
    undo.endUndoGrouping();

    // Undoing a change made before the edit is a change during the edit.
    ASSERT_TRUE(thing->prepareItemForBeginEdit());
    ASSERT_TRUE(undo.undo());
    EXPECT_EQ(thing->transientChanged(), std::vector<std::string>{"Notes"});
    ASSERT_TRUE(thing->prepareItemForEndEdit());
    context->setUndoManager(nullptr);

    // Observing a key the edit does not list reports nothing; stopping ends the reports.
    thing->startObservingForKeyPaths({"Title", "Notes"});
    // Title is observed but is not one of the keys an edit records, so the write leaves the list
    // empty, while the same start call makes Notes report.
    thing->setValueForKey(Value("A title"), "Title");
    EXPECT_TRUE(thing->transientChanged().empty());
    thing->setNotes("second");
    EXPECT_EQ(thing->transientChanged(), std::vector<std::string>{"Notes"});
    thing->stopObservingForKeypaths({"Title", "Notes"});
    EXPECT_FALSE(thing->isObservingKeyPath("Notes"));
    // Emptied by hand, so that anything found in the list afterwards must come from the next
    // write.
    thing->setTransientChanged({});
    thing->setNotes("third");
    EXPECT_TRUE(thing->transientChanged().empty());
    // A list of as many other keys in the same place is its own keys.
    thing->startObservingForKeyPaths({"Title", "shelfString"});
    EXPECT_TRUE(thing->isObservingKeyPath("shelfString"));
    EXPECT_FALSE(thing->isObservingKeyPath("Notes"));
    thing->stopObservingForKeypaths({"Title", "shelfString"});
    EXPECT_FALSE(thing->isObservingKeyPath("Title"));

    // Ending the observation of one attribute keeps the other's; ending the last ends the reports.
    thing->startObservingForKeyPaths({"Title", "Notes"});
    thing->stopObservingForKeypaths({"Title"});
    thing->setNotes("fourth");
    EXPECT_EQ(thing->transientChanged(), std::vector<std::string>{"Notes"});
    thing->stopObservingForKeypaths({"Notes"});
    thing->setTransientChanged({});
    thing->setNotes("fifth");
    EXPECT_TRUE(thing->transientChanged().empty());

    // The edit proxies reach the hooks by name.
    for (const char* selector : {"prepareForDelete", "prepareForUpdate", "prepareForInsert",
                                 "startObservingForKeyPaths:", "stopObservingForKeypaths:"})
        EXPECT_TRUE(thing->respondsToSelector(selector)) << selector;
    // The call by name takes a list of arguments; the method has one, itself an array of keys,
    // hence the array inside the list.
    thing->perform("startObservingForKeyPaths:", {Value::array({Value("Notes")})});
    EXPECT_TRUE(thing->isObservingKeyPath("Notes"));
}

// An edit of many items begins and ends their observation in one batch: each keeps what it observed before.
TEST_F(CBItemTest, ItemsOfOneBatchEachObserveTheirOwnKeys) {
    std::vector<ManagedObjectPtr> objects;
    for (int i = 0; i < 4; ++i) objects.push_back(CBItem::newObjectWithEntityName("Thing", context.get()));
    auto thing = [&](int i) { return dynamic_cast<TestThing*>(objects[i].get()); };
    // Alternately observing the title beforehand, and not.
    thing(0)->startObservingForKeyPaths({"Title"});
    thing(2)->startObservingForKeyPaths({"Title"});
    // Title must follow the even and odd pattern both during and after the edit, while
    // shelfString, a key the edit itself observes, is present just during it.
    auto expectObserving = [&](bool edit) {
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(thing(i)->isObservingKeyPath("Title"), i % 2 == 0);
            EXPECT_EQ(thing(i)->isObservingKeyPath("shelfString"), edit);
        }
    };
    {
        // The batch covers all four begin calls and ends with its block, so the expectations are
        // checked after it has been destroyed.
        CBItem::ObservationBatch batch;
        for (int i = 0; i < 4; ++i) ASSERT_TRUE(thing(i)->prepareItemForBeginEdit());
    }
    expectObserving(true);
    // An observed attribute written by its setter is reported.
    thing(1)->setNotes("changed");
    EXPECT_EQ(thing(1)->transientChanged(), std::vector<std::string>{"Notes"});
    thing(0)->setNotes("changed");
    EXPECT_EQ(thing(0)->transientChanged(), std::vector<std::string>{"Notes"});
    {
        // Ending the edits takes away the keys they added, but items 0 and 2 must keep the Title
        // they observed on their own.
        CBItem::ObservationBatch batch;
        for (int i = 0; i < 4; ++i) ASSERT_TRUE(thing(i)->prepareItemForEndEdit());
    }
    expectObserving(false);
}

TEST_F(CBItemTest, TransientStringsBecomeRelationships) {
    // Supplies a single metadata row, so the test does not depend on which rows the program
    // registers elsewhere.
    class Rows : public CBRegistryRows {
    public:
        std::vector<CBTransientMetadata> transientRows() const override {
            // Links the transient kindString of a TestThing to its Kind relationship, which is how
            // the text written below finds its target.
            return {{"TestThing", "kindString", "Kind", "CBLookupItem", "Kind", false, std::nullopt}};
        }
    };
    CBRegistries registries(std::make_shared<Rows>());
    registries.initTransientMetadata();

    auto thing = CBItem::newObjectWithEntityName("Thing", context.get());
    auto* it = item(thing);
    ASSERT_TRUE(it->prepareItemForBeginEdit());
    thing->setValueForKey(Value("Western"), "kindString");
    // Works through the keys recorded since the edit began, so it has to run before
    // prepareItemForEndEdit empties the list.
    it->processTransientChanges(registries);
    auto kind = thing->valueForKey("Kind");
    ASSERT_TRUE(kind.isObject());
    EXPECT_EQ(kind.object()->valueForKey("DisplayName").stringValue(), "Western");
    // The Kind was created on the way, as the first of its entity, and so has identifier 1.
    EXPECT_EQ(kind.object()->valueForKey("UniqueID").integerValue(), 1);

    // An empty text clears the relationship. The Kind Western stays in the context but is no
    // longer linked to the Thing.
    thing->setValueForKey(Value(""), "kindString");
    it->processTransientChanges(registries);
    EXPECT_TRUE(thing->valueForKey("Kind").isNull());
    EXPECT_EQ(fetchAll(*context, "Kind").size(), 1u);  // no value with an empty name
    it->prepareItemForEndEdit();
}

TEST(CBItemRange, IsNumber) {
    // The bounds belong to the range: 1 and 31 pass, 0 and 32 fail. A null value passes, so an
    // empty field is allowed, and the text "12" is read as a number.
    struct Case {
        Value value;
        bool ok;
    } cases[] = {{Value(), true},   {Value(1), true},   {Value(31), true},
                 {Value(0), false}, {Value(32), false}, {Value("12"), true}};
    for (const Case& c : cases) {
        // A fresh error for each case, so a message from an earlier failure cannot satisfy a later
        // check.
        platform::StoreError error;
        EXPECT_EQ(CBItem::isNumber(c.value, "Purchase Day", 1, 31, &error), c.ok) << c.value.description();
        if (!c.ok) {
            EXPECT_EQ(error.domain, "Vantoria");
            EXPECT_EQ(error.code, 0);
            EXPECT_EQ(error.message, "Purchase Day must be in range 1 to 31");
        }
    }
}

TEST_F(CBItemTest, ItemXML) {
    auto kind = CBItem::newObjectWithEntityName("Thing", context.get());
    // The qualified call bypasses any override in the item's own class, so the output is that of
    // CBItem alone.
    EXPECT_EQ(item(kind)->CBItem::toXML("genre"), "<genre><id>1</id></genre>");
    // Inserted directly into the context, the object has had no identifier assigned and is written
    // as 0. The empty name leaves out the surrounding element.
    auto loose = context->insertNewObject("Thing");
    EXPECT_EQ(item(loose)->CBItem::toXML(""), "<id>0</id>");
}

}  // namespace
}  // namespace trovex::modeltest
