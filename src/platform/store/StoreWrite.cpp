#include "platform/store/StoreWrite.h"

#include <algorithm>

#include "platform/store/EntityDescription.h"
#include "platform/store/RelationshipDescription.h"

namespace trovex::platform {

void StoreWrite::takeCopies() {
    ownValues_.clear();
    // Reserved first: the rows point at these vectors, which must not move once pointed at.
    ownValues_.reserve(inserts.size() + updates.size());
    auto own = [this](const EntityDescription& entity, const std::vector<Value>*& values) {
        std::vector<Value>& copy = ownValues_.emplace_back();
        copy.resize(values->size());
        for (const AttributeDescription* a : entity.attributes())
            if (!a->transient && a->index < values->size()) copy[a->index] = (*values)[a->index];
        values = &copy;
    };
    for (Insert& row : inserts) own(*row.entity, row.values);
    for (Update& row : updates) own(*row.entity, row.values);
}

bool StoreWrite::apply(SQLiteStore& store, StoreError* error) const {
    // The rows in pieces, so that few are handed over at once.
    constexpr size_t kRowsAtOnce = 2048;
    std::vector<SQLiteStore::RowToInsert> rows;
    rows.reserve(std::min(kRowsAtOnce, inserts.size()));
    for (size_t first = 0; first < inserts.size(); first += kRowsAtOnce) {
        rows.clear();
        const size_t end = std::min(inserts.size(), first + kRowsAtOnce);
        for (size_t i = first; i < end; ++i) {
            const Insert& row = inserts[i];
            rows.push_back({row.entity, row.primaryKey, row.values, insertToOneKeys.data() + row.toOneKeysAt});
        }
        if (!store.insertRows(rows, error)) return false;
    }
    for (const Update& row : updates) {
        const bool written =
            row.wholeRow ? store.updateRow(*row.entity, row.primaryKey, *row.values, row.toOneKeys, error)
                         : row.columns.empty() || store.updateColumns(*row.entity, row.primaryKey, *row.values,
                                                                      row.toOneKeys, row.columns, error);
        if (!written) return false;
    }
    for (const AddedLinks& added : insertedLinks)
        if (!added.links.empty() && !store.insertLinks(*added.relationship, added.links, error)) return false;
    for (const LinkChange& change : updatedLinks) {
        const bool written =
            change.replace ? store.replaceLinks(*change.replaced.relationship, change.replaced.source,
                                                change.replaced.destinations, error)
                           : store.insertLinks(*change.added.relationship, change.added.links, error);
        if (!written) return false;
    }
    for (const Removal& removal : removals)
        if (!store.deleteLinksOf(*removal.entity, removal.primaryKey, error) ||
            !store.deleteRow(*removal.entity, removal.primaryKey, error))
            return false;
    return true;
}

}  // namespace trovex::platform
