/*
 * Decides which downloader a thread gets for covers, and keeps a lockable in-memory store of image
 * bytes that can stand in for a real download. A thread's own override wins over the process-wide
 * slot, which a mutex guards.
 */
#include "core/model/CBCoverDownloader.h"

#include <mutex>

namespace trovex {

namespace {
std::mutex& downloaderMutex() {
    static std::mutex m;
    return m;
}
std::shared_ptr<CBCoverDownloader>& downloaderSlot() {
    static std::shared_ptr<CBCoverDownloader> slot;
    return slot;
}
}  // namespace

thread_local std::shared_ptr<CBCoverDownloader> threadOverride;

std::shared_ptr<CBCoverDownloader> CBCoverDownloader::shared() {
    // The override belongs to this thread, so no lock is needed. An override holding null falls
    // through to the process-wide downloader.
    if (threadOverride) return threadOverride;
    std::lock_guard lock(downloaderMutex());
    return downloaderSlot();
}

void CBCoverDownloader::setShared(std::shared_ptr<CBCoverDownloader> downloader) {
    // The replaced downloader may be destroyed while this lock is held, so its destructor must not
    // call setShared.
    std::lock_guard lock(downloaderMutex());
    downloaderSlot() = std::move(downloader);
}

// Keeping the previous override lets overrides nest. They must end in reverse order, on the thread
// that made them, or the wrong downloader is put back.
CBCoverDownloader::ThreadOverride::ThreadOverride(std::shared_ptr<CBCoverDownloader> downloader)
    : previous_(std::move(threadOverride)) {
    threadOverride = std::move(downloader);
}

CBCoverDownloader::ThreadOverride::~ThreadOverride() { threadOverride = std::move(previous_); }

std::optional<std::vector<uint8_t>> CBCachedCoverDownloader::fetch(const std::string& url, std::chrono::milliseconds) {
    std::lock_guard lock(mutex_);
    auto found = data_.find(url);
    if (found == data_.end()) return std::nullopt;
    // The bytes are copied under the lock, so a later clear or store does not affect what the
    // caller holds.
    return found->second;
}

void CBCachedCoverDownloader::store(const std::string& url, std::vector<uint8_t> data) {
    std::lock_guard lock(mutex_);
    data_[url] = std::move(data);
}

bool CBCachedCoverDownloader::contains(const std::string& url) const {
    std::lock_guard lock(mutex_);
    return data_.count(url) != 0;
}

void CBCachedCoverDownloader::clear() {
    std::lock_guard lock(mutex_);
    data_.clear();
}

}  // namespace trovex
