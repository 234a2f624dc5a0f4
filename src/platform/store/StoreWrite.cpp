/*
 * Carries out a prepared save against the store, and can first detach its rows from the value
 * vectors they point at. After takeCopies, inserted rows live as sparse copies that apply spreads
 * out again piece by piece, while updated rows point at full copies. apply writes inserts,
 * updates, links and removals in that order and stops at the first failure, leaving the
 * transaction itself to the caller.
 */
#include "platform/store/StoreWrite.h"

#include <algorithm>

#include "platform/store/EntityDescription.h"
#include "platform/store/RelationshipDescription.h"

namespace trovex::platform {

// Reads through the rows' pointers, so it has to run while the source values still exist, and once
// per write: afterwards an insert no longer has a pointer to read from.
void StoreWrite::takeCopies() {
    insertCopies_.clear();
    insertCopies_.reserve(inserts.size());
    for (Insert& row : inserts) {
        SetValues& copy = insertCopies_.emplace_back();
        copy.slotCount = row.values->size();
        for (const AttributeDescription* a : row.entity->attributes())
            if (!a->transient && a->index < copy.slotCount && !(*row.values)[a->index].isNull())
                copy.values.emplace_back(a->index, (*row.values)[a->index]);
        // The null pointer tells apply to take this row from insertCopies_ at the same index.
        row.values = nullptr;
    }
    updateCopies_.clear();
    // Reserved first: the rows point at these vectors, which must not move once pointed at.
    updateCopies_.reserve(updates.size());
    for (Update& row : updates) {
        // Full size, unlike an insert's copy, so apply can hand it to the store as it is; slots
        // not copied stay null.
        std::vector<Value>& copy = updateCopies_.emplace_back(row.values->size());
        for (const AttributeDescription* a : row.entity->attributes())
            if (!a->transient && a->index < copy.size()) copy[a->index] = (*row.values)[a->index];
        row.values = &copy;
    }
}

bool StoreWrite::apply(SQLiteStore& store, StoreError* error) const {
    // The rows in pieces, so that few are handed over (and spread out from their copies) at once.
    // Rows of one table go several to a statement within a piece: copies are spread out in smaller pieces.
    const size_t kRowsAtOnce = insertCopies_.empty() ? 2048 : 512;
    std::vector<SQLiteStore::RowToInsert> rows;
    rows.reserve(std::min(kRowsAtOnce, inserts.size()));
    // One buffer for each row of a piece, used again by the next piece. Rows point into these
    // buffers until insertRows returns, so two rows of a piece must not share one. 1,300 copied
    // rows go as 512, 512 and 276.
    std::vector<std::vector<Value>> spread(insertCopies_.empty() ? 0 : std::min(kRowsAtOnce, inserts.size()));
    for (size_t first = 0; first < inserts.size(); first += kRowsAtOnce) {
        rows.clear();
        const size_t end = std::min(inserts.size(), first + kRowsAtOnce);
        for (size_t i = first; i < end; ++i) {
            const Insert& row = inserts[i];
            const std::vector<Value>* values = row.values;
            if (!values) {
                const SetValues& copy = insertCopies_[i];
                std::vector<Value>& full = spread[i - first];
                // Resets every slot to null first, so nothing of the previous piece's row shows
                // through where this row sets no value.
                full.assign(copy.slotCount, Value());
                for (const auto& [slot, value] : copy.values) full[slot] = value;
                values = &full;
            }
            // The to-one keys of all inserts lie in one flat array, and toOneKeysAt is where this
            // row's run begins.
            rows.push_back({row.entity, row.primaryKey, values, insertToOneKeys.data() + row.toOneKeysAt});
        }
        if (!store.insertRows(rows, error)) return false;
    }
    for (const Update& row : updates) {
        // An update with neither the whole row nor columns to write counts as written without a
        // call to the store.
        const bool written = row.wholeRow
                                 ? store.updateRow(*row.entity, row.primaryKey, *row.values, row.toOneKeys, error)
                                 : row.columns.empty() || store.updateColumns(*row.entity, row.primaryKey, *row.values,
                                                                              row.toOneKeys, row.columns, error);
        if (!written) return false;
    }
    for (const AddedLinks& added : insertedLinks)
        if (!added.links.empty() && !store.insertLinks(*added.relationship, added.links, error)) return false;
    for (const LinkChange& change : updatedLinks) {
        const bool written = change.replace ? store.replaceLinks(*change.replaced.relationship, change.replaced.source,
                                                                 change.replaced.destinations, error)
                                            : store.insertLinks(*change.added.relationship, change.added.links, error);
        if (!written) return false;
    }
    // A row's links go before the row itself.
    for (const Removal& removal : removals)
        if (!store.deleteLinksOf(*removal.entity, removal.primaryKey, error) ||
            !store.deleteRow(*removal.entity, removal.primaryKey, error))
            return false;
    return true;
}

}  // namespace trovex::platform
