/*
 * Covers the cast and crew tables from their column rules up to whole edits of movies and
 * episodes. The first tests need no document: they check column records, the step to the next
 * cell, completion, the end of a cell edit, drag types and text formatters. The tests on
 * EditPersonsTest open the edit window, change its person rows and then press OK or cancel,
 * comparing the rows listed in the window with those stored on the movie. Episode members go
 * through a panel of their own, which is begun and committed inside the window's edit.
 */
#include <gtest/gtest.h>

#include <set>

#include "EditingTestSupport.h"
#include "core/editing/CBEditPersons.h"
#include "core/editing/CBFormatters.h"
#include "core/editing/CBPersonTables.h"
#include "core/moviemodel/CBActor.h"
#include "core/moviemodel/CBCast.h"
#include "core/moviemodel/CBCrew.h"
#include "core/moviemodel/CBDisc.h"
#include "core/moviemodel/CBEditCopies.h"
#include "core/moviemodel/CBEpisode.h"
#include "platform/store/ManagedObjectContext.h"

namespace trovex {
namespace {

using platform::Value;
using Kind = CBEditPersons::Kind;
namespace T = CBPersonTables;

// ---- Column records and the rules of a table ----

TEST(PersonTableColumns, RecordsByKeyAndTheNullRecord) {
    T::Registry registry;
    registry.initPersonsTableTableColumnMetadata(T::movieColumns());
    CBEditPersonTableColumnMetadata role = registry.tableColumnMetadataForKey("Role");
    EXPECT_EQ(role.bindingKeyPath, "role");
    EXPECT_EQ(role.editType, T::notEditableComboBox);
    EXPECT_EQ(role.editEntity, "AllRoles");
    EXPECT_TRUE(role.forbidEmpty);
    EXPECT_EQ(T::headerTag(registry.tableColumnMetadataForKey("EditCrew")), 8);
    EXPECT_EQ(T::headerTag(registry.tableColumnMetadataForKey("EditCast")), 1);
    // A column's key and its binding path may differ, so a value has to be read through
    // bindingKeyPath and not through the key.
    EXPECT_EQ(registry.tableColumnMetadataForKey("ID").bindingKeyPath, "PersonUniqueID");
    // An unknown key gives a null record instead of failing, so a caller has to test the record
    // before using it.
    EXPECT_TRUE(CBEditPersonTableColumnMetadataIsNull(registry.tableColumnMetadataForKey("Nope")));
    EXPECT_FALSE(CBEditPersonTableColumnMetadataIsNull(role));
    EXPECT_EQ(registry.tableColumnMetadataForKey("SortName").editType, std::nullopt);  // read-only

    // A later record with the same key replaces the earlier one.
    registry.initPersonsTableTableColumnMetadata(
        {{"A", "First", "a", 0, 0, {}, {}, false}, {"A", "Second", "b", 0, 0, {}, {}, false}});
    EXPECT_EQ(registry.tableColumnMetadataForKey("A").columnHeader, "Second");

    // Column 2 is what a new member's edit begins in: the name of a cast member, the role of a crew member.
    EXPECT_EQ(T::castColumnKeys()[T::kFirstEditedColumn], "DisplayName");
    // One index serves both tables. Reordering either key list therefore changes the cell in which
    // a new member's edit starts.
    EXPECT_EQ(T::crewColumnKeys()[T::kFirstEditedColumn], "Role");
}

TEST(PersonTableColumns, NextEditableColumnSkipsButtonsDatesAndReadOnlyColumns) {
    // An empty type string makes a record without an editType, which is how a read-only column is
    // expressed.
    auto column = [](const char* type) {
        return CBEditPersonTableColumnMetadata{
            "k", "h", "b", 0, 0, *type ? std::optional<std::string>(type) : std::nullopt, {}, false};
    };
    const std::vector<CBEditPersonTableColumnMetadata> columns = {
        column(T::editableTextField),    // 0
        column(""),                      // 1 read-only
        column(T::notEditableComboBox),  // 2
        column(T::editableButton),       // 3
        column(T::editableDateField),    // 4
    };
    struct Case {
        size_t edited;
        std::optional<size_t> next;
        bool focusAddField;
    };
    // From 0 the read-only column 1 is passed over and 2 is next. From 2 only a button and a date
    // field follow, so there is no next column and the focus goes to the add field. Ending the
    // date field at 4 leaves the focus alone.
    for (const Case& c : {Case{0, 2, true}, Case{2, std::nullopt, true}, Case{4, std::nullopt, false}}) {
        T::NextColumn next = T::nextEditableColumn(columns, c.edited);
        EXPECT_EQ(next.column, c.next) << c.edited;
        EXPECT_EQ(next.focusAddField, c.focusAddField) << c.edited;
    }
    // The cast table: from the name on to the first name.
    std::vector<CBEditPersonTableColumnMetadata> cast;
    T::Registry registry;
    registry.initPersonsTableTableColumnMetadata(T::movieColumns());
    // The records are gathered in the order of castColumnKeys, so the indexes below are positions
    // in the table.
    for (const std::string& key : T::castColumnKeys()) cast.push_back(registry.tableColumnMetadataForKey(key));
    EXPECT_EQ(T::nextEditableColumn(cast, 2).column, 3u);
    EXPECT_EQ(T::nextEditableColumn(cast, 4).column, 6u);  // past the read-only sort name
}

TEST(PersonTableColumns, CompletionPutsTheFirstStartingCandidateFirst) {
    const std::vector<std::string> names = {"Ann Vale", "Bo Vance", "Van Dort", "Vance Ivy"};
    // "Van Dort" moves to the front and the others keep their order. "Vance Ivy" also starts with
    // the typed letters but stays last, because just the first match is moved; "Bo Vance" has them
    // only inside. Case is ignored. A text without a match, or an empty one, leaves the list as it
    // was.
    EXPECT_EQ(T::completionOrder(names, "va"),
              (std::vector<std::string>{"Van Dort", "Ann Vale", "Bo Vance", "Vance Ivy"}));
    EXPECT_EQ(T::completionOrder(names, "zz"), names);
    EXPECT_EQ(T::completionOrder(names, ""), names);
}

// A row that refuses empty names, like a person row whose name cannot be taken away.
class RefusingRow : public platform::Object {
public:
    Value valueForKey(std::string_view key) const override { return key == "name" ? name : Value(); }
    void setValueForKey(const Value& value, std::string_view key) override {
        if (key != "name") return;
        // Refused writes are counted too, so a test can tell a text that was tried and refused
        // from one that never reached the row.
        ++writes;
        // Texts with a digit are refused: the row stays empty.
        const std::string text = value.isString() ? value.stringValue() : std::string();
        // A value that is not a string counts as empty text here, so a null value is stored and
        // not refused.
        name = text.find_first_of("0123456789") != std::string::npos ? Value() : value;
    }
    Value name{"Kept"};
    int writes = 0;
};

TEST(PersonTableColumns, TheEndOfACellKeepsTheOldValueWhenTheRowRefusesTheText) {
    CBEditPersonTableColumnMetadata column{"Name", "Name", "name", 0, 0, T::editableTextField, {}, true};
    struct Case {
        std::string text;
        std::string stored;
        int writes;
    };
    // "New" is stored by one write. "R2" is written, leaves the row without a value, and a second
    // write puts "Kept" back. The empty text is stopped by forbidEmpty before any write.
    for (const Case& c : {Case{"New", "New", 1}, Case{"R2", "Kept", 2}, Case{"", "Kept", 0}}) {
        RefusingRow row;
        T::endCellEdit(row, column, c.text);
        EXPECT_EQ(row.name.stringValue(), c.stored) << c.text;
        EXPECT_EQ(row.writes, c.writes) << c.text;
    }
    // Without forbidEmpty the empty text is written as no value.
    column.forbidEmpty = false;
    RefusingRow row;
    EXPECT_TRUE(T::endCellEdit(row, column, ""));
    EXPECT_TRUE(row.name.isNull());
}

TEST(PersonTableColumns, DragTypesNameTheDocumentAndTheTable) {
    // The number is used in the type only when the table has no name.
    EXPECT_EQ(T::pasteboardType("file:///c.tqbx", "editableCastTable", 7),
              "file:///c.tqbx-kCBDragDropMoveOperation-editableCastTable");
    EXPECT_EQ(T::pasteboardType("file:///c.tqbx", "", 7), "file:///c.tqbx-kCBDragDropMoveOperation-7");
}

TEST(EditFormatters, TextRulesOfTheFormattersAndTheNumericField) {
    std::string error;
    EXPECT_EQ(CBNoEmptyTextFormatter::objectValueForString("", &error), std::nullopt);
    EXPECT_EQ(error, "Title can't be empty.");
    EXPECT_EQ(CBNoEmptyTextFormatter::objectValueForString("Up", &error), "Up");

    struct Partial {
        const char* text;
        bool number, numberString, noSymbols;
    };
    // An empty text may stand during typing for the two string formatters but not for
    // CBNumberFormatter. The point in "1.5" is refused only by the formatter without symbols.
    for (const Partial& p :
         {Partial{"12", true, true, true}, Partial{"1.5", true, true, false}, Partial{"", false, true, true},
          Partial{"a1", true, false, false}, Partial{"x", false, false, false}}) {
        EXPECT_EQ(CBNumberFormatter::isPartialStringValid(p.text), p.number) << p.text;
        EXPECT_EQ(CBNumberStringFormatter::isPartialStringValid(p.text), p.numberString) << p.text;
        EXPECT_EQ(CBNumberNoSymbolsStringFormatter::isPartialStringValid(p.text), p.noSymbols) << p.text;
    }
    EXPECT_EQ(CBNumberStringFormatter::stringForObjectValue(Value()), "0");
    EXPECT_EQ(CBNotEmptyTextFieldCell::textAtEndOfEditing(""), "New Field");
    EXPECT_EQ(CBNotEmptyTextFieldCell::textAtEndOfEditing("Disc"), "Disc");

    // The second argument is the last good number, which is returned when the text cannot be
    // taken. "-1" is refused as typed text, although a step down from 0 does reach -1.
    EXPECT_EQ(CBNumericTextField::numberAfterTextChange("42", 7), 42);
    EXPECT_EQ(CBNumericTextField::numberAfterTextChange("4a", 7), 7);  // a letter brings the last number back
    EXPECT_EQ(CBNumericTextField::numberAfterTextChange("-1", 7), 7);
    EXPECT_EQ(CBNumericTextField::numberAfterStep("0", false), -1);  // no lower bound
    EXPECT_EQ(CBNumericTextField::numberAfterStep("9", true), 10);
}

// ---- Cast and crew of the edit window ----

class EditPersonsTest : public editingtest::EditingTest {
protected:
    void SetUp() override {
        // The base fixture has to be set up before a default is changed on it. With this
        // preference at 0, cancelWindow completes in the cancel test without an answer being
        // supplied.
        EditingTest::SetUp();
        setDefault("kPreferencesConfirmOnCancel", Value(int64_t{0}));
    }
    // Reads the stored cast in rank order as "name:rank"; a row without an actor shows "-" for its
    // name.
    static std::vector<std::string> castNames(CBMovie* m) {
        std::vector<std::string> out;
        for (CBCast* c : m->castsByRank())
            out.push_back((c->actor() ? c->actor()->displayName() : "-") + ":" + std::to_string(c->rank()));
        return out;
    }
    // Here the number after the colon is the role id, not the rank as in castNames.
    static std::vector<std::string> crewNames(CBMovie* m) {
        std::vector<std::string> out;
        for (CBCrew* c : m->crewByRank())
            out.push_back(c->valueForKey("DisplayName").stringValue() + ":" + std::to_string(c->roleIDValue()));
        return out;
    }
    // Reads the proxies in the open window and not the movie's rows, so it shows the table's state
    // before OK is pressed.
    std::vector<std::string> listed(Kind kind) {
        std::vector<std::string> out;
        for (const CBProxyPtr& p : window()->persons().rows(kind))
            out.push_back(p->valueForKey("DisplayName").stringValue() + ":" + p->valueForKey("Rank").description());
        return out;
    }
    // Counts the persons themselves, so that a name entered several times can be shown to share
    // one Actor.
    size_t actorsNamed(const std::string& name) {
        size_t n = 0;
        for (const auto& a : context().objectsOfEntity("Actor"))
            n += a->valueForKey("DisplayName").stringValue() == name ? 1 : 0;
        return n;
    }
};

TEST_F(EditPersonsTest, MembersAreAddedRemovedAndReorderedByRankAndKeptByOK) {
    CBEditItemWithOutlets& w = edit({"Action Town"});
    CBEditPersons& persons = w.persons();
    EXPECT_EQ(persons.addMember(Kind::Cast, "", true), nullptr);  // an empty name box adds nothing
    for (const char* name : {"Ann Vale", "Bo Vance", "Ann Vale", "Cy Moss"})
        ASSERT_TRUE(persons.addMember(Kind::Cast, name, true));
    // The same name twice gives two rows; one person.
    EXPECT_EQ(listed(Kind::Cast), (std::vector<std::string>{"Ann Vale:0", "Bo Vance:1", "Ann Vale:2", "Cy Moss:3"}));
    EXPECT_EQ(actorsNamed("Ann Vale"), 1u);

    // The ranks close up after a removal: with row 0 gone, Bo Vance moves from 1 to 0 and the rest
    // follow without a gap.
    persons.removeMembers(Kind::Cast, {0});
    EXPECT_EQ(listed(Kind::Cast), (std::vector<std::string>{"Bo Vance:0", "Ann Vale:1", "Cy Moss:2"}));
    persons.reorder(Kind::Cast, {2}, 0);  // Cy Moss dragged to the top
    EXPECT_EQ(listed(Kind::Cast), (std::vector<std::string>{"Cy Moss:0", "Bo Vance:1", "Ann Vale:2"}));
    // The flag true moves a row up: Ann Vale at 2 changes places with Bo Vance at 1. The top row
    // cannot go higher, so that call returns false and the order stays.
    EXPECT_TRUE(persons.moveRow(Kind::Cast, 2, true));
    EXPECT_FALSE(persons.moveRow(Kind::Cast, 0, true));
    EXPECT_EQ(listed(Kind::Cast), (std::vector<std::string>{"Cy Moss:0", "Ann Vale:1", "Bo Vance:2"}));

    // A crew member starts as director.
    ASSERT_TRUE(persons.addMember(Kind::Crew, "Di Eck", true));
    w.commitWindow();
    CBMovie* m = movie("Action Town");
    EXPECT_EQ(castNames(m), (std::vector<std::string>{"Cy Moss:0", "Ann Vale:1", "Bo Vance:2"}));
    std::vector<std::string> crew = crewNames(m);
    // The crew list is searched and not compared whole, so crew members the movie had before do
    // not matter. The 1 is the director's role id.
    EXPECT_NE(std::find(crew.begin(), crew.end(), "Di Eck:1"), crew.end());
    EXPECT_FALSE(context().hasChanges());
}

TEST_F(EditPersonsTest, CancelTakesBackAddedAndRemovedMembers) {
    // Taken before the window opens, since the whole store is compared afterwards: a person left
    // behind by the cancelled add would show up as a difference, not just a changed cast list.
    const std::string before = dump();
    CBEditItemWithOutlets& w = edit({"The Long Harbour"});
    // Makes sure that row 0 exists, so the cancel has a real removal to take back.
    ASSERT_EQ(w.persons().rows(Kind::Crew).size(), 2u);
    w.persons().removeMembers(Kind::Crew, {0});
    ASSERT_TRUE(w.persons().addMember(Kind::Cast, "Someone New", true));
    w.cancelWindow();
    EXPECT_EQ(storeDifference(before, dump()), "");
}

TEST_F(EditPersonsTest, AMultipleEditAddsToEveryMovieAndItsClearFlagKeepsOnlyTheNewMembers) {
    CBEditItemWithOutlets& w = edit({"The Long Harbour", "Action Town"});
    EXPECT_TRUE(w.persons().rows(Kind::Crew).empty());  // the tables start empty
    ASSERT_TRUE(w.persons().addMember(Kind::Cast, "Ann Vale", true));
    ASSERT_TRUE(w.persons().addMember(Kind::Crew, "Eve Roe", true));
    // Delete on the crew table: every old crew member goes, the one just added stays.
    view_->controls[CBEditPersons::tableOutlet(Kind::Crew)].clearFlag = true;
    w.commitWindow();
    for (const char* title : {"The Long Harbour", "Action Town"}) {
        CBMovie* m = movie(title);
        // The cast table was not cleared, so the older members remain and the new one comes last.
        // Its rank is 0 because it was the first row of a table that started empty.
        EXPECT_EQ(castNames(m).back(), "Ann Vale:0") << title;
        // The whole list is compared here: one remaining older crew member would break it.
        EXPECT_EQ(crewNames(m), (std::vector<std::string>{"Eve Roe:1"})) << title;
    }
    // Both movies refer to the same person; adding a name to several movies must not create one
    // Actor for each of them.
    EXPECT_EQ(actorsNamed("Ann Vale"), 1u);
    EXPECT_FALSE(context().hasChanges());
}

TEST_F(EditPersonsTest, EpisodeMembersAreTheEpisodesOwnRows) {
    CBEditItemWithOutlets& w = edit({"The Long Harbour"});
    ASSERT_FALSE(w.discs().episodes().empty());
    CBEditDiscs::Episode episode = w.discs().episodes().front();
    // Opens the episode's panel. The episode calls on persons below work on its rows until
    // commitEpisode closes it, and the movie's own tables stay apart.
    w.beginEpisode(episode);
    CBEditPersons& persons = w.persons();
    EXPECT_EQ(persons.addEpisodeMember(Kind::Cast, "", 1), nullptr);
    ASSERT_TRUE(persons.addEpisodeMember(Kind::Cast, "Guest One", 1));
    ASSERT_TRUE(persons.addEpisodeMember(Kind::Cast, "Guest Two", 1));
    // For a crew member the last argument is the role id; the 4 is found again on the stored row
    // after the commit.
    ASSERT_TRUE(persons.addEpisodeMember(Kind::Crew, "Wri Ter", 4));
    ASSERT_TRUE(persons.addEpisodeMember(Kind::Cast, "Guest Three", 1));
    // The cast goes from One, Two, Three to Two, One, Three. Moving row 2 up then gives Two,
    // Three, One. The crew row added in between does not count in these indexes.
    persons.reorderEpisodeMembers(Kind::Cast, {1}, 0);
    EXPECT_TRUE(persons.moveEpisodeRow(Kind::Cast, 2, true));
    EXPECT_FALSE(persons.moveEpisodeRow(Kind::Cast, 0, true));
    ASSERT_EQ(persons.episodeRows(Kind::Cast).size(), 3u);
    EXPECT_EQ(persons.episodeRows(Kind::Cast)[0]->valueForKey("DisplayName").stringValue(), "Guest Two");
    EXPECT_EQ(persons.episodeRows(Kind::Cast)[1]->valueForKey("DisplayName").stringValue(), "Guest Three");
    // Row 1 is Guest Three by now, so Guest Two and Guest One are left, in that order.
    persons.removeEpisodeMember(Kind::Cast, 1);
    ASSERT_TRUE(w.commitEpisode(episode, true));
    EXPECT_TRUE(persons.episodeRows(Kind::Cast).empty());  // the panel closed

    CBEpisode* stored = episode->episode();
    std::vector<std::string> cast;
    for (CBCast* c : stored->castsByRank()) cast.push_back(c->actor()->displayName());
    EXPECT_EQ(cast, (std::vector<std::string>{"Guest Two", "Guest One"}));
    ASSERT_EQ(stored->crewByRank().size(), 1u);
    EXPECT_EQ(stored->crewByRank()[0]->roleIDValue(), 4);

    // Beginning again fills the panel from the stored rows, so index 0 is Guest Two.
    w.beginEpisode(episode);
    persons.removeEpisodeMember(Kind::Cast, 0);
    ASSERT_TRUE(w.commitEpisode(episode, true));
    // The removal has reached the episode as soon as its panel is committed, before the window's
    // own OK.
    ASSERT_EQ(stored->castsByRank().size(), 1u);
    // The window's commit saves the episode changes along with the rest, which is why the context
    // has none pending at the end.
    w.commitWindow();
    EXPECT_EQ(stored->castsByRank()[0]->actor()->displayName(), "Guest One");
    EXPECT_FALSE(context().hasChanges());
}

}  // namespace
}  // namespace trovex
