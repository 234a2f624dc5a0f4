// Editing in the list: the mode, which cells may be edited, what a typed text stores per edit type, the
// completions, the calendar's dates and the check-box table.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "BrowseTestSupport.h"
#include "core/browse/CBFolderRow.h"
#include "core/browse/CBListEditing.h"
#include "core/model/CBUserDefinedField.h"
#include "platform/store/ManagedObjectContext.h"

namespace trovex::browsetest {
namespace {

using platform::Value;
using Action = CBListEditing::EditAction;

// Runs the list editor on a real document with its hooks replaced by counters. The number of
// blocks rises and falls with the hooks, so 0 means that each block was released.
class ListEditingTest : public BrowseTest {
protected:
    ListEditingTest() : BrowseTest(true) {}
    void SetUp() override {
        BrowseTest::SetUp();
        editing_ = std::make_unique<CBListEditing>(document(), delegate_,
                                                   CBListEditing::Hooks{.blockAutoSync = [this] { ++blocks_; },
                                                                        .unblockAutoSync = [this](bool) { --blocks_; },
                                                                        .save = [this] { ++saves_; }});
        // Editing is already on when a test body starts, so the block counter stands at 1 there.
        editing_->setEditingListMode(1);
    }
    void TearDown() override {
        // The editor was built on the document and the delegate, so it goes before the base class
        // tears down.
        editing_.reset();
        BrowseTest::TearDown();
    }
    CBTableColumnMetadata column(const std::string& key) {
        CBTableColumnMetadata record = registries().tableColumnMetadataForKey(key);
        // ASSERT macros return without a value and cannot be used in a function that returns one,
        // so an unknown key is reported by name and the test runs on.
        EXPECT_FALSE(CBTableColumnMetadataIsNull(record)) << key;
        return record;
    }
    // Follows key paths such as "Country.DisplayName". A null value reads as an empty text, so
    // tests that must tell the two apart ask for null directly.
    std::string text(CBMovie* item, const std::string& key) { return item->valueForKeyPath(key).stringValue(); }

    std::unique_ptr<CBListEditing> editing_;
    int blocks_ = 0;
    int saves_ = 0;
};

TEST_F(ListEditingTest, TheModeHoldsOffTheSyncAndSavesOnLeaving) {
    EXPECT_EQ(blocks_, 1);
    EXPECT_EQ(CBListEditing::buttonTitle(editing_->editingListMode()), "Editing...");
    // Setting the mode it already has reports no change and does not block again; a second block
    // would need a second release.
    EXPECT_FALSE(editing_->setEditingListMode(1));
    EXPECT_EQ(blocks_, 1);
    EXPECT_TRUE(editing_->setEditingListMode(0));
    EXPECT_EQ(blocks_, 0);
    EXPECT_EQ(saves_, 1);
    EXPECT_EQ(CBListEditing::buttonTitle(0), "Edit in List");
    // Notes is an ordinary text column that is editable while the mode is on, so this refusal
    // comes from the mode alone.
    EXPECT_EQ(editing_->shouldEditCell(column("Notes"), "Notes", *movie("Echoes")), Action::Refuse);
}

TEST_F(ListEditingTest, EachEditTypeChoosesItsControl) {
    CBMovie& echoes = *movie("Echoes");
    struct Case {
        const char* key;
        Action action;
    };
    for (const Case& c :
         {Case{"Notes", Action::Text}, Case{"MovieReleaseYear", Action::Text}, Case{"SeenIt", Action::Toggle},
          Case{"PurchaseDate", Action::DatePanel}, Case{"Genres", Action::CheckboxTablePanel},
          Case{"Director", Action::CheckboxTablePanel}, Case{"Country", Action::Text}})
        EXPECT_EQ(editing_->shouldEditCell(column(c.key), c.key, echoes), c.action) << c.key;
    // A column without edit type: only the title goes on.
    CBTableColumnMetadata plain = column("Index");
    // Both calls pass the same record, so the key given beside it decides: "Title" is let through
    // and "Index" is not.
    EXPECT_EQ(editing_->shouldEditCell(plain, "Index", echoes), Action::Refuse);
    EXPECT_EQ(editing_->shouldEditCell(plain, "Title", echoes), Action::Text);
    // A blank title is refused.
    EXPECT_FALSE(editing_->shouldEndEditing(column("Title"), "  "));
    EXPECT_TRUE(editing_->shouldEndEditing(column("Notes"), ""));
    // Folder rows are never edited and are grayed.
    auto genres = tree(std::vector<std::string>{"Genre"});
    CBFolderRow folder(genres->root().childFolders()->front());
    EXPECT_EQ(editing_->shouldEditCell(column("Notes"), "Notes", folder), Action::Refuse);
    EXPECT_EQ(editing_->cellColour(column("Notes"), folder), CBListEditing::CellColour::FolderGray);
    EXPECT_EQ(editing_->cellColour(column("Country"), echoes), CBListEditing::CellColour::Normal);
}

TEST_F(ListEditingTest, TypedTextIsStoredByEditType) {
    CBMovie* echoes = movie("Echoes");
    // A number cell takes the number its text begins with; a text whose digits that would drop, or a value out of
    // range, is refused with its reason and changes nothing if committed anyway.
    struct Case {
        const char* key;
        const char* typed;
        // Where the result is read, which may differ from the column's key: a country is a related
        // object and its text is its display name.
        const char* readKey;
        const char* expected;
        // Null means that no reason is given. That is not the same as a change: "abcd" is not
        // refused, yet the year stays as it was.
        const char* refusal = nullptr;
    };
    // The cases run in order on one movie, so a refused text must leave the value of the case
    // before it. Adding or moving a case changes what the later ones of the same key should
    // expect. "1987ab" loses only letters and becomes 1987, but "19 87" would lose digits and is
    // refused. The status and colour columns turn the chosen text into a number, so "Wanted" reads
    // back as 1.
    const Case cases[] = {
        {"MovieReleaseYear", "1999", "MovieReleaseYear", "1999"},
        {"MovieReleaseYear", "abcd", "MovieReleaseYear", "1999"},  // a non-numeric year changes nothing
        {"MovieReleaseYear", "1987ab", "MovieReleaseYear", "1987"},
        {"MovieReleaseYear", "19 87", "MovieReleaseYear", "1987", "\"19 87\" is not a whole number."},
        {"MovieReleaseYear", "20245", "MovieReleaseYear", "1987", "Year must be in range 1 to 9999"},
        {"MovieReleaseYear", "", "MovieReleaseYear", ""},
        {"PurchasePrice", "$12.50", "PurchasePrice", "12.5"},
        {"PurchasePrice", "$.99", "PurchasePrice", "0.99"},
        {"PurchasePrice", "-3.50", "PurchasePrice", "0.99", "\"-3.50\" is negative; it must be 0 or more."},
        {"RunningTime", "95 min", "RunningTime", "95"},
        {"RunningTime", "110 mins", "RunningTime", "110"},
        {"RunningTime", "$ 112", "RunningTime", "112"},  // a currency sign goes, as in the amount columns
        {"RunningTime", "\u20ac", "RunningTime", "112", "\"\u20ac\" is not a whole number."},
        {"RunningTime", "1h45", "RunningTime", "112", "\"1h45\" is not a whole number."},
        {"RunningTime", "9007199254740993", "RunningTime", "112",
         "\"9007199254740993\" is too large; it must be 2147483647 or less."},
        {"ImdbRating", "7,5x", "ImdbRating", "", "\"7,5x\" is not a number."},
        {"ImdbRating", " 7.5 ", "ImdbRating", "7.5"},
        {"Notes", "two\nlines", "Notes", "twolines"},
        {"Country", "Atlantis", "Country.DisplayName", "Atlantis"},
        {"Country", "", "Country.DisplayName", ""},
        {"CollectionStatus", "Wanted", "CollectionStatus", "1"},
        {"CollectionStatus", "Wish List", "CollectionStatus", "1"},  // a text the status list lacks changes nothing
        {"Color", "Black & White", "Color", "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " <- " + c.typed);
        const std::optional<std::string> refusal = editing_->refusalOf(column(c.key), *echoes, c.typed);
        EXPECT_EQ(refusal, c.refusal ? std::optional<std::string>(c.refusal) : std::nullopt);
        // Committed even after a refusal, because the commit must hold back such a text by itself
        // and not rely on the caller having asked first.
        editing_->commitText(column(c.key), *echoes, c.typed);
        EXPECT_EQ(text(echoes, c.readKey), c.expected);
    }
    // The last country typed was empty. That must remove the relation itself and not merely leave
    // a country without a name.
    EXPECT_TRUE(echoes->valueForKey("Country").isNull());
    // The new country was made once and kept.
    size_t atlantis = 0;
    for (const auto& country : context().objectsOfEntity("Country"))
        atlantis += country->valueForKey("DisplayName").stringValue() == "Atlantis";
    EXPECT_EQ(atlantis, 1u);

    // A user-defined pick list stores the typed value as the field's value.
    auto shelf = delegate_.findUserDefinedFieldByFieldName("Shelf");
    ASSERT_TRUE(shelf);
    CBTableColumnMetadata shelfColumn = column(shelf->metaKey());
    editing_->commitText(shelfColumn, *echoes, "Middle");
    // The field's key with this suffix reads the stored value as text; the column itself is found
    // by the key alone.
    EXPECT_EQ(text(echoes, shelf->metaKey() + "xUDFxstring"), "Middle");
}

// A year cell keeps the item's month and day: a year without that day (2019 for 29 February) is refused as the edit
// window refuses it, and committed anyway changes nothing; a year that has it, or a date without a day, is stored.
TEST_F(ListEditingTest, AYearCellRefusesAYearThatHasNoSuchDay) {
    CBMovie* echoes = movie("Echoes");
    struct Case {
        const char* date;  // the key's date: "MovieRelease", "Release", "Purchase", "Viewing"
        const char* month;
        const char* day;
        const char* typed;
        const char* refusal;  // empty: stored
    };
    // Each case starts from 2020, a leap year, so 29 February is valid before the edit. 1900 is
    // refused because a century year is a leap year only when 400 divides it. "2019ab" shows that
    // the day is checked against the number taken from the text, not against the raw text.
    const Case cases[] = {
        {"MovieRelease", "2", "29", "2019", "February 2019 has no day 29."},
        {"Release", "2", "29", "2019ab", "February 2019 has no day 29."},
        {"Purchase", "2", "29", "1900", "February 1900 has no day 29."},
        {"Viewing", "2", "29", "2019", "February 2019 has no day 29."},
        {"MovieRelease", "2", "29", "2024", ""},
        {"Release", "2", "", "2019", ""},
        {"Purchase", "4", "30", "2019", ""},
    };
    for (const Case& c : cases) {
        const std::string key = std::string(c.date) + "Year";
        SCOPED_TRACE(key + " <- " + c.typed);
        // The whole date is written again for each case, so unlike the cases of the test above
        // these do not depend on their order.
        echoes->setValueForKey(Value("2020"), key);
        echoes->setValueForKey(Value(c.month), std::string(c.date) + "Month");
        // An empty day is stored as null, which makes a date without a day and leaves nothing for
        // the new year to clash with.
        echoes->setValueForKey(*c.day ? Value(c.day) : Value(), std::string(c.date) + "Day");
        // The edition's year has a column key that differs from the item's key: the column is
        // "EditionReleaseYear", the value is kept under "ReleaseYear".
        const std::string columnKey = std::string(c.date) == "Release" ? "EditionReleaseYear" : key;
        EXPECT_EQ(editing_->refusalOf(column(columnKey), *echoes, c.typed).value_or(""), c.refusal);
        editing_->commitText(column(columnKey), *echoes, c.typed);
        EXPECT_EQ(text(echoes, key), *c.refusal ? "2020" : std::string(c.typed).substr(0, 4));
    }
}

TEST_F(ListEditingTest, CompletionsPutMatchesFirst) {
    std::vector<std::string> years = editing_->completions(column("MovieReleaseYear"), "");
    EXPECT_EQ(years.front(), "2020");
    EXPECT_EQ(years.back(), "1900");
    // The years run downwards with both ends included: 2020 - 1900 + 1 = 121.
    EXPECT_EQ(years.size(), 121u);
    std::vector<std::string> statuses = editing_->completions(column("CollectionStatus"), "");
    EXPECT_NE(std::find(statuses.begin(), statuses.end(), "In Collection"), statuses.end());
    std::vector<std::string> genres = editing_->completions(column("Genres"), "");
    EXPECT_TRUE(genres.empty());  // a check-box list has no completions
    // The two commits create the countries that the completions are then drawn from, one that
    // contains "wa" and one that does not.
    editing_->commitText(column("Country"), *movie("Echoes"), "Norway");
    editing_->commitText(column("Country"), *movie("Harbour Lights"), "Atlantis");
    std::vector<std::string> countries = editing_->completions(column("Country"), "wa");
    auto matches = [](const std::string& name) { return name.find("wa") != std::string::npos; };
    // A match may lie anywhere in the name, as in "Norway". A partitioned list could also hold no
    // match at all, so the first entry is checked too, and the search for "Atlantis" shows that
    // names without a match are moved back and not dropped.
    EXPECT_TRUE(std::is_partitioned(countries.begin(), countries.end(), matches));
    EXPECT_TRUE(matches(countries.front()));
    EXPECT_NE(std::find(countries.begin(), countries.end(), "Atlantis"), countries.end());
}

TEST_F(ListEditingTest, TheCalendarStoresAndClearsDateParts) {
    CBMovie* echoes = movie("Echoes");
    CBTableColumnMetadata purchase = column("PurchaseDate");
    EXPECT_FALSE(editing_->panelDate(purchase, *echoes));
    // One date is split into three values, which read back as plain numbers without leading zeros:
    // 9, 3 and 2011.
    editing_->commitDate(purchase, *echoes, CBListEditing::CivilDate{2011, 3, 9});
    EXPECT_EQ(text(echoes, "PurchaseDay"), "9");
    EXPECT_EQ(text(echoes, "PurchaseMonth"), "3");
    EXPECT_EQ(text(echoes, "PurchaseYear"), "2011");
    EXPECT_EQ(editing_->panelDate(purchase, *echoes), (CBListEditing::CivilDate{2011, 3, 9}));
    // No date clears all three parts to null, so no half date such as a month without a year
    // remains.
    editing_->commitDate(purchase, *echoes, std::nullopt);
    for (const char* key : {"PurchaseDay", "PurchaseMonth", "PurchaseYear"})
        EXPECT_TRUE(echoes->valueForKey(key).isNull()) << key;
}

TEST_F(ListEditingTest, TheCheckboxTableSetsTheListAndKeepsCreditRanks) {
    CBMovie* harbour = movie("Harbour's End");
    // Genres: untick everything, then tick one.
    CBTableColumnMetadata genresColumn = column("Genres");
    auto genres = editing_->checkboxEntries(genresColumn, *harbour);
    size_t ticked = std::count_if(genres.begin(), genres.end(), [](const auto& e) { return e.ticked; });
    EXPECT_EQ(ticked, 2u);
    // The entries are a copy to be changed freely; the item changes at the commit. The same copy
    // is ticked anew and committed again below without being read afresh.
    for (auto& entry : genres) entry.ticked = false;
    editing_->commitCheckboxTable(genresColumn, *harbour, genres);
    EXPECT_EQ(text(harbour, "genresString"), "");
    for (auto& entry : genres) entry.ticked = entry.name == "Comedy";
    editing_->commitCheckboxTable(genresColumn, *harbour, genres);
    EXPECT_EQ(text(harbour, "genresString"), "Comedy");

    // Directors: Di Eck (rank 0) and Ann Vale (rank 1); committing them again keeps their ranks, a new one comes
    // last, and an unticked one goes.
    CBTableColumnMetadata directorColumn = column("Director");
    auto directors = editing_->checkboxEntries(directorColumn, *harbour);
    std::vector<std::string> tickedNames;
    for (const auto& entry : directors)
        if (entry.ticked) tickedNames.push_back(entry.name);
    // The panel lists Ann Vale before Di Eck, the reverse of their credit order. A commit that
    // numbered the ticked entries as they come would swap the two, so the ranks must be taken from
    // the credits the item already has.
    EXPECT_EQ(tickedNames, (std::vector<std::string>{"Ann Vale", "Di Eck"}));
    EXPECT_EQ(text(harbour, "directorString"), "Di Eck; Ann Vale");
    editing_->commitCheckboxTable(directorColumn, *harbour, directors);
    EXPECT_EQ(text(harbour, "directorString"), "Di Eck; Ann Vale");
    for (auto& entry : directors)
        if (entry.name == "Max Boom") entry.ticked = true;
    editing_->commitCheckboxTable(directorColumn, *harbour, directors);
    EXPECT_EQ(text(harbour, "directorString"), "Di Eck; Ann Vale; Max Boom");
    for (auto& entry : directors)
        if (entry.name == "Di Eck") entry.ticked = false;
    editing_->commitCheckboxTable(directorColumn, *harbour, directors);
    // Removing the first director leaves the others in their order: Ann Vale moves up and Max Boom
    // stays behind her.
    EXPECT_EQ(text(harbour, "directorString"), "Ann Vale; Max Boom");
    // Other roles are left as they are.
    CBMovie* longHarbour = movie("The Long Harbour");
    auto crew = editing_->checkboxEntries(directorColumn, *longHarbour);
    // The assignment also unticks everyone else, so a single director remains whatever was ticked
    // before.
    for (auto& entry : crew) entry.ticked = entry.name == "Ann Vale";
    editing_->commitCheckboxTable(directorColumn, *longHarbour, crew);
    EXPECT_EQ(text(longHarbour, "directorString"), "Ann Vale");
    // The same commit must touch credits of its own role alone, so the writer is still there.
    EXPECT_EQ(text(longHarbour, "writerString"), "Cy Dee");
}

TEST_F(ListEditingTest, ValuesThatShareANameAreOfferedOnce) {
    // A second genre named "Drama", the only one the item holds: the panel offers "Drama" once, ticked, and a
    // commit keeps the item in the one offered.
    auto twin = context().insertNewObject("Genre");
    twin->setValueForKey(Value("Drama"), "DisplayName");
    CBMovie* echoes = movie("Echoes");
    // Replaces the item's genres by the twin alone, so a tick on "Drama" can come from no other
    // genre of that name.
    echoes->setRelatedObjects({twin.get()}, "Genres");
    CBTableColumnMetadata genresColumn = column("Genres");
    auto entries = editing_->checkboxEntries(genresColumn, *echoes);
    auto drama = std::find_if(entries.begin(), entries.end(), [](const auto& e) { return e.name == "Drama"; });
    ASSERT_NE(drama, entries.end());
    EXPECT_EQ(std::count_if(entries.begin(), entries.end(), [](const auto& e) { return e.name == "Drama"; }), 1);
    // The tick must count for the name and not just for the one object offered. Otherwise the
    // entry could appear unticked, and a commit without any change would take the genre away.
    EXPECT_TRUE(drama->ticked);
    EXPECT_EQ(std::count_if(entries.begin(), entries.end(), [](const auto& e) { return e.ticked; }), 1);
    editing_->commitCheckboxTable(genresColumn, *echoes, entries);
    Value list = echoes->valueForKey("Genres");
    ASSERT_EQ(list.array().size(), 1u);
    // Compared with the object in the entry and not with the twin, because either of the two may
    // be the one offered; the item may move from one to the other, but its text stays "Drama".
    EXPECT_EQ(list.array().front().object(), drama->value);
    EXPECT_EQ(text(echoes, "genresString"), "Drama");

    // A user-defined checkbox list holds the ticked values.
    auto moods = delegate_.findUserDefinedFieldByFieldName("Moods");
    ASSERT_TRUE(moods);
    CBTableColumnMetadata moodsColumn = column(moods->metaKey());
    auto values = editing_->checkboxEntries(moodsColumn, *echoes);
    for (auto& entry : values) entry.ticked = entry.name == "Calm" || entry.name == "Tense";
    editing_->commitCheckboxTable(moodsColumn, *echoes, values);
    // These values are joined by a bare semicolon, unlike the director names, which have a space
    // after it.
    EXPECT_EQ(text(echoes, moods->metaKey() + "xUDFxstring"), "Calm;Tense");
    for (auto& entry : values) entry.ticked = false;
    editing_->commitCheckboxTable(moodsColumn, *echoes, values);
    EXPECT_EQ(text(echoes, moods->metaKey() + "xUDFxstring"), "");
}

TEST_F(ListEditingTest, PopUpsArePlacedByTheMouse) {
    auto origin = CBListEditing::checkboxPanelOrigin({900, 100}, 1000, 218);
    EXPECT_EQ(origin.x, 756);  // within 240 points of the right edge: flush with it
    EXPECT_EQ(origin.y, 100);
    // The panel starts 60 points left of the mouse and the half point is dropped: 300.5 - 60 =
    // 240.5 becomes 240. It is 18 points lower in height than the first one and starts 18 higher,
    // so origin plus height is 318 both times.
    origin = CBListEditing::checkboxPanelOrigin({300.5, 100}, 1000, 200);
    EXPECT_EQ(origin.x, 240);
    EXPECT_EQ(origin.y, 118);
    // The calendar has the same shift to the left, 300 - 60 = 240, and at this height it keeps the
    // mouse's y.
    auto calendar = CBListEditing::datePanelOrigin({300, 100}, 184);
    EXPECT_EQ(calendar.x, 240);
    EXPECT_EQ(calendar.y, 100);
}

}  // namespace
}  // namespace trovex::browsetest
