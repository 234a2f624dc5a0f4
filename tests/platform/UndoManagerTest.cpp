#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Exception.h"
#include "platform/MainQueue.h"
#include "platform/Thread.h"
#include "platform/UndoManager.h"

using namespace trovex::platform;

namespace {

// A value whose setter registers its own undo, as stored attributes do.
struct Field {
    UndoManager& undo;
    int value = 0;
    void set(int v) {
        int old = value;
        value = v;
        undo.registerUndo(this, [this, old] { set(old); });
    }
};

class UndoManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        markMainThread();
        MainQueue::resetForTesting();
    }
    void TearDown() override { MainQueue::resetForTesting(); }
    // One change per explicit group, as a command would make it.
    void step(Field& f, int v) {
        um.beginUndoGrouping();
        f.set(v);
        um.endUndoGrouping();
    }
    UndoManager um;
    Field a{um}, b{um};
};

TEST_F(UndoManagerTest, UndoAndRedoRestoreValuesStepByStep) {
    step(a, 1);
    step(a, 2);
    um.beginUndoGrouping();
    a.set(3);
    b.set(7);
    a.set(4);
    um.endUndoGrouping();

    ASSERT_TRUE(um.undo());  // the whole group, in reverse order
    EXPECT_EQ(a.value, 2);
    EXPECT_EQ(b.value, 0);
    ASSERT_TRUE(um.undo());
    EXPECT_EQ(a.value, 1);
    ASSERT_TRUE(um.redo());
    EXPECT_EQ(a.value, 2);
    ASSERT_TRUE(um.redo());
    EXPECT_EQ(a.value, 4);
    EXPECT_EQ(b.value, 7);
    EXPECT_FALSE(um.canRedo());
    EXPECT_FALSE(um.redo());
    ASSERT_TRUE(um.undo());
    ASSERT_TRUE(um.undo());
    ASSERT_TRUE(um.undo());
    EXPECT_EQ(a.value, 0);
    EXPECT_FALSE(um.canUndo());
    EXPECT_FALSE(um.undo());
    EXPECT_FALSE(um.isUndoing());
}

TEST_F(UndoManagerTest, OnlyTheOutermostGroupIsAStepAndUndoHandlesOpenGroups) {
    um.beginUndoGrouping();
    a.set(1);
    um.beginUndoGrouping();
    b.set(2);
    EXPECT_EQ(um.groupingLevel(), 2);
    EXPECT_FALSE(um.undo());  // refused with a nested group open
    EXPECT_EQ(b.value, 2);
    um.endUndoGrouping();
    b.set(3);
    // Exactly one group open: undo closes it first, then undoes all of it.
    EXPECT_TRUE(um.undo());
    EXPECT_EQ(um.groupingLevel(), 0);
    EXPECT_EQ(a.value, 0);
    EXPECT_EQ(b.value, 0);
    EXPECT_FALSE(um.canUndo());

    um.endUndoGrouping();  // nothing open: ignored
    EXPECT_EQ(um.groupingLevel(), 0);
}

TEST_F(UndoManagerTest, RegistrationsOutsideAGroupAreGroupedPerTurnOfTheMainLoop) {
    a.set(1);
    b.set(1);
    EXPECT_EQ(um.groupingLevel(), 1);
    MainQueue::processPending();
    EXPECT_EQ(um.groupingLevel(), 0);
    MainQueue::async([this] {
        a.set(2);
        b.set(2);
    });
    MainQueue::runUntilIdle();

    ASSERT_TRUE(um.undo());
    EXPECT_EQ(a.value, 1);
    EXPECT_EQ(b.value, 1);
    ASSERT_TRUE(um.undo());
    EXPECT_EQ(a.value, 0);
    EXPECT_EQ(b.value, 0);

    // A group the caller opened is not closed by the end of the event.
    um.beginUndoGrouping();
    a.set(5);
    MainQueue::processPending();
    EXPECT_EQ(um.groupingLevel(), 1);
    um.endUndoGrouping();
}

TEST_F(UndoManagerTest, GroupOpenedByARegistrationIsClosedByTheNextEnd) {
    // The edit window closes its group, applies late changes, then closes once more.
    um.beginUndoGrouping();
    a.set(1);
    um.endUndoGrouping();
    b.set(1);
    um.endUndoGrouping();
    EXPECT_EQ(um.groupingLevel(), 0);
    ASSERT_TRUE(um.undo());
    EXPECT_EQ(a.value, 1);
    EXPECT_EQ(b.value, 0);
}

TEST_F(UndoManagerTest, EmptyGroupIsKeptAsAStep) {
    step(a, 1);
    um.beginUndoGrouping();
    um.endUndoGrouping();
    EXPECT_TRUE(um.canUndo());
    ASSERT_TRUE(um.undo());  // the empty step
    EXPECT_EQ(a.value, 1);
    EXPECT_TRUE(um.canRedo());
    um.popRedo();  // drops exactly the entry that undo produced
    EXPECT_FALSE(um.canRedo());
    ASSERT_TRUE(um.undo());
    EXPECT_EQ(a.value, 0);
}

TEST_F(UndoManagerTest, DisabledRegistrationNestsAndDropsActions) {
    um.enableUndoRegistration();  // nothing disabled: ignored
    um.disableUndoRegistration();
    EXPECT_FALSE(um.isUndoRegistrationEnabled());
    um.disableUndoRegistration();
    um.enableUndoRegistration();
    EXPECT_FALSE(um.isUndoRegistrationEnabled());
    step(a, 1);  // dropped, but the group itself is still a step
    um.enableUndoRegistration();
    EXPECT_TRUE(um.isUndoRegistrationEnabled());
    step(b, 2);

    ASSERT_TRUE(um.undo());
    EXPECT_EQ(b.value, 0);
    ASSERT_TRUE(um.undo());
    EXPECT_EQ(a.value, 1);  // its change was never recorded
}

TEST_F(UndoManagerTest, NewRegistrationClearsTheRedoStackButUndoingDoesNot) {
    step(a, 1);
    step(a, 2);
    ASSERT_TRUE(um.undo());
    ASSERT_TRUE(um.undo());
    EXPECT_TRUE(um.canRedo());  // the undo actions registered their redo without clearing it
    ASSERT_TRUE(um.redo());
    EXPECT_EQ(a.value, 1);
    step(b, 5);
    EXPECT_FALSE(um.canRedo());
}

TEST_F(UndoManagerTest, CancelledManualAdditionUndoesEverythingAndCannotBeRedone) {
    um.disableUndoRegistration();  // the document's normal state
    um.enableUndoRegistration();
    um.beginUndoGrouping();  // the addition's group
    a.set(1);                // the new item
    um.beginUndoGrouping();  // the edit's group
    b.set(2);
    MainQueue::processPending();  // user events while the sheet is up
    b.set(3);
    um.endUndoGrouping();  // end of the edit
    a.set(4);              // late changes applied when the edit ends
    um.endUndoGrouping();  // second close: the addition's group
    um.endUndoGrouping();  // the document's close finds nothing open
    ASSERT_TRUE(um.undo());
    um.popRedo();
    um.disableUndoRegistration();
    EXPECT_EQ(a.value, 0);
    EXPECT_EQ(b.value, 0);
    EXPECT_FALSE(um.canUndo());
    EXPECT_FALSE(um.canRedo());
}

TEST_F(UndoManagerTest, ActionNamesFollowTheirSteps) {
    um.beginUndoGrouping();
    um.setActionName("Edit Title");
    a.set(1);
    um.endUndoGrouping();
    step(b, 1);
    um.setActionName("Edit Year");
    EXPECT_EQ(um.undoActionName(), "Edit Year");
    um.undo();
    EXPECT_EQ(um.undoActionName(), "Edit Title");
    EXPECT_EQ(um.redoActionName(), "Edit Year");
}

TEST_F(UndoManagerTest, RemovingActionsByTargetAndAll) {
    step(a, 1);
    step(b, 1);
    um.beginUndoGrouping();
    a.set(2);
    b.set(2);
    um.endUndoGrouping();
    um.removeAllActionsWithTarget(&b);
    ASSERT_TRUE(um.undo());
    EXPECT_EQ(a.value, 1);
    EXPECT_EQ(b.value, 2);
    ASSERT_TRUE(um.undo());  // b's own step went with its actions
    EXPECT_EQ(a.value, 0);
    EXPECT_FALSE(um.canUndo());

    step(a, 3);
    um.undo();
    um.beginUndoGrouping();
    um.removeAllActions();
    EXPECT_FALSE(um.canUndo());
    EXPECT_FALSE(um.canRedo());
    EXPECT_EQ(um.groupingLevel(), 0);
}

TEST_F(UndoManagerTest, LevelsOfUndoDropTheOldestSteps) {
    um.setLevelsOfUndo(2);
    step(a, 1);
    step(a, 2);
    step(a, 3);
    EXPECT_TRUE(um.undo());
    EXPECT_TRUE(um.undo());
    EXPECT_FALSE(um.undo());
    EXPECT_EQ(a.value, 1);
}

TEST_F(UndoManagerTest, WithoutEventGroupingALoneRegistrationIsItsOwnStep) {
    um.setGroupsByEvent(false);
    a.set(1);
    b.set(1);
    EXPECT_EQ(um.groupingLevel(), 0);
    ASSERT_TRUE(um.undo());
    EXPECT_EQ(a.value, 1);
    EXPECT_EQ(b.value, 0);
}

// A window opened over an edit keeps its own history: whatever it undoes, clears or switches off there, the
// edit's open group, its earlier steps and its registration come back as they were, and the edit's own undo
// takes back exactly its own changes.
TEST_F(UndoManagerTest, ANestedHistoryLeavesItsCallersGroupAsItWas) {
    step(a, 1);  // an earlier, saved step
    um.beginUndoGrouping();
    a.set(2);  // the caller's work so far
    const size_t depth = um.undoCount();

    for (int ending = 0; ending < 3; ++ending) {
        um.beginNestedHistory(false);
        EXPECT_FALSE(um.isUndoRegistrationEnabled());
        EXPECT_EQ(um.undoCount(), 0u);
        um.enableUndoRegistration();
        um.beginUndoGrouping();
        b.set(10 + ending);
        um.endUndoGrouping();
        if (ending == 0) {  // its Cancel: only its own change goes
            EXPECT_TRUE(um.undo());
        }
        if (ending == 1) um.removeAllActions();  // its OK: its history is forgotten
        um.disableUndoRegistration();
        um.disableUndoRegistration();
        um.endNestedHistory();
        EXPECT_EQ(b.value, ending == 0 ? 0 : 10 + ending);
        b.value = 0;
        EXPECT_TRUE(um.isUndoRegistrationEnabled());
        EXPECT_EQ(um.groupingLevel(), 1);
        EXPECT_EQ(um.undoCount(), depth);
    }
    a.set(3);  // the caller goes on recording in its group
    um.endUndoGrouping();
    EXPECT_TRUE(um.undo());
    EXPECT_EQ(a.value, 1);
    EXPECT_TRUE(um.undo());
    EXPECT_EQ(a.value, 0);
    um.endNestedHistory();  // without a begin: nothing
    EXPECT_EQ(um.nestedHistoryDepth(), 0u);
}

// A window opened over an edit saves without the edit's work: for the time of the save the caller's open work is
// taken back, and afterwards the objects hold it again and the caller's Cancel still takes it back. What the window
// on top recorded stays its own; an action whose object went meanwhile is passed over.
TEST_F(UndoManagerTest, TheCallersWorkIsTakenBackOnlyForTheTimeOfTheWindowsSave) {
    step(a, 1);              // saved before the edit
    um.beginUndoGrouping();  // the edit
    um.beginUndoGrouping();  // a group inside it (a manual addition's edit)
    a.set(2);
    b.set(5);
    um.registerUndo([] { throw Exception("InvalidRelationshipDestination", "gone"); });
    EXPECT_FALSE(um.holdsCallerWork());

    um.beginNestedHistory(false);
    EXPECT_TRUE(um.holdsCallerWork());
    um.enableUndoRegistration();
    Field c{um};
    c.set(7);  // the window on top's own work
    std::vector<int> seen;
    um.withoutCallerWork([&] {
        seen = {a.value, b.value, c.value};
        EXPECT_FALSE(um.holdsCallerWork()) << "no second hold inside the first";
    });
    EXPECT_EQ(seen, (std::vector<int>{1, 0, 7}));
    EXPECT_EQ(std::vector<int>({a.value, b.value, c.value}), (std::vector<int>{2, 5, 7}));
    EXPECT_TRUE(um.isUndoRegistrationEnabled());
    EXPECT_EQ(um.undoCount(), 1u) << "the window on top keeps its own step";
    EXPECT_TRUE(um.undo());
    EXPECT_EQ(c.value, 0);
    um.endNestedHistory();

    EXPECT_EQ(um.groupingLevel(), 2);
    um.endUndoGrouping();
    EXPECT_TRUE(um.undo());  // the edit's Cancel
    EXPECT_EQ(a.value, 1);
    EXPECT_EQ(b.value, 0);
}

}  // namespace
