/*
 * Carries out the store's writes: transactions, and the inserts, updates and deletes of rows and
 * links made inside them. While a transaction is open, row writes note their keys by table in
 * writing_; a commit moves those notes to written_ under the new commit count, and
 * rowsWrittenSince answers from them which rows changed. A rollback drops the notes. Insert and
 * update statements are kept and reused. A failed write returns false and leaves the rollback to
 * the caller.
 */
#include "platform/store/SQLiteStore.h"

#include <sqlite3.h>

#include <algorithm>
#include <limits>
#include <map>
#include <random>
#include <set>

#include "platform/store/SQLiteStoreSql.h"

namespace trovex::platform {

using namespace sqlite_sql;

bool SQLiteStore::beginTransaction(StoreError* error) {
    if (!db_) return fail(error, "The store is closed");
    if (readOnly_) {
        setError(error,
                 StoreError(StoreError::ReadOnly, "The store at " + path_ + " is open read-only: " + readOnlyReason_));
        return false;
    }
    if (!fileIsStillOurs(error)) return false;
    // IMMEDIATE takes the write lock now, so a competing writer is met here and not halfway
    // through the writes.
    sqlite3_stmt* s = statement("BEGIN IMMEDIATE", error);
    if (!s || !step(s, error, "Cannot start a transaction")) return false;
    // One key list and one overflow flag for each table; outside a transaction noteWritten finds
    // no list and does nothing.
    writing_ = WrittenKeys{std::vector<std::vector<int64_t>>(tables_.size()), std::vector<bool>(tables_.size())};
    return true;
}

// The range starts at 1 because a SQLite file whose user_version was never set reads as 0. Each
// thread has its own generator, so no lock is needed.
int32_t SQLiteStore::newCommitMark() {
    thread_local std::mt19937 numbers{std::random_device{}()};
    std::uniform_int_distribution<int32_t> any(1, std::numeric_limits<int32_t>::max());
    return any(numbers);
}

bool SQLiteStore::commitTransaction(StoreError* error) {
    // The commit's mark goes with it (in the file's header, outside every table), so that the file can be known
    // again after its disk went away and came back.
    const int32_t mark = newCommitMark();
    // Set inside the transaction, so a rollback also takes the mark back.
    if (!exec("PRAGMA user_version = " + std::to_string(mark), error)) return false;
    sqlite3_stmt* s = statement("COMMIT", error);
    if (!s || !step(s, error, "Cannot commit the transaction")) return false;
    commitMark_ = mark;
    // fetch_add returns the count before this commit: with 7 commits made, reached is 8 and the
    // notes are filed under 8.
    const uint64_t reached = commits_.fetch_add(1, std::memory_order_acq_rel) + 1;
    for (std::vector<int64_t>& keys : writing_.byTable) {
        std::sort(keys.begin(), keys.end());
        keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    }
    // The oldest notes go first, after which rowsWrittenSince can no longer answer for counts
    // before them.
    if (written_.size() >= kMostNotedCommits) written_.erase(written_.begin());
    written_.push_back(CommitWrites{reached, std::move(writing_)});
    writing_ = {};
    // Back to the usual cache, which lets go of the pages a large write kept (a failed commit keeps them for
    // the caller's rollback).
    usualPageCacheUnlessHeld();
    return true;
}

void SQLiteStore::usualPageCacheUnlessHeld() {
    if (largeWritesHolds_ > 0 || !db_) return;
    if (sqlite3_stmt* s = statement(kUsualPageCache, nullptr)) (void)step(s, nullptr, std::string());
}

// store_ is a weak reference, so a hold does not keep the store alive. With a null store the hold
// counts nothing and release does nothing.
SQLiteStore::LargeWritesHold::LargeWritesHold(std::shared_ptr<SQLiteStore> store) : store_(store) {
    if (!store) return;
    std::lock_guard<std::recursive_mutex> lock(store->mutex());
    ++store->largeWritesHolds_;
}

SQLiteStore::LargeWritesHold& SQLiteStore::LargeWritesHold::operator=(LargeWritesHold&& other) noexcept {
    if (this != &other) {
        release();
        store_ = std::exchange(other.store_, {});
    }
    return *this;
}

void SQLiteStore::LargeWritesHold::release() {
    // store_ is emptied before anything else, so a second release finds nothing and the count
    // drops once per hold. A store already destroyed gives null here.
    std::shared_ptr<SQLiteStore> store = std::exchange(store_, {}).lock();
    if (!store) return;
    std::lock_guard<std::recursive_mutex> lock(store->mutex());
    // Inside a transaction its commit or rollback gives the cache back.
    if (--store->largeWritesHolds_ == 0 && store->db_ && sqlite3_get_autocommit(store->db_))
        store->usualPageCacheUnlessHeld();
}

void SQLiteStore::noteWritten(size_t table, int64_t key) {
    if (table >= writing_.byTable.size() || writing_.tooMany[table]) return;
    std::vector<int64_t>& keys = writing_.byTable[table];
    // Past this limit the list is freed and only the flag remains, so that a huge write does not
    // hold memory for its keys.
    if (keys.size() >= kMostNotedRows) {
        writing_.tooMany[table] = true;
        keys = {};
        return;
    }
    keys.push_back(key);
}

// Gives the keys written to the entity's table after the given commit count, or nullopt when the
// notes cannot prove the list complete; the caller must then assume that any row may have changed.
// Rows of other entities in the same table are among the keys.
std::optional<std::vector<int64_t>> SQLiteStore::rowsWrittenSince(uint64_t commits,
                                                                  const EntityDescription& entity) const {
    const uint64_t now = commitCount();
    if (commits > now) return std::nullopt;
    if (commits == now) return std::vector<int64_t>{};
    // Every commit from commits + 1 on must be noted (the counts of one store follow each other).
    auto first =
        std::find_if(written_.begin(), written_.end(), [&](const CommitWrites& w) { return w.commit > commits; });
    // With commits at 5 and a count of 8, the notes must run from 6 to 8; if 6 was already
    // dropped, first is 7 and the answer is nullopt.
    if (first == written_.end() || first->commit != commits + 1 || written_.back().commit != now) return std::nullopt;
    const size_t table = entityMaps_[entity.entityIndex()].table;
    std::vector<int64_t> keys;
    for (auto at = first; at != written_.end(); ++at) {
        if (table >= at->keys.byTable.size() || at->keys.tooMany[table]) return std::nullopt;
        const std::vector<int64_t>& more = at->keys.byTable[table];
        keys.insert(keys.end(), more.begin(), more.end());
        // Counted before duplicates are removed, so a few rows written again and again can also
        // reach the limit.
        if (keys.size() > kMostNotedRows) return std::nullopt;
    }
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    return keys;
}

// SQLite ends a transaction itself after some errors, such as a full disk; autocommit is then on
// again and a ROLLBACK would fail. Keys handed out by newPrimaryKey are not taken back here.
void SQLiteStore::rollbackTransaction() {
    writing_ = {};
    if (db_ && !sqlite3_get_autocommit(db_)) exec("ROLLBACK", nullptr);
    usualPageCacheUnlessHeld();
}

// The counter belongs to the table, so entities that share a table do not get the same key from
// it.
int64_t SQLiteStore::newPrimaryKey(const EntityDescription& entity) {
    return tables_[entityMaps_[entity.entityIndex()].table].nextKey++;
}

// Binds attributes, then to-one keys, in slot order, passing over those without a column;
// updateSQL has to list its columns in this same order. Returns the next free parameter: starting
// at 1 with three attributes and one to-one stored, it returns 5, where updateRow binds the
// primary key.
int SQLiteStore::bindRow(sqlite3_stmt* s, const std::vector<Value>& values, const std::vector<int64_t>& toOneKeys,
                         const EntityMap& map, int parameter) const {
    const Table& t = tables_[map.table];
    for (size_t i = 0; i < map.attributeColumn.size(); ++i) {
        int c = map.attributeColumn[i];
        if (c >= 0) bindValue(s, parameter++, values[i], t.columns[c].type);
    }
    for (size_t i = 0; i < map.relationshipColumn.size(); ++i) {
        if (map.relationshipColumn[i] < 0) continue;
        if (toOneKeys[i] > 0) {
            sqlite3_bind_int64(s, parameter++, toOneKeys[i]);
        } else {
            // Written as NULL and not skipped, so that an update clears the key stored before.
            sqlite3_bind_null(s, parameter++);
        }
    }
    return parameter;
}

// For two columns and two rows the text ends in VALUES (?, ?), (?, ?), so parameters are numbered
// row by row.
std::string SQLiteStore::multiRowInsert(const std::string& verb, const std::string& columns, size_t columnCount,
                                        size_t rows) {
    std::string one = "(" + placeholders(columnCount) + ")";
    std::string sql = verb + " (" + columns + ") VALUES ";
    sql.reserve(sql.size() + rows * (one.size() + 2));
    for (size_t i = 0; i < rows; ++i) {
        if (i) sql += ", ";
        sql += one;
    }
    return sql;
}

size_t SQLiteStore::rowsPerStatement(size_t parameters) const {
    // Several rows to a statement save SQLite a statement run per row; beyond a few dozen nothing more is won.
    constexpr size_t kRows = 32;
    // Passing -1 reads the limit without changing it. With a limit of 999 and 40 parameters a row,
    // 24 rows fit; a row too wide for the limit still gives 1.
    size_t limit = static_cast<size_t>(std::max(1, sqlite3_limit(db_, SQLITE_LIMIT_VARIABLE_NUMBER, -1)));
    return std::max<size_t>(1, std::min(kRows, limit / std::max<size_t>(1, parameters)));
}

// Follows namedColumns, the order in which insertRows names the columns. columnSlot tells what the
// entity keeps in a column: 0 or more is an attribute slot, -2 and below a to-one slot counted
// downwards (-2 is slot 0, -5 is slot 3), and -1 is nothing.
int SQLiteStore::bindTableRow(sqlite3_stmt* s, const RowToInsert& row, const Table& t, int parameter) const {
    // The statement's bindings were cleared: NULL needs no call.
    const EntityMap& map = entityMaps_[row.entity->entityIndex()];
    sqlite3_bind_int64(s, parameter++, row.primaryKey);
    sqlite3_bind_int64(s, parameter++, map.number);
    for (int c : t.namedColumns) {
        int slot = map.columnSlot[static_cast<size_t>(c)];
        if (slot >= 0) {
            const Value& v = (*row.values)[static_cast<size_t>(slot)];
            if (!v.isNull()) bindValue(s, parameter, v, t.columns[static_cast<size_t>(c)].type);
        } else if (slot <= -2 && row.toOneKeys[-2 - slot] > 0) {
            sqlite3_bind_int64(s, parameter, row.toOneKeys[-2 - slot]);
        }
        // Counted even when nothing was bound, or later values would land in the wrong columns.
        ++parameter;
    }
    return parameter;
}

// Decides which columns the table's INSERT names: one is added once some row has a value for it,
// and stays. It must run before the rows are bound, since bindTableRow leaves out whatever is not
// named.
void SQLiteStore::nameColumnsSetBy(Table& t, const RowToInsert* rows, size_t count) {
    bool grew = false;
    if (t.columnNamed.empty()) {
        t.columnNamed.assign(t.columns.size(), false);
        // A column left out takes its declared default, not NULL: those are always named. The store's own
        // tables declare none; one that cannot be read names every column.
        StoreError ignored;
        sqlite3_stmt* s =
            statement("SELECT \"name\" FROM pragma_table_info(?) WHERE \"dflt_value\" IS NOT NULL", &ignored);
        bool read = s != nullptr;
        if (read) {
            sqlite3_bind_text(s, 1, t.name.c_str(), -1, SQLITE_TRANSIENT);
            int rc;
            while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
                std::string_view name(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)),
                                      static_cast<size_t>(sqlite3_column_bytes(s, 0)));
                for (size_t c = 0; c < t.columns.size(); ++c) {
                    // SQLite's own comparison of column names.
                    if (t.columns[c].name.size() == name.size() &&
                        sqlite3_strnicmp(t.columns[c].name.c_str(), name.data(), static_cast<int>(name.size())) == 0)
                        t.columnNamed[c] = true;
                }
            }
            read = rc == SQLITE_DONE;
            sqlite3_reset(s);
        }
        if (!read) t.columnNamed.assign(t.columns.size(), true);
        grew = true;
    }
    for (size_t i = 0; i < count; ++i) {
        const RowToInsert& row = rows[i];
        const EntityMap& map = entityMaps_[row.entity->entityIndex()];
        for (size_t slot = 0; slot < map.attributeColumn.size(); ++slot) {
            int c = map.attributeColumn[slot];
            if (c >= 0 && !t.columnNamed[static_cast<size_t>(c)] && !(*row.values)[slot].isNull()) {
                t.columnNamed[static_cast<size_t>(c)] = true;
                grew = true;
            }
        }
        for (size_t slot = 0; slot < map.relationshipColumn.size(); ++slot) {
            int c = map.relationshipColumn[slot];
            if (c >= 0 && !t.columnNamed[static_cast<size_t>(c)] && row.toOneKeys[slot] > 0) {
                t.columnNamed[static_cast<size_t>(c)] = true;
                grew = true;
            }
        }
    }
    if (!grew) return;
    t.namedColumns.clear();
    for (size_t c = 0; c < t.columns.size(); ++c) {
        if (t.columnNamed[c]) t.namedColumns.push_back(static_cast<int>(c));
    }
    // The kept statements name the old columns and would take the wrong number of parameters;
    // insertRows makes them anew. Finalizing a null statement does nothing.
    sqlite3_finalize(t.insertOneStatement);
    sqlite3_finalize(t.insertBatchStatement);
    t.insertOneStatement = t.insertBatchStatement = nullptr;
}

// Rows are written in runs of one table: full batches first, then the rest one by one. With a
// batch of 32, a run of 70 rows takes two batch steps and six single ones.
bool SQLiteStore::insertRows(const std::vector<RowToInsert>& given, StoreError* error) {
    // The larger cache stays until commitTransaction or rollbackTransaction goes back to the usual
    // one, or longer under a LargeWritesHold.
    if (given.size() >= kLargeWriteRows) {
        sqlite3_stmt* s = statement(kLargeWritePageCache, error);
        if (!s || !step(s, error, "Cannot prepare a large write")) return false;
    }
    // Grouped by table (in their order within each), so that the rows of objects made one after the other
    // (a movie, its credits, its discs) still go several to a statement.
    auto tableOf = [&](const RowToInsert& r) { return entityMaps_[r.entity->entityIndex()].table; };
    std::vector<RowToInsert> rows(given);
    std::stable_sort(rows.begin(), rows.end(),
                     [&](const RowToInsert& a, const RowToInsert& b) { return tableOf(a) < tableOf(b); });
    size_t next = 0;
    while (next < rows.size()) {
        // The run of rows of one table from next on.
        size_t tableIndex = tableOf(rows[next]);
        size_t end = next + 1;
        while (end < rows.size() && tableOf(rows[end]) == tableIndex) ++end;
        Table& t = tables_[tableIndex];
        nameColumnsSetBy(t, rows.data() + next, end - next);
        size_t columns = 2 + t.namedColumns.size();
        // The statement in slot, made for n rows when it is not there yet.
        auto prepared = [&](sqlite3_stmt*& slot, size_t n) {
            if (slot) return cached(slot, std::string(), error);
            std::string names = "\"_pk\", \"_entity\"";
            for (int c : t.namedColumns) names += ", " + sqlName(t.columns[static_cast<size_t>(c)].name);
            // OR FAIL: a failing row stops the statement without undoing its earlier rows, so SQLite keeps no
            // statement journal (a file, once large); the caller rolls the whole transaction back anyway.
            return cached(slot, multiRowInsert("INSERT OR FAIL INTO " + sqlName(t.name), names, columns, n), error);
        };
        // The batch size is fixed while its statement exists, because the number of rows is part
        // of the SQL text.
        if (!t.insertBatchStatement) t.batchRows = rowsPerStatement(columns);
        while (t.batchRows > 1 && end - next >= t.batchRows) {
            sqlite3_stmt* s = prepared(t.insertBatchStatement, t.batchRows);
            if (!s) return false;
            // bindTableRow skips NULLs, so without this a value from the previous batch would be
            // stored again.
            sqlite3_clear_bindings(s);
            int parameter = 1;
            for (size_t i = 0; i < t.batchRows; ++i) {
                parameter = bindTableRow(s, rows[next + i], t, parameter);
                noteWritten(tableIndex, rows[next + i].primaryKey);
            }
            if (!step(s, error, "Cannot insert ", t.name, " rows")) return false;
            next += t.batchRows;
        }
        for (; next < end; ++next) {
            sqlite3_stmt* s = prepared(t.insertOneStatement, 1);
            if (!s) return false;
            sqlite3_clear_bindings(s);
            bindTableRow(s, rows[next], t, 1);
            noteWritten(tableIndex, rows[next].primaryKey);
            if (!step(s, error, "Cannot insert a ", rows[next].entity->name(), " row")) return false;
        }
    }
    return true;
}

// Binds the whole row in bindRow's order and the primary key last. An entity without an update
// text has nothing to write, which counts as success.
bool SQLiteStore::updateRow(const EntityDescription& entity, int64_t primaryKey, const std::vector<Value>& values,
                            const std::vector<int64_t>& toOneKeys, StoreError* error) {
    EntityMap& map = entityMaps_[entity.entityIndex()];
    if (map.updateSQL.empty()) return true;
    sqlite3_stmt* s = cached(map.updateStatement, map.updateSQL, error);
    if (!s) return false;
    int next = bindRow(s, values, toOneKeys, map, 1);
    sqlite3_bind_int64(s, next, primaryKey);
    noteWritten(map.table, primaryKey);
    return step(s, error, "Cannot update a ", entity.name(), " row");
}

// Updates only the given attributes and to-one keys. The slots index into values and toOneKeys, so
// both must be laid out by slot and not hold just the changed entries.
bool SQLiteStore::updateColumns(const EntityDescription& entity, int64_t primaryKey, const std::vector<Value>& values,
                                const std::vector<int64_t>& toOneKeys, const ColumnsToWrite& columns,
                                StoreError* error) {
    EntityMap& map = entityMaps_[entity.entityIndex()];
    const Table& t = tables_[map.table];
    std::vector<int> named;
    named.reserve(columns.attributes.size() + columns.toOnes.size());
    for (size_t slot : columns.attributes) {
        if (int c = map.attributeColumn[slot]; c >= 0) named.push_back(c);
    }
    for (size_t slot : columns.toOnes) {
        if (int c = map.relationshipColumn[slot]; c >= 0) named.push_back(c);
    }
    if (named.empty()) return true;
    // The key is the ordered list of columns, so the same columns in another order get a statement
    // of their own, whose parameters match that order.
    auto found = map.columnUpdates.find(named);
    sqlite3_stmt* s = nullptr;
    if (found != map.columnUpdates.end()) {
        s = cached(found->second, std::string(), error);
    } else {
        // The sets of columns one program changes are few; should they grow without end, start over.
        constexpr size_t kMostKept = 64;
        if (map.columnUpdates.size() >= kMostKept) {
            for (auto& [kept, statement] : map.columnUpdates) sqlite3_finalize(statement);
            map.columnUpdates.clear();
        }
        std::string sets;
        for (int c : named) {
            if (!sets.empty()) sets += ", ";
            sets += sqlName(t.columns[static_cast<size_t>(c)].name) + " = ?";
        }
        sqlite3_stmt* made = nullptr;
        s = cached(made, "UPDATE " + sqlName(t.name) + " SET " + sets + " WHERE \"_pk\" = ?", error);
        if (s) map.columnUpdates.emplace(named, s);
    }
    if (!s) return false;
    int parameter = 1;
    // These loops must visit and skip slots exactly as those that filled named, since the
    // parameters follow that order.
    for (size_t slot : columns.attributes) {
        if (int c = map.attributeColumn[slot]; c >= 0)
            bindValue(s, parameter++, values[slot], t.columns[static_cast<size_t>(c)].type);
    }
    for (size_t slot : columns.toOnes) {
        if (map.relationshipColumn[slot] < 0) continue;
        if (toOneKeys[slot] > 0) {
            sqlite3_bind_int64(s, parameter++, toOneKeys[slot]);
        } else {
            sqlite3_bind_null(s, parameter++);
        }
    }
    sqlite3_bind_int64(s, parameter, primaryKey);
    noteWritten(map.table, primaryKey);
    return step(s, error, "Cannot update a ", entity.name(), " row");
}

// Removes the row alone; its entries in link tables are the work of deleteLinksOf.
bool SQLiteStore::deleteRow(const EntityDescription& entity, int64_t primaryKey, StoreError* error) {
    const size_t table = entityMaps_[entity.entityIndex()].table;
    const Table& t = tables_[table];
    sqlite3_stmt* s = statement("DELETE FROM " + sqlName(t.name) + " WHERE \"_pk\" = ?", error);
    if (!s) return false;
    sqlite3_bind_int64(s, 1, primaryKey);
    noteWritten(table, primaryKey);
    return step(s, error, "Cannot delete a " + entity.name() + " row");
}

// Deletes all links of the source, then inserts the given ones, so an empty list just clears them.
// Only the relationship that owns the link table writes it; for another one this returns true and
// writes nothing. If the insert fails, the old links are back only after a rollback.
bool SQLiteStore::replaceLinks(const RelationshipDescription& rel, int64_t sourceKey,
                               const std::vector<int64_t>& destinationKeys, StoreError* error) {
    auto it = linkTableByRelationship_.find(&rel);
    if (it == linkTableByRelationship_.end()) return true;
    LinkTable& link = linkTables_[it->second];
    if (link.owner != &rel) return true;
    sqlite3_stmt* s = cached(link.deleteSourceStatement, link.deleteSourceSQL, error);
    if (!s) return false;
    sqlite3_bind_int64(s, 1, sourceKey);
    if (!step(s, error, "Cannot write ", link.name)) return false;
    std::vector<std::pair<int64_t, int64_t>> links;
    links.reserve(destinationKeys.size());
    for (int64_t key : destinationKeys) links.emplace_back(sourceKey, key);
    return insertLinks(rel, links, error);
}

// Adds links without removing existing ones. Each link takes two parameters, so up to 32 links go
// to a statement.
bool SQLiteStore::insertLinks(const RelationshipDescription& rel, const std::vector<std::pair<int64_t, int64_t>>& links,
                              StoreError* error) {
    auto it = linkTableByRelationship_.find(&rel);
    if (it == linkTableByRelationship_.end()) return true;
    LinkTable& link = linkTables_[it->second];
    if (link.owner != &rel) return true;
    size_t batch = rowsPerStatement(2);
    auto prepared = [&](sqlite3_stmt*& slot, size_t n) {
        if (slot) return cached(slot, std::string(), error);
        // OR IGNORE skips a pair that breaks a uniqueness rule of the table and still inserts the
        // others, so a repeated link need not fail the write.
        return cached(
            slot, multiRowInsert("INSERT OR IGNORE INTO " + sqlName(link.name), "\"source\", \"destination\"", 2, n),
            error);
    };
    size_t next = 0;
    while (batch > 1 && links.size() - next >= batch) {
        sqlite3_stmt* s = prepared(link.insertBatchStatement, batch);
        if (!s) return false;
        int parameter = 1;
        for (size_t i = 0; i < batch; ++i) {
            sqlite3_bind_int64(s, parameter++, links[next + i].first);
            sqlite3_bind_int64(s, parameter++, links[next + i].second);
        }
        if (!step(s, error, "Cannot write ", link.name)) return false;
        next += batch;
    }
    for (; next < links.size(); ++next) {
        sqlite3_stmt* s = prepared(link.insertStatement, 1);
        if (!s) return false;
        sqlite3_bind_int64(s, 1, links[next].first);
        sqlite3_bind_int64(s, 2, links[next].second);
        if (!step(s, error, "Cannot write ", link.name)) return false;
    }
    return true;
}

// Looks at both ends of each link table, as the row may be a source, a destination or both. The
// kind test also matches parent entities, so links declared on a parent are removed too.
bool SQLiteStore::deleteLinksOf(const EntityDescription& entity, int64_t primaryKey, StoreError* error) {
    for (const LinkTable& l : linkTables_) {
        for (int side = 0; side < 2; ++side) {
            const EntityDescription* holder = side == 0 ? l.owner->entity : l.owner->destination;
            if (!entity.isKindOfEntity(*holder)) continue;
            sqlite3_stmt* s = statement(
                "DELETE FROM " + sqlName(l.name) + (side == 0 ? " WHERE \"source\" = ?" : " WHERE \"destination\" = ?"),
                error);
            if (!s) return false;
            sqlite3_bind_int64(s, 1, primaryKey);
            if (!step(s, error, "Cannot write " + l.name)) return false;
        }
    }
    return true;
}

}  // namespace trovex::platform
