#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/image/Image.h"

namespace trovex::platform {

// Images read from files and scaled to fit a size on worker threads, kept in memory up to a byte bound (the least
// recently used go first). The caller names each image by a key it chooses and hands over the file's path, so
// nothing but the path and the size crosses to the workers. Lookups, requests and the arrival callback belong to
// the main thread: finished images reach the cache through the main queue (MainQueue.h), which must be turning.
//
// A file that cannot be read or decoded is kept as an empty image, so it is not read again until dropped.
class ImageCache {
public:
    // How the cached pixels are laid out: the Image layout (RGBA, straight alpha), or the bytes B, G, R, A with the
    // colours premultiplied by alpha, which screens draw without converting (such an image is for drawing only).
    enum class Layout { rgba, premultipliedBGRA };
    // Called on the main thread after an image has entered the cache.
    using Arrived = std::function<void(const std::string& key)>;

    ImageCache(size_t maxBytes, unsigned workers, Layout layout = Layout::rgba);
    // Cancels what is waiting and waits for the images being read.
    ~ImageCache();
    ImageCache(const ImageCache&) = delete;
    ImageCache& operator=(const ImageCache&) = delete;

    void setArrived(Arrived arrived);

    // The image under the key, nullptr when it is not in the cache (an empty image when its file was unreadable).
    std::shared_ptr<const Image> image(const std::string& key);
    // Queues the file for reading unless the key is cached or already waiting; the latest requests are read first
    // and the oldest waiting ones dropped beyond a few hundred.
    void request(const std::string& key, const std::string& path, uint32_t width, uint32_t height);
    // Drops every waiting request and waits for the images being read; what they give is thrown away.
    void cancel();
    // Cancels and empties the cache.
    void clear();

    size_t bytes() const;
    size_t maxBytes() const;
    size_t count() const;
    // Requests waiting or being read.
    size_t pending() const;

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
};

}  // namespace trovex::platform
