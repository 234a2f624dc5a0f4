#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/CBSearchResult.h"
#include "core/online/CBURLConnection.h"
#include "platform/Object.h"
#include "platform/Value.h"

namespace trovex {

class CBCollectible;
class CBSearch;

// How a search ended ("returnCode").
enum CBSearchReturnCode : int32_t {
    kSearchDecoded = 0,       // the reply arrived and was decoded into resultXML
    kSearchNoConnection = 1,  // no connection, the connection broke, or a reply under 3 bytes
    kSearchTimedOut = 2,
    kSearchCancelled = 3,
    kSearchNoRequest = 4,    // nothing was sent: no request could be made for the search's query type
    kSearchUndecodable = 5,  // an error status, or a reply that did not decode
};

// Hears from a search, always on the main thread and in a later turn of the main queue, never from inside
// the connection's own callback.
class CBSearchDelegate {
public:
    virtual ~CBSearchDelegate() = default;
    // description: the search's searchDescription ("Searching").
    virtual void searchDidStartSearching(const std::string& description, const std::shared_ptr<CBSearch>& search) = 0;
    virtual void searchDidFinish(const std::shared_ptr<CBSearch>& search, int32_t returnCode) = 0;
    // Progress 0..1, only for delegates that answer true to wantsProgress.
    virtual bool wantsProgress() const { return false; }
    virtual void searchDidUpdate(double progress) {}
    // The add pipeline cancels itself here when its search's connection fails, before any alert.
    virtual void searchConnectionDidFail(CBSearch& search) {}
    // The link window: its title searches ask for every kind of item.
    virtual bool isLinkWindow() const { return false; }
};

// What a synchronous run answers.
struct CBSearchOutcome {
    std::shared_ptr<CBSearch> object;
    int32_t returnCode = kSearchDecoded;
};

// One request to the on-line database with its decoded reply, status, match flags and parsed results.
// Subclasses build the request and parse the reply.
class CBSearch : public platform::Object, public CBURLConnectionDelegate {
    TROVEX_CLASS_INFO
public:
    CBSearch();
    ~CBSearch() override;

    // The most top-level results a reply gives: a reply naming more has the rest dropped, so that a
    // service gone wrong cannot fill the lists (and the downloads each row may start) without end.
    static constexpr size_t kMaxResults = 1000;

    // ---- Hooks ----
    virtual double timeOut() const { return 30; }
    // The most reply bytes a request of this search takes.
    virtual size_t replyByteLimit() const;
    virtual CBQueryType detailsQueryType() const;
    // The URL of a request that is not of the protocol form.
    virtual std::optional<std::string> makeQueryForType(CBQueryType queryType);
    // The URL of the protocol's request for the type; nullopt when the class has none.
    virtual std::optional<std::string> makeCoreV2QueryForType(CBQueryType queryType) { return std::nullopt; }
    virtual CBSearchResult::List searchResultsFromXML(const std::string& xml, CBQueryType queryType,
                                                      const std::shared_ptr<CBSearch>& owner);
    virtual void resetSearch(bool resetStatus);
    virtual void resetQueueSearch() { resetSearch(true); }
    virtual std::string searchDescription() const { return "Searching"; }
    virtual void determineMatchType();
    // Decodes the reply into resultXML; answers true when decoding FAILED.
    virtual bool processReturnData(const std::vector<uint8_t>& data);

    // ---- Running ----
    void startSearching();
    // Blocks the calling thread (any thread); shows no alert and tells no delegate.
    CBSearchOutcome startSearchingSynchronously();
    void cancelSearching();
    // Starts a new run of searches (a window opening, an update run): each kind of connection failure is
    // alerted once per run.
    static void beginSearchRun();

    // ---- Merging into the item ----
    virtual void updateCollectible();
    void updateCollectibleWithSearchResult(const std::shared_ptr<CBSearchResult>& result);
    virtual bool hasBeenUpdated() const;

    // ---- Questions ----
    int64_t numberOfCheckedResults() const;
    bool isResultExactMatch() const { return isExactMatch_; }
    virtual bool canSubmitMissing() const { return searchStatus_ == "No Results"; }
    virtual bool canCriteriaBeUpdated() const { return true; }
    bool anyResultReturnedCoreV2Error() const { return firstResultWithCoreV2Error() != nullptr; }
    std::shared_ptr<CBSearchResult> firstResultWithCoreV2Error() const;
    virtual bool canAutoCheckResult(const CBSearchResult& result) const;

    // Appends the request's meta block for the action.
    void composeCoreV2XMLHeader(std::string& text, std::string_view action) const;

    // ---- Reading error replies and their texts ----
    static bool isCoreV2ErrorResponse(std::string_view xml);
    static int64_t codeFromCoreV2Response(std::string_view xml);
    static std::string messageFromCoreV2Response(std::string_view xml);
    static std::string popupTitleForCoreErrorCode(int64_t code);
    static std::optional<std::string> messageForCoreErrorCode(int64_t code);
    static std::optional<std::string> urlTitleForCoreErrorCode(int64_t code);
    static std::optional<std::string> urlForCoreErrorCode(int64_t code);

    // The request text as the debug log may show it: the password's digest emptied.
    static std::string loggableRequestText(std::string_view text);

    // ---- Fields ----
    CBQueryType queryType() const { return queryType_; }
    void setQueryType(CBQueryType type) { queryType_ = type; }
    const std::optional<std::string>& resultXML() const { return resultXML_; }
    void setResultXML(std::optional<std::string> xml) { resultXML_ = std::move(xml); }
    std::shared_ptr<CBSearchDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<CBSearchDelegate>& delegate) { delegate_ = delegate; }
    bool isSearching() const { return isSearching_; }
    bool isSearched() const { return isSearched_; }
    const std::string& searchStatus() const { return searchStatus_; }
    void setSearchStatus(std::string status) { searchStatus_ = std::move(status); }
    const std::string& errorMessage() const { return errorMessage_; }
    void setErrorMessage(std::string message) { errorMessage_ = std::move(message); }
    const CBSearchResult::List& searchResults() const { return searchResults_; }
    void setSearchResults(CBSearchResult::List results) { searchResults_ = std::move(results); }
    bool isAdded() const { return isAdded_; }
    void setIsAdded(bool added) { isAdded_ = added; }
    bool isExactMatch() const { return isExactMatch_; }
    void setIsExactMatch(bool exact) { isExactMatch_ = exact; }
    const std::shared_ptr<CBCollectible>& collectible() const { return collectible_; }
    void setCollectible(std::shared_ptr<CBCollectible> collectible) { collectible_ = std::move(collectible); }
    bool isDecoded() const { return isDecoded_; }
    bool throwConnectionError() const { return throwConnectionError_; }
    void setThrowConnectionError(bool on) { throwConnectionError_ = on; }
    bool autoExpand() const { return autoExpand_; }
    void setAutoExpand(bool on) { autoExpand_ = on; }

    // ---- Archive (keyed values) ----
    virtual void encodeWithCoder(platform::Value::Dictionary& archive) const;
    // Reads the keys; the delegate becomes the one given (the open add window).
    virtual void initWithCoder(const platform::Value::Dictionary& archive,
                               const std::shared_ptr<CBSearchDelegate>& addController);

    // CBURLConnectionDelegate
    void connectionDidFinishLoadingData(CBURLConnection& connection, const std::vector<uint8_t>& data,
                                        const std::optional<platform::net::HttpError>& error) override;
    void connectionDidUpdateProgress(CBURLConnection& connection, double fraction) override;

protected:
    void setIsDecoded(bool decoded) { isDecoded_ = decoded; }
    std::shared_ptr<CBSearch> sharedSearch() { return std::static_pointer_cast<CBSearch>(self()); }
    // The request for the URL: a GET that carries the account (when there is one), so then only over https or
    // to this machine.
    platform::net::HttpRequest requestForURL(const std::string& url) const;

private:
    std::optional<std::string> urlForCurrentType();
    // The return code of a finished request; decodes the reply when it is one to read.
    int32_t completeReply(const std::vector<uint8_t>& data, const std::optional<platform::net::HttpError>& error,
                          int64_t status);
    void showConnectionAlert(int64_t errorCode);
    // Queues the call for the main thread, never runs it at once; dropped when the delegate is gone by then.
    void tellDelegate(std::function<void(CBSearchDelegate&)> call) const;

    CBQueryType queryType_{0};
    std::optional<std::string> resultXML_;
    std::weak_ptr<CBSearchDelegate> delegate_;
    std::weak_ptr<CBURLConnection> urlConnection_;
    bool isSearching_ = false;
    std::string searchStatus_;
    std::string errorMessage_;
    CBSearchResult::List searchResults_;
    bool isSearched_ = false;
    bool isAdded_ = false;
    bool isExactMatch_ = false;
    std::shared_ptr<CBCollectible> collectible_;
    bool isDecoded_ = true;
    bool throwConnectionError_ = true;
    bool autoExpand_ = true;
};

}  // namespace trovex
