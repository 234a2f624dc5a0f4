#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace trovex::CBMediaFolderWalk {

enum class EntryKind { Folder, RegularFile, Other };

struct Entry {
    std::string relativePath;  // to the walked folder, "/"-separated
    int depth = 1;             // 1: directly in the walked folder
    EntryKind kind = EntryKind::Other;
};

// How deep a walk goes: folders this many levels down are listed but not entered. Each level holds one open
// folder while the walk is inside it, so the depth stays well within the process's open-file allowance.
inline constexpr int kMaxDepth = 100;

struct Result {
    std::vector<Entry> entries;
    // Folders that could not be read (relative paths; "." for the walked folder itself), passed over.
    std::vector<std::string> unreadableFolders;
    // Folders not entered because they lie maxDepth levels down (relative paths).
    std::vector<std::string> tooDeepFolders;
    bool cancelled = false;
};

struct Options {
    // Folders deeper than this are listed but not entered.
    int maxDepth = kMaxDepth;
    // Checked before every entry; the walk stops when it turns true.
    const std::atomic<bool>* cancel = nullptr;
    // Called for every entry, in walk order, on the walking thread.
    std::function<void(const Entry& entry)> onEntry;
    // Whether the result lists the entries too (a walk that only needs onEntry keeps no list).
    bool keepEntries = true;
};

// A deep walk in the file system's order, each folder before its contents. A symbolic link is listed as what it
// points to when that is a regular file, never entered when it points to a folder, so a link loop cannot hold
// the walk; a folder that cannot be read is named in the result and passed over.
Result walk(const std::string& folder, const Options& options = {});

// The number of entries directly inside the folder; 0 when it cannot be read.
int64_t countEntries(const std::string& folder);

}  // namespace trovex::CBMediaFolderWalk
