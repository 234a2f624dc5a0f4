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

std::shared_ptr<CBCoverDownloader> CBCoverDownloader::shared() {
    std::lock_guard lock(downloaderMutex());
    return downloaderSlot();
}

void CBCoverDownloader::setShared(std::shared_ptr<CBCoverDownloader> downloader) {
    std::lock_guard lock(downloaderMutex());
    downloaderSlot() = std::move(downloader);
}

}  // namespace trovex
