#include "core/media/CBMediaFolderWalk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace trovex::CBMediaFolderWalk {

namespace {

struct Walker {
    const Options& options;
    Result result;

    bool cancelled() const { return options.cancel && options.cancel->load(std::memory_order_relaxed); }

    // Reads one folder through its descriptor (no path lookup per entry), entering sub-folders depth-first.
    void walkFolder(int folderFd, const std::string& prefix, int depth) {
        DIR* dir = fdopendir(folderFd);
        if (!dir) {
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
            struct stat info {};
            if (fstatat(dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
            if (S_ISDIR(info.st_mode)) {
                found.kind = EntryKind::Folder;
            } else if (S_ISREG(info.st_mode)) {
                found.kind = EntryKind::RegularFile;
            } else if (S_ISLNK(info.st_mode)) {
                struct stat target {};
                bool file = fstatat(dirfd(dir), entry->d_name, &target, 0) == 0 && S_ISREG(target.st_mode);
                found.kind = file ? EntryKind::RegularFile : EntryKind::Other;
            }
            if (options.onEntry) options.onEntry(found);
            result.entries.push_back(found);
            if (found.kind != EntryKind::Folder || depth >= options.maxDepth) continue;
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
