/*
 * Checks the rules behind the list's columns: which may come first, what a click in the stars
 * means, which folders are remembered as open, and how rows fit on a printed page. Most are plain
 * functions tried with numbers. The rating clicks and the remembered folders keep state between
 * calls, so the order of steps in their tests matters. The last two tests need a collection,
 * because they set a rating on a stored movie and count a folder's items.
 */
#include <gtest/gtest.h>

#include "BrowseTestSupport.h"
#include "core/browse/CBFolderRow.h"
#include "core/browse/CBListColumns.h"
#include "core/moviemodel/CBMovie.h"
#include "platform/Value.h"

namespace trovex {
namespace {

using namespace CBListColumns;
using Kind = CBListColumns::CellKind;

TEST(ListColumnsTest, OnlyTextColumnsBecomeTheOutlineColumn) {
    struct Case {
        const char* what;
        // Position 0 is the outline column. A move to 0 is judged by the moved column, a move away
        // from 0 by the one that takes its place, and a move such as 3 to 1 leaves position 0
        // alone.
        int from, to;
        Kind moved, next;
        bool allowed;
    };
    for (const Case& c : {
             Case{"a text column to the front", 2, 0, Kind::Text, Kind::Text, true},
             Case{"the rating column to the front", 2, 0, Kind::Rating, Kind::Text, false},
             Case{"an image column to the front", 1, 0, Kind::Image, Kind::Text, false},
             Case{"the outline column away, a text column next", 0, 2, Kind::Text, Kind::Text, true},
             Case{"the outline column away, a check box next", 0, 2, Kind::Text, Kind::Image, false},
             Case{"the outline column away, the rating next", 0, 1, Kind::Text, Kind::Rating, false},
             Case{"the rating column among the others", 3, 1, Kind::Rating, Kind::Text, true},
         }) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(outlineColumnMayMove(c.from, c.to, c.moved, c.next), c.allowed);
    }
}

TEST(ListColumnsTest, AClickSetsTheHalfStarsUpToIt) {
    struct Case {
        double x;
        int64_t level;
    };
    // Five stars of 18 points: each half star 9 points.
    for (const Case& c : {Case{0, 0}, Case{-3, 0}, Case{1, 1}, Case{9, 1}, Case{9.5, 2}, Case{44, 5}, Case{63, 7},
                          Case{90, 10}, Case{200, 10}}) {
        SCOPED_TRACE(c.x);
        // The position is divided by 9 and rounded up: 9 gives 1, 9.5 gives 2 and 44 gives 5. The
        // result is held between 0 and 10, so -3 gives 0 and 200 gives 10.
        EXPECT_EQ(ratingLevelAt(c.x, 90), c.level);
    }
    EXPECT_EQ(ratingLevelAt(10, 0), 0);
}

TEST(ListColumnsTest, TheClickThatSelectsARowNeverChangesItsRating) {
    platform::Object first, second;
    CBRatingClicks clicks;
    // The row was just selected: the first click only arms the next.
    clicks.selectionDidChange();
    // Asking changes the state: this refusal arms the clicks, so the same question succeeds on the
    // next line.
    EXPECT_FALSE(clicks.levelIndicatorCellIsEditable(&first, &first));
    EXPECT_TRUE(clicks.levelIndicatorCellIsEditable(&first, &first));
    EXPECT_TRUE(clicks.levelIndicatorCellIsEditable(&first, &first));
    // A cell of a row that is not the selected one is never edited.
    EXPECT_FALSE(clicks.levelIndicatorCellIsEditable(&second, &first));
    EXPECT_FALSE(clicks.levelIndicatorCellIsEditable(&first, nullptr));
    // A new selection disarms.
    clicks.selectionDidChange();
    // Reading the flag does not arm it, so the first click on the new row is still refused.
    EXPECT_FALSE(clicks.shouldChangeIndicator());
    EXPECT_FALSE(clicks.levelIndicatorCellIsEditable(&second, &second));
    EXPECT_TRUE(clicks.levelIndicatorCellIsEditable(&second, &second));
}

TEST(ListColumnsTest, RememberedFoldersHoldEachTitleOnceAndKeepStillWhileLocked) {
    CBExpandedFolders folders;
    folders.addExpandedFolder("Drama");
    folders.addExpandedFolder("Comedy");
    folders.addExpandedFolder("Drama");
    // The second "Drama" is ignored and the first keeps its place.
    EXPECT_EQ(folders.expandedFolders(), (std::vector<std::string>{"Drama", "Comedy"}));
    folders.setLocked(true);
    folders.addExpandedFolder("Horror");
    folders.removeExpandedFolder("Drama");
    EXPECT_EQ(folders.expandedFolders(), (std::vector<std::string>{"Drama", "Comedy"}));
    folders.setLocked(false);
    folders.removeExpandedFolder("Drama");
    folders.removeExpandedFolder("Western");
    EXPECT_EQ(folders.expandedFolders(), (std::vector<std::string>{"Comedy"}));
    EXPECT_TRUE(folders.isExpanded("Comedy"));
    EXPECT_FALSE(folders.isExpanded("Drama"));
}

TEST(ListColumnsTest, PrintedPagesHoldWholeRows) {
    // The results fit rows of 21 points counted from the top: 0 to 100 holds four and ends at 84,
    // 42 to 105 holds exactly three, and 10 to 30 holds none, so the top comes back.
    EXPECT_DOUBLE_EQ(adjustPageBottom(0, 100), 84);
    EXPECT_DOUBLE_EQ(adjustPageBottom(42, 105), 105);
    EXPECT_DOUBLE_EQ(adjustPageBottom(10, 30), 10);
    // An A4 page in landscape (595 points high, 559 inside its margins) at 60 per cent: 931 list points, less
    // the 25-point header, hold 43 rows.
    EXPECT_EQ(printRowsPerPage(559), 43);
    // Even a page too low for the header holds one row.
    EXPECT_EQ(printRowsPerPage(5), 1);
}

class ListColumnsCollectionTest : public browsetest::BrowseTest {
protected:
    ListColumnsCollectionTest() : BrowseTest(true) {}
};

TEST_F(ListColumnsCollectionTest, ASetRatingDatesTheEditOfTheItem) {
    CBMovie* movie = this->movie("The Long Harbour");
    ASSERT_TRUE(movie);
    // The date is emptied first, so a date found afterwards must come from setting the rating.
    movie->setValueForKey(platform::Value(), "LastEditDate");
    ASSERT_TRUE(setRating(*movie, "MyRating", 7));
    EXPECT_EQ(movie->valueForKey("MyRating").integerValue(), 7);
    EXPECT_TRUE(movie->lastEditDate());
    platform::Object notAnItem;
    EXPECT_FALSE(setRating(notAnItem, "MyRating", 3));
}

TEST_F(ListColumnsCollectionTest, FolderBadgesShowTheCountOnTheRootOrEverywhereWithTheCounterOn) {
    std::unique_ptr<CBFolderTree> folders = tree(std::vector<std::string>{"Genre"});
    CBFolder& root = folders->root();
    CBFolder& genre = *root.childFolders()->front();
    setDefault("kPreferencesCounterInTreeFolders", platform::Value(int64_t(0)));
    EXPECT_EQ(CBFolderRow::panelBadge(root, true), root.numberOfCollectibles());
    EXPECT_FALSE(CBFolderRow::panelBadge(genre, false));
    setDefault("kPreferencesCounterInTreeFolders", platform::Value(int64_t(1)));
    EXPECT_EQ(CBFolderRow::panelBadge(genre, false), genre.numberOfCollectibles());
    // The folder's own setting wins over the preference, which is still on here.
    genre.setNeverShowBadge(true);
    EXPECT_FALSE(CBFolderRow::panelBadge(genre, false));
}

}  // namespace
}  // namespace trovex
