#include "ui/online/CBImageFetch.h"

#include "core/online/CBReplyLimits.h"
#include "platform/image/ImageCodec.h"
#include "platform/net/HttpClient.h"

namespace trovex::ui::CBImageFetch {

QImage toQImage(const platform::Image& image) {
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
        if (reply.error || reply.response.status < 200 || reply.response.status > 299) return done(std::nullopt);
        done(platform::decodeImage(reply.body));
    };
    return platform::net::HttpClient::start(std::move(request), std::move(callbacks));
}

}  // namespace trovex::ui::CBImageFetch
