/*
 * Hands out covers as QImages over pixels held by an image cache. A miss queues a request and
 * answers a null image; when the cache reports an arrival, the listeners are told from a zero
 * timer, and their repaint asks again and finds the image.
 */
#include "ui/browse/CBCoverImages.h"

#include <QTimer>

#include <algorithm>

#include "platform/image/ImageCache.h"

namespace trovex::ui {

namespace {

// The premultiplied B, G, R, A bytes are Qt's ARGB32_Premultiplied on a little-endian machine.
static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN);

// Keeps the cached pixels alive while a QImage reads them.
void releasePixels(void* holder) { delete static_cast<std::shared_ptr<const platform::Image>*>(holder); }

}  // namespace

CBCoverImages::CBCoverImages(size_t maxBytes, unsigned workers)
    : cache_(
          std::make_unique<platform::ImageCache>(maxBytes, workers, platform::ImageCache::Layout::premultipliedBGRA)) {
    cache_->setArrived([this](const std::string&) { arrived(); });
}

CBCoverImages::~CBCoverImages() {
    *alive_ = false;
    // The cache goes while the other members still exist, because its callback points into this
    // object.
    cache_.reset();
}

std::string CBCoverImages::cacheKey(const std::string& key, QSize size) {
    // The size is part of the name, so one cover at two sizes makes two entries, such as
    // "k@238x340" and "k@70x100".
    return key + '@' + std::to_string(size.width()) + 'x' + std::to_string(size.height());
}

QImage CBCoverImages::cover(const std::string& key, const std::string& path, QSize size) {
    if (path.empty() || size.isEmpty()) return {};
    std::string name = cacheKey(key, size);
    std::shared_ptr<const platform::Image> image = cache_->image(name);
    if (!image) {
        cache_->request(name, path, static_cast<uint32_t>(size.width()), static_cast<uint32_t>(size.height()));
        return {};
    }
    // An empty image in the cache stands for a file that gave no picture. Answering here keeps
    // each repaint from requesting it again.
    if (image->isEmpty()) return {};
    // The QImage copies no pixels. It owns a heap-held shared_ptr that releasePixels deletes with
    // the last QImage sharing the data, so the pixels outlive their removal from the cache.
    return QImage(image->pixels().data(), static_cast<int>(image->width()), static_cast<int>(image->height()),
                  static_cast<qsizetype>(image->width() * platform::Image::kChannels),
                  QImage::Format_ARGB32_Premultiplied, releasePixels,
                  new std::shared_ptr<const platform::Image>(image));
}

void CBCoverImages::cancel() { cache_->cancel(); }

void CBCoverImages::clear() { cache_->clear(); }

size_t CBCoverImages::pending() const { return cache_->pending(); }

int CBCoverImages::addListener(Listener listener) {
    listeners_.emplace_back(nextListener_, std::move(listener));
    return nextListener_++;
}

void CBCoverImages::removeListener(int id) {
    std::erase_if(listeners_, [id](const auto& entry) { return entry.first == id; });
}

void CBCoverImages::arrived() {
    // Covers come in bursts: one repaint per turn.
    if (notifyQueued_) return;
    notifyQueued_ = true;
    QTimer::singleShot(0, [this, alive = std::weak_ptr<bool>(alive_)] {
        // The weak pointer expires with this object, so a timer that fires later touches nothing.
        if (alive.expired()) return;
        // Cleared before the listeners run, so a cover arriving during their calls queues another
        // round.
        notifyQueued_ = false;
        // A copy is walked because a listener may add or remove listeners while it runs.
        std::vector<std::pair<int, Listener>> listeners = listeners_;
        for (const auto& [id, listener] : listeners) listener();
    });
}

}  // namespace trovex::ui
