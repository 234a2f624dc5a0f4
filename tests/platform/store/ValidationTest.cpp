/*
 * Saves objects through a ManagedObjectContext and checks what happens when a value, a required
 * attribute or a relationship stands in the way, and how the willSave and prepareForDeletion hooks
 * are called around saves, deletions and undo. Where a store is involved, the tests change objects
 * in one context and read the outcome through a second, new one, so the answer comes from the
 * store and not from objects in memory. After a refused save they also look at the writing
 * context, which must still hold its pending changes. The hook tests define their own object
 * classes and use a context made from a model alone.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <stdexcept>

#include "StoreTestModel.h"
#include "platform/UndoManager.h"
#include "platform/store/FetchRequest.h"
#include "platform/store/PersistentStoreCoordinator.h"

namespace trovex::platform {
namespace {

using storetest::TestMovie;

class ValidationTest : public ::testing::Test {
protected:
    // Declared before the coordinator because members are initialised in declaration order and the
    // coordinator's initialiser takes the model.
    std::shared_ptr<const ManagedObjectModel> model = storetest::makeModel();
    std::shared_ptr<PersistentStoreCoordinator> coordinator = std::make_shared<PersistentStoreCoordinator>(model);

    // The store is opened here and not in a constructor because a fatal assertion in SetUp() makes
    // GoogleTest skip the test body, so no case runs without its store.
    void SetUp() override {
        StoreError error;
        ASSERT_TRUE(coordinator->addStore(storetest::freshStorePath("validation"), StoreCreation::IfMissing, &error))
            << error.message;
    }
    // What the store holds, read by a context of its own.
    std::vector<std::string> storedTitles() {
        // A new context for every call has no pending edits or earlier loaded objects of the
        // test's own. The sort by Title fixes the order callers compare with: "Bad" comes before
        // "Good, changed" although it was inserted later.
        ManagedObjectContext reader(coordinator);
        std::vector<std::string> out;
        for (const auto& m :
             reader.executeFetchRequest(FetchRequest("Movie", std::nullopt, {SortDescriptor("Title")}))) {
            out.push_back(m->stringForKey("Title"));
        }
        return out;
    }
    size_t storedCount(const char* entity) {
        ManagedObjectContext reader(coordinator);
        return reader.objectsOfEntity(entity).size();
    }
};

TEST_F(ValidationTest, ARefusedValueFailsTheSaveNamingObjectAndKeyAndChangesNothing) {
    ManagedObjectContext ctx(coordinator);
    auto good = ctx.insertNewObject("Movie");
    good->setValueForKey(Value("Good"), "Title");
    ASSERT_TRUE(ctx.save());

    // A valid pending update travels in the same save as the refused insertion, so the checks
    // below show that one refusal holds back the whole save: the stored title stays "Good".
    good->setValueForKey(Value("Good, changed"), "Title");
    auto bad = ctx.insertNewObject("Movie");
    bad->setValueForKey(Value("Bad"), "Title");
    bad->setValueForKey(Value(-5), "RunningTime");
    StoreError error;
    EXPECT_FALSE(ctx.save(&error));
    EXPECT_EQ(error.domain, "Vantoria");
    EXPECT_EQ(error.message, "RunningTime must not be negative");
    EXPECT_EQ(error.key, "RunningTime");
    EXPECT_EQ(error.objectURI, bad->URIRepresentation());

    // The store is as before; the context still holds every change, and saves once the value is mended.
    EXPECT_EQ(storedTitles(), (std::vector<std::string>{"Good"}));
    // The test inserts no ItemDelegate itself; the count follows the movies. One saved movie gives
    // 1 here and two give 2 at the end, so a delegate written for the refused movie would show as
    // 2.
    EXPECT_EQ(storedCount("ItemDelegate"), 1u);
    EXPECT_TRUE(ctx.hasChanges());
    EXPECT_TRUE(bad->isInserted());
    EXPECT_TRUE(bad->objectID().isTemporaryID());
    EXPECT_TRUE(good->isUpdated());
    // The committed value is still the one from the last successful save, while the pending title
    // is the changed one.
    EXPECT_EQ(good->committedValueForKey("Title"), Value("Good"));

    bad->setValueForKey(Value(5), "RunningTime");
    ASSERT_TRUE(ctx.save(&error)) << error.message;
    EXPECT_EQ(storedTitles(), (std::vector<std::string>{"Bad", "Good, changed"}));
    EXPECT_EQ(storedCount("ItemDelegate"), 2u);
}

TEST_F(ValidationTest, AHookMayReplaceTheValueInsteadOfRefusing) {
    ManagedObjectContext ctx(coordinator);
    auto movie = ctx.insertNewObject("Movie");
    movie->setValueForKey(Value(11.5), "Rating");
    ASSERT_TRUE(ctx.save());
    // The save succeeds although 11.5 is not kept: the hook's null is visible on the object in
    // memory and, through the reader below, in the store.
    EXPECT_TRUE(movie->valueForKey("Rating").isNull());
    ManagedObjectContext reader(coordinator);
    EXPECT_TRUE(reader.objectsOfEntity("Movie").at(0)->valueForKey("Rating").isNull());
}

// Values this context saved are asked again only once written; values read from the store are all asked.
TEST_F(ValidationTest, AnUpdateAsksForEveryValueReadFromTheStoreAndEveryValueWrittenSinceTheLastSave) {
    ManagedObjectContext ctx(coordinator);
    auto movie = ctx.insertNewObject("Movie");
    movie->setValueForKey(Value("Kept"), "Title");
    movie->setValueForKey(Value(7.5), "Rating");
    ASSERT_TRUE(ctx.save());
    const std::string path = coordinator->store()->path();
    // A value no save of ours would store (an older program's), written behind every context's back.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    // Written straight through SQLite, so no hook sees the value, and this context's movie still
    // holds the 7.5 it saved.
    ASSERT_EQ(sqlite3_exec(db, "UPDATE \"Item\" SET \"Rating\" = 11.5", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    auto storedRating = [&] {
        ManagedObjectContext reader(coordinator);
        return reader.objectsOfEntity("Movie").at(0)->valueForKey("Rating");
    };
    // Confirms the starting point: reading alone neither refuses nor clears 11.5, so the null
    // found later must come from a save.
    ASSERT_EQ(storedRating(), Value(11.5));

    // Another context reads the row and changes only the title: the stored rating is asked too, and cleared.
    {
        ManagedObjectContext other(coordinator);
        auto read = other.objectsOfEntity("Movie").at(0);
        // Rating is never written in this context, so only a check of values loaded from the store
        // can clear it.
        read->setValueForKey(Value("Read back"), "Title");
        ASSERT_TRUE(other.save());
        EXPECT_TRUE(read->valueForKey("Rating").isNull());
    }
    EXPECT_TRUE(storedRating().isNull());

    // The saving context's own object: what is written after its save is asked, replaced or refused.
    movie->setValueForKey(Value(12.0), "Rating");
    // The other context has saved this same row since this one last did, and this save still goes
    // through: 12.0 becomes null, then -5 is refused, then 95 is stored.
    ASSERT_TRUE(ctx.save());
    EXPECT_TRUE(movie->valueForKey("Rating").isNull());
    movie->setValueForKey(Value(-5), "RunningTime");
    StoreError error;
    EXPECT_FALSE(ctx.save(&error));
    EXPECT_EQ(error.key, "RunningTime");
    movie->setValueForKey(Value(95), "RunningTime");
    ASSERT_TRUE(ctx.save(&error)) << error.message;
    ManagedObjectContext reader(coordinator);
    EXPECT_EQ(reader.objectsOfEntity("Movie").at(0)->valueForKey("RunningTime"), Value(95));
}

TEST_F(ValidationTest, ADeniedDeletionNamesTheObjectAndRelationship) {
    ManagedObjectContext ctx(coordinator);
    auto actor = ctx.insertNewObject("Actor");
    auto cast = ctx.insertNewObject("Cast");
    // Only the cast's side of the link is set, yet the refusal below names "Casts", the
    // relationship on the actor being deleted.
    cast->setRelatedObject(actor.get(), "Actor");
    ASSERT_TRUE(ctx.save());

    ctx.deleteObject(*actor);
    StoreError error;
    EXPECT_FALSE(ctx.save(&error));
    EXPECT_EQ(error.code, StoreError::DeleteDenied);
    EXPECT_EQ(error.key, "Casts");
    EXPECT_EQ(error.objectURI, actor->URIRepresentation());
    EXPECT_EQ(storedCount("Actor"), 1u);
    // A refused save does not take the deletion back: the actor stays marked as deleted in the
    // context while its row remains in the store.
    EXPECT_TRUE(actor->isDeleted());
}

}  // namespace
}  // namespace trovex::platform

namespace trovex::platform {
namespace {

TEST(RequiredValueTest, ANilNonOptionalAttributeFailsTheSaveNamingObjectAndKey) {
    auto model = std::make_shared<ManagedObjectModel>(1);
    // The last argument, false, makes an attribute required. Name has no default, so a new object
    // fails until it is set; Count starts at 0 and passes; Note is left optional and stays null
    // throughout without stopping a save.
    model->addEntity("Thing")
        .addAttribute("Name", AttributeType::String, Value(), false)
        .addAttribute("Count", AttributeType::Integer, Value(0), false)
        .addAttribute("Note", AttributeType::String);
    ASSERT_TRUE(model->finalize());
    auto coordinator = std::make_shared<PersistentStoreCoordinator>(model);
    StoreError error;
    ASSERT_TRUE(coordinator->addStore(storetest::freshStorePath("required"), StoreCreation::IfMissing, &error))
        << error.message;
    auto stored = [&] {
        ManagedObjectContext reader(coordinator);
        return reader.objectsOfEntity("Thing");
    };

    // On insertion: the name was never given.
    ManagedObjectContext ctx(coordinator);
    auto thing = ctx.insertNewObject("Thing");
    EXPECT_FALSE(ctx.save(&error));
    EXPECT_EQ(error.code, StoreError::Validation);
    EXPECT_EQ(error.key, "Name");
    EXPECT_EQ(error.objectURI, thing->URIRepresentation());
    EXPECT_NE(error.message.find("\"Name\""), std::string::npos) << error.message;
    EXPECT_TRUE(stored().empty());
    EXPECT_TRUE(thing->isInserted());

    thing->setValueForKey(Value("given"), "Name");
    ASSERT_TRUE(ctx.save(&error)) << error.message;

    // On update: a value taken away.
    thing->setValueForKey(Value(), "Count");
    // Cleared so that the code, key and URI checked next can only come from this save and not from
    // the earlier refusal over Name.
    error = StoreError();
    EXPECT_FALSE(ctx.save(&error));
    EXPECT_EQ(error.code, StoreError::Validation);
    EXPECT_EQ(error.key, "Count");
    EXPECT_EQ(error.objectURI, thing->URIRepresentation());
    ASSERT_EQ(stored().size(), 1u);
    // The 0 is the default stored by the first successful save, as the test had not set Count
    // before then; the refused null has not replaced it.
    EXPECT_EQ(stored()[0]->valueForKey("Count"), Value(0));
    EXPECT_TRUE(thing->isUpdated());

    thing->setValueForKey(Value(3), "Count");
    ASSERT_TRUE(ctx.save(&error)) << error.message;
    EXPECT_EQ(stored()[0]->valueForKey("Count"), Value(3));
}

}  // namespace
}  // namespace trovex::platform

namespace trovex::platform {
namespace {

// Counts its willSave calls and throws from the hook while told to.
class ThrowingNote : public ManagedObject {
    TROVEX_CLASS_INFO
public:
    // Shared by all instances, so a test that sets it must set it back before a save is meant to
    // succeed.
    static inline bool failing = false;
    int saves = 0;
    void willSave() override {
        ManagedObject::willSave();
        // Counted before the throw, so a call that fails is counted too.
        ++saves;
        if (failing) throw std::runtime_error("hook failed");
    }
};

const ClassInfo& ThrowingNote::staticClassInfo() {
    // The function's static runs the definition once, on the first call, and later calls return
    // the same ClassInfo. The factory is what lets an entity create objects of this class.
    static const ClassInfo& info = ClassInfo::define("ThrowingNote", &ManagedObject::staticClassInfo(),
                                                     [](ClassInfo& c) { c.factory<ThrowingNote>(); });
    return info;
}

TEST(SaveHookTest, AWillSaveThatThrowsLeavesTheObjectsToBeAskedAgain) {
    // The model refers to the class only by the string "ThrowingNote", so the class is defined
    // before the model that names it.
    ThrowingNote::staticClassInfo();
    auto model = std::make_shared<ManagedObjectModel>(1);
    model->addEntity("Note", "ThrowingNote").addAttribute("Text", AttributeType::String);
    ASSERT_TRUE(model->finalize());
    ManagedObjectContext ctx(model);
    auto note = ctx.insertNewObjectAs<ThrowingNote>("Note");
    ThrowingNote::failing = true;
    // The hook's exception passes through save() to the caller instead of becoming a false result.
    EXPECT_THROW((void)ctx.save(), std::runtime_error);
    ThrowingNote::failing = false;
    EXPECT_TRUE(ctx.save());
    // One call from the save that threw and one from the retry; the object was not taken for
    // already asked after the failure.
    EXPECT_EQ(note->saves, 2);
    // And later saves still ask it.
    note->setValueForKey(Value("changed"), "Text");
    EXPECT_TRUE(ctx.save());
    EXPECT_EQ(note->saves, 3);
}

// Counts its prepareForDeletion calls and registers an undo action of its own in each.
class DeletionNote : public ManagedObject {
    TROVEX_CLASS_INFO
public:
    int prepared = 0;
    int undone = 0;
    void prepareForDeletion() override {
        ManagedObject::prepareForDeletion();
        ++prepared;
        // The action holds a bare this, so the object must outlive the undo manager's use of it;
        // the test keeps it through its own pointer. A context without an undo manager registers
        // nothing.
        if (UndoManager* u = managedObjectContext()->undoManager()) u->registerUndo([this] { ++undone; });
    }
};

const ClassInfo& DeletionNote::staticClassInfo() {
    static const ClassInfo& info = ClassInfo::define("DeletionNote", &ManagedObject::staticClassInfo(),
                                                     [](ClassInfo& c) { c.factory<DeletionNote>(); });
    return info;
}

TEST(SaveHookTest, PrepareForDeletionRunsForEveryDeletionAndJoinsItsUndoStep) {
    DeletionNote::staticClassInfo();
    auto model = std::make_shared<ManagedObjectModel>(1);
    model->addEntity("Note", "DeletionNote").addAttribute("Text", AttributeType::String);
    ASSERT_TRUE(model->finalize());
    ManagedObjectContext ctx(model);
    UndoManager undo;
    // With grouping by event off, the explicit begin and end calls alone decide what makes up one
    // step.
    undo.setGroupsByEvent(false);
    ctx.setUndoManager(&undo);
    auto note = ctx.insertNewObjectAs<DeletionNote>("Note");
    ASSERT_TRUE(ctx.save());
    // Drops anything the insertion and save recorded, so canUndo() being false after a single undo
    // proves that the deletion and the hook's action shared one step.
    undo.removeAllActions();
    undo.beginUndoGrouping();
    ctx.deleteObject(*note);
    ctx.deleteObject(*note);  // already deleted: not asked again
    undo.endUndoGrouping();
    EXPECT_EQ(note->prepared, 1);
    // One step brings the object back and runs the hook's action with it.
    ASSERT_TRUE(undo.undo());
    EXPECT_FALSE(note->isDeleted());
    EXPECT_EQ(note->undone, 1);
    EXPECT_FALSE(undo.canUndo());
    // Redo deletes it again, and asks again.
    ASSERT_TRUE(undo.redo());
    EXPECT_TRUE(note->isDeleted());
    EXPECT_EQ(note->prepared, 2);
    // Locals are destroyed in reverse order, so undo goes before ctx; detaching it keeps the
    // context from holding a pointer to a destroyed manager.
    ctx.setUndoManager(nullptr);
}

}  // namespace
}  // namespace trovex::platform
