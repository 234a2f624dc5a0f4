#pragma once

#include <memory>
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
    void keep(const std::string& key, const std::string& cloudXML) const;
    void forget(const std::string& key) const;

private:
    std::shared_ptr<platform::SQLiteStore> store_;
};

}  // namespace trovex
