/*
 * Fills the lower layers' hooks with on-line implementations: a function that turns a model search
 * request into a movie search, two image downloaders that share one GET helper, and the result
 * parser. install() sets the hooks and uninstall() sets them back to null, so a hook added to one
 * belongs in the other.
 */
#include "core/online/CBOnlineServices.h"

#include "core/model/CBCoverDownloader.h"
#include "core/model/CBModelEnvironment.h"
#include "core/model/CBSearchRequest.h"
#include "core/online/CBReplyLimits.h"
#include "core/online/CBSearchMovie.h"
#include "core/online/CBSearchResultMovieOnline.h"
#include "platform/net/HttpClient.h"

namespace trovex::CBOnlineServices {

namespace {

using platform::Value;

// A plain GET of an image: http(s) only, and an error status is no image.
std::optional<std::vector<uint8_t>> fetchImage(const std::string& url, double timeoutSeconds) {
    std::string scheme = platform::net::HttpClient::scheme(url);
    if (scheme != "http" && scheme != "https") return std::nullopt;
    platform::net::HttpRequest request;
    request.url = url;
    request.timeoutSeconds = timeoutSeconds;
    request.maxBodyBytes = CBReplyLimits::kImageBytes;
    platform::net::HttpResult result = platform::net::HttpClient::sendSynchronously(request);
    // Just 200 to 299 passes; an empty body is then returned as an empty vector, not as nullopt.
    if (result.error || result.response.status < 200 || result.response.status > 299) return std::nullopt;
    return std::move(result.body);
}

class CoverDownloader : public CBCoverDownloader {
public:
    std::optional<std::vector<uint8_t>> fetch(const std::string& url, std::chrono::milliseconds timeout) override {
        // The request takes seconds as a double, so 2500 ms becomes 2.5; dividing by 1000.0 keeps
        // the fraction.
        return fetchImage(url, static_cast<double>(timeout.count()) / 1000.0);
    }
};

std::shared_ptr<platform::Object> makeSearch(const CBSearchRequest& request) {
    Value::Dictionary parameters;
    // An absent value leaves its key out of the dictionary, which keeps it apart from an empty
    // string, which is put in.
    auto put = [&](const char* key, const std::optional<std::string>& value) {
        if (value) parameters[key] = Value(*value);
    };
    put("title", request.title);
    put("barcode", request.barcode);
    put("language", request.language);
    put("kwoMediaID", request.kwoMediaID);
    put("kwoMovieID", request.kwoMovieID);
    std::shared_ptr<CBSearchMovie> search = CBSearchMovie::newSearchWithType(request.queryType, parameters);
    search->setCollectible(request.collectible);
    return search;
}

}  // namespace

void install() {
    CBModelEnvironment::setSearchMaker(&makeSearch);
    // The hook passes an address and no timeout, so the 30 seconds are fixed here.
    CBModelEnvironment::setQuickSearchImageDownloader([](const std::string& url) { return fetchImage(url, 30); });
    CBCoverDownloader::setShared(std::make_shared<CoverDownloader>());
    CBSearchResultMovieOnline::installResultListParser();
}

void uninstall() {
    CBModelEnvironment::setSearchMaker(nullptr);
    CBModelEnvironment::setQuickSearchImageDownloader(nullptr);
    CBCoverDownloader::setShared(nullptr);
    CBSearchMovie::setResultListParser(nullptr);
}

}  // namespace trovex::CBOnlineServices
