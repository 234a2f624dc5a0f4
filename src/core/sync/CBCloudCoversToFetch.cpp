/*
 * Keeps front covers still to be downloaded as texts in one table of the SQLite store, one entry
 * per sync key. An entry is a small XML comment holding the size of the local front cover,
 * directly followed by the item's cloud form. Writing and removing go through keep and forget, and
 * the reading methods hand the text back with the size still in front, to be parsed by
 * localFrontCoverSizeWhenKept. The object holds no state but the store pointer: without a store,
 * reads come back empty and writes do nothing.
 */
#include "core/sync/CBCloudCoversToFetch.h"

#include <charconv>
#include <string_view>

#include "core/model/CBModel.h"
#include "core/support/CBDebugger.h"
#include "platform/store/SQLiteStore.h"

namespace trovex {

std::vector<std::pair<std::string, std::string>> CBCloudCoversToFetch::waiting() const {
    if (!store_) return {};
    platform::StoreError error;
    // A failed read is only logged, so an empty list can also mean that the table could not be
    // read.
    auto covers = store_->keyedTexts(CBModel::kCloudCoversToFetchTable, &error);
    if (error.code != platform::StoreError::None) CB_DEBUG("Covers to fetch not read: " + error.message);
    return covers;
}

bool CBCloudCoversToFetch::isWaiting(const std::string& key) const {
    if (!store_ || key.empty()) return false;
    return store_->keyedText(CBModel::kCloudCoversToFetchTable, key).has_value();
}

namespace {

// Written in front of the cloud form, as a comment its readers pass over.
constexpr std::string_view kLocalSizeOpening = "<!--local front cover size ";
constexpr std::string_view kLocalSizeClosing = "-->";

}  // namespace

void CBCloudCoversToFetch::keep(const std::string& key, const std::string& cloudXML,
                                int64_t localFrontCoverSize) const {
    if (!store_ || key.empty() || cloudXML.empty()) return;
    // The size goes first, in decimal, so that localFrontCoverSizeWhenKept can read it without
    // parsing the cloud form behind it.
    const std::string kept = std::string(kLocalSizeOpening) + std::to_string(localFrontCoverSize) +
                             std::string(kLocalSizeClosing) + cloudXML;
    platform::StoreError error;
    if (!store_->setKeyedText(CBModel::kCloudCoversToFetchTable, key, kept, &error))
        CB_DEBUG("Cover to fetch not kept: " + error.message);
}

std::optional<std::string> CBCloudCoversToFetch::keptText(const std::string& key) const {
    if (!store_ || key.empty()) return std::nullopt;
    return store_->keyedText(CBModel::kCloudCoversToFetchTable, key);
}

void CBCloudCoversToFetch::forget(const std::string& key) const {
    if (!store_ || key.empty()) return;
    platform::StoreError error;
    // Setting no text is what removes the entry from the table.
    if (!store_->setKeyedText(CBModel::kCloudCoversToFetchTable, key, std::nullopt, &error))
        CB_DEBUG("Cover to fetch not removed: " + error.message);
}

}  // namespace trovex

namespace trovex {

std::optional<int64_t> CBCloudCoversToFetch::localFrontCoverSizeWhenKept(const std::string& kept) {
    // With a start position of 0, rfind can match only at the very beginning, which makes this a
    // prefix test.
    if (kept.rfind(kLocalSizeOpening, 0) != 0) return std::nullopt;
    const size_t end = kept.find(kLocalSizeClosing, kLocalSizeOpening.size());
    if (end == std::string::npos) return std::nullopt;
    int64_t size = 0;
    const char* first = kept.data() + kLocalSizeOpening.size();
    const char* last = kept.data() + end;
    // The number must reach right up to the closing mark: "512" gives 512, while "512x" stops at
    // the x and gives nullopt.
    if (std::from_chars(first, last, size).ptr != last) return std::nullopt;
    return size;
}

}  // namespace trovex
