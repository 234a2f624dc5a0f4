/*
 * Drives the quick search through typing, Return, barcode scans and field choices, and checks what
 * reaches the document and the window. Searched text ends up in a document preference, which the
 * tests read back as the filter, while a recording view counts the list reloads. Typed text waits
 * for a pause of one second, so time is a test clock that moves only when a test advances it. The
 * usage preference decides whether that pause searches typed text (2) or only removes the filter
 * of an emptied field (0 and 1).
 */
#include <gtest/gtest.h>

#include "BrowseTestSupport.h"
#include "RecordingMainWindowView.h"
#include "core/browse/CBQuickSearch.h"
#include "core/model/CBUserDefinedField.h"
#include "platform/MainQueue.h"

namespace trovex {
namespace {

using platform::MainQueue;
using platform::Value;

class QuickSearchTest : public browsetest::BrowseTest {
protected:
    QuickSearchTest() : BrowseTest(false) {}
    // The test clock is switched on before any search object exists, so no pause ever runs on real
    // time.
    void SetUp() override {
        BrowseTest::SetUp();
        MainQueue::setTestClock(true);
    }
    // The search object goes first, since it was built on the fixture's document and delegate,
    // which the base class takes down last. Resetting the queue in between keeps pending work and
    // the test clock from reaching the next test.
    void TearDown() override {
        search_.reset();
        MainQueue::resetForTesting();
        BrowseTest::TearDown();
    }
    // Made at the first call and then kept, so a pause started by one call is still pending at the
    // next.
    CBQuickSearch& search() {
        if (!search_) search_ = std::make_unique<CBQuickSearch>(document(), delegate_, view_);
        return *search_;
    }
    std::string filter() { return document().applicationPreferenceForKey("kPreferencesSearchString").stringValue(); }
    // Field entries in the menu are chosen by number: the registry's fieldID, turned into an
    // integer through Value.
    int64_t tagOf(const std::string& columnKey) {
        return Value(registries().fieldNameMetadataForColumnKey(columnKey).fieldID).integerValue();
    }

    // Declared before search_, which is given this view, so the view is destroyed after it.
    browsetest::RecordingMainWindowView view_;
    std::unique_ptr<CBQuickSearch> search_;
};

TEST_F(QuickSearchTest, TypingRestartsTheTimerAndOnlyTheLastTextIsSearched) {
    setApplicationPreference("kPreferencesQuickSearchUsage", Value(2));
    search().setCurrentSearchString("ab");
    MainQueue::advanceTestClock(0.5);
    search().setCurrentSearchString("abc");
    // The first text came at 0 and the second at 0.5, so a surviving first timer would have fired
    // at 1.0. The clock now stands at 1.49 with no reload; the next step takes it to 1.51, just
    // past the restarted pause, which ends at 1.5.
    MainQueue::advanceTestClock(0.99);
    EXPECT_EQ(view_.count("reloadOutlineView"), 0u);
    MainQueue::advanceTestClock(0.02);
    EXPECT_EQ(view_.count("reloadOutlineView"), 1u);
    EXPECT_EQ(filter(), "abc");
    EXPECT_FALSE(search().hasPendingSearch());

    // Another usage: typing does not search, but an emptied field removes the filter after the pause.
    for (int usage : {0, 1}) {
        setApplicationPreference("kPreferencesQuickSearchUsage", Value(usage));
        view_.clear();
        search().setCurrentSearchString("abcd");
        MainQueue::advanceTestClock(2);
        EXPECT_EQ(view_.count("reloadOutlineView"), 0u) << usage;
        search().setCurrentSearchString("");
        MainQueue::advanceTestClock(1.01);
        EXPECT_EQ(view_.count("reloadOutlineView"), 1u) << usage;
        EXPECT_TRUE(document().applicationPreferenceForKey("kPreferencesSearchString").isNull());
        // Puts a filter back, so that the emptied field in the next round has one to remove again.
        search().executeQuickSearchWithString("x");
    }
}

// Return searches what the field shows at once; the pause after that typing then has nothing left to do, so the
// list is reloaded once (an emptied field too).
TEST_F(QuickSearchTest, ReturnSearchesOnceAndThePauseAfterTypingDoesNotSearchAgain) {
    for (int usage : {0, 1, 2}) {
        for (const std::string text : {"abc", ""}) {
            SCOPED_TRACE(std::to_string(usage) + " '" + text + "'");
            setApplicationPreference("kPreferencesQuickSearchUsage", Value(usage));
            // Brings both the filter and the typed text to "before", so that "abc" and the emptied
            // field are each a real change in all six rounds.
            search().executeQuickSearchWithString("before");
            search().setCurrentSearchString("before");
            // Cleared only after the preparation, whose own reloads would otherwise be counted.
            view_.clear();
            search().setCurrentSearchString(text);
            search().executeQuickSearchWithString(text);
            EXPECT_EQ(view_.count("reloadOutlineView"), 1u);
            MainQueue::advanceTestClock(2);
            EXPECT_EQ(view_.count("reloadOutlineView"), 1u);
            EXPECT_EQ(filter(), text);
            EXPECT_FALSE(search().hasPendingSearch());
        }
    }
    // Return on another text than the one typed last leaves that text's pause to search it.
    setApplicationPreference("kPreferencesQuickSearchUsage", Value(2));
    view_.clear();
    search().setCurrentSearchString("typed");
    // Return reloads at once for "other", the first reload. It does not cancel the pause of
    // "typed", which then brings the second reload and has the last word on the filter.
    search().executeQuickSearchWithString("other");
    MainQueue::advanceTestClock(2);
    EXPECT_EQ(view_.count("reloadOutlineView"), 2u);
    EXPECT_EQ(filter(), "typed");
}

// A scanned barcode is shown in the field; it is searched at once unless the search waits for the pause after
// typing.
TEST_F(QuickSearchTest, AScannedBarcodeIsShownAndSearchedAtOnceOrAfterThePause) {
    struct Case {
        int usage;
        double wait;
    };
    // Usage 2 has to wait, and 1.01 lies just past the one-second pause; for 0 and 1 a wait of 0
    // means the filter must be there without the clock moving.
    for (const Case& c : {Case{0, 0}, Case{1, 0}, Case{2, 1.01}}) {
        SCOPED_TRACE(c.usage);
        setApplicationPreference("kPreferencesQuickSearchUsage", Value(c.usage));
        // Scanned while an emptied field waits for its pause.
        search().setCurrentSearchString("typed");
        search().setCurrentSearchString("");
        view_.clear();
        // The appended usage digit makes each round's code different, so a filter left from an
        // earlier round could not pass for this one.
        search().searchScannedBarcode("40000001003" + std::to_string(c.usage));
        EXPECT_EQ(view_.quickSearchText, "40000001003" + std::to_string(c.usage));
        // With usage 2 nothing has been searched yet, so the filter is still empty; with 0 and 1
        // it is already set.
        EXPECT_EQ(filter().empty(), c.wait > 0);
        MainQueue::advanceTestClock(c.wait);
        EXPECT_EQ(filter(), "40000001003" + std::to_string(c.usage));
        // Two more seconds would let the emptied field's old pause fire. The barcode must have
        // replaced it, or the filter would be removed here and a second reload counted.
        MainQueue::advanceTestClock(2);
        EXPECT_EQ(filter(), "40000001003" + std::to_string(c.usage));
        EXPECT_EQ(view_.count("reloadOutlineView"), 1u);
        // Removes the barcode's filter, since the check for an empty filter in the next round
        // needs to start without one.
        search().executeQuickSearchWithString("");
    }
}

TEST_F(QuickSearchTest, FieldChoiceTagsPlaceholderAndPopup) {
    setApplicationPreference("kPreferencesQuickSearchUsage", Value(1));
    auto key = CBUserDefinedField::generateMetaKey(context());
    ASSERT_TRUE(key);
    auto field = delegate_.userDefinedFields().addUserDefinedField(*key, "Shelf", 0, "1", 0, context());
    ASSERT_TRUE(field);
    // The tag of a user-defined field is its unique ID added to 100000, so 7 becomes 100007. It is
    // set before the menu is built below.
    field->setUniqueID(7);

    search().selectQuickSearchField(std::nullopt);
    EXPECT_EQ(view_.placeholder, "Search in: All search fields");
    ASSERT_GE(view_.quickSearchMenu.size(), 3u);
    EXPECT_EQ(
        view_.quickSearchMenu[0],
        (CBMenuEntry{.title = "All Search Fields", .action = "selectQuickSearchField:", .tag = -1, .checked = true}));
    EXPECT_TRUE(view_.quickSearchMenu[1].separator);
    EXPECT_EQ(view_.quickSearchMenu.back().tag, 100007);
    EXPECT_EQ(view_.quickSearchMenu.back().title, "Shelf");
    EXPECT_TRUE(view_.instantSearchActive);  // any field means Title, which offers suggestions
    EXPECT_EQ(search().quickSearchPredicateField(), "outlineTitle");

    // The last two members are the arguments expected in setInstantSearch. Captions of built-in
    // fields are taken from the registry, so the table does not depend on their wording.
    struct Case {
        int64_t tag;
        std::string stored, placeholder, predicateField;
        bool popup, oneLine;
    } cases[] = {
        {tagOf("Plot"), "Plot", "Search in: " + *registries().fieldNameMetadataForColumnKey("Plot").fieldName,
         "outlineTitle", false, true},
        {tagOf("Actor"), "Actor", "Search in: " + *registries().fieldNameMetadataForColumnKey("Actor").fieldName,
         "DisplayName", true, false},
        {100007, *key, "Search in: Shelf", "DisplayName", false, true},
        {-1, "", "Search in: All search fields", "outlineTitle", true, false},
    };
    // The choices are made one after another on the same object, so each has to replace the state
    // of the one before; the last row returns to all fields.
    for (const Case& c : cases) {
        search().selectQuickSearchField(c.tag);
        EXPECT_EQ(document().applicationPreferenceForKey("kPreferencesQuickSearchField").stringValue(), c.stored);
        EXPECT_EQ(view_.placeholder, c.placeholder);
        EXPECT_EQ(search().quickSearchPredicateField(), c.predicateField) << c.tag;
        EXPECT_EQ(view_.instantSearchActive, c.popup) << c.tag;
        EXPECT_EQ(view_.instantSearchOneLine, c.oneLine) << c.tag;
        // Counting the ticks over the whole menu catches an earlier choice that stayed ticked
        // beside the new one.
        size_t checked = 0;
        for (const CBMenuEntry& e : view_.quickSearchMenu) checked += e.checked ? 1 : 0;
        EXPECT_EQ(checked, 1u) << c.tag;
    }
}

TEST_F(QuickSearchTest, ThePopupPatternTakesEveryWordLiterally) {
    // A dictionary with only the title plays the list row, since the predicate looks at
    // outlineTitle while no field is chosen. The null argument leaves out the collection
    // predicate.
    auto matches = [&](const std::string& text, const std::string& title) {
        Value::Dictionary row{{"outlineTitle", Value(title)}};
        return search().quickSearchPredicate(text, nullptr).evaluate(Value(row));
    };
    // Every word has to match at the start of a word, ignoring case: "harb lig" finds Harbour and
    // Lights, "harb xyz" fails on its second word, and "rival" fails because it lies inside
    // Arrival. Pattern signs count as plain characters, so "." does not match "abc".
    struct Case {
        std::string text, title;
        bool match;
    } cases[] = {
        // A word that begins with a sign meets a word boundary only after a letter or digit.
        {"(b", "x(b c", true},
        {"(b", "x b", false},
        {"*", "x* y", true},
        {"*", "xy", false},
        {"\\", "x\\y", true},
        {"[x", "a[x]", true},
        {".", "abc", false},
        {".", "a.b", true},
        {"harb lig", "Harbour Lights", true},
        {"harb xyz", "Harbour Lights", false},
        {"ARR", "Arrival", true},
        {"rival", "Arrival", false},
    };
    for (const Case& c : cases) EXPECT_EQ(matches(c.text, c.title), c.match) << c.text << " | " << c.title;
    // Blanks only: no word, so everything matches (the collection predicate joins when there is one).
    EXPECT_TRUE(matches("   ", "anything"));
}

}  // namespace
}  // namespace trovex
