/*
 * Checks the menus, layouts and toolbar choices of the main window through the data they return,
 * with no real window. Groupings, presets and layout sizes are stored in the test document, the
 * menus are computed from it as lists of CBMenuEntry, and calls meant for the window go to a
 * recording view whose log is compared in order. A computed menu is a snapshot, so the tests ask
 * again after a change. The layout sizes and the pick-list hook live in shared objects that
 * outlast a test, which is why the fixture resets them.
 */
#include <gtest/gtest.h>

#include "BrowseTestSupport.h"
#include "RecordingMainWindowView.h"
#include "core/browse/CBLayouts.h"
#include "core/browse/CBMainWindowMenus.h"
#include "core/browse/CBTableColumnSet.h"
#include "core/browse/CBToolbarItems.h"
#include "core/browse/CBViewSwitch.h"
#include "core/document/CBSubsystemSeams.h"
#include "platform/UserDefaults.h"

namespace trovex {
namespace {

using platform::Value;
using Titles = std::vector<std::string>;

class MenusAndLayoutsTest : public browsetest::BrowseTest {
protected:
    MenusAndLayoutsTest() : BrowseTest(true) {}
    // The hook is cleared because a test stores in it a lambda that refers to a local vector; left
    // in place, it would point to a dead variable in the next test.
    void TearDown() override {
        CBSubsystemSeams::shared().editLookupLists = nullptr;
        CBLayoutSizes::shared().resetForTesting();
        BrowseTest::TearDown();
    }
    CBFolderGroupSet group(const std::string& name, const std::vector<std::string>& keys) {
        CBFolderGroupSet set;
        set.setFolderSetName(name);
        for (const std::string& key : keys)
            set.selectedFolders().push_back(CBFolderGroup::folderGroupWithKey(key, registries()));
        return set;
    }
    // Flattens a menu into texts that can be compared in one go: "-" for a separator, a leading
    // "*" for a checked entry. Submenus are not looked at.
    static Titles titles(const std::vector<CBMenuEntry>& entries) {
        Titles out;
        for (const CBMenuEntry& e : entries) out.push_back(e.separator ? "-" : (e.checked ? "*" : "") + e.title);
        return out;
    }
    browsetest::RecordingMainWindowView view_;
};

TEST_F(MenusAndLayoutsTest, GroupingMenusFollowTheStoredGroupings) {
    auto menus = CBMainWindowMenus::groupingMenus(document(), delegate_, nullptr);
    EXPECT_EQ(titles(menus.popup), (Titles{"*No Folders", "-", "Select Folder Fields"}));
    EXPECT_EQ(menus.popupTitle, "No Folders");

    // Two of the sets are special cases: Empty has no folders, and the menu leaves it out; Twin
    // gets the UUID of Genre below, to show which of two sets with equal ids is checked.
    std::vector<CBFolderGroupSet> sets{group("Genre", {"Genre"}), group("Empty", {}), group("Twin", {"Genre"}),
                                       group("Two", {"Genre", "Director"})};
    sets[2].setUUID(sets[0].UUID());
    CBFolderGroupSet::storeFolderGroupSets(document(), 0, sets);
    CBMainWindowMenus::changeFolderGrouping(document(), view_, sets[3].UUID());
    EXPECT_EQ(view_.calls, (std::vector<std::string>{"imagesNeedReload", "setJustSwitchedFolder", "saveLayout",
                                                     "autoShowFolders:YES", "reloadOutlineView"}));
    EXPECT_EQ(CBMainWindowMenus::getCurrentFolderStructure(document(), delegate_),
              (std::vector<std::string>{"Genre", "Director"}));
    menus = CBMainWindowMenus::groupingMenus(document(), delegate_, nullptr);
    EXPECT_EQ(titles(menus.popup), (Titles{"No Folders", "-", "Genre", "Twin", "*Two", "-", "Select Folder Fields"}));
    EXPECT_EQ(titles(menus.foldersMenu), titles(menus.popup));
    EXPECT_EQ(menus.popupTitle, "Two");
    // The first of two sets with the current UUID alone is checked.
    CBMainWindowMenus::changeFolderGrouping(document(), view_, sets[0].UUID());
    menus = CBMainWindowMenus::groupingMenus(document(), delegate_, nullptr);
    EXPECT_EQ(titles(menus.popup), (Titles{"No Folders", "-", "*Genre", "Twin", "Two", "-", "Select Folder Fields"}));

    // The panel's folder items wait for the pick-list manager.
    auto tree = this->tree(std::vector<std::string>{"Genre"});
    ASSERT_TRUE(tree->root().childFolders() && !tree->root().childFolders()->empty());
    // A plain pointer into the tree, so tree has to live as long as genre is used.
    const CBFolder* genre = tree->root().childFolders()->front().get();
    EXPECT_EQ(titles(CBMainWindowMenus::groupingMenus(document(), delegate_, genre).treeFoldersMenu),
              (Titles{"Folders"}));
    std::vector<std::string> opened;
    // With the hook set, the same question gives two more entries and a separator, so the menu
    // depends on the hook at the time it is computed.
    CBSubsystemSeams::shared().editLookupLists = [&](const std::string& key) { opened.push_back(key); };
    EXPECT_EQ(titles(CBMainWindowMenus::groupingMenus(document(), delegate_, genre).treeFoldersMenu),
              (Titles{"Edit Genre", "Manage Genre List", "-", "Folders"}));
    EXPECT_TRUE(CBMainWindowMenus::manageFolderGroupingCustomClicked(delegate_, "Genre"));
    EXPECT_EQ(opened.size(), 1u);

    view_.clear();
    testing::internal::CaptureStderr();
    CBMainWindowMenus::noGrouping(document(), view_);
    const std::string systemLog = testing::internal::GetCapturedStderr();
    EXPECT_NE(systemLog.find("CBMainWindowMenus.cpp ["), std::string::npos) << systemLog;
    EXPECT_NE(systemLog.find("]: Clearing grouping\n"), std::string::npos) << systemLog;
    EXPECT_EQ(view_.calls, (std::vector<std::string>{"saveLayout", "autoShowFolders:NO", "reloadOutlineView"}));
    // Clearing the grouping stores "0" as the current set instead of removing the value, and with
    // it no current group is found.
    EXPECT_EQ(document().applicationPreferenceForKey("kPreferencesCurrentFolderSet_0").stringValue(), "0");
    EXPECT_FALSE(CBMainWindowMenus::getCurrentFolderGroup(document(), delegate_));
}

TEST_F(MenusAndLayoutsTest, PresetMenusAndStatistics) {
    // Saves a preset with one column under the given key and returns the set, because the current
    // choice is stored by its UUID.
    auto preset = [&](const std::string& name, const std::string& key) {
        CBTableColumnSet set = CBTableColumnSet::newColumnSet();
        set.setColumnSetName(name);
        set.columns().push_back(CBTableColumn::tableColumnWithKey("Title", true, true));
        set.saveSetInDocument(document(), key);
        return set;
    };
    preset("Zeta", CBApplicationDelegate::preferencesSortFieldSet());
    CBTableColumnSet alpha = preset("Alpha", CBApplicationDelegate::preferencesSortFieldSet());
    setApplicationPreference(CBApplicationDelegate::preferencesCurrentSortFieldSet(), Value(alpha.UUID()));
    EXPECT_EQ(titles(CBMainWindowMenus::sortPresetMenu(document(), delegate_)),
              (Titles{"*Alpha", "Zeta", "-", "Choose Sort Fields..."}));
    EXPECT_EQ(titles(CBMainWindowMenus::columnPresetMenu(document(), delegate_)).back(), "Choose Columns...");

    CBMainWindowMenus::StatisticsMenu stats = CBMainWindowMenus::statisticsMenu(delegate_);
    EXPECT_EQ(stats.entries.size(), registries().folderCategories().size());
    // Each item's tag indexes its key; every key has one item.
    std::set<int64_t> tags;
    for (const CBMenuEntry& category : stats.entries)
        for (const CBMenuEntry& item : category.submenu) {
            EXPECT_TRUE(tags.insert(item.tag).second);
            EXPECT_FALSE(item.title.empty());
        }
    // As many distinct tags as keys and a highest tag of size - 1 leave, without negative tags,
    // just the numbers from 0 up: three keys must give 0, 1 and 2.
    EXPECT_EQ(tags.size(), stats.keys.size());
    EXPECT_EQ(*tags.rbegin(), static_cast<int64_t>(stats.keys.size()) - 1);
    EXPECT_GT(tags.size(), 5u);
}

TEST_F(MenusAndLayoutsTest, LayoutTableAndStoredFractions) {
    using namespace CBLayouts;
    EXPECT_EQ(layoutFor(0)->outer, (Split{true, Pane::FolderPanel, Pane::InnerSplit}));
    EXPECT_EQ(layoutFor(0)->inner, (Split{false, Pane::ItemViews, Pane::Details}));
    EXPECT_EQ(layoutFor(3)->outer, (Split{false, Pane::InnerSplit, Pane::Details}));
    EXPECT_EQ(layoutFor(4)->inner, (Split{true, Pane::FolderPanel, Pane::ItemViews}));
    EXPECT_TRUE(layoutFor(6)->folderPanelCollapsed);
    EXPECT_FALSE(layoutFor(7));
    // From layout 6, the last one, -1 leads round to 0, while the number 4 is taken as the new
    // layout itself.
    EXPECT_EQ(nextLayout(6, -1), 0);
    EXPECT_EQ(nextLayout(2, 4), 4);
    // The split to collapse is the one that holds the folder panel: the outer one in layout 0, the
    // inner one in layout 3, whose outer split holds the inner split and the details. For layout 5
    // the answer is that neither collapses.
    EXPECT_EQ(collapseWhenHidingFolders(0), Collapse::Outer);
    EXPECT_EQ(collapseWhenHidingFolders(3), Collapse::Inner);
    EXPECT_EQ(collapseWhenHidingFolders(5), Collapse::None);

    CBLayoutSizes& sizes = CBLayoutSizes::shared();
    sizes.loadIfNeeded(document());
    EXPECT_FALSE(sizes.storedFractions(2));
    // The last two arguments are the inner and then the outer fraction. After 0.25 and 0.5, the
    // second call stores 0.75 for the inner one, and its 0 for the outer one leaves 0.5 in place.
    sizes.saveLayout(document(), 2, 0.25, 0.5);
    sizes.saveLayout(document(), 2, 0.75, 0);  // a collapsed outer pane keeps its stored fraction
    auto stored = sizes.storedFractions(2);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->inner, 0.75);
    EXPECT_EQ(stored->outer, 0.5);
    Value written = document().applicationPreferenceForKey("kPreferencesLayoutSizes");
    EXPECT_EQ(written.objectForKey("2_toggles").objectForKey("d"), Value(false));
    sizes.saveLayout(document(), 3, 0, 0);
    EXPECT_EQ(sizes.storedFractions(3)->inner, 0);
}

TEST_F(MenusAndLayoutsTest, DetailViewSwitchesAndDividerAdjustments) {
    CBViewSwitch views;
    // The statistics are built when first chosen, and again after a grouping was picked.
    EXPECT_TRUE(views.setSelectedDetailView(1).buildStatistics);
    EXPECT_EQ(platform::UserDefaults::standard().integerForKey("kPreferencesSelectedDetailView"), 1);
    EXPECT_FALSE(views.setSelectedDetailView(1).changed);
    views.setSelectedDetailView(0);
    // Going back to the statistics does not build them again; views remembers that they were built
    // until groupingWasPicked is called.
    EXPECT_FALSE(views.setSelectedDetailView(1).buildStatistics);
    views.setSelectedDetailView(0);
    views.groupingWasPicked();
    EXPECT_TRUE(views.setSelectedDetailView(1).buildStatistics);

    // Without a stored entry nothing is applied; after an upgrade the first two passes in layouts 0-4 put both
    // dividers at half, the third uses the stored fractions.
    CBLayoutSizes& sizes = CBLayoutSizes::shared();
    sizes.loadIfNeeded(document());
    EXPECT_FALSE(views.adjustViews(document(), 4, sizes).fractions);
    sizes.saveLayout(document(), 1, 0.3, 0.6);
    views.afterUpgradingNewMainScreenWithCol = true;
    // The passes are counted inside views: the first two answer 0.5 and show the folders, the
    // third gives the stored 0.3 and does not. Comparing expected with 0.5 exactly is fine, since
    // it is the literal from this list.
    for (double expected : {0.5, 0.5, 0.3}) {
        CBViewSwitch::Adjustment adjustment = views.adjustViews(document(), 1, sizes);
        ASSERT_TRUE(adjustment.fractions);
        EXPECT_NEAR(adjustment.fractions->inner, expected, 1e-6);
        EXPECT_EQ(adjustment.showFolders, expected == 0.5);
        EXPECT_TRUE(adjustment.widenFirstColumn);
    }
    // A value put under kPreferencesUpgradingToMainScreen switches the widening off.
    document().setApplicationPreference(Value("done"), "kPreferencesUpgradingToMainScreen");
    EXPECT_FALSE(views.adjustViews(document(), 1, sizes).widenFirstColumn);
}

// The toolbar shows the stored choice of allowed items, each once; a value that is no list of texts gives the
// default set, an empty list an empty toolbar.
TEST(ToolbarItemsTest, TheStoredChoiceKeepsAllowedItemsOnceInItsOrder) {
    using namespace CBToolbarItems;
    using platform::Value;
    auto list = [](std::initializer_list<const char*> names) {
        Value::Array array;
        for (const char* name : names) array.emplace_back(name);
        return Value(array);
    };
    EXPECT_EQ(shownItemIdentifiers(Value()), defaultItemIdentifiers());
    EXPECT_EQ(shownItemIdentifiers(Value("editItem")), defaultItemIdentifiers());
    // One entry that is no text spoils the whole list: the valid "editItem" beside the number is
    // not kept, and the default set is shown.
    EXPECT_EQ(shownItemIdentifiers(Value(Value::Array{Value("editItem"), Value(int64_t{3})})),
              defaultItemIdentifiers());
    EXPECT_TRUE(shownItemIdentifiers(list({})).empty());
    // Traced in order: returnItem stays, noSuchItem is not an allowed item, editItem stays, the
    // second returnItem is a repeat, and space stays.
    EXPECT_EQ(shownItemIdentifiers(list({"returnItem", "noSuchItem", "editItem", "returnItem", "space"})),
              (std::vector<std::string>{"returnItem", "editItem", "space"}));
    // The shown items come first and the remaining allowed ones after them, so the count equals
    // that of the allowed items and addAutomatically is the first of the rest.
    std::vector<std::string> rows = customizeOrder({"returnItem", "editItem"});
    EXPECT_EQ(rows.size(), allowedItemIdentifiers().size());
    EXPECT_EQ(std::vector<std::string>(rows.begin(), rows.begin() + 3),
              (std::vector<std::string>{"returnItem", "editItem", "addAutomatically"}));
    EXPECT_EQ(shownItemIdentifiers(storedValue({"loanManager", "quickSearch"})),
              (std::vector<std::string>{"loanManager", "quickSearch"}));
}

}  // namespace
}  // namespace trovex
