#pragma once

// SQL text, value binding and row decoding shared by the store's schema, read and write code.

#include <sqlite3.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "platform/store/SQLiteStore.h"

namespace trovex::platform::sqlite_sql {

// Names come from the model in code; quoting keeps any of them a plain identifier.
inline std::string sqlName(const std::string& name) {
    std::string q = "\"";
    for (char c : name) {
        if (c == '"') q += '"';
        q += c;
    }
    return q + "\"";
}

inline const char* sqlType(AttributeType type) {
    switch (type) {
        case AttributeType::Integer:
        case AttributeType::Boolean: return "INTEGER";
        case AttributeType::Double:
        case AttributeType::Date: return "REAL";
        case AttributeType::String: return "TEXT";
        case AttributeType::Data: return "BLOB";
    }
    return "";
}

// The cause of the last failure on db: the system's words when the file system refused (a full disk, a
// missing permission), else SQLite's own.
inline std::string failureReason(sqlite3* db) {
    if (!db) return "the database could not be opened";
    switch (sqlite3_errcode(db)) {
        case SQLITE_FULL:
            // SQLite keeps no system error for a full disk (a store of ours has no size limit of its own).
            return std::strerror(ENOSPC);
        case SQLITE_IOERR:
        case SQLITE_CANTOPEN:
        case SQLITE_READONLY:
        case SQLITE_PERM:
            if (int e = sqlite3_system_errno(db)) return std::strerror(e);
            break;
        default: break;
    }
    return sqlite3_errmsg(db);
}

inline StoreError sqliteFailure(sqlite3* db, const std::string& what) {
    StoreError e(StoreError::SQLite, what + ": " + (db ? sqlite3_errmsg(db) : "the database could not be opened"));
    e.reason = failureReason(db);
    return e;
}

// A text column of a file we did not necessarily write: NULL reads as "".
inline std::string columnText(sqlite3_stmt* s, int column) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, column));
    return std::string(text ? text : "", text ? static_cast<size_t>(sqlite3_column_bytes(s, column)) : 0);
}

// SQLite keeps a whole REAL as an integer on disk (losing the sign of -0.0) and binds NaN as NULL: such a double
// goes in as its eight bytes (big-endian IEEE 754), which a REAL column keeps as they are.
inline bool needsExactBytes(double d) { return std::isnan(d) || (d == 0 && std::signbit(d)); }

inline void bindExactDouble(sqlite3_stmt* s, int parameter, double d) {
    uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    uint8_t bytes[8];
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<uint8_t>(bits >> (56 - 8 * i));
    sqlite3_bind_blob(s, parameter, bytes, sizeof bytes, SQLITE_TRANSIENT);
}

inline void bindDouble(sqlite3_stmt* s, int parameter, double d) {
    if (needsExactBytes(d)) {
        bindExactDouble(s, parameter, d);
    } else {
        sqlite3_bind_double(s, parameter, d);
    }
}

inline double doubleOf(sqlite3_value* v) {
    if (sqlite3_value_type(v) == SQLITE_BLOB && sqlite3_value_bytes(v) == 8) {
        const auto* bytes = static_cast<const uint8_t*>(sqlite3_value_blob(v));
        uint64_t bits = 0;
        for (int i = 0; i < 8; ++i) bits = (bits << 8) | bytes[i];
        double d;
        std::memcpy(&d, &bits, sizeof d);
        return d;
    }
    return sqlite3_value_double(v);
}

// A stored value as the attribute's type reads it; the narrowing function reads columns the same way, so SQL
// and memory see one value.
inline Value valueOf(sqlite3_value* v, AttributeType type) {
    int kind = sqlite3_value_type(v);
    if (kind == SQLITE_NULL) return Value();
    switch (type) {
        case AttributeType::Integer: return Value(static_cast<int64_t>(sqlite3_value_int64(v)));
        case AttributeType::Boolean: return Value(sqlite3_value_int64(v) != 0);
        case AttributeType::Double: return Value(doubleOf(v));
        case AttributeType::Date: return Value(Date(doubleOf(v)));
        case AttributeType::String: {
            const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(v));
            return Value(std::string(text ? text : "", text ? static_cast<size_t>(sqlite3_value_bytes(v)) : 0));
        }
        case AttributeType::Data: {
            const auto* blob = static_cast<const uint8_t*>(sqlite3_value_blob(v));
            int n = sqlite3_value_bytes(v);
            return Value(Bytes(blob, blob + n));
        }
    }
    return Value();
}

inline Value columnValue(sqlite3_stmt* s, int column, AttributeType type) {
    return valueOf(sqlite3_column_value(s, column), type);
}

// The pointer type of a predicate term bound for trovex_test.
inline constexpr const char* kTermPointer = "trovex_predicate_term";

// The text orders of sort descriptors as SQL collations: each calls the comparison the in-memory sort uses.
struct TextCollation {
    const char* name;
    SortDescriptor::Kind kind;
};
inline constexpr TextCollation kTextCollations[] = {
    {"trovex_fold", SortDescriptor::Kind::CaseInsensitive},
    {"trovex_localized", SortDescriptor::Kind::LocalizedCaseInsensitive},
    {"trovex_alphanumeric", SortDescriptor::Kind::AlphaNumeric},
};

inline void bindValue(sqlite3_stmt* s, int parameter, const Value& v, AttributeType type) {
    if (v.isNull()) {
        sqlite3_bind_null(s, parameter);
        return;
    }
    switch (type) {
        case AttributeType::Integer: sqlite3_bind_int64(s, parameter, v.integerValue()); return;
        case AttributeType::Boolean: sqlite3_bind_int64(s, parameter, v.boolValue() ? 1 : 0); return;
        case AttributeType::Double: bindDouble(s, parameter, v.doubleValue()); return;
        case AttributeType::Date:
            bindDouble(s, parameter, v.isDate() ? v.date().timeIntervalSince1970() : v.doubleValue());
            return;
        case AttributeType::String: {
            if (v.isString()) {
                // The value outlives the statement's step: no copy needed.
                sqlite3_bind_text64(s, parameter, v.string().data(), v.string().size(), SQLITE_STATIC, SQLITE_UTF8);
            } else {
                std::string text = v.stringValue();
                sqlite3_bind_text64(s, parameter, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
            }
            return;
        }
        case AttributeType::Data:
            if (v.isData() && v.data().empty()) {
                // A null pointer would bind NULL: empty data is a zero-length blob.
                sqlite3_bind_zeroblob(s, parameter, 0);
            } else if (v.isData()) {
                sqlite3_bind_blob64(s, parameter, v.data().data(), v.data().size(), SQLITE_STATIC);
            } else {
                std::string text = v.stringValue();
                sqlite3_bind_blob64(s, parameter, text.data(), text.size(), SQLITE_TRANSIENT);
            }
            return;
    }
}

// "SELECT _pk, _entity, <every column of the table> FROM <table>", the form decodeRow reads.
template <class Table>
inline std::string selectEveryColumn(const Table& t) {
    std::string sql = "SELECT \"_pk\", \"_entity\"";
    for (const auto& c : t.columns) sql += ", " + sqlName(c.name);
    return sql + " FROM " + sqlName(t.name);
}

// The table of a model's keyed texts (ManagedObjectModel::addKeyedTextTable).
inline std::string keyedTextTableSQL(const std::string& table) {
    return "CREATE TABLE IF NOT EXISTS " + sqlName(table) + " (\"key\" TEXT PRIMARY KEY, \"text\" TEXT NOT NULL)";
}

// "?, ?, ..." with n marks.
inline std::string placeholders(size_t n) {
    std::string marks;
    for (size_t i = 0; i < n; ++i) marks += i ? ", ?" : "?";
    return marks;
}

// One row of a "SELECT _pk, _entity, <every column of the table>" into row, for entity e.
template <class EntityMap, class Table>
inline void decodeRow(sqlite3_stmt* s, const EntityDescription& e, const EntityMap& map, const Table& t,
                      SQLiteStore::Row& row) {
    row.entity = &e;
    row.primaryKey = sqlite3_column_int64(s, 0);
    row.values.assign(e.attributes().size(), Value());
    row.toOneKeys.assign(e.relationships().size(), 0);
    for (size_t i = 0; i < map.attributeColumn.size(); ++i) {
        int c = map.attributeColumn[i];
        if (c >= 0) row.values[i] = columnValue(s, c + 2, t.columns[c].type);
    }
    for (size_t i = 0; i < map.relationshipColumn.size(); ++i) {
        int c = map.relationshipColumn[i];
        if (c >= 0) row.toOneKeys[i] = sqlite3_column_int64(s, c + 2);
    }
}

// Steps a selectEveryColumn statement to its end, handing each row of an entity in byNumber to sink, and resets
// it; the last step's result (SQLITE_DONE when every row was read).
template <class EntityMaps, class Table>
inline int readSelectedRows(sqlite3_stmt* s, const std::map<int64_t, const EntityDescription*>& byNumber,
                            const EntityMaps& entityMaps, const Table& t, SQLiteStore::Row& row,
                            const std::function<void(SQLiteStore::Row&)>& sink) {
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
        auto it = byNumber.find(sqlite3_column_int64(s, 1));
        if (it == byNumber.end()) continue;
        decodeRow(s, *it->second, entityMaps[it->second->entityIndex()], t, row);
        sink(row);
    }
    sqlite3_reset(s);
    return rc;
}

// The connection's page cache: its usual size, and the bound a write of many rows may fill until its commit.
// With only the usual size, SQLite spills dirty pages into the log mid-transaction once the cache is full and
// writes them again at the commit. Neither is stored in the file; SQLite takes memory only as pages come.
inline constexpr const char* kUsualPageCache = "PRAGMA cache_size=-2000";        // KiB, SQLite's own default
inline constexpr const char* kLargeWritePageCache = "PRAGMA cache_size=-65536";  // KiB
// A reader beside the store reads rows by key, a few thousand at a time: the upper pages of the indexes are what
// it reads again.
inline constexpr const char* kReaderPageCache = "PRAGMA cache_size=-512";  // KiB
// A call of insertRows with this many rows is such a write.
inline constexpr size_t kLargeWriteRows = 512;

}  // namespace trovex::platform::sqlite_sql
