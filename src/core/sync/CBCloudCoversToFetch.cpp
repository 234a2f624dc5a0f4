#include "core/sync/CBCloudCoversToFetch.h"

#include "core/model/CBModel.h"
#include "core/support/CBDebugger.h"
#include "platform/store/SQLiteStore.h"

namespace trovex {

std::vector<std::pair<std::string, std::string>> CBCloudCoversToFetch::waiting() const {
    if (!store_) return {};
    platform::StoreError error;
    auto covers = store_->keyedTexts(CBModel::kCloudCoversToFetchTable, &error);
    if (error.code != platform::StoreError::None) CB_DEBUG("Covers to fetch not read: " + error.message);
    return covers;
}

bool CBCloudCoversToFetch::isWaiting(const std::string& key) const {
    if (!store_ || key.empty()) return false;
    return store_->keyedText(CBModel::kCloudCoversToFetchTable, key).has_value();
}

void CBCloudCoversToFetch::keep(const std::string& key, const std::string& cloudXML) const {
    if (!store_ || key.empty() || cloudXML.empty()) return;
    platform::StoreError error;
    if (!store_->setKeyedText(CBModel::kCloudCoversToFetchTable, key, cloudXML, &error))
        CB_DEBUG("Cover to fetch not kept: " + error.message);
}

void CBCloudCoversToFetch::forget(const std::string& key) const {
    if (!store_ || key.empty()) return;
    platform::StoreError error;
    if (!store_->setKeyedText(CBModel::kCloudCoversToFetchTable, key, std::nullopt, &error))
        CB_DEBUG("Cover to fetch not removed: " + error.message);
}

}  // namespace trovex
