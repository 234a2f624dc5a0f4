#include <sqlite3.h>

#include <algorithm>
#include <map>

#include "platform/store/SQLiteStore.h"
#include "platform/store/SQLiteStoreSql.h"

// The rows of several relationships that keep their keys in one column, read together.

namespace trovex::platform {

using namespace sqlite_sql;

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
    for (const RelationshipDescription* rel : rels)
        if (!sharesKeyColumn(*rels.front(), *rel)) return fail(error, "The relationships do not share a key column");
    const EntityMap& map = entityMaps_[rels.front()->entity->entityIndex()];
    const Table& t = tables_[map.table];
    std::map<int64_t, const EntityDescription*> byNumber;
    for (const RelationshipDescription* rel : rels)
        for (const EntityDescription* e : rel->entity->selfAndDescendants())
            byNumber[entityMaps_[e->entityIndex()].number] = e;
    std::string kinds;
    for (const auto& [number, entity] : byNumber) kinds += (kinds.empty() ? "" : ", ") + std::to_string(number);
    // As readRowsPointingToAny: the unary "+" keeps the planner on the key column's index, in whose order the rows
    // come.
    const std::string keyColumn =
        sqlName(t.columns[static_cast<size_t>(map.relationshipColumn[rels.front()->index])].name);
    const std::string head = selectEveryColumn(t) + " WHERE +\"_entity\" IN (" + kinds + ") AND " + keyColumn + " IN (";
    const std::string order = ") ORDER BY " + keyColumn + ", \"_pk\"";
    const size_t chunk = keysPerStatement();
    Row row;
    for (size_t first = 0; first < destinationKeys.size(); first += chunk) {
        const size_t n = std::min(chunk, destinationKeys.size() - first);
        sqlite3_stmt* s = statement(head + placeholders(n) + order, error);
        if (!s) return false;
        for (size_t i = 0; i < n; ++i) sqlite3_bind_int64(s, static_cast<int>(i) + 1, destinationKeys[first + i]);
        if (readSelectedRows(s, byNumber, entityMaps_, t, row, sink) != SQLITE_DONE)
            return fail(error, "Cannot read the " + t.name + " table");
    }
    return true;
}

}  // namespace trovex::platform
