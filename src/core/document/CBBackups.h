#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/Date.h"
#include "platform/store/SQLiteStore.h"

namespace trovex {

// One copy of a database's store in the backup folder, as the backup register records it.
struct CBBackupEntry {
    std::string filename;
    std::string appversion;
    std::string date;  // "dd-MM-yyyy-HH_mm_ss"
    int64_t nritems = 0;

    // The backups menu's title: "<filename> <nritems> <collectiblesName>".
    std::string menuTitle(const std::string& collectiblesName) const;
    bool operator==(const CBBackupEntry&) const = default;
};

// The automatic backups of the databases: copies of their stores in one backup folder, and the register
// "backups.xml" that lists them per database.
//
// The register keys each database by a stable identifier (its sync identity), so that two databases of
// the same display name never prune or restore each other's copies; the display name is kept beside it
// for people reading the file. Entries of older registers that carry only a name belong to no database
// and are left alone.
//
// The register's read-modify-write runs under a lock that every running copy of the program shares (a lock on
// "backups.xml.lock" beside the register), so no backup thread or restore, in this program or another copy of it,
// loses another's changes. Each write goes to a temporary file of its own and is renamed over the register.
namespace CBBackups {

constexpr const char* kRegisterFileName = "backups.xml";
constexpr const char* kDateFormat = "dd-MM-yyyy-HH_mm_ss";
// Copies are kept a week unless the user chose otherwise: enough to go back past a bad week of edits,
// without letting a copy per opening pile up for ever.
constexpr int64_t kDefaultBackupDays = 7;
// The longest stem of a copy's name, in bytes: with the date, and with what a restore appends to the name, it
// stays well inside the file-name limit of the file systems in use.
constexpr size_t kMaxNameStemBytes = 100;
// The longest file name, in bytes.
constexpr size_t kMaxFileNameBytes = 255;

// A name that every file system and the register can hold, from name: valid UTF-8 without control characters,
// "/" or the characters that FAT and other removable-disk file systems refuse (\ : * ? " < > |); each byte or
// character that is not becomes "_". Cut to at most maxBytes on a character boundary.
std::string cleanFileName(std::string_view name, size_t maxBytes);

// Makes the backup folder (see Request::mayMakeFolder), with the folders above it: the backup folder itself only its
// owner may enter, for the copies hold the whole collection. A folder already there is left as it is. False with the
// system's words for what failed.
[[nodiscard]] bool makeBackupFolder(const std::string& folder, std::string* reason);

// The number of day boundaries between two times in the local calendar: each is taken back to the start
// of its day first, so a copy of yesterday evening is one day old this morning.
int64_t daysBetweenDate(const platform::Date& from, const platform::Date& to);

// One backup run: copy, verify, record, then prune.
struct Request {
    std::string registerPath;  // the register file
    std::string folder;        // the backup folder
    // Whether the folder is made (with the folders above it) when nothing is there. Only the program's own default
    // folder is: a folder the person chose that is not there is on a disk that is away (or was removed), and
    // making it anew would put the copies beside that disk's mount point and hide them once it is back.
    bool mayMakeFolder = true;
    std::string databaseID;   // the database's stable identifier
    std::string displayName;  // names the copies (cleaned and shortened, see cleanFileName)
    int64_t dayLimit = kDefaultBackupDays;
    std::string appVersion;
    platform::Date now;
    int64_t itemCount = 0;
    // A copy never pruned by this run (the one being restored); empty for none.
    std::string keep;
    // Writes a consistent copy of the store to a new file at target; false with the reason.
    std::function<bool(const std::string& target, std::string* reason)> copyStore;
    // The models the copies are checked under (see SQLiteStore::checkStoreAt); empty: SQLite's check alone.
    platform::SQLiteStore::ModelForVersion modelForVersion;
    // When the copy fails, nothing is pruned and the register is left as it was.
    bool pruneOnlyAfterCopy = false;
};

struct Outcome {
    bool registerUsable = false;         // false: the register could not be read (nothing was copied or pruned)
    bool copied = false;                 // a new copy was made, verified and recorded
    std::string copyName;                // its file name
    std::vector<CBBackupEntry> entries;  // the database's entries afterwards, oldest first
    std::string failure;                 // what went wrong, when something did
};

// Copies the store into the folder as "<cleaned displayName>_<date>", checks the copy fully
// (SQLite's integrity check, then the model of its version), records it under its file name, writes the
// register, and only then prunes the database's copies. The copy is listed (and the register written) as pending,
// with the folder it is made in, before it is made, and the mark goes once it passed its check: a run that ends
// half-way (a crash, a kill) leaves a pending entry, and the next run removes that copy (from the folder the entry
// names) and its entry, whichever database it belongs to; while that folder is not there the entry waits. Pending
// entries are never offered. A copy that no register lists is never made: when the pending entry cannot be written
// there is no copy, and when the register cannot be written at the end the copy is removed again and nothing is
// pruned.
//
// The copy is made and checked with no lock of the register held, so that reading the register (entries) never waits
// for it: the register's locks are held only while the pending entry is written, and again while the copy is recorded
// and the copies are pruned, in the register as it is then. While it is made, the run holds a lock of its own on the
// copy (a file "<register>.copying-<name>.lock" beside the register, gone when the run is over): a pending entry whose
// lock is held (or cannot be opened) is a copy under way, which other runs leave alone and whose name they do not
// take; a copy's lock that a run which ended left behind goes at the next run.
//
// Pruning: an entry whose file is gone loses its entry. The rest goes by age, with the order in which the copies
// were made standing above their dates, since a clock may have been wrong when a date was taken or may be wrong
// now:
//   - the newest good copy (the new one; when the copy failed, the newest that passes the full check, else the
//     newest whose file exists) with the copies made just before it, as many in all as the limit has days (at
//     least that one), and request.keep are never pruned, whatever their dates say;
//   - a copy's age is counted from the first date, its own or that of a copy made after it, that is in order: not
//     before the date of an earlier copy in order, and not after now. A date out of order was taken by a wrong clock
//     (or one before it was): a copy made in a year ahead counts from the copy after it, and one made while the
//     clock read 1970 from the next right date. A copy without such a date is not old;
//   - ages are counted up to now, unless the clock puts now more days after the newest copy made before (with a
//     date in order) than the limit has: then up to that copy's date. A clock a year ahead would otherwise age every
//     copy of the days before past the limit at once, though they are as young as a right clock reading the same
//     day as that copy would count them; after a real absence that long, they go at the openings that follow;
//   - only the oldest copies go: pruning stops at the first copy, oldest first, that is not old enough, so a copy
//     never goes while one made before it stays.
// With right clocks and a copy a day, this is the age rule alone: a copy whose age in days reaches the limit goes.
// A copy that fails or does not pass the check is removed and not recorded. An entry whose file name would lead out
// of the backup folder (absolute, or with "/" or "..") names no copy: it is dropped, and no file is touched for it.
// When the backup folder is not there (its disk is away) or cannot be made, nothing is copied or pruned and every
// entry stays.
Outcome update(const Request& request);

// For tests that hold a run while it makes its copy: called just before the copy is made, with no lock of the
// register held. Empty: none.
void setCopyHookForTesting(std::function<void()> hook);

// The database's entries, oldest first; nullopt when the register exists but cannot be read. No register
// yet is an empty list.
std::optional<std::vector<CBBackupEntry>> entries(const std::string& registerPath, const std::string& databaseID);

// Renames the database's copy oldName in folder to newName, with its store's side files, and its entry with it;
// false with the reason when there is no such entry, the register cannot be read or written or the file cannot
// be renamed (the copy then stays listed under the name its file has).
[[nodiscard]] bool renameCopy(const std::string& registerPath, const std::string& databaseID, const std::string& folder,
                              const std::string& oldName, const std::string& newName, std::string* reason);

// For tests that end the program part-way through renameCopy: called with "marked" once the register names the
// name the copy is to take, and "renamed" once its file has that name. Empty: none.
void setRenameStepHookForTesting(std::function<void(const std::string& step)> hook);

// Renames the database's entry of file oldName to newName in the register; false with the reason when
// there is no such entry or the register cannot be read or written.
[[nodiscard]] bool renameEntry(const std::string& registerPath, const std::string& databaseID,
                               const std::string& oldName, const std::string& newName, std::string* reason);

}  // namespace CBBackups

}  // namespace trovex
