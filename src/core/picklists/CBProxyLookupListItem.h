#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/CBImageKeyword.h"
#include "core/model/CBImageParam.h"
#include "platform/Object.h"
#include "platform/Value.h"
#include "platform/store/ManagedObject.h"

namespace trovex {

class CBLookupItemUsageCounts;

// One row of the pick-list manager's value table: a wrapper around one value that lets through only the keys
// the value's class declares for the manager (editLookupKeys) and rebuilds the value's sort name on every
// write. Sorting and filtering read the rows through it. A tag, which declares no keys, lets through its name
// alone and reports the number of its items as "used". Main thread only.
class CBProxyLookupListItem : public platform::Object {
public:
    explicit CBProxyLookupListItem(platform::ManagedObjectPtr item);
    static std::shared_ptr<CBProxyLookupListItem> proxyLookupListItemWithItem(platform::ManagedObjectPtr item);

    const platform::ManagedObjectPtr& item() const { return item_; }
    void setItem(platform::ManagedObjectPtr item);
    // Where "used" is read from: the counts of the whole list, shared by its rows (null: the value's own).
    void setUsageCounts(std::shared_ptr<CBLookupItemUsageCounts> counts) { usageCounts_ = std::move(counts); }

    // The keys the row lets through.
    const std::vector<std::string>& permittedKeys() const { return *keys_; }
    bool isPermittedKey(std::string_view key) const;

    // "item" answers the value itself; a permitted key the value's own; anything else null.
    platform::Value valueForKey(std::string_view key) const override;
    // Ignored for keys not permitted; otherwise the value's write, then its updateSortName.
    void setValueForKey(const platform::Value& value, std::string_view key) override;
    // Every bound cell of the row reads the value again.
    void changeValuesForAllKeyPaths();
    // Called with each key the row announced as changed (the window's model listens).
    std::function<void(const std::string& key)> didChangeValueForKey;

    // The cover search's inputs, from the value when it is a pick-list value that has them.
    std::optional<CBImageKeywords> getImageKeywords() const;
    std::optional<CBImageKeywords> getAdditionalKeywords() const;
    std::optional<CBImageParams> getImageParams() const;
    std::optional<CBImageParams> getNotificationParams() const;

    // The table's column titles and the keys they show, for the value class named (column i shows key i).
    static std::vector<std::string> editLookupColumns(std::string_view className);
    static std::vector<std::string> editLookupKeys(std::string_view className);

private:
    void announce(const std::string& key);

    platform::ManagedObjectPtr item_;
    std::shared_ptr<CBLookupItemUsageCounts> usageCounts_;
    const std::vector<std::string>* keys_ = nullptr;  // shared by the rows of one class
    bool isTag_ = false;
};

using CBProxyLookupListItemPtr = std::shared_ptr<CBProxyLookupListItem>;

}  // namespace trovex
