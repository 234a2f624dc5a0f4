#include "platform/store/SQLiteStore.h"

#include <sqlite3.h>

#include <algorithm>

#include "platform/store/SQLiteStoreSql.h"

// Questions the store answers in SQL without handing over whole rows.

namespace trovex::platform {

using namespace sqlite_sql;

namespace {

// How many destination rows a walk down a value index passes before the family's own rows are sorted instead:
// a family of few rows, or of low values under many higher ones of other families, is quicker read that way.
constexpr int kHighestWalkRows = 4096;

}  // namespace

SQLiteStore::HighestWalk SQLiteStore::walkHighestThrough(const Table& t, int keyColumn, const Table& d, int valueColumn,
                                                         int ownerColumn, const std::vector<int64_t>& family,
                                                         const std::vector<int64_t>& destinations, size_t limit,
                                                         std::vector<HighestValue>& found, StoreError* error) {
    const Column& value = d.columns[static_cast<size_t>(valueColumn)];
    std::string index = valueIndexName(d, value);
    // Over the rows naming one kind of owner back, the values of every other kind are not passed on the way down.
    std::string owned;
    for (const OwnedValueIndex& o : d.ownedValueIndexes) {
        if (ownerColumn >= 0 && o.valueColumn == valueColumn && o.ownerColumn == ownerColumn) {
            index = o.name;
            owned = " AND d." + sqlName(d.columns[static_cast<size_t>(ownerColumn)].name) + " IS NOT NULL";
        }
    }
    sqlite3_stmt* s = statement("SELECT 1 FROM \"sqlite_master\" WHERE \"type\" = 'index' AND \"name\" = ?", error);
    if (!s) return HighestWalk::Failed;
    sqlite3_bind_text(s, 1, index.c_str(), -1, SQLITE_TRANSIENT);
    const bool present = sqlite3_step(s) == SQLITE_ROW;
    sqlite3_reset(s);
    if (!present) return HighestWalk::NotAnswered;  // a store opened read-only before the index was added

    // Does a row of the family name this destination row? (the kind index answers)
    const std::string key = sqlName(t.columns[static_cast<size_t>(keyColumn)].name);
    const std::string ownerSQL = "SELECT t.\"_pk\" FROM " + sqlName(t.name) + " AS t WHERE t.\"_entity\" IN (" +
                                 placeholders(family.size()) + ") AND t." + key + " = ? ORDER BY t.\"_pk\"";
    // The destination rows from the highest value down. Numbers sort below every text and blob, so the numbers
    // are walked with the index's order and the rest (which a number column seldom holds) read whole; the value
    // is read as the attribute's integer slot reads it, which keeps the numbers' order.
    const std::string column = "d." + sqlName(value.name);
    const std::string walkSQL = "SELECT d.\"_pk\", CAST(" + column + " AS INTEGER) FROM " + sqlName(d.name) +
                                " AS d INDEXED BY " + sqlName(index) + " WHERE " + column + " IS NOT NULL" + owned +
                                " AND " + column + " < '' AND +d.\"_entity\" IN (" + placeholders(destinations.size()) +
                                ") ORDER BY " + column + " DESC";
    const std::string restSQL = "SELECT d.\"_pk\", CAST(" + column + " AS INTEGER) FROM " + sqlName(d.name) +
                                " AS d INDEXED BY " + sqlName(index) + " WHERE " + column + " IS NOT NULL" + owned +
                                " AND " + column + " >= '' AND +d.\"_entity\" IN (" +
                                placeholders(destinations.size()) + ")";
    auto walk = [&](const std::string& sql, bool counted) -> HighestWalk {
        // A statement the file cannot take this way (an index it cannot use) leaves the question to the sorted read.
        StoreError unprepared;
        sqlite3_stmt* rows = statement(sql, &unprepared);
        if (!rows) return HighestWalk::NotAnswered;
        int parameter = 1;
        for (int64_t number : destinations) sqlite3_bind_int64(rows, parameter++, number);
        int passed = 0;
        size_t taken = 0;
        HighestWalk result = HighestWalk::Done;
        int rc;
        while ((rc = sqlite3_step(rows)) == SQLITE_ROW) {
            if (counted && taken >= limit) break;
            if (counted && ++passed > kHighestWalkRows) {
                result = HighestWalk::NotAnswered;
                break;
            }
            const int64_t destinationKey = sqlite3_column_int64(rows, 0);
            const int64_t number = sqlite3_column_int64(rows, 1);
            sqlite3_stmt* owner = statement(ownerSQL, error);
            if (!owner) {
                result = HighestWalk::Failed;
                break;
            }
            int p = 1;
            for (int64_t n : family) sqlite3_bind_int64(owner, p++, n);
            sqlite3_bind_int64(owner, p, destinationKey);
            int ownerRC;
            while ((ownerRC = sqlite3_step(owner)) == SQLITE_ROW) {
                found.push_back(HighestValue{sqlite3_column_int64(owner, 0), destinationKey, number});
                ++taken;
            }
            sqlite3_reset(owner);
            if (ownerRC != SQLITE_DONE) {
                result = HighestWalk::Failed;
                fail(error, "Cannot read the " + t.name + " table");
                break;
            }
        }
        // A walk whose step fails (the index dropped, or made again as another, by another writer since it was
        // looked up) leaves the question to the sorted read, which tells any failure of the table itself.
        if (result == HighestWalk::Done && rc != SQLITE_ROW && rc != SQLITE_DONE) result = HighestWalk::NotAnswered;
        sqlite3_reset(rows);
        return result;
    };
    HighestWalk result = walk(walkSQL, true);
    if (result == HighestWalk::Done) result = walk(restSQL, false);
    if (result != HighestWalk::Done) {
        found.clear();
        return result;
    }
    // Highest first, then by row, as the sorted read answers.
    std::stable_sort(found.begin(), found.end(), [](const HighestValue& a, const HighestValue& b) {
        return a.value != b.value ? a.value > b.value : a.key < b.key;
    });
    return HighestWalk::Done;
}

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

    if (limit > 0 && d.columns[static_cast<size_t>(valueColumn)].indexed) {
        // The value's index walked from the top: a few rows instead of sorting the whole family.
        std::vector<int64_t> familyNumbers, destinationNumbers;
        for (const EntityDescription* e : family) familyNumbers.push_back(entityMaps_[e->entityIndex()].number);
        for (const EntityDescription* e : destinations)
            destinationNumbers.push_back(entityMaps_[e->entityIndex()].number);
        std::vector<HighestValue> found;
        const int ownerColumn =
            toOne.inverse && toOne.inverse->isToOne() && toOne.inverse->index < destinationMap.relationshipColumn.size()
                ? destinationMap.relationshipColumn[toOne.inverse->index]
                : -1;
        HighestWalk walked = walkHighestThrough(t, keyColumn, d, valueColumn, ownerColumn, familyNumbers,
                                                destinationNumbers, limit, found, error);
        if (walked == HighestWalk::Failed) return false;
        if (walked == HighestWalk::Done) {
            for (const HighestValue& row : found) sink(row);
            return true;
        }
    }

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

bool SQLiteStore::readHighestInteger(const EntityDescription& entity, const AttributeDescription& attribute,
                                     std::optional<int64_t>& highest, StoreError* error) {
    highest.reset();
    const EntityMap& map = entityMaps_[entity.entityIndex()];
    const Table& t = tables_[map.table];
    int valueColumn = attribute.index < map.attributeColumn.size() ? map.attributeColumn[attribute.index] : -1;
    if (valueColumn < 0) return fail(error, "No column for " + attribute.name);
    const Column& c = t.columns[static_cast<size_t>(valueColumn)];
    const std::string column = sqlName(c.name);
    const std::string from = " FROM " + sqlName(t.name) + " WHERE \"_entity\" = ? AND " + column + " IS NOT NULL AND ";
    // Read as the attribute's integer slot reads it, whatever the file keeps in the column. Numbers sort below
    // every text, so the highest number is the top of the numbers, and the few texts (a file another program
    // wrote) are read apart; with the index of the kind and the value, both are a few steps down that index.
    const std::vector<std::string> queries =
        c.kindIndexed
            ? std::vector<std::string>{"SELECT CAST(" + column + " AS INTEGER)" + from + column + " < '' ORDER BY " +
                                           column + " DESC LIMIT 1",
                                       "SELECT MAX(CAST(" + column + " AS INTEGER))" + from + column + " >= ''"}
            : std::vector<std::string>{"SELECT MAX(CAST(" + column + " AS INTEGER))" + from + "1"};
    for (const EntityDescription* e : entity.selfAndDescendants()) {
        for (const std::string& sql : queries) {
            sqlite3_stmt* s = statement(sql, error);
            if (!s) return false;
            sqlite3_bind_int64(s, 1, entityMaps_[e->entityIndex()].number);
            int rc = sqlite3_step(s);
            if (rc == SQLITE_ROW && sqlite3_column_type(s, 0) != SQLITE_NULL) {
                const int64_t value = sqlite3_column_int64(s, 0);
                if (!highest || value > *highest) highest = value;
            }
            sqlite3_reset(s);
            if (rc != SQLITE_ROW && rc != SQLITE_DONE) return fail(error, "Cannot read the " + t.name + " table");
        }
    }
    return true;
}

}  // namespace trovex::platform
