#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/browse/CBFolderTree.h"

namespace trovex {

class CBApplicationDelegate;
class CBDocument;

// The statistics pane of the main window without its window: which field is counted, how the counts are
// gathered (a one-level folder tree of that field over the current collection) and ordered, the graph title,
// the four arrays the pie and bar charts draw, and the lock and automatic-switch flags. Main thread only.
class CBStatistics {
public:
    static constexpr const char* kPreferencesLockStatisticsView = "kPreferencesLockStatisticsView";
    static constexpr const char* kPreferencesAutoSwitchStatisticsView = "kPreferencesAutoSwitchStatisticsView";
    static constexpr int64_t kPieMaxItems = 15;
    static constexpr int64_t kBarMaxItems = 150;

    // What the window offers: the tree source of its current collection, the structure of its list's folder
    // grouping, its loading spinner, the two buttons' states and a redraw of both charts.
    struct Host {
        std::function<CBFolderTreeSource()> treeSource;
        std::function<std::vector<std::string>()> listFolderStructure;
        std::function<void(bool shown)> setSpinnerShown;
        std::function<void(bool on)> setLockButtonState;
        std::function<void(bool on)> setAutoSwitchButtonState;
        std::function<void()> graphsChanged;
    };

    CBStatistics(CBDocument& document, CBApplicationDelegate& delegate, Host host);

    // The counting tree of a folder key: one level, no "[None]" folder, built at once. Its items are only
    // counted, so they are fetched in batches that stay unread while the level is filed by saved keys.
    static std::unique_ptr<CBFolderTree> countingTree(CBFolderTreeSource source, const std::string& folderKey);
    static constexpr size_t kCountedItemsBatchSize = 1000;

    // At set-up: both flags from the application preferences (the automatic switch on when none is stored).
    void readPreferences();

    // Counts by the list's first folder grouping, or by the default key when the list is not grouped; a grouping
    // whose folder record has no meta key leaves the statistics as they were.
    void buildStatistics();
    // Counts by a folder key, a field name, a field's meta key or a user-defined field's meta key; while locked
    // (with a key) the current key is counted whatever is asked.
    void updateStatisticsWithFolderKey(const std::string& key);

    // The statistics-field menu: the folder key of each item, by the item's tag.
    void setStatsMenuItemKeys(std::vector<std::string> keys) { statsMenuItemKeys_ = std::move(keys); }
    const std::vector<std::string>& statsMenuItemKeys() const { return statsMenuItemKeys_; }
    // A chosen item: the key its tag indexes, else (a tag out of range, an empty key) its title.
    void statisticsFolderButtonDidClick(int64_t tag, const std::string& title);

    // The buttons' actions, with the button's new state (1 on).
    void lockStatisticsDidClick(int state) { setLockStatisticsView(state == 1); }
    void lockDetailViewDidClick(int state) { setAutoSwitchStatisticsView(state != 1); }
    // Each, when the value changes: stores it, sets its button and writes its preference.
    void setLockStatisticsView(bool lock);
    void setAutoSwitchStatisticsView(bool autoSwitch);
    // 0: by count, largest first; anything else: by name. A change counts again.
    void setStatisticsGraphSort(int64_t sort);

    const std::string& statisticsKey() const { return statisticsKey_; }
    const std::string& statisticsGraphTitle() const { return statisticsGraphTitle_; }
    int64_t statisticsGraphSort() const { return statisticsGraphSort_; }
    bool lockStatisticsView() const { return lockStatisticsView_; }
    bool autoSwitchStatisticsView() const { return autoSwitchStatisticsView_; }
    // The pie's counts and "<value> (<count>)" labels (empty when nothing was counted); the bars' counts and
    // values (one empty bar of 0 when nothing was counted).
    const std::vector<double>& statisticsPieValues() const { return statisticsPieValues_; }
    const std::vector<std::string>& statisticsPieTexts() const { return statisticsPieTexts_; }
    const std::vector<double>& statisticsBarValues() const { return statisticsBarValues_; }
    const std::vector<std::string>& statisticsBarTexts() const { return statisticsBarTexts_; }

private:
    void count(const std::string& folderKey);

    CBDocument& document_;
    CBApplicationDelegate& delegate_;
    Host host_;
    std::string statisticsKey_;
    std::string statisticsGraphTitle_;
    int64_t statisticsGraphSort_ = 0;
    std::vector<double> statisticsPieValues_, statisticsBarValues_;
    std::vector<std::string> statisticsPieTexts_, statisticsBarTexts_;
    std::vector<std::string> statsMenuItemKeys_;
    bool lockStatisticsView_ = false;
    bool autoSwitchStatisticsView_ = true;
    // The counting tree exists only while one computation runs.
    bool counting_ = false;
};

}  // namespace trovex
