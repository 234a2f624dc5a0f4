#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace trovex::testsupport {

// A new empty folder for one test under the system's temporary folder, with a name no other test program
// (of this checkout or another) can pick, removed with everything in it when the object goes. Write
// permissions a test took away inside it are given back first.
class TemporaryFolder {
public:
    explicit TemporaryFolder(std::string_view prefix = "trovex-test");
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const std::string& path() const { return path_; }
    // "<folder>/<name>"; nothing is created. In a folder that stands for another (standInForFolders), the other
    // folder's file, unless the name is one the folder keeps as its own.
    std::string file(std::string_view name) const;

private:
    std::string path_;
    std::string standsFor_;
    std::set<std::string> own_;
};

// The folders TemporaryFolder made while the running case ran, in the order it made them.
std::vector<std::string> temporaryFoldersOfThisCase();

// A folder of another process (a parent that runs this program for one of its cases) and the names in it this
// process keeps in a folder of its own.
struct FolderStandIn {
    std::string parent;
    std::set<std::string> own;
};
// From now on, the n-th TemporaryFolder a case makes stands for the n-th folder given (see TemporaryFolder::file).
void standInForFolders(std::vector<FolderStandIn> folders);

// While it lives, the calling thread is held to file permissions as any user is: run by the superuser, it
// switches off the capabilities that read and write past them, and gives them back when it goes. Threads
// started meanwhile keep the reduced set.
class PermissionsApply {
public:
    PermissionsApply();
    ~PermissionsApply();
    PermissionsApply(const PermissionsApply&) = delete;
    PermissionsApply& operator=(const PermissionsApply&) = delete;

private:
    bool lowered_ = false;
    unsigned saved_[2] = {0, 0};  // the effective sets before
};

// While it lives, the calling thread may give a file only a group it is a member of, as any user: run by the
// superuser, it switches off the capability to change groups (and to keep the set-group-ID bit of a file of a group
// it is not in), and gives it back when it goes. Threads started meanwhile keep the reduced set.
class OwnGroupsOnly {
public:
    OwnGroupsOnly();
    ~OwnGroupsOnly();
    OwnGroupsOnly(const OwnGroupsOnly&) = delete;
    OwnGroupsOnly& operator=(const OwnGroupsOnly&) = delete;

private:
    bool lowered_ = false;
    unsigned saved_ = 0;  // the effective set before (its lower half)
};

// While it lives, the process's umask is mask; the one before is given back when it goes.
class UmaskScope {
public:
    explicit UmaskScope(unsigned mask);
    ~UmaskScope();
    UmaskScope(const UmaskScope&) = delete;
    UmaskScope& operator=(const UmaskScope&) = delete;

private:
    unsigned before_;
};

// Damages the store file at path so that SQLite's integrity check finds it, while its tables still read: the
// count of free pages its header gives is made wrong.
void damageStoreFile(const std::string& path);

// The whole file, byte for byte; empty when it cannot be read.
std::string readFile(const std::string& path);
// Replaces the file's contents with text; false when it cannot be written.
[[nodiscard]] bool writeFile(const std::string& path, std::string_view text);
// What the sqlite3 program prints for one SQL statement on the store file at path (one line per row, columns
// joined by "|"); the test fails when sqlite3 cannot run it.
std::string sqliteQuery(const std::string& path, const std::string& sql);
// The text's bytes.
std::vector<uint8_t> bytesOf(std::string_view text);

// Expects actual to equal the golden file at path, byte for byte. With TROVEX_UPDATE_GOLDEN set, writes actual to
// the file instead (then read the difference before committing it).
void expectGoldenFile(const std::string& path, const std::string& actual);

}  // namespace trovex::testsupport
