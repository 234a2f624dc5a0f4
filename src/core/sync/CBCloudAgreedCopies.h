#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace trovex {

namespace platform {
class SQLiteStore;
}  // namespace platform

// Each synced item's cloud form as this database and the cloud last agreed on it (the form last uploaded or
// downloaded), by the item's sync key, kept in the store's table of its own (CBModel::kCloudAgreedCopiesTable).
// A clash is merged field by field against it. Any thread; a store that cannot keep them (read-only, or a failure)
// keeps none, and the items then clash as a whole.
class CBCloudAgreedCopies {
public:
    explicit CBCloudAgreedCopies(std::shared_ptr<platform::SQLiteStore> store) : store_(std::move(store)) {}

    // The agreed form of the item; nullopt when none is kept.
    std::optional<std::string> copyOf(const std::string& key) const;
    void keep(const std::string& key, const std::string& cloudXML) const;
    // Keeps several at once (key, cloud form), in one write.
    void keep(const std::vector<std::pair<std::string, std::string>>& copies) const;
    void forget(const std::string& key) const;

private:
    std::shared_ptr<platform::SQLiteStore> store_;
};

}  // namespace trovex
