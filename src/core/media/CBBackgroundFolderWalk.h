#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace trovex {

// A deep walk of a folder (CBMediaFolderWalk's rules) on a worker thread. The regular files it finds wait in a
// queue that the main thread takes one at a time, so the window stays drawn and Cancel is heard at once.
class CBBackgroundFolderWalk {
public:
    explicit CBBackgroundFolderWalk(std::string folder);
    ~CBBackgroundFolderWalk();  // cancels and waits
    CBBackgroundFolderWalk(const CBBackgroundFolderWalk&) = delete;
    CBBackgroundFolderWalk& operator=(const CBBackgroundFolderWalk&) = delete;

    void cancel() { cancel_.store(true); }
    // The next file found (its path relative to the folder); nullopt when none waits now.
    std::optional<std::string> takeFile();
    // The walk has ended and every file found has been taken.
    bool isFinished() const;
    // The number of entries (files and folders) the walk has met so far.
    int64_t entriesSeen() const { return entriesSeen_.load(); }
    // Once finished: the folders that could not be read ("." for the walked folder itself).
    std::vector<std::string> unreadableFolders() const;

private:
    std::atomic<bool> cancel_{false};
    std::atomic<int64_t> entriesSeen_{0};
    mutable std::mutex mutex_;
    std::deque<std::string> files_;
    bool walkEnded_ = false;
    std::vector<std::string> unreadable_;
    std::thread thread_;
};

}  // namespace trovex
