/*
 * Reads and writes the last agreed cloud form of each item in one keyed table of the store.
 * Without a store, or with an empty key, the single-item calls do nothing. Store failures go only
 * to the debug log, so callers cannot tell from the result that a write failed.
 */
#include "core/sync/CBCloudAgreedCopies.h"

#include "core/model/CBModel.h"
#include "core/support/CBDebugger.h"
#include "platform/store/SQLiteStore.h"

namespace trovex {

std::optional<std::string> CBCloudAgreedCopies::copyOf(const std::string& key) const {
    if (!store_ || key.empty()) return std::nullopt;
    platform::StoreError error;
    std::optional<std::string> copy = store_->keyedText(CBModel::kCloudAgreedCopiesTable, key, &error);
    // A missing row and a failed read both give nullopt; the error code separates them for the
    // log.
    if (!copy && error.code != platform::StoreError::None) CB_DEBUG("Agreed cloud copy not read: " + error.message);
    return copy;
}

void CBCloudAgreedCopies::keep(const std::string& key, const std::string& cloudXML) const {
    // An empty form is ignored and leaves an earlier copy in place; forget() is the way to remove
    // one.
    if (!store_ || key.empty() || cloudXML.empty()) return;
    platform::StoreError error;
    if (!store_->setKeyedText(CBModel::kCloudAgreedCopiesTable, key, cloudXML, &error))
        CB_DEBUG("Agreed cloud copy not kept: " + error.message);
}

void CBCloudAgreedCopies::keep(const std::vector<std::pair<std::string, std::string>>& copies) const {
    if (!store_ || copies.empty()) return;
    platform::StoreError error;
    if (!store_->setKeyedTexts(CBModel::kCloudAgreedCopiesTable, copies, &error))
        CB_DEBUG("Agreed cloud copies not kept: " + error.message);
}

void CBCloudAgreedCopies::forget(const std::string& key) const {
    if (!store_ || key.empty()) return;
    platform::StoreError error;
    // Passing nullopt as the text is what removes the entry.
    if (!store_->setKeyedText(CBModel::kCloudAgreedCopiesTable, key, std::nullopt, &error))
        CB_DEBUG("Agreed cloud copy not removed: " + error.message);
}

}  // namespace trovex
