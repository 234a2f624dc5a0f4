/*
 * Walks a folder tree depth-first through open descriptors, and counts the direct entries of a
 * single folder. walk opens the top folder and hands its descriptor to walkFolder, which reads the
 * listing, has kindOf classify a name, passes the entry on, and recurses into sub-folders through
 * openat. One Result is shared by the levels of the recursion, so a cancel seen deep down also
 * ends the levels above it. A folder that cannot be opened or lies too deep is noted by its
 * relative path and the walk goes on beside it.
 */
#include "core/media/CBMediaFolderWalk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace trovex::CBMediaFolderWalk {

namespace {

// The entry's kind from the folder listing where the file system gives it (no look-up per entry), else from the
// entry itself; a link counts as the regular file it leads to, never as a folder.
EntryKind kindOf(int folderFd, const dirent& entry) {
    switch (entry.d_type) {
        case DT_DIR: return EntryKind::Folder;
        case DT_REG: return EntryKind::RegularFile;
        case DT_LNK: break;
        case DT_UNKNOWN: {
            // Some file systems give no type in the listing. The look-up here does not follow
            // links, so a link is recognised as one and falls out of the switch to the same target
            // check as DT_LNK.
            struct stat info {};
            if (fstatat(folderFd, entry.d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) return EntryKind::Other;
            if (S_ISDIR(info.st_mode)) return EntryKind::Folder;
            if (S_ISREG(info.st_mode)) return EntryKind::RegularFile;
            if (!S_ISLNK(info.st_mode)) return EntryKind::Other;
            break;
        }
        default: return EntryKind::Other;
    }
    struct stat target {};
    // This look-up follows the link: one that dangles or leads to a folder becomes Other, which is
    // what keeps walkFolder from entering it.
    return fstatat(folderFd, entry.d_name, &target, 0) == 0 && S_ISREG(target.st_mode) ? EntryKind::RegularFile
                                                                                       : EntryKind::Other;
}

struct Walker {
    const Options& options;
    Result result;

    bool cancelled() const { return options.cancel && options.cancel->load(std::memory_order_relaxed); }

    // Reads one folder through its descriptor (no path lookup per entry), entering sub-folders depth-first.
    void walkFolder(int folderFd, const std::string& prefix, int depth) {
        DIR* dir = fdopendir(folderFd);
        if (!dir) {
            // On success the DIR owns the descriptor and closedir releases it; after a failed
            // fdopendir it is still ours to close.
            close(folderFd);
            result.unreadableFolders.push_back(prefix.empty() ? "." : prefix);
            return;
        }
        while (dirent* entry = readdir(dir)) {
            if (cancelled()) {
                result.cancelled = true;
                break;
            }
            if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
            Entry found;
            found.relativePath = prefix.empty() ? entry->d_name : prefix + "/" + entry->d_name;
            found.depth = depth;
            found.kind = kindOf(dirfd(dir), *entry);
            if (options.onEntry) options.onEntry(found);
            if (options.keepEntries) result.entries.push_back(found);
            if (found.kind != EntryKind::Folder) continue;
            if (depth >= options.maxDepth) {
                result.tooDeepFolders.push_back(found.relativePath);
                continue;
            }
            // O_NOFOLLOW makes the open fail if a link has taken the folder's place since kindOf
            // looked at it.
            int child = openat(dirfd(dir), entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child < 0) {
                result.unreadableFolders.push_back(found.relativePath);
                continue;
            }
            walkFolder(child, found.relativePath, depth + 1);
            if (result.cancelled) break;
        }
        closedir(dir);
    }
};

}  // namespace

Result walk(const std::string& folder, const Options& options) {
    Walker walker{options, {}};
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        walker.result.unreadableFolders.push_back(".");
        return walker.result;
    }
    walker.walkFolder(fd, "", 1);
    return walker.result;
}

int64_t countEntries(const std::string& folder) {
    DIR* dir = opendir(folder.c_str());
    if (!dir) return 0;
    int64_t count = 0;
    while (dirent* entry = readdir(dir))
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) ++count;
    closedir(dir);
    return count;
}

}  // namespace trovex::CBMediaFolderWalk
