#pragma once

// Raw SQLite as the baseline of an import: the rows an import added to a store, written by SQLite alone (INSERT …
// SELECT, one transaction, the store's connection settings) into a copy of the store as it was before the import.
#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace trovex::bench::raw {

inline void check(int rc, sqlite3* db, const char* what) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        std::fprintf(stderr, "raw %s: %s\n", what, sqlite3_errmsg(db));
        std::exit(1);
    }
}

inline std::vector<std::string> tablesOf(sqlite3* db) {
    std::vector<std::string> tables;
    sqlite3_stmt* s = nullptr;
    check(sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'", -1,
                             &s, nullptr),
          db, "tables");
    while (sqlite3_step(s) == SQLITE_ROW) tables.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
    sqlite3_finalize(s);
    return tables;
}

// The store file of a collection package (the one whose name ends in "_data").
inline std::string storeOf(const std::string& package) {
    for (const auto& entry : std::filesystem::directory_iterator(package))
        if (entry.path().filename().string().ends_with("_data")) return entry.path().string();
    std::fprintf(stderr, "no store in %s\n", package.c_str());
    std::exit(1);
}

// The highest row identifier of each table of the store, before the import; and a copy of the store as it is.
inline std::map<std::string, int64_t> rememberStore(const std::string& store, const std::string& copy) {
    sqlite3* db = nullptr;
    check(sqlite3_open_v2(store.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), db, "open");
    std::map<std::string, int64_t> highest;
    for (const std::string& table : tablesOf(db)) {
        sqlite3_stmt* s = nullptr;
        check(
            sqlite3_prepare_v2(db, ("SELECT COALESCE(MAX(rowid), 0) FROM \"" + table + "\"").c_str(), -1, &s, nullptr),
            db, "max");
        if (sqlite3_step(s) == SQLITE_ROW) highest[table] = sqlite3_column_int64(s, 0);
        sqlite3_finalize(s);
    }
    check(sqlite3_exec(db, ("VACUUM INTO '" + copy + "'").c_str(), nullptr, nullptr, nullptr), db, "copy");
    sqlite3_close(db);
    return highest;
}

struct Written {
    double seconds = 0;
    int64_t rows = 0;
};

// Writes every row the import added to the store (row identifiers above those remembered) into the copy of the
// store as it was, all in SQLite (the store attached, INSERT … SELECT), in one transaction, with the store's
// connection settings.
inline Written rawWrite(const std::string& copy, const std::string& store,
                        const std::map<std::string, int64_t>& before) {
    const auto started = std::chrono::steady_clock::now();
    sqlite3* db = nullptr;
    check(sqlite3_open_v2(copy.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_URI, nullptr), db, "open copy");
    check(sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; PRAGMA cache_size=-2000", nullptr,
                       nullptr, nullptr),
          db, "settings");
    check(sqlite3_exec(db, ("ATTACH DATABASE 'file:" + store + "?mode=ro' AS imported").c_str(), nullptr, nullptr,
                       nullptr),
          db, "attach");
    check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db, "begin");
    Written written;
    for (const auto& [table, highest] : before) {
        const std::string sql = "INSERT INTO main.\"" + table + "\" SELECT * FROM imported.\"" + table +
                                "\" WHERE rowid > " + std::to_string(highest) + " ORDER BY rowid";
        check(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), db, "insert");
        written.rows += sqlite3_changes64(db);
    }
    check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db, "commit");
    written.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    sqlite3_close(db);
    return written;
}

}  // namespace trovex::bench::raw
