/*
 * Drives the removal of the selected root items through the document and checks each stage: the
 * wording of the question, the alert, the row selected next, the hashes kept of what was removed,
 * and the command's state without a main window. A test sets the selection with select(), calls
 * the document, then reads the outcome from messages_, from the mainWindow_ log and from the
 * collection. Where the alert is not the subject, kPreferencesConfirmOnRemove is set to 0 first,
 * so that the removal runs without asking.
 */
#include <gtest/gtest.h>

#include "EditingTestSupport.h"
#include "core/model/CBCollectible.h"

namespace trovex {
namespace {

using platform::ObjectPtr;
using platform::Value;

class RemoveTest : public editingtest::EditingTest {};

TEST_F(RemoveTest, QuestionTexts) {
    CBMovie* m = movie("Action Town");
    ASSERT_TRUE(m);
    ObjectPtr one = m->as<platform::Object>();
    m->setValueForKey(Value(), "MovieReleaseYear");  // the outline title is then the title alone
    struct Case {
        std::string title;
        std::string shown;
    };
    // The limit counts characters, not UTF-8 bytes. "Ångström " is 9 characters in 11 bytes, so
    // with 92 more it is 101 long and keeps 9 + 90 = 99. A cut by bytes would keep only 88 of the
    // a's.
    const std::string ninetyNine(99, 'x');
    // 100 characters are asked about whole; from 101 on, the first 99 and "...".
    for (const Case& c : {Case{std::string(100, 'x'), std::string(100, 'x')},
                          Case{ninetyNine + "yz", ninetyNine + "..."}, Case{std::string(120, 'x'), ninetyNine + "..."},
                          Case{"Ångström " + std::string(92, 'a'), "Ångström " + std::string(90, 'a') + "..."}}) {
        m->setTitle(c.title);
        EXPECT_EQ(document().removeQuestionForItems({one}), "Are you sure you want to remove \"" + c.shown + "\"?");
    }
    select({"Blue Summer", "Comedy of Errors", "Echoes"});
    EXPECT_EQ(document().removeQuestionForItems(selection_.selected),
              "Are you sure you want to remove the selected 3 movies?");
}

TEST_F(RemoveTest, AskedFirstAndNoKeepsTheItems) {
    select({});
    EXPECT_FALSE(document().canRemoveSelectedRootItems());
    select({"Action Town"});
    EXPECT_TRUE(document().canRemoveSelectedRootItems());
    // The answer is an index into the buttons {"No", "Yes"} and has to be scripted before the call
    // that raises the alert.
    messages_.answerAlert(0);  // No, the default
    document().removeSelectedRootItems();
    ASSERT_EQ(messages_.alerts().size(), 1u);
    EXPECT_EQ(messages_.alerts()[0].message, "Confirm delete");
    EXPECT_EQ(messages_.alerts()[0].buttons, (std::vector<std::string>{"No", "Yes"}));
    // Closing the alert without choosing a button counts as No, so nothing is removed by accident.
    EXPECT_EQ(messages_.alerts()[0].closeAnswerIndex(), 0);
    EXPECT_TRUE(movie("Action Town"));
}

TEST_F(RemoveTest, RemovedHashesArePersistedAndANeighbourIsSelected) {
    setDefault("kPreferencesConfirmOnRemove", Value(int64_t{0}));
    std::vector<ObjectPtr> all = movies();
    ASSERT_GE(all.size(), 7u);
    // Rows at indices 3 and 4 go: index 5 is selected afterwards.
    std::vector<std::string> titles = {all[3]->valueForKey("Title").stringValue(),
                                       all[4]->valueForKey("Title").stringValue()};
    // Read while the items are still in the collection, since they are gone from it after the
    // removal.
    std::vector<std::string> hashes;
    for (const ObjectPtr& item : {all[3], all[4]}) hashes.push_back(dynamic_cast<CBCollectible&>(*item).connectHash());
    ASSERT_FALSE(hashes[0].empty());
    select(titles, all);
    document().removeSelectedRootItems();
    EXPECT_TRUE(messages_.alerts().empty());
    // The log is compared whole, so order matters: the reload precedes the final selection. The
    // index counts rows as they stood before the removal: the row after the last removed one is 4
    // + 1 = 5, although all[5] would be at 3 in the shortened list.
    EXPECT_EQ(mainWindow_, (std::vector<std::string>{"select first", "reload", "select first", "select index 5"}));
    EXPECT_EQ(document().lastCollectiblesToSelect().back(), all[5]);
    EXPECT_EQ(movies().size(), all.size() - 2);
    // The removal saves by itself and leaves no pending change behind.
    EXPECT_FALSE(context().hasChanges());
    for (const std::string& hash : hashes) {
        EXPECT_NE(std::find(document().deletedCollectibles().begin(), document().deletedCollectibles().end(), hash),
                  document().deletedCollectibles().end());
        // Written to the database's preferences file at once.
        EXPECT_NE(testsupport::readFile(*document().fileURL() + "/preferences.plist").find(hash), std::string::npos);
    }

    // The last two rows of a list of five go: no row at index 5, so index 2.
    std::vector<ObjectPtr> five(all.begin() + 5, all.begin() + 10);
    mainWindow_.clear();
    select({five[3]->valueForKey("Title").stringValue(), five[4]->valueForKey("Title").stringValue()}, five);
    document().removeSelectedRootItems();
    // The row before the first removed one, 3 - 1 = 2.
    EXPECT_EQ(mainWindow_.back(), "select index 2");
    EXPECT_EQ(document().lastCollectiblesToSelect().back(), five[2]);
}

TEST_F(RemoveTest, WithoutTheMainWindowTheCommandsAreOffAndDoNothing) {
    setDefault("kPreferencesConfirmOnRemove", Value(int64_t{0}));
    select({"Action Town"});
    // A movie is selected first, so the refusal comes from the absent function and not from an
    // empty selection.
    CBSubsystemSeams::shared().selectedRootItems = nullptr;
    EXPECT_FALSE(document().canRemoveSelectedRootItems());
    document().removeSelectedRootItems();
    document().editSelectedRootItems();
    EXPECT_TRUE(movie("Action Town"));
    EXPECT_EQ(document().editController(), nullptr);
    EXPECT_FALSE(document().undoManager().isUndoRegistrationEnabled());
}

TEST_F(RemoveTest, DirtyCollectiblesAreTheStoredChangedOnes) {
    // Every flag is cleared and saved first, so that only the two movies marked below can be
    // counted.
    for (const ObjectPtr& item : movies()) dynamic_cast<CBCollectible&>(*item).setDirty(false);
    ASSERT_TRUE(document().saveDocument());
    movie("Blue Summer")->setDirty(true);
    movie("Echoes")->setDirty(true);
    CBItem::newObjectWithEntityName("Movie", std::nullopt, &context());  // not stored yet
    EXPECT_EQ(document().dirtyCollectiblesCount(), 2);
}

}  // namespace
}  // namespace trovex
