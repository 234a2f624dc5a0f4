#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <string>
#include <vector>

#include "BrowseTestSupport.h"
#include "core/browse/CBStatistics.h"
#include "core/model/CBItem.h"

namespace trovex::browsetest {
namespace {

using platform::Value;

class StatisticsTest : public BrowseTest {
protected:
    explicit StatisticsTest(bool withCollection = true) : BrowseTest(withCollection) {}
    void SetUp() override {
        BrowseTest::SetUp();
        CBStatistics::Host host;
        host.treeSource = [this] { return CBFolderTreeSource::forDocument(document(), delegate_); };
        host.listFolderStructure = [this] { return listStructure_; };
        host.setLockButtonState = [this](bool on) { lockButton_ = on; };
        host.setAutoSwitchButtonState = [this](bool on) { autoSwitchButton_ = on; };
        host.graphsChanged = [this] { ++redraws_; };
        statistics_ = std::make_unique<CBStatistics>(document(), delegate_, host);
    }
    void TearDown() override {
        statistics_.reset();
        BrowseTest::TearDown();
    }
    // Fourteen more genres, the n-th on the first n movies: twenty genres in all.
    void addGenres() {
        std::vector<platform::ManagedObjectPtr> movies = document().allRootObjects();
        for (int n = 1; n <= 14; ++n) {
            platform::ManagedObjectPtr genre = CBItem::newObjectWithEntityName("Genre", &context());
            genre->setValueForKey(Value("Zone " + std::string(n < 10 ? "0" : "") + std::to_string(n)), "DisplayName");
            for (int i = 0; i < n; ++i) movies[static_cast<size_t>(i)]->addRelatedObject(genre.get(), "Genres");
        }
    }
    // The bar chart's counts from index on, added up.
    double barsFrom(size_t index) const {
        const auto& values = statistics_->statisticsBarValues();
        return std::accumulate(values.begin() + static_cast<std::ptrdiff_t>(index), values.end(), 0.0);
    }

    std::unique_ptr<CBStatistics> statistics_;
    std::vector<std::string> listStructure_;
    bool lockButton_ = false, autoSwitchButton_ = false;
    int redraws_ = 0;
};

TEST_F(StatisticsTest, TheSmallestOrTheLastNamedGenresAreGroupedAsOthers) {
    addGenres();
    statistics_->updateStatisticsWithFolderKey("Genre");
    EXPECT_EQ(statistics_->statisticsKey(), "Genre");
    EXPECT_EQ(statistics_->statisticsGraphTitle(), "Movies by Genre");
    EXPECT_EQ(redraws_, 1);
    // By count: all twenty bars, largest first; the pie's 15th entry sums the six smallest.
    const auto& bars = statistics_->statisticsBarValues();
    ASSERT_EQ(bars.size(), 20u);
    EXPECT_TRUE(std::is_sorted(bars.rbegin(), bars.rend()));
    EXPECT_EQ(bars.front(), 14);  // "Zone 14" and Drama's 13
    ASSERT_EQ(statistics_->statisticsPieValues().size(), 15u);
    EXPECT_EQ(statistics_->statisticsPieValues().back(), barsFrom(14));
    EXPECT_EQ(statistics_->statisticsPieTexts().back(),
              "Others (" + std::to_string(static_cast<int>(barsFrom(14))) + ")");
    EXPECT_EQ(statistics_->statisticsPieTexts().front(), statistics_->statisticsBarTexts().front() + " (14)");

    // By name: the bars run alphabetically; "Others" gathers the last six names, not the smallest counts.
    statistics_->setStatisticsGraphSort(1);
    const auto& names = statistics_->statisticsBarTexts();
    ASSERT_EQ(names.size(), 20u);
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    EXPECT_EQ(names.front(), "Action");
    EXPECT_EQ(statistics_->statisticsPieValues().back(), barsFrom(14));
    EXPECT_EQ(statistics_->statisticsPieTexts()[13],
              names[13] + " (" + std::to_string(static_cast<int>(statistics_->statisticsBarValues()[13])) + ")");
    EXPECT_EQ(redraws_, 2);
}

TEST_F(StatisticsTest, KeysResolveThroughTheRegistriesAndUnknownOnesCountTheDefault) {
    statistics_->updateStatisticsWithFolderKey("Director");
    EXPECT_EQ(statistics_->statisticsKey(), "Director");
    EXPECT_EQ(statistics_->statisticsGraphTitle(), "Movies by Director");
    const auto& names = statistics_->statisticsBarTexts();
    auto eck = std::find(names.begin(), names.end(), "Di Eck");
    ASSERT_NE(eck, names.end());
    EXPECT_EQ(statistics_->statisticsBarValues()[static_cast<size_t>(eck - names.begin())], 4);
    // With showEmpty off the movies without a director are in no folder.
    EXPECT_EQ(std::count(names.begin(), names.end(), "[None]"), 0);

    // A meta key resolves too; a key no registry knows counts Genre under the given title.
    statistics_->updateStatisticsWithFolderKey("dfDirector");
    EXPECT_EQ(statistics_->statisticsKey(), "Director");
    statistics_->updateStatisticsWithFolderKey("No Such Field");
    EXPECT_EQ(statistics_->statisticsKey(), "Genre");
    EXPECT_EQ(statistics_->statisticsGraphTitle(), "Movies by No Such Field");
    EXPECT_EQ(statistics_->statisticsBarTexts().size(), 6u);

    // A user-defined field's meta key counts by its column under the field's name.
    auto shelf = delegate_.findUserDefinedFieldByFieldName("Shelf");
    ASSERT_TRUE(shelf);
    statistics_->updateStatisticsWithFolderKey(shelf->fieldKey());
    EXPECT_EQ(statistics_->statisticsGraphTitle(), "Movies by Shelf");
    // The most first; the two of equal count in the folders' order, A to Z.
    EXPECT_EQ(statistics_->statisticsBarTexts(), (std::vector<std::string>{"Top", "Bottom", "Middle"}));
    EXPECT_EQ(statistics_->statisticsBarValues().front(), 5);
    EXPECT_EQ(statistics_->statisticsBarValues()[1], statistics_->statisticsBarValues()[2]);

    // The menu: the key a tag indexes, else the item's title.
    statistics_->setStatsMenuItemKeys({"dfDirector", ""});
    statistics_->statisticsFolderButtonDidClick(0, "ignored");
    EXPECT_EQ(statistics_->statisticsKey(), "Director");
    statistics_->statisticsFolderButtonDidClick(1, "Genre");
    EXPECT_EQ(statistics_->statisticsKey(), "Genre");
    statistics_->statisticsFolderButtonDidClick(-1, "Director");
    EXPECT_EQ(statistics_->statisticsKey(), "Director");

    // Built from the list's grouping, else from the default key.
    statistics_->buildStatistics();
    EXPECT_EQ(statistics_->statisticsGraphTitle(), "Movies by Genre");
    listStructure_ = {"Director", "Genre"};
    statistics_->buildStatistics();
    EXPECT_EQ(statistics_->statisticsGraphTitle(), "Movies by Director");
}

TEST_F(StatisticsTest, LockedStatisticsKeepCountingTheirField) {
    statistics_->readPreferences();
    EXPECT_TRUE(statistics_->autoSwitchStatisticsView());
    EXPECT_FALSE(autoSwitchButton_);
    statistics_->updateStatisticsWithFolderKey("Genre");
    statistics_->lockStatisticsDidClick(1);
    EXPECT_TRUE(statistics_->lockStatisticsView());
    EXPECT_TRUE(lockButton_);
    EXPECT_TRUE(document().applicationPreferenceForKey(CBStatistics::kPreferencesLockStatisticsView).boolValue());

    statistics_->updateStatisticsWithFolderKey("Director");
    EXPECT_EQ(statistics_->statisticsKey(), "Genre");
    EXPECT_EQ(statistics_->statisticsGraphTitle(), "Movies by Genre");
    // Unlocking counts nothing by itself.
    int redraws = redraws_;
    statistics_->lockStatisticsDidClick(0);
    EXPECT_EQ(redraws_, redraws);
    statistics_->updateStatisticsWithFolderKey("Director");
    EXPECT_EQ(statistics_->statisticsKey(), "Director");

    // The automatic switch's button is on while the pane does not switch; both flags come back at set-up.
    statistics_->lockDetailViewDidClick(1);
    EXPECT_FALSE(statistics_->autoSwitchStatisticsView());
    EXPECT_TRUE(autoSwitchButton_);
    statistics_->lockStatisticsDidClick(1);
    CBStatistics again(document(), delegate_, {});
    again.readPreferences();
    EXPECT_TRUE(again.lockStatisticsView());
    EXPECT_FALSE(again.autoSwitchStatisticsView());
}

class EmptyStatisticsTest : public StatisticsTest {
protected:
    EmptyStatisticsTest() : StatisticsTest(false) {}
};

TEST_F(EmptyStatisticsTest, NothingCountedGivesNoPieAndOneEmptyBar) {
    statistics_->updateStatisticsWithFolderKey("Genre");
    EXPECT_TRUE(statistics_->statisticsPieValues().empty());
    EXPECT_TRUE(statistics_->statisticsPieTexts().empty());
    EXPECT_EQ(statistics_->statisticsBarTexts(), std::vector<std::string>{""});
    EXPECT_EQ(statistics_->statisticsBarValues(), std::vector<double>{0});
}

}  // namespace
}  // namespace trovex::browsetest
