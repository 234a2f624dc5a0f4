#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace trovex {

namespace platform {
class SQLiteStore;
}  // namespace platform

// The front covers the cloud holds that this database could not download yet (a transfer cut or refused, a disk
// that would not take the file): each item's cloud form by its sync key, in the store's table of its own
// (CBModel::kCloudCoversToFetchTable). Every sync fetches them again until they arrive, and while one waits the
// item's older cover here is never sent up over it. Any thread; a store that cannot keep them keeps none.
class CBCloudCoversToFetch {
public:
    explicit CBCloudCoversToFetch(std::shared_ptr<platform::SQLiteStore> store) : store_(std::move(store)) {}

    // (sync key, cloud form) of every cover still to fetch.
    std::vector<std::pair<std::string, std::string>> waiting() const;
    bool isWaiting(const std::string& key) const;
    // The entry kept for the item, as keep wrote it; nullopt when none waits.
    std::optional<std::string> keptText(const std::string& key) const;
    // localFrontCoverSize: the size of the item's own front cover when the cloud's was kept waiting, so that a cover
    // the person sets afterwards is told from it.
    void keep(const std::string& key, const std::string& cloudXML, int64_t localFrontCoverSize) const;
    // The size kept with an entry's text; nullopt for an entry kept without one (by an earlier version).
    static std::optional<int64_t> localFrontCoverSizeWhenKept(const std::string& kept);
    void forget(const std::string& key) const;

private:
    std::shared_ptr<platform::SQLiteStore> store_;
};

}  // namespace trovex
