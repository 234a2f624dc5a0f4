#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

namespace trovex::testsupport {

// Holds the write lock of a store file from a connection of its own, as another program on the machine
// would: the program's saves then fail, after their busy wait, with SQLite's own reason ("database is
// locked"). Released when it goes.
class StoreWriteLock {
public:
    explicit StoreWriteLock(const std::string& storePath) {
        if (sqlite3_open_v2(storePath.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK ||
            sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
            ADD_FAILURE() << "the store " << storePath << " could not be locked: " << sqlite3_errmsg(db_);
    }
    ~StoreWriteLock() { release(); }
    StoreWriteLock(const StoreWriteLock&) = delete;
    StoreWriteLock& operator=(const StoreWriteLock&) = delete;

    void release() {
        if (!db_) return;
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(db_);
        db_ = nullptr;
    }

private:
    sqlite3* db_ = nullptr;
};

}  // namespace trovex::testsupport
