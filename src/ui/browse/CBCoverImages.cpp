#include "ui/browse/CBCoverImages.h"

#include <QTimer>

#include <algorithm>

#include "platform/image/ImageCache.h"

namespace trovex::ui {

CBCoverImages::CBCoverImages(size_t maxBytes, size_t maxDrawnBytes, unsigned workers)
    : cache_(std::make_unique<platform::ImageCache>(maxBytes, workers)), maxDrawnBytes_(maxDrawnBytes) {
    cache_->setArrived([this](const std::string&) { arrived(); });
}

CBCoverImages::~CBCoverImages() {
    *alive_ = false;
    cache_.reset();
}

std::string CBCoverImages::cacheKey(const std::string& key, QSize size) {
    return key + '@' + std::to_string(size.width()) + 'x' + std::to_string(size.height());
}

QImage CBCoverImages::cover(const std::string& key, const std::string& path, QSize size) {
    if (path.empty() || size.isEmpty()) return {};
    std::string name = cacheKey(key, size);
    if (auto found = drawn_.find(name); found != drawn_.end()) {
        drawnUses_.splice(drawnUses_.begin(), drawnUses_, found->second.use);
        return found->second.image;
    }
    std::shared_ptr<const platform::Image> image = cache_->image(name);
    if (!image) {
        cache_->request(name, path, static_cast<uint32_t>(size.width()), static_cast<uint32_t>(size.height()));
        return {};
    }
    if (image->isEmpty()) return {};
    QImage converted =
        QImage(image->pixels().data(), static_cast<int>(image->width()), static_cast<int>(image->height()),
               static_cast<qsizetype>(image->width() * platform::Image::kChannels), QImage::Format_RGBA8888)
            .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    drawnUses_.push_front(name);
    drawnBytes_ += static_cast<size_t>(converted.sizeInBytes());
    drawn_[name] = Drawn{converted, drawnUses_.begin()};
    while (drawnBytes_ > maxDrawnBytes_ && drawnUses_.size() > 1) {
        auto oldest = drawn_.find(drawnUses_.back());
        drawnBytes_ -= static_cast<size_t>(oldest->second.image.sizeInBytes());
        drawn_.erase(oldest);
        drawnUses_.pop_back();
    }
    return converted;
}

void CBCoverImages::cancel() { cache_->cancel(); }

void CBCoverImages::clear() {
    cache_->clear();
    drawn_.clear();
    drawnUses_.clear();
    drawnBytes_ = 0;
}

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
        if (alive.expired()) return;
        notifyQueued_ = false;
        std::vector<std::pair<int, Listener>> listeners = listeners_;
        for (const auto& [id, listener] : listeners) listener();
    });
}

}  // namespace trovex::ui
