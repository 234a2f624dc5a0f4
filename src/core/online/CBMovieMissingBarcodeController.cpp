/*
 * Collects what is needed to report a barcode the on-line database does not know, sends it, and
 * leaves the result for a new movie. The formats request, the title search and the cover search
 * run independently; their replies fill the format list, the candidates and the thumbnails, and
 * the choices made among these go into the submission. Replies return through two callbacks:
 * searchDidFinish tells its searches apart by pointer, connectionDidFinishLoadingData by
 * connection. An accepted submission stores a media id and the adjusted details on the search
 * given to the constructor, from which addMovieFromSubmission later builds the movie. The window
 * is reached through view_, which may be null.
 */
#include "core/online/CBMovieMissingBarcodeController.h"

#include <algorithm>
#include <regex>

#include "core/browse/CBDetailsRenderer.h"
#include "core/browse/CBTemplateManager.h"
#include "core/document/CBDocument.h"
#include "core/document/CBMovieApplicationDelegate.h"
#include "core/document/CBMovieDocument.h"
#include "core/model/CBCollectible.h"
#include "core/model/CBWebTraffic.h"
#include "core/model/EscapedStrings.h"
#include "core/online/CBCoreErrorReply.h"
#include "core/online/CBImageSearch.h"
#include "core/online/CBKWOConnectXML.h"
#include "core/online/CBLinkRules.h"
#include "core/online/CBOnlineAddresses.h"
#include "core/online/CBSearchMovie.h"
#include "core/online/CBSearchPreview.h"
#include "core/support/CBDebugger.h"
#include "core/support/CBMessageService.h"
#include "core/support/CBResources.h"
#include "platform/Value.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/xml/XmlDocument.h"

namespace trovex {

namespace {

// Action numbers written into the header of the two messages this controller sends; both messages
// share the same header, data element and footer.
constexpr int64_t kActionMissingBarcode = 10;
constexpr int64_t kActionFormats = 11;

// Only the value is escaped. The name is written as it stands, so callers pass fixed element names
// and never text from a reply or the user.
std::string escapedElement(std::string_view name, std::string_view value) {
    return "<" + std::string(name) + ">" + EscapedStrings::escapedXMLString(value) + "</" + std::string(name) + ">";
}

// Used by submitMissingBarcode when the shared application delegate is not the movie one and so
// cannot supply the address.
std::string missingBarcodeAddress() {
    return CBMovieApplicationDelegate::serviceHost(CBMovieApplicationDelegate::Service::OnlineDatabase) +
           "/xml/movies/missing.php";
}

// A reply that cannot be used: the unknown-error texts, as the service's message could not be read.
void showUnreadableReply() {
    CBAlert alert;
    alert.message = CBSearch::popupTitleForCoreErrorCode(100);
    alert.informativeText = CBSearch::messageForCoreErrorCode(100).value_or("");
    alert.buttons = {"OK"};
    alert.style = CBAlertStyle::Warning;
    (void)CBMessageService::shared().runAlert(alert);
}

// The entry that stands for "no cover picked". It gets a thumbnail but no full address here, and
// pickImage never asks it for one.
CBSearchResultImage::ImagePtr placeholderImage() {
    auto image = std::make_shared<CBSearchResultImage>();
    image->setThumbFile(CBResources::resourcePath("imagestripplaceholder.png"));
    return image;
}

}  // namespace

// The barcode is read through the member because the parameter has already been moved from. This
// relies on submissionSearch_ being declared before missingBarcode_ in the class. A null search
// gives an empty barcode.
CBMovieMissingBarcodeController::CBMovieMissingBarcodeController(std::shared_ptr<CBSearchMovie> submissionSearch)
    : submissionSearch_(std::move(submissionSearch)),
      missingBarcode_(submissionSearch_ ? submissionSearch_->barcode() : std::string()) {}

// ---- Formats ----

std::string CBMovieMissingBarcodeController::formatsRequestText() {
    // The data element stays empty: the action number in the header is all that this request says.
    std::string text;
    CBKWOConnectXML::writeConnectXMLHeader(text, kActionFormats, true);
    text += "<data></data>";
    CBKWOConnectXML::writeConnectXMLFooter(text);
    return text;
}

// A format without an id attribute is kept with an empty ID, so the result has one entry for each
// format element found.
std::vector<CBKWOFormat> CBMovieMissingBarcodeController::parseFormats(std::string_view reply) {
    std::vector<CBKWOFormat> out;
    platform::xml::XmlParseResult parsed = platform::xml::XmlDocument::parse(reply);
    // Gives the same result as a reply that lists no formats, so the caller cannot tell the two
    // apart.
    if (!parsed) return out;
    for (const platform::xml::XmlNode& node : parsed.document->xpath("/vantoria/data/formats/format"))
        out.push_back(CBKWOFormat{node.attribute("id").value_or(""), node.text()});
    return out;
}

CBMovieMissingBarcodeController::FormatMatrix CBMovieMissingBarcodeController::formatMatrix(size_t formatCount) {
    FormatMatrix matrix;
    // Rounds up to whole rows. Seven formats give (7 + 2) / 3 = 3 rows, and 3 * 3 - 7 = 2 cells to
    // hide at the end; six give 2 rows and none hidden; zero gives no rows at all.
    matrix.rows = static_cast<int64_t>((formatCount + 2) / 3);
    matrix.hiddenCells = matrix.rows * matrix.columns - static_cast<int64_t>(formatCount);
    return matrix;
}

void CBMovieMissingBarcodeController::requestFormats() {
    // The connection is remembered weakly, only so that connectionDidFinishLoadingData can
    // recognise its reply. shared_from_this needs the controller to be held by a std::shared_ptr
    // already.
    formatsConnection_ =
        CBKWOConnectXML::sendKWOXML(formatsRequestText(), CBOnlineAddresses::formatsURL(), shared_from_this(), true);
}

// IDs are text while the matrix works with integer tags, so each ID is converted before comparing,
// and the first match wins. The tag starts at -1, which stands for no choice as long as no format
// has that id.
std::optional<CBKWOFormat> CBMovieMissingBarcodeController::chosenFormat() const {
    for (const CBKWOFormat& format : formatList_)
        if (platform::Value(format.ID).integerValue() == selectedFormatTag_) return format;
    return std::nullopt;
}

// ---- The title search ----

void CBMovieMissingBarcodeController::performSearch(const std::string& title) {
    platform::Value::Dictionary parameters{{"language", platform::Value("en")}};
    if (!title.empty()) parameters["title"] = platform::Value(title);
    // Replacing theSearch_ also retires the search before it: if that one still finishes,
    // searchDidFinish no longer recognises the pointer and drops its result.
    theSearch_ = CBSearchMovie::newSearchWithType(CBQueryType::Search, parameters);
    theSearch_->setDelegate(shared_from_this());
    theSearch_->startSearching();
}

CBSearchResult::List CBMovieMissingBarcodeController::rows() const {
    return searchByIDResults_.empty() ? CBSearchResult::List{nullptr} : searchByIDResults_;
}

std::string CBMovieMissingBarcodeController::cellText(const CBSearchResult* row, const std::string& column) const {
    if (!row) {
        if (column != "title") return "";
        return titleSearched_ ? "No results found" : "Search for a movie";
    }
    // The "year" column is filled from the detail named "releasedate"; any other column name is
    // used directly as the detail's name.
    if (column == "year") return row->detail("releasedate").value_or("");
    return row->detail(column).value_or("");
}

void CBMovieMissingBarcodeController::chooseResult(const CBSearchResult::Ptr& row) {
    // A row that hides its check box, such as the failure row made in searchDidFinish, is no
    // candidate. Choosing it clears the selection, which also turns isSubmitEnabled off.
    currentResult_ = row && !row->shouldHideCheckBox() ? row : nullptr;
    // Both conditions must hold to skip the fetch, as the preview and the submission work from the
    // details XML. The fetched row reports back through the owner callbacks below; until then
    // previewPage shows the empty page.
    if (currentResult_ && !(currentResult_->isLoaded() && currentResult_->detailXML())) {
        if (auto* online = dynamic_cast<CBSearchResultMovieOnline*>(currentResult_.get())) online->fetchResult();
    }
    if (view_) {
        view_->previewChanged();
        view_->submitStateChanged();
    }
}

void CBMovieMissingBarcodeController::reloadOutlineviewForItem(const std::shared_ptr<CBSearchResultMovieOnline>&,
                                                               bool clearSelectedItem) {
    // Without a current result isSubmitEnabled turns false, hence the submit state is announced
    // along with the reload.
    if (clearSelectedItem) currentResult_.reset();
    if (view_) {
        view_->reloadResults();
        view_->submitStateChanged();
    }
}

void CBMovieMissingBarcodeController::showPreviewForItem(const std::shared_ptr<CBSearchResultMovieOnline>& item) {
    // Details may arrive after another candidate was chosen; only those of the current one refresh
    // the preview.
    if (view_ && item == currentResult_) view_->previewChanged();
}

// ---- The cover search ----

void CBMovieMissingBarcodeController::searchImages() {
    // Set before the view is told, so that it can show a running search. imagesChanged comes twice
    // for each search: at the start, with the earlier thumbnails still in the list, and when the
    // search finishes.
    searchingImages_ = true;
    imageSearch_ = CBImageSearch::newSearch();
    auto keyword = std::make_shared<CBImageKeyword>();
    keyword->setKeywordType(std::string("barcode"));
    keyword->setKeywordValue(missingBarcode_);
    imageSearch_->setKeywords({keyword});
    imageSearch_->setImageParams({CBImageParam::make(std::string("imagetype"), std::string("moviebarcodesubmission"))});
    imageSearch_->setDelegate(shared_from_this());
    imageSearch_->startSearching();
    if (view_) view_->imagesChanged();
}

void CBMovieMissingBarcodeController::pickImage(size_t index) {
    // The placeholder and an index beyond the list both mean no cover, so adjustedDetails leaves
    // the front cover of the details unchanged and submissionText sends no cover address.
    if (index == 0 || index >= currentImageResults_.size())
        pickedCoverURL_.reset();
    else
        pickedCoverURL_ = currentImageResults_[index]->fullURL();
    if (view_) view_->previewChanged();
}

void CBMovieMissingBarcodeController::searchDidFinish(const std::shared_ptr<CBSearch>& search, int32_t returnCode) {
    if (!search) return;
    // The cover search is handled completely here and returns, so its outcome never touches the
    // candidates or the selection.
    if (search == imageSearch_) {
        currentImageResults_.clear();
        if (returnCode == kSearchDecoded && search->resultXML() &&
            !CBImageSearch::isCoreV2ErrorResponse(*search->resultXML()))
            currentImageResults_ = CBSearchResultImage::imagesFromXML(*search->resultXML());
        // Runs after failures too, so that once a cover search has finished index 0 is the
        // placeholder. Three covers give a list of four, with the first cover at index 1; a failed
        // search leaves the placeholder alone.
        currentImageResults_.insert(currentImageResults_.begin(), placeholderImage());
        searchingImages_ = false;
        // A pick belonged to the earlier list, and the placeholder is the selected entry of the
        // new one.
        pickedCoverURL_.reset();
        if (view_) view_->imagesChanged();
        return;
    }
    // Ignores a title search that performSearch has since replaced.
    if (search != theSearch_) return;
    titleSearched_ = true;
    // The old choice belongs to the list about to be replaced; keeping it would allow a movie to
    // be submitted that is no longer shown.
    currentResult_.reset();
    if (returnCode != kSearchDecoded) {
        // A failure is shown as a row of its own carrying the error text. The hidden check box
        // keeps it from being chosen, and the remaining flags mark it as finished, with nothing
        // left to load.
        auto row = std::make_shared<CBSearchResultMovieOnline>();
        row->setReturnCode(returnCode);
        row->setShouldHideCheckBox(true);
        row->setIsLoaded(true);
        row->setRetrieved(true);
        row->setIsLoadingCell(false);
        row->setDetail("title", CBLinkRules::failureText(returnCode));
        searchByIDResults_ = {row};
    } else {
        CBSearchResult::List parsed =
            search->searchResultsFromXML(search->resultXML().value_or(""), search->queryType(), search);
        if (parsed.empty() && !CBSearch::isCoreV2ErrorResponse(search->resultXML().value_or("")))
            CB_DEBUG("*** Failed *** parsing XML response");
        std::shared_ptr<CBMovieMissingBarcodeController> self = shared_from_this();
        CBSearchResult::List candidates;
        for (const auto& result : parsed) {
            if (auto* row = dynamic_cast<CBSearchResultMovieOnline*>(result.get())) {
                // The owner is what receives the row's later callbacks, so it is set before a
                // candidate can be chosen and its details fetched.
                row->setOwnerForAll(self);
                row->setTheSearch(search);
            }
            // Rows without a check box cannot be submitted and are left out. If none remain,
            // rows() supplies the placeholder row, which then says that nothing was found.
            if (!result->shouldHideCheckBox()) candidates.push_back(result);
        }
        searchByIDResults_ = candidates;
        const auto n = static_cast<int64_t>(candidates.size());
        // Zero candidates give "No Results", one gives "1 Result", two give "2 Results".
        search->setSearchStatus(n == 0 ? "No Results" : std::to_string(n) + " Result" + (n == 1 ? "" : "s"));
    }
    // The view gets the new rows before one of them is chosen. The first candidate is then chosen
    // automatically; chooseResult announces the submit state itself, so only the other branch has
    // to do it here.
    if (view_) view_->reloadResults();
    if (!searchByIDResults_.empty() && !searchByIDResults_.front()->shouldHideCheckBox())
        chooseResult(searchByIDResults_.front());
    else if (view_)
        view_->submitStateChanged();
}

// ---- Details and submission ----

std::string CBMovieMissingBarcodeController::modifyXML(std::string_view detailXML, const Adjustments& a) {
    platform::xml::XmlParseResult parsed = platform::xml::XmlDocument::parse(detailXML);
    // Details that do not parse are returned unchanged, without any of the adjustments.
    if (!parsed) return std::string(detailXML);
    platform::xml::XmlDocument& document = *parsed.document;
    // The movie's own elements are changed: the movie is what holds its id (else the first movie, else the
    // root), never a search hit (<match>) that names an edition of its own.
    platform::xml::XmlNode holder;
    if (platform::xml::XmlNode id = document.firstXPath("//bpmovieid[not(ancestor::match)]")) holder = id.parent();
    if (!holder) holder = document.firstXPath("//movie[not(ancestor::match)]");
    if (!holder) holder = document.root();
    // Overwrites the first child of that name or appends a new one, so applying the same
    // adjustments again does not pile up further upc, coverfront or bpmediaid elements.
    auto put = [&](const char* name, const std::string& text) {
        platform::xml::XmlNode node = holder.firstChildElement(name);
        if (!node) return holder.appendChild(name, text);
        node.setText(text);
        return node;
    };
    // The barcode is written even when empty, while the other values are written only when there
    // is something to write.
    put("upc", a.barcode);
    if (a.formatName && !a.formatName->empty()) {
        // The format's name belongs in a displayname child, so the format element itself is given
        // no text.
        platform::xml::XmlNode format = put("format", "");
        format.appendChild("displayname", *a.formatName);
    }
    if (a.coverURL) put("coverfront", *a.coverURL);
    if (a.mediaID && !a.mediaID->empty()) put("bpmediaid", *a.mediaID);
    return document.serialise();
}

// Empty without a candidate or its details. Both the preview and the stored submission use this
// result, so what is previewed is built the same way as what is later added.
std::string CBMovieMissingBarcodeController::adjustedDetails() const {
    if (!currentResult_ || !currentResult_->detailXML()) return {};
    Adjustments a;
    a.barcode = missingBarcode_;
    if (std::optional<CBKWOFormat> format = chosenFormat()) a.formatName = format->Name;
    a.coverURL = pickedCoverURL_;
    if (submissionSearch_ && !submissionSearch_->kwoMediaID().empty()) a.mediaID = submissionSearch_->kwoMediaID();
    return modifyXML(*currentResult_->detailXML(), a);
}

std::optional<CBDetailsPage> CBMovieMissingBarcodeController::previewPage(CBDocument* document) const {
    CBTemplateManager& templates = CBTemplateManager::sharedManager();
    // Falls back to the general preview style. A style without a parent is no use either, because
    // the parent template supplies the base path and the XSL file.
    std::shared_ptr<const CBTemplateSubItem> variant = templates.templateNamed("Vozuze Compact", "Light");
    if (!variant) variant = templates.previewTemplate();
    if (!variant || !variant->parent()) return std::nullopt;
    const CBTemplateItem& base = *variant->parent();
    if (currentResult_ && currentResult_->detailXML()) {
        // A throwaway result carries the adjusted XML, so that previewing leaves the candidate's
        // own details as they came.
        auto adjusted = std::make_shared<CBSearchResult>();
        adjusted->setDetailXML(adjustedDetails());
        CBSearchPreview::DocumentParts parts{base.basePath(), base.xslFile(), variant->cssFile(), "", ""};
        if (document) {
            parts.templateTextXML = document->localizedTemplateTextXML().value_or("");
            parts.metadataXML = document->metadataXML().value_or("");
        }
        std::optional<std::string> text = CBSearchPreview::previewDocument(*adjusted, "movie", parts);
        if (!text) return std::nullopt;
        // Static, so the pattern is compiled once. The default covers entry is cut from the
        // document before rendering, whatever its letter case.
        static const std::regex defaultCovers("<covers>default</covers>", std::regex::icase);
        std::string error;
        std::optional<CBDetailsPage> page = CBSearchPreview::previewRenderer().renderDocument(
            std::regex_replace(*text, defaultCovers, ""), *variant, &error);
        if (!page) CB_DEBUG("The preview could not be made: " + error);
        return page;
    }
    return CBDetailsPage{CBSearchPreview::fallbackPage(nullptr, variant->cssFile(), ""), base.basePath()};
}

std::string CBMovieMissingBarcodeController::submissionText() const {
    std::string text;
    CBKWOConnectXML::writeConnectXMLHeader(text, kActionMissingBarcode, true);
    text += "<data>";
    if (!missingBarcode_.empty()) text += escapedElement("barcode", missingBarcode_);
    if (currentResult_) {
        // With a candidate the movieid element is always sent, empty if the id is unknown; an
        // empty title is left out.
        text += escapedElement("movieid", currentResult_->kwoID().value_or(""));
        std::string title = currentResult_->detail("title").value_or("");
        if (!title.empty()) text += escapedElement("title", title);
    }
    if (std::optional<CBKWOFormat> format = chosenFormat()) text += escapedElement("formatid", format->ID);
    if (pickedCoverURL_ && !pickedCoverURL_->empty()) text += escapedElement("coverurl", *pickedCoverURL_);
    text += "</data>";
    CBKWOConnectXML::writeConnectXMLFooter(text);
    return text;
}

void CBMovieMissingBarcodeController::submitMissingBarcode() {
    if (!isSubmitEnabled()) return;
    CBApplicationDelegate* delegate = CBApplicationDelegate::shared();
    auto* movieDelegate = dynamic_cast<CBMovieApplicationDelegate*>(delegate);
    // The movie delegate's address takes precedence; the address built in this file is the
    // fallback.
    const std::string url = movieDelegate ? movieDelegate->missingBarcodeURL() : missingBarcodeAddress();
    submissionConnection_ = CBKWOConnectXML::sendKWOXML(submissionText(), url, shared_from_this(), true);
}

void CBMovieMissingBarcodeController::reportMissingResults() const {
    if (submissionSearch_) CBLinkRules::reportMissingResults(submissionSearch_->title(), missingBarcode_);
}

// The checks go from no data, to text that is no XML, to an error reply, to a missing media id.
// Each of them shows a message and ends the window with 0, so the search is changed only by a
// usable reply.
void CBMovieMissingBarcodeController::handleSubmissionReply(const std::vector<uint8_t>& data) {
    if (data.empty()) {
        CB_DEBUG("ERROR: Empty response");
        showUnreadableReply();
        end(0);
        return;
    }
    std::optional<std::string> text =
        CBString::unmangledReply(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
    // Parsed only to find out whether the text is XML; the document itself is not kept.
    if (!text || !platform::xml::XmlDocument::parse(*text)) {
        showUnreadableReply();
        end(0);
        return;
    }
    // Tested before the media id is looked for, so that the service's own message is shown and not
    // the general one.
    if (CBSearch::isCoreV2ErrorResponse(*text)) {
        (void)CBCoreErrorReply::show(*text, nullptr);
        end(0);
        return;
    }
    std::optional<std::string> mediaID = CBMovieDocument::parseKWOMediaIDFromSubmission(*text);
    if (!mediaID || mediaID->empty()) {
        showUnreadableReply();
        end(0);
        return;
    }
    // Must come before adjustedDetails, which reads the media id back from this search to write it
    // into the details.
    submissionSearch_->setKwoMediaID(*mediaID);
    if (currentResult_) submissionSearch_->setSubmissionXML(adjustedDetails());
    end(1);
}

std::shared_ptr<CBCollectible> CBMovieMissingBarcodeController::addMovieFromSubmission(CBDocument& document,
                                                                                       const CBSearchMovie& search) {
    if (!search.submissionXML()) return nullptr;
    std::shared_ptr<CBCollectible> movie = document.addCollectible();
    if (!movie) return nullptr;
    if (!movie->loadFromXML(search.submissionXML(), CBQueryType::Add)) {
        // A window ended before the candidate's details arrived leaves details that do not load: no empty
        // movie stays behind.
        CB_DEBUG("The submitted movie's details did not load; the new movie is removed");
        // The new movie is taken off the list of movies to select before it is deleted, so that
        // the list does not keep a deleted object.
        std::erase(document.lastCollectiblesToSelect(), movie->as<platform::Object>());
        document.managedObjectContext()->deleteObject(*movie);
        return nullptr;
    }
    // A cover that cannot be stored is only logged; the movie is kept without it.
    if (!movie->coverFront().empty() && !movie->saveCoverFromURL(movie->coverFront(), 1))
        CB_DEBUG("The submitted movie's front cover could not be stored");
    movie->setFieldDefaults();
    movie->loadTransients();
    movie->updateSearchField();
    return movie;
}

void CBMovieMissingBarcodeController::connectionDidFinishLoadingData(CBURLConnection& connection,
                                                                     const std::vector<uint8_t>& data,
                                                                     const std::optional<platform::net::HttpError>&) {
    // An expired connection locks to null, which never equals the address of the caller. Whatever
    // is not the formats reply is therefore treated as the reply to the submission.
    if (&connection == formatsConnection_.lock().get()) {
        if (data.empty()) {
            CB_DEBUG("ERROR: Empty response");
            // The window stays open and the list unchanged: a submission can be made without a
            // format.
            return;
        }
        std::optional<std::string> text =
            CBString::unmangledReply(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
        std::vector<CBKWOFormat> formats = text ? parseFormats(*text) : std::vector<CBKWOFormat>{};
        // Appends to the list and does not replace it, so formats given through setFormatList stay
        // in front.
        formatList_.insert(formatList_.end(), formats.begin(), formats.end());
        if (view_) view_->formatsChanged();
        return;
    }
    handleSubmissionReply(data);
}

void CBMovieMissingBarcodeController::end(int64_t returnCode) {
    // The view is told to end at most once. The flag is set before the call, so a further call
    // made while the window is closing returns here.
    if (ended_) return;
    ended_ = true;
    if (view_) view_->endWindow(returnCode);
}

}  // namespace trovex
