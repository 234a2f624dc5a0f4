#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/store/SQLiteStore.h"

namespace trovex {

class CBStoreStack;

// File work on database packages (folders holding a store, the preferences file and the image folder).
namespace CBDocumentPackage {

// Whether anything (a dangling link included) is at path.
bool existsAt(const std::string& path);
// Whether two paths name the same place (links resolved as far as they exist; trailing "/" ignored).
bool sameLocation(const std::string& a, const std::string& b);
// Creates a folder with its intermediate folders; answers whether it exists afterwards. Paths shorter than 2
// characters are refused. After a first failure the parent is made by the same rule and the folder tried
// once more. On failure reason (when given) gets the system's words for it ("Permission denied").
[[nodiscard]] bool createDirectory(const std::string& path, std::string* reason = nullptr);

// Whether a new package may be written at target: nothing is there, or an empty folder.
bool isFreeForPackage(const std::string& target);
// Writes a new package at target (free, see above): a copy of source's store named storeName (when there
// is a source), and copies of every other item of oldPackage (when given) but the store's own files, target
// itself and leaveOut (when given: the place the package is meant for, when target is where it is built). False
// with the reason when something could not be written (what failed and the system's words, without target's
// location); target is then as before. What of the old package cannot be read where it is (a failing disk, a file
// that went, the whole folder gone) is left out and named in notCopied (when given), each with the system's words;
// the rest is copied all the same. Target, the store and every copied file and folder take the permission bits and
// the group of what they copy (see platform::FileAccess::takeAccessAsCopyOf): a private package stays private.
[[nodiscard]] bool write(const std::string& target, const CBStoreStack* source, const std::string& storeName,
                         const std::optional<std::string>& oldPackage, std::string* reason,
                         const std::string& leaveOut = std::string(), std::vector<std::string>* notCopied = nullptr);
// Called with the path of every file write copies from the old package, once it is there; for tests that stop a
// copy half-way. Empty: nothing is called.
void setFileCopiedHookForTesting(std::function<void(const std::string& path)> hook);

// A new package built whole beside the place it is meant for, under a hidden name in the same folder, and put in
// place with one rename when it is whole: a copy cut short (a failure, or the program killed) never stands at the
// place half-made. While it is built its folder is locked; begin() first removes the folders that earlier copies
// into the same folder (to any name) left when they were cut short (no lock held), leaving those of copies still
// under way and anything not named as such a folder. An
// object that goes without having been put in place removes its folder.
class PendingPackage {
public:
    // nullptr with the reason when the folder cannot be made.
    static std::unique_ptr<PendingPackage> begin(const std::string& target, std::string* reason);
    ~PendingPackage();
    PendingPackage(const PendingPackage&) = delete;
    PendingPackage& operator=(const PendingPackage&) = delete;

    // Where the package is built.
    const std::string& path() const { return path_; }
    // Brings everything written to the disk, then renames the folder to the place: when nothing is there, or an
    // empty folder. False with the reason when the place was taken meanwhile or the rename failed.
    [[nodiscard]] bool putInPlace(std::string* reason);

private:
    PendingPackage(std::string target, std::string path, int lock);

    std::string target_;
    std::string path_;
    int lock_ = -1;
    bool inPlace_ = false;
};

// Takes back a write: target is removed, or emptied when it was an empty folder before (existedBefore).
void discard(const std::string& target, bool existedBefore);

// Removes the side files (journals) of the closed store at storePath, leaving the store file itself.
void removeStoreSideFiles(const std::string& storePath);
// Replaces the closed store at storePath with a copy of the store file source: the copy is written under a
// temporary name beside the store, checked fully (SQLite's integrity check, then the model that models gives
// for its version), and renamed over the store in one step, so the old store stays whole until the new one
// has taken its place, with its permission bits and group; the side files the old store left go afterwards. False
// with the reason when anything failed; the old store is then as it was.
// Removes what a replaceStoreFile of the store at storePath that was cut short (the program killed before its
// rename) left beside it.
void removeUnfinishedRestore(const std::string& storePath);
[[nodiscard]] bool replaceStoreFile(const std::string& storePath, const std::string& source,
                                    const platform::SQLiteStore::ModelForVersion& models, std::string* reason);

}  // namespace CBDocumentPackage

}  // namespace trovex
