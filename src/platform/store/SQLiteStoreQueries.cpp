#include "platform/store/SQLiteStore.h"

#include <sqlite3.h>

#include "platform/store/SQLiteStoreSql.h"

// Questions the store answers in SQL without handing over whole rows.

namespace trovex::platform {

using namespace sqlite_sql;

bool SQLiteStore::readHighestThrough(const EntityDescription& entity, const RelationshipDescription& toOne,
                                     const AttributeDescription& attribute, size_t limit,
                                     const std::function<void(const HighestValue&)>& sink, StoreError* error) {
    const EntityMap& map = entityMaps_[entity.entityIndex()];
    const Table& t = tables_[map.table];
    int keyColumn = toOne.index < map.relationshipColumn.size() ? map.relationshipColumn[toOne.index] : -1;
    if (keyColumn < 0 || !toOne.destination) return fail(error, "No key column for " + toOne.name);
    const EntityMap& destinationMap = entityMaps_[toOne.destination->entityIndex()];
    const Table& d = tables_[destinationMap.table];
    int valueColumn =
        attribute.index < destinationMap.attributeColumn.size() ? destinationMap.attributeColumn[attribute.index] : -1;
    if (valueColumn < 0) return fail(error, "No column for " + attribute.name);
    const std::vector<const EntityDescription*> family = entity.selfAndDescendants();
    const std::vector<const EntityDescription*> destinations = toOne.destination->selfAndDescendants();
    // Read as the attribute's integer slot reads it, whatever the file keeps in the column.
    const std::string value = "CAST(d." + sqlName(d.columns[static_cast<size_t>(valueColumn)].name) + " AS INTEGER)";
    const std::string sql =
        "SELECT t.\"_pk\", d.\"_pk\", " + value + " FROM " + sqlName(t.name) + " AS t JOIN " + sqlName(d.name) +
        " AS d ON d.\"_pk\" = t." + sqlName(t.columns[static_cast<size_t>(keyColumn)].name) +
        " WHERE t.\"_entity\" IN (" + placeholders(family.size()) + ") AND t." +
        sqlName(t.columns[static_cast<size_t>(keyColumn)].name) + " IS NOT NULL AND d.\"_entity\" IN (" +
        placeholders(destinations.size()) + ") AND d." + sqlName(d.columns[static_cast<size_t>(valueColumn)].name) +
        " IS NOT NULL ORDER BY " + value + " DESC, t.\"_pk\" LIMIT ?";
    sqlite3_stmt* s = statement(sql, error);
    if (!s) return false;
    int parameter = 1;
    for (const EntityDescription* e : family) sqlite3_bind_int64(s, parameter++, entityMaps_[e->entityIndex()].number);
    for (const EntityDescription* e : destinations)
        sqlite3_bind_int64(s, parameter++, entityMaps_[e->entityIndex()].number);
    sqlite3_bind_int64(s, parameter, limit > 0 ? static_cast<sqlite3_int64>(limit) : -1);
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
        sink(HighestValue{sqlite3_column_int64(s, 0), sqlite3_column_int64(s, 1), sqlite3_column_int64(s, 2)});
    }
    sqlite3_reset(s);
    if (rc != SQLITE_DONE) return fail(error, "Cannot read the " + t.name + " table");
    return true;
}

}  // namespace trovex::platform
