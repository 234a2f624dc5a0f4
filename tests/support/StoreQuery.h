#pragma once

#include <string>
#include <vector>

namespace trovex::testsupport {

// The rows the sqlite3 program answers for sql on the store file at storePath, one text per row with the
// columns separated by '|' (sqlite3's list mode). A failing sqlite3 is a test failure and answers no rows.
std::vector<std::string> sqliteRows(const std::string& storePath, const std::string& sql);
// Runs sql on the closed store at storePath with the sqlite3 program, writing (a store damaged or mended by hand).
// A failing sqlite3 is a test failure.
void sqliteChange(const std::string& storePath, const std::string& sql);

}  // namespace trovex::testsupport
