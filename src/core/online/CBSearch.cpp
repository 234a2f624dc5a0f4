/*
 * Carries one query to the online service and takes in its reply. The address is built for the
 * query type, goes out as a GET request through an asynchronous connection or a blocking call, and
 * both ways end in completeReply, which turns error, status and body into one outcome code and
 * keeps the decoded XML. On the asynchronous way the delegate hears of start, progress and end
 * through the main queue. Results are parsed from the kept XML only when an update needs them. The
 * service-specific parts raise here and must come from a derived class.
 */
#include "core/online/CBSearch.h"

#include <algorithm>
#include <mutex>
#include <set>

#include "core/model/CBCollectible.h"
#include "core/model/CBWebTraffic.h"
#include "core/online/CBAddAutomatically.h"
#include "core/online/CBOnlineAddresses.h"
#include "core/online/CBReplyLimits.h"
#include "core/online/CBRequestMeta.h"
#include "core/online/CBSearchResultMovieOnline.h"
#include "core/registry/CBAbstractMethod.h"
#include "core/support/CBDebugger.h"
#include "core/support/CBMessageService.h"
#include "platform/MainQueue.h"
#include "platform/NamedOperations.h"
#include "platform/xml/XmlDocument.h"

namespace trovex {

using platform::Value;
using platform::net::HttpError;

namespace {

// Connection failures already alerted in the current run of searches.
std::mutex& alertMutex() {
    static std::mutex mutex;
    return mutex;
}
// To be touched only while alertMutex is held, as showConnectionAlert and beginSearchRun do.
std::set<int64_t>& alertedFailures() {
    static std::set<int64_t> kinds;
    return kinds;
}

// The last node at path below the root element; null when the text is no XML or has none.
std::optional<std::string> lastTextBelowRoot(std::string_view xml, std::string_view path, bool* parsed) {
    auto result = platform::xml::XmlDocument::parse(xml);
    *parsed = static_cast<bool>(result);
    if (!result) {
        CBDebugger::addDebug("Error parsing XML: " + result.error);
        return std::nullopt;
    }
    std::vector<platform::xml::XmlNode> nodes = result.document->root().xpath(path);
    if (nodes.empty()) return std::nullopt;
    // When the path matches several nodes the last one counts: codes 100 and then 201 give 201.
    return nodes.back().text();
}

const char* const kContactSupport = "Contact KWO Support";

}  // namespace

// Makes the state reachable by name. The definition runs once, at the first call; isSearching and
// isSearched have no setter because only the course of the search changes them.
const platform::ClassInfo& CBSearch::staticClassInfo() {
    static const platform::ClassInfo& info =
        platform::ClassInfo::define("CBSearch", &platform::Object::staticClassInfo(), [](platform::ClassInfo& c) {
            c.property("searchStatus", &CBSearch::searchStatus, &CBSearch::setSearchStatus);
            c.property("errorMessage", &CBSearch::errorMessage, &CBSearch::setErrorMessage);
            c.getter("isSearching", &CBSearch::isSearching);
            c.getter("isSearched", &CBSearch::isSearched);
            c.property("isExactMatch", &CBSearch::isExactMatch, &CBSearch::setIsExactMatch);
            c.property("isAdded", &CBSearch::isAdded, &CBSearch::setIsAdded);
        });
    return info;
}

CBSearch::CBSearch() = default;
CBSearch::~CBSearch() = default;

CBQueryType CBSearch::detailsQueryType() const { CBAbstractMethod::raise("-[CBSearch detailsQueryType]"); }

// The fallback of urlForCurrentType, reached when makeCoreV2QueryForType gives no address, so a
// derived class that can get there must override it.
std::optional<std::string> CBSearch::makeQueryForType(CBQueryType) {
    CBAbstractMethod::raise("-[CBSearch makeQueryForType:]");
}

CBSearchResult::List CBSearch::searchResultsFromXML(const std::string&, CBQueryType, const std::shared_ptr<CBSearch>&) {
    CBAbstractMethod::raise("-[CBSearch searchResultsFromXML:queryType:owner:]");
}

// The reply text in resultXML_ is kept, so updateCollectible can parse the results from it again
// after a reset.
void CBSearch::resetSearch(bool resetStatus) {
    isSearched_ = false;
    if (resetStatus) searchStatus_ = "Not Searched";
    searchResults_.clear();
    isExactMatch_ = false;
    isAdded_ = false;
}

// Only ever sets the flag, so the callers of completeReply clear it first; otherwise an exact
// match from an earlier reply would stand.
void CBSearch::determineMatchType() {
    if (resultXML_ && resultXML_->find("<script>details</script>") != std::string::npos) isExactMatch_ = true;
}

// Answers true on failure, the reverse of what the name suggests. A reply that cannot be decoded
// leaves resultXML_ unchanged.
bool CBSearch::processReturnData(const std::vector<uint8_t>& data) {
    std::optional<std::string> text =
        CBString::unmangledReply(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
    if (!text) return true;
    resultXML_ = std::move(*text);
    return false;
}

// No address from either source means there is nothing to ask, which both ways of starting report
// as kSearchNoRequest.
std::optional<std::string> CBSearch::urlForCurrentType() {
    std::optional<std::string> url = makeCoreV2QueryForType(queryType_);
    if (!url) url = makeQueryForType(queryType_);
    return url;
}

size_t CBSearch::replyByteLimit() const { return CBReplyLimits::kServiceReplyBytes; }

platform::net::HttpRequest CBSearch::requestForURL(const std::string& url) const {
    platform::net::HttpRequest request;
    request.method = "GET";
    request.url = url;
    request.headers.emplace_back("Cache-Control", "no-cache");
    request.timeoutSeconds = timeOut();
    // A body beyond this ends with kHttpErrorResponseTooLarge, which completeReply reports as
    // undecodable.
    request.maxBodyBytes = replyByteLimit();
    // The request carries the account's name and digest when there is an account.
    request.requireSecureOrLoopback = CBRequestMeta::account().has_value();
    return request;
}

// A call during a running search is ignored. The queued delegate calls hold a shared pointer to
// the search, which keeps it alive until they have run.
void CBSearch::startSearching() {
    if (isSearching_) return;
    isSearching_ = true;
    searchStatus_ = "Searching...";
    std::optional<std::string> url = urlForCurrentType();
    std::shared_ptr<CBSearch> self = sharedSearch();
    if (!url) {
        // Nothing goes on the wire: an empty address would only come back as a missing connection.
        CB_DEBUG("No request for query type " + std::to_string(static_cast<int32_t>(queryType_)));
        isSearching_ = false;
        isSearched_ = true;
        isExactMatch_ = false;
        // The delegate still gets a start and then an end, so one that counts its running searches
        // stays balanced.
        tellDelegate([description = searchDescription(), self](CBSearchDelegate& d) {
            d.searchDidStartSearching(description, self);
        });
        tellDelegate([self](CBSearchDelegate& d) { d.searchDidFinish(self, kSearchNoRequest); });
        return;
    }
    std::shared_ptr<CBURLConnection> connection = CBURLConnection::connectionWithRequest(requestForURL(*url), self);
    // Stored before the start so that cancelSearching can reach the transfer; the reference is
    // weak and does not keep the connection alive.
    urlConnection_ = connection;
    // Queued before the transfer starts, so the delegate hears of the start before any end.
    tellDelegate([description = searchDescription(), self](CBSearchDelegate& d) {
        d.searchDidStartSearching(description, self);
    });
    connection->start();
}

// The delegate is held weakly and looked up again when the call runs, so a delegate that goes away
// in the meantime is neither kept alive nor called.
void CBSearch::tellDelegate(std::function<void(CBSearchDelegate&)> call) const {
    if (delegate_.expired()) return;
    std::weak_ptr<CBSearchDelegate> weak = delegate_;
    platform::MainQueue::async([weak, call = std::move(call)] {
        if (std::shared_ptr<CBSearchDelegate> delegate = weak.lock()) call(*delegate);
    });
}

void CBSearch::connectionDidFinishLoadingData(CBURLConnection& connection, const std::vector<uint8_t>& data,
                                              const std::optional<HttpError>& error) {
    isSearching_ = false;
    isSearched_ = true;
    isExactMatch_ = false;
    searchStatus_ = "Processing...";
    urlConnection_.reset();

    // Without a response the status is 0, which completeReply takes as undecodable unless an error
    // says otherwise.
    int64_t status = connection.response() ? connection.response()->status : 0;
    int32_t code = completeReply(data, error, status);
    // A reply shorter than three bytes also gives kSearchNoConnection but carries no transfer
    // error, so it raises no alert.
    bool alert = code == kSearchNoConnection && error.has_value();

    std::shared_ptr<CBSearchDelegate> delegate = delegate_.lock();
    if (!delegate) return;
    // Called directly, not queued, so the delegate learns of the failed connection before the
    // queued end of the search.
    if (alert) delegate->searchConnectionDidFail(*this);
    std::shared_ptr<CBSearch> self = sharedSearch();
    tellDelegate([self, code](CBSearchDelegate& d) { d.searchDidFinish(self, code); });
    if (alert && throwConnectionError_) {
        // The alert is queued after the end of the search. Only the code is copied, since the
        // error is a reference that may be gone by then.
        int64_t kind = error->code;
        platform::MainQueue::async([self, kind] { self->showConnectionAlert(kind); });
    }
}

int32_t CBSearch::completeReply(const std::vector<uint8_t>& data, const std::optional<HttpError>& error,
                                int64_t status) {
    // A time-out is a time-out whatever arrived before it; a reply under an error status is never read.
    // A reply beyond its bound arrived but is no reply of the service.
    if (error && error->code == platform::net::kHttpErrorResponseTooLarge) return kSearchUndecodable;
    if (error) return error->code == platform::net::kHttpErrorTimedOut ? kSearchTimedOut : kSearchNoConnection;
    // A 404 ends here and its body is not decoded.
    if (status < 200 || status > 299) return kSearchUndecodable;
    if (data.size() < 3) return kSearchNoConnection;
    bool failed = processReturnData(data);
    // Must follow processReturnData, because it searches the text stored there.
    determineMatchType();
    return failed ? kSearchUndecodable : kSearchDecoded;
}

void CBSearch::showConnectionAlert(int64_t errorCode) {
    {
        std::lock_guard lock(alertMutex());
        // The insertion fails for a code already in the set, so ten searches failing the same way
        // in one run show one alert. The inner block releases the mutex before the alert opens, so
        // other searches do not wait for it.
        if (!alertedFailures().insert(errorCode).second) return;
    }
    CBAddAutomatically::showConnectionErrorAlert();
}

// To be called before a new run of searches; it lets a failure alerted in the last run be alerted
// again.
void CBSearch::beginSearchRun() {
    std::lock_guard lock(alertMutex());
    alertedFailures().clear();
}

void CBSearch::connectionDidUpdateProgress(CBURLConnection&, double fraction) {
    if (fraction <= 0) return;
    std::shared_ptr<CBSearchDelegate> delegate = delegate_.lock();
    // Asked before queuing, so a delegate without interest in progress does not fill the main
    // queue with calls.
    if (!delegate || !delegate->wantsProgress()) return;
    tellDelegate([fraction](CBSearchDelegate& d) { d.searchDidUpdate(fraction); });
}

void CBSearch::cancelSearching() {
    if (!isSearching_) return;
    // Cleared first, so a second cancel returns at once and does not report another end.
    isSearching_ = false;
    if (std::shared_ptr<CBURLConnection> connection = urlConnection_.lock()) connection->stop();
    urlConnection_.reset();
    std::shared_ptr<CBSearch> self = sharedSearch();
    tellDelegate([self](CBSearchDelegate& d) { d.searchDidFinish(self, kSearchCancelled); });
}

// Blocks the calling thread until the transfer ends. No delegate is told and no alert shown; the
// caller learns the outcome from the returned code alone.
CBSearchOutcome CBSearch::startSearchingSynchronously() {
    isSearching_ = true;
    searchStatus_ = "Searching...";
    std::optional<std::string> url = urlForCurrentType();
    if (!url) {
        isSearching_ = false;
        isSearched_ = true;
        isExactMatch_ = false;
        return CBSearchOutcome{sharedSearch(), kSearchNoRequest};
    }
    platform::net::HttpResult result = platform::net::HttpClient::sendSynchronously(requestForURL(*url));
    isSearching_ = false;
    isSearched_ = true;
    isExactMatch_ = false;

    int32_t code = completeReply(result.body, result.error, result.response.status);
    return CBSearchOutcome{sharedSearch(), code};
}

void CBSearch::updateCollectible() {
    if (!collectible_) return;
    // Results already parsed are used as they are; the XML is read only when there are none.
    if (searchResults_.empty() && resultXML_)
        searchResults_ = searchResultsFromXML(*resultXML_, CBQueryType::Update, sharedSearch());
    // With no result or several it is not clear which one describes the item, so it is not loaded.
    if (searchResults_.size() == 1) updateCollectibleWithSearchResult(searchResults_.front());
}

void CBSearch::updateCollectibleWithSearchResult(const std::shared_ptr<CBSearchResult>& result) {
    if (!collectible_ || !result) return;
    // The images the preferences want for this item are downloaded first; the load stores them.
    if (auto* online = dynamic_cast<CBSearchResultMovieOnline*>(result.get()))
        online->fetchCovers(true, collectible_.get());
    if (collectible_->loadWithSearchResult(*result, platform::xml::XmlNode{}, false)) {
        collectible_->updateSearchField();
        CB_DEBUG("Successfully updated collectible");
    }
    // Done whether or not the load succeeded, so a failed one does not leave the item marked as
    // syncing.
    collectible_->setSyncingWithCloud(false);
}

bool CBSearch::hasBeenUpdated() const {
    return collectible_ && (collectible_->didUpdate() || collectible_->didUpdateCover());
}

int64_t CBSearch::numberOfCheckedResults() const {
    return std::count_if(searchResults_.begin(), searchResults_.end(),
                         [](const auto& result) { return result && result->isChecked(); });
}

std::shared_ptr<CBSearchResult> CBSearch::firstResultWithCoreV2Error() const {
    for (const auto& result : searchResults_)
        if (result && result->returnCode() == 6) return result;
    return nullptr;
}

bool CBSearch::canAutoCheckResult(const CBSearchResult&) const {
    // Query type 51 is excluded even when the match is exact.
    return isExactMatch_ && static_cast<int32_t>(queryType_) != 51;
}

// Appends to the text. The action is written unescaped, so it must be valid as element content.
// The block holds the account's name and password digest; loggableRequestText empties the password
// element for logging.
void CBSearch::composeCoreV2XMLHeader(std::string& text, std::string_view action) const {
    text += "<meta><application>" + CBRequestMeta::applicationName() + "</application>";
    text += "<appversion>" + CBRequestMeta::appVersion() + "</appversion><os>mac</os>" + CBRequestMeta::userElement();
    text += "<action>" + std::string(action) + "</action><revision>" + CBRequestMeta::revision() + "</revision></meta>";
}

std::string CBSearch::loggableRequestText(std::string_view text) {
    std::string out(text);
    size_t open = 0;
    while ((open = out.find("<password>", open)) != std::string::npos) {
        // 10 is the length of the opening tag, so start is the first byte of the content:
        // "<password>abc</password>" becomes "<password></password>".
        size_t start = open + 10;
        size_t close = out.find("</password>", start);
        if (close == std::string::npos) {
            // Without a closing tag the end of the password is unknown, so the rest of the text
            // goes.
            out.erase(start);
            break;
        }
        out.erase(start, close - start);
        // The search goes on at the closing tag just reached, so further password elements are
        // emptied too.
        open = start;
    }
    return out;
}

// ---- Error replies ----

bool CBSearch::isCoreV2ErrorResponse(std::string_view xml) {
    bool parsed = false;
    // Text that is no XML, a missing node and a value other than "1" are alike taken as no error.
    return lastTextBelowRoot(xml, "response/iserror", &parsed) == std::optional<std::string>("1");
}

int64_t CBSearch::codeFromCoreV2Response(std::string_view xml) {
    bool parsed = false;
    std::optional<std::string> code = lastTextBelowRoot(xml, "response/code", &parsed);
    // -1 is not among the codes below, so it gets the title "Unknown Error" and no message or
    // link.
    if (!code) return -1;
    return Value(*code).integerValue();
}

std::string CBSearch::messageFromCoreV2Response(std::string_view xml) {
    bool parsed = false;
    std::optional<std::string> message = lastTextBelowRoot(xml, "response/message", &parsed);
    // Keeps an unreadable reply apart from a readable one without a message, which gives an empty
    // text.
    if (!parsed) return "Invalid XML";
    return message.value_or("");
}

// The four tables from here on share their codes, so a new code belongs in each of them. For an
// unknown code this one still gives a title, while the others give nullopt.
std::string CBSearch::popupTitleForCoreErrorCode(int64_t code) {
    switch (code) {
        case 100: return "Unknown Error";
        case 101: return "Invalid XML";
        case 103: return "Invalid Action";
        case 104: return "KWO Login failed";
        case 150: return "Data Error";
        case 201: return "Success";
        default: return "Unknown Error";
    }
}

std::optional<std::string> CBSearch::messageForCoreErrorCode(int64_t code) {
    const std::string contact = "\nPlease contact KWO Support and let us know what you tried to do.";
    switch (code) {
        case 100: return "Unknown Error." + contact;
        case 101: return "Invalid XML." + contact;
        case 103: return "Invalid action." + contact;
        case 104:
            return "Logging in with your KWO account failed.\nPlease check your user name and password and log in "
                   "again.";
        case 150: return "Data Error." + contact;
        case 201: return "Success.";
        default: return std::nullopt;
    }
}

std::optional<std::string> CBSearch::urlTitleForCoreErrorCode(int64_t code) {
    switch (code) {
        case 100:
        case 101:
        case 103:
        case 150: return kContactSupport;
        case 104: return "Log in to your KWO account";
        case 201: return "Success";
        default: return std::nullopt;
    }
}

std::optional<std::string> CBSearch::urlForCoreErrorCode(int64_t code) {
    switch (code) {
        case 100:
        case 101:
        case 103:
        case 150: return CBOnlineAddresses::helpURL();
        // A failed login leads to the special link instead of the help address, in line with its
        // own link title.
        case 104: return std::string(CBURLMessage::kSpecialLink);
        case 201: return "Success";
        default: return std::nullopt;
    }
}

// ---- Archive ----

void CBSearch::encodeWithCoder(Value::Dictionary& archive) const {
    // Stored as a number, so the values of CBQueryType must not change while archives hold them.
    // The keys must match those in initWithCoder; the parsed results are not archived.
    archive["queryType"] = Value(static_cast<int64_t>(queryType_));
    if (resultXML_) archive["resultXML"] = Value(*resultXML_);
    archive["searchStatus"] = Value(searchStatus_);
    archive["isSearched"] = Value(isSearched_);
    archive["isAdded"] = Value(isAdded_);
    archive["isExactMatch"] = Value(isExactMatch_);
}

void CBSearch::initWithCoder(const Value::Dictionary& archive, const std::shared_ptr<CBSearchDelegate>& addController) {
    isDecoded_ = false;
    auto get = [&](const char* key) {
        auto it = archive.find(key);
        // A key missing from the archive reads as a null value, so the lookup does not fail.
        return it == archive.end() ? Value() : it->second;
    };
    queryType_ = static_cast<CBQueryType>(get("queryType").integerValue());
    Value xml = get("resultXML");
    // Null means that no reply was stored, which stays distinct from an empty one.
    resultXML_ = xml.isNull() ? std::nullopt : std::optional<std::string>(xml.stringValue());
    searchStatus_ = get("searchStatus").stringValue();
    isSearched_ = get("isSearched").boolValue();
    isAdded_ = get("isAdded").boolValue();
    isExactMatch_ = get("isExactMatch").boolValue();
    // The delegate is not part of the archive and is held weakly, so the caller must keep it
    // alive.
    delegate_ = addController;
}

}  // namespace trovex
