#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/moviemodel/CBSearchResultMovie.h"
#include "core/online/CBReplyLimits.h"
#include "core/online/CBSearch.h"
#include "core/online/CBURLConnection.h"
#include "platform/Value.h"

namespace trovex {

class CBCollectible;
class CBSearchMovie;
class CBSearchResultMovieOnline;

// Told how a result's details and images come in (the add pipeline). Every call comes on the main thread.
class CBSearchResultProgressDelegate {
public:
    virtual ~CBSearchResultProgressDelegate() = default;
    // The end of fetchResultWithDelegates or of an asynchronous fetchCovers: exactly once per start, in a
    // later turn of the main queue, also when the details or an image failed (then result->fetchFailure()
    // says why). Not after cancelFetch.
    virtual void didFinishDownloading(const std::shared_ptr<CBSearchResultMovieOnline>& result) = 0;
    // What the result is doing ("Downloading front cover...") and the progress of that step, 0..1.
    virtual void setOneItemValue(const std::string& text) {}
    virtual void setOneItemProgress(double progress) {}
    virtual void updateProgress() {}
};

// The queue a result hands its fetched children to (the add pipeline). While fetchResultWithDelegates
// fetches the details, this delegate hears the request's start and progress (searchDidStartSearching,
// searchDidUpdate when it wants progress) but not its finish: the row takes the reply, goes on to the images
// and ends with didFinishDownloading.
class CBSearchResultQueueDelegate : public CBSearchDelegate {
public:
    virtual void addToQueue(const CBSearchResult::Ptr& result) = 0;
    // Takes the next queued result; false when the queue is empty.
    virtual bool addNext() = 0;
};

// The add window's status display that a result's own search shows itself in.
class CBSearchResultStatusDisplay {
public:
    virtual ~CBSearchResultStatusDisplay() = default;
    virtual void setShowStatus(bool show) = 0;
    virtual void setStatusValue(const std::string& text) = 0;
    virtual void setIsSpinning(bool spinning) = 0;
};

// The window or tab showing a result tree. Every call comes on the main thread.
class CBSearchResultOwner {
public:
    virtual ~CBSearchResultOwner() = default;
    virtual void reloadOutlineviewForItem(const std::shared_ptr<CBSearchResultMovieOnline>& item,
                                          bool clearSelectedItem) {}
    virtual void showPreviewForItem(const std::shared_ptr<CBSearchResultMovieOnline>& item) {}
    // Owners with a search button answer true to hasSearchButton.
    virtual bool hasSearchButton() const { return false; }
    virtual void setEnableSearchButton(bool enabled) {}
    // The add window's status display; null for owners without one.
    virtual CBSearchResultStatusDisplay* addController() { return nullptr; }
    // The search a row started for its editions (the owner recognises it when it finishes).
    virtual void setTheSearch(const std::shared_ptr<CBSearch>& search) {}
    virtual void searchDidStart(const std::shared_ptr<CBSearch>& search) {}
};

// The on-line side of a movie result: the searches a row runs for its details and editions, the image
// downloads into temporary files, the reply parsers that make the rows, and the archive form. The model and
// the document see it as a CBSearchResult.
//
// Rows are shared: make them with std::make_shared. Owner and delegates are not owned.
class CBSearchResultMovieOnline : public CBSearchResultMovie, public CBSearchDelegate, public CBURLConnectionDelegate {
    TROVEX_CLASS_INFO
public:
    using OnlinePtr = std::shared_ptr<CBSearchResultMovieOnline>;

    CBSearchResultMovieOnline();
    // Removes the image files the row downloaded and no item took.
    ~CBSearchResultMovieOnline() override;

    // ---- Reply parsers ----
    // By query type: 7, 15, 16, 18, 51 a list (parseXMLSearchMovies); 5 the details row (parseXMLMovieDetails);
    // 6 and 8 one row holding the whole reply; anything else nothing.
    static CBSearchResult::List searchResultsFromXML(const std::string& xml, CBQueryType queryType,
                                                     const std::shared_ptr<CBSearchResultOwner>& owner);
    // Movie rows with their editions as children; an exact movie match as its single row; the movies of an
    // exactly matched box set; "No match found" when the reply names nothing; empty when it is no XML.
    static CBSearchResult::List parseXMLSearchMovies(const std::string& xml,
                                                     const std::shared_ptr<CBSearchResultOwner>& owner,
                                                     CBQueryType queryType);
    // The row at "movielist/movie/match"; empty when the reply is no XML or has none.
    static CBSearchResult::List parseXMLMovieDetails(const std::string& xml,
                                                     const std::shared_ptr<CBSearchResultOwner>& owner);
    // Installs these parsers as the movie searches' result-list parser.
    static void installResultListParser();

    // ---- Owner, delegates, search ----
    std::shared_ptr<CBSearchResultOwner> owner() const { return owner_.lock(); }
    void setOwner(const std::shared_ptr<CBSearchResultOwner>& owner) { owner_ = owner; }
    // The owner of this row, its placeholder and every row below it.
    void setOwnerForAll(const std::shared_ptr<CBSearchResultOwner>& owner);
    std::shared_ptr<CBSearchResultProgressDelegate> progressDelegate() const { return progressDelegate_.lock(); }
    void setProgressDelegate(const std::shared_ptr<CBSearchResultProgressDelegate>& delegate) {
        progressDelegate_ = delegate;
    }
    std::shared_ptr<CBSearchResultQueueDelegate> searchDelegate() const { return searchDelegate_.lock(); }
    void setSearchDelegate(const std::shared_ptr<CBSearchResultQueueDelegate>& delegate) { searchDelegate_ = delegate; }
    // The search that produced the row (for a placeholder: the one that failed, for retrying); not owned,
    // since a search holds its results. The parser sets it to the search whose reply it read.
    std::shared_ptr<CBSearch> theSearch() const { return theSearch_.lock(); }
    void setTheSearch(const std::shared_ptr<CBSearch>& search) { theSearch_ = search; }
    // Why the last fetchResultWithDelegates or asynchronous fetchCovers did not give a complete result:
    // the details failed or did not parse (the row must not be added), or an image failed (the row can be
    // added without it; hasUsableDetails tells the two apart). nullopt when all went well.
    const std::optional<std::string>& fetchFailure() const { return fetchFailure_; }
    // Whether the details can make an item: detailXML is present, parses, is no error reply of the service
    // and holds a movie or a box set.
    bool hasUsableDetails() const;

    // ---- Fetching ----
    // The details search of this row (type 8 for rows of a link search, else 5), not started.
    std::shared_ptr<CBSearchMovie> fetchResultSearch();
    // Fetches the editions of a movie row once (type 51); the owner hears of the search.
    void fetchResultMedia();
    // Unless loaded: the details search, with this row as delegate, started. A box-set row without details
    // fetches them too, so that it can be previewed.
    void fetchResult();
    // For the add pipeline: the details when missing, then the images asynchronously; ends with exactly one
    // progressDelegate()->didFinishDownloading.
    void fetchResultWithDelegates();
    // Starts theSearch again.
    void retrySearch();
    // Stops the details request or image download under way, tells nobody and removes the files made.
    void cancelFetch();
    bool isFetching() const;

    // ---- Images ----
    // Picks the images the preferences want for a new item (type 5) or for item; synchronous: downloads them
    // one by one into the local fields; asynchronous: the chain, ending in didFinishDownloading.
    void fetchCovers(bool synchronous, CBCollectible* item);
    // The content of the address written to a fresh temporary file; nullopt when nothing usable came.
    std::optional<std::string> downloadRemoteCover(const std::string& url, const std::string& progressMessage);
    // Whether the item for these details already has a backdrop; the row then takes none.
    virtual bool lookupItemWithBackdropAlready(const platform::xml::XmlDocument& details) const { return false; }
    // The user's image file becomes the front cover of the details.
    void setNewFrontCover(const std::string& path);
    // Removes the temporary image files this row made that still exist, and empties their local fields.
    void removeDownloadedFiles();

    // ---- Box sets ----
    // The details are a box set's, which the item reads itself.
    bool isBoxsetDetails() const;
    // The web image addresses the items made of the details keep (the box set's own and each movie's, the last
    // of each kind an element names), in document order, without repeats, at most kMaxImagesOfDetails.
    static constexpr size_t kMaxImagesOfDetails = CBReplyLimits::kItemImages;
    std::vector<std::string> imageAddressesOfDetails() const;

    // ---- Rows and the owner ----
    // Stores the check and redraws the row when it changed.
    void setIsCheckedAndRedraw(bool checked);
    void reloadOutlineViewCell();

    // ---- Archive (keyed values) ----
    void encodeWithCoder(platform::Value::Dictionary& archive) const;
    // The row and its tree; existsInDatabase follows the open collection.
    static OnlinePtr initWithCoder(const platform::Value::Dictionary& archive);

    // CBSearchDelegate: the row's own searches.
    void searchDidStartSearching(const std::string& description, const std::shared_ptr<CBSearch>& search) override;
    void searchDidFinish(const std::shared_ptr<CBSearch>& search, int32_t returnCode) override;
    bool wantsProgress() const override { return true; }
    void searchDidUpdate(double progress) override;

    // CBURLConnectionDelegate: the image chain.
    void connectionDidFinishLoadingData(CBURLConnection& connection, const std::vector<uint8_t>& data,
                                        const std::optional<platform::net::HttpError>& error) override;
    void connectionDidUpdateProgress(CBURLConnection& connection, double fraction) override;
    void connectionDidReceiveResponse(CBURLConnection& connection,
                                      const platform::net::HttpResponse& response) override;

private:
    OnlinePtr sharedRow();
    // The row shown in this row's place among its children while they load.
    void addPlaceholder();
    // The base handling of the row's own search: children, placeholder texts, preview, the queue.
    void finishOwnSearch(const std::shared_ptr<CBSearch>& search, int32_t returnCode);
    // The details request of fetchResultWithDelegates ended: on to the images, or the end on failure.
    void detailsDidFinish(const std::shared_ptr<CBSearch>& search, int32_t returnCode);
    void startImage(int64_t kind);
    // The bytes of the current kind (ok: a complete, successful reply); then the next kind or the end.
    void imageDidArrive(const std::vector<uint8_t>& data, bool ok);
    // Tells the progress delegate in a later turn, unless the fetch is cancelled by then.
    void finishImages();
    // Why the details cannot make an item (an error reply of the service, or no item in them); nullopt
    // when they can.
    std::optional<std::string> whyDetailsAreUnusable(const platform::xml::XmlDocument& details) const;
    // "Parsing error" with the row's title.
    std::string parsingErrorText() const;
    // The bytes of the file the user chose as front cover, when address names exactly that file.
    std::optional<std::vector<uint8_t>> readUserFile(const std::string& address) const;

    std::weak_ptr<CBSearchResultOwner> owner_;
    std::weak_ptr<CBSearchResultProgressDelegate> progressDelegate_;
    std::weak_ptr<CBSearchResultQueueDelegate> searchDelegate_;
    std::weak_ptr<CBSearch> theSearch_;
    // The last search the row started itself (details or editions), held while it runs and for a retry.
    std::shared_ptr<CBSearch> ownSearch_;
    std::shared_ptr<CBURLConnection> imageConnection_;
    std::optional<std::string> fetchFailure_;
    std::vector<std::string> madeFiles_;
    std::optional<std::string> userFrontCover_;
    bool fetchingWithDelegates_ = false;
    // Moves on at every cancel, so that an ending queued before it is dropped.
    uint64_t generation_ = 0;
};

}  // namespace trovex
