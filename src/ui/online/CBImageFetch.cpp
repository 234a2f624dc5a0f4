/*
 * Fetches images over HTTP and turns them into Qt pictures. fetch loads one full image and answers
 * once through its callback; ThumbnailQueue runs up to kAtOnce requests side by side and starts
 * the next one as each finishes. The queue's data sits in a shared State that the reply handlers
 * hold weakly, so a reply that arrives after the queue has gone does nothing.
 */
#include "ui/online/CBImageFetch.h"

#include <QPixmap>

#include "core/online/CBReplyLimits.h"
#include "platform/image/ImageCodec.h"
#include "platform/net/HttpClient.h"

namespace trovex::ui::CBImageFetch {

QImage toQImage(const platform::Image& image) {
    // This QImage only borrows the pixel buffer, four bytes a pixel, so a row of 100 pixels takes
    // 400 bytes. The copy returned below owns its pixels and may outlive image.
    QImage out(reinterpret_cast<const uchar*>(image.pixels().data()), static_cast<int>(image.width()),
               static_cast<int>(image.height()), static_cast<int>(image.width() * 4), QImage::Format_RGBA8888);
    return out.copy();
}

bool isWebAddress(const std::string& address) {
    const std::string scheme = platform::net::HttpClient::scheme(address);
    return scheme == "http" || scheme == "https";
}

std::shared_ptr<platform::net::HttpTask> fetch(const std::string& url,
                                               std::function<void(std::optional<platform::Image>)> done) {
    platform::net::HttpRequest request;
    request.url = url;
    request.timeoutSeconds = 30;
    request.maxBodyBytes = CBReplyLimits::kImageBytes;
    platform::net::HttpCallbacks callbacks;
    callbacks.didFinish = [done = std::move(done)](platform::net::HttpResult reply) {
        // A reply outside 200 to 299 counts as a failure even when it has a body, so the picture
        // of an error page is not shown.
        if (reply.error || reply.response.status < 200 || reply.response.status > 299) return done(std::nullopt);
        done(platform::decodeImage(reply.body));
    };
    return platform::net::HttpClient::start(std::move(request), std::move(callbacks));
}

struct ThumbnailQueue::State {
    struct Waiting {
        std::string url;
        std::function<void(std::optional<platform::Image>)> done;
    };
    int width = 0;
    int height = 0;
    std::deque<Waiting> waiting;
    std::vector<std::shared_ptr<platform::net::HttpTask>> running;
};

ThumbnailQueue::ThumbnailQueue(int width, int height) : state_(std::make_shared<State>()) {
    state_->width = width;
    state_->height = height;
}

ThumbnailQueue::~ThumbnailQueue() { clear(); }

void ThumbnailQueue::add(std::string url, std::function<void(std::optional<platform::Image>)> done) {
    state_->waiting.push_back({std::move(url), std::move(done)});
    startWaiting(state_);
}

void ThumbnailQueue::clear() {
    // A cancelled fetch's answer never comes.
    for (const auto& task : state_->running) task->cancel();
    // Emptied by hand, because the handlers that take finished tasks out of this list do not run
    // for cancelled ones.
    state_->running.clear();
    state_->waiting.clear();
}

// Static and given the State, so that a reply handler can call it without the queue object. With
// six thumbnails asked at once, four start, and the fifth starts when one of those finishes.
void ThumbnailQueue::startWaiting(const std::shared_ptr<State>& state) {
    while (state->running.size() < kAtOnce && !state->waiting.empty()) {
        State::Waiting next = std::move(state->waiting.front());
        state->waiting.pop_front();
        platform::net::HttpRequest request;
        request.url = next.url;
        request.timeoutSeconds = 30;
        request.maxBodyBytes = CBReplyLimits::kImageBytes;
        // The handler needs the task that start returns only after the handler has been made, so
        // both share this box, filled in below.
        auto task = std::make_shared<std::shared_ptr<platform::net::HttpTask>>();
        platform::net::HttpCallbacks callbacks;
        std::weak_ptr<State> weak = state;
        callbacks.didFinish = [weak, task, done = std::move(next.done)](platform::net::HttpResult reply) {
            std::shared_ptr<State> state = weak.lock();
            if (!state) return;
            // Frees the place in running before startWaiting counts it again.
            std::erase(state->running, *task);
            std::optional<platform::Image> thumbnail;
            if (!reply.error && reply.response.status >= 200 && reply.response.status <= 299)
                thumbnail = platform::decodeThumbnail(reply.body, static_cast<uint32_t>(state->width),
                                                      static_cast<uint32_t>(state->height));
            // done may destroy the queue: the local state keeps the data alive, and clear has by
            // then emptied waiting, so nothing more starts.
            done(std::move(thumbnail));
            startWaiting(state);
        };
        *task = platform::net::HttpClient::start(std::move(request), std::move(callbacks));
        state->running.push_back(*task);
    }
}

QIcon iconOf(const platform::Image& thumbnail, qreal devicePixelRatio) {
    QPixmap pixmap = QPixmap::fromImage(toQImage(thumbnail));
    // A pixmap 64 pixels wide at a ratio of 2 is drawn 32 points wide.
    pixmap.setDevicePixelRatio(devicePixelRatio);
    return QIcon(pixmap);
}

}  // namespace trovex::ui::CBImageFetch
