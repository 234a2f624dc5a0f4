// One selection across the list, the thumbnails, the cover flow and the card grid, played on recording views:
// which view follows with which indexes, when the details follow, and the counts and selected items.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BrowseTestSupport.h"
#include "RecordingMainWindowView.h"
#include "core/browse/CBDetailsRefresh.h"
#include "core/browse/CBFolderTree.h"
#include "core/browse/CBItemViewsSelection.h"
#include "platform/KeyValueCoding.h"
#include "platform/MainQueue.h"
#include "platform/store/ManagedObjectContext.h"

namespace trovex::browsetest {
namespace {

using platform::MainQueue;
using platform::ObjectPtr;
using IndexSet = CBItemViews::IndexSet;
using Calls = std::vector<std::string>;

// Joins the indexes with commas. An empty set gives an empty string, so an emptied view is logged
// as "cards " with a trailing space.
std::string text(const IndexSet& indexes) {
    std::string out;
    for (int64_t index : indexes) out += (out.empty() ? "" : ",") + std::to_string(index);
    return out;
}

// Logs the selecting calls of all views into one list, so a test can compare their order as well
// as their arguments, and a view that is left alone shows up as a missing entry. The path bar,
// letters and status text go into fields of their own and never appear in that list.
struct RecordingItemViews : CBItemViews {
    Calls calls;
    std::vector<ObjectPtr> treeObjects;
    void deselectAllListRows() override { calls.push_back("list none"); }
    void selectListRows(const IndexSet& rows) override { calls.push_back("list " + text(rows)); }
    void selectTreeObjects(const std::vector<ObjectPtr>& objects) override {
        calls.push_back("tree " + std::to_string(objects.size()));
        // The log holds just the number of objects, so the objects are kept as well for checks of
        // identity. They are replaced on each call, while the log grows until a test clears it.
        treeObjects = objects;
    }
    void selectThumbnails(const IndexSet& indexes) override { calls.push_back("thumbnails " + text(indexes)); }
    void selectCoverFlowIndex(int64_t index) override { calls.push_back("cover flow " + std::to_string(index)); }
    void selectCards(const IndexSet& indexes) override { calls.push_back("cards " + text(indexes)); }
    void setSelectedDetailView(int64_t pane) override { calls.push_back("pane " + std::to_string(pane)); }
    CBFolder* selectedRowFolder() override { return rowFolder; }
    void setPathBarFolder(CBFolder& folder) override { pathBar = folder.identifier(); }
    void updateAlphabetClickedCurrentFolder() override { ++alphabetUpdates; }
    void updateBottomTextField() override { ++statusUpdates; }

    // Borrowed from a tree the test owns, which must live as long as selections are made. Null
    // stands for a selected row that lies in no folder.
    CBFolder* rowFolder = nullptr;
    std::string pathBar;
    int alphabetUpdates = 0, statusUpdates = 0;
};

class ItemViewsSelectionTest : public BrowseTest {
protected:
    ItemViewsSelectionTest() : BrowseTest(true) {}
    void SetUp() override {
        BrowseTest::SetUp();
        // With the test clock, delayed details appear when a test processes the queue or advances
        // the time, not after real waiting.
        MainQueue::setTestClock(true);
        // The order fixes the indexes used throughout: Echoes is 0, Fire Road 1, Paper Kings 2,
        // Night Shift 3 and Harbour Lights 4.
        for (const char* title : {"Echoes", "Fire Road", "Paper Kings", "Night Shift", "Harbour Lights"})
            content_.push_back(object(title));
    }
    void TearDown() override {
        // The queue is reset while the members still exist, so that work left by one test cannot
        // reach into the next.
        MainQueue::resetForTesting();
        BrowseTest::TearDown();
    }
    ObjectPtr object(const char* title) { return movie(title)->self(); }
    // Finds a disc through its parent, the first whose "mainParent" is the movie of that title, or
    // null if there is none.
    ObjectPtr disc(const char* title) {
        for (const auto& d : context().objectsOfEntity("Disc"))
            if (platform::valueForKey(platform::Value(d), "mainParent").object() == object(title)) return d;
        return nullptr;
    }

    RecordingMainWindowView view_;
    RecordingItemViews views_;
    CBDetailsRefresh details_{view_};
    int64_t lastSelectedRowIndex_ = 0;
    // Takes references to the four members above, so they must stay declared before it. The row
    // index is shared in this way: the selection writes it and the fixture can read it.
    CBItemViewsSelection selection_{view_, views_, details_, lastSelectedRowIndex_};
    CBItemViewsSelection::Content content_;
};

TEST_F(ItemViewsSelectionTest, TheActiveViewsIndexesReachTheOthersAndTheDetailsFollowTheLastItem) {
    // Layout 2, the card grid active: three cards select the same rows, thumbnails and the last in cover flow.
    selection_.imageSelectionDidChange(3, {1, 3, 4}, content_, {2, true, false});
    // The view the selection came from is not called back, hence no "cards" entry. Cover flow can
    // show one item, so it gets the last index, 4.
    EXPECT_EQ(views_.calls, (Calls{"list 1,3,4", "tree 3", "thumbnails 1,3,4", "cover flow 4", "pane 0"}));
    EXPECT_EQ(views_.treeObjects.back(), object("Harbour Lights"));
    // The remembered row is the first index of {1,3,4}, whereas the details take the last.
    EXPECT_EQ(selection_.lastSelectedRowIndex(), 1);
    MainQueue::processPending();
    EXPECT_EQ(details_.currentSelectedCollectible(), object("Harbour Lights"));

    // Deselecting every thumbnail deselects every list row; the details stay.
    views_.calls.clear();
    selection_.imageSelectionDidChange(1, {}, content_, {2, true, false});
    // With no index left there is nothing to bring forward in cover flow and no pane to choose, so
    // both calls are missing. The remembered row also keeps its old value.
    EXPECT_EQ(views_.calls, (Calls{"list none", "tree 0", "cards "}));
    EXPECT_EQ(selection_.lastSelectedRowIndex(), 1);
    // Moving the clock on shows that no delayed change of the details is waiting either.
    MainQueue::advanceTestClock(1);
    EXPECT_EQ(details_.currentSelectedCollectible(), object("Harbour Lights"));

    // Indexes beyond the content select nothing there; in a grouped one-pane layout the list keeps its rows.
    views_.calls.clear();
    selection_.imageSelectionDidChange(1, {0, 9}, content_, {5, true, false});
    // Only index 0 finds an object among the five, hence "tree 1", but the other views still get
    // the indexes as they came, 9 included.
    EXPECT_EQ(views_.calls, (Calls{"tree 1", "cover flow 9", "cards 0,9", "pane 0"}));
}

TEST_F(ItemViewsSelectionTest, CoverFlowDetailsWaitLongerAndOnlyTheLastIsShown) {
    selection_.coverFlowSelectionDidChange(1, content_, {0, false, false});
    EXPECT_EQ(views_.calls, (Calls{"list 1", "tree 1", "thumbnails 1", "cards 1", "pane 0"}));
    MainQueue::advanceTestClock(0.5);
    selection_.coverFlowSelectionDidChange(2, content_, {0, false, false});
    // The clock now stands at 0.5 plus the delay less 0.01. The request for index 1 would have
    // been due at the delay itself, so the null below proves that the second request replaced it
    // and started its own full wait.
    MainQueue::advanceTestClock(CBItemViewsSelection::kCoverFlowDetailsDelay - 0.01);
    EXPECT_EQ(details_.currentSelectedCollectible(), nullptr);
    MainQueue::advanceTestClock(0.02);
    EXPECT_EQ(details_.currentSelectedCollectible(), object("Paper Kings"));
    // Beyond the content: nothing to show.
    selection_.coverFlowSelectionDidChange(7, content_, {0, false, false});
    MainQueue::advanceTestClock(1);
    EXPECT_EQ(details_.currentSelectedCollectible(), object("Paper Kings"));
}

TEST_F(ItemViewsSelectionTest, TheListsSelectionMarksStaleImagesAndFoldersChooseStatistics) {
    const CBItemViewsSelection::Context onePane{5, true, false};
    // A disc row stands for its movie.
    selection_.listSelectionDidChange({{2}, {disc("Echoes")}, {{0, 2}}, false}, onePane);
    // The list is the source here, so neither it nor the tree is called.
    EXPECT_EQ(views_.calls, (Calls{"thumbnails 2", "cover flow 2", "cards 2", "pane 0"}));
    MainQueue::processPending();
    EXPECT_EQ(details_.currentSelectedCollectible(), object("Echoes"));
    EXPECT_EQ(view_.count("imagesNeedReload"), 1u);
    // Same folder: the images stay; another folder or a folder row: stale again.
    selection_.listSelectionDidChange({{3}, {object("Fire Road")}, {{0, 3}}, false}, onePane);
    // Folders are compared by the row path without its last step: {0,2} and {0,3} share folder 0,
    // while {1,0} lies in another.
    EXPECT_EQ(view_.count("imagesNeedReload"), 1u);
    selection_.listSelectionDidChange({{0}, {object("Fire Road")}, {{1, 0}}, false}, onePane);
    EXPECT_EQ(view_.count("imagesNeedReload"), 2u);
    views_.calls.clear();
    selection_.listSelectionDidChange({{1}, {nullptr}, {{1, 1}}, true}, onePane);
    // The path {1,1} has the same parent as {1,0} before it, so this reload comes from the folder
    // row alone.
    EXPECT_EQ(view_.count("imagesNeedReload"), 3u);
    EXPECT_EQ(views_.calls.back(), "pane 1");
    // With the automatic-statistics button on the pane stays; while code selects, the list is not followed.
    views_.calls.clear();
    selection_.listSelectionDidChange({{1}, {nullptr}, {{1, 1}}, true}, {5, true, true});
    EXPECT_EQ(views_.calls, (Calls{"thumbnails 1", "cover flow 1", "cards 1"}));
    selection_.disableTableViewSelectionChangeNotification = true;
    views_.calls.clear();
    selection_.listSelectionDidChange({{4}, {object("Echoes")}, {{2, 4}}, false}, onePane);
    EXPECT_TRUE(views_.calls.empty());
}

TEST_F(ItemViewsSelectionTest, OnePaneLayoutsHandTheSelectedFolderToThePanelAndThePathBar) {
    std::unique_ptr<CBFolderTree> genres = tree({{"Genre"}});
    CBFolder& drama = child(genres->root(), "Drama");
    views_.rowFolder = &drama;
    // Two panes: the panel keeps its own folder; the letters and the status text follow every selection.
    selection_.listSelectionDidChange({{1}, {object("Echoes")}, {{1}}, false}, {2, true, false});
    // The row's folder is set to Drama, yet with two panes neither the panel nor the path bar
    // takes it over.
    EXPECT_EQ(selection_.currentFolderFrom2Panels, "");
    EXPECT_EQ(views_.pathBar, "");
    EXPECT_EQ(views_.alphabetUpdates, 1);
    EXPECT_EQ(views_.statusUpdates, 1);
    selection_.listSelectionDidChange({{1}, {object("Echoes")}, {{0, 1}}, false}, {6, true, false});
    EXPECT_EQ(selection_.currentFolderFrom2Panels, drama.identifier());
    EXPECT_EQ(views_.pathBar, drama.identifier());
    // A row in no folder clears it.
    views_.rowFolder = nullptr;
    selection_.imageSelectionDidChange(1, {}, content_, {5, true, false});
    EXPECT_EQ(selection_.currentFolderFrom2Panels, "");
    // Each of the three selections counts once, including the last, which came from the thumbnails
    // and was empty.
    EXPECT_EQ(views_.statusUpdates, 3);
    // The list row the panel's reload selects again is the one value both keep.
    EXPECT_EQ(lastSelectedRowIndex_, 1);
}

TEST_F(ItemViewsSelectionTest, CountsAndSelectedItems) {
    CBItemViewsSelection::Content folders{nullptr, object("Echoes")};
    EXPECT_EQ(CBItemViewsSelection::numberOfItemsInImageBrowser(content_, {0, false, false}), 5);
    // The null entry stands for a folder. The same two entries count as none in layout 0 and as
    // two in layout 5, while cover flow counts them without asking for a layout.
    EXPECT_EQ(CBItemViewsSelection::numberOfItemsInImageBrowser(folders, {0, true, false}), 0);
    EXPECT_EQ(CBItemViewsSelection::numberOfItemsInImageBrowser(folders, {5, true, false}), 2);
    EXPECT_EQ(CBItemViewsSelection::numberOfItemsInImageFlow(folders), 2);
    EXPECT_EQ(CBItemViewsSelection::representedObjectForImages(content_, 4), object("Harbour Lights"));
    EXPECT_EQ(CBItemViewsSelection::representedObjectForImages(content_, 5), nullptr);
    EXPECT_EQ(CBItemViewsSelection::representedObjectForImages(content_, -1), nullptr);

    const std::vector<ObjectPtr> tree{disc("Fire Road"), object("Night Shift")};
    const std::vector<ObjectPtr> fromTree{object("Fire Road"), object("Night Shift")};
    struct Case {
        int64_t itemView;
        IndexSet indexes;
        std::vector<ObjectPtr> expected;
    };
    // View 0 takes the tree's objects even when indexes are given. The image views use their
    // indexes, but fall back on the tree when the set is empty or its last index is too large:
    // {1,9} is dropped whole, although 1 is valid. A disc from the tree is replaced by its movie.
    const std::vector<Case> cases = {
        {1, {0, 2}, {object("Echoes"), object("Paper Kings")}},
        {2, {4}, {object("Harbour Lights")}},
        {3, {1, 9}, fromTree},  // the last index lies beyond the content
        {1, {}, fromTree},
        {0, {0, 2}, fromTree},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CBItemViewsSelection::getSelectedItems(c.itemView, c.indexes, content_, tree), c.expected)
            << c.itemView << " " << text(c.indexes);
}

}  // namespace
}  // namespace trovex::browsetest
