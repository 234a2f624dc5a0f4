#pragma once

#include <QImage>
#include <QSize>
#include <QString>

#include <functional>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace trovex::platform {
class ImageCache;
}

namespace trovex::ui {

// The covers the image views draw: each file is read and scaled on a worker into a bounded cache, so painting never
// waits for a file. A cover not read yet answers a null image; when it arrives every listener hears it once per
// turn of the event loop and repaints. The covers drawn lately are also kept in the screen's pixel format (a smaller
// bound of its own), so a repaint converts nothing.
class CBCoverImages {
public:
    static constexpr size_t kDefaultMaxBytes = size_t{64} << 20;
    static constexpr size_t kDefaultMaxDrawnBytes = size_t{32} << 20;

    explicit CBCoverImages(size_t maxBytes = kDefaultMaxBytes, size_t maxDrawnBytes = kDefaultMaxDrawnBytes,
                           unsigned workers = 2);
    ~CBCoverImages();
    CBCoverImages(const CBCoverImages&) = delete;
    CBCoverImages& operator=(const CBCoverImages&) = delete;

    // The cover of the file at that size, or a null image while it is being read. The key names the image (it
    // changes with the cover); the path is read on a worker. An unreadable file answers a null image for good.
    QImage cover(const std::string& key, const std::string& path, QSize size);
    // Drops what is waiting and waits for the files being read (the database is going).
    void cancel();
    void clear();
    // Requests waiting or being read.
    size_t pending() const;
    // What the covers kept for drawing take.
    size_t drawnBytes() const { return drawnBytes_; }
    platform::ImageCache& cache() { return *cache_; }

    using Listener = std::function<void()>;
    // Answers an id for removeListener.
    int addListener(Listener listener);
    void removeListener(int id);

private:
    static std::string cacheKey(const std::string& key, QSize size);
    void arrived();

    std::unique_ptr<platform::ImageCache> cache_;
    struct Drawn {
        QImage image;
        std::list<std::string>::iterator use;
    };
    std::list<std::string> drawnUses_;  // most recent first
    std::unordered_map<std::string, Drawn> drawn_;
    size_t drawnBytes_ = 0;
    size_t maxDrawnBytes_ = 0;
    std::vector<std::pair<int, Listener>> listeners_;
    int nextListener_ = 1;
    bool notifyQueued_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace trovex::ui
