/*
 * Reads rows with narrow SELECTs in two ways: by the keys their to-one column holds, and by their
 * own primary key within an entity family. Both ways map entity numbers to entities, let
 * narrowColumns choose the columns from that map, then run one statement per chunk of keys.
 * readNarrowRows turns each result row into a Row for the caller's sink. Reads by primary key
 * first look in sharedRows_, which holds rows only for families named through keepSharedRowsOf and
 * is emptied when the database's data version changes.
 */
#include <sqlite3.h>

#include <algorithm>
#include <map>

#include "platform/store/SQLiteStore.h"
#include "platform/store/SQLiteStoreSql.h"

// Reads of the rows of known entities that select only the columns those entities use: the table's other columns
// (most of its hundred and more, kept for the other entities of the hierarchy) would each be decoded for every row.

namespace trovex::platform {

using namespace sqlite_sql;

namespace {

// The marks a statement of count keys gets: a few sizes only (powers of two up to the chunk), the marks past count
// left NULL, which no key matches, so the store keeps a few statements per entity rather than one per count.
size_t marksFor(size_t count, size_t chunk) {
    // Five keys get 8 marks. With a chunk of 500, 300 keys would reach 512 and are cut to 500,
    // which still suffices because callers pass no count above chunk.
    size_t marks = 1;
    while (marks < count) marks *= 2;
    return std::min(marks, chunk);
}

}  // namespace

// The SELECT list of the columns the entities use, with each table column's place in it (-1: not selected).
struct SQLiteStore::NarrowColumns {
    std::string select;  // "SELECT _pk, _entity, ... FROM <table>"
    std::vector<int> position;
};

SQLiteStore::NarrowColumns SQLiteStore::narrowColumns(
    const Table& t, const std::map<int64_t, const EntityDescription*>& byNumber) const {
    NarrowColumns n;
    // Places 0 and 1 belong to "_pk" and "_entity", so table columns start at 2. If the entities
    // use the first and third of three columns, position becomes 2, -1, 3.
    n.position.assign(t.columns.size(), -1);
    n.select = "SELECT \"_pk\", \"_entity\"";
    int next = 2;
    for (size_t c = 0; c < t.columns.size(); ++c) {
        for (const auto& [number, entity] : byNumber) {
            if (entityMaps_[entity->entityIndex()].columnSlot[c] == -1) continue;
            n.position[c] = next++;
            n.select += ", " + sqlName(t.columns[c].name);
            // One entity using the column is enough. Going on would select a shared column again
            // for the next entity and move its place.
            break;
        }
    }
    n.select += " FROM " + sqlName(t.name);
    return n;
}

// Returns the last step's code, so only SQLITE_DONE means that every row was read. n must come
// from narrowColumns with the same byNumber, or a column needed here could have place -1. The one
// Row is filled anew for each result, so a sink must copy or move out what it wants to keep.
int SQLiteStore::readNarrowRows(sqlite3_stmt* s, const std::map<int64_t, const EntityDescription*>& byNumber,
                                const Table& t, const NarrowColumns& n, Row& row,
                                const std::function<void(Row&)>& sink) const {
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
        auto it = byNumber.find(sqlite3_column_int64(s, 1));
        if (it == byNumber.end()) continue;
        const EntityDescription& e = *it->second;
        const EntityMap& m = entityMaps_[e.entityIndex()];
        row.entity = &e;
        row.primaryKey = sqlite3_column_int64(s, 0);
        // Assigning rather than resizing wipes the previous row, which may be of another entity.
        // Attributes without a column keep the empty Value.
        row.values.assign(e.attributes().size(), Value());
        row.toOneKeys.assign(e.relationships().size(), 0);
        for (size_t i = 0; i < m.attributeColumn.size(); ++i) {
            const int c = m.attributeColumn[i];
            if (c >= 0)
                row.values[i] =
                    columnValue(s, n.position[static_cast<size_t>(c)], t.columns[static_cast<size_t>(c)].type);
        }
        for (size_t i = 0; i < m.relationshipColumn.size(); ++i) {
            const int c = m.relationshipColumn[i];
            // SQLite reads a NULL key as 0, the same value a relationship without a column keeps
            // from the assign above.
            if (c >= 0) row.toOneKeys[i] = sqlite3_column_int64(s, n.position[static_cast<size_t>(c)]);
        }
        sink(row);
    }
    sqlite3_reset(s);
    return rc;
}

bool SQLiteStore::sharesKeyColumn(const RelationshipDescription& a, const RelationshipDescription& b) const {
    if (!a.isToOne() || !b.isToOne() || !a.entity || !b.entity) return false;
    const EntityMap& ma = entityMaps_[a.entity->entityIndex()];
    const EntityMap& mb = entityMaps_[b.entity->entityIndex()];
    const int ca = ma.relationshipColumn[a.index];
    // Column numbers count within one table, so equal numbers mean the same column only when the
    // tables match too. The test for ca >= 0 keeps two relationships without columns, both
    // negative, from passing as shared.
    return ca >= 0 && ma.table == mb.table && ca == mb.relationshipColumn[b.index];
}

// Rows come ordered by key and primary key within a chunk only; the chunks follow the order of
// destinationKeys. A key repeated in one chunk yields its rows once, in two chunks twice. On
// failure the sink may already have received rows.
bool SQLiteStore::readRowsPointingToAnyOf(const std::vector<const RelationshipDescription*>& rels,
                                          const std::vector<int64_t>& destinationKeys,
                                          const std::function<void(Row&)>& sink, StoreError* error) {
    if (rels.empty() || destinationKeys.empty()) return true;
    // The first relationship is also compared with itself, which makes sure that it has a key
    // column before that column's number is used as an index below.
    for (const RelationshipDescription* rel : rels)
        if (!sharesKeyColumn(*rels.front(), *rel)) return fail(error, "The relationships do not share a key column");
    const EntityMap& map = entityMaps_[rels.front()->entity->entityIndex()];
    const Table& t = tables_[map.table];
    // Overlapping families collapse to one entry per number, and the map's sorted order gives the
    // same SQL text whatever the order of rels.
    std::map<int64_t, const EntityDescription*> byNumber;
    for (const RelationshipDescription* rel : rels)
        for (const EntityDescription* e : rel->entity->selfAndDescendants())
            byNumber[entityMaps_[e->entityIndex()].number] = e;
    std::string kinds;
    for (const auto& [number, entity] : byNumber) kinds += (kinds.empty() ? "" : ", ") + std::to_string(number);
    const NarrowColumns n = narrowColumns(t, byNumber);
    // As readRowsPointingToAny: the unary "+" keeps the planner on the key column's index, in whose order the rows
    // come.
    const std::string keyColumn =
        sqlName(t.columns[static_cast<size_t>(map.relationshipColumn[rels.front()->index])].name);
    const std::string head = n.select + " WHERE +\"_entity\" IN (" + kinds + ") AND " + keyColumn + " IN (";
    const std::string order = ") ORDER BY " + keyColumn + ", \"_pk\"";
    const size_t chunk = keysPerStatement();
    Row row;
    for (size_t first = 0; first < destinationKeys.size(); first += chunk) {
        const size_t count = std::min(chunk, destinationKeys.size() - first);
        sqlite3_stmt* s = statement(head + placeholders(marksFor(count, chunk)) + order, error);
        if (!s) return false;
        for (size_t i = 0; i < count; ++i) sqlite3_bind_int64(s, static_cast<int>(i) + 1, destinationKeys[first + i]);
        if (readNarrowRows(s, byNumber, t, n, row, sink) != SQLITE_DONE)
            return fail(error, "Cannot read the " + t.name + " table");
    }
    return true;
}

// Drops all rows kept so far, so pointers from an earlier sharedRowsFor no longer hold. Needs
// tables_ filled, since byTable gets one map per table.
void SQLiteStore::keepSharedRowsOf(std::vector<const EntityDescription*> families) {
    sharedRows_ = SharedRows{};
    sharedRows_.families = std::move(families);
    sharedRows_.byTable.resize(tables_.size());
}

// Returns null when the family is not shared or the version cannot be read; the caller then reads
// from the file. Families are matched by address.
std::unordered_map<int64_t, SQLiteStore::Row>* SQLiteStore::sharedRowsFor(const EntityDescription& family) {
    SharedRows& shared = sharedRows_;
    if (std::find(shared.families.begin(), shared.families.end(), &family) == shared.families.end()) return nullptr;
    if (!shared.checked || sqlite3_get_autocommit(db_)) {
        // Another connection's commit changes the version; inside a reading at one moment the version is that of
        // the moment, taken here if no read took it yet.
        sqlite3_stmt* s = statement("PRAGMA data_version", nullptr);
        if (!s) return nullptr;
        const int64_t version = sqlite3_step(s) == SQLITE_ROW ? sqlite3_column_int64(s, 0) : -1;
        sqlite3_reset(s);
        if (version < 0) return nullptr;
        if (version != shared.dataVersion) {
            for (auto& rows : shared.byTable) rows.clear();
            shared.count = 0;
            shared.dataVersion = version;
        }
        // Within a transaction later calls can skip the version query; in autocommit mode the flag
        // stays false and each call asks again.
        shared.checked = !sqlite3_get_autocommit(db_);
    }
    return &shared.byTable[entityMaps_[family.rootEntity().entityIndex()].table];
}

bool SQLiteStore::readFamilyRowsWithKeys(const EntityDescription& family, const std::vector<int64_t>& keys,
                                         const std::function<void(Row&)>& sink, StoreError* error) {
    if (std::unordered_map<int64_t, Row>* kept = sharedRowsFor(family)) {
        std::vector<int64_t> missing;
        for (int64_t key : keys) {
            auto found = kept->find(key);
            // The map serves the whole table, so a key may lead to a row of an entity outside this
            // family. It counts as missing, and the file read then filters it by entity.
            if (found == kept->end() || !found->second.entity->isKindOfEntity(family)) {
                missing.push_back(key);
                continue;
            }
            // The sink may change the row it is given, so it gets a copy and the kept row stays
            // intact.
            Row copy = found->second;
            sink(copy);
        }
        if (missing.empty()) return true;
        return readFamilyRowsFromFile(
            family, missing,
            [&](Row& row) {
                // Keeping comes before the sink, which may alter the row. Once the limit is
                // reached nothing more is added, and a key already present does not raise the
                // count.
                if (sharedRows_.count < kMostSharedRows && kept->emplace(row.primaryKey, row).second)
                    ++sharedRows_.count;
                sink(row);
            },
            error);
    }
    return readFamilyRowsFromFile(family, keys, sink, error);
}

// Keys without a matching row are passed over and the result is still true. No order is asked for,
// so the sink must go by each row's primaryKey.
bool SQLiteStore::readFamilyRowsFromFile(const EntityDescription& family, const std::vector<int64_t>& keys,
                                         const std::function<void(Row&)>& sink, StoreError* error) {
    const Table& t = tables_[entityMaps_[family.rootEntity().entityIndex()].table];
    std::map<int64_t, const EntityDescription*> byNumber;
    for (const EntityDescription* e : family.selfAndDescendants()) byNumber[entityMaps_[e->entityIndex()].number] = e;
    std::string kinds;
    for (const auto& [number, entity] : byNumber) kinds += (kinds.empty() ? "" : ", ") + std::to_string(number);
    const NarrowColumns n = narrowColumns(t, byNumber);
    // Rows of other entities are left out: their columns are not selected.
    const std::string head = n.select + " WHERE +\"_entity\" IN (" + kinds + ") AND \"_pk\" IN (";
    // As a power of two this allows just nine statement sizes, 1 to 256 marks. 600 keys run as
    // 256, 256 and 88, the last with 128 marks.
    constexpr size_t kChunk = 256;
    Row row;
    for (size_t first = 0; first < keys.size(); first += kChunk) {
        const size_t count = std::min(kChunk, keys.size() - first);
        sqlite3_stmt* s = statement(head + placeholders(marksFor(count, kChunk)) + ")", error);
        if (!s) return false;
        for (size_t i = 0; i < count; ++i) sqlite3_bind_int64(s, static_cast<int>(i) + 1, keys[first + i]);
        if (readNarrowRows(s, byNumber, t, n, row, sink) != SQLITE_DONE)
            return fail(error, "Cannot read the " + t.name + " table");
    }
    return true;
}

}  // namespace trovex::platform
