// What the add window decides without its window.
#include <gtest/gtest.h>

#include "core/moviemodel/CBSearchResultMovie.h"
#include "core/online/CBAddWindowRules.h"

namespace trovex {
namespace {

using namespace CBAddWindowRules;
using Movie = std::shared_ptr<CBSearchResultMovie>;

// Without regions the row has no region numbers at all, which the edition filter treats
// differently from a row that lists some.
Movie row(const std::string& media, std::optional<std::vector<std::string>> regions = std::nullopt) {
    auto r = std::make_shared<CBSearchResultMovie>();
    r->setDetail("kwoMediaID", media);
    r->setRegionIDs(std::move(regions));
    return r;
}

TEST(AddWindowRulesTest, StatusAndScannerTexts) {
    EXPECT_EQ(statusForSearchStart("Searching"), "Searching...");
    // Codes 0 and 4 both read "Idle"; the others each have their own text.
    for (auto [code, text] : std::vector<std::pair<int32_t, std::string>>{{0, "Idle"},
                                                                          {1, "Search failed"},
                                                                          {2, "Search timed out"},
                                                                          {3, "Search cancelled"},
                                                                          {4, "Idle"},
                                                                          {5, "Server error"}})
        EXPECT_EQ(statusForSearchFinish(code), text) << code;
    // The phone link counts as active for status 1 only.
    EXPECT_EQ(scannerStatusText(1, 2, "CueCat"), "Scanner: KWO Pindle active");
    for (int64_t status : {0, 2, 3, 4, 5}) EXPECT_EQ(scannerStatusText(status, 2, "CueCat"), "Scanner: CueCat active");
    // With a scanner count of zero there is no name to show, and status 4 does not count as an
    // active phone.
    EXPECT_EQ(scannerStatusText(4, 0, ""), "Scanner: none active");
    EXPECT_EQ(phoneLinkIcon(1), "connection-full-16x16");
    EXPECT_EQ(phoneLinkIcon(3), "connection-half-16x16");
    EXPECT_EQ(phoneLinkIcon(2), "connection-empty-16x16");
    EXPECT_EQ(phoneLinkIcon(4), std::nullopt);
    EXPECT_EQ(windowTitleForTab(2), "Add Movies from KWO Core - Search");
    // A tab number without a title of its own falls back to the search tab's title.
    EXPECT_EQ(windowTitleForTab(9), "Add Movies from KWO Core - Search");
    EXPECT_EQ(windowTitleForTab(5), "Add Movies from KWO Core - Most Popular");
    // The trailing space matters: splitting at spaces then gives nine parts, the last one empty.
    // Only the first four make up the frame.
    EXPECT_EQ(savedFrame("10 20 300 400 0 0 1440 900 "), (CBRect{10, 20, 300, 400}));
    EXPECT_EQ(savedFrame("10 20 300 400 0 0 1440 900"), std::nullopt);  // 8 parts
    // The round trip ties the two functions together: frameText() must write the nine-part form
    // that savedFrame() accepts.
    EXPECT_EQ(savedFrame(frameText(CBRect{12, 34, 1290, 600})), (CBRect{12, 34, 1290, 600}));
}

TEST(AddWindowRulesTest, AfterAnEditTheWindowClosesWhenAskedAndItsQueueIsDone) {
    struct Case {
        std::optional<bool> hidden;
        int64_t queued;
        bool autoClose;
        bool closes;
    };
    // Closing needs autoClose in every case. A hidden queue then closes whatever it holds, as with
    // 3 waiting, while a visible one must be empty. An unknown state keeps the window open.
    for (const Case& c : std::vector<Case>{{true, 3, true, true},
                                           {false, 0, true, true},
                                           {false, 2, true, false},
                                           {true, 0, false, false},
                                           {std::nullopt, 0, true, false}})
        EXPECT_EQ(shouldCloseAfterEdit(c.hidden, c.queued, c.autoClose), c.closes) << c.queued;
}

TEST(AddWindowRulesTest, AfterAnAddTheWindowClosesWhenTheQueueIsDoneOrNoEditWindowFollows) {
    struct Case {
        std::optional<bool> hidden;
        int64_t queued;
        bool autoClose;
        int64_t openEdit;
        bool closes;
    };
    // The last number matters only when the queue is hidden: {true, 0, true, 1} stays open, while
    // {false, 0, true, 1} closes because the visible queue is done. A visible queue with one item
    // left keeps the window open even without an edit window.
    for (const Case& c : std::vector<Case>{{false, 0, true, 1, true},
                                           {false, 1, true, 0, false},
                                           {true, 4, true, 0, true},
                                           {true, 0, true, 1, false},  // the edit window comes instead
                                           {false, 0, false, 0, false},
                                           {std::nullopt, 0, true, 0, false}})
        EXPECT_EQ(shouldCloseAfterAdd(c.hidden, c.queued, c.autoClose, c.openEdit), c.closes)
            << c.queued << " " << c.openEdit;
}

TEST(AddWindowRulesTest, TheEditionFilter) {
    Movie level = row("0");
    Movie us = row("11", std::vector<std::string>{"1"});
    Movie europe = row("12", std::vector<std::string>{"2"});
    Movie free = row("13", std::vector<std::string>{"7"});
    // The movie itself has no regions, only its two editions do, so the filter can keep the row
    // and still hide what lies under it.
    Movie movieWithEditions = row("0");
    movieWithEditions->addChildren(
        {row("21", std::vector<std::string>{"1"}), row("22", std::vector<std::string>{"2"})});
    CBSearchResult::List all{level, us, europe, free, movieWithEditions};

    // Edition choice 1 lets every row through.
    EXPECT_EQ(filterResults(all, 1, 1, false).size(), 5u);
    // None: only rows without region numbers; their editions are hidden.
    CBSearchResult::List none = filterResults(all, 0, 1, true);
    EXPECT_EQ(none, (CBSearchResult::List{level, movieWithEditions}));
    EXPECT_EQ(movieWithEditions->filteredCount(), 0u);
    EXPECT_FALSE(movieWithEditions->hasChildren());
    // Europe: region free, R2 and RB.
    CBSearchResult::List eu = filterResults(all, 3, 1, true);
    EXPECT_EQ(eu, (CBSearchResult::List{level, europe, free, movieWithEditions}));
    EXPECT_EQ(movieWithEditions->filteredCount(), 1u);
    EXPECT_TRUE(movieWithEditions->hasChildren());
    // A row of a search that was no exact match may have editions yet to fetch (not on the list tabs).
    EXPECT_TRUE(filterResults({level}, 3, 1, false).front()->hasChildren());
    EXPECT_FALSE(filterResults({level}, 3, 4, false).front()->hasChildren());
    // Under "No Editions" such a row has nothing to show when expanded, so it shows no arrow.
    EXPECT_FALSE(filterResults({level}, 0, 1, false).front()->hasChildren());
}

TEST(AddWindowRulesTest, AddButtonsCountAndTitle) {
    Movie a = row("0");
    Movie b = row("0");
    b->addChildren({row("1"), row("2")});
    b->children()[1]->setIsChecked(true);
    // Only the second edition is checked, not its parent, so the count has to reach into the
    // children.
    EXPECT_EQ(nrCheckedResults({a, b}), 1);
    a->setIsChecked(true);
    EXPECT_EQ(nrCheckedResults({a, b}), 2);

    Movie set = row("0");
    set->setDetail("category", "boxset");
    struct Case {
        int64_t checked;
        std::optional<std::string> count;
        AddButtonTitles titles;
    };
    // Checked rows decide first, even when a box set is selected. With none checked, the selected
    // set's own count is used, and a missing count reads as one movie. Only the box set titles
    // offer the third choice, adding the set as one entry.
    for (const Case& c : std::vector<Case>{
             {2, "5", {"Add 2 movies", "Add 2 movies", std::nullopt}},
             {1, "5", {"Add one movie", "Add movie", std::nullopt}},
             {0, "1", {"Add box set (1 movie)", "Add box set (1 movie)", "Add box set as 1 entry"}},
             {0, "5", {"Add box set (5 movies)", "Add box set (5 movies)", "Add box set as 1 entry"}},
             {0, std::nullopt, {"Add box set (1 movie)", "Add box set (1 movie)", "Add box set as 1 entry"}}}) {
        set->setDetail("nummovies", c.count);
        AddButtonTitles t = addButtonTitles(c.checked, set.get());
        EXPECT_EQ(t.addSelected, c.titles.addSelected);
        EXPECT_EQ(t.addButton, c.titles.addButton);
        EXPECT_EQ(t.boxsetAsMovie, c.titles.boxsetAsMovie);
    }
    // This row has no "boxset" category, so with nothing checked it gets the wording for a single
    // movie.
    EXPECT_EQ(addButtonTitles(0, a.get()).addSelected, "Add this movie");

    Movie hidden = row("0");
    hidden->setShouldHideCheckBox(true);
    // A hidden check box refuses the row although every other field speaks for it. For an ordinary
    // row, the second field is enough by itself; when it is false, these cases need both a count
    // above zero and the fourth field.
    EXPECT_FALSE(isAddSelectedButtonEnabled({hidden.get(), true, 1, true, true}));
    EXPECT_TRUE(isAddSelectedButtonEnabled({a.get(), true, 0, false, false}));
    EXPECT_FALSE(isAddSelectedButtonEnabled({a.get(), false, 0, true, true}));
    EXPECT_TRUE(isAddSelectedButtonEnabled({a.get(), false, 1, true, false}));
    EXPECT_FALSE(isAddSelectedButtonEnabled({a.get(), false, 1, false, false}));
    // On a list tab, a first argument of true requires something to be checked and a row whose
    // check box is not hidden. With false, the button is enabled at a count of zero.
    EXPECT_FALSE(isAddSelectedButtonEnabledOnListTab(true, 0, a.get()));
    EXPECT_FALSE(isAddSelectedButtonEnabledOnListTab(true, 1, hidden.get()));
    EXPECT_TRUE(isAddSelectedButtonEnabledOnListTab(false, 0, a.get()));
}

TEST(AddWindowRulesTest, ReportQueriesAreNameValuePairs) {
    CBReportQuery wrong = reportErrorQuery("12", "34");
    EXPECT_EQ(wrong.path, "movie");
    EXPECT_EQ(wrong.values, (std::vector<std::pair<std::string, std::string>>{{"movieid", "12"}, {"mediaid", "34"}}));
    // The title wins over the barcode when both are given, and "123" is left out. The ampersand
    // stays as typed in the pair, so escaping is left to whoever builds the request.
    CBReportQuery byTitle = reportMissingQuery("Heat & Dust", "123");
    EXPECT_EQ(byTitle.values,
              (std::vector<std::pair<std::string, std::string>>{{"title", "Heat & Dust"}, {"imdbnr", ""}}));
    // Without a title, the query changes its path and sends "0" as the imdbnr, where the title
    // query sends an empty text.
    CBReportQuery byBarcode = reportMissingQuery("", "123");
    EXPECT_EQ(byBarcode.path, "barcode");
    EXPECT_EQ(byBarcode.values,
              (std::vector<std::pair<std::string, std::string>>{{"barcode", "123"}, {"title", ""}, {"imdbnr", "0"}}));
    // With neither title nor barcode there is nothing to report, which callers can tell from the
    // empty path.
    EXPECT_TRUE(reportMissingQuery("", "").path.empty());
}

}  // namespace
}  // namespace trovex
