#pragma once

#include <QIcon>
#include <QObject>
#include <QSize>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace trovex::ui {

// The orphan images window's thumbnails: each picture decoded once, at thumbnail size, on a worker thread, and
// kept for as long as the window lives, so checking images or switching views never decodes again.
class CBOrphanThumbnails : public QObject {
public:
    explicit CBOrphanThumbnails(int edge, QObject* parent = nullptr);
    ~CBOrphanThumbnails() override;  // stops the worker and waits for it

    // Starts decoding those of paths not decoded yet (a decoding still running is stopped first); ready is
    // called on the main thread with each path as its thumbnail arrives.
    void load(const std::vector<std::string>& paths);
    // The thumbnail of path; a null icon while it is not decoded, or when the file is no readable picture.
    QIcon icon(const std::string& path) const;

    std::function<void(const std::string& path)> ready;

    // Every decoding so far: the picture, the size it was decoded to, and whether the main thread did it.
    struct Decoding {
        std::string path;
        QSize size;
        bool onMainThread = false;
    };
    std::vector<Decoding> decodings() const;

private:
    void stop();

    const int edge_;
    std::unordered_map<std::string, QIcon> icons_;  // main thread only
    mutable std::mutex mutex_;
    std::unordered_set<std::string> decodedPaths_;  // under mutex_
    std::vector<Decoding> decodings_;               // under mutex_
    std::atomic<bool> cancel_{false};
    std::thread worker_;
};

}  // namespace trovex::ui
