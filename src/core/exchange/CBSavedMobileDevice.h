#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Date.h"
#include "platform/Value.h"
#include "platform/store/ManagedObject.h"

namespace trovex {

class CBDocument;
class CBSyncCollectible;

using CBSyncRows = std::vector<std::shared_ptr<CBSyncCollectible>>;

// The record of the last confirmed transfer to one phone, kept in the open database's preferences under
// "EXPORT_<host name>": when it happened and one row per item the phone holds.
struct CBSavedMobileDevice {
    std::string idString;
    platform::Date lastExportDate;
    CBSyncRows syncArray;

    static std::string idStringForHost(const std::string& hostName) { return "EXPORT_" + hostName; }

    platform::Value archive() const;
    // nullopt when the value is no such record (it then counts as no record).
    static std::optional<CBSavedMobileDevice> unarchive(const platform::Value& archive);

    // The record stored in the document for the phone; nullopt without one. Main thread.
    static std::optional<CBSavedMobileDevice> lastExport(const CBDocument& document, const std::string& hostName);
};

// What an update would send: the stored rows compared with the chosen items (both by UniqueID). Equal ids whose
// item was edited since the phone got it become updates (status 2, a copy of the stored row), stored rows without an
// item deletes (3), items without a stored row inserts (4 new rows, status 1). The list keeps the walk's order.
// progress gets the share done (0 to 100). Main thread: it reads the items.
CBSyncRows calculateChanges(std::vector<platform::ManagedObjectPtr> items, const CBSavedMobileDevice& record,
                            const std::function<void(double)>& progress = nullptr);

// The ticked rows of a change list: the ids to insert and to update, and the rows to delete.
struct CBResolvedChanges {
    std::vector<int64_t> insertIDs;
    std::vector<int64_t> updateIDs;
    CBSyncRows deletes;
    bool empty() const { return insertIDs.empty() && updateIDs.empty() && deletes.empty(); }
};
CBResolvedChanges resolveTickedRows(const CBSyncRows& changes);

// After a confirmed upload: a replace stores a new record of the exported items; an update merges the ticked
// inserts and deletes of the change list into the stored record (nothing is stored when there is none). Main
// thread: it writes the document's preferences.
void recordExport(CBDocument& document, const std::string& hostName,
                  const std::vector<platform::ManagedObjectPtr>& items, const CBSyncRows& changes, bool update);

}  // namespace trovex
