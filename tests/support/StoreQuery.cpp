/*
 * Runs SQL on a store file through the sqlite3 program, started by the shell, and splits its
 * output into lines. Queries open the file read-only, changes do not.
 */
#include "support/StoreQuery.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <sstream>

namespace trovex::testsupport {

namespace {

// Inside single quotes the shell treats only the quote itself as special, so each one closes the
// text, adds an escaped quote and reopens it: it's becomes 'it'\''s'.
std::string singleQuoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

std::vector<std::string> runSqlite(const std::string& storePath, const std::string& sql, bool readOnly) {
    std::string command = std::string("sqlite3 ") + (readOnly ? "-readonly " : "") + singleQuoted(storePath) + " " +
                          singleQuoted(sql) + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        ADD_FAILURE() << "sqlite3 could not be run";
        return {};
    }
    std::string out;
    std::array<char, 4096> buffer;
    while (size_t n = fread(buffer.data(), 1, buffer.size(), pipe)) out.append(buffer.data(), n);
    // Error text was merged into the output, so the failure message shows it; rows printed before
    // the error are dropped.
    if (pclose(pipe) != 0) {
        ADD_FAILURE() << "sqlite3 failed on " << storePath << ": " << out;
        return {};
    }
    std::vector<std::string> rows;
    std::istringstream lines(out);
    // A line break inside a value splits its row in two.
    for (std::string line; std::getline(lines, line);) rows.push_back(line);
    return rows;
}

}  // namespace

std::vector<std::string> sqliteRows(const std::string& storePath, const std::string& sql) {
    return runSqlite(storePath, sql, true);
}

void sqliteChange(const std::string& storePath, const std::string& sql) { (void)runSqlite(storePath, sql, false); }

}  // namespace trovex::testsupport
