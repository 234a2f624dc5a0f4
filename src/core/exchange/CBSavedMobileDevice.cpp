/*
 * Remembers which items a phone holds and works out from that what the next update must send.
 * lastExport reads the record from the document's preferences, calculateChanges walks it beside
 * the chosen items, resolveTickedRows picks the rows marked for processing, and recordExport folds
 * the delivered result back in. The steps talk through a row's sync status: 1 for a new item, 2
 * for an edited one, 3 for a delete, 0 once recorded. Both merging walks need their two lists in
 * ascending UniqueID order. Rows are shared pointers, so a status set through one list shows in
 * the others holding that row.
 */
#include "core/exchange/CBSavedMobileDevice.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "core/document/CBDocument.h"
#include "core/model/CBCollectible.h"
#include "core/model/CBSyncCollectible.h"
#include "core/support/CBDebugger.h"

namespace trovex {

using platform::Value;

namespace {

// Written by archive and demanded by unarchive; with another text here, records already stored
// would no longer be read.
constexpr const char* kRecordClass = "CBSavedMobileDevice";

int64_t rowID(const CBSyncCollectible& row) { return row.uniqueID().integerValue(); }

void sortRows(CBSyncRows& rows) {
    std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return rowID(*a) < rowID(*b); });
}

std::string idList(const CBSyncRows& rows) {
    std::string out;
    for (const auto& row : rows) out += (out.empty() ? "" : ", ") + std::to_string(rowID(*row));
    return "(" + out + ")";
}

// The result shares its rows with the list passed in, so a change to a row here is seen there too.
CBSyncRows ticked(const CBSyncRows& rows, uint64_t status) {
    CBSyncRows out;
    for (const auto& row : rows)
        if (row->syncStatus() == status && row->toProcess()) out.push_back(row);
    return out;
}

// The item's LastEditDate as a row keeps it; nullopt when the item has none.
std::optional<double> editStamp(const platform::ManagedObject& item) {
    Value edited = item.valueForKey("LastEditDate");
    return edited.isDate() ? std::optional(edited.date().timeIntervalSince1970()) : std::nullopt;
}

// A new row for an item the phone is sent, with the edit it was sent with.
std::shared_ptr<CBSyncCollectible> sentRow(const platform::ManagedObject& item) {
    auto* collectible = dynamic_cast<const CBCollectible*>(&item);
    std::shared_ptr<CBSyncCollectible> row = collectible ? collectible->generateExportInfo() : nullptr;
    if (row) row->setSentEditStamp(editStamp(item));
    return row;
}

// Whether the item was edited after the phone got the row's version. A row that knows the edit it was sent with
// compares that edit alone: any edit since gives the item another date, whichever way either clock was off. A row of
// an older record only has the transfer's date, kept to whole seconds, so both are compared at seconds (an item
// edited in the second of the transfer went with it); an item without an edit date counts as unchanged.
bool editedSince(const CBSyncCollectible& row, const platform::ManagedObject& item, platform::Date lastExport) {
    const std::optional<double> edited = editStamp(item);
    if (row.hasSentEditStamp()) return edited != row.sentEditStamp();
    // Edited at 100.9 with a transfer at 100.2 gives 100 > 100, so unchanged; an edit at 101.0
    // gives 101 > 100 and counts as an update.
    return edited && std::floor(*edited) > std::floor(lastExport.timeIntervalSince1970());
}

// Stored under the record's own idString, so that must come from idStringForHost or lastExport
// will not find the record again.
void store(CBDocument& document, const CBSavedMobileDevice& record) {
    document.setPreference(record.archive(), record.idString);
}

}  // namespace

Value CBSavedMobileDevice::archive() const {
    Value::Array rows;
    for (const auto& row : syncArray) rows.emplace_back(row->encodeWithCoder());
    return Value(Value::Dictionary{{CBSyncCollectible::kClassKey, Value(std::string(kRecordClass))},
                                   {"idString", Value(idString)},
                                   {"lastExportDate", Value(lastExportDate)},
                                   {"syncArray", Value(std::move(rows))}});
}

// Takes either the whole record or nothing: a missing key, a wrong type or a single undecodable
// row gives nullopt.
std::optional<CBSavedMobileDevice> CBSavedMobileDevice::unarchive(const Value& archive) {
    if (!archive.isDictionary()) return std::nullopt;
    const Value::Dictionary& d = archive.dictionary();
    auto field = [&d](const char* key) -> const Value* {
        auto found = d.find(key);
        return found == d.end() ? nullptr : &found->second;
    };
    const Value* kind = field(CBSyncCollectible::kClassKey);
    const Value* id = field("idString");
    const Value* date = field("lastExportDate");
    const Value* rows = field("syncArray");
    // The null checks stand before each dereference, as field gives a null pointer for an absent
    // key.
    if (!kind || kind->stringValue() != kRecordClass || !id || !id->isString() || !date || !date->isDate() || !rows ||
        !rows->isArray())
        return std::nullopt;
    CBSavedMobileDevice record;
    record.idString = id->string();
    record.lastExportDate = date->date();
    for (const Value& row : rows->array()) {
        // Skipping just the bad row would make calculateChanges take its item for one the phone
        // lacks and list it as an insert.
        if (!row.isDictionary()) return std::nullopt;
        std::shared_ptr<CBSyncCollectible> decoded = CBSyncCollectible::decode(row.dictionary());
        if (!decoded) return std::nullopt;
        record.syncArray.push_back(std::move(decoded));
    }
    return record;
}

std::optional<CBSavedMobileDevice> CBSavedMobileDevice::lastExport(const CBDocument& document,
                                                                   const std::string& hostName) {
    return unarchive(document.preferenceForKey(idStringForHost(hostName)));
}

// Walks two sorted lists side by side. With stored rows 1, 2, 4 and items 2, 3, 4, row 1 becomes a
// delete, 2 is compared by edit, 3 becomes an insert and 4 is compared by edit.
CBSyncRows calculateChanges(std::vector<platform::ManagedObjectPtr> items, const CBSavedMobileDevice& record,
                            const std::function<void(double)>& progress) {
    auto idOf = [](const platform::ManagedObjectPtr& item) {
        auto* collectible = dynamic_cast<CBCollectible*>(item.get());
        return collectible ? collectible->uniqueIDValue() : 0;
    };
    // The walk pairs one stored row with one item, so of two items with the same id the second
    // finds no partner and is listed as an insert.
    std::stable_sort(items.begin(), items.end(), [&](const auto& a, const auto& b) { return idOf(a) < idOf(b); });
    CBSyncRows old = record.syncArray;
    sortRows(old);
    const double total = static_cast<double>(old.size() + items.size());
    size_t o = 0;
    size_t i = 0;
    CBSyncRows changes;
    auto report = [&] {
        // An equal pair moves both indexes, so with 3 rows and 3 items the first match reports 2
        // of 6, about 33. The check on total avoids dividing by zero when both lists are empty.
        if (progress && total > 0) progress(static_cast<double>(o + i) / total * 100);
    };
    auto insert = [&](const platform::ManagedObjectPtr& item) {
        std::shared_ptr<CBSyncCollectible> row = sentRow(*item);
        // An item that yields no export row, such as one that is not a CBCollectible, is left out
        // of the list.
        if (!row) return;
        row->setSyncStatus(1);
        changes.push_back(row);
    };
    while (o < old.size() && i < items.size()) {
        const int64_t stored = rowID(*old[o]);
        const int64_t current = idOf(items[i]);
        if (stored == current) {
            if (editedSince(*old[o], *items[i], record.lastExportDate)) {
                // The stored row goes into the list on a copy of its own that carries the edit now sent; the record
                // takes that edit only once the update is delivered.
                std::shared_ptr<CBSyncCollectible> row = CBSyncCollectible::decode(old[o]->encodeWithCoder());
                if (!row) row = old[o];
                row->setSentEditStamp(editStamp(*items[i]));
                row->setSyncStatus(2);
                changes.push_back(row);
            }
            ++o;
            ++i;
        } else if (stored < current) {
            // This row is the record's own, not a copy, so the status changes in the caller's
            // record as well.
            old[o]->setSyncStatus(3);
            changes.push_back(old[o]);
            ++o;
        } else {
            insert(items[i]);
            ++i;
        }
        report();
    }
    // At most one of the two closing loops has work. Stored rows left over have no item and become
    // deletes, so an empty item list deletes everything the record holds.
    for (; o < old.size(); ++o, report()) {
        old[o]->setSyncStatus(3);
        changes.push_back(old[o]);
    }
    for (; i < items.size(); ++i, report()) insert(items[i]);
    return changes;
}

// Inserts and updates are reduced to ids, while deletes stay whole rows. Rows that are not marked
// for processing appear in none of the three.
CBResolvedChanges resolveTickedRows(const CBSyncRows& changes) {
    CBResolvedChanges resolved;
    for (const auto& row : ticked(changes, 1)) resolved.insertIDs.push_back(rowID(*row));
    for (const auto& row : ticked(changes, 2)) resolved.updateIDs.push_back(rowID(*row));
    resolved.deletes = ticked(changes, 3);
    return resolved;
}

void recordExport(CBDocument& document, const std::string& hostName,
                  const std::vector<platform::ManagedObjectPtr>& items, const CBSyncRows& changes, bool update) {
    // A replace builds its record from the items alone and does not read the change list; whatever
    // was stored for this host is overwritten.
    if (!update) {
        CB_DEBUG("Overwrite last");
        CBSavedMobileDevice record;
        record.idString = CBSavedMobileDevice::idStringForHost(hostName);
        record.lastExportDate = platform::Date::now();
        for (const auto& item : items)
            if (std::shared_ptr<CBSyncCollectible> row = sentRow(*item)) {
                row->setSyncStatus(0);
                record.syncArray.push_back(row);
            }
        store(document, record);
        return;
    }
    // Decoded afresh from the preferences, so the changes made below reach the document only
    // through the store call at the end.
    std::optional<CBSavedMobileDevice> record = CBSavedMobileDevice::lastExport(document, hostName);
    if (!record) {
        CB_DEBUG("Error!");
        return;
    }
    CB_DEBUG("Recording changes");
    record->lastExportDate = platform::Date::now();
    CBSyncRows inserts = ticked(changes, 1);
    CBSyncRows deletes = ticked(changes, 3);
    // A delivered update: the phone now holds the edit its row was sent with. An unticked one keeps the stored
    // edit and is offered again.
    std::map<int64_t, std::shared_ptr<CBSyncCollectible>> updated;
    // The rows of the change list are other objects than those just decoded, so the two are
    // matched by UniqueID.
    for (const auto& row : ticked(changes, 2)) updated[rowID(*row)] = row;
    for (const auto& row : record->syncArray)
        if (auto sent = updated.find(rowID(*row)); sent != updated.end() && sent->second->hasSentEditStamp())
            row->setSentEditStamp(sent->second->sentEditStamp());
    CB_DEBUG("Inserts: " + idList(inserts));
    CB_DEBUG("Deletes: " + idList(deletes));
    // Copies the stored rows except the deleted ones. With stored 1, 2, 5 and deletes 2, 3, row 1
    // is kept, 2 is dropped, 3 matches nothing and is passed over, and 5 is kept by the closing
    // loop.
    CBSyncRows stored = record->syncArray;
    sortRows(stored);
    sortRows(deletes);
    CBSyncRows kept;
    size_t s = 0;
    size_t d = 0;
    while (s < stored.size() && d < deletes.size()) {
        const int64_t storedID = rowID(*stored[s]);
        const int64_t deletedID = rowID(*deletes[d]);
        if (storedID == deletedID) {
            ++s;
            ++d;
        } else if (deletedID < storedID) {
            // A delete without a stored row has nothing to remove; it is logged and skipped, and
            // the stored row stays in place for the next comparison.
            CB_DEBUG("Things are going wrong!!! Check it out asap");
            ++d;
        } else {
            kept.push_back(stored[s++]);
        }
    }
    // Deletes still left here have ids above every stored one, so they are only logged.
    for (; d < deletes.size(); ++d) CB_DEBUG("Things are going wrong!");
    for (; s < stored.size(); ++s) kept.push_back(stored[s]);
    // The inserts go in front, so the stored array need not be in id order: insert 9 with kept 1
    // and 5 gives 9, 1, 5. Readers that need the order sort for themselves.
    CBSyncRows result = inserts;
    result.insert(result.end(), kept.begin(), kept.end());
    // The inserted rows are shared with the caller's change list, so their status becomes 0 there
    // too and resolving that list again would no longer find them.
    for (const auto& row : result) row->setSyncStatus(0);
    CB_DEBUG("AFTER:");
    CB_DEBUG("Inserts: " + idList(inserts));
    CB_DEBUG("Deletes: " + idList(deletes));
    CB_DEBUG("LastExp: " + idList(kept));
    CB_DEBUG("Results: " + idList(result));
    record->syncArray = std::move(result);
    store(document, *record);
}

}  // namespace trovex
