#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/model/CBSearchResult.h"
#include "core/online/CBInstantSearchBase.h"
#include "core/online/CBSearch.h"
#include "platform/image/Image.h"

namespace trovex {

// One title suggestion of the on-line database with its thumbnail, which a bounded pool of threads
// downloads; "CBInstantSearchCoverDownloaded" (object: the suggestion's id) follows on the main thread.
class CBInstantSearchResult : public CBSearchResult {
    TROVEX_CLASS_INFO
public:
    // Fills the fields from one element of the reply's "suggest" array (values that are not strings read as
    // empty).
    virtual void loadFromJSONText(const std::string& elementJSON);
    // The text the title field takes when the suggestion is chosen.
    virtual std::string getResultString() const;
    // Fetches the thumbnail on the calling thread; posts the notification on the main thread.
    void downloadCover();

    const std::string& connectName() const { return connectName_; }
    const std::string& coverURL() const { return coverURL_; }
    const std::string& BPID() const { return BPID_; }
    // The most a kept thumbnail measures: the card's picture box (two thirds as wide as it is high, in a card of
    // the default height less its margins) at twice its size, for screens with two device pixels to a point.
    static constexpr uint32_t kCoverHeight = 2 * (CBInstantSearchBase::kDefaultItemHeight - 8);
    static constexpr uint32_t kCoverWidth = kCoverHeight * 2 / 3;
    // The thumbnail once downloaded, decoded once and no larger than kCoverWidth x kCoverHeight, so a cover of any
    // size costs the card's few pixels; nullopt until then and when the download failed or gave no picture. Any
    // thread.
    std::optional<platform::Image> coverImage() const;
    bool isCoverDownloaded() const { return coverDone_.load(); }

protected:
    std::string connectName_;
    std::string coverURL_;
    std::string BPID_;

private:
    mutable std::mutex coverMutex_;
    std::optional<platform::Image> coverImage_;
    std::atomic<bool> coverDone_{false};
};

class CBMovieInstantSearchResult : public CBInstantSearchResult {
    TROVEX_CLASS_INFO
public:
    void loadFromJSONText(const std::string& elementJSON) override;
    std::string getResultString() const override { return title_; }
    const std::string& title() const { return title_; }
    const std::string& releaseYear() const { return releaseYear_; }

private:
    std::string title_;
    std::string releaseYear_;
};

// One suggestion request: a plain GET of the suggestion service with the typed text, a JSON reply.
class CBInstantSearch : public CBSearch {
    TROVEX_CLASS_INFO
public:
    // The suggestions whose thumbnails are fetched and kept: the first of a reply, whose rows fill more than any
    // screen. The suggestions after them are listed without a cover.
    static constexpr size_t kMaxSuggestionCovers = 100;

    CBInstantSearch();

    const std::string& searchString() const { return searchString_; }
    void setSearchString(std::string text) { searchString_ = std::move(text); }

    CBQueryType detailsQueryType() const override { return CBQueryType::Add; }
    // The service's address; empty in the base.
    virtual std::string getInstantSearchURL() const { return {}; }
    // A new suggestion of the product's class.
    virtual std::shared_ptr<CBInstantSearchResult> createNewResult() const;
    // "<address>?query=<text>", the text encoded as one query value.
    std::optional<std::string> makeQueryForType(CBQueryType queryType) override;
    // The suggestions of a JSON reply, in its order, with the thumbnail downloads of the first
    // kMaxSuggestionCovers started; none for text that is not a JSON object with a non-empty "suggest" array.
    CBSearchResult::List searchResultsFromXML(const std::string& json, CBQueryType queryType,
                                              const std::shared_ptr<CBSearch>& owner) override;
    // The reply as UTF-8 text, without the service's web-traffic decoding.
    bool processReturnData(const std::vector<uint8_t>& data) override;
    size_t replyByteLimit() const override;

    void encodeWithCoder(platform::Value::Dictionary& archive) const override;
    void initWithCoder(const platform::Value::Dictionary& archive,
                       const std::shared_ptr<CBSearchDelegate>& addController) override;

protected:
    // The typed text as a query value: every character outside the unreserved set encoded, so that "&", "=",
    // "+" and "#" in a title add no parameters.
    std::string encodedSearchString() const;

private:
    std::string searchString_;
};

class CBMovieInstantSearch : public CBInstantSearch {
    TROVEX_CLASS_INFO
public:
    std::string getInstantSearchURL() const override;
    std::shared_ptr<CBInstantSearchResult> createNewResult() const override;
    // "<address>?adult=&movies=&tvseries=&boxsets=&query=" with the four settings' integer values.
    std::optional<std::string> makeQueryForType(CBQueryType queryType) override;
};

// The threads that download suggestion thumbnails: at most kWidth at a time, the rest waiting in order.
namespace CBThumbnailPool {
constexpr size_t kWidth = 4;
void enqueue(std::shared_ptr<CBInstantSearchResult> result);
// Drops the downloads still waiting: a newer reply's suggestions replace them, so the queue does not grow
// while a person types. Downloads under way finish.
void dropWaiting();
// Waits until no download is queued or running (for tests and shutdown).
void waitUntilIdle();
}  // namespace CBThumbnailPool

}  // namespace trovex
