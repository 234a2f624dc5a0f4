#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/browse/CBDetailsView.h"
#include "core/model/CBSearchResult.h"
#include "core/online/CBSearchResultImage.h"
#include "core/online/CBSearchResultMovieOnline.h"
#include "core/online/CBURLConnection.h"

namespace trovex {

class CBCollectible;
class CBDocument;
class CBImageSearch;
class CBSearchMovie;

// One entry of the on-line database's list of formats.
struct CBKWOFormat {
    std::string ID;
    std::string Name;
    bool operator==(const CBKWOFormat&) const = default;
};

// What the missing-barcode controller asks of its window. The window layer implements it; tests record it.
class CBMissingBarcodeView {
public:
    virtual ~CBMissingBarcodeView() = default;
    // The formats arrived: the matrix is rebuilt.
    virtual void formatsChanged() {}
    // The window ends with a return code (1 submitted, 0 not).
    virtual void endWindow(int64_t returnCode) = 0;
    // The candidates changed (the outline reloads and scrolls to the top) or one row did.
    virtual void reloadResults() {}
    // The chosen candidate's preview is to be shown again.
    virtual void previewChanged() {}
    // The cover search's thumbnails changed (index 0 is the placeholder, selected).
    virtual void imagesChanged() {}
    // The submit button follows isSubmitEnabled.
    virtual void submitStateChanged() {}
};

// The missing-barcode submission without its window: the formats request and matrix, the details of the chosen
// movie adjusted to the submission, the "missingbarcode" message and its reply, which leaves the media id and
// the adjusted details on the search that found nothing. Main thread only; hold it through std::shared_ptr.
class CBMovieMissingBarcodeController : public CBURLConnectionDelegate,
                                        public CBSearchDelegate,
                                        public CBSearchResultOwner,
                                        public std::enable_shared_from_this<CBMovieMissingBarcodeController> {
public:
    // How a matrix of three columns holds n formats.
    struct FormatMatrix {
        int64_t rows = 0;
        int64_t columns = 3;
        int64_t hiddenCells = 0;
    };
    // What the adjusted details carry.
    struct Adjustments {
        std::string barcode;
        std::optional<std::string> formatName;
        // The picked cover's address; nullopt while only the placeholder is picked.
        std::optional<std::string> coverURL;
        std::optional<std::string> mediaID;
    };

    explicit CBMovieMissingBarcodeController(std::shared_ptr<CBSearchMovie> submissionSearch);

    void setView(CBMissingBarcodeView* view) { view_ = view; }
    const std::shared_ptr<CBSearchMovie>& submissionSearch() const { return submissionSearch_; }
    const std::string& missingBarcode() const { return missingBarcode_; }
    std::string missingHeader() const { return "Barcode " + missingBarcode_ + " was not recognized"; }
    std::string missingBoxTitle() const { return "Barcode: " + missingBarcode_; }

    // ---- Formats ----
    static std::string formatsRequestText();
    // The formats of a decoded reply, in order; empty for text that is no XML.
    static std::vector<CBKWOFormat> parseFormats(std::string_view reply);
    static FormatMatrix formatMatrix(size_t formatCount);
    void requestFormats();
    const std::vector<CBKWOFormat>& formatList() const { return formatList_; }
    void setFormatList(std::vector<CBKWOFormat> formats) { formatList_ = std::move(formats); }
    // The format whose id as an integer is the matrix's selected tag; nullopt for none.
    std::optional<CBKWOFormat> chosenFormat() const;
    void setSelectedFormatTag(int64_t tag) { selectedFormatTag_ = tag; }

    // ---- The title search and its candidates ----
    // Searches by title (none for an empty one) in English.
    void performSearch(const std::string& title);
    const std::shared_ptr<CBSearchMovie>& theSearch() const { return theSearch_; }
    const CBSearchResult::List& searchByIDResults() const { return searchByIDResults_; }
    // The outline's top rows: the candidates, else one placeholder row (a null result).
    CBSearchResult::List rows() const;
    // A row's "title" or "year" column; the placeholder's "title" says whether a search ran.
    std::string cellText(const CBSearchResult* row, const std::string& column) const;
    // The outline's selection: the candidate is previewed, its details fetched first when missing.
    void chooseResult(const CBSearchResult::Ptr& row);

    // ---- The cover search ----
    // Searches the image service for the barcode's covers.
    void searchImages();
    bool isSearchingImages() const { return searchingImages_; }
    // The thumbnails: index 0 is always the placeholder.
    const std::vector<CBSearchResultImage::ImagePtr>& currentImageResults() const { return currentImageResults_; }
    // A thumbnail was picked: its address becomes the cover (index 0, the placeholder, none).
    void pickImage(size_t index);

    // ---- The candidate, the cover and the submission ----
    const CBSearchResult::Ptr& currentResult() const { return currentResult_; }
    void setCurrentResult(CBSearchResult::Ptr result) { currentResult_ = std::move(result); }
    const std::optional<std::string>& pickedCoverURL() const { return pickedCoverURL_; }
    void setPickedCoverURL(std::optional<std::string> url) { pickedCoverURL_ = std::move(url); }
    bool isSubmitEnabled() const { return currentResult_ != nullptr; }
    // The details XML with the barcode, the format, the cover and the media id written into its elements (the
    // elements are replaced where they are, else added beside the movie id, else to the movie).
    static std::string modifyXML(std::string_view detailXML, const Adjustments& adjustments);
    std::string adjustedDetails() const;
    // The chosen candidate as it would be stored, in the "Light" style of "Vozuze Compact" (else the preview
    // style); the empty page without a candidate with details; nullopt when no style can show it.
    std::optional<CBDetailsPage> previewPage(CBDocument* document) const;
    // The message's text; every value escaped.
    std::string submissionText() const;
    void submitMissingBarcode();
    // Reports the search's title, else the barcode, as missing from the database.
    void reportMissingResults() const;
    // The reply: a media id and the adjusted details go to the search and the window ends with 1; an error
    // reply, a reply that does not decode or none at all shows the service's message and ends with 0.
    void handleSubmissionReply(const std::vector<uint8_t>& data);
    // The openers' step after a submission: a new movie of the document filled from the search's submission
    // details as an added movie, its front cover downloaded, then field defaults, transient values and search
    // text. Null when there are no details or they do not load; the new movie is then removed again.
    static std::shared_ptr<CBCollectible> addMovieFromSubmission(CBDocument& document, const CBSearchMovie& search);

    // CBSearchDelegate: the title and cover searches.
    void searchDidStartSearching(const std::string& description, const std::shared_ptr<CBSearch>& search) override {}
    void searchDidFinish(const std::shared_ptr<CBSearch>& search, int32_t returnCode) override;

    // CBSearchResultOwner: a candidate whose details arrived.
    void reloadOutlineviewForItem(const std::shared_ptr<CBSearchResultMovieOnline>& item,
                                  bool clearSelectedItem) override;
    void showPreviewForItem(const std::shared_ptr<CBSearchResultMovieOnline>& item) override;

    // CBURLConnectionDelegate
    void connectionDidFinishLoadingData(CBURLConnection& connection, const std::vector<uint8_t>& data,
                                        const std::optional<platform::net::HttpError>& error) override;

private:
    void end(int64_t returnCode);

    CBMissingBarcodeView* view_ = nullptr;
    std::shared_ptr<CBSearchMovie> submissionSearch_;
    std::string missingBarcode_;
    std::vector<CBKWOFormat> formatList_;
    int64_t selectedFormatTag_ = -1;
    CBSearchResult::Ptr currentResult_;
    std::optional<std::string> pickedCoverURL_;
    std::shared_ptr<CBSearchMovie> theSearch_;
    CBSearchResult::List searchByIDResults_;
    bool titleSearched_ = false;
    std::shared_ptr<CBImageSearch> imageSearch_;
    std::vector<CBSearchResultImage::ImagePtr> currentImageResults_;
    bool searchingImages_ = false;
    std::weak_ptr<CBURLConnection> formatsConnection_;
    std::weak_ptr<CBURLConnection> submissionConnection_;
    bool ended_ = false;
};

}  // namespace trovex
