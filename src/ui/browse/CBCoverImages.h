#pragma once

#include <QImage>
#include <QSize>
#include <QString>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace trovex::platform {
class ImageCache;
}

namespace trovex::ui {

// The covers the image views draw: each file is read and scaled on a worker into a bounded cache, so painting never
// waits for a file. A cover not read yet answers a null image; when it arrives every listener hears it once per
// turn of the event loop and repaints. The cache keeps the covers in the screen's pixel format, so a repaint converts
// nothing.
class CBCoverImages {
public:
    static constexpr size_t kDefaultMaxBytes = size_t{96} << 20;

    explicit CBCoverImages(size_t maxBytes = kDefaultMaxBytes, unsigned workers = 2);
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
    platform::ImageCache& cache() { return *cache_; }

    using Listener = std::function<void()>;
    // Answers an id for removeListener.
    int addListener(Listener listener);
    void removeListener(int id);

private:
    static std::string cacheKey(const std::string& key, QSize size);
    void arrived();

    std::unique_ptr<platform::ImageCache> cache_;
    std::vector<std::pair<int, Listener>> listeners_;
    int nextListener_ = 1;
    bool notifyQueued_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace trovex::ui
