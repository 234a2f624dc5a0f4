#include "platform/store/SQLiteStore.h"

#include <sqlite3.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

#include "platform/TextFolding.h"
#include "platform/Thread.h"
#include "platform/store/SQLiteStoreSql.h"

namespace trovex::platform {

using namespace sqlite_sql;

namespace {
// From this many keys on, one statement asking whether any row is there costs less than looking each key up in an
// index where none is; below it the check would be a statement more for nothing.
constexpr size_t kKeysWorthAnEmptinessCheck = 64;
// A key column's index of set keys is walked for a family's keys while it holds at most this many keys for each of
// the family's rows (and a few more); beyond that it holds mostly other kinds' keys (a column many kinds share, as
// every named value's name row), and looking the family's rows up costs less than walking and sorting them all.
constexpr size_t kSetKeysWalkedPerFamilyRow = 2;
constexpr size_t kSetKeysWalkedAnyway = 64;
}  // namespace

bool SQLiteStore::readRows(const std::vector<const EntityDescription*>& entities, const std::function<void(Row&)>& sink,
                           StoreError* error) {
    if (entities.empty()) return true;
    const Table& t = tables_[entityMaps_[entities.front()->entityIndex()].table];
    sqlite3_stmt* s = statement(
        selectEveryColumn(t) + " WHERE \"_entity\" IN (" + placeholders(entities.size()) + ") ORDER BY \"_pk\"", error);
    if (!s) return false;
    std::map<int64_t, const EntityDescription*> byNumber;
    for (size_t i = 0; i < entities.size(); ++i) {
        int64_t number = entityMaps_[entities[i]->entityIndex()].number;
        sqlite3_bind_int64(s, static_cast<int>(i) + 1, number);
        byNumber[number] = entities[i];
    }
    Row row;
    if (readSelectedRows(s, byNumber, entityMaps_, t, row, sink) != SQLITE_DONE) {
        return fail(error, "Cannot read the " + t.name + " table");
    }
    return true;
}

bool SQLiteStore::readRowsWithKeys(const EntityDescription& entity, const std::vector<int64_t>& keys,
                                   const std::function<void(Row&)>& sink, StoreError* error) {
    const EntityDescription& root = entity.rootEntity();
    const Table& t = tables_[entityMaps_[root.entityIndex()].table];
    std::map<int64_t, const EntityDescription*> byNumber;
    for (const EntityDescription* e : root.selfAndDescendants()) byNumber[entityMaps_[e->entityIndex()].number] = e;
    std::string head = selectEveryColumn(t) + " WHERE \"_pk\" IN (";
    constexpr size_t kChunk = 256;
    Row row;
    for (size_t first = 0; first < keys.size(); first += kChunk) {
        size_t n = std::min(kChunk, keys.size() - first);
        sqlite3_stmt* s = statement(head + placeholders(n) + ")", error);
        if (!s) return false;
        for (size_t i = 0; i < n; ++i) sqlite3_bind_int64(s, static_cast<int>(i) + 1, keys[first + i]);
        if (readSelectedRows(s, byNumber, entityMaps_, t, row, sink) != SQLITE_DONE) {
            return fail(error, "Cannot read the " + t.name + " table");
        }
    }
    return true;
}

std::optional<size_t> SQLiteStore::countRowsInKeyRange(const EntityDescription& entity, int64_t firstKey,
                                                       int64_t lastKey, size_t atMost, StoreError* error) {
    const EntityMap& map = entityMaps_[entity.entityIndex()];
    const Table& t = tables_[map.table];
    const std::vector<const EntityDescription*> family = entity.selfAndDescendants();
    sqlite3_stmt* s = statement("SELECT count(*) FROM (SELECT 1 FROM " + sqlName(t.name) + " WHERE \"_entity\" IN (" +
                                    placeholders(family.size()) + ") AND \"_pk\" >= ? AND \"_pk\" <= ? LIMIT ?)",
                                error);
    if (!s) return std::nullopt;
    int parameter = 1;
    for (const EntityDescription* member : family)
        sqlite3_bind_int64(s, parameter++, entityMaps_[member->entityIndex()].number);
    sqlite3_bind_int64(s, parameter++, firstKey);
    sqlite3_bind_int64(s, parameter++, lastKey);
    sqlite3_bind_int64(s, parameter, static_cast<sqlite3_int64>(std::min<size_t>(atMost, INT64_MAX - 1)) + 1);
    if (sqlite3_step(s) != SQLITE_ROW) {
        sqlite3_reset(s);
        fail(error, "Cannot count the rows of " + t.name);
        return std::nullopt;
    }
    const auto n = static_cast<size_t>(sqlite3_column_int64(s, 0));
    sqlite3_reset(s);
    return n;
}

std::optional<int64_t> SQLiteStore::countRows(const std::vector<const EntityDescription*>& entities,
                                              StoreError* error) {
    if (entities.empty()) return 0;
    std::vector<int64_t> numbers;
    for (const EntityDescription* e : entities) numbers.push_back(entityMaps_[e->entityIndex()].number);
    // Inside a transaction the rows may hold what no commit has counted yet; a reader counts no commit at all.
    const bool keepsCount = sqlite3_get_autocommit(db_) != 0 && !reader_;
    if (keepsCount && keptCount_ && keptCount_->commits == commitCount() && keptCount_->entityNumbers == numbers)
        return keptCount_->rows;
    const Table& t = tables_[entityMaps_[entities.front()->entityIndex()].table];
    sqlite3_stmt* s = statement(
        "SELECT count(*) FROM " + sqlName(t.name) + " WHERE \"_entity\" IN (" + placeholders(entities.size()) + ")",
        error);
    if (!s) return std::nullopt;
    for (size_t i = 0; i < numbers.size(); ++i) sqlite3_bind_int64(s, static_cast<int>(i) + 1, numbers[i]);
    if (sqlite3_step(s) != SQLITE_ROW) {
        sqlite3_reset(s);
        fail(error, "Cannot count the rows of " + t.name);
        return std::nullopt;
    }
    int64_t n = sqlite3_column_int64(s, 0);
    sqlite3_reset(s);
    if (keepsCount) keptCount_ = KeptCount{std::move(numbers), commitCount(), n};
    return n;
}

bool SQLiteStore::readRowsPointingTo(const RelationshipDescription& rel, int64_t destinationKey,
                                     const std::function<void(Row&)>& sink, StoreError* error) {
    return readRowsPointingToAny(rel, {destinationKey}, sink, error);
}

bool SQLiteStore::readRowsPointingToAny(const RelationshipDescription& rel, const std::vector<int64_t>& destinationKeys,
                                        const std::function<void(Row&)>& sink, StoreError* error) {
    const EntityMap& map = entityMaps_[rel.entity->entityIndex()];
    int column = map.relationshipColumn[rel.index];
    if (column < 0 || destinationKeys.empty()) return true;
    const Table& t = tables_[map.table];
    std::map<int64_t, const EntityDescription*> byNumber;
    std::string kinds;
    for (const EntityDescription* e : rel.entity->selfAndDescendants()) {
        int64_t number = entityMaps_[e->entityIndex()].number;
        byNumber[number] = e;
        kinds += (kinds.empty() ? "" : ", ") + std::to_string(number);
    }
    // Entities of one hierarchy share their key columns ("_to_Movie" of casts, crews, discs and links alike):
    // only the relationship's own rows are read. The unary "+" keeps the planner on the key column's index rather
    // than the kind's, which holds every row of that kind; that index's own order (destination key, then primary
    // key) needs no sorting of the rows.
    const std::string keyColumn = sqlName(t.columns[static_cast<size_t>(column)].name);
    // A column no row sets (episodes of discs in a collection without any) answers at once, instead of each of
    // many keys being looked up in its index.
    if (destinationKeys.size() >= kKeysWorthAnEmptinessCheck &&
        !anyRow(sqlName(t.name) + " WHERE " + keyColumn + " IS NOT NULL"))
        return true;
    std::string head = selectEveryColumn(t) + " WHERE +\"_entity\" IN (" + kinds + ") AND " + keyColumn + " IN (";
    std::string order = ") ORDER BY " + keyColumn + ", \"_pk\"";
    size_t chunk = keysPerStatement();
    Row row;
    for (size_t first = 0; first < destinationKeys.size(); first += chunk) {
        size_t n = std::min(chunk, destinationKeys.size() - first);
        sqlite3_stmt* s = statement(head + placeholders(n) + order, error);
        if (!s) return false;
        for (size_t i = 0; i < n; ++i) sqlite3_bind_int64(s, static_cast<int>(i) + 1, destinationKeys[first + i]);
        if (readSelectedRows(s, byNumber, entityMaps_, t, row, sink) != SQLITE_DONE) {
            return fail(error, "Cannot read the " + t.name + " table");
        }
    }
    return true;
}

bool SQLiteStore::readKeysPointingTo(const RelationshipDescription& rel, int64_t destinationKey,
                                     const std::function<void(int64_t)>& sink, StoreError* error) {
    const EntityMap& map = entityMaps_[rel.entity->entityIndex()];
    int column = map.relationshipColumn[rel.index];
    if (column < 0) return false;
    const Table& t = tables_[map.table];
    // The key column's index holds each destination's rows in primary-key order: no row of the table is read.
    sqlite3_stmt* s = statement("SELECT \"_pk\" FROM " + sqlName(t.name) + " WHERE " +
                                    sqlName(t.columns[static_cast<size_t>(column)].name) + " = ? ORDER BY \"_pk\"",
                                error);
    if (!s) return false;
    sqlite3_bind_int64(s, 1, destinationKey);
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) sink(sqlite3_column_int64(s, 0));
    sqlite3_reset(s);
    if (rc != SQLITE_DONE) return fail(error, "Cannot read the " + t.name + " table");
    return true;
}

bool SQLiteStore::readLinksOfAny(const RelationshipDescription& rel, const std::vector<int64_t>& sourceKeys,
                                 const std::function<void(int64_t, int64_t)>& sink, StoreError* error) {
    const LinkTable* link = linkTableOf(rel);
    if (!link || sourceKeys.empty()) return true;
    bool owner = link->owner == &rel;
    // Most link tables of a collection stay empty (studios, regions, tags nobody set): many keys are not each
    // looked up there.
    if (sourceKeys.size() >= kKeysWorthAnEmptinessCheck && !anyRow(sqlName(link->name))) return true;
    std::string head =
        owner ? "SELECT \"source\", \"destination\" FROM " + sqlName(link->name) + " WHERE \"source\" IN ("
              : "SELECT \"destination\", \"source\" FROM " + sqlName(link->name) + " WHERE \"destination\" IN (";
    size_t chunk = keysPerStatement();
    for (size_t first = 0; first < sourceKeys.size(); first += chunk) {
        size_t n = std::min(chunk, sourceKeys.size() - first);
        sqlite3_stmt* s = statement(head + placeholders(n) + ") ORDER BY rowid", error);
        if (!s) return false;
        for (size_t i = 0; i < n; ++i) sqlite3_bind_int64(s, static_cast<int>(i) + 1, sourceKeys[first + i]);
        int rc;
        while ((rc = sqlite3_step(s)) == SQLITE_ROW) sink(sqlite3_column_int64(s, 0), sqlite3_column_int64(s, 1));
        sqlite3_reset(s);
        if (rc != SQLITE_DONE) return fail(error, "Cannot read " + link->name);
    }
    return true;
}

bool SQLiteStore::anyRow(const std::string& from) {
    // A read that fails says "some": the caller then reads as usual and meets the failure there.
    sqlite3_stmt* s = statement("SELECT 1 FROM " + from + " LIMIT 1", nullptr);
    if (!s) return true;
    const int rc = sqlite3_step(s);
    sqlite3_reset(s);
    return rc != SQLITE_DONE;
}

bool SQLiteStore::readColumns(const EntityDescription& entity,
                              const std::vector<const AttributeDescription*>& attributes,
                              const std::vector<const RelationshipDescription*>& toOnes,
                              const std::function<void(const Columns&)>& sink, StoreError* error, KeyRange range) {
    const EntityMap& map = entityMaps_[entity.entityIndex()];
    const Table& t = tables_[map.table];
    std::string sql = "SELECT \"_pk\"";
    std::vector<AttributeType> types;
    for (const AttributeDescription* attribute : attributes) {
        int column = attribute->index < map.attributeColumn.size() ? map.attributeColumn[attribute->index] : -1;
        if (column < 0) return fail(error, "No stored column for " + attribute->name);
        sql += ", " + sqlName(t.columns[static_cast<size_t>(column)].name);
        types.push_back(t.columns[static_cast<size_t>(column)].type);
    }
    for (const RelationshipDescription* rel : toOnes) {
        int column = rel->index < map.relationshipColumn.size() ? map.relationshipColumn[rel->index] : -1;
        if (column < 0) return fail(error, "No key column for " + rel->name);
        sql += ", " + sqlName(t.columns[static_cast<size_t>(column)].name);
    }
    const std::vector<const EntityDescription*> family = entity.selfAndDescendants();
    const std::string from = " FROM " + sqlName(t.name);
    std::string where = " WHERE \"_entity\" IN (" + placeholders(family.size()) + ")";
    if (range.afterKey > 0) where += " AND \"_pk\" > ?";
    if (range.throughKey > 0) where += " AND \"_pk\" <= ?";
    auto bind = [&](sqlite3_stmt* s) {
        int parameter = 1;
        for (const EntityDescription* member : family)
            sqlite3_bind_int64(s, parameter++, entityMaps_[member->entityIndex()].number);
        if (range.afterKey > 0) sqlite3_bind_int64(s, parameter++, range.afterKey);
        if (range.throughKey > 0) sqlite3_bind_int64(s, parameter++, range.throughKey);
        if (range.limit > 0) sqlite3_bind_int64(s, parameter++, static_cast<sqlite3_int64>(range.limit));
    };
    Columns row;
    row.values.resize(attributes.size());
    row.toOneKeys.resize(toOnes.size());
    auto readRow = [&](sqlite3_stmt* s) {
        row.primaryKey = sqlite3_column_int64(s, 0);
        int column = 1;
        for (size_t i = 0; i < types.size(); ++i) row.values[i] = columnValue(s, column++, types[i]);
        for (size_t i = 0; i < toOnes.size(); ++i) row.toOneKeys[i] = sqlite3_column_int64(s, column++);
    };
    // A whole read of columns a listing index holds is answered by that index alone, rather than by looking each
    // row up by its key; the rows come in the index's order and are put in key order here.
    // (A run bounded above reads its own rows rather than the whole of a listing index.)
    const bool whole = range.limit == 0 && range.throughKey == 0;
    if (const ListingIndex* covering = whole ? coveringListingIndex(map, t, attributes, toOnes) : nullptr)
        if (sqlite3_stmt* s = statement(sql + from + " INDEXED BY " + sqlName(covering->name) + where, nullptr)) {
            bind(s);
            // Each row's key and place, its values and to-one keys side by side.
            std::vector<std::pair<int64_t, size_t>> keys;
            std::vector<Value> values;
            std::vector<int64_t> toOneKeys;
            int rc;
            while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
                readRow(s);
                keys.emplace_back(row.primaryKey, keys.size());
                for (Value& value : row.values) values.push_back(std::move(value));
                toOneKeys.insert(toOneKeys.end(), row.toOneKeys.begin(), row.toOneKeys.end());
            }
            sqlite3_reset(s);
            // A step that fails (the index dropped by another writer since the statement was made) hands back
            // nothing and leaves the read to the rows themselves, which tell any failure of their own.
            if (rc == SQLITE_DONE) {
                std::sort(keys.begin(), keys.end());
                for (const auto& [key, at] : keys) {
                    row.primaryKey = key;
                    for (size_t i = 0; i < row.values.size(); ++i)
                        row.values[i] = std::move(values[at * row.values.size() + i]);
                    for (size_t i = 0; i < row.toOneKeys.size(); ++i)
                        row.toOneKeys[i] = toOneKeys[at * row.toOneKeys.size() + i];
                    sink(row);
                }
                return true;
            }
        }
    // Only to-one keys, each column with its index of the set keys: the family's rows from the entity column's index
    // and the set keys from theirs, without reading the rows themselves (a table of many kinds of wide rows).
    if (attributes.empty() && !toOnes.empty() && range.limit == 0 && t.kinds > 1) {
        std::vector<std::string> keyIndexes;
        for (const RelationshipDescription* rel : toOnes) {
            const Column& column = t.columns[static_cast<size_t>(map.relationshipColumn[rel->index])];
            if (column.keyIndexed) keyIndexes.push_back(t.name + column.name);
        }
        std::string inRange;
        if (range.afterKey > 0) inRange += " AND \"_pk\" > ?";
        if (range.throughKey > 0) inRange += " AND \"_pk\" <= ?";
        auto bindRange = [&](sqlite3_stmt* s, int parameter) {
            if (range.afterKey > 0) sqlite3_bind_int64(s, parameter++, range.afterKey);
            if (range.throughKey > 0) sqlite3_bind_int64(s, parameter++, range.throughKey);
        };
        sqlite3_stmt* rows =
            keyIndexes.size() == toOnes.size()
                ? statement("SELECT \"_pk\"" + from + " INDEXED BY " + sqlName(t.name + "_entity") + where, nullptr)
                : nullptr;
        if (rows) {
            bind(rows);
            std::vector<int64_t> keys;
            int rc;
            while ((rc = sqlite3_step(rows)) == SQLITE_ROW) keys.push_back(sqlite3_column_int64(rows, 0));
            sqlite3_reset(rows);
            // A step that fails (an index dropped by another writer since the statement was made) leaves the read to
            // the rows themselves, which tell any failure of their own.
            bool read = rc == SQLITE_DONE;
            if (read && keys.empty()) return true;
            std::sort(keys.begin(), keys.end());
            const size_t walkedAtMost = kSetKeysWalkedPerFamilyRow * keys.size() + kSetKeysWalkedAnyway;
            // What a walk found is kept for whole reads alone: a range holds fewer of the column's keys.
            const bool wholeColumns = range.afterKey == 0 && range.throughKey == 0;
            if (walkedSetKeys_.commits != commitCount()) walkedSetKeys_ = {commitCount(), {}};
            // Each column's set keys of the family's rows, by row key.
            std::vector<std::vector<std::pair<int64_t, int64_t>>> setKeys(toOnes.size());
            for (size_t i = 0; i < toOnes.size() && read; ++i) {
                const std::string& column =
                    t.columns[static_cast<size_t>(map.relationshipColumn[toOnes[i]->index])].name;
                if (auto known = walkedSetKeys_.atLeast.find(keyIndexes[i]);
                    wholeColumns && known != walkedSetKeys_.atLeast.end() && known->second > walkedAtMost) {
                    read = false;
                    break;
                }
                sqlite3_stmt* set =
                    statement("SELECT \"_pk\", " + sqlName(column) + from + " INDEXED BY " + sqlName(keyIndexes[i]) +
                                  " WHERE " + sqlName(column) + " IS NOT NULL" + inRange,
                              nullptr);
                if (!set) {
                    read = false;
                    break;
                }
                bindRange(set, 1);
                size_t walked = 0;
                while ((rc = sqlite3_step(set)) == SQLITE_ROW && ++walked <= walkedAtMost) {
                    const int64_t key = sqlite3_column_int64(set, 0);
                    if (std::binary_search(keys.begin(), keys.end(), key))
                        setKeys[i].emplace_back(key, sqlite3_column_int64(set, 1));
                }
                sqlite3_reset(set);
                if (wholeColumns && (rc == SQLITE_DONE || rc == SQLITE_ROW)) {
                    size_t& known = walkedSetKeys_.atLeast[keyIndexes[i]];
                    known = std::max(known, walked);
                }
                // Still a row to step past the walk's bound: the rows are read instead.
                read = rc == SQLITE_DONE;
                if (read) std::sort(setKeys[i].begin(), setKeys[i].end());
            }
            if (read) {
                std::vector<size_t> next(toOnes.size(), 0);
                for (int64_t key : keys) {
                    row.primaryKey = key;
                    for (size_t i = 0; i < toOnes.size(); ++i) {
                        const auto& set = setKeys[i];
                        while (next[i] < set.size() && set[next[i]].first < key) ++next[i];
                        row.toOneKeys[i] = next[i] < set.size() && set[next[i]].first == key ? set[next[i]].second : 0;
                    }
                    sink(row);
                }
                return true;
            }
        }
    }
    sqlite3_stmt* s = statement(sql + from + where + " ORDER BY \"_pk\"" + (range.limit > 0 ? " LIMIT ?" : ""), error);
    if (!s) return false;
    bind(s);
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
        readRow(s);
        sink(row);
    }
    sqlite3_reset(s);
    if (rc != SQLITE_DONE) return fail(error, "Cannot read the " + t.name + " table");
    return true;
}

const SQLiteStore::ListingIndex* SQLiteStore::coveringListingIndex(
    const EntityMap& map, const Table& t, const std::vector<const AttributeDescription*>& attributes,
    const std::vector<const RelationshipDescription*>& toOnes) const {
    for (const ListingIndex& index : t.listingIndexes) {
        auto holds = [&](int column) {
            return std::find(index.columns.begin(), index.columns.end(), column) != index.columns.end();
        };
        bool all = true;
        for (const AttributeDescription* attribute : attributes)
            all = all && holds(map.attributeColumn[attribute->index]);
        for (const RelationshipDescription* rel : toOnes) all = all && holds(map.relationshipColumn[rel->index]);
        if (all) return &index;
    }
    return nullptr;
}

namespace {

// The rows of the entity's family whose to-one key column is set, for "SELECT <what> FROM t <this>": a column
// indexed with the kind answers from that index alone, already in key order for one kind. Otherwise the "+" keeps
// SQLite from looking each row up by its key: the set keys come from the key column's index (which holds only the
// set ones), the family's rows from the entity column's.
std::string setToOneRows(const std::string& table, const std::string& key, bool kindIndexed, size_t kinds) {
    if (kindIndexed)
        return "FROM " + table + " WHERE \"_entity\" IN (" + placeholders(kinds) + ") AND " + key + " IS NOT NULL";
    return "FROM " + table + " WHERE " + key + " IS NOT NULL AND +\"_pk\" IN (SELECT \"_pk\" FROM " + table +
           " WHERE \"_entity\" IN (" + placeholders(kinds) + "))";
}

}  // namespace

bool SQLiteStore::readSetToOneKeys(const EntityDescription& entity, const RelationshipDescription& toOne,
                                   const std::function<void(int64_t, int64_t)>& sink, StoreError* error) {
    return readSetToOnePairs(entity, toOne, "\"_pk\"", " ORDER BY {key}, \"_pk\"", sink, error);
}

bool SQLiteStore::readSetToOnePairs(const EntityDescription& entity, const RelationshipDescription& toOne,
                                    const std::string& second, const std::string& tail,
                                    const std::function<void(int64_t, int64_t)>& sink, StoreError* error) {
    const EntityMap& map = entityMaps_[entity.entityIndex()];
    const Table& t = tables_[map.table];
    int column = toOne.index < map.relationshipColumn.size() ? map.relationshipColumn[toOne.index] : -1;
    if (column < 0) return fail(error, "No key column for " + toOne.name);
    const std::string key = sqlName(t.columns[static_cast<size_t>(column)].name);
    const std::vector<const EntityDescription*> family = entity.selfAndDescendants();
    std::string ending = tail;
    for (size_t at = ending.find("{key}"); at != std::string::npos; at = ending.find("{key}", at + key.size()))
        ending.replace(at, 5, key);
    const std::string sql =
        "SELECT " + key + ", " + second + " " +
        setToOneRows(sqlName(t.name), key, t.columns[static_cast<size_t>(column)].kindIndexed, family.size()) + ending;
    sqlite3_stmt* s = statement(sql, error);
    if (!s) return false;
    for (size_t i = 0; i < family.size(); ++i)
        sqlite3_bind_int64(s, static_cast<int>(i) + 1, entityMaps_[family[i]->entityIndex()].number);
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) sink(sqlite3_column_int64(s, 0), sqlite3_column_int64(s, 1));
    sqlite3_reset(s);
    if (rc != SQLITE_DONE) return fail(error, "Cannot read the " + t.name + " table");
    return true;
}

bool SQLiteStore::readKeysWithMissingDestination(const EntityDescription& entity, const RelationshipDescription& toOne,
                                                 const std::function<void(int64_t)>& sink, StoreError* error) {
    const EntityMap& map = entityMaps_[entity.entityIndex()];
    const Table& t = tables_[map.table];
    int column = toOne.index < map.relationshipColumn.size() ? map.relationshipColumn[toOne.index] : -1;
    if (column < 0 || !toOne.destination) return fail(error, "No key column for " + toOne.name);
    const std::string key = sqlName(t.columns[static_cast<size_t>(column)].name);
    const std::vector<const EntityDescription*> family = entity.selfAndDescendants();
    const std::vector<const EntityDescription*> destinations = toOne.destination->selfAndDescendants();
    const Table& d = tables_[entityMaps_[toOne.destination->entityIndex()].table];
    const std::string sql =
        "SELECT \"_pk\" " +
        setToOneRows(sqlName(t.name), key, t.columns[static_cast<size_t>(column)].kindIndexed, family.size()) +
        " AND " + key + " NOT IN (SELECT \"_pk\" FROM " + sqlName(d.name) + " WHERE \"_entity\" IN (" +
        placeholders(destinations.size()) + ")) ORDER BY \"_pk\"";
    sqlite3_stmt* s = statement(sql, error);
    if (!s) return false;
    int parameter = 1;
    for (const EntityDescription* e : family) sqlite3_bind_int64(s, parameter++, entityMaps_[e->entityIndex()].number);
    for (const EntityDescription* e : destinations)
        sqlite3_bind_int64(s, parameter++, entityMaps_[e->entityIndex()].number);
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) sink(sqlite3_column_int64(s, 0));
    sqlite3_reset(s);
    if (rc != SQLITE_DONE) return fail(error, "Cannot read the " + t.name + " table");
    return true;
}

std::optional<int64_t> SQLiteStore::countSetToOneKeys(const EntityDescription& entity,
                                                      const RelationshipDescription& toOne, StoreError* error) {
    const EntityMap& map = entityMaps_[entity.entityIndex()];
    const Table& t = tables_[map.table];
    int column = toOne.index < map.relationshipColumn.size() ? map.relationshipColumn[toOne.index] : -1;
    if (column < 0) {
        fail(error, "No key column for " + toOne.name);
        return std::nullopt;
    }
    const std::string key = sqlName(t.columns[static_cast<size_t>(column)].name);
    const std::vector<const EntityDescription*> family = entity.selfAndDescendants();
    sqlite3_stmt* s =
        statement("SELECT count(*) " + setToOneRows(sqlName(t.name), key,
                                                    t.columns[static_cast<size_t>(column)].kindIndexed, family.size()),
                  error);
    if (!s) return std::nullopt;
    for (size_t i = 0; i < family.size(); ++i)
        sqlite3_bind_int64(s, static_cast<int>(i) + 1, entityMaps_[family[i]->entityIndex()].number);
    std::optional<int64_t> count;
    if (sqlite3_step(s) == SQLITE_ROW) count = sqlite3_column_int64(s, 0);
    sqlite3_reset(s);
    if (!count) fail(error, "Cannot read the " + t.name + " table");
    return count;
}

bool SQLiteStore::countSetToOneKeysByDestination(const EntityDescription& entity, const RelationshipDescription& toOne,
                                                 const std::function<void(int64_t, int64_t)>& sink, StoreError* error) {
    return readSetToOnePairs(entity, toOne, "count(*)", " GROUP BY {key} ORDER BY {key}", sink, error);
}

size_t SQLiteStore::keysPerStatement() const {
    // Well below SQLite's variable limit; larger lists gain nothing per key.
    constexpr size_t kKeys = 500;
    size_t limit = static_cast<size_t>(std::max(1, sqlite3_limit(db_, SQLITE_LIMIT_VARIABLE_NUMBER, -1)));
    return std::max<size_t>(1, std::min(kKeys, limit));
}

bool SQLiteStore::readLinksOf(const RelationshipDescription& rel, int64_t sourceKey,
                              const std::function<void(int64_t)>& sink, StoreError* error) {
    const LinkTable* link = linkTableOf(rel);
    if (!link) return true;
    bool owner = link->owner == &rel;
    sqlite3_stmt* s =
        statement(owner ? "SELECT \"destination\" FROM " + sqlName(link->name) + " WHERE \"source\" = ? ORDER BY rowid"
                        : "SELECT \"source\" FROM " + sqlName(link->name) + " WHERE \"destination\" = ? ORDER BY rowid",
                  error);
    if (!s) return false;
    sqlite3_bind_int64(s, 1, sourceKey);
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) sink(sqlite3_column_int64(s, 0));
    sqlite3_reset(s);
    if (rc != SQLITE_DONE) return fail(error, "Cannot read " + link->name);
    return true;
}

std::optional<int64_t> SQLiteStore::countLinks(const RelationshipDescription& rel, StoreError* error) {
    const LinkTable* link = linkTableOf(rel);
    if (!link) return 0;
    sqlite3_stmt* s = statement("SELECT count(*) FROM " + sqlName(link->name), error);
    if (!s) return std::nullopt;
    std::optional<int64_t> count;
    if (sqlite3_step(s) == SQLITE_ROW) count = sqlite3_column_int64(s, 0);
    sqlite3_reset(s);
    if (!count) fail(error, "Cannot read " + link->name);
    return count;
}

bool SQLiteStore::readLinks(const RelationshipDescription& rel, const std::function<void(int64_t, int64_t)>& sink,
                            StoreError* error) {
    const LinkTable* link = linkTableOf(rel);
    if (!link) return true;
    bool owner = link->owner == &rel;
    sqlite3_stmt* s =
        statement("SELECT \"source\", \"destination\" FROM " + sqlName(link->name) + " ORDER BY rowid", error);
    if (!s) return false;
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
        int64_t source = sqlite3_column_int64(s, 0), destination = sqlite3_column_int64(s, 1);
        if (owner) {
            sink(source, destination);
        } else {
            sink(destination, source);
        }
    }
    sqlite3_reset(s);
    if (rc != SQLITE_DONE) return fail(error, "Cannot read " + link->name);
    return true;
}

// ---------------------------------------------------------------------------------------------------------------
// Narrowed reads: the part of a predicate SQL can decide, as a WHERE clause over the table aliased "t".
//
// A term translates either exactly (the clause holds for a row exactly when the term holds for the object the
// row makes) or as a superset (every row whose object satisfies the term passes). Under NOT only exact
// translations serve; an AND may leave out what it cannot translate when a superset will do. Every clause is
// two-valued (never NULL), so NOT keeps its meaning.

struct SQLiteStore::Narrowing {
    struct Parameter {
        Value value;  // a native comparison's constant
        AttributeType type = AttributeType::String;
        const Predicate::Term* term = nullptr;  // or the term trovex_test evaluates
    };
    // The destination rows of one to-many relationship of t's object, for a subquery: "FROM ..." and a
    // condition, the destination rows under alias.
    struct ToMany {
        std::string from;
        std::string where;
        std::string alias;
        std::vector<const EntityDescription*> destinations;
    };

    // One to-one relationship's destination row, "LEFT JOIN table AS alias ON on".
    struct Join {
        std::string alias;
        std::string table;
        std::string on;
        bool fromRow = false;     // followed from t itself
        bool ownedByOne = false;  // its inverse is to-one: each destination row belongs to one row at most
        bool keyIndexed = false;  // the key column has an index, through which a destination row finds its row
    };

    const SQLiteStore& store;
    const NarrowingRules& rules;
    std::vector<const EntityDescription*> entities;
    std::vector<Join> joins;
    std::map<std::string, std::string> aliases;  // key path prefix ("Delegate.") -> join alias
    std::deque<Predicate::Term> terms;           // kept alive for the bound pointers
    std::vector<Parameter> parameters;
    bool dropped = false;       // an AND left a part out: the clause is a superset
    bool byValueIndex = false;  // a value index answers the clause: the kind of row is tested on each row found
    int subqueries = 0;
    // A join whose destination row every answer needs (see leadWith): read first, t then found through its key
    // column's index, so only the rows whose destination passes are read at all.
    std::string leading;

    std::string numbersOf(const std::vector<const EntityDescription*>& family) const {
        std::string out;
        for (const EntityDescription* e : family) {
            if (!out.empty()) out += ", ";
            out += std::to_string(store.entityMaps_[e->entityIndex()].number);
        }
        return out;
    }

    // The column of a stored attribute that every entity of family keeps in one column of one type.
    // kindIndexed, where given, tells whether the column is indexed with the kind of row.
    bool attributeColumn(const std::vector<const EntityDescription*>& family, const std::string& alias,
                         const std::string& name, std::string& column, AttributeType& type,
                         bool* kindIndexed = nullptr) const {
        int col = -1;
        const AttributeDescription* attribute = nullptr;
        for (const EntityDescription* e : family) {
            const AttributeDescription* a = e->attribute(name);
            if (!a || a->transient || !rules.plainKey(*e, name)) return false;
            int c = store.entityMaps_[e->entityIndex()].attributeColumn[a->index];
            if (c < 0 || (col >= 0 && c != col) || (attribute && attribute->type != a->type)) return false;
            attribute = a;
            col = c;
        }
        if (!attribute) return false;
        const Table& t = store.tables_[store.entityMaps_[family.front()->entityIndex()].table];
        column = alias + "." + sqlName(t.columns[static_cast<size_t>(col)].name);
        type = attribute->type;
        if (kindIndexed) *kindIndexed = t.columns[static_cast<size_t>(col)].kindIndexed;
        return true;
    }

    // The SQL column expression of a key path of stored attributes (along to-one relationships when allowed).
    bool resolve(const std::vector<std::string>& path, std::string& column, AttributeType& type,
                 bool* kindIndexed = nullptr) {
        if (path.empty()) return false;
        for (const std::string& c : path) {
            if (c.empty() || c == "self" || c.front() == '@') return false;
        }
        std::vector<const EntityDescription*> family = entities;
        std::string alias = "t", prefix;
        for (size_t i = 0; i + 1 < path.size(); ++i) {
            if (!rules.followToOne) return false;
            const RelationshipDescription* rel = nullptr;
            int col = -1;
            bool ownedByOne = true;
            for (const EntityDescription* e : family) {
                const RelationshipDescription* r = e->relationship(path[i]);
                if (!r || !r->isToOne() || !rules.plainKey(*e, path[i])) return false;
                int c = store.entityMaps_[e->entityIndex()].relationshipColumn[r->index];
                if (c < 0 || (col >= 0 && c != col) || (rel && rel->destination != r->destination)) return false;
                rel = r;
                col = c;
                ownedByOne = ownedByOne && r->inverse && r->inverse->isToOne();
            }
            if (!rel) return false;
            const Table& from = store.tables_[store.entityMaps_[family.front()->entityIndex()].table];
            prefix += path[i] + ".";
            std::vector<const EntityDescription*> destinations = rel->destination->selfAndDescendants();
            auto found = aliases.find(prefix);
            std::string next;
            if (found == aliases.end()) {
                next = "j" + std::to_string(aliases.size());
                aliases.emplace(prefix, next);
                const Table& to = store.tables_[store.entityMaps_[rel->destination->entityIndex()].table];
                const Column& key = from.columns[static_cast<size_t>(col)];
                joins.push_back({next, sqlName(to.name),
                                 next + ".\"_pk\" = " + alias + "." + sqlName(key.name) + " AND " + next +
                                     ".\"_entity\" IN (" + numbersOf(destinations) + ")",
                                 i == 0, ownedByOne, key.keyIndexed || key.kindIndexed});
            } else {
                next = found->second;
            }
            alias = next;
            family = std::move(destinations);
        }
        return attributeColumn(family, alias, path.back(), column, type, kindIndexed);
    }

    // The key column of a to-one relationship that every entity read keeps in one column.
    bool toOneColumn(const std::string& name, std::string& column) const {
        if (name.empty() || name.front() == '@') return false;
        int col = -1;
        for (const EntityDescription* e : entities) {
            const RelationshipDescription* r = e->relationship(name);
            if (!r || !r->isToOne() || !rules.plainKey(*e, name)) return false;
            int c = store.entityMaps_[e->entityIndex()].relationshipColumn[r->index];
            if (c < 0 || (col >= 0 && c != col)) return false;
            col = c;
        }
        if (col < 0) return false;
        const Table& t = store.tables_[store.entityMaps_[entities.front()->entityIndex()].table];
        column = "t." + sqlName(t.columns[static_cast<size_t>(col)].name);
        return true;
    }

    // A to-many relationship every entity read has (through its link table, or the key column of its to-one
    // inverse, both indexed), as the object's list of destinations holds it.
    bool toMany(const std::string& name, ToMany& out) {
        if (!rules.followToOne || name.empty() || name.front() == '@') return false;
        const RelationshipDescription* rel = nullptr;
        for (const EntityDescription* e : entities) {
            const RelationshipDescription* r = e->relationship(name);
            if (!r || r->isToOne() || !rules.plainKey(*e, name)) return false;
            if (rel && (r->destination != rel->destination || r->inverse != rel->inverse ||
                        store.linkTableOf(*r) != store.linkTableOf(*rel))) {
                return false;
            }
            rel = r;
        }
        if (!rel) return false;
        out.destinations = rel->destination->selfAndDescendants();
        const Table& to = store.tables_[store.entityMaps_[rel->destination->entityIndex()].table];
        out.alias = "s" + std::to_string(subqueries++);
        std::string kinds = out.alias + ".\"_entity\" IN (" + numbersOf(out.destinations) + ")";
        if (const LinkTable* link = store.linkTableOf(*rel)) {
            bool owner = link->owner == rel;
            std::string l = "l" + out.alias;
            out.from = " FROM " + sqlName(link->name) + " AS " + l + " JOIN " + sqlName(to.name) + " AS " + out.alias +
                       " ON " + out.alias + ".\"_pk\" = " + l + (owner ? ".\"destination\"" : ".\"source\"") + " AND " +
                       kinds;
            out.where = l + (owner ? ".\"source\"" : ".\"destination\"") + " = t.\"_pk\"";
            return true;
        }
        const RelationshipDescription* inverse = rel->inverse;
        if (!inverse || !inverse->isToOne()) return false;
        int col = -1;
        for (const EntityDescription* d : out.destinations) {
            const RelationshipDescription* back = d->relationship(inverse->name);
            if (!back || !back->isToOne()) return false;
            int c = store.entityMaps_[d->entityIndex()].relationshipColumn[back->index];
            if (c < 0 || (col >= 0 && c != col)) return false;
            col = c;
        }
        out.from = " FROM " + sqlName(to.name) + " AS " + out.alias;
        out.where = out.alias + "." + sqlName(to.columns[static_cast<size_t>(col)].name) + " = t.\"_pk\" AND " + kinds;
        return true;
    }

    // A to-one relationship equal (or not) to a saved object: its key column against the object's key.
    std::optional<std::string> toOneIsObject(const Predicate::Term& term, const std::string& name) {
        using Op = Predicate::Term::Operator;
        Op op = term.comparisonOperator();
        std::string column;
        if ((op != Op::Equal && op != Op::NotEqual) || !rules.savedObject || !toOneColumn(name, column))
            return std::nullopt;
        auto saved = rules.savedObject(*term.rightConstant());
        if (!saved) return std::nullopt;
        for (const EntityDescription* e : entities)
            if (!saved->first->isKindOfEntity(*e->relationship(name)->destination)) return std::nullopt;
        parameters.push_back({Value(saved->second), AttributeType::Integer, nullptr});
        return std::string(op == Op::Equal ? "" : "NOT ") + "coalesce(" + column + " = ?, 0)";
    }

    // column (of type) against the term's constant, exactly.
    std::string test(const Predicate::Term& term, const std::string& column, AttributeType type) {
        using Op = Predicate::Term::Operator;
        const Value& constant = *term.rightConstant();
        Op op = term.comparisonOperator();
        if ((op == Op::Equal || op == Op::NotEqual) && !term.hasOptions()) {
            // Plain equality in SQL, where it means the same, so the column's index can serve.
            bool equal = op == Op::Equal;
            if (constant.isNull()) return "(" + column + (equal ? " IS NULL)" : " IS NOT NULL)");
            if (type == AttributeType::String && constant.isString()) {
                // A text equals its other spellings too (composed or not): the index is asked for each of them.
                // A stored text that mixes the two forms is found only where the objects are compared in memory.
                std::vector<std::string> spellings = TextFolding::usualSpellings(constant.string());
                std::string list;
                for (std::string& spelling : spellings) {
                    parameters.push_back({Value(std::move(spelling)), type, nullptr});
                    list += list.empty() ? "?" : ", ?";
                }
                const std::string in = spellings.size() == 1 ? " = ?" : " IN (" + list + ")";
                if (equal) return "(" + column + in + " AND " + column + " IS NOT NULL)";
                return "NOT coalesce(" + column + in + ", 0)";
            }
            if (type == AttributeType::Integer && constant.isInteger()) {
                parameters.push_back({constant, type, nullptr});
                // Two-valued either way (an empty column is not equal); the plain "=" lets an index serve.
                if (equal) return "(" + column + " = ? AND " + column + " IS NOT NULL)";
                return "NOT coalesce(" + column + " = ?, 0)";
            }
        }
        terms.push_back(term);
        parameters.push_back({Value(), type, &terms.back()});
        return "trovex_test(?, " + std::to_string(static_cast<int>(type)) + ", " + column + ")";
    }

    // Whether the term is false where the key path's value is missing (no destination row, or no value).
    static bool falseWithoutValue(const Predicate::Term& term) {
        try {
            return !term.testLeft(Value());
        } catch (...) {
            return false;
        }
    }

    // needs: where given, the joins the clause cannot hold without get their aliases added.
    std::optional<std::string> comparison(const Predicate::Term& term, std::vector<std::string>* needs) {
        using Modifier = Predicate::Term::Modifier;
        if (!term.rightConstant()) return std::nullopt;
        std::vector<std::string> path = term.leftKeyPath();
        std::string column;
        AttributeType type;
        if (term.modifier() == Modifier::Direct) {
            if (path.size() == 2 && path[1] == "@count") {
                // The size of the object's list.
                ToMany many;
                if (!toMany(path[0], many)) return std::nullopt;
                return test(term, "(SELECT count(*)" + many.from + " WHERE " + many.where + ")",
                            AttributeType::Integer);
            }
            if (path.size() == 1 && term.rightConstant()->isNull() && !term.hasOptions()) {
                // A to-one relationship against nil: its key column is empty.
                using Op = Predicate::Term::Operator;
                Op op = term.comparisonOperator();
                if ((op == Op::Equal || op == Op::NotEqual) && toOneColumn(path[0], column))
                    return "(" + column + (op == Op::Equal ? " IS NULL)" : " IS NOT NULL)");
            }
            if (path.size() == 1 && term.rightConstant()->isObject() && !term.hasOptions())
                if (std::optional<std::string> clause = toOneIsObject(term, path[0])) return clause;
            bool kindIndexed = false;
            if (!resolve(path, column, type, &kindIndexed)) return std::nullopt;
            std::string clause = test(term, column, type);
            const bool needsValue = falseWithoutValue(term);
            if (needs && path.size() == 2 && needsValue) needs->push_back(aliases.at(path[0] + "."));
            // The index of the kind and the value holds the rows with a value alone: saying that the term needs one
            // lets SQLite read the values from that index rather than from each row.
            if (kindIndexed && needsValue && clause.starts_with("trovex_test"))
                clause = "(" + column + " IS NOT NULL AND " + clause + ")";
            return clause;
        }
        // ANY/ALL/NONE over the values of one attribute of a to-many relationship's destinations; a null value
        // is no element of that list.
        ToMany many;
        if (path.size() != 2 || !toMany(path[0], many) ||
            !attributeColumn(many.destinations, many.alias, path[1], column, type)) {
            return std::nullopt;
        }
        std::string elements = "SELECT 1" + many.from + " WHERE " + many.where + " AND " + column + " IS NOT NULL AND ";
        std::string clause = test(term, column, type);
        switch (term.modifier()) {
            case Modifier::Any: return "EXISTS (" + elements + "(" + clause + "))";
            case Modifier::All: return "NOT EXISTS (" + elements + "NOT (" + clause + "))";
            case Modifier::None: return "NOT EXISTS (" + elements + "(" + clause + "))";
            case Modifier::Direct: break;
        }
        return std::nullopt;
    }

    // Whether an attribute's value index answers the term: an equality of an indexed column of every entity with
    // a text or a number; through AND, any part that is answered; through OR, every part.
    bool answeredByValueIndex(const Predicate::Term& term) const {
        using Kind = Predicate::Term::Kind;
        using Op = Predicate::Term::Operator;
        switch (term.kind()) {
            case Kind::Comparison: {
                const Value* constant = term.rightConstant();
                std::vector<std::string> path = term.leftKeyPath();
                if (!constant || term.modifier() != Predicate::Term::Modifier::Direct || path.size() != 1 ||
                    term.comparisonOperator() != Op::Equal || term.hasOptions() ||
                    !(constant->isString() || constant->isInteger()))
                    return false;
                for (const EntityDescription* e : entities) {
                    const AttributeDescription* a = e->attribute(path[0]);
                    if (!a || a->transient) return false;
                    int col = store.entityMaps_[e->entityIndex()].attributeColumn[a->index];
                    const Table& t = store.tables_[store.entityMaps_[e->entityIndex()].table];
                    if (col < 0 || !t.columns[static_cast<size_t>(col)].indexed) return false;
                }
                return !entities.empty();
            }
            case Kind::And:
                for (const Predicate::Term& t : term.subterms())
                    if (answeredByValueIndex(t)) return true;
                return false;
            case Kind::Or: {
                auto sub = term.subterms();
                if (sub.empty()) return false;
                for (const Predicate::Term& t : sub)
                    if (!answeredByValueIndex(t)) return false;
                return true;
            }
            default: return false;
        }
    }

    // needs: where given, the aliases of the joins whose row the clause cannot hold without (the parts of an AND
    // add theirs; under OR and NOT a missing row may still satisfy the whole, so they add none).
    std::optional<std::string> translate(const Predicate::Term& term, bool exact,
                                         std::vector<std::string>* needs = nullptr) {
        using Kind = Predicate::Term::Kind;
        size_t mark = parameters.size();
        size_t needMark = needs ? needs->size() : 0;
        auto undo = [&] {
            parameters.resize(mark);
            if (needs) needs->resize(needMark);
            return std::nullopt;
        };
        switch (term.kind()) {
            case Kind::True: return std::string("1");
            case Kind::False: return std::string("0");
            case Kind::Comparison: {
                auto out = comparison(term, needs);
                if (!out) return undo();
                return out;
            }
            case Kind::Not: {
                auto sub = term.subterms();
                auto inner = translate(sub.front(), true);
                if (!inner) return undo();
                return "NOT (" + *inner + ")";
            }
            case Kind::And:
            case Kind::Or: {
                bool isAnd = term.kind() == Kind::And;
                auto sub = term.subterms();
                if (sub.empty()) return std::string(isAnd ? "1" : "0");
                std::string out;
                bool left = false;
                for (const Predicate::Term& t : sub) {
                    size_t before = parameters.size();
                    size_t needsBefore = needs ? needs->size() : 0;
                    auto part = translate(t, exact, isAnd ? needs : nullptr);
                    if (!part) {
                        if (isAnd && !exact) {
                            parameters.resize(before);
                            if (needs) needs->resize(needsBefore);
                            left = true;
                            continue;  // a superset may leave it to memory
                        }
                        return undo();
                    }
                    if (!out.empty()) out += isAnd ? " AND " : " OR ";
                    out += "(" + *part + ")";
                }
                if (out.empty()) return undo();
                dropped = dropped || left;
                return out;
            }
        }
        return undo();
    }

    // Read the rows from a join's destination first when every answer needs that row (an inner join then answers
    // what the left join would) and each such row belongs to one row at most, so the destinations read are no
    // more than the rows. Not when a value index finds t's few rows directly, nor when no index of the key column
    // finds t's row from the destination's.
    void leadWith(const std::vector<std::string>& needs) {
        if (byValueIndex) return;
        for (const Join& j : joins) {
            if (j.fromRow && j.ownedByOne && j.keyIndexed &&
                std::find(needs.begin(), needs.end(), j.alias) != needs.end()) {
                leading = j.alias;
                return;
            }
        }
    }

    // "FROM ..." of table as t with the joins, the leading one first.
    std::string fromClause(const std::string& table) const {
        std::string out = " FROM " + table + " AS t";
        for (const Join& j : joins) {
            if (j.alias == leading)
                out = " FROM " + j.table + " AS " + j.alias + " CROSS JOIN " + table + " AS t ON " + j.on;
        }
        for (const Join& j : joins) {
            if (j.alias != leading) out += " LEFT JOIN " + j.table + " AS " + j.alias + " ON " + j.on;
        }
        return out;
    }

    // The ORDER BY term of a descriptor, when SQL orders its values as the descriptor orders them in memory; a term
    // of a text's sort keys also gives the text's column in keyedTextColumn.
    std::optional<std::string> orderTerm(const SortDescriptor& d, std::string* keyedTextColumn = nullptr) {
        using Kind = SortDescriptor::Kind;
        if (d.kind() == Kind::Function) return std::nullopt;
        std::vector<std::string> path;
        std::string_view key = d.key();
        while (true) {
            size_t dot = key.find('.');
            path.emplace_back(key.substr(0, dot));
            if (dot == std::string_view::npos) break;
            key.remove_prefix(dot + 1);
        }
        std::string column;
        AttributeType type;
        if (!resolve(path, column, type)) return std::nullopt;
        // Null first in both orders, as compareDefault has it: SQLite puts NULL first too.
        std::string expression;
        switch (type) {
            case AttributeType::Integer: expression = column; break;
            case AttributeType::Boolean: expression = "(" + column + " <> 0)"; break;
            case AttributeType::Double:
            case AttributeType::Date: expression = "trovex_sort_number(" + column + ")"; break;
            case AttributeType::String: {
                // The keyed kinds sort by each row's key (made once a row) rather than by a collation called at
                // every comparison; the same order.
                if (textSortKey(d.kind(), std::string_view())) {
                    expression = "trovex_text_key(" + std::to_string(static_cast<int>(d.kind())) + ", " + column + ")";
                    if (keyedTextColumn) *keyedTextColumn = column;
                    break;
                }
                const char* collation = "BINARY";  // code points, as compareDefault compares texts
                for (const TextCollation& c : kTextCollations) {
                    if (c.kind == d.kind()) collation = c.name;
                }
                expression = column + " COLLATE " + collation;
                break;
            }
            case AttributeType::Data: return std::nullopt;
        }
        return expression + (d.ascending() ? " ASC" : " DESC");
    }
};

bool SQLiteStore::readSelected(Narrowing& n, const std::vector<const EntityDescription*>& entities,
                               const std::string& where, const std::string& tail, size_t limit,
                               const std::function<void(Row&)>& sink, StoreError* error, bool keysOnly,
                               const KeyedTextOrder* textOrder, const SavedTexts* texts) {
    if (!keysOnly || limit > 0) textOrder = nullptr;
    const EntityMap& map = entityMaps_[entities.front()->entityIndex()];
    const Table& t = tables_[map.table];
    // The texts asked for are read with the text order's rows, when each has a column.
    std::string textColumns;
    if (textOrder && texts && texts->sink) {
        for (const AttributeDescription* attribute : texts->attributes) {
            const int column =
                attribute && attribute->index < map.attributeColumn.size() ? map.attributeColumn[attribute->index] : -1;
            if (column < 0) {
                texts = nullptr;
                break;
            }
            textColumns += ", t." + sqlName(t.columns[static_cast<size_t>(column)].name);
        }
    } else {
        texts = nullptr;
    }
    if (!texts) textColumns.clear();
    std::string sql = "SELECT t.\"_pk\", t.\"_entity\"";
    if (!keysOnly) {
        for (const auto& c : t.columns) sql += ", t." + sqlName(c.name);
    }
    // The kind's index would otherwise compete with the value's, which finds a few rows among all.
    const std::string from = n.fromClause(sqlName(t.name)) + " WHERE " + (n.byValueIndex ? "+" : "") +
                             "t.\"_entity\" IN (" + n.numbersOf(entities) + ") AND (" + where + ") ";
    // What is run; the question (below) is the ordered statement either way.
    const std::string run =
        textOrder ? "SELECT t.\"_pk\", t.\"_entity\", " + textOrder->column + textColumns + from : sql + from + tail;
    sql += from + tail;
    // The statement's text with the constants bound to it is the whole question (a tested term is not a constant);
    // inside a transaction the rows may hold what no commit has counted yet.
    std::optional<std::string> question;
    if (keysOnly && limit == 0 && sqlite3_get_autocommit(db_) != 0 && !reader_) {
        question = sql;
        for (const Narrowing::Parameter& p : n.parameters) {
            if (p.term || !(p.value.isNull() || p.value.isInteger() || p.value.isString())) {
                question.reset();
                break;
            }
            *question += '\0' + std::to_string(static_cast<int>(p.type));
            if (p.value.isNull()) *question += 'n';
            if (p.value.isInteger()) *question += 'i' + std::to_string(p.value.integerValue());
            if (p.value.isString()) *question += 's' + p.value.stringValue();
        }
    }
    const bool keepsKeys = question.has_value();
    std::map<int64_t, const EntityDescription*> byNumber;
    for (const EntityDescription* e : entities) byNumber[entityMaps_[e->entityIndex()].number] = e;
    auto bindParameters = [&n](sqlite3_stmt* s) {
        for (size_t i = 0; i < n.parameters.size(); ++i) {
            const Narrowing::Parameter& p = n.parameters[i];
            int index = static_cast<int>(i) + 1;
            if (p.term) {
                sqlite3_bind_pointer(s, index, const_cast<Predicate::Term*>(p.term), kTermPointer, nullptr);
            } else {
                bindValue(s, index, p.value, p.type);
            }
        }
    };
    if (keepsKeys) {
        // An answer in a text order from before the latest commits stands again once the rows they wrote are read
        // again, when the question looks at the table's own rows alone (no join, no other table in its clause).
        if (textOrder && n.joins.empty() && where.find("SELECT") == std::string::npos) {
            for (KeptKeys& k : keptKeys_) {
                if (k.question != *question || k.commits == commitCount()) continue;
                std::optional<std::vector<int64_t>> written = rowsWrittenSince(k.commits, *entities.front());
                if (written && written->size() <= kMostKeysFollowed &&
                    followWrittenRows(k, *written, t, from, *textOrder, byNumber, bindParameters, n.parameters.size()))
                    k.commits = commitCount();
            }
        }
        // Other questions' answers from before stay until they are asked again (or pushed out by newer ones).
        std::erase_if(keptKeys_,
                      [&](const KeptKeys& k) { return k.question == *question && k.commits != commitCount(); });
        auto kept = std::find_if(keptKeys_.begin(), keptKeys_.end(),
                                 [&](const KeptKeys& k) { return k.question == *question; });
        if (kept != keptKeys_.end()) {
            std::rotate(keptKeys_.begin(), kept, kept + 1);  // the latest asked first
            unorderedSortKey_ = keptKeys_.front().unorderedSortKey;
            Row row;
            for (const auto& [key, entity] : keptKeys_.front().rows) {
                row.entity = entity;
                row.primaryKey = key;
                sink(row);
            }
            return true;
        }
    }
    sqlite3_stmt* s = statement(run, error);
    if (!s) return false;
    bindParameters(s);
    if (limit > 0) {
        sqlite3_bind_int64(s, static_cast<int>(n.parameters.size()) + 1,
                           static_cast<int64_t>(std::min<size_t>(limit, INT64_MAX)));
    }
    Row row;
    int rc;
    if (textOrder) {
        rc = readInTextOrder(s, byNumber, *textOrder, texts, [&](const KeyRows& rows) {
            for (const auto& [key, entity] : rows) {
                row.entity = entity;
                row.primaryKey = key;
                sink(row);
            }
            if (keepsKeys) {
                if (keptKeys_.size() >= kMostKeptKeyAnswers) keptKeys_.pop_back();
                keptKeys_.insert(keptKeys_.begin(), KeptKeys{.question = std::move(*question),
                                                             .commits = commitCount(),
                                                             .unorderedSortKey = false,
                                                             .rows = rows});
            }
        });
        unorderedSortKey_ = false;
    } else if (keysOnly) {
        std::optional<KeptKeys> kept;
        if (keepsKeys)
            kept = KeptKeys{
                .question = std::move(*question), .commits = commitCount(), .unorderedSortKey = false, .rows = {}};
        while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
            auto it = byNumber.find(sqlite3_column_int64(s, 1));
            if (it == byNumber.end()) continue;
            row.entity = it->second;
            row.primaryKey = sqlite3_column_int64(s, 0);
            if (kept) kept->rows.emplace_back(row.primaryKey, row.entity);
            sink(row);
        }
        sqlite3_reset(s);
        if (kept && rc == SQLITE_DONE) {
            kept->unorderedSortKey = unorderedSortKey_;
            if (keptKeys_.size() >= kMostKeptKeyAnswers) keptKeys_.pop_back();
            keptKeys_.insert(keptKeys_.begin(), std::move(*kept));
        }
    } else {
        rc = readSelectedRows(s, byNumber, entityMaps_, t, row, sink);
    }
    sqlite3_clear_bindings(s);  // no pointer into this call's terms stays behind
    if (rc != SQLITE_DONE) return fail(error, "Cannot read the " + t.name + " table");
    return true;
}

namespace {

// A row of a text-ordered read in its place: its sort key (none for NULL) and its primary key.
struct TextOrderSorted {
    std::string_view key;
    uint64_t leadingBytes = 0;  // the key's first eight bytes, big-endian, zero-padded: most keys differ there
    bool null = false;
    int64_t primaryKey = 0;
    const EntityDescription* entity = nullptr;
};

// SQL's order: NULL below every key, keys as bytes, then the primary key upwards in either direction.
struct TextOrderBefore {
    bool ascending = true;
    bool operator()(const TextOrderSorted& a, const TextOrderSorted& b) const {
        if (a.null != b.null) return ascending ? a.null : b.null;
        if (!a.null) {
            // Leading bytes that differ order the keys as the whole keys do; equal ones leave it to the rest.
            if (a.leadingBytes != b.leadingBytes)
                return ascending ? a.leadingBytes < b.leadingBytes : a.leadingBytes > b.leadingBytes;
            int c = a.key.compare(b.key);
            if (c != 0) return ascending ? c < 0 : c > 0;
        }
        return a.primaryKey < b.primaryKey;
    }
};

// The rows of a text-ordered read, one run of them: the texts copied out as they are stepped, then each one's sort
// key (all side by side in two buffers, not an allocation per row), then the run in its order.
struct TextOrderRun {
    struct Row {
        int64_t primaryKey = 0;
        const EntityDescription* entity = nullptr;
        bool null = false;
        uint32_t textOffset = 0, textLength = 0;
    };
    std::vector<Row> rows;
    std::string texts;
    std::string keys;
    std::vector<TextOrderSorted> sorted;

    // Makes every row's key and puts the run in the order.
    void makeKeysAndSort(SortDescriptor::Kind kind, bool ascending) {
        std::vector<std::pair<uint32_t, uint32_t>> keyPlaces(rows.size());  // offset and length in keys
        for (size_t i = 0; i < rows.size(); ++i) {
            const Row& r = rows[i];
            if (r.null) continue;
            std::string_view text = std::string_view(texts).substr(r.textOffset, r.textLength);
            std::optional<std::string> key = textSortKey(kind, text);
            std::string_view made = key ? std::string_view(*key) : text;
            keyPlaces[i] = {static_cast<uint32_t>(keys.size()), static_cast<uint32_t>(made.size())};
            keys.append(made);
        }
        // The keys' buffer is whole now, so views into it stay valid.
        sorted.reserve(rows.size());
        for (size_t i = 0; i < rows.size(); ++i) {
            const Row& r = rows[i];
            std::string_view key =
                r.null ? std::string_view() : std::string_view(keys).substr(keyPlaces[i].first, keyPlaces[i].second);
            uint64_t leading = 0;
            for (size_t b = 0; b < 8; ++b)
                leading = (leading << 8) | (b < key.size() ? static_cast<unsigned char>(key[b]) : 0U);
            sorted.push_back({key, r.null ? 0 : leading, r.null, r.primaryKey, r.entity});
        }
        std::sort(sorted.begin(), sorted.end(), TextOrderBefore{ascending});
        rows = {};
        texts = {};
    }
};

size_t textOrderRunRows = 4096;

// Makes the keys of the runs handed to it and sorts each run on threads of their own, so that it is done while
// SQLite steps the next rows (making a key costs several times reading its row from an index), each run by one
// thread. A thread is started for a run handed while the ones started are all busy, up to one per processor (at
// most kMostThreads). Without a thread, the run is done at once.
class TextOrderKeyMaker {
public:
    TextOrderKeyMaker(SortDescriptor::Kind kind, bool ascending) : kind_(kind), ascending_(ascending) {
        mostThreads_ = std::clamp<size_t>(usableProcessorCount(), 1, kMostThreads);
    }
    ~TextOrderKeyMaker() { finish(); }
    TextOrderKeyMaker(const TextOrderKeyMaker&) = delete;
    TextOrderKeyMaker& operator=(const TextOrderKeyMaker&) = delete;

    // The last run of a read that fits one run is done here: a thread would only cost its start.
    void hand(TextOrderRun& run, bool last) {
        if (threads_.empty() && last) {
            run.makeKeysAndSort(kind_, ascending_);
            return;
        }
        // The buffers the run keeps are made here, so that they do not stay in a thread's own memory pool after the
        // read (a key takes about as many bytes as its text, and a few more).
        run.keys.reserve(2 * run.texts.size() + 8 * run.rows.size());
        run.sorted.reserve(run.rows.size());
        bool startOne = false;
        {
            std::lock_guard lock(mutex_);
            waiting_.push_back(&run);
            startOne = idle_ == 0 && threads_.size() < mostThreads_ && !noThread_;
        }
        if (startOne) {
            try {
                threads_.emplace_back([this] { work(); });
            } catch (const std::system_error&) {
                noThread_ = true;
            }
        }
        if (threads_.empty()) {
            std::lock_guard lock(mutex_);
            waiting_.clear();
            run.makeKeysAndSort(kind_, ascending_);
            return;
        }
        wake_.notify_one();
    }
    // Waits until every run handed over is made and sorted; false when a thread could not do them all.
    bool finish() {
        if (!threads_.empty()) {
            {
                std::lock_guard lock(mutex_);
                finished_ = true;
            }
            wake_.notify_all();
            for (std::thread& t : threads_) t.join();
            threads_.clear();
        }
        return !failed_;
    }

private:
    static constexpr size_t kMostThreads = 4;

    void work() {
        try {
            while (true) {
                TextOrderRun* run = nullptr;
                {
                    std::unique_lock lock(mutex_);
                    ++idle_;
                    wake_.wait(lock, [this] { return !waiting_.empty() || finished_ || failed_; });
                    --idle_;
                    if (waiting_.empty() || failed_) return;
                    run = waiting_.front();
                    waiting_.pop_front();
                }
                run->makeKeysAndSort(kind_, ascending_);
            }
        } catch (const std::bad_alloc&) {
            std::lock_guard lock(mutex_);
            failed_ = true;
            waiting_.clear();
            wake_.notify_all();
        }
    }

    SortDescriptor::Kind kind_;
    bool ascending_ = true;
    size_t mostThreads_ = 1;
    std::vector<std::thread> threads_;  // started and joined by the reading thread alone
    bool noThread_ = false;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<TextOrderRun*> waiting_;
    size_t idle_ = 0;  // threads waiting for a run
    bool finished_ = false;
    bool failed_ = false;
};

}  // namespace

void SQLiteStore::setTextOrderRunRowsForTesting(size_t rows) { textOrderRunRows = rows > 0 ? rows : 4096; }

namespace {

// A row's place in a text order: its sort key (none for NULL) and its primary key.
struct TextOrderPlace {
    bool null = true;
    std::string key;
    int64_t primaryKey = 0;
};

// The sort key of column c of the statement's row, as trovex_text_key makes it from any value's text.
TextOrderPlace textOrderPlace(sqlite3_stmt* s, int c, SortDescriptor::Kind kind, int64_t primaryKey) {
    TextOrderPlace place{.null = true, .key = {}, .primaryKey = primaryKey};
    if (sqlite3_column_type(s, c) == SQLITE_NULL) return place;
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, c));
    std::string_view view(text ? text : "", static_cast<size_t>(sqlite3_column_bytes(s, c)));
    std::optional<std::string> key = textSortKey(kind, view);
    place.null = false;
    place.key = key ? std::move(*key) : std::string(view);
    return place;
}

// Whether a comes before b in SQL's order: NULL below every key, keys as bytes, then the primary key upwards in
// either direction.
bool textOrderBefore(const TextOrderPlace& a, const TextOrderPlace& b, bool ascending) {
    if (a.null != b.null) return ascending ? a.null : b.null;
    if (!a.null) {
        int c = a.key.compare(b.key);
        if (c != 0) return ascending ? c < 0 : c > 0;
    }
    return a.primaryKey < b.primaryKey;
}

}  // namespace

bool SQLiteStore::followWrittenRows(KeptKeys& kept, const std::vector<int64_t>& written, const Table& t,
                                    const std::string& from, const KeyedTextOrder& order,
                                    const std::map<int64_t, const EntityDescription*>& byNumber,
                                    const std::function<void(sqlite3_stmt*)>& bindParameters, size_t parameterCount) {
    if (written.empty()) return true;
    // The written rows that answer the question now, with their places.
    sqlite3_stmt* s = statement("SELECT t.\"_pk\", t.\"_entity\", " + order.column + from + "AND t.\"_pk\" IN (" +
                                    placeholders(written.size()) + ")",
                                nullptr);
    if (!s) return false;
    bindParameters(s);
    for (size_t i = 0; i < written.size(); ++i)
        sqlite3_bind_int64(s, static_cast<int>(parameterCount + i) + 1, written[i]);
    std::vector<std::pair<TextOrderPlace, const EntityDescription*>> answering;
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
        auto it = byNumber.find(sqlite3_column_int64(s, 1));
        if (it == byNumber.end()) continue;
        answering.emplace_back(textOrderPlace(s, 2, order.kind, sqlite3_column_int64(s, 0)), it->second);
    }
    sqlite3_reset(s);
    sqlite3_clear_bindings(s);
    if (rc != SQLITE_DONE) return false;
    // The rows kept that were not written keep their order; each answering written row goes where its place is, found
    // by reading the places of the few rows a binary search visits.
    KeyRows rows;
    rows.reserve(kept.rows.size() + answering.size());
    for (const auto& row : kept.rows)
        if (!std::binary_search(written.begin(), written.end(), row.first)) rows.push_back(row);
    sqlite3_stmt* probe =
        statement("SELECT " + order.column + " FROM " + sqlName(t.name) + " AS t WHERE t.\"_pk\" = ?", nullptr);
    if (!probe) return false;
    bool failed = false;
    auto placeOf = [&](int64_t primaryKey) {
        sqlite3_bind_int64(probe, 1, primaryKey);
        TextOrderPlace place{.null = true, .key = {}, .primaryKey = primaryKey};
        if (sqlite3_step(probe) == SQLITE_ROW)
            place = textOrderPlace(probe, 0, order.kind, primaryKey);
        else
            failed = true;
        sqlite3_reset(probe);
        return place;
    };
    for (const auto& [place, entity] : answering) {
        size_t low = 0, high = rows.size();
        while (low < high && !failed) {
            const size_t middle = low + (high - low) / 2;
            if (textOrderBefore(placeOf(rows[middle].first), place, order.ascending))
                low = middle + 1;
            else
                high = middle;
        }
        if (failed) return false;
        rows.insert(rows.begin() + static_cast<std::ptrdiff_t>(low), {place.primaryKey, entity});
    }
    kept.rows = std::move(rows);
    return true;
}

int SQLiteStore::readInTextOrder(sqlite3_stmt* s, const std::map<int64_t, const EntityDescription*>& byNumber,
                                 const KeyedTextOrder& order, const SavedTexts* texts,
                                 const std::function<void(const KeyRows&)>& done) {
    std::vector<std::unique_ptr<TextOrderRun>> runs;
    int rc = SQLITE_OK;
    std::vector<std::optional<std::string_view>> rowTexts(texts ? texts->attributes.size() : 0);
    {
        TextOrderKeyMaker maker(order.kind, order.ascending);
        try {
            runs.push_back(std::make_unique<TextOrderRun>());
            while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
                auto it = byNumber.find(sqlite3_column_int64(s, 1));
                if (it == byNumber.end()) continue;
                if (runs.back()->rows.size() >= textOrderRunRows) {
                    maker.hand(*runs.back(), false);
                    runs.push_back(std::make_unique<TextOrderRun>());
                }
                TextOrderRun& run = *runs.back();
                TextOrderRun::Row& r = run.rows.emplace_back();
                r.primaryKey = sqlite3_column_int64(s, 0);
                r.entity = it->second;
                if (texts) {
                    for (size_t i = 0; i < rowTexts.size(); ++i) {
                        const int column = static_cast<int>(i) + 3;
                        switch (sqlite3_column_type(s, column)) {
                            case SQLITE_NULL: rowTexts[i] = std::string_view(); break;
                            case SQLITE_TEXT:
                                rowTexts[i] =
                                    std::string_view(reinterpret_cast<const char*>(sqlite3_column_text(s, column)),
                                                     static_cast<size_t>(sqlite3_column_bytes(s, column)));
                                break;
                            default: rowTexts[i] = std::nullopt;
                        }
                    }
                    texts->sink(r.primaryKey, rowTexts);
                }
                if (sqlite3_column_type(s, 2) == SQLITE_NULL) {
                    r.null = true;
                    continue;
                }
                // As trovex_text_key reads it: any value as its text.
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, 2));
                std::string_view view(text ? text : "", static_cast<size_t>(sqlite3_column_bytes(s, 2)));
                r.textOffset = static_cast<uint32_t>(run.texts.size());
                r.textLength = static_cast<uint32_t>(view.size());
                run.texts.append(view);
            }
            if (rc == SQLITE_DONE) maker.hand(*runs.back(), true);
        } catch (const std::bad_alloc&) {
            rc = SQLITE_NOMEM;
        }
        if (!maker.finish() && rc == SQLITE_DONE) rc = SQLITE_NOMEM;
    }
    sqlite3_reset(s);
    if (rc != SQLITE_DONE) return rc;
    // The sorted runs merged in one pass, straight into the answer: a tree of the runs' losers finds the next row
    // with one comparison a level, and no run is copied on the way (merging two by two wrote every row once a level).
    std::vector<const std::vector<TextOrderSorted>*> merging;
    merging.reserve(runs.size());
    size_t total = 0;
    for (auto& run : runs) {
        merging.push_back(&run->sorted);
        total += run->sorted.size();
    }
    const TextOrderBefore before{order.ascending};
    KeyRows rows;
    rows.reserve(total);
    if (!merging.empty()) {
        const size_t k = merging.size();
        std::vector<size_t> at(k, 0);
        // Whether run a's next row comes before run b's; a run that is done comes after every other.
        auto comesFirst = [&](size_t a, size_t b) {
            if (at[a] == merging[a]->size()) return false;
            if (at[b] == merging[b]->size()) return true;
            return before((*merging[a])[at[a]], (*merging[b])[at[b]]);
        };
        // Node n (1 ≤ n < k) holds the loser of its two subtrees; leaves k … 2k-1 stand for the runs.
        std::vector<size_t> losers(k, 0);
        std::function<size_t(size_t)> play = [&](size_t node) -> size_t {
            if (node >= k) return node - k;
            const size_t left = play(2 * node), right = play(2 * node + 1);
            if (comesFirst(left, right)) {
                losers[node] = right;
                return left;
            }
            losers[node] = left;
            return right;
        };
        size_t winner = k == 1 ? 0 : play(1);
        for (size_t n = 0; n < total; ++n) {
            const TextOrderSorted& r = (*merging[winner])[at[winner]];
            rows.emplace_back(r.primaryKey, r.entity);
            ++at[winner];
            for (size_t node = (winner + k) / 2; node >= 1; node /= 2)
                if (comesFirst(losers[node], winner)) std::swap(losers[node], winner);
        }
    }
    merging.clear();
    runs.clear();
    done(rows);
    return rc;
}

bool SQLiteStore::readRowsNarrowedBy(const std::vector<const EntityDescription*>& entities, const Predicate& predicate,
                                     const NarrowingRules& rules, bool& narrowed, const std::function<void(Row&)>& sink,
                                     StoreError* error, bool* exact) {
    narrowed = false;
    if (exact) *exact = false;
    if (entities.empty()) return true;
    Narrowing n{*this, rules, entities, {}, {}, {}, {}, false, false, 0, {}};
    std::vector<std::string> needs;
    std::optional<std::string> where = n.translate(predicate.root(), false, &needs);
    if (!where) return true;
    n.byValueIndex = n.answeredByValueIndex(predicate.root());
    n.leadWith(needs);
    narrowed = true;
    if (exact) *exact = !n.dropped;
    return readSelected(n, entities, *where, "ORDER BY t.\"_pk\"", 0, sink, error);
}

bool SQLiteStore::readRowsSorted(const std::vector<const EntityDescription*>& entities, const Predicate* predicate,
                                 const std::vector<SortDescriptor>& sortDescriptors, size_t limit,
                                 const NarrowingRules& rules, SortedRead& outcome,
                                 const std::function<void(Row&)>& sink, StoreError* error) {
    outcome = {};
    if (entities.empty() || sortDescriptors.empty()) return true;
    return readSorted(entities, predicate, sortDescriptors, limit, rules, outcome, sink, error, false);
}

bool SQLiteStore::readKeysSorted(const std::vector<const EntityDescription*>& entities, const Predicate* predicate,
                                 const std::vector<SortDescriptor>& sortDescriptors, size_t limit,
                                 const NarrowingRules& rules, SortedRead& outcome,
                                 const std::function<void(Row&)>& sink, StoreError* error, const SavedTexts* texts) {
    outcome = {};
    if (entities.empty()) return true;
    return readSorted(entities, predicate, sortDescriptors, limit, rules, outcome, sink, error, true, texts);
}

bool SQLiteStore::readSorted(const std::vector<const EntityDescription*>& entities, const Predicate* predicate,
                             const std::vector<SortDescriptor>& sortDescriptors, size_t limit,
                             const NarrowingRules& rules, SortedRead& outcome, const std::function<void(Row&)>& sink,
                             StoreError* error, bool keysOnly, const SavedTexts* texts) {
    Narrowing n{*this, rules, entities, {}, {}, {}, {}, false, false, 0, {}};
    std::string where = "1";
    if (predicate) {
        std::vector<std::string> needs;
        std::optional<std::string> translated = n.translate(predicate->root(), false, &needs);
        if (!translated) return true;
        where = std::move(*translated);
        n.byValueIndex = n.answeredByValueIndex(predicate->root());
        n.leadWith(needs);
    }
    std::string order = "ORDER BY ";
    std::string keyedTextColumn;
    for (const SortDescriptor& d : sortDescriptors) {
        std::optional<std::string> term = n.orderTerm(d, sortDescriptors.size() == 1 ? &keyedTextColumn : nullptr);
        if (!term) return true;
        order += *term + ", ";
    }
    // Equal keys keep the stable order of a fetch: saved objects by primary key.
    order += "t.\"_pk\"";
    bool exact = !n.dropped;
    bool limited = exact && limit > 0;
    if (limited) order += " LIMIT ?";
    unorderedSortKey_ = false;
    // All the keys by one text: each row's sort key made and sorted here (a limited read keeps SQL's top rows).
    std::optional<KeyedTextOrder> textOrder;
    if (!keyedTextColumn.empty())
        textOrder =
            KeyedTextOrder{keyedTextColumn, sortDescriptors.front().kind(), sortDescriptors.front().ascending()};
    if (!readSelected(n, entities, where, order, limited ? limit : 0, sink, error, keysOnly,
                      textOrder ? &*textOrder : nullptr, texts))
        return false;
    outcome.sorted = !unorderedSortKey_;
    outcome.exact = exact;
    outcome.limited = limited;
    return true;
}

// ---------------------------------------------------------------------------------------------------------------
// Writing

}  // namespace trovex::platform
