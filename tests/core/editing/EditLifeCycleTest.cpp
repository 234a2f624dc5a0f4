/*
 * Runs the life of an edit window against a test document: begin, change, Next or Previous, then
 * OK or Cancel, with adding by hand and late closing as special paths. Most tests select movies by
 * title, let the document open the window, alter the fake view's controls or the model, and end
 * the edit through the window. The outcome is read from the context, the undo grouping level, the
 * view's log of calls and a text dump of the store. Cancel is judged by comparing a dump taken
 * before the changes with one taken after, so such a baseline has to be read at the right moment.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "EditingTestSupport.h"
#include "core/browse/CBFolderRow.h"
#include "core/editing/CBMovieProxies.h"
#include "core/model/CBItem.h"
#include "core/model/CBUserDefinedField.h"
#include "core/model/CBUserDefinedFields.h"
#include "core/model/CBUserDefinedValue.h"
#include "core/registry/CBRegistries.h"
#include "platform/MainQueue.h"
#include "platform/UndoManager.h"

namespace trovex {
namespace {

using platform::ManagedObjectPtr;
using platform::ObjectPtr;
using platform::Value;

// Shares the undo and genre helpers of the tests here. They go through the document, window and
// context of the base fixture, so what they return depends on which edit is open at the time of
// the call.
class EditLifeCycleTest : public editingtest::EditingTest {
protected:
    platform::UndoManager& undo() { return document().undoManager(); }
    CBProxyPtr proxyNamed(const std::string& listKey, const std::string& name) {
        for (const CBProxyPtr& p : window()->proxies(listKey))
            if (p->lastManagedItem() && p->lastManagedItem()->valueForKey("DisplayName").stringValue() == name)
                return p;
        ADD_FAILURE() << "no proxy " << name << " in " << listKey;
        return nullptr;
    }
    size_t movieCount() { return context().objectsOfEntity("Movie").size(); }
    // Compares by display name rather than by object, so it also holds for a genre that was found
    // or created during the edit.
    bool hasGenre(CBMovie* m, const std::string& name) {
        for (platform::ManagedObject* g : m->relatedObjects("Genres"))
            if (g->valueForKey("DisplayName").stringValue() == name) return true;
        return false;
    }
    // A genre found or created during the edit, ticked on the edited movies.
    void tickNewGenre(const std::string& name) {
        ManagedObjectPtr genre = lookup("Genre", name);
        // The proxy is built here and not taken from the window's list, so it has to be handed the
        // window's selection before it is ticked; the tick is meant for those movies. The window
        // must therefore be open when this helper is called.
        auto proxy = std::dynamic_pointer_cast<CBProxyItem>(
            CBMovieProxies::makeLookupProxy(CBProxyMetadata{.proxyClassName = "CBMovieProxyGenre"}, genre));
        proxy->setSelectedCollectibles(window()->selectedCollectibles());
        proxy->setIsChecked(1);
    }
};

TEST_F(EditLifeCycleTest, OneBeginOneGroupAndTheTitles) {
    CBEditItemWithOutlets& w = edit({"Action Town"});
    EXPECT_TRUE(w.itemPrepared());
    EXPECT_EQ(undo().groupingLevel(), 1);
    EXPECT_EQ(std::count(view_->calls.begin(), view_->calls.end(), "beginSheet"), 1);
    // A level still at 1 afterwards shows that the refused begin opened no second undo group,
    // which a single end would have left open.
    EXPECT_FALSE(w.prepareItemForBeginEdit());  // the sheet's own begin is refused
    EXPECT_EQ(undo().groupingLevel(), 1);
    EXPECT_EQ(view_->title, "Editing Movie: Action Town");
    EXPECT_EQ(view_->controls["titleField"].text, "Action Town");
    EXPECT_FALSE(view_->helpShown);
    EXPECT_TRUE(w.canDoNextItem() && w.canDoPrevItem());
    w.commitWindow();
    // The document gives up its edit controller on commit, so the reference to the window must not
    // be used from here on.
    EXPECT_EQ(document().editController(), nullptr);

    // With two movies the view gets a general title, the help text and an empty title field, and
    // stepping or updating is off. The cast list is empty while the genre list is still filled.
    CBEditItemWithOutlets& many = edit({"Action Town", "Blue Summer"});
    EXPECT_EQ(view_->title, "Editing multiple items");
    EXPECT_TRUE(view_->helpShown);
    EXPECT_EQ(view_->controls["titleField"].text, "");
    EXPECT_FALSE(many.canDoNextItem() || many.canDoPrevItem() || many.canUpdateItem());
    EXPECT_TRUE(many.proxies("castsProxy").empty());
    EXPECT_FALSE(many.proxies("genresProxy").empty());
    // Every value starts undecided, whatever the two movies hold.
    for (const CBProxyPtr& p : many.proxies("genresProxy")) EXPECT_EQ(p->isChecked(), -1);
    many.commitWindow();
}

// Needs no document or window, hence a plain test without the fixture.
TEST(EditObjectsTest, TheSelectionIsFoundOnceInTheContentsOrderWhateverItsOwn) {
    std::vector<ObjectPtr> content;
    for (int i = 0; i < 4; ++i) content.push_back(std::make_shared<CBFolderRow>(nullptr));
    // Of the same class as the content's rows, so that nothing but its absence from the content
    // can keep it out of the result.
    ObjectPtr stranger = std::make_shared<CBFolderRow>(nullptr);
    const ObjectPtr &a = content[0], &b = content[1], &c = content[2], &d = content[3];
    // The result follows the content's order, not the selection's: {d, b} gives {1, 3}. An object
    // outside the content is passed over, so {b, stranger, c} gives {1, 2}, and a repeated one
    // counts once, so {c, c} gives {2}.
    struct Case {
        std::vector<ObjectPtr> selected;
        std::vector<size_t> indexes;
    } cases[] = {
        {{b, d}, {1, 3}}, {{d, b}, {1, 3}},        {{b, stranger, c}, {1, 2}}, {{c, c}, {2}},
        {{}, {}},         {content, {0, 1, 2, 3}}, {{d, a}, {0, 3}},
    };
    // One set serves all the cases, so each new selection has to replace the last one: the empty
    // selection that follows {c, c} must give no index, not {2}.
    CBEditObjects set;
    set.setContent(content);
    for (size_t i = 0; i < std::size(cases); ++i) {
        set.setSelectedObjects(cases[i].selected);
        EXPECT_EQ(set.selectionIndexes(), cases[i].indexes) << "case " << i;
    }
}

TEST_F(EditLifeCycleTest, ADoubleClickOutsideTheRowsOpensNothing) {
    select({"Action Town"});
    // The movie stays selected, so it is this flag alone that must keep the window from opening.
    // The level of 0 below shows that no undo group was begun either.
    selection_.clickedOutsideRows = true;
    document().editSelectedRootItems();
    EXPECT_EQ(window(), nullptr);
    EXPECT_EQ(undo().groupingLevel(), 0);
}

TEST_F(EditLifeCycleTest, AListShowingFoldersKeepsItsFolderOrGoesBackToTheItem) {
    auto folder = std::make_shared<CBFolderRow>(nullptr);
    bool foldersInList = true;
    // The flag is captured by reference, so switching it further down changes the answer without
    // installing the seam again.
    CBSubsystemSeams::shared().foldersInListPane = [&foldersInList] { return foldersInList; };
    // Clears the main window's log first, so that a later count covers one edit. A failed
    // ASSERT_NE leaves just this lambda, and the test itself goes on.
    auto editAndOK = [&] {
        mainWindow_.clear();
        select({"Action Town"});
        selection_.folder = folder;
        document().editSelectedRootItems();
        ASSERT_NE(window(), nullptr);
        window()->commitWindow();
    };
    // Returns a copy, because a lambda with a deduced return type drops the reference. Clearing
    // therefore has to go through the document, as it does below.
    auto pending = [&] { return document().lastCollectiblesToSelect(); };

    setDefault("kPreferencesAfterEditing", Value(int64_t{2}));
    // With the preference at 2 the folder is left waiting to be selected; with 1, below, nothing
    // is left waiting and the main window is told to select the movie instead.
    editAndOK();
    EXPECT_EQ(pending(), std::vector<ObjectPtr>{folder});

    document().lastCollectiblesToSelect().clear();
    setDefault("kPreferencesAfterEditing", Value(int64_t{1}));
    editAndOK();
    EXPECT_TRUE(pending().empty());
    // The selection arrives through the main queue, so the loop keeps processing it, up to 2000
    // rounds of at least a millisecond each, and stops once the entry is in the log.
    for (int i = 0; i < 2000 && std::count(mainWindow_.begin(), mainWindow_.end(), "select Action Town") == 0; ++i) {
        platform::MainQueue::processPending();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(std::count(mainWindow_.begin(), mainWindow_.end(), "select Action Town"), 1);

    // A list beside a folder panel follows the edited item through the reload alone.
    foldersInList = false;
    // The same preference that kept the folder above now leaves nothing pending, so the answer of
    // the seam decides as well as the preference.
    setDefault("kPreferencesAfterEditing", Value(int64_t{2}));
    editAndOK();
    EXPECT_TRUE(pending().empty());
}

TEST_F(EditLifeCycleTest, OKWritesTheFieldsAndSaves) {
    std::string before = dump();
    CBEditItemWithOutlets& w = edit({"Action Town"});
    view_->controls["titleField"].text = "Action Town Redux";
    // Three inputs that are not stored as typed: the line break \r\n becomes \n, a release year of
    // 0 becomes a null value, and the location's text is read back through the movie's
    // locationString.
    view_->controls["notesView"].text = "line one\r\nline two";
    view_->controls["movieReleaseYearBox"].text = "0";
    view_->controls["locationBox"].text = "Attic";
    tickNewGenre("Noir");
    w.commitWindow();
    // Looked up by the new title, so finding the movie already proves that the title field was
    // written.
    CBMovie* m = movie("Action Town Redux");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->valueForKey("Notes").stringValue(), "line one\nline two");
    EXPECT_TRUE(m->valueForKey("MovieReleaseYear").isNull());
    EXPECT_EQ(m->valueForKey("locationString").stringValue(), "Attic");
    EXPECT_TRUE(hasGenre(m, "Noir"));
    EXPECT_FALSE(context().hasChanges());
    EXPECT_FALSE(undo().canUndo());  // the edit cannot be undone afterwards
    // Also shows that the dump reacts to an edit like this one; the cancel tests rely on that when
    // they expect no difference.
    EXPECT_NE(dump(), before);
    EXPECT_NE(std::find(view_->calls.begin(), view_->calls.end(), "endSheet"), view_->calls.end());
    // Registration is off once the edit has ended, so a change made between edits is not recorded
    // for undo.
    EXPECT_FALSE(undo().isUndoRegistrationEnabled());
}

// OK of a multiple edit stores what its changes make: one new location for every movie, and search texts that
// already hold the genre decided for all, which is applied only at the end of the edit.
TEST_F(EditLifeCycleTest, AMultipleEditStoresOneNewValueAndTheSearchTextsOfItsDecisions) {
    const std::vector<std::string> titles = {"Action Town", "Blue Summer", "Echoes"};
    // The genre is created and saved before the edit begins, so it is already in the window's list
    // and is not itself a change of the edit.
    lookup("Genre", "Zydeco Noir");
    ASSERT_TRUE(document().saveDocument());
    CBEditItemWithOutlets& many = edit(titles);
    view_->controls["locationBox"].text = "Shelf Q";
    // The notes are emptied for all three movies by this flag, not by a text; the loop after the
    // commit checks each of them.
    view_->controls["notesView"].clearFlag = true;
    for (const CBProxyPtr& p : many.proxies("genresProxy"))
        if (p->lastManagedItem()->valueForKey("DisplayName").stringValue() == "Zydeco Noir") p->setIsChecked(1);
    many.commitWindow();
    EXPECT_FALSE(context().hasChanges());

    // Adds up comparisons as 0 or 1. A total of 1 means that the three movies share one location,
    // where making it once per movie would give 3.
    size_t shelves = 0;
    for (const ManagedObjectPtr& location : context().objectsOfEntity("Location"))
        shelves += location->valueForKey("DisplayName").stringValue() == "Shelf Q";
    EXPECT_EQ(shelves, 1u);
    for (const std::string& title : titles) {
        CBMovie* m = movie(title);
        ASSERT_TRUE(m) << title;
        EXPECT_EQ(m->valueForKey("locationString").stringValue(), "Shelf Q") << title;
        EXPECT_EQ(m->valueForKey("Notes").stringValue(), "") << title;
        EXPECT_TRUE(hasGenre(m, "Zydeco Noir")) << title;
    }
    // Building every search text again from the stored movies changes nothing in the store.
    const std::string stored = dump();
    // Had the commit built the texts before applying the genre decision, the rebuilt ones would
    // now contain the genre and differ from the dump just taken.
    for (const std::string& title : titles) movie(title)->updateSearchField();
    ASSERT_TRUE(document().saveDocument());
    EXPECT_EQ(storeDifference(stored, dump()), "");
}

TEST_F(EditLifeCycleTest, CancelAsksOnlyAboutChangesAndNoKeepsEditing) {
    // No changes: no question.
    CBEditItemWithOutlets& quiet = edit({"Action Town"});
    quiet.cancelWindow();
    EXPECT_TRUE(messages_.alerts().empty());

    CBEditItemWithOutlets& w = edit({"Action Town"});
    // Changes the movie itself and not the view's control, so the context holds a change when
    // Cancel looks for one.
    movie("Action Town")->setValueForKey(Value("Changed"), "Title");
    // The answer is set before the cancel because the alert is answered inside that call. It is an
    // index into the buttons: 0 is "No" and 1 is "Yes".
    messages_.answerAlert(0);  // No
    w.cancelWindow();
    ASSERT_EQ(messages_.alerts().size(), 1u);
    EXPECT_EQ(messages_.alerts()[0].message, "Cancel edit and discard your changes?");
    EXPECT_EQ(messages_.alerts()[0].informativeText, "Are you sure you want to discard the changes you made?");
    EXPECT_EQ(messages_.alerts()[0].buttons, (std::vector<std::string>{"No", "Yes"}));
    // After "No" the same edit has to be usable as before: still prepared, its undo group still
    // open and the changed title still in place.
    EXPECT_FALSE(w.isGoingToEnd());
    EXPECT_TRUE(w.itemPrepared());
    EXPECT_EQ(undo().groupingLevel(), 1);
    EXPECT_EQ(movie("Changed")->title(), "Changed");
    messages_.answerAlert(1);  // Yes
    w.cancelWindow();
    EXPECT_TRUE(movie("Action Town"));

    // With the preference off, changes are discarded without asking.
    setDefault("kPreferencesConfirmOnCancel", Value(int64_t{0}));
    CBEditItemWithOutlets& unasked = edit({"Action Town"});
    movie("Action Town")->setValueForKey(Value("Changed"), "Title");
    unasked.cancelWindow();
    // The two alerts are those answered "No" and "Yes" above; the cancel with the preference off
    // has added none.
    EXPECT_EQ(messages_.alerts().size(), 2u);
    EXPECT_TRUE(movie("Action Town"));
}

TEST_F(EditLifeCycleTest, CancelLeavesTheSavedStoreAsItWas) {
    setDefault("kPreferencesConfirmOnCancel", Value(int64_t{0}));
    // Taken before any edit and used for both halves of the test, so the second half would also
    // notice something left over from the first.
    const std::string atBegin = dump();
    // A single edit: fields, a find-or-created genre, a new credit, a new disc.
    CBEditItemWithOutlets& single = edit({"Action Town"});
    view_->controls["titleField"].text = "Renamed";
    tickNewGenre("Brand New Genre");
    single.addRow("castsProxy", {{"Rank", Value(int64_t{9})}, {"Character", Value("Stranger")}});
    ASSERT_FALSE(single.proxies("crewProxy").empty());
    // The role's value is read from the registry instead of being written out here. Setting it on
    // a crew row that is already listed adds an altered credit to the new ones.
    std::string producer = *delegate_.registries().fieldNameMetadataForMetaDataKey("dfProducer").fieldName;
    single.proxies("crewProxy").front()->setValueForKey(Value(producer), "role");
    ManagedObjectPtr disc = CBItem::newObjectWithEntityName("Disc", std::nullopt, &context());
    // A new object tied to the movie by a relation: the cancel has to take back both the disc and
    // the link.
    movie("Action Town")->addRelatedObject(disc.get(), "Discs");
    movie("Action Town")->setValueForKey(Value("Renamed"), "Title");
    single.cancelWindow();
    ASSERT_TRUE(movie("Action Town"));
    // Two separate checks: nothing may remain pending in the context, and the store's contents
    // must equal the first dump.
    EXPECT_FALSE(context().hasChanges());
    EXPECT_EQ(storeDifference(atBegin, dump()), "");

    // A multiple edit: a genre decided for all, fields written to all, new credits.
    CBEditItemWithOutlets& many = edit({"Action Town", "Blue Summer", "Echoes"});
    for (const CBProxyPtr& p : many.proxies("genresProxy"))  // the find-or-created genre is gone again
        EXPECT_NE(p->lastManagedItem()->valueForKey("DisplayName").stringValue(), "Brand New Genre");
    many.proxies("genresProxy").front()->setIsChecked(1);
    view_->controls["locationBox"].text = "Shared Shelf";
    // Writes the controls to the movies without ending the edit, so that Cancel has real changes
    // to take back and not just text in the view.
    many.loadItemFromView();
    // Gives each movie a cast row of its own. The cast to a reference throws if a selected item is
    // no managed object, so a wrong selection cannot pass unnoticed.
    for (const ObjectPtr& item : many.selectedCollectibles()) {
        ManagedObjectPtr row = CBItem::newObjectWithEntityName("Cast", std::nullopt, &context());
        dynamic_cast<platform::ManagedObject&>(*item).addRelatedObject(row.get(), "Casts");
    }
    many.cancelWindow();
    EXPECT_FALSE(context().hasChanges());
    EXPECT_EQ(storeDifference(atBegin, dump()), "");
}

// The user-defined fields tab follows every edit: begin with the edited items, show, write back inside the
// commit, end; Next runs the whole cycle again for the next item.
TEST_F(EditLifeCycleTest, TheUserDefinedFieldsFollowEveryEdit) {
    using Calls = std::vector<std::string>;
    edit({"Action Town", "Blue Summer", "The Long Harbour"}).commitWindow();
    EXPECT_EQ(view_->callsStartingWith("udf"), (Calls{"udf begin 3 multiple", "udf load", "udf save", "udf end"}));
    // Empties the log so that the second comparison does not see the calls of the multiple edit.
    view_->calls.clear();
    setDefault("kPreferencesConfirmOnCancel", Value(int64_t{0}));
    CBEditItemWithOutlets& w = edit({"Action Town"});
    w.editNextItem();
    w.cancelWindow();
    // Next commits the first item, so its cycle has a save before its end; the cancelled second
    // cycle goes from load straight to end.
    EXPECT_EQ(view_->callsStartingWith("udf"), (Calls{"udf begin 1 single", "udf load", "udf save", "udf end",
                                                      "udf begin 1 single", "udf load", "udf end"}));
}

TEST_F(EditLifeCycleTest, CancelAfterNextAndPreviousTakesBackOnlyTheCurrentItem) {
    setDefault("kPreferencesConfirmOnCancel", Value(int64_t{0}));
    CBEditItemWithOutlets& w = edit({"Action Town"});
    ASSERT_TRUE(w.canDoNextItem());
    std::string first = movie("Action Town")->title();
    view_->controls["titleField"].text = "First Edit";
    // Next commits the current item before it moves on, so "First Edit" is already stored when the
    // second movie is shown. Previous does the same for "Second Edit" below.
    w.editNextItem();
    std::string second = dynamic_cast<CBMovie&>(*w.lastSelected()).title();
    EXPECT_EQ(view_->title, "Editing Movie: " + second);
    view_->controls["titleField"].text = "Second Edit";
    w.editPreviousItem();
    EXPECT_EQ(view_->title, "Editing Movie: First Edit");
    view_->controls["titleField"].text = "First Again";
    w.editNextItem();
    // Still one level after three moves: each move closes the group of the item it leaves before
    // the next one is opened.
    EXPECT_EQ(undo().groupingLevel(), 1);
    // Taken after the last move, which saved "First Again". The baseline thus includes the earlier
    // items' edits, and the cancel has to return to this state and not to the start of the test.
    const std::string atBegin = dump();
    view_->controls["titleField"].text = "Discarded";
    movie("Second Edit")->setValueForKey(Value("Discarded"), "Title");
    tickNewGenre("Discarded Genre");
    w.cancelWindow();
    // The earlier items' committed, saved edits stay.
    EXPECT_TRUE(movie("First Again"));
    EXPECT_TRUE(movie("Second Edit"));
    EXPECT_FALSE(context().hasChanges());
    EXPECT_EQ(storeDifference(atBegin, dump()), "");
    (void)first;
}

TEST_F(EditLifeCycleTest, ACancelledManualAddLeavesNoItem) {
    setDefault("kPreferencesConfirmOnCancel", Value(int64_t{0}));
    // Stands in for the main window: the new item becomes the whole selection, at index 0, with no
    // folder, so the edit that follows opens on it.
    CBSubsystemSeams::shared().showNewItem = [this](const ManagedObjectPtr& item) {
        selection_ = CBRootItemSelection{{item}, {item}, {0}, false, nullptr};
    };
    const std::string atBegin = dump();
    const size_t count = movieCount();
    // Cancel comes first because the dump and the count were taken before the loop: the cancelled
    // round must equal both, and the OK round then gives count + 1.
    for (bool ok : {false, true}) {
        document().addRootItem();
        EXPECT_TRUE(document().didAddBeforeEdit());
        // The window for the new item is opened from the main queue, so the queue is run until it
        // has nothing left before the window is looked at.
        while (platform::MainQueue::processPending()) {}
        ASSERT_TRUE(window());
        EXPECT_TRUE(window()->isAddedManually());
        EXPECT_EQ(view_->title, "Add Movie");
        if (ok) {
            view_->controls["titleField"].text = "Added By Hand";
            window()->commitWindow();
        } else {
            window()->cancelWindow();
        }
        // The flag has to be cleared by either way of ending, or a later ordinary edit would be
        // taken for an add.
        EXPECT_FALSE(document().didAddBeforeEdit());
        EXPECT_EQ(undo().groupingLevel(), 0);
        EXPECT_EQ(movieCount(), count + (ok ? 1 : 0));
        if (!ok) {
            EXPECT_EQ(storeDifference(atBegin, dump()), "");
        }
    }
    EXPECT_TRUE(movie("Added By Hand"));
    EXPECT_FALSE(undo().canUndo());
}

TEST_F(EditLifeCycleTest, CancelBringsBackTheUserDefinedValues) {
    setDefault("kPreferencesConfirmOnCancel", Value(int64_t{0}));
    std::optional<std::string> key = CBUserDefinedField::generateMetaKey(context());
    ASSERT_TRUE(key);
    auto field = delegate_.userDefinedFields().addUserDefinedField(*key, "Shelf Note", 0, "1", 0, context());
    ASSERT_TRUE(field && document().saveDocument());
    CBMovie* m = movie("Action Town");
    m->addUserDefinedValueFromString("kept", *field);
    m->setUDFXML(false);
    ASSERT_TRUE(document().saveDocument());
    // Taken after the save, so the baseline holds the value "kept"; a dump from before it would
    // make the final comparison fail.
    const std::string atBegin = dump();
    CBEditItemWithOutlets& w = edit({"Action Town"});
    // Changes the value through the movie while the edit is open, not through the view's tab.
    m->getUserDefinedValueForField(*field)->setStrValue("discarded");
    m->setUDFXML(false);
    w.cancelWindow();
    // The value is fetched again after the cancel rather than held across it, since undoing may
    // replace the object.
    ASSERT_NE(m->getUserDefinedValueForField(*field), nullptr);
    EXPECT_EQ(m->getUserDefinedValueForField(*field)->strValue(), "kept");
    // A later save does not write the discarded value back.
    m->setUDFXML(false);
    ASSERT_TRUE(document().saveDocument());
    EXPECT_EQ(storeDifference(atBegin, dump()), "");
}

TEST_F(EditLifeCycleTest, BarcodesAndLinks) {
    CBEditItemWithOutlets& w = edit({"Action Town", "Blue Summer"});
    // An empty list must do no harm. Of the two codes that follow, the second one ends up as the
    // UPC of both movies and is the one reported to the view.
    w.processBarcodes({});
    w.processBarcodes({"111", "0123456789012"});
    for (const ObjectPtr& item : w.selectedCollectibles())
        EXPECT_EQ(item->valueForKey("UPC").stringValue(), "0123456789012");
    EXPECT_EQ(view_->calls.back(), "barcode 0123456789012");
    w.updateButtons();
    EXPECT_EQ(view_->calls.back(), "buttons 01");
    w.commitWindow();
}

// The document lets its window go on the main queue after the sheet's end; the document may be closed first.
TEST_F(EditLifeCycleTest, AWindowLetGoAfterItsDocumentClosedReachesNoDocument) {
    edit({"Action Town"}).commitWindow();
    document_.reset();
    // Loops over a copy of the application's list, so a close that removes its document from that
    // list cannot disturb the iteration.
    for (const auto& d : std::vector<std::shared_ptr<CBDocument>>(app_.documents())) d->close();
    // Runs what the commit left on the queue, now that the document is closed. There is no
    // expectation here: the test passes if this work ends without a crash.
    while (platform::MainQueue::processPending()) {}
}

}  // namespace
}  // namespace trovex
