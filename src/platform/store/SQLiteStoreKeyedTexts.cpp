/*
 * Keeps string-to-string texts in SQLite tables whose names come from the model, one table per
 * name. Missing tables are created first, and texts are then read or written by key, singly or in
 * bulk. Table names are spliced into the SQL, so reads and writes first check them against the
 * model's list; keys and texts are bound as parameters. The public operations share one connection
 * and hold the store's mutex for their whole run. Writes also need a store that is open, not
 * read-only, and still backed by its own file.
 */
#include <sqlite3.h>

#include <algorithm>
#include <set>
#include <vector>

#include "platform/store/SQLiteStore.h"
#include "platform/store/SQLiteStoreSql.h"

namespace trovex::platform {

using namespace sqlite_sql;

bool SQLiteStore::isKeyedTextTable(const std::string& table) const {
    const std::vector<std::string>& tables = model_->keyedTextTables();
    return std::find(tables.begin(), tables.end(), table) != tables.end();
}

// Compares the names in sqlite_master with the model's list and creates just the difference. With
// tables a and b in the model and only a on disk, missing holds b alone.
bool SQLiteStore::addMissingKeyedTextTables(StoreError* error) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    std::set<std::string> present;
    sqlite3_stmt* s = statement("SELECT \"name\" FROM \"sqlite_master\" WHERE \"type\" = 'table'", error);
    if (!s) return false;
    while (sqlite3_step(s) == SQLITE_ROW) present.insert(columnText(s, 0));
    // Ends the read on the schema before any table is created.
    sqlite3_reset(s);
    std::vector<std::string> missing;
    for (const std::string& table : model_->keyedTextTables())
        if (!present.contains(table)) missing.push_back(table);
    // A store that has them all is not written.
    if (missing.empty()) return true;
    // One transaction covers all the new tables, so a failure on the second also undoes the first.
    // IMMEDIATE takes the write lock here instead of at the first CREATE.
    if (!exec("BEGIN IMMEDIATE", error)) return false;
    for (const std::string& table : missing) {
        if (!exec(keyedTextTableSQL(table), error)) {
            // Passing nullptr keeps the error from the failed statement, which the rollback must
            // not replace.
            exec("ROLLBACK", nullptr);
            return false;
        }
    }
    return exec("COMMIT", error);
}

// An absent key also gives nullopt: the first step returns SQLITE_DONE and fail is not called. A
// caller that must tell absence from failure has to look at error.
std::optional<std::string> SQLiteStore::keyedText(const std::string& table, const std::string& key, StoreError* error) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!isKeyedTextTable(table)) {
        setError(error, StoreError(StoreError::SQLite, "No keyed text table " + table + " in the model"));
        return std::nullopt;
    }
    if (!db_) {
        fail(error, "The store is closed");
        return std::nullopt;
    }
    sqlite3_stmt* s = statement("SELECT \"text\" FROM " + sqlName(table) + " WHERE \"key\" = ?", error);
    if (!s) return std::nullopt;
    sqlite3_bind_text(s, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
    std::optional<std::string> text;
    const int rc = sqlite3_step(s);
    if (rc == SQLITE_ROW)
        text = columnText(s, 0);
    else if (rc != SQLITE_DONE)
        fail(error, "Cannot read the text of " + key + " in " + table);
    // Resetting ends the read, and clearing the bindings releases SQLite's copy of the key.
    sqlite3_reset(s);
    sqlite3_clear_bindings(s);
    return text;
}

std::vector<std::pair<std::string, std::string>> SQLiteStore::keyedTexts(const std::string& table, StoreError* error) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    std::vector<std::pair<std::string, std::string>> texts;
    if (!isKeyedTextTable(table)) {
        setError(error, StoreError(StoreError::SQLite, "No keyed text table " + table + " in the model"));
        return texts;
    }
    if (!db_) {
        fail(error, "The store is closed");
        return texts;
    }
    sqlite3_stmt* s = statement("SELECT \"key\", \"text\" FROM " + sqlName(table) + " ORDER BY \"key\"", error);
    if (!s) return texts;
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) texts.emplace_back(columnText(s, 0), columnText(s, 1));
    // Anything but SQLITE_DONE means the loop stopped early. Rows already gathered are dropped, so
    // a caller gets the whole table or an empty list, never a part of it.
    if (rc != SQLITE_DONE) {
        fail(error, "Cannot read the texts of " + table);
        texts.clear();
    }
    sqlite3_reset(s);
    return texts;
}

// Takes no lock itself; both setters call it with the mutex held.
bool SQLiteStore::canWriteKeyedTexts(const std::string& table, StoreError* error) {
    if (!isKeyedTextTable(table)) {
        setError(error, StoreError(StoreError::SQLite, "No keyed text table " + table + " in the model"));
        return false;
    }
    if (!db_) return fail(error, "The store is closed");
    if (readOnly_) {
        setError(error,
                 StoreError(StoreError::ReadOnly, "The store at " + path_ + " is open read-only: " + readOnlyReason_));
        return false;
    }
    return true;
}

// A text without a value deletes the row, while an empty string is stored as a row with empty
// text. Deleting a key that has no row is no error to SQLite.
bool SQLiteStore::setKeyedText(const std::string& table, const std::string& key, const std::optional<std::string>& text,
                               StoreError* error) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!canWriteKeyedTexts(table, error) || !fileIsStillOurs(error)) return false;
    sqlite3_stmt* s =
        text ? statement("INSERT OR REPLACE INTO " + sqlName(table) + " (\"key\", \"text\") VALUES (?, ?)", error)
             : statement("DELETE FROM " + sqlName(table) + " WHERE \"key\" = ?", error);
    if (!s) return false;
    sqlite3_bind_text(s, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
    if (text) sqlite3_bind_text(s, 2, text->data(), static_cast<int>(text->size()), SQLITE_TRANSIENT);
    const bool ok = step(s, error, "Cannot keep the text of " + key + " in " + table);
    sqlite3_clear_bindings(s);
    return ok;
}

// Writes all pairs or none. Keys already in the table but not in texts stay as they are.
bool SQLiteStore::setKeyedTexts(const std::string& table, const std::vector<std::pair<std::string, std::string>>& texts,
                                StoreError* error) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!canWriteKeyedTexts(table, error)) return false;
    // Comes after the write check, so an empty list still fails on an unknown table or a read-only
    // store, but starts no transaction.
    if (texts.empty()) return true;
    if (!fileIsStillOurs(error) || !exec("BEGIN IMMEDIATE", error)) return false;
    const std::string sql = "INSERT OR REPLACE INTO " + sqlName(table) + " (\"key\", \"text\") VALUES (?, ?)";
    for (const auto& [key, text] : texts) {
        sqlite3_stmt* s = statement(sql, error);
        if (!s) {
            exec("ROLLBACK", nullptr);
            return false;
        }
        sqlite3_bind_text(s, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(s, 2, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
        const bool ok = step(s, error, "Cannot keep the text of " + key + " in " + table);
        sqlite3_clear_bindings(s);
        if (!ok) {
            exec("ROLLBACK", nullptr);
            return false;
        }
    }
    if (exec("COMMIT", error)) return true;
    // A COMMIT that fails, for example because the database is busy, can leave the transaction
    // open, and the next BEGIN on this connection would then fail.
    exec("ROLLBACK", nullptr);
    return false;
}

}  // namespace trovex::platform
