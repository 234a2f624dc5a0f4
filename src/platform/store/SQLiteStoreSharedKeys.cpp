/*
 * Reads, in one pass, the rows that refer to given destination keys through any of several to-one
 * relationships kept in the same column of the same table. The relationships are first checked for
 * that shared column, then one SELECT is built for their entities and run once for each chunk of
 * keys. Each row is decoded by the mapping of its own entity and handed to the sink.
 */
#include <sqlite3.h>

#include <algorithm>
#include <map>

#include "platform/store/SQLiteStore.h"
#include "platform/store/SQLiteStoreSql.h"

// The rows of several relationships that keep their keys in one column, read together.

namespace trovex::platform {

using namespace sqlite_sql;

// Each column number is looked up in the entity's own map. A negative number means no column, so
// without the check on ca two unmapped relationships of one table would compare equal.
bool SQLiteStore::sharesKeyColumn(const RelationshipDescription& a, const RelationshipDescription& b) const {
    if (!a.isToOne() || !b.isToOne() || !a.entity || !b.entity) return false;
    const EntityMap& ma = entityMaps_[a.entity->entityIndex()];
    const EntityMap& mb = entityMaps_[b.entity->entityIndex()];
    const int ca = ma.relationshipColumn[a.index];
    return ca >= 0 && ma.table == mb.table && ca == mb.relationshipColumn[b.index];
}

bool SQLiteStore::readRowsPointingToAnyOf(const std::vector<const RelationshipDescription*>& rels,
                                          const std::vector<int64_t>& destinationKeys,
                                          const std::function<void(Row&)>& sink, StoreError* error) {
    if (rels.empty() || destinationKeys.empty()) return true;
    // The first relationship is compared with itself too, which rejects a lone one that is to-many
    // or has no column.
    for (const RelationshipDescription* rel : rels)
        if (!sharesKeyColumn(*rels.front(), *rel)) return fail(error, "The relationships do not share a key column");
    const EntityMap& map = entityMaps_[rels.front()->entity->entityIndex()];
    const Table& t = tables_[map.table];
    std::map<int64_t, const EntityDescription*> byNumber;
    // Descendants are included because their rows can hold the inherited relationship; an entity
    // reached through two relationships is entered once.
    for (const RelationshipDescription* rel : rels)
        for (const EntityDescription* e : rel->entity->selfAndDescendants())
            byNumber[entityMaps_[e->entityIndex()].number] = e;
    std::string kinds;
    for (const auto& [number, entity] : byNumber) kinds += (kinds.empty() ? "" : ", ") + std::to_string(number);
    // Only the columns these entities use: the table's other columns (most of its hundred and more, kept for the
    // other entities) would each be decoded for every row read.
    std::vector<int> position(t.columns.size(), -1);
    std::string columns;
    // Result columns 0 and 1 are the key and the entity number. If only table columns 3 and 7 are
    // used, position[3] becomes 2 and position[7] becomes 3.
    int next = 2;
    for (size_t c = 0; c < t.columns.size(); ++c) {
        for (const auto& [number, entity] : byNumber) {
            const EntityMap& m = entityMaps_[entity->entityIndex()];
            if (m.columnSlot[c] == -1) continue;
            position[c] = next++;
            columns += ", " + sqlName(t.columns[c].name);
            break;
        }
    }
    // As readRowsPointingToAny: the unary "+" keeps the planner on the key column's index, in whose order the rows
    // come.
    const std::string keyColumn =
        sqlName(t.columns[static_cast<size_t>(map.relationshipColumn[rels.front()->index])].name);
    const std::string head = "SELECT \"_pk\", \"_entity\"" + columns + " FROM " + sqlName(t.name) +
                             " WHERE +\"_entity\" IN (" + kinds + ") AND " + keyColumn + " IN (";
    const std::string order = ") ORDER BY " + keyColumn + ", \"_pk\"";
    const size_t chunk = keysPerStatement();
    Row row;
    // The order holds within a chunk only, and a key repeated in two chunks has its rows read
    // twice.
    for (size_t first = 0; first < destinationKeys.size(); first += chunk) {
        const size_t n = std::min(chunk, destinationKeys.size() - first);
        sqlite3_stmt* s = statement(head + placeholders(n) + order, error);
        if (!s) return false;
        for (size_t i = 0; i < n; ++i) sqlite3_bind_int64(s, static_cast<int>(i) + 1, destinationKeys[first + i]);
        int rc;
        while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
            auto it = byNumber.find(sqlite3_column_int64(s, 1));
            if (it == byNumber.end()) continue;
            const EntityDescription& e = *it->second;
            const EntityMap& m = entityMaps_[e.entityIndex()];
            row.entity = &e;
            row.primaryKey = sqlite3_column_int64(s, 0);
            row.values.assign(e.attributes().size(), Value());
            // A NULL key column reads as 0, the same as a relationship without a column.
            row.toOneKeys.assign(e.relationships().size(), 0);
            for (size_t i = 0; i < m.attributeColumn.size(); ++i)
                if (int c = m.attributeColumn[i]; c >= 0)
                    row.values[i] =
                        columnValue(s, position[static_cast<size_t>(c)], t.columns[static_cast<size_t>(c)].type);
            for (size_t i = 0; i < m.relationshipColumn.size(); ++i)
                if (int c = m.relationshipColumn[i]; c >= 0)
                    row.toOneKeys[i] = sqlite3_column_int64(s, position[static_cast<size_t>(c)]);
            // The same Row is refilled for the next result, so a sink that keeps it must copy it
            // or move it out.
            sink(row);
        }
        sqlite3_reset(s);
        if (rc != SQLITE_DONE) return fail(error, "Cannot read the " + t.name + " table");
    }
    return true;
}

}  // namespace trovex::platform
