/*
 * Tests how an undo manager follows the changes made through a managed object context, and how
 * observers and hooks report them. The fixture connects the two and renders the object graph as
 * text, so a test can record a state, change it, undo or redo, and compare strings. Setup data is
 * mostly made with registration disabled, which keeps it off the undo stack. The observation test
 * builds its own context and manager instead of using the fixture.
 */
#include <gtest/gtest.h>

#include <map>

#include "StoreTestModel.h"
#include "platform/MainQueue.h"
#include "platform/UndoManager.h"
#include "platform/store/FetchRequest.h"

namespace trovex::platform {
namespace {

using storetest::TestMovie;

class UndoTest : public ::testing::Test {
protected:
    std::shared_ptr<const ManagedObjectModel> model = storetest::makeModel();
    ManagedObjectContext ctx{model};
    UndoManager undo;

    void SetUp() override {
        // With event grouping off, a step is exactly what one group() call encloses, and no main
        // queue turn is needed to close it.
        undo.setGroupsByEvent(false);
        ctx.setUndoManager(&undo);
    }
    // Members are destroyed in reverse order, so undo goes before ctx. Detaching it first keeps
    // the context from holding a pointer to a destroyed manager.
    void TearDown() override { ctx.setUndoManager(nullptr); }

    // Every live object with its values and the names behind each relationship, in list order, so that two
    // equal texts mean the same graph.
    std::string graph() {
        // Names are collected in a pass of their own because a relationship may point to an entity
        // listed later, as a Movie's does to a Genre.
        std::map<const ManagedObject*, std::string> names;
        const char* entities[] = {"Movie", "Genre", "Series", "Cast", "ItemDelegate"};
        for (const char* e : entities) {
            int n = 0;
            for (const auto& o : ctx.objectsOfEntity(e)) {
                std::string name =
                    o->valueForKey("Title").isNull() ? o->stringForKey("Name") : o->stringForKey("Title");
                // Title comes first, then Name, then Role, and last the position within the
                // entity. A genre prints as "Genre:G1" and a movie's hook row, which has none of
                // these, as "ItemDelegate:0", so the order of unnamed objects matters to the
                // comparison.
                if (name.empty()) name = o->stringForKey("Role");
                names[o.get()] = std::string(e) + ":" + (name.empty() ? std::to_string(n) : name);
                ++n;
            }
        }
        // An object the first pass didn't list prints as an empty name, which differs from the "-"
        // of an empty to-one, so a stale link shows up in the text.
        auto nameOf = [&](const ManagedObject* o) { return o ? names[o] : std::string("-"); };
        std::string out;
        for (const char* e : entities) {
            for (const auto& o : ctx.objectsOfEntity(e)) {
                out += nameOf(o.get()) + " {";
                for (const AttributeDescription* a : o->entity().attributes()) {
                    // Transient attributes such as Scratch are left out, so cached values can't
                    // make two graphs differ.
                    if (!a->transient) out += a->name + "=" + o->attributeValue(a->index).description() + " ";
                }
                for (const RelationshipDescription* r : o->entity().relationships()) {
                    out += r->name + "=[";
                    if (r->toMany) {
                        for (ManagedObject* t : o->relatedObjects(*r)) out += nameOf(t) + ",";
                    } else {
                        out += nameOf(o->relatedObject(*r));
                    }
                    out += "] ";
                }
                out += "}\n";
            }
        }
        return out;
    }

    void group(const std::function<void()>& fn) {
        undo.beginUndoGrouping();
        fn();
        undo.endUndoGrouping();
    }
};

// Four groups lead through five recorded states: s0 is the saved start, s1 has b inserted, s2 has
// a edited, s3 has b deleted and s4 has a deleted too. Undo must walk them backwards and redo
// forwards, one group per step.
TEST_F(UndoTest, UndoAndRedoRestoreTheGraphExactlyAcrossGroups) {
    // The starting graph is made without undo and saved.
    undo.disableUndoRegistration();
    auto a = ctx.insertNewObject("Movie");
    a->setValueForKey(Value("A"), "Title");
    std::vector<ManagedObjectPtr> genres;
    for (const char* n : {"G1", "G2", "G3"}) {
        genres.push_back(ctx.insertNewObject("Genre"));
        genres.back()->setValueForKey(Value(n), "Name");
        a->addRelatedObject(genres.back().get(), "Genres");
    }
    auto series = ctx.insertNewObject("Series");
    series->setValueForKey(Value("S"), "Name");
    a->setRelatedObject(series.get(), "Series");
    ASSERT_TRUE(ctx.save());
    undo.enableUndoRegistration();
    // The stack has to start empty, or the same check after four undos would fail on leftover
    // setup actions.
    EXPECT_FALSE(undo.canUndo());
    std::string s0 = graph();

    ManagedObjectPtr b;
    group([&] {  // an insertion with its hook's row, attributes and relationships
        b = ctx.insertNewObject("Movie");
        b->setValueForKey(Value("B"), "Title");
        b->setValueForKey(Value(120), "RunningTime");
        // G2 is linked before G1, the reverse of their creation, so a list rebuilt in creation
        // order would not give the same text.
        b->addRelatedObject(genres[1].get(), "Genres");
        b->addRelatedObject(genres[0].get(), "Genres");
        b->setRelatedObject(series.get(), "Series");
    });
    std::string s1 = graph();
    group([&] {  // attribute, a to-many removal from the middle, a cleared to-one, a new credit
        a->setValueForKey(Value("A2"), "Title");
        // G2 sits between G1 and G3, so undo has to put it back at its old position; appending it
        // would give G1, G3, G2 and a different graph.
        a->removeRelatedObject(genres[1].get(), "Genres");
        a->setRelatedObject(nullptr, "Series");
        auto cast = ctx.insertNewObject("Cast");
        cast->setValueForKey(Value("Lead"), "Role");
        a->addRelatedObject(cast.get(), "Casts");
    });
    std::string s2 = graph();
    group([&] { ctx.deleteObject(*b); });  // nullify genres and series, cascade its row
    std::string s3 = graph();
    group([&] { ctx.deleteObject(*a); });  // cascade the credit
    std::string s4 = graph();
    // Neighbouring states must differ, otherwise an undo or redo that did nothing could pass the
    // comparisons below.
    ASSERT_NE(s0, s1);
    ASSERT_NE(s1, s2);
    ASSERT_NE(s2, s3);
    ASSERT_NE(s3, s4);

    std::vector<std::string> states = {s0, s1, s2, s3, s4};
    // The first undo reverses the deletion of a and must give states[3]; the fourth removes b's
    // insertion and must give states[0].
    for (int step = 3; step >= 0; --step) {
        ASSERT_TRUE(undo.undo());
        EXPECT_EQ(graph(), states[step]) << "after undoing to state " << step;
    }
    EXPECT_FALSE(undo.canUndo());
    // The handle taken before the deletion is checked, so undo must revive that very object and
    // not a replacement.
    EXPECT_FALSE(a->isDeleted());
    for (int step = 1; step <= 4; ++step) {
        ASSERT_TRUE(undo.redo());
        EXPECT_EQ(graph(), states[step]) << "after redoing to state " << step;
    }
    EXPECT_TRUE(b->isDeleted());
}

TEST_F(UndoTest, UndoOfASavedDeletionBringsTheObjectBackAsAnInsertion) {
    undo.disableUndoRegistration();
    auto movie = ctx.insertNewObject("Movie");
    movie->setValueForKey(Value("Kept"), "Title");
    auto genre = ctx.insertNewObject("Genre");
    genre->setValueForKey(Value("Drama"), "Name");
    movie->addRelatedObject(genre.get(), "Genres");
    ASSERT_TRUE(ctx.save());
    undo.enableUndoRegistration();
    std::string before = graph();

    group([&] { ctx.deleteObject(*movie); });
    ASSERT_TRUE(ctx.save());
    // The save completes the deletion and detaches the object. The test's shared pointer keeps it
    // alive, so it can still be asked for its context.
    EXPECT_EQ(movie->managedObjectContext(), nullptr);
    EXPECT_TRUE(ctx.objectsOfEntity("Movie").empty());

    ASSERT_TRUE(undo.undo());
    EXPECT_EQ(graph(), before);
    // The deletion has already been saved, so the revived movie must count as new for the next
    // save to write it again.
    EXPECT_TRUE(movie->isInserted());
    ASSERT_TRUE(ctx.save());
    EXPECT_EQ(ctx.objectsOfEntity("Movie").size(), 1u);
}

TEST_F(UndoTest, ChangesWithoutRegistrationAndPrimitiveWritesLeaveNoActions) {
    // Event grouping is switched on here, so each runUntilIdle below lets the main queue finish
    // the current event's group before canUndo is asked.
    undo.setGroupsByEvent(true);
    undo.disableUndoRegistration();
    auto movie = ctx.insertNewObject("Movie");
    movie->setValueForKey(Value("Quiet"), "Title");
    auto genre = ctx.insertNewObject("Genre");
    movie->addRelatedObject(genre.get(), "Genres");
    ctx.deleteObject(*genre);
    undo.enableUndoRegistration();
    MainQueue::runUntilIdle();
    EXPECT_FALSE(undo.canUndo());

    // Primitive writes change the values but must register nothing, even though registration is
    // enabled again.
    movie->setPrimitiveValueForKey(Value("Raw"), "Title");
    movie->setPrimitiveValueForKey(Value(5), "RunningTime");
    MainQueue::runUntilIdle();
    EXPECT_FALSE(undo.canUndo());

    movie->setValueForKey(Value("Loud"), "Title");
    MainQueue::runUntilIdle();
    ASSERT_TRUE(undo.canUndo());
    undo.undo();
    // The undo action holds the value found just before the "Loud" write. That is "Raw", not the
    // earlier "Quiet", and the primitive RunningTime of 5 stays untouched.
    EXPECT_EQ(movie->stringForKey("Title"), "Raw");
    EXPECT_EQ(movie->valueForKey("RunningTime"), Value(5));
}

TEST_F(UndoTest, RollbackDropsTheContextsActions) {
    auto movie = ctx.insertNewObject("Movie");
    group([&] { movie->setValueForKey(Value("X"), "Title"); });
    // Shows that an action was really recorded, so the false after rollback means it was dropped.
    ASSERT_TRUE(undo.canUndo());
    ctx.rollback();
    EXPECT_FALSE(undo.canUndo());
}

// ---- change observation ----

TEST(ObservationTest, ObserversAndTheHookSeeNonPrimitiveAttributeChanges) {
    auto model = storetest::makeModel();
    ManagedObjectContext ctx(model);
    UndoManager undo;
    undo.setGroupsByEvent(false);
    ctx.setUndoManager(&undo);
    auto movie = ctx.insertNewObjectAs<TestMovie>("Movie");
    std::vector<std::string> seen;
    uint64_t token = movie->addObserverForKey(
        "Title", [&](ManagedObject& o, std::string_view key, const Value& before, const Value& after) {
            EXPECT_EQ(&o, movie.get());
            seen.push_back(std::string(key) + ":" + before.stringValue() + "->" + after.stringValue());
        });
    // The insert hook sets a relationship and may already have logged keys, so the log is emptied
    // to hold only the writes below.
    movie->changedKeys.clear();

    undo.beginUndoGrouping();
    movie->setValueForKey(Value("One"), "Title");
    undo.endUndoGrouping();
    movie->setValueForKey(Value("One"), "Title");           // no change: no report
    movie->setPrimitiveValueForKey(Value("Raw"), "Title");  // primitive: no report
    // Leaving this write unregistered keeps the Title group as the one that undo reverses.
    undo.disableUndoRegistration();
    movie->setValueForKey(Value(90), "RunningTime");  // another key: the hook only
    undo.enableUndoRegistration();
    undo.undo();  // back to null, through the same choke point
    // The second entry starts from "Raw" because the primitive write replaced "One" without a
    // report. Null reads as an empty string, hence the blank sides.
    EXPECT_EQ(seen, (std::vector<std::string>{"Title:->One", "Title:Raw->"}));
    // The hook logs the first write, the RunningTime write and the undo; the repeated "One" and
    // the primitive write add nothing.
    EXPECT_EQ(movie->changedKeys, (std::vector<std::string>{"Title", "RunningTime", "Title"}));

    movie->removeObserverForKey(token);
    movie->setValueForKey(Value("Two"), "Title");
    // The count stays at the two earlier reports, as the removed observer no longer hears the
    // write of "Two".
    EXPECT_EQ(seen.size(), 2u);
    // There is no fixture TearDown here, and undo is destroyed before ctx, so it's detached by
    // hand.
    ctx.setUndoManager(nullptr);
}

}  // namespace
}  // namespace trovex::platform
