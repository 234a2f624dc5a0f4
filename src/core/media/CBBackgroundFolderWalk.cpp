/*
 * Walks a folder on a worker thread that starts in the constructor and queues the regular files it
 * meets, which takeFile hands out in the order they were found. The mutex guards the queue, the
 * end flag and the unreadable list, while the cancel flag and the entry count are atomics. The
 * destructor cancels and joins, because the worker writes to the members until it ends.
 */
#include "core/media/CBBackgroundFolderWalk.h"

#include <utility>

#include "core/media/CBMediaFolderWalk.h"

namespace trovex {

CBBackgroundFolderWalk::CBBackgroundFolderWalk(std::string folder) {
    thread_ = std::thread([this, folder = std::move(folder)] {
        CBMediaFolderWalk::Options options;
        options.cancel = &cancel_;
        options.keepEntries = false;
        options.onEntry = [this](const CBMediaFolderWalk::Entry& entry) {
            entriesSeen_.fetch_add(1);
            if (entry.kind != CBMediaFolderWalk::EntryKind::RegularFile) return;
            std::lock_guard<std::mutex> lock(mutex_);
            files_.push_back(entry.relativePath);
        };
        CBMediaFolderWalk::Result result = CBMediaFolderWalk::walk(folder, options);
        // The list and the end flag change under one lock, so a caller that sees isFinished true
        // gets the whole list.
        std::lock_guard<std::mutex> lock(mutex_);
        unreadable_ = std::move(result.unreadableFolders);
        walkEnded_ = true;
    });
}

CBBackgroundFolderWalk::~CBBackgroundFolderWalk() {
    cancel();
    if (thread_.joinable()) thread_.join();
}

std::optional<std::string> CBBackgroundFolderWalk::takeFile() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (files_.empty()) return std::nullopt;
    std::string file = std::move(files_.front());
    files_.pop_front();
    return file;
}

bool CBBackgroundFolderWalk::isFinished() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return walkEnded_ && files_.empty();
}

std::vector<std::string> CBBackgroundFolderWalk::unreadableFolders() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return unreadable_;
}

}  // namespace trovex
