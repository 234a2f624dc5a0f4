#pragma once

#include <QIcon>
#include <QImage>

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/image/Image.h"

namespace trovex::platform::net {
class HttpTask;
}

// The on-line windows' pictures: thumbnails and full images fetched through the client as they come.
namespace trovex::ui::CBImageFetch {

QImage toQImage(const platform::Image& image);

// Images come only over http(s) or from a local file.
bool isWebAddress(const std::string& address);

// Fetches and decodes the image at url; done hears nullopt for a failure or bytes that are no image. Keep the
// task while the answer is wanted.
std::shared_ptr<platform::net::HttpTask> fetch(const std::string& url,
                                               std::function<void(std::optional<platform::Image>)> done);

// A list's thumbnails, fetched a few at a time in the order asked, the rest waiting their turn, and each decoded
// no larger than the size given (see platform::decodeThumbnail), so that a list of any length holds its pictures
// at their icons' size. done hears nullopt for a failure or bytes that are no image, on the main thread. clear,
// like the end of the queue, stops the fetches under way and forgets those waiting; none of their answers comes.
// Main thread only.
class ThumbnailQueue {
public:
    static constexpr size_t kAtOnce = 4;

    ThumbnailQueue(int width, int height);
    ~ThumbnailQueue();
    ThumbnailQueue(const ThumbnailQueue&) = delete;
    ThumbnailQueue& operator=(const ThumbnailQueue&) = delete;

    void add(std::string url, std::function<void(std::optional<platform::Image>)> done);
    void clear();

private:
    struct State;
    static void startWaiting(const std::shared_ptr<State>& state);
    std::shared_ptr<State> state_;
};

// The icon of a thumbnail, for a widget whose screen has devicePixelRatio device pixels to a point.
QIcon iconOf(const platform::Image& thumbnail, qreal devicePixelRatio);

}  // namespace trovex::ui::CBImageFetch
