/*
 * Fetches search suggestions while keeping their cover downloads off the calling thread. A search
 * builds the query address, keeps the JSON reply as text and turns its "suggest" array into result
 * objects. The first results that name a cover are also queued in CBThumbnailPool, whose detached
 * workers download and shrink the pictures and post a notification for each. A result is shared
 * between the list and the pool, so its picture is guarded by a mutex and its done mark is atomic.
 */
#include "core/online/CBInstantSearch.h"

#include <condition_variable>
#include <deque>
#include <nlohmann/json.hpp>
#include <thread>

#include "core/online/CBOnlineAddresses.h"
#include "core/online/CBReplyLimits.h"
#include "core/registry/CBAbstractMethod.h"
#include "core/support/CBDebugger.h"
#include "platform/NamedOperations.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "platform/image/ImageCodec.h"
#include "platform/net/HttpClient.h"

namespace trovex {

namespace {

using Json = nlohmann::json;
using platform::Value;

// A member that is missing or not a string gives an empty string: "releaseYear": "1999" is read,
// while the bare number 1999 counts as absent.
std::string stringMember(const Json& object, const char* key) {
    auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Suggestions are flat objects; a reply nested deeper than this is no reply of the service. Measured without
// recursion, so that no nesting can exhaust the stack.
constexpr size_t kMaxSuggestionDepth = 32;

bool nestsDeeperThan(const Json& root, size_t limit) {
    // The root has depth 1, and only objects and arrays are measured. With a limit of 2,
    // {"a":[{}]} is too deep: the array is at 2 and the object inside it at 3. The pointers lead
    // into root, which must stay unchanged meanwhile.
    std::vector<std::pair<const Json*, size_t>> pending{{&root, 1}};
    while (!pending.empty()) {
        auto [value, depth] = pending.back();
        pending.pop_back();
        if (!value->is_structured()) continue;
        if (depth > limit) return true;
        for (const Json& child : *value) pending.emplace_back(&child, depth + 1);
    }
    return false;
}

}  // namespace

// ---- Suggestions ----

const platform::ClassInfo& CBInstantSearchResult::staticClassInfo() {
    // No factory is registered for this base, whose loading and text methods only raise; the movie
    // class below registers one.
    static const platform::ClassInfo& info = platform::ClassInfo::define(
        "CBInstantSearchResult", &CBSearchResult::staticClassInfo(), [](platform::ClassInfo&) {});
    return info;
}

void CBInstantSearchResult::loadFromJSONText(const std::string&) {
    CBAbstractMethod::raise("-[CBInstantSearchResult loadFromJSONDictionary:]");
}

std::string CBInstantSearchResult::getResultString() const {
    CBAbstractMethod::raise("-[CBInstantSearchResult getResultString]");
}

std::optional<platform::Image> CBInstantSearchResult::coverImage() const {
    // A pool worker may be storing the picture at this moment, so the copy is made under the lock.
    // It is nullopt until a cover has been decoded, and stays so if that fails.
    std::lock_guard lock(coverMutex_);
    return coverImage_;
}

void CBInstantSearchResult::downloadCover() {
    // This early return neither sets the done mark nor posts the notification.
    // searchResultsFromXML queues only results that have an address.
    if (coverURL_.empty()) {
        CB_DEBUG("cover URL empty");
        return;
    }
    platform::net::HttpRequest request;
    request.url = coverURL_;
    request.timeoutSeconds = 30;
    request.maxBodyBytes = CBReplyLimits::kImageBytes;
    // This blocks until the reply is in or the request fails, so the method belongs on a worker
    // thread. The lock is not held meanwhile, and coverImage stays usable.
    platform::net::HttpResult result = platform::net::HttpClient::sendSynchronously(request);
    bool ok = !result.error && result.response.status >= 200 && result.response.status <= 299 && !result.body.empty();
    if (ok) {
        CB_DEBUG("downloading cover finished: (size: " + std::to_string(result.body.size()) + ") " + connectName_ +
                 " [" + BPID_ + "]");
        // Decoded here, once, at the card's size: the reply's bytes go as soon as the thumbnail is made.
        platform::ImageError error;
        std::optional<platform::Image> thumbnail =
            platform::decodeThumbnail(result.body, kCoverWidth, kCoverHeight, &error);
        result.body = {};
        if (thumbnail) {
            std::lock_guard lock(coverMutex_);
            coverImage_ = std::move(thumbnail);
        } else {
            CB_DEBUG("The cover of " + connectName_ + " [" + BPID_ + "] is no picture: " + error.message);
        }
    }
    // Set after the picture is stored, so whoever sees the mark also finds the picture if there is
    // one. It is set after a failed download too: it means that the attempt is over, not that it
    // succeeded.
    coverDone_.store(true);
    // The grid is refreshed on the main thread.
    platform::NotificationCenter::defaultCenter().postNotificationNameOnMainQueue("CBInstantSearchCoverDownloaded",
                                                                                  Value(BPID_));
}

const platform::ClassInfo& CBMovieInstantSearchResult::staticClassInfo() {
    static const platform::ClassInfo& info =
        platform::ClassInfo::define("CBMovieInstantSearchResult", &CBInstantSearchResult::staticClassInfo(),
                                    [](platform::ClassInfo& c) { c.factory<CBMovieInstantSearchResult>(); });
    return info;
}

void CBMovieInstantSearchResult::loadFromJSONText(const std::string& elementJSON) {
    // Parsing runs without exceptions. Broken text gives a discarded value, which is not an object
    // and is replaced by an empty one, so every field ends up empty and nothing is thrown.
    Json element = Json::parse(elementJSON, nullptr, false);
    if (!element.is_object()) element = Json::object();
    connectName_ = stringMember(element, "connectName");
    coverURL_ = stringMember(element, "coverUrl");
    title_ = stringMember(element, "title");
    releaseYear_ = stringMember(element, "releaseYear");
    BPID_ = stringMember(element, "id");
    if (coverURL_.empty()) CB_DEBUG("cannot download cover, no cover URL for instant search result " + connectName_);
}

// ---- Requests ----

const platform::ClassInfo& CBInstantSearch::staticClassInfo() {
    static const platform::ClassInfo& info =
        platform::ClassInfo::define("CBInstantSearch", &CBSearch::staticClassInfo(), [](platform::ClassInfo& c) {
            c.property("searchString", &CBInstantSearch::searchString, &CBInstantSearch::setSearchString);
        });
    return info;
}

CBInstantSearch::CBInstantSearch() { setThrowConnectionError(false); }

std::shared_ptr<CBInstantSearchResult> CBInstantSearch::createNewResult() const {
    CBAbstractMethod::raise("-[CBInstantSearch createNewResult]");
}

std::string CBInstantSearch::encodedSearchString() const {
    return platform::net::HttpClient::percentEncode(searchString_);
}

std::optional<std::string> CBInstantSearch::makeQueryForType(CBQueryType) {
    // The plain form sends only the search text; the movie search overrides this to add its filter
    // settings.
    return getInstantSearchURL() + "?query=" + encodedSearchString();
}

size_t CBInstantSearch::replyByteLimit() const { return CBReplyLimits::kSuggestionsBytes; }

bool CBInstantSearch::processReturnData(const std::vector<uint8_t>& data) {
    // The bytes are kept unchanged as text through the base's XML setter, although this reply is
    // JSON.
    setResultXML(std::string(data.begin(), data.end()));
    return false;
}

CBSearchResult::List CBInstantSearch::searchResultsFromXML(const std::string& json, CBQueryType,
                                                           const std::shared_ptr<CBSearch>&) {
    CBSearchResult::List results;
    if (json.empty()) return results;
    Json reply = Json::parse(json, nullptr, false);
    // The depth is checked before any element is used, because dump() below recurses once per
    // level. A reply that is too deep gives an empty list, like one that is no object.
    if (!reply.is_object() || nestsDeeperThan(reply, kMaxSuggestionDepth)) return results;
    auto suggest = reply.find("suggest");
    if (suggest == reply.end() || !suggest->is_array()) return results;
    // Done only once the reply has proved usable, so a broken reply leaves the earlier downloads
    // waiting in the queue.
    CBThumbnailPool::dropWaiting();  // the earlier replies' thumbnails are no longer shown
    for (const Json& element : *suggest) {
        if (results.size() >= kMaxResults) break;
        std::shared_ptr<CBInstantSearchResult> result = createNewResult();
        // Each element is written back to text and parsed again by the result, which therefore
        // depends on no part of the reply.
        result->loadFromJSONText(element.dump());
        // The list's size is still this result's position here. With a limit of 3, positions 0 to
        // 2 may get a cover; one of them without an address uses up its place, so only two would
        // be downloaded.
        if (results.size() < kMaxSuggestionCovers && !result->coverURL().empty()) CBThumbnailPool::enqueue(result);
        results.push_back(result);
    }
    if (results.size() > kMaxSuggestionCovers)
        CB_DEBUG("The suggestions reply names " + std::to_string(results.size()) +
                 " suggestions; covers are fetched for the first " + std::to_string(kMaxSuggestionCovers) + " only");
    return results;
}

void CBInstantSearch::encodeWithCoder(Value::Dictionary& archive) const {
    // The base writes its entries first and this class adds its own key; initWithCoder reads in
    // the same order.
    CBSearch::encodeWithCoder(archive);
    archive["searchString"] = Value(searchString_);
}

void CBInstantSearch::initWithCoder(const Value::Dictionary& archive,
                                    const std::shared_ptr<CBSearchDelegate>& addController) {
    CBSearch::initWithCoder(archive, addController);
    auto it = archive.find("searchString");
    // An archive without the key gives an empty search string and is still marked as decoded.
    searchString_ = it == archive.end() ? std::string() : it->second.stringValue();
    setIsDecoded(true);
}

const platform::ClassInfo& CBMovieInstantSearch::staticClassInfo() {
    static const platform::ClassInfo& info =
        platform::ClassInfo::define("CBMovieInstantSearch", &CBInstantSearch::staticClassInfo(),
                                    [](platform::ClassInfo& c) { c.factory<CBMovieInstantSearch>(); });
    return info;
}

std::string CBMovieInstantSearch::getInstantSearchURL() const { return CBOnlineAddresses::quickSearchURL(); }

std::shared_ptr<CBInstantSearchResult> CBMovieInstantSearch::createNewResult() const {
    return std::make_shared<CBMovieInstantSearchResult>();
}

std::optional<std::string> CBMovieInstantSearch::makeQueryForType(CBQueryType) {
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    // Each preference is sent as its stored integer in decimal, so a 0 is sent as "0" and not left
    // out.
    auto flag = [&](const char* key) { return std::to_string(defaults.integerForKey(key)); };
    return getInstantSearchURL() + "?adult=" + flag("kSearchPreferencesShowAdult") +
           "&movies=" + flag("kSearchPreferencesShowMovies") + "&tvseries=" + flag("kSearchPreferencesShowTVSeries") +
           "&boxsets=" + flag("kSearchPreferencesShowBoxsets") + "&query=" + encodedSearchString();
}

// ---- The thumbnail pool ----

namespace CBThumbnailPool {

namespace {

// The queue and both counters may be touched only while the mutex is held. running counts
// downloads in progress, threads the workers that have been started and have not yet finished.
struct Pool {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::shared_ptr<CBInstantSearchResult>> waiting;
    size_t running = 0;
    size_t threads = 0;

    // A worker takes downloads until none waits; at most kWidth workers exist.
    void work() {
        std::unique_lock lock(mutex);
        while (!waiting.empty()) {
            std::shared_ptr<CBInstantSearchResult> next = std::move(waiting.front());
            waiting.pop_front();
            ++running;
            // The lock is released for the download; otherwise enqueue and dropWaiting would block
            // their callers for as long as the request takes.
            lock.unlock();
            next->downloadCover();
            // This may be the last reference to a result the list has already dropped, so it is
            // released before the lock is taken again and the destructor runs outside it.
            next.reset();
            lock.lock();
            --running;
        }
        // The count falls under the same lock that found the queue empty. An enqueue therefore
        // comes either before that check, and its result is taken, or after this line, and it can
        // start a new worker. No result is left without one.
        --threads;
        changed.notify_all();
    }
};

Pool& pool() {
    static Pool* shared = new Pool;  // outlives every worker
    return *shared;
}

}  // namespace

void enqueue(std::shared_ptr<CBInstantSearchResult> result) {
    Pool& p = pool();
    std::lock_guard lock(p.mutex);
    p.waiting.push_back(std::move(result));
    // With a width of 2, the first two calls start a worker each, and a third only queues while
    // both are still running. The new worker waits for the mutex until this function returns.
    if (p.threads < kWidth) {
        ++p.threads;
        std::thread([&p] { p.work(); }).detach();
    }
}

void dropWaiting() {
    Pool& p = pool();
    std::lock_guard lock(p.mutex);
    // Only results that no worker has taken yet are dropped. Downloads already running finish and
    // still post their notification.
    p.waiting.clear();
}

void waitUntilIdle() {
    Pool& p = pool();
    std::unique_lock lock(p.mutex);
    // Waiting for zero workers also covers the queue, since a worker leaves only when nothing
    // waits. It returns at once if none is running, and must not be called from a worker, which
    // would wait for itself.
    p.changed.wait(lock, [&p] { return p.threads == 0; });
}

}  // namespace CBThumbnailPool

}  // namespace trovex
