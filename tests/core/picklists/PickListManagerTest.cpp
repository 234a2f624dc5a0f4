/*
 * Drives the pick list manager the way its window would and checks the rows, the stored objects
 * and the alerts that result. A typical test creates values and movies, links and saves them,
 * opens the list of one kind, selects rows by name and then edits, removes or merges. Answers to
 * alerts are queued before the call that asks, and the fake view records what the manager
 * requested. Values are shared by many movies, so much of the checking concerns what a change does
 * to them: their links, their dirty flag and their search text.
 */
#include <algorithm>
#include <filesystem>

#include "PickListsTestSupport.h"
#include "core/document/CBSubsystemSeams.h"
#include "core/model/CBItem.h"
#include "core/model/CBTag.h"
#include "core/model/CBTypedValues.h"
#include "core/model/CBUserDefinedValue.h"
#include "core/moviemodel/CBBoxset.h"
#include "core/moviemodel/CBCast.h"
#include "core/moviemodel/CBCrew.h"
#include "core/moviemodel/CBDisc.h"
#include "core/picklists/CBProxyLookupListItem.h"
#include "platform/UserDefaults.h"
#include "platform/image/ImageCodec.h"
#include "platform/xml/XmlDocument.h"
#include "support/LocaleScope.h"

namespace trovex::picklisttest {

using platform::ManagedObjectPtr;
using platform::Value;

namespace {

std::string nameOf(const ManagedObjectPtr& value) { return value->valueForKey("DisplayName").stringValue(); }

}  // namespace

// ---------------------------------------------------------------------------------------------------------------
// Kinds, the table and the rows

TEST_F(PickListTest, FirstOpeningShowsTheFirstKindAndFavouritesLastUntilTheNextOpening) {
    CBLookupItemListChild& manager = open("");
    // With an empty key and no earlier choice, the first kind is opened.
    EXPECT_EQ(manager.currentKey(), "Actor");
    EXPECT_TRUE(manager.mainFields().empty());
    ASSERT_EQ(manager.sortDescriptors().size(), 1u);
    EXPECT_EQ(manager.sortDescriptors().front().key(), "SortName");
    EXPECT_TRUE(manager.sortDescriptors().front().ascending());

    manager.moveKinds({"Genre", "Box Set"}, true);
    // The favourites come back in alphabetical order, not in the order they were passed, and a
    // kind moved there leaves the other list.
    EXPECT_EQ(manager.mainFields(), (std::vector<std::string>{"Box Set", "Genre"}));
    EXPECT_EQ(std::count(manager.otherFields().begin(), manager.otherFields().end(), "Genre"), 0);
    manager.selectFieldFromKey("Genre");
    EXPECT_EQ(manager.listLabel(), "Genre List");
    EXPECT_EQ(manager.titleText(), "List: Genre");
    manager.windowWillClose();

    CBLookupItemListChild& again = open("");
    EXPECT_EQ(again.mainFields(), (std::vector<std::string>{"Box Set", "Genre"}));
    // An empty key now opens the kind chosen last, Genre, and no longer the first one.
    EXPECT_EQ(again.currentKey(), "Genre");
    // A key that names no kind leaves the list as it was.
    EXPECT_FALSE(again.reloadMainTableWithFolderKey("No Such Kind"));
    EXPECT_EQ(again.currentKey(), "Genre");
}

TEST_F(PickListTest, TheQuickFilterIgnoresCaseAndKeepsTheCount) {
    for (const char* name : {"Drama", "comedy", "Action", "Melodrama"}) value("TapeLabel", name);
    save();
    CBLookupItemListChild& manager = open("dfTapeLabel");
    // Sorting ignores case too: comedy stands between Action and Drama, where a plain comparison
    // would put it last.
    EXPECT_EQ(rowNames(), (std::vector<std::string>{"Action", "comedy", "Drama", "Melodrama"}));
    manager.setCurrentSearchString("DRAMA");
    manager.filterResults();
    // The search text may match anywhere in a name, so DRAMA also finds Melodrama. The count text
    // goes on giving all 4 values, not the 2 shown.
    EXPECT_EQ(rowNames(), (std::vector<std::string>{"Drama", "Melodrama"}));
    EXPECT_EQ(manager.totalItemText(), "4 items");
    // Selecting the unused values also takes the rows the filter hides.
    manager.tableMenuSelectUnused();
    EXPECT_EQ(manager.selectedObjects().size(), 4u);
    manager.setCurrentSearchString("");
    manager.filterResults();
    EXPECT_EQ(rowNames().size(), 4u);
}

TEST_F(PickListTest, RowsLetThroughTheDeclaredKeysAndFollowTheSortName) {
    auto genre = CBProxyLookupListItem::proxyLookupListItemWithItem(value("Genre", "Matrix"));
    genre->setValueForKey(Value("Notes"), "Notes");
    // Notes is not among the keys a row passes on, so the write has no effect and the read gives
    // null.
    EXPECT_TRUE(genre->valueForKey("Notes").isNull());
    genre->setValueForKey(Value("Matrix"), "Name");
    genre->setValueForKey(Value("The"), "The");
    // The sort name is derived: the article goes behind the name, so Matrix with The becomes
    // "Matrix, The".
    EXPECT_EQ(genre->valueForKey("SortName").stringValue(), "Matrix, The");
    EXPECT_EQ(genre->valueForKey("item").objectAs<platform::ManagedObject>(), genre->item());

    CBMovie& movie = newMovie("Tagged");
    auto tag = std::dynamic_pointer_cast<CBTag>(value("Tag", "Keep"));
    ASSERT_TRUE(tag);
    tag->addRelatedObject(&movie, "Collectibles");
    auto row = CBProxyLookupListItem::proxyLookupListItemWithItem(tag);
    // The tag is linked to one movie, and the row reports that as its use count.
    EXPECT_EQ(row->valueForKey("used").integerValue(), 1);
    row->setValueForKey(Value("Kept"), "DisplayName");
    EXPECT_EQ(tag->displayName(), "Kept");
    row->setValueForKey(Value("x"), "SortName");
    // A tag's sort name follows its display name, so writing it directly changes nothing.
    EXPECT_EQ(row->valueForKey("SortName").stringValue(), "Kept");
}

// ---------------------------------------------------------------------------------------------------------------
// The value panel

TEST_F(PickListTest, TheDuplicateTestIsCaseSensitiveAndPerField) {
    value("Genre", "Drama");
    value("Genre", "Crime");
    // Two fields of the same type, each with one value, are needed to show that a name taken in
    // one field is still free in the other.
    auto mood = addField("Mood", 1);
    auto tone = addField("Tone", 1);
    CBMovie& movie = newMovie("Film");
    ASSERT_NE(movie.addUserDefinedValue(Value("Calm"), *mood), nullptr);
    ASSERT_NE(movie.addUserDefinedValue(Value("Dark"), *tone), nullptr);
    save();
    struct Case {
        std::string kind, edited, newName;
        bool adding, accepted;
    };
    const std::vector<Case> cases{
        {"Genre", "Crime", "drama", false, true},  // differs only in case
        {"Genre", "Crime", "Crime", false, true},  // renamed to itself
        {"Genre", "Crime", "Drama", false, false},
        {"Genre", "", "Drama", true, false},
        {"df" + tone->metaKey(), "Dark", "Calm", false, true},  // the name of another field's value
        {"df" + mood->metaKey(), "", "Calm", true, false},
    };
    // Crime may become drama although Drama exists, because case counts, but it may not become
    // Drama. In the Tone field Dark may become Calm, since that name belongs to Mood, while a
    // second Calm in Mood is refused.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind + " " + c.edited + " -> " + c.newName);
        CBLookupItemListChild& manager = open(c.kind);
        // The count must be the same after every case: a rename adds no row, and the cases that
        // add a value are all refused.
        size_t before = manager.proxyContentArray().size();
        if (c.adding) {
            manager.addLookupItemClicked();
        } else {
            select({c.edited});
            manager.editLookupItemClicked();
        }
        ASSERT_TRUE(manager.isPanelOpen());
        manager.currentSelectedItem()->setValueForKey(Value(c.newName), "DisplayName");
        // Alerts pile up over the cases, so each case compares with the number before it. An
        // answer is queued just for the cases that should ask, and an accepted change must raise
        // no alert.
        size_t alerts = messages_.alerts().size();
        if (!c.accepted) messages_.answerAlert(0);
        EXPECT_EQ(manager.commitChangesAndClose(true), c.accepted);
        EXPECT_FALSE(manager.isPanelOpen());
        EXPECT_EQ(messages_.alerts().size(), alerts + (c.accepted ? 0 : 1));
        if (!c.accepted) {
            EXPECT_EQ(messages_.alerts().back().informativeText, c.newName + " is already in the list.");
        }
        // A refused new value is gone; a refused rename is undone.
        EXPECT_EQ(manager.proxyContentArray().size(), before);
        std::vector<std::string> names = rowNames();
        if (!c.adding && !c.accepted) {
            EXPECT_EQ(std::count(names.begin(), names.end(), c.edited), 1);
        }
        // Put an accepted rename back for the next case.
        if (c.accepted && c.edited != c.newName) {
            select({c.newName});
            manager.editLookupItemClicked();
            manager.currentSelectedItem()->setValueForKey(Value(c.edited), "DisplayName");
            EXPECT_TRUE(manager.commitChangesAndClose(true));
        }
        manager.windowWillClose();
    }
}

TEST_F(PickListTest, OnlyWebAddressesAreOffered) {
    auto actor = value("Actor", "Ann Lee");
    save();
    CBLookupItemListChild& manager = open("Actor");
    select({"Ann Lee"});
    manager.editLookupItemClicked();
    const std::vector<std::pair<std::string, bool>> cases{{"https://example.org/ann", true},
                                                          {"HTTP://example.org/ann", true},
                                                          {"file:///etc/passwd", false},
                                                          {"javascript:alert(1)", false},
                                                          {"", false}};
    for (const auto& [url, offered] : cases) {
        SCOPED_TRACE(url);
        // Both addresses get the same text while the panel is open, so the two forms of urlToOpen
        // must agree on each case. The scheme decides, whatever its case: http and https are
        // offered, while file, javascript and an empty text are not.
        actor->setValueForKey(Value(url), "URL");
        actor->setValueForKey(Value(url), "ImageUrl");
        EXPECT_EQ(manager.urlToOpen(false).has_value(), offered);
        EXPECT_EQ(manager.urlToOpen(true).has_value(), offered);
    }
    // A person shows the image-address row.
    EXPECT_FALSE(manager.isImageUrlHidden());
    manager.panelCancelButtonClicked();
}

TEST_F(PickListTest, CancelRevertsFieldsAndImagesAndDropsANewValue) {
    value("Genre", "Drama");
    save();
    CBLookupItemListChild& manager = open("Genre");
    select({"Drama"});
    manager.editLookupItemClicked();
    ASSERT_EQ(view_->calls.back(), "beginPanel lookupPanel");
    manager.currentSelectedItem()->setValueForKey(Value("Tragedy"), "DisplayName");
    // The fake view returns this path in place of a file dialog, and browseForFile puts it into
    // the value being edited.
    view_->chosenFile = folder_.file("drama.png");
    manager.browseForFile(1);
    EXPECT_EQ(manager.currentSelectedItem()->valueForKey("Image").stringValue(), folder_.file("drama.png"));
    // Both changes, the name and the image, were already made on the value, so Cancel has to undo
    // them together.
    manager.panelCancelButtonClicked();
    EXPECT_EQ(rowNames(), std::vector<std::string>{"Drama"});
    EXPECT_EQ(manager.arrangedObjects().front()->valueForKey("Image").stringValue(), "");

    manager.addLookupItemClicked();
    // A value that is just being added has no neighbours to step to.
    EXPECT_FALSE(manager.nextPrevEnabled());
    manager.currentSelectedItem()->setValueForKey(Value("Zydeco Opera"), "DisplayName");
    manager.panelCancelButtonClicked();
    EXPECT_EQ(rowNames(), std::vector<std::string>{"Drama"});
    save();
    // The check comes after a save, so a cancelled value left behind in the context would have
    // been written and found.
    EXPECT_FALSE(CBItem::itemDoesExistByDisplayName("Genre", std::string("Zydeco Opera"), &context()));
}

// A rename in Edit in List and a removal leave the movies' quick-search texts as the panel's commit does.
TEST_F(PickListTest, EditInListAndRemovalRebuildTheSearchText) {
    auto genre = value("Genre", "Noir");
    auto gone = value("Genre", "Western");
    CBMovie& a = newMovie("Alpha");
    a.addRelatedObject(genre.get(), "Genres");
    a.addRelatedObject(gone.get(), "Genres");
    save();
    // The text is built once by hand and then checked for Western. Without that check, the later
    // search for a missing Western would also pass on an empty text.
    a.updateSearchField();
    auto searchText = [&] { return a.valueForKeyPath("SearchString.SearchString").stringValue(); };
    ASSERT_NE(searchText().find("Western"), std::string::npos) << searchText();
    CBLookupItemListChild& manager = open("Genre");
    manager.toggleEditListMode(true);
    select({"Noir"});
    // The new name is written to the row object as an edit in the table would do.
    // controlIsValidObject and leaving the mode then take the place of the panel's commit, and the
    // movie's search text must follow.
    manager.lastSelectedObject()->setValueForKey(Value("Neo-noir"), "DisplayName");
    manager.controlIsValidObject();
    manager.toggleEditListMode(false);
    EXPECT_NE(searchText().find("Neo-noir"), std::string::npos) << searchText();

    select({"Western"});
    messages_.answerAlert(1);  // "Yes": remove the value in use
    manager.removeLookupItemClicked();
    ASSERT_EQ(rowNames(), std::vector<std::string>{"Neo-noir"});
    // The removed genre must leave the text while the renamed one stays, so the text is rebuilt
    // and not just emptied.
    EXPECT_EQ(searchText().find("Western"), std::string::npos) << searchText();
    EXPECT_NE(searchText().find("Neo-noir"), std::string::npos) << searchText();
}

TEST_F(PickListTest, ARenameMarksTheMoviesDirtyAndRebuildsTheirSearchText) {
    auto genre = value("Genre", "Noir");
    CBMovie& a = newMovie("Alpha");
    CBMovie& b = newMovie("Beta");
    newMovie("Gamma");
    for (CBMovie* m : {&a, &b}) m->addRelatedObject(genre.get(), "Genres");
    save();
    // The flags are cleared after the save, so a dirty movie later on can be due to the rename and
    // not to its creation.
    for (CBMovie* m : {&a, &b}) m->setDirty(false);
    CBLookupItemListChild& manager = open("Genre");
    select({"Noir"});
    manager.editLookupItemClicked();
    manager.currentSelectedItem()->setValueForKey(Value("Neo-noir"), "DisplayName");
    ASSERT_TRUE(manager.commitChangesAndClose(true));
    EXPECT_TRUE(a.getDirty());
    EXPECT_TRUE(b.getDirty());
    std::string search = a.valueForKeyPath("SearchString.SearchString").stringValue();
    EXPECT_NE(search.find("Neo-noir"), std::string::npos) << search;
    // Only the two movies wait for their transients at closing.
    EXPECT_FALSE(manager.rebuildsEveryItem());
    // Two movies use the genre and Gamma does not, so the count is 2 and not 3.
    EXPECT_EQ(manager.changedItemCount(), 2u);
    // After OK the rename can no longer be undone.
    EXPECT_FALSE(document().undoManager().canUndo());
}

// ---------------------------------------------------------------------------------------------------------------
// Removing

TEST_F(PickListTest, RemovingAsksOnlyForUsedValuesAndMarksTheirMoviesDirty) {
    auto used = value("Genre", "Used");
    value("Genre", "Unused");
    CBMovie& movie = newMovie("Film");
    movie.addRelatedObject(used.get(), "Genres");
    save();
    // Cleared here so that the last check can attribute the flag to the removal.
    movie.setDirty(false);
    CBLookupItemListChild& manager = open("Genre");
    select({"Unused"});
    // No answer is queued, because an unused value is removed without a question.
    manager.removeLookupItemClicked();
    EXPECT_TRUE(messages_.alerts().empty());
    EXPECT_EQ(rowNames(), std::vector<std::string>{"Used"});

    select({"Used"});
    // In this alert 0 is No and leaves everything as it was; 1 is Yes.
    messages_.answerAlert(0);  // No
    manager.removeLookupItemClicked();
    ASSERT_EQ(messages_.alerts().size(), 1u);
    EXPECT_EQ(messages_.alerts().back().message, "Some items are in use");
    EXPECT_EQ(messages_.alerts().back().informativeText,
              "This value is still in use. Delete anyway? (Deleting will clear this value from all Genre fields) ");
    EXPECT_EQ(rowNames(), std::vector<std::string>{"Used"});
    messages_.answerAlert(1);  // Yes
    manager.removeLookupItemClicked();
    EXPECT_TRUE(rowNames().empty());
    // The movie itself stays. It loses its link to the value and is marked dirty.
    EXPECT_TRUE(movie.relatedObjects("Genres").empty());
    EXPECT_TRUE(movie.getDirty());
}

TEST_F(PickListTest, RemovingAStoreClearsItFromItsBoxSets) {
    for (const char* kind : {"Store", "Condition"}) {
        SCOPED_TRACE(kind);
        auto shop = value(kind, std::string("Shop ") + kind);
        auto first = std::dynamic_pointer_cast<CBBoxset>(value("Boxset", std::string("First ") + kind));
        auto second = std::dynamic_pointer_cast<CBBoxset>(value("Boxset", std::string("Second ") + kind));
        // The kind is also the name of the box set's relation, so one loop covers both Store and
        // Condition. Two box sets are linked to show that the value is cleared from each of them
        // and not just from the first.
        for (const auto& set : {first, second}) set->setRelatedObject(shop.get(), kind);
        save();
        CBLookupItemListChild& manager = open(kind);
        select({nameOf(shop)});
        // Box sets do not count as users: no question.
        manager.removeLookupItemClicked();
        EXPECT_TRUE(messages_.alerts().empty());
        EXPECT_FALSE(first->hasRelatedObject(kind));
        EXPECT_FALSE(second->hasRelatedObject(kind));
        EXPECT_TRUE(rowNames().empty());
        manager.windowWillClose();
    }
}

TEST_F(PickListTest, RemovingACheckboxValueTakesItsIdOutOfEveryItem) {
    auto moods = addField("Moods", 6);
    CBMovie& a = newMovie("Alpha");
    CBMovie& b = newMovie("Beta");
    // A field of this type holds several values at once, separated by semicolons in the text.
    // Alpha gets two of them and Beta one.
    a.setValueForKey(Value("Calm;Tense"), moods->bindingKey());
    b.setValueForKey(Value("Tense"), moods->bindingKey());
    a.setUDFXML(false);
    b.setUDFXML(false);
    save();
    CBLookupItemListChild& manager = open("df" + moods->metaKey());
    select({"Tense"});
    // Both movies hold Tense, so the removal asks, and 1 confirms it.
    messages_.answerAlert(1);
    manager.removeLookupItemClicked();
    // Removing Tense takes out one entry: Alpha keeps Calm, and Beta, which held nothing else,
    // ends with an empty text rather than a leftover entry.
    EXPECT_EQ(a.getUserDefinedValueForField(*moods)->stringValue(), "Calm");
    EXPECT_EQ(b.getUserDefinedValueForField(*moods)->stringValue(), "");
    a.forgetUserDefinedValues();
    // The value is read again after the movie has forgotten what it held, so the shortened list
    // must also have reached the stored form.
    EXPECT_EQ(a.getUserDefinedValueForField(*moods)->stringValue(), "Calm");
}

// ---------------------------------------------------------------------------------------------------------------
// Merging

TEST_F(PickListTest, MergingToTheMostUsedKeepsItAndMovesTheOthersMovies) {
    auto few = value("Genre", "Few");
    auto many = value("Genre", "Many");
    std::vector<CBMovie*> fewMovies;
    for (int i = 0; i < 13; ++i) {
        CBMovie& m = newMovie("Movie " + std::to_string(i));
        // Movies 0 to 2 get Few and movies 3 to 12 get Many, so the uses are 3 against 10 and Many
        // is the target.
        if (i < 3) {
            m.addRelatedObject(few.get(), "Genres");
            fewMovies.push_back(&m);
        } else {
            m.addRelatedObject(many.get(), "Genres");
        }
    }
    save();
    // All flags are cleared, so that the merge alone can set them on the three movies it moves.
    for (const auto& m : context().objectsOfEntity("Movie")) dynamic_cast<CBMovie*>(m.get())->setDirty(false);
    CBLookupItemListChild& manager = open("Genre");
    select({"Many", "Few"});
    ASSERT_TRUE(manager.canMerge());
    EXPECT_EQ(manager.mostUsedTarget(), many);
    // In the merge question 0 confirms, unlike the removal question, where 0 means No.
    messages_.answerAlert(0);
    manager.doMergeToMostUsed();
    EXPECT_EQ(messages_.alerts().back().informativeText,
              "Are you sure you want to merge the 2 selected items into item \"Many\"?");
    EXPECT_EQ(rowNames(), std::vector<std::string>{"Many"});
    // The 10 movies that had Many and the 3 taken over from Few make 13.
    EXPECT_EQ(many->relatedObjects("Movies").size(), 13u);
    for (CBMovie* m : fewMovies) {
        EXPECT_TRUE(m->getDirty()) << m->title();
        std::string search = m->valueForKeyPath("SearchString.SearchString").stringValue();
        EXPECT_NE(search.find("Many"), std::string::npos) << search;
        EXPECT_EQ(search.find("Few"), std::string::npos) << search;
    }
    // The 10 movies that already had the kept value are not counted as changed.
    EXPECT_EQ(manager.changedItemCount(), 3u);

    // Equally used: the one lower in the list is kept.
    auto b = value("Genre", "B");
    auto c = value("Genre", "C");
    newMovie("x").addRelatedObject(b.get(), "Genres");
    newMovie("y").addRelatedObject(c.get(), "Genres");
    save();
    // B and C were created behind the manager's back, so the list has to be loaded again before
    // they can be selected.
    manager.reloadMainTableWithFolderKey("Genre");
    select({"C", "B"});
    // Both are used once. C stands below B in the sorted list, so it wins, even though it was
    // selected first.
    EXPECT_EQ(manager.mostUsedTarget(), c);
}

TEST_F(PickListTest, MergingKeepsEveryUseOfTheMergedValues) {
    // A format also serves discs, a language also serves plot languages.
    auto vhs = value("Format", "VHS");
    auto tape = value("Format", "Tape");
    auto english = value("Language", "English");
    auto englisch = value("Language", "Englisch");
    CBMovie& movie = newMovie("Film");
    movie.addRelatedObject(vhs.get(), "Formats");
    // Each merged value is also used through a second relation: Englisch as a plot language and
    // VHS, further down, as the format of a disc. A merge that followed just the movies' main
    // relation would lose these links when the old value goes.
    movie.setRelatedObject(englisch.get(), "PlotLanguage");
    ManagedObjectPtr disc = CBItem::newObjectWithEntityName("Disc", &context());
    disc->setRelatedObject(&movie, "Movie");
    disc->setRelatedObject(vhs.get(), "Format");
    save();
    struct Case {
        std::string kind, merged, kept;
    };
    for (const Case& c : std::vector<Case>{{"Format", "VHS", "Tape"}, {"Language", "Englisch", "English"}}) {
        SCOPED_TRACE(c.kind);
        CBLookupItemListChild& manager = open(c.kind);
        select({c.merged, c.kept});
        messages_.answerAlert(0);
        // select names the kept value last, and back() relies on the indexes keeping that order.
        // Tape sorts above VHS, so an ascending index list would give VHS as the target.
        manager.performMerge(manager.arrangedObjects()[manager.selectionIndexes().back()]->item());
        EXPECT_EQ(rowNames(), std::vector<std::string>{c.kept});
        manager.windowWillClose();
    }
    EXPECT_EQ(disc->relatedObject("Format"), tape.get());
    EXPECT_EQ(movie.relatedObject("PlotLanguage"), english.get());
    // The movie must hold Tape exactly once, with VHS gone.
    EXPECT_EQ(movie.relatedObjects("Formats"), std::vector<platform::ManagedObject*>{tape.get()});
}

TEST_F(PickListTest, MergingPersonsLeavesOneCastRowPerMovieButKeepsDifferentRoles) {
    CBMovie& movie = newMovie("Film");
    // Creates one credit row that links a person to the movie. The relation to the person has a
    // different name in each entity, so it is passed in. A role of 0 leaves RoleID unset.
    auto credit = [&](const char* entity, const char* person, const ManagedObjectPtr& who, int64_t role) {
        ManagedObjectPtr row = CBItem::newObjectWithEntityName(entity, &context());
        row->setRelatedObject(who.get(), person);
        row->setRelatedObject(&movie, "Movie");
        if (role) row->setPrimitiveValueForKey(Value(role), "RoleID");
        return row;
    };
    auto bob = value("Actor", "Bob Smith");
    auto robert = value("Actor", "Robert Smith");
    // Both cast rows belong to the same movie and have no role. After the merge they would say the
    // same thing, so one must go.
    credit("Cast", "Actor", bob, 0);
    credit("Cast", "Actor", robert, 0);
    auto ann = value("CreditPerson", "Ann Lee");
    auto anne = value("CreditPerson", "Anne Lee");
    // Roles 1 and 2 differ, so these two rows remain distinct credits even when they name the same
    // person.
    credit("Crew", "CreditPerson", ann, 1);
    credit("Crew", "CreditPerson", anne, 2);
    save();
    // The list key and the entity can differ: Crew opens the list of CreditPerson values.
    for (const auto& [kind, kept, merged] : std::vector<std::tuple<std::string, ManagedObjectPtr, std::string>>{
             {"Actor", bob, "Robert Smith"}, {"Crew", ann, "Anne Lee"}}) {
        CBLookupItemListChild& manager = open(kind);
        select({merged, nameOf(kept)});
        messages_.answerAlert(0);
        manager.performMerge(kept);
        manager.windowWillClose();
    }
    EXPECT_EQ(movie.relatedObjects("Casts").size(), 1u);
    EXPECT_EQ(movie.relatedObjects("Crew").size(), 2u);
    // Both rows remain, and the one that pointed to Anne Lee must now point to the kept person.
    for (platform::ManagedObject* row : movie.relatedObjects("Crew"))
        EXPECT_EQ(row->relatedObject("CreditPerson"), ann.get());
}

TEST_F(PickListTest, AUserDefinedMergeGivesTheKeptValueOnlyToItemsThatHeldAMergedOne) {
    // Type 6 is the kind of field that can hold several values at once, type 1 the plain one. Both
    // must give the same result, though a merge has to replace one entry inside a list for type 6.
    for (int32_t type : {1, 6}) {
        SCOPED_TRACE(type);
        auto field = addField("Field " + std::to_string(type), type);
        CBMovie& merged = newMovie("Merged");
        CBMovie& other = newMovie("Other");
        merged.setValueForKey(Value("Old"), field->bindingKey());
        other.setValueForKey(Value("Else"), field->bindingKey());
        for (CBMovie* m : {&merged, &other}) m->setUDFXML(false);
        auto kept = std::dynamic_pointer_cast<CBItem>(value("UserDefinedLookupItem", "New"));
        // No movie holds New, so it is created directly and tied to the field by its meta key;
        // otherwise it would not be listed under this field.
        kept->setValueForKey(Value(field->metaKey()), "FieldMetaKey");
        save();
        std::string keptID = std::to_string(kept->uniqueIDValue());
        // The merge works with ids and not names, so the id of Old is read from the movie that
        // holds it.
        std::string oldID = merged.getUserDefinedValueForField(*field)->strValue();
        // Straight on the model: an item holding none of the merged ids keeps its own.
        other.mergeItemsForMetaKey(field->metaKey(), oldID, keptID);
        // This movie holds Else, whose id is not the merged one, so the call must leave it alone
        // and not hand it the kept value.
        EXPECT_EQ(other.getUserDefinedValueForField(*field)->stringValue(), "Else");

        CBLookupItemListChild& manager = open("df" + field->metaKey());
        select({"Old", "New"});
        messages_.answerAlert(0);
        manager.performMerge(kept);
        // Old is gone, and Else keeps its row because it took no part in the merge.
        EXPECT_EQ(rowNames(), (std::vector<std::string>{"Else", "New"}));
        EXPECT_EQ(merged.getUserDefinedValueForField(*field)->stringValue(), "New");
        EXPECT_EQ(other.getUserDefinedValueForField(*field)->stringValue(), "Else");
        manager.windowWillClose();
    }
}

// ---------------------------------------------------------------------------------------------------------------
// The box-set panel

TEST_F(PickListTest, BoxSetPricesReadGroupedThousands) {
    // Five ways to write 1234.56: grouped by a comma, a space, a no-break space, a straight or a
    // curly apostrophe, with a dot or a comma before the cents, and with the currency in front,
    // behind or left out.
    const std::vector<std::string> texts{"1,234.56", "1 234,56 \u20ac", "1\u00a0234,56 \u20ac", "1'234.56",
                                         "CHF 1\u2019234.56"};
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        const CBTypedValues::Reading typed = CBLookupItemListChild::readPrice(text);
        ASSERT_TRUE(typed.accepted());
        EXPECT_DOUBLE_EQ(typed.value.doubleValue(), 1234.56);
        auto set = std::dynamic_pointer_cast<CBBoxset>(value("Boxset", "Priced"));
        // The same text goes through the XML import as well, because the panel and the import must
        // read a price alike.
        auto doc = platform::xml::XmlDocument::parse("<boxset><purchaseprice>" + text + "</purchaseprice></boxset>");
        ASSERT_TRUE(doc.document);
        set->parseBoxset(doc.document->root());
        EXPECT_DOUBLE_EQ(set->purchasePrice(), 1234.56);
    }
    // Blank is a state of its own, different from a refused text: it means no price and is not an
    // error.
    EXPECT_EQ(CBLookupItemListChild::readPrice(" ").state, CBTypedValues::Reading::State::Blank);

    // A text that is no amount, with or without a digit of 0 to 9, is refused with its box named and deletes no
    // price; a blank box is no price.
    auto set = std::dynamic_pointer_cast<CBBoxset>(value("Boxset", "Priced"));
    set->setValueForKey(Value(20.0), "CurrentValue");
    save();
    CBLookupItemListChild& manager = open("Box Set");
    select({"Priced"});
    manager.editLookupItemClicked();
    ASSERT_EQ(manager.openPanelName(), "boxsetPanel");
    // This valid text is entered before the refusals and has to survive all of them.
    manager.setPurchasePriceText("2 500,50");
    // The last two texts start with ordinary digits but end in a Devanagari digit and a one-half
    // sign. A reader that stopped at the first unknown character would take them for 1 and 12.
    for (const char* typed : {"none", "n/a", "1\u0968", "12\u00bd"}) {
        SCOPED_TRACE(typed);
        manager.setCurrentValueText(typed);
        const size_t alerts = messages_.alerts().size();
        messages_.answerAlert(0);
        // Each refusal raises one alert, keeps the panel open for another try and leaves the
        // stored 20 in place.
        EXPECT_FALSE(manager.commitChangesAndClose(true));
        ASSERT_EQ(messages_.alerts().size(), alerts + 1);
        EXPECT_EQ(messages_.alerts().back().message,
                  "Current Value: " + CBLookupItemListChild::readPrice(typed).reason);
        EXPECT_EQ(manager.openPanelName(), "boxsetPanel");
        EXPECT_DOUBLE_EQ(set->currentValue(), 20.0);
    }
    EXPECT_EQ(CBLookupItemListChild::readPrice("none").reason, "\"none\" is not an amount.");
    manager.setCurrentValueText("");
    ASSERT_TRUE(manager.commitChangesAndClose(true));
    // The purchase price typed before the four refusals is stored now: "2 500,50" becomes 2500.5.
    EXPECT_DOUBLE_EQ(set->purchasePrice(), 2500.5);
    // An emptied box stores null, which is different from a price of 0.
    EXPECT_TRUE(set->valueForKey("CurrentValue").isNull());
}

// The price boxes show the person's own form of a price, with its cents; left as shown, they leave the stored
// value alone, and a price typed in that form is read back whole. (Run again under a German C library by the
// comma-locale case.)
TEST_F(PickListTest, BoxSetPricesAreShownAsThePersonsLocaleWritesThem) {
    struct Case {
        const char* locale;
        const char* purchase;
        const char* current;
        // In each locale the same amounts are written with the roles of dot and comma swapped.
        // "1.234,56" must be read as 1234.56 under de_DE, where the dot groups thousands.
        const char* typed;
    } cases[] = {{"en_US", "2,500.50", "12.00", "1,234.56"}, {"de_DE", "2.500,50", "12,00", "1.234,56"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale);
        // The locale has to be set before the panel opens, because the price texts are formed from
        // it. It lasts for one round of the loop.
        const testsupport::LocaleScope locale(c.locale);
        auto set = std::dynamic_pointer_cast<CBBoxset>(value("Boxset", "Priced"));
        set->setPurchasePrice(2500.5);
        set->setCurrentValue(12);
        save();
        CBLookupItemListChild& manager = open("Box Set");
        select({"Priced"});
        manager.editLookupItemClicked();
        ASSERT_EQ(manager.openPanelName(), "boxsetPanel");
        EXPECT_EQ(manager.purchasePriceText(), c.purchase);
        EXPECT_EQ(manager.currentValueText(), c.current);
        // Just the current value is typed. The purchase box still holds its shown text, and 2500.5
        // must come through the commit unchanged.
        manager.setCurrentValueText(c.typed);
        ASSERT_TRUE(manager.commitChangesAndClose(true));
        EXPECT_DOUBLE_EQ(set->purchasePrice(), 2500.5);
        EXPECT_DOUBLE_EQ(set->currentValue(), 1234.56);
    }
}

TEST_F(PickListTest, ADroppedCoverIsStoredByBareNameInTheImageFolder) {
    auto set = std::dynamic_pointer_cast<CBBoxset>(value("Boxset", "Star Wars: The Saga"));
    save();
    platform::Image image(4, 4);
    auto png = platform::encodePNG(image);
    ASSERT_TRUE(png);
    std::string dropped = folder_.file("dropped.png");
    ASSERT_TRUE(testsupport::writeFile(dropped, std::string(png->begin(), png->end())));
    CBLookupItemListChild& manager = open("Box Set");
    select({"Star Wars: The Saga"});
    manager.editLookupItemClicked();
    // The front cover, tag 1, is dropped as a file and the back cover, tag 2, as image data. Both
    // routes must end in the same kind of stored name.
    for (int tag : {1, 2}) {
        SCOPED_TRACE(tag);
        if (tag == 1)
            manager.didDroppedFile(dropped, tag);
        else
            manager.processDroppedImageData(*png, tag);
        std::string stored = tag == 1 ? set->frontCover() : set->backCover();
        EXPECT_EQ(stored.find('/'), std::string::npos) << stored;
        // The name is generated for the box set and tag, not taken from dropped.png, and has no
        // folder part. The image itself must lie under that name in the document's cover folder,
        // which is how a bare name can be resolved.
        EXPECT_EQ(stored, set->boxsetGenerateImageFileName(tag, platform::ImageFormat::png));
        EXPECT_TRUE(std::filesystem::exists(document().internalCoverDirectory() + "/" + stored));
        EXPECT_EQ(manager.coverShown(tag).message, stored);
        ASSERT_TRUE(manager.coverShown(tag).imagePath);
    }
    manager.clearBoxsetCover(1);
    // Clearing empties the stored name, and the panel then shows a message in place of a picture.
    EXPECT_EQ(manager.coverShown(1).message, "No image");
    EXPECT_TRUE(set->frontCover().empty());
}

TEST_F(PickListTest, ABoxSetCoverFoundOnlineIsStoredForItsTagAndItsTemporaryFileGoes) {
    auto set = std::dynamic_pointer_cast<CBBoxset>(value("Boxset", "Star Wars: The Saga"));
    save();
    auto png = platform::encodePNG(platform::Image(4, 4));
    ASSERT_TRUE(png);
    std::vector<std::pair<const platform::Object*, int64_t>> asked;
    std::vector<std::string> handed;
    // Stands in for the online search: it notes the item and tag it was asked for, writes a small
    // picture and returns its path. It captures local variables by reference, so it has to be
    // taken out again before the test ends.
    CBSubsystemSeams::shared().findCover = [&](const platform::ObjectPtr& item, int64_t kind) {
        asked.emplace_back(item.get(), kind);
        std::string path = folder_.file("found-" + std::to_string(kind) + ".png");
        EXPECT_TRUE(testsupport::writeFile(path, std::string(png->begin(), png->end())));
        handed.push_back(path);
        return std::optional<std::string>(path);
    };
    EXPECT_TRUE(CBLookupItemListChild::canFindBoxsetCover());
    CBLookupItemListChild& manager = open("Box Set");
    select({"Star Wars: The Saga"});
    manager.editLookupItemClicked();
    // Tags 1 and 2 are the front and back cover. Tag 4 is neither; it is still passed to the
    // search, but it must not change the two stored names.
    for (int tag : {1, 2, 4}) manager.findBoxsetCover(tag);
    CBSubsystemSeams::shared().findCover = nullptr;
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_EQ(asked[0].first, set.get());
    EXPECT_EQ(asked[1].second, 2);
    EXPECT_EQ(set->frontCover(), set->boxsetGenerateImageFileName(1, platform::ImageFormat::png));
    EXPECT_EQ(set->backCover(), set->boxsetGenerateImageFileName(2, platform::ImageFormat::png));
    // The file handed over is temporary: once the manager is done with it, it must be gone, also
    // for tag 4.
    for (const std::string& path : handed) EXPECT_FALSE(std::filesystem::exists(path)) << path;
    // The search is offered as long as a finder is installed, so resetting it turns the offer off.
    EXPECT_FALSE(CBLookupItemListChild::canFindBoxsetCover());
}

TEST_F(PickListTest, DraggingAMovieRenumbersTheBoxAndCancelRestoresTheOrder) {
    auto set = std::dynamic_pointer_cast<CBBoxset>(value("Boxset", "Trilogy"));
    for (int i = 1; i <= 3; ++i) {
        CBMovie& m = newMovie("Part " + std::to_string(i));
        m.setRelatedObject(set.get(), "Boxset");
        // Ranks in a box start at 1, unlike the positions passed to moveBoxsetMovie, which start
        // at 0.
        m.setValueForKey(Value(int64_t{i}), "boxsetRank");
    }
    save();
    auto titles = [](const std::vector<CBMovie*>& movies) {
        std::vector<std::string> out;
        for (CBMovie* m : movies) out.push_back(m->title() + "#" + std::to_string(m->integerForKey("boxsetRank")));
        return out;
    };
    document().setJumpToTabWithIndex(2);
    CBLookupItemListChild& manager = open("Box Set");
    // The wanted tab is set before the panel opens, and opening it then asks the view for that
    // tab.
    manager.setJumpToTabWithIndex(2);
    select({"Trilogy"});
    manager.editLookupItemClicked();
    EXPECT_EQ(view_->calls.back(), "tab 2");
    // Moves the third movie to the front. The others shift down and all ranks are numbered again
    // at once, before any OK.
    manager.moveBoxsetMovie(2, 0);
    EXPECT_EQ(titles(manager.boxsetMoviesContent()), (std::vector<std::string>{"Part 3#1", "Part 1#2", "Part 2#3"}));
    manager.panelCancelButtonClicked();
    // The ranks had already changed on the movies, so Cancel must restore every one of them and
    // not just that of the moved movie.
    EXPECT_EQ(titles(set->moviesByBoxsetRank()), (std::vector<std::string>{"Part 1#1", "Part 2#2", "Part 3#3"}));

    manager.editLookupItemClicked();
    // The target counts positions before the movie is taken out, so 3 in a box of three means the
    // end, and Part 1 gets rank 3.
    manager.moveBoxsetMovie(0, 3);
    ASSERT_TRUE(manager.commitChangesAndClose(true));
    EXPECT_EQ(titles(set->moviesByBoxsetRank()), (std::vector<std::string>{"Part 2#1", "Part 3#2", "Part 1#3"}));
}

}  // namespace trovex::picklisttest
