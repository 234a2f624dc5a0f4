/*
 * Turns a requested field into a folder key, counts the collection by it and hands the charts
 * plain arrays of labels and numbers. Requests from the list's grouping, the menu and a changed
 * sort meet in updateStatisticsWithFolderKey, which settles statisticsKey_ and the graph title
 * before count builds a temporary tree and copies its figures out. Window callbacks are optional
 * and tested before use. A stored lock takes effect only after readPreferences has run.
 */
#include "core/browse/CBStatistics.h"

#include "core/document/CBApplicationDelegate.h"
#include "core/document/CBDocument.h"
#include "core/model/CBUserDefinedField.h"
#include "core/registry/CBRegistries.h"
#include "platform/Value.h"

namespace trovex {

using platform::Value;

namespace {

constexpr std::string_view kUserFieldMetaKey = "dfUDFxUDFx";

// The search resumes behind the inserted text, so a replacement that contains the searched text is
// not replaced again. from must not be empty, or the loop would not end.
std::string replaceAll(std::string text, std::string_view from, std::string_view to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

std::vector<double> numbers(const Value& array) {
    std::vector<double> out;
    if (array.type() != Value::Type::Array) return out;
    for (const Value& value : array.array()) out.push_back(value.doubleValue());
    return out;
}

std::vector<std::string> texts(const Value& array) {
    std::vector<std::string> out;
    if (array.type() != Value::Type::Array) return out;
    for (const Value& value : array.array()) out.push_back(value.stringValue());
    return out;
}

}  // namespace

CBStatistics::CBStatistics(CBDocument& document, CBApplicationDelegate& delegate, Host host)
    : document_(document), delegate_(delegate), host_(std::move(host)) {}

void CBStatistics::readPreferences() {
    Value autoSwitch = document_.applicationPreferenceForKey(kPreferencesAutoSwitchStatisticsView);
    // A plain boolValue would not tell a missing preference from a stored false, so null is tested
    // first.
    autoSwitchStatisticsView_ = autoSwitch.isNull() || autoSwitch.boolValue();
    lockStatisticsView_ = document_.applicationPreferenceForKey(kPreferencesLockStatisticsView).boolValue();
    if (host_.setLockButtonState) host_.setLockButtonState(lockStatisticsView_);
    if (host_.setAutoSwitchButtonState) host_.setAutoSwitchButtonState(!autoSwitchStatisticsView_);
}

void CBStatistics::buildStatistics() {
    if (host_.setSpinnerShown) host_.setSpinnerShown(true);
    const CBRegistries& registries = delegate_.registries();
    std::string key = registries.defaultStatisticsFolderKey();
    std::vector<std::string> structure =
        host_.listFolderStructure ? host_.listFolderStructure() : std::vector<std::string>{};
    if (!structure.empty()) key = structure.front();
    CBFolderMetadata folder = registries.folderMetadataForKey(key);
    // While counting_ is set, a call that arrives from within the tree build starts no second
    // count, and the figures are left to the count already running.
    if (folder.metadataKey && !counting_) {
        CBFieldNameMetadata name = registries.fieldNameMetadataForMetaDataKey(*folder.metadataKey);
        // The field's caption, which the user may have changed, resolves back to its column.
        updateStatisticsWithFolderKey(name.fieldName ? *name.fieldName : *folder.metadataKey);
    }
    if (host_.setSpinnerShown) host_.setSpinnerShown(false);
}

void CBStatistics::updateStatisticsWithFolderKey(const std::string& key) {
    const CBRegistries& registries = delegate_.registries();
    const std::string fallback = registries.defaultStatisticsFolderKey();
    std::string folderKey, titleName;
    // A lock set before anything was counted has no key to hold, so the first request still goes
    // through and its key becomes the held one.
    if (lockStatisticsView_ && !statisticsKey_.empty()) {
        folderKey = titleName = statisticsKey_;
    } else if (key.empty()) {
        folderKey = fallback;
        titleName = key;
        statisticsKey_ = folderKey;
    } else {
        std::string metaKey = key;
        titleName = key;
        if (key.find(kUserFieldMetaKey) != std::string::npos) {
            // A user-defined field's key such as "dfUDFxUDFx7" becomes "UDFxUDFx7", the form the
            // lookups below use; when no field has it, the title keeps the key as given.
            metaKey = replaceAll(key, kUserFieldMetaKey, "UDFxUDFx");
            if (auto field = delegate_.findUserDefinedFieldByMetaKey(metaKey)) titleName = field->fieldName();
        } else {
            // The field name is tried before the meta key, so a text that is both counts as a
            // field name. If neither matches, the text itself goes on as the column key.
            CBFieldNameMetadata record = registries.fieldNameMetadataForFieldName(key);
            if (CBFieldNameMetadataIsNull(record)) record = registries.fieldNameMetadataForMetaDataKey(key);
            if (!CBFieldNameMetadataIsNull(record)) {
                metaKey = record.columnKey.value_or("");
                titleName = record.fieldName.value_or("");
            }
        }
        // Table columns are looked up without a leading "df", so "dfCountry" is sought as
        // "Country". A key that finds no column header falls back to the default folder key.
        if (metaKey.starts_with("df")) metaKey.erase(0, 2);
        CBTableColumnMetadata column = registries.tableColumnMetadataForKey(metaKey);
        folderKey = column.columnHeader ? *column.columnHeader : fallback;
        statisticsKey_ = folderKey;
    }
    statisticsGraphTitle_ = delegate_.currentCollectiblesName() + " by " + titleName;
    count(folderKey);
}

std::unique_ptr<CBFolderTree> CBStatistics::countingTree(CBFolderTreeSource source, const std::string& folderKey) {
    source.itemBatchSize = kCountedItemsBatchSize;
    return std::make_unique<CBFolderTree>(std::move(source), std::vector<std::string>{folderKey}, false, true);
}

void CBStatistics::count(const std::string& folderKey) {
    const bool byCount = statisticsGraphSort_ == 0;
    const char* sortKey = byCount ? "folderCount" : "folderSortName";
    std::optional<Value::Dictionary> pie, bars;
    if (host_.treeSource) {
        counting_ = true;
        std::unique_ptr<CBFolderTree> tree = countingTree(host_.treeSource(), folderKey);
        // One tree serves both charts, cut to 15 and 150 items. The results are held outside this
        // block because the tree is destroyed at its end.
        pie = tree->root().statisticsForMaxItem(kPieMaxItems, sortKey, !byCount, true);
        bars = tree->root().statisticsForMaxItem(kBarMaxItems, sortKey, !byCount, false);
        counting_ = false;
    }
    statisticsPieValues_.clear();
    statisticsPieTexts_.clear();
    if (pie) {
        statisticsPieTexts_ = texts((*pie)["texts"]);
        statisticsPieValues_ = numbers((*pie)["values"]);
    }
    if (bars) {
        statisticsBarTexts_ = texts((*bars)["textsOnly"]);
        statisticsBarValues_ = numbers((*bars)["values"]);
    } else {
        statisticsBarTexts_ = {""};
        statisticsBarValues_ = {0};
    }
    if (host_.graphsChanged) host_.graphsChanged();
}

void CBStatistics::statisticsFolderButtonDidClick(int64_t tag, const std::string& title) {
    std::string key;
    if (tag >= 0 && tag < static_cast<int64_t>(statsMenuItemKeys_.size())) key = statsMenuItemKeys_[tag];
    updateStatisticsWithFolderKey(key.empty() ? title : key);
}

void CBStatistics::setLockStatisticsView(bool lock) {
    if (lock == lockStatisticsView_) return;
    lockStatisticsView_ = lock;
    if (host_.setLockButtonState) host_.setLockButtonState(lock);
    document_.setApplicationPreference(Value(lock), kPreferencesLockStatisticsView);
}

void CBStatistics::setAutoSwitchStatisticsView(bool autoSwitch) {
    if (autoSwitch == autoSwitchStatisticsView_) return;
    autoSwitchStatisticsView_ = autoSwitch;
    // The button is on while the pane does not switch by itself.
    if (host_.setAutoSwitchButtonState) host_.setAutoSwitchButtonState(!autoSwitch);
    document_.setApplicationPreference(Value(autoSwitch), kPreferencesAutoSwitchStatisticsView);
}

void CBStatistics::setStatisticsGraphSort(int64_t sort) {
    if (sort == statisticsGraphSort_) return;
    statisticsGraphSort_ = sort;
    // A new order needs a new count, as the figures are stored already sorted and cut. With no key
    // yet, the empty text leads to the default folder key.
    updateStatisticsWithFolderKey(statisticsKey_);
}

}  // namespace trovex
