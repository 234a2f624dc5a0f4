/*
 * Checks what the edit window shows for stored movies and what it writes back, in single and
 * multiple edits. The usual path is to store values by key, open the window with edit(), put text
 * or a clear flag in the fake controls, commit, and read the movie again by key. Controls belong
 * to the view of the newest window, so they are filled after edit(). Where a commit is to be
 * refused, the alert's answer is queued first, because the alert comes up inside the commit.
 */
#include <gtest/gtest.h>

#include "EditingTestSupport.h"
#include "core/editing/CBControlReaders.h"
#include "core/model/CBTypedValues.h"
#include "platform/DateFormat.h"

namespace trovex {
namespace {

using platform::ObjectPtr;
using platform::Value;

// set() and get() find the movie by title on each call, so they work only for titles the
// collection holds. set() changes the movie directly, past the edit window's rules.
class FieldTableTest : public editingtest::EditingTest {
protected:
    void SetUp() override {
        EditingTest::SetUp();
        // With this off, cancelWindow() can end an edit without a question the test would have to
        // answer.
        setDefault("kPreferencesConfirmOnCancel", Value(int64_t{0}));
    }
    // An outlet name that isn't in the map yet gets an empty control, so a misspelt name shows as
    // an empty text and not as an error.
    CBControlValue& control(const std::string& outlet) { return view_->controls[outlet]; }
    void set(const std::string& title, const std::string& key, const Value& value) {
        movie(title)->setValueForKey(value, key);
    }
    Value get(const std::string& title, const std::string& key) { return movie(title)->valueForKey(key); }
    void save() { ASSERT_TRUE(document().saveDocument()); }
};

// Every field a single edit shows is the stored value; a write by its rule reads back.
TEST_F(FieldTableTest, SingleEditShowsAndWritesEveryRule) {
    set("Action Town", "Index", Value(int64_t{12}));
    set("Action Town", "MyRating", Value(int64_t{3}));
    set("Action Town", "CollectionStatus", Value(int64_t{2}));
    set("Action Town", "PurchasePrice", Value(12.5));
    set("Action Town", "MovieReleaseYear", Value("1999"));
    set("Action Town", "SeenIt", Value(int64_t{1}));
    save();
    edit({"Action Town"});
    EXPECT_EQ(control("indexField").text, "12");
    EXPECT_EQ(control("ratingIndicator").text, "3");
    EXPECT_EQ(control("collectionStatusMatrix1").text, "2");
    EXPECT_EQ(control("movieReleaseYearBox").text, "1999");
    EXPECT_EQ(control("seenItButton").text, "1");
    EXPECT_EQ(control("isTVSeriesButton").text, "0");
    // The price shows as the person writes it and reads back.
    EXPECT_EQ(control("purchasePriceTextField").text, CBControlReaders::priceText(Value(12.5)));
    EXPECT_EQ(CBTypedValues::readPrice(control("purchasePriceTextField").text), 12.5);

    // One table drives both the typing and the check, as a control and its stored key can have
    // different names: locationBox ends up in locationString.
    struct Case {
        const char* outlet;
        const char* typed;
        const char* key;
        Value stored;
    };
    // All rows go through a single commit. The title is retyped unchanged because the movie is
    // looked up by it afterwards. In the price row the dot groups thousands and the comma starts
    // the decimals, which gives 1234.56.
    const Case cases[] = {
        {"titleField", "Action Town", "Title", Value("Action Town")},  // S1 (a blank title is refused at OK)
        {"titleExtensionField", "", "TitleExtension", Value()},        // S2: blank is nil
        {"movieReleaseYearBox", "0", "MovieReleaseYear", Value()},     // S3: zero is nil
        {"movieReleaseMonthBox", "7", "MovieReleaseMonth", Value("7")},
        {"notesView", "a\r\nb", "Notes", Value("a\nb")},
        {"indexField", "40", "Index", Value(int64_t{40})},
        {"ratingIndicator", "0", "MyRating", Value(int64_t{0})},
        {"collectionStatusMatrix1", "4", "CollectionStatus", Value(int64_t{4})},
        {"colorMatrix", "1", "Color", Value(int64_t{1})},
        {"seenItButton", "0", "SeenIt", Value(int64_t{0})},
        {"currentValueTextField", "1.234,56 €", "CurrentValue", Value(1234.56)},  // another locale's price
        {"locationBox", "Attic", "locationString", Value("Attic")},
    };
    for (const Case& c : cases) control(c.outlet).text = c.typed;
    window()->commitWindow();
    CBMovie* m = movie("Action Town");
    ASSERT_TRUE(m);
    // The expected value's type picks the comparison: prices allow for rounding, whole numbers
    // compare as integers, and texts and nil compare as whole values.
    for (const Case& c : cases) {
        Value stored = m->valueForKey(c.key);
        if (c.stored.isDouble())
            EXPECT_DOUBLE_EQ(stored.doubleValue(), c.stored.doubleValue()) << c.outlet;
        else if (c.stored.isInteger())
            EXPECT_EQ(stored.integerValue(), c.stored.integerValue()) << c.outlet;
        else
            EXPECT_EQ(stored, c.stored) << c.outlet;
    }
}

// A blank title is refused at OK and at Next with its reason; the edit goes on and nothing is written. A multiple
// edit's empty title keeps every title.
TEST_F(FieldTableTest, ABlankTitleIsRefusedAndTheEditGoesOn) {
    // The extension is typed together with the blank title, so a commit that wrote fields before
    // it checked the title would show up as a changed extension.
    const Value extensionBefore = get("Action Town", "TitleExtension");
    edit({"Action Town"});
    // Both rounds use the same window: spaces alone count as blank, and the first refusal leaves
    // the edit ready for the second.
    for (const char* blank : {"", "   "}) {
        control("titleField").text = blank;
        control("titleExtensionField").text = "Extended";
        messages_.answerAlert(0);
        window()->commitWindow();
        ASSERT_FALSE(messages_.alerts().empty());
        EXPECT_EQ(messages_.alerts().back().message, "Title can't be empty.");
        EXPECT_TRUE(window()->itemPrepared());
        EXPECT_EQ(get("Action Town", "TitleExtension"), extensionBefore);
    }
    // The multiple edit below must add no alert to this count.
    const size_t refused = messages_.alerts().size();
    control("titleField").text = "Action Town";
    window()->commitWindow();
    EXPECT_FALSE(window());  // ended
    EXPECT_EQ(get("Action Town", "TitleExtension").stringValue(), "Extended");

    edit({"Action Town", "Blue Summer"});
    control("titleField").text = "";
    window()->commitWindow();
    EXPECT_FALSE(window());
    EXPECT_EQ(messages_.alerts().size(), refused);
    EXPECT_TRUE(movie("Action Town") && movie("Blue Summer"));
}

// A price no locale reads, or a negative one, is refused at OK with the field named: the window stays and the stored
// price is kept, in a single and in a multiple edit.
TEST_F(FieldTableTest, AnUnreadableOrNegativePriceIsRefusedAndTheStoredOneKept) {
    set("Action Town", "PurchasePrice", Value(9.99));
    set("Blue Summer", "PurchasePrice", Value(5.0));
    save();
    for (const std::vector<std::string>& titles :
         {std::vector<std::string>{"Action Town"}, std::vector<std::string>{"Action Town", "Blue Summer"}}) {
        for (const char* typed : {"twelve", "-12.50", "12.5.6"}) {
            SCOPED_TRACE(std::string(typed) + " in " + std::to_string(titles.size()));
            edit(titles);
            control("purchasePriceTextField").text = typed;
            const size_t alerts = messages_.alerts().size();
            messages_.answerAlert(0);
            window()->commitWindow();
            ASSERT_EQ(messages_.alerts().size(), alerts + 1);
            // rfind from position 0 is a starts-with test: the message must begin with the
            // outlet's name and the typed text, and may go on freely after that.
            EXPECT_EQ(messages_.alerts().back().message.rfind("purchasePriceTextField: \"" + std::string(typed), 0), 0u)
                << messages_.alerts().back().message;
            EXPECT_TRUE(document().editController());
            // The refused edit is still open; it is cancelled so that the next round starts with a
            // new window.
            window()->cancelWindow();
            EXPECT_DOUBLE_EQ(get("Action Town", "PurchasePrice").doubleValue(), 9.99);
            EXPECT_DOUBLE_EQ(get("Blue Summer", "PurchasePrice").doubleValue(), 5.0);
        }
    }
}

// A multiple edit starts empty, -1 or 0, and writes only what the user gave.
TEST_F(FieldTableTest, MultipleEditWritesOnlyWhatWasGiven) {
    // The start values are neither 0 nor -1, so an untouched control that got written would show.
    // The extensions differ by title, so one movie's text copied to the others would show too.
    const std::vector<std::string> titles = {"Action Town", "Blue Summer", "Echoes"};
    for (const std::string& t : titles) {
        set(t, "MyRating", Value(int64_t{4}));
        set(t, "Chapters", Value(int64_t{8}));
        set(t, "SeenIt", Value(int64_t{1}));
        set(t, "Color", Value(int64_t{1}));
        set(t, "TitleExtension", Value("Ext " + t));
    }
    save();
    edit(titles);
    // All three movies share a rating of 4, yet the control starts at -1: a multiple edit doesn't
    // show a common value.
    EXPECT_EQ(control("ratingIndicator").text, "-1");
    EXPECT_EQ(control("seenItButton").text, "-1");
    EXPECT_EQ(control("chaptersField").text, "0");
    EXPECT_EQ(control("titleField").text, "");
    // Untouched: the rating at -1, seen-it mixed, chapters 0, colour unselected, a blank text.
    window()->commitWindow();
    for (const std::string& t : titles) {
        EXPECT_EQ(get(t, "MyRating").integerValue(), 4) << t;
        EXPECT_EQ(get(t, "SeenIt").integerValue(), 1) << t;
        EXPECT_EQ(get(t, "Chapters").integerValue(), 8) << t;
        EXPECT_EQ(get(t, "Color").integerValue(), 1) << t;
        EXPECT_EQ(get(t, "TitleExtension").stringValue(), "Ext " + t) << t;
    }

    edit(titles);
    control("ratingIndicator").text = "0";  // the lowest rating is written
    control("seenItButton").text = "0";
    control("colorMatrix").text = "0";
    // Chapters starts at 0, which means untouched, so the flag is what asks for a cleared field.
    // The rating starts at -1, which leaves 0 free as a real value.
    control("chaptersField").clearFlag = true;        // cleared: 0 everywhere
    control("titleExtensionField").clearFlag = true;  // cleared text: empty
    control("editionReleaseYearBox").text = "0";      // zero rule of a date part
    control("ownerBox").clearFlag = true;             // cleared combo: nil
    control("quantityField").text = "3";
    window()->commitWindow();
    for (const std::string& t : titles) {
        EXPECT_EQ(get(t, "MyRating").integerValue(), 0) << t;
        EXPECT_EQ(get(t, "SeenIt").integerValue(), 0) << t;
        EXPECT_EQ(get(t, "Color").integerValue(), 0) << t;
        EXPECT_EQ(get(t, "Chapters").integerValue(), 0) << t;
        EXPECT_EQ(get(t, "TitleExtension").stringValue(), "") << t;
        EXPECT_EQ(get(t, "ReleaseYear").stringValue(), "") << t;
        EXPECT_TRUE(get(t, "ownerString").isNull()) << t;
        EXPECT_EQ(get(t, "Quantity").integerValue(), 3) << t;
    }
}

// A movie's place in its box set changes only with its box set.
TEST_F(FieldTableTest, BoxSetRanksFollowOnlyAChangedBoxSet) {
    edit({"Action Town", "Blue Summer"});
    control("boxsetBox").text = "Trilogy";
    window()->commitWindow();
    // A movie that joins a box set gets rank 9999. The ranks are then set by hand to 1, 2 and 0,
    // so a later edit that ranks a movie anew is easy to tell.
    EXPECT_EQ(get("Action Town", "boxsetRank").integerValue(), 9999);
    set("Action Town", "boxsetRank", Value(int64_t{1}));
    set("Blue Summer", "boxsetRank", Value(int64_t{2}));
    set("Echoes", "boxsetRank", Value(int64_t{0}));
    save();

    edit({"Action Town", "Blue Summer", "Echoes"});
    control("locationBox").text = "Shelf 2";  // a location-only multiple edit
    window()->commitWindow();
    EXPECT_EQ(get("Action Town", "boxsetRank").integerValue(), 1);
    EXPECT_EQ(get("Blue Summer", "boxsetRank").integerValue(), 2);
    EXPECT_EQ(get("Echoes", "boxsetRank").integerValue(), 0);

    // The change is judged for each movie and not for the edit as a whole: Action Town is in
    // Trilogy already and keeps 1, while Echoes goes from 0 to 9999.
    edit({"Action Town", "Echoes"});
    control("boxsetBox").text = "Trilogy";  // only Echoes joins
    window()->commitWindow();
    EXPECT_EQ(get("Action Town", "boxsetRank").integerValue(), 1);
    EXPECT_EQ(get("Echoes", "boxsetRank").integerValue(), 9999);

    edit({"Blue Summer"});
    control("boxsetBox").text = "Trilogy";  // the same name keeps the place
    window()->commitWindow();
    EXPECT_EQ(get("Blue Summer", "boxsetRank").integerValue(), 2);
}

// The fake view sends no actions, so the test calls the window's handlers itself after it changes
// a control. The edit is cancelled at the end and never committed.
TEST_F(FieldTableTest, SortTitleAndSeenItAutomations) {
    edit({"Action Town"});
    struct Case {
        const char* title;
        const char* sortTitle;
    };
    // The leading article is dropped only when something is left: "The Long Road" becomes "Long
    // Road", but "The" alone stays as it is.
    for (const Case& c : {Case{"The Long Road", "Long Road"}, Case{"The", "The"}, Case{"Road", "Road"}}) {
        control("titleField").text = c.title;
        window()->makeSortTitle();
        EXPECT_EQ(control("titleSortField").text, c.sortTitle) << c.title;
    }

    // With both settings on, the effects chain: a rating above 0 ticks seen-it and also fills in
    // the viewing date.
    setDefault("kPreferencesRatingChangesReadSeenIt", Value(true));
    setDefault("kPreferencesReadItSeenItChangesDate", Value(true));
    control("seenItButton").text = "0";
    control("ratingIndicator").text = "0";
    window()->ratingChanged();  // a rating of 0 ticks nothing
    EXPECT_EQ(control("seenItButton").text, "0");
    control("ratingIndicator").text = "4";
    window()->ratingChanged();
    EXPECT_EQ(control("seenItButton").text, "1");
    EXPECT_EQ(control("viewingYearBox").text, platform::formatDate(platform::Date::now(), "y"));
    // The box is unticked and given a fixed year, so a handler that cleared the date or set it to
    // today would show.
    control("seenItButton").text = "0";
    control("viewingYearBox").text = "2001";
    window()->readItSeenItChanged();  // unticking never clears the date
    EXPECT_EQ(control("viewingYearBox").text, "2001");
    // The link also runs the other way: a changed viewing date ticks seen-it, which was still 0.
    window()->readSeenDateChanged("viewingYearBox");
    EXPECT_EQ(control("seenItButton").text, "1");
    window()->cancelWindow();
}

}  // namespace
}  // namespace trovex
