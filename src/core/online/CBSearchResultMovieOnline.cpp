#include "core/online/CBSearchResultMovieOnline.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <filesystem>
#include <map>
#include <set>
#include <system_error>

#include "core/document/CBApplicationDelegate.h"
#include "core/model/CBCollectible.h"
#include "core/model/CBCoverDownloader.h"
#include "core/model/CBImageFiles.h"
#include "core/online/CBReplyLimits.h"
#include "core/online/CBSearchMovie.h"
#include "core/support/CBDebugger.h"
#include "platform/MainQueue.h"
#include "platform/NamedOperations.h"
#include "platform/Paths.h"
#include "platform/net/HttpClient.h"
#include "platform/xml/XmlDocument.h"

namespace trovex {

using platform::Value;
using platform::xml::XmlDocument;
using platform::xml::XmlNode;
namespace fs = std::filesystem;

namespace {

using OnlinePtr = CBSearchResultMovieOnline::OnlinePtr;

// The fields of one image kind, as plain functions so that one table can name them.
// clang-format off
#define CB_IMAGE_FIELDS(Name)                                                                   \
    [](const CBSearchResult& r) { return r.remote##Name(); },                                   \
    [](CBSearchResult& r, std::optional<std::string> v) { r.setRemote##Name(std::move(v)); },   \
    [](const CBSearchResult& r) { return r.local##Name(); },                                    \
    [](CBSearchResult& r, std::optional<std::string> v) { r.setLocal##Name(std::move(v)); }
// clang-format on

// One image kind a row downloads: its number, its fields and the text shown when its download answers
// (null: nothing is shown).
struct Kind {
    int64_t kind;
    std::optional<std::string> (*remote)(const CBSearchResult&);
    void (*setRemote)(CBSearchResult&, std::optional<std::string>);
    std::optional<std::string> (*local)(const CBSearchResult&);
    void (*setLocal)(CBSearchResult&, std::optional<std::string>);
    const char* progressText;
};

// In the order the chain visits them.
const std::array<Kind, 6> kKinds = {{
    {1, CB_IMAGE_FIELDS(FrontCover), "Downloading front cover..."},
    {2, CB_IMAGE_FIELDS(BackCover), "Downloading back cover..."},
    {3, CB_IMAGE_FIELDS(PreviewArt), "Downloading preview art..."},
    {4, CB_IMAGE_FIELDS(MoviePoster), "Downloading movie poster..."},
    {5, CB_IMAGE_FIELDS(Backdrop), "Downloading backdrop..."},
    {8, CB_IMAGE_FIELDS(SeriesBackdrop), nullptr},
}};
#undef CB_IMAGE_FIELDS

const Kind* kindNumbered(int64_t kind) {
    for (const Kind& k : kKinds)
        if (k.kind == kind) return &k;
    return nullptr;
}

// What the movie row picks from a details reply: the item attribute, the two preference keys, the path, and
// the synchronous download's text; in the order the preferences are asked.
struct Pick {
    int64_t kind;
    const char* attribute;
    const char* downloadKey;
    const char* updateKey;
    std::string (*xpath)();
    const char* syncText;
};
const std::array<Pick, 4> kPicks = {{
    {1, "FrontCover", "kSearchPreferencesDownloadFrontCover", "kSearchPreferencesUpdateFrontCover",
     &CBSearchResultMovie::frontCoverXPath, "Downloading front cover..."},
    {2, "BackCover", "kSearchPreferencesDownloadBackCover", "kSearchPreferencesUpdateBackCover",
     &CBSearchResultMovie::backCoverXPath, "Downloading back cover..."},
    {5, "Backdrop", "kSearchPreferencesDownloadBackdrop", "kSearchPreferencesUpdateBackdrop",
     &CBSearchResultMovie::backdropXPath, "Downloading backdrop..."},
    {4, "MoviePoster", "kSearchPreferencesDownloadMoviePoster", "kSearchPreferencesUpdateMoviePoster",
     &CBSearchResultMovie::moviePosterXPath, "Downloading movie poster..."},
}};
// The synchronous downloads and the first asynchronous one go front, back, poster, backdrop.
constexpr std::array<int64_t, 4> kDownloadOrder = {1, 2, 4, 5};

const Pick* pickOfKind(int64_t kind) {
    for (const Pick& p : kPicks)
        if (p.kind == kind) return &p;
    return nullptr;
}

std::optional<std::string> lastText(const XmlDocument& document, const std::string& path) {
    std::vector<XmlNode> nodes = document.xpath(path);
    if (nodes.empty()) return std::nullopt;
    return nodes.back().text();
}

bool isDetailsScript(const XmlDocument& document, const char* path) {
    return lastText(document, path) == std::optional<std::string>("details");
}

std::string failureText(int32_t returnCode) {
    switch (returnCode) {
        case kSearchNoConnection: return "Request failed (No internet connection?)";
        case kSearchUndecodable: return "Request failed (Server error)";
        case kSearchTimedOut: return "Request timed out";
        case kSearchNoRequest: return "Request failed (No request to send)";
        default: return "Request cancelled";
    }
}

// A temporary image file that is removed only when it is a plain file.
void removeFile(const std::string& path) {
    std::error_code ec;
    if (fs::is_regular_file(path, ec)) fs::remove(path, ec);
}

// The user's file as a file address: every path segment percent-escaped as UTF-8.
std::string fileAddress(const std::string& path) {
    std::string out = "file://";
    size_t at = 0;
    while (at <= path.size()) {
        size_t slash = path.find('/', at);
        if (slash == std::string::npos) slash = path.size();
        out += platform::net::HttpClient::percentEncode(std::string_view(path).substr(at, slash - at));
        if (slash < path.size()) out += '/';
        at = slash + 1;
    }
    return out;
}

// The path a file address names, percent-escapes read back; nullopt for other addresses.
std::optional<std::string> pathOfFileAddress(const std::string& address) {
    if (address.rfind("file://", 0) != 0) return std::nullopt;
    std::string out;
    for (size_t i = 7; i < address.size(); ++i) {
        if (address[i] == '%' && i + 2 < address.size() && std::isxdigit(static_cast<unsigned char>(address[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(address[i + 2]))) {
            out += static_cast<char>(std::stoi(address.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += address[i];
        }
    }
    return out;
}

// Writes the bytes to a fresh temporary file; nullopt when nothing was written. A scratch file is not flushed
// to the disk (the cover taken from it is, when stored): waiting for that held the main queue on a busy disk.
std::optional<std::string> writeTemporary(const std::vector<uint8_t>& bytes) {
    std::string path = platform::Paths::temporaryFilePath();
    // A new name of our own: never an existing file or a link planted there.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return std::nullopt;
    const uint8_t* next = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        ssize_t written = ::write(fd, next, left);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            ::close(fd);
            removeFile(path);
            return std::nullopt;
        }
        next += written;
        left -= static_cast<size_t>(written);
    }
    if (::close(fd) != 0) {
        removeFile(path);
        return std::nullopt;
    }
    return path;
}

Value optionalText(const std::optional<std::string>& text) { return text ? Value(*text) : Value(); }

std::optional<std::string> textOf(const Value::Dictionary& archive, const char* key) {
    auto it = archive.find(key);
    if (it == archive.end() || it->second.isNull()) return std::nullopt;
    return it->second.stringValue();
}

Value valueOf(const Value::Dictionary& archive, const char* key) {
    auto it = archive.find(key);
    return it == archive.end() ? Value() : it->second;
}

}  // namespace

const platform::ClassInfo& CBSearchResultMovieOnline::staticClassInfo() {
    static const platform::ClassInfo& info =
        platform::ClassInfo::define("CBSearchResultMovieOnline", &CBSearchResultMovie::staticClassInfo(),
                                    [](platform::ClassInfo& c) { c.factory<CBSearchResultMovieOnline>(); });
    return info;
}

CBSearchResultMovieOnline::CBSearchResultMovieOnline() = default;

CBSearchResultMovieOnline::~CBSearchResultMovieOnline() {
    if (imageConnection_) imageConnection_->stop();
    for (const std::string& path : madeFiles_) removeFile(path);
}

OnlinePtr CBSearchResultMovieOnline::sharedRow() { return std::static_pointer_cast<CBSearchResultMovieOnline>(self()); }

// ---- Reply parsers ----

void CBSearchResultMovieOnline::installResultListParser() {
    staticClassInfo();
    CBSearchMovie::setResultListParser(
        [](const std::string& xml, CBQueryType queryType, const std::shared_ptr<CBSearch>& search) {
            CBSearchResult::List rows = searchResultsFromXML(xml, queryType, nullptr);
            for (const Ptr& row : rows) {
                auto* online = static_cast<CBSearchResultMovieOnline*>(row.get());
                online->setTheSearch(search);
                for (const Ptr& child : row->children())
                    static_cast<CBSearchResultMovieOnline*>(child.get())->setTheSearch(search);
            }
            return rows;
        });
}

CBSearchResult::List CBSearchResultMovieOnline::searchResultsFromXML(
    const std::string& xml, CBQueryType queryType, const std::shared_ptr<CBSearchResultOwner>& owner) {
    CB_DEBUG("Result: " + xml);
    switch (static_cast<int32_t>(queryType)) {
        case 7:
        case 15:
        case 16:
        case 18:
        case 51: return parseXMLSearchMovies(xml, owner, queryType);
        case 5: return parseXMLMovieDetails(xml, owner);
        case 6:
        case 8: {
            auto row = std::make_shared<CBSearchResultMovieOnline>();
            row->setQueryType(queryType);
            row->setOwner(owner);
            row->setDetailXML(xml);
            row->setIsLoaded(true);
            row->setRetrieved(true);
            if (auto parsed = XmlDocument::parse(xml))
                row->setCollectibleHandlesResultXML(isDetailsScript(*parsed.document, "movieinfo/boxset/script"));
            return {row};
        }
        default: return {};
    }
}

CBSearchResult::List CBSearchResultMovieOnline::parseXMLMovieDetails(
    const std::string& xml, const std::shared_ptr<CBSearchResultOwner>& owner) {
    auto parsed = XmlDocument::parse(xml);
    if (!parsed) {
        CBDebugger::addDebug("Error parsing XML: " + xml);
        return {};
    }
    XmlNode match = parsed.document->root().firstXPath("movielist/movie/match");
    if (!match) return {};
    auto row = std::make_shared<CBSearchResultMovieOnline>();
    row->loadXML(match, CBQueryType::Search);
    row->setIsLeaf(true);
    row->setOwner(owner);
    return {row};
}

CBSearchResult::List CBSearchResultMovieOnline::parseXMLSearchMovies(const std::string& xml,
                                                                     const std::shared_ptr<CBSearchResultOwner>& owner,
                                                                     CBQueryType queryType) {
    auto parsed = XmlDocument::parse(xml);
    if (!parsed) {
        CBDebugger::addDebug("Error parsing XML: " + xml);
        return {};
    }
    const XmlDocument& document = *parsed.document;
    const int32_t type = static_cast<int32_t>(queryType);
    const bool exactBoxset = isDetailsScript(document, "movieinfo/boxset/script");
    std::vector<XmlNode> hits;
    if (exactBoxset) {
        hits = document.root().xpath("boxset/match");
    } else if (isDetailsScript(document, "movieinfo/movielist/movie/script")) {
        CBSearchResult::List rows = parseXMLMovieDetails(xml, owner);
        if (!rows.empty()) {
            auto* first = static_cast<CBSearchResultMovieOnline*>(rows.front().get());
            first->setDetailXML(xml);
            first->setQueryType(queryType);
            first->setIsLoaded(true);
            first->setRetrieved(true);
            first->setIsLeaf(true);
        }
        return rows;
    } else {
        hits = document.root().xpath("match");
    }

    CBSearchResult::List rows;
    OnlinePtr movieRow;
    std::vector<MoviePtr> editions;
    std::string movieID = "-1";
    auto giveEditions = [&] {
        if (editions.empty() || !movieRow) return;
        movieRow->setMedia(editions);
        movieRow->setChildren(List(editions.begin(), editions.end()));
        editions.clear();
    };
    for (const XmlNode& hit : hits) {
        auto row = std::make_shared<CBSearchResultMovieOnline>();
        row->setIsExactBoxsetMatch(exactBoxset);
        row->setIsPopular(type == 16);
        if (exactBoxset) {
            row->setIsLoaded(true);
            row->setRetrieved(true);
        }
        row->setOwner(owner);
        row->loadXML(hit, CBQueryType::Search);
        row->setQueryType(queryType);

        std::optional<std::string> id = row->detail("kwoMovieID");
        if (id && *id == movieID) {
            if (!movieRow) continue;  // a first hit that names no movie of its own
            movieRow->setIsLeaf(false);
            row->setIsLeaf(true);
            row->setHasChildren(false);
            row->setParent(movieRow);
            editions.push_back(row);
            continue;
        }
        // Rows without a movie id never group: the next hit cannot match "".
        movieID = id.value_or(std::string("\x01"));
        row->setIsLeaf(true);
        if (type != 16 && type != 18 && !exactBoxset) {
            row->setHasChildren(true);
            row->addPlaceholder();
        }
        giveEditions();
        if (XmlNode movie = hit.firstXPath("movieinfo/movielist/movie")) {
            row->loadXML(movie, CBQueryType::Search);
            row->setOwner(owner);
            row->setDetailXML(hit.firstXPath("movieinfo").serialise());
            row->setQueryType(CBQueryType::Add);
            row->setIsLoaded(true);
            row->setRetrieved(true);
            row->setIsLeaf(true);
        }
        rows.push_back(row);
        movieRow = row;
        if (rows.size() >= CBSearch::kMaxResults) break;
    }
    giveEditions();

    if (rows.empty()) {
        auto placeholder = std::make_shared<CBSearchResultMovieOnline>();
        placeholder->setIsLeaf(true);
        placeholder->setIsLoaded(true);
        placeholder->setRetrieved(true);
        placeholder->setMediaRetrieved(true);
        placeholder->setIsExactBoxsetMatch(false);
        placeholder->setShouldHideCheckBox(true);
        placeholder->setIsLoadingCell(false);
        placeholder->setDetail("description", std::string("No match found"));
        placeholder->setOwner(owner);
        rows.push_back(placeholder);
    }
    return rows;
}

void CBSearchResultMovieOnline::addPlaceholder() {
    auto placeholder = std::make_shared<CBSearchResultMovieOnline>();
    placeholder->setIsLoadingCell(true);
    placeholder->setIsLeaf(true);
    placeholder->setShouldHideCheckBox(true);
    placeholder->setOwner(owner());
    placeholder->setParent(sharedRow());
    setLoadingChild(placeholder);
}

// ---- Owner ----

void CBSearchResultMovieOnline::setOwnerForAll(const std::shared_ptr<CBSearchResultOwner>& owner) {
    setOwner(owner);
    if (auto* placeholder = dynamic_cast<CBSearchResultMovieOnline*>(loadingChild().get()))
        placeholder->setOwnerForAll(owner);
    for (const Ptr& child : children())
        if (auto* row = dynamic_cast<CBSearchResultMovieOnline*>(child.get())) row->setOwnerForAll(owner);
}

void CBSearchResultMovieOnline::setIsCheckedAndRedraw(bool checked) {
    if (checked == isChecked()) return;
    setIsChecked(checked);
    reloadOutlineViewCell();
}

void CBSearchResultMovieOnline::reloadOutlineViewCell() {
    if (auto o = owner()) o->reloadOutlineviewForItem(sharedRow(), false);
}

// ---- Details and editions ----

std::optional<std::string> CBSearchResultMovieOnline::whyDetailsAreUnusable(const XmlDocument& details) const {
    if (lastText(details, "/*/response/iserror") == std::optional<std::string>("1")) {
        int64_t code = Value(lastText(details, "/*/response/code").value_or("-1")).integerValue();
        return CBSearch::popupTitleForCoreErrorCode(code);
    }
    if (details.firstXPath(itemXPath()) || isDetailsScript(details, "movieinfo/boxset/script")) return std::nullopt;
    return parsingErrorText();
}

std::string CBSearchResultMovieOnline::parsingErrorText() const {
    return "Parsing error " + detail(titleKey()).value_or(std::string());
}

bool CBSearchResultMovieOnline::hasUsableDetails() const {
    if (!detailXML()) return false;
    auto parsed = XmlDocument::parse(*detailXML());
    return parsed && !whyDetailsAreUnusable(*parsed.document);
}

std::shared_ptr<CBSearchMovie> CBSearchResultMovieOnline::fetchResultSearch() {
    Value::Dictionary parameters = {{"kwoMovieID", Value(detail("kwoMovieID").value_or(std::string()))},
                                    {"kwoMediaID", Value(detail("kwoMediaID").value_or(std::string()))},
                                    {"language", Value("en")}};
    CBQueryType type = queryType() == CBQueryType{7} ? CBQueryType{8} : CBQueryType::Add;
    std::shared_ptr<CBSearchMovie> search = CBSearchMovie::newSearchWithType(type, parameters);
    if (auto o = owner()) o->setTheSearch(search);
    return search;
}

void CBSearchResultMovieOnline::fetchResultMedia() {
    if (mediaRetrieved()) return;
    Value::Dictionary parameters = {{"kwoMovieID", Value(detail("kwoMovieID").value_or(std::string()))},
                                    {"language", Value("en")}};
    std::shared_ptr<CBSearchMovie> search = CBSearchMovie::newSearchWithType(CBQueryType{51}, parameters);
    search->setIncludeMedia(true);
    if (auto o = owner()) o->setTheSearch(search);
    ownSearch_ = search;
    search->setDelegate(sharedRow());
    search->startSearching();
}

void CBSearchResultMovieOnline::fetchResult() {
    // A box-set row comes loaded but without details; they are fetched so that it can be previewed.
    bool boxsetWithoutDetails = isExactBoxsetMatch() && !detailXML();
    if (isLoaded() && !boxsetWithoutDetails) return;
    if (isFetching()) return;
    std::shared_ptr<CBSearchMovie> search = fetchResultSearch();
    ownSearch_ = search;
    search->setDelegate(sharedRow());
    search->startSearching();
}

void CBSearchResultMovieOnline::fetchResultWithDelegates() {
    fetchFailure_.reset();
    fetchingWithDelegates_ = true;
    if (detailXML()) {
        if (queryType() == CBQueryType{51}) setQueryType(CBQueryType::Add);
        fetchCovers(false, nullptr);
        return;
    }
    // A preview's request still under way gives way to the add's own.
    if (ownSearch_ && ownSearch_->isSearching()) {
        ownSearch_->setDelegate(nullptr);
        ownSearch_->cancelSearching();
    }
    std::shared_ptr<CBSearchMovie> search = fetchResultSearch();
    ownSearch_ = search;
    search->setDelegate(sharedRow());
    search->startSearching();
}

void CBSearchResultMovieOnline::retrySearch() {
    setDetail(titleKey(), std::string("Retrying..."));
    std::shared_ptr<CBSearch> search = theSearch();
    if (auto o = owner()) o->searchDidStart(search);
    // The search keeps its delegate: a placeholder's retry reports to the row that failed.
    if (search) search->startSearching();
}

bool CBSearchResultMovieOnline::isFetching() const {
    return (ownSearch_ && ownSearch_->isSearching()) || imageConnection_ != nullptr || fetchingWithDelegates_;
}

void CBSearchResultMovieOnline::cancelFetch() {
    ++generation_;
    fetchingWithDelegates_ = false;
    if (ownSearch_) {
        ownSearch_->setDelegate(nullptr);
        ownSearch_->cancelSearching();
    }
    if (imageConnection_) {
        imageConnection_->stop();
        imageConnection_.reset();
    }
    removeDownloadedFiles();
}

void CBSearchResultMovieOnline::searchDidStartSearching(const std::string& description,
                                                        const std::shared_ptr<CBSearch>& search) {
    if (fetchingWithDelegates_) {
        if (auto queue = searchDelegate()) queue->searchDidStartSearching(description, search);
        return;
    }
    std::shared_ptr<CBSearchResultOwner> o = owner();
    if (!o) return;
    if (o->hasSearchButton()) o->setEnableSearchButton(false);
    if (CBSearchResultStatusDisplay* status = o->addController()) {
        status->setShowStatus(true);
        status->setStatusValue("Fetching ...");
        status->setIsSpinning(true);
    }
}

void CBSearchResultMovieOnline::searchDidUpdate(double progress) {
    std::shared_ptr<CBSearchResultQueueDelegate> queue = searchDelegate();
    if (queue && queue->wantsProgress()) queue->searchDidUpdate(progress);
}

void CBSearchResultMovieOnline::searchDidFinish(const std::shared_ptr<CBSearch>& search, int32_t returnCode) {
    if (fetchingWithDelegates_ && search == ownSearch_) {
        detailsDidFinish(search, returnCode);
        return;
    }
    auto* movieSearch = dynamic_cast<CBSearchMovie*>(search.get());
    const bool editions = movieSearch && movieSearch->includeMedia();
    // A preview's details that answer after an add took the row over are a late answer of a replaced
    // request: the add's own request brings the details, and these are no children to queue.
    if (fetchingWithDelegates_ && !editions) return;

    // The editions arrive as children while mediaRetrieved holds.
    setMediaRetrieved(true);
    finishOwnSearch(search, returnCode);
    setMediaRetrieved(false);

    bool failed = loadingChild() && loadingChild()->loadingFailed();
    if (editions && returnCode != kSearchNoConnection && returnCode != kSearchTimedOut &&
        returnCode != kSearchUndecodable && returnCode != kSearchNoRequest && !failed) {
        setRetrieved(false);
        setIsLoaded(false);
        setMediaRetrieved(true);
        for (const Ptr& child : children())
            if (auto* row = dynamic_cast<CBSearchResultMovieOnline*>(child.get())) row->setTheSearch(theSearch());
    }
}

void CBSearchResultMovieOnline::finishOwnSearch(const std::shared_ptr<CBSearch>& search, int32_t returnCode) {
    std::shared_ptr<CBSearchResultOwner> o = owner();
    OnlinePtr self = sharedRow();
    setIsLoaded(true);
    if (o) {
        if (o->hasSearchButton()) o->setEnableSearchButton(true);
        if (CBSearchResultStatusDisplay* status = o->addController()) {
            status->setShowStatus(false);
            status->setIsSpinning(false);
        }
    }
    if (!loadingChild()) addPlaceholder();
    auto* placeholder = static_cast<CBSearchResultMovieOnline*>(loadingChild().get());
    placeholder->setIsLoadingCell(false);
    setQueryType(search->queryType());

    if (returnCode == kSearchNoConnection || returnCode == kSearchUndecodable || returnCode == kSearchTimedOut ||
        returnCode == kSearchNoRequest) {
        placeholder->setTheSearch(search);
        placeholder->setReturnCode(returnCode);
        placeholder->setDetail(titleKey(), failureText(returnCode));
        placeholder->setLoadingFailed(true);
        if (o) o->reloadOutlineviewForItem(std::static_pointer_cast<CBSearchResultMovieOnline>(loadingChild()), true);
        return;
    }
    const int32_t type = static_cast<int32_t>(search->queryType());
    // A details answer is the row's own details, whether or not it carries the mark of an exact match: it
    // brings no children (the row itself would become its own edition) and no failure of its editions.
    const bool details = type == 5 || type == 8;
    List children;
    if (search->resultXML() && !search->isExactMatch() && !details)
        children = search->searchResultsFromXML(*search->resultXML(), search->queryType(), search);
    if (!children.empty()) {
        for (const Ptr& child : children)
            if (auto* row = dynamic_cast<CBSearchResultMovieOnline*>(child.get())) row->setOwnerForAll(o);
        addChildren(children);
        setReturnCode(returnCode);
        placeholder->setLoadingFailed(false);
    } else if (!details) {
        placeholder->setLoadingFailed(true);
        placeholder->setReturnCode(returnCode);
        placeholder->setDetail(titleKey(), parsingErrorText());
    }
    if (type == 5 || type == 8) {
        setDetailXML(search->resultXML());
        setRetrieved(true);
        if (o) o->showPreviewForItem(self);
    }
    std::shared_ptr<CBSearchResultQueueDelegate> queue = searchDelegate();
    // While an add handles this row, the editions its expansion brings only fill the outline: handed to the
    // add, they would take the place of the row the person chose.
    if (!queue || fetchingWithDelegates_) {
        if (o) o->reloadOutlineviewForItem(self, false);
        return;
    }
    for (const Ptr& child : children) queue->addToQueue(child);
    queue->addNext();
}

void CBSearchResultMovieOnline::detailsDidFinish(const std::shared_ptr<CBSearch>& search, int32_t returnCode) {
    if (search->resultXML()) setDetailXML(search->resultXML());
    setQueryType(search->queryType());
    if (returnCode != kSearchDecoded) {
        fetchFailure_ = failureText(returnCode);
        finishImages();
        return;
    }
    fetchCovers(false, nullptr);
}

// ---- Images ----

void CBSearchResultMovieOnline::fetchCovers(bool synchronous, CBCollectible* item) {
    const bool reports = !synchronous;
    if (!detailXML()) {
        CBDebugger::addDebug("DetailXML is NIL; Can not call fetchCovers here!!!");
        if (reports) {
            fetchFailure_ = "No details";
            finishImages();
        }
        return;
    }
    auto parsed = XmlDocument::parse(*detailXML());
    if (!parsed) {
        CBDebugger::addDebug("DetailXML is not a valid XML Document");
        if (reports) {
            fetchFailure_ = parsingErrorText();
            finishImages();
        }
        return;
    }
    if (reports) {
        // An error reply of the service, or a reply that names no item, cannot make one.
        if (std::optional<std::string> why = whyDetailsAreUnusable(*parsed.document)) {
            fetchFailure_ = why;
            finishImages();
            return;
        }
    }
    const XmlDocument& details = *parsed.document;

    CBApplicationDelegate* application = CBApplicationDelegate::shared();
    if (!application) CB_DEBUG("No application delegate: no image is chosen");
    for (const Pick& pick : kPicks) {
        const Kind& kind = *kindNumbered(pick.kind);
        kind.setRemote(*this, std::nullopt);
        bool considered =
            queryType() == CBQueryType::Add || (item != nullptr && item->entity().attribute(pick.attribute) != nullptr);
        if (!considered || !application) continue;
        Value current =
            queryType() == CBQueryType::Add || !item ? Value(std::string()) : item->valueForKey(pick.attribute);
        if (!application->shouldDownload(pick.downloadKey, pick.updateKey, current, queryType())) continue;
        std::optional<std::string> address = lastText(details, pick.xpath());
        if (!address || address->empty()) continue;
        if (pick.kind == 5 && lookupItemWithBackdropAlready(details)) continue;
        kind.setRemote(*this, *address);
    }

    if (synchronous) {
        for (int64_t number : kDownloadOrder) {
            const Kind& kind = *kindNumbered(number);
            std::optional<std::string> address = kind.remote(*this);
            if (!address) continue;
            std::optional<std::string> file = downloadRemoteCover(*address, pickOfKind(number)->syncText);
            // A download that was cut or refused leaves the item's picture as it was, and is told.
            if (!file)
                noteImageNotStored(item ? item->title() : addDescription().value_or("Untitled"), number,
                                   "It could not be downloaded.");
            kind.setLocal(*this, std::move(file));
        }
        return;
    }
    for (int64_t number : kDownloadOrder) {
        if (kindNumbered(number)->remote(*this)) {
            startImage(number);
            return;
        }
    }
    finishImages();
}

std::optional<std::vector<uint8_t>> CBSearchResultMovieOnline::readUserFile(const std::string& address) const {
    // Only the file the user chose: a details reply cannot make the program read other local files.
    std::optional<std::string> path = pathOfFileAddress(address);
    if (!path || !userFrontCover_ || *path != *userFrontCover_) return std::nullopt;
    return CBImageFiles::readFile(*path);
}

std::optional<std::string> CBSearchResultMovieOnline::downloadRemoteCover(const std::string& url,
                                                                          const std::string& progressMessage) {
    if (auto progress = progressDelegate()) {
        progress->setOneItemValue(progressMessage);
        progress->setOneItemProgress(0);
        progress->updateProgress();
    }
    std::optional<std::vector<uint8_t>> bytes = readUserFile(url);
    if (!bytes && CBImageFiles::isWebAddress(url)) {
        // The update and link windows fetch the images beforehand, off the main thread; their cache answers here.
        if (std::shared_ptr<CBCoverDownloader> downloader = CBCoverDownloader::shared()) {
            bytes = downloader->fetch(url, kCoverDownloadTimeout);
            if (!bytes || bytes->empty()) return std::nullopt;
            std::optional<std::string> path = writeTemporary(*bytes);
            if (path) madeFiles_.push_back(*path);
            return path;
        }
        platform::net::HttpRequest request;
        request.url = url;
        request.maxBodyBytes = CBReplyLimits::kImageBytes;
        platform::net::HttpResult result = platform::net::HttpClient::sendSynchronously(request);
        if (!result.error && result.response.status >= 200 && result.response.status <= 299)
            bytes = std::move(result.body);
    }
    if (!bytes || bytes->empty()) return std::nullopt;
    std::optional<std::string> path = writeTemporary(*bytes);
    if (path) madeFiles_.push_back(*path);
    return path;
}

void CBSearchResultMovieOnline::startImage(int64_t kind) {
    setCoverType(kind);
    const Kind& k = *kindNumbered(kind);
    std::string address = k.remote(*this).value_or(std::string());
    if (std::optional<std::vector<uint8_t>> bytes = readUserFile(address)) {
        // The user's own file needs no request; it goes through the same ending in a later turn.
        std::weak_ptr<CBSearchResultMovieOnline> weak = sharedRow();
        uint64_t generation = generation_;
        platform::MainQueue::async([weak, generation, data = std::move(*bytes)] {
            if (auto row = weak.lock(); row && row->generation_ == generation) row->imageDidArrive(data, true);
        });
        return;
    }
    if (!CBImageFiles::isWebAddress(address)) {
        CB_DEBUG("Not downloading an image from a non-web address: " + address);
        std::weak_ptr<CBSearchResultMovieOnline> weak = sharedRow();
        uint64_t generation = generation_;
        platform::MainQueue::async([weak, generation] {
            if (auto row = weak.lock(); row && row->generation_ == generation) row->imageDidArrive({}, false);
        });
        return;
    }
    // The progress line names the image from the moment it is asked for: a slow server leaves no "Idle" on
    // it while the add waits.
    if (auto progress = progressDelegate(); progress && k.progressText) {
        progress->setOneItemValue(k.progressText);
        progress->setOneItemProgress(0);
    }
    platform::net::HttpRequest request;
    request.url = address;
    request.timeoutSeconds = 30;
    request.maxBodyBytes = CBReplyLimits::kImageBytes;
    imageConnection_ = CBURLConnection::connectionWithRequest(request, sharedRow());
    imageConnection_->start();
}

void CBSearchResultMovieOnline::connectionDidReceiveResponse(CBURLConnection&, const platform::net::HttpResponse&) {
    // The text went up when the request started; the answer starts its bar.
    const Kind* kind = kindNumbered(coverType());
    if (!kind || !kind->progressText) return;
    if (auto progress = progressDelegate()) progress->setOneItemProgress(0);
}

void CBSearchResultMovieOnline::connectionDidUpdateProgress(CBURLConnection&, double fraction) {
    if (!kindNumbered(coverType())) return;
    if (auto progress = progressDelegate()) progress->setOneItemProgress(fraction);
}

void CBSearchResultMovieOnline::connectionDidFinishLoadingData(CBURLConnection& connection,
                                                               const std::vector<uint8_t>& data,
                                                               const std::optional<platform::net::HttpError>& error) {
    imageConnection_.reset();
    int64_t status = connection.response() ? connection.response()->status : 0;
    imageDidArrive(data, !error && status >= 200 && status <= 299);
}

void CBSearchResultMovieOnline::imageDidArrive(const std::vector<uint8_t>& data, bool ok) {
    const int64_t current = coverType();
    const Kind* kind = kindNumbered(current);
    if (!kind) return;
    if (!ok || data.empty()) {
        // Nothing usable came: no file is made, and the chain goes on with the next kind.
        CB_DEBUG("Error downloading cover type: " + std::to_string(current));
        if (!fetchFailure_) fetchFailure_ = "Image download failed";
        noteImageNotStored(addDescription().value_or("Untitled"), current, "It could not be downloaded.");
    } else if (std::optional<std::string> path = writeTemporary(data)) {
        madeFiles_.push_back(*path);
        kind->setLocal(*this, *path);
    } else {
        CBDebugger::addDebug("Error saving cover type: " + std::to_string(current));
        if (!fetchFailure_) fetchFailure_ = "Image could not be saved";
        noteImageNotStored(addDescription().value_or("Untitled"), current,
                           "It could not be written to the temporary folder.");
    }
    // The next kind after this one whose address is there and whose file is not.
    auto at = std::find_if(kKinds.begin(), kKinds.end(), [&](const Kind& k) { return k.kind == current; });
    for (++at; at != kKinds.end(); ++at) {
        if (at->kind == 1) continue;
        if (at->remote(*this) && !at->local(*this)) {
            startImage(at->kind);
            return;
        }
    }
    finishImages();
}

void CBSearchResultMovieOnline::finishImages() {
    fetchingWithDelegates_ = false;
    std::weak_ptr<CBSearchResultMovieOnline> weak = sharedRow();
    uint64_t generation = generation_;
    platform::MainQueue::async([weak, generation] {
        OnlinePtr row = weak.lock();
        if (!row || row->generation_ != generation) return;
        if (auto progress = row->progressDelegate()) progress->didFinishDownloading(row);
    });
}

void CBSearchResultMovieOnline::removeDownloadedFiles() {
    for (const std::string& path : madeFiles_) removeFile(path);
    madeFiles_.clear();
    for (const Kind& kind : kKinds) {
        std::optional<std::string> local = kind.local(*this);
        if (local && !fs::exists(*local)) kind.setLocal(*this, std::nullopt);
    }
}

void CBSearchResultMovieOnline::setNewFrontCover(const std::string& path) {
    if (!detailXML()) return;
    auto parsed = XmlDocument::parse(*detailXML());
    if (!parsed) return;
    std::string address = fileAddress(path);
    if (XmlNode front = parsed.document->firstXPath(frontCoverXPath())) {
        front.setText(address);
    } else if (XmlNode item = parsed.document->firstXPath(itemXPath())) {
        item.prependChild("coverfront", address);
    } else {
        return;
    }
    userFrontCover_ = path;
    setNewFrontCoverWasSet(true);
    setDetailXML(parsed.document->serialise());
}

// ---- Box sets ----

bool CBSearchResultMovieOnline::isBoxsetDetails() const {
    if (!detailXML()) return false;
    auto parsed = XmlDocument::parse(*detailXML());
    return parsed && isDetailsScript(*parsed.document, "movieinfo/boxset/script");
}

std::vector<std::string> CBSearchResultMovieOnline::imageAddressesOfDetails() const {
    std::vector<std::string> out;
    if (!detailXML()) return out;
    auto parsed = XmlDocument::parse(*detailXML());
    if (!parsed) return out;
    // An item keeps the last image of each kind its element names, so only those are fetched; the rest of a
    // reply naming hundreds would be downloaded and held for nothing.
    std::vector<std::pair<XmlNode, std::string>> kept;  // (item element, kind), in document order
    std::map<std::pair<_xmlNode*, std::string>, std::string> lastOf;
    for (const XmlNode& node : parsed.document->xpath("//coverfront|//coverback|//poster|//backdropurl")) {
        std::pair<_xmlNode*, std::string> key{node.parent().raw(), node.name()};
        if (lastOf.find(key) == lastOf.end()) kept.emplace_back(node.parent(), node.name());
        lastOf[key] = node.text();
    }
    std::set<std::string> seen;
    for (const auto& [element, kind] : kept) {
        const std::string& address = lastOf[{element.raw(), kind}];
        if (!CBImageFiles::isWebAddress(address) || !seen.insert(address).second) continue;
        if (out.size() == kMaxImagesOfDetails) {
            CB_DEBUG("The details name more than " + std::to_string(kMaxImagesOfDetails) +
                     " images; the rest are left out");
            break;
        }
        out.push_back(address);
    }
    return out;
}

// ---- Archive ----

void CBSearchResultMovieOnline::encodeWithCoder(Value::Dictionary& archive) const {
    archive["resultDetails"] = Value(resultDetails());
    archive["isLoaded"] = Value(isLoaded());
    archive["isChecked"] = Value(isChecked());
    archive["queryType"] = Value(static_cast<int64_t>(queryType()));
    archive["detailXML"] = optionalText(detailXML());
    archive["returnCode"] = Value(static_cast<int64_t>(returnCode()));
    archive["isLoadingCell"] = Value(isLoadingCell());
    if (auto* placeholder = dynamic_cast<const CBSearchResultMovieOnline*>(loadingChild().get())) {
        Value::Dictionary child;
        placeholder->encodeWithCoder(child);
        archive["loadingChild"] = Value(std::move(child));
    }
    archive["loadingFailed"] = Value(loadingFailed());
    archive["shouldHideCheckBox"] = Value(shouldHideCheckBox());
    Value::Array children;
    for (const Ptr& child : this->children()) {
        auto* row = dynamic_cast<const CBSearchResultMovieOnline*>(child.get());
        if (!row) continue;
        Value::Dictionary entry;
        row->encodeWithCoder(entry);
        children.push_back(Value(std::move(entry)));
    }
    archive["children"] = Value(std::move(children));
    archive["hasChildren"] = Value(hasChildren());
    archive["isLeaf"] = Value(isLeaf());
    archive["childrenCount"] = Value(childrenCount());
    archive["remotePreviewArt"] = optionalText(remotePreviewArt());
    archive["remoteMoviePoster"] = optionalText(remoteMoviePoster());
    archive["remoteBackdrop"] = optionalText(remoteBackdrop());
    archive["remoteFrontCover"] = optionalText(remoteFrontCover());
    archive["remoteBackCover"] = optionalText(remoteBackCover());
    archive["remoteSeriesBackdrop"] = optionalText(remoteSeriesBackdrop());
    archive["kwoID"] = optionalText(kwoID());
    archive["collectibleHandlesResultXML"] = Value(collectibleHandlesResultXML());
    // The editions are the row's children: the archive names them by their place among the children.
    Value::Array media;
    for (const MoviePtr& edition : this->media()) {
        auto at = std::find(this->children().begin(), this->children().end(), edition);
        if (at != this->children().end()) media.push_back(Value(static_cast<int64_t>(at - this->children().begin())));
    }
    archive["media"] = Value(std::move(media));
    if (regionIDs()) {
        Value::Array ids;
        for (const std::string& id : *regionIDs()) ids.push_back(Value(id));
        archive["regionIDs"] = Value(std::move(ids));
    }
    if (regionFilter()) {
        Value::Array filter;
        for (int64_t region : *regionFilter()) filter.push_back(Value(region));
        archive["regionFilter"] = Value(std::move(filter));
    }
}

OnlinePtr CBSearchResultMovieOnline::initWithCoder(const Value::Dictionary& archive) {
    staticClassInfo();
    auto row = std::make_shared<CBSearchResultMovieOnline>();
    Value details = valueOf(archive, "resultDetails");
    if (details.isDictionary()) row->setResultDetails(details.dictionary());
    row->setIsLoaded(valueOf(archive, "isLoaded").boolValue());
    row->setIsChecked(valueOf(archive, "isChecked").boolValue());
    row->setQueryType(static_cast<CBQueryType>(static_cast<int32_t>(valueOf(archive, "queryType").integerValue())));
    row->setDetailXML(textOf(archive, "detailXML"));
    row->setReturnCode(static_cast<int32_t>(valueOf(archive, "returnCode").integerValue()));
    row->setIsLoadingCell(valueOf(archive, "isLoadingCell").boolValue());
    Value placeholder = valueOf(archive, "loadingChild");
    if (placeholder.isDictionary()) {
        OnlinePtr child = initWithCoder(placeholder.dictionary());
        child->setParent(row);
        row->setLoadingChild(child);
    }
    row->setLoadingFailed(valueOf(archive, "loadingFailed").boolValue());
    row->setShouldHideCheckBox(valueOf(archive, "shouldHideCheckBox").boolValue());
    List children;
    Value childList = valueOf(archive, "children");
    if (childList.isArray()) {
        for (const Value& entry : childList.array())
            if (entry.isDictionary()) children.push_back(initWithCoder(entry.dictionary()));
    }
    row->setChildren(children);
    row->setHasChildren(valueOf(archive, "hasChildren").boolValue());
    row->setIsLeaf(valueOf(archive, "isLeaf").boolValue());
    row->setChildrenCount(valueOf(archive, "childrenCount").integerValue());
    row->setRemotePreviewArt(textOf(archive, "remotePreviewArt"));
    row->setRemoteMoviePoster(textOf(archive, "remoteMoviePoster"));
    row->setRemoteBackdrop(textOf(archive, "remoteBackdrop"));
    row->setRemoteFrontCover(textOf(archive, "remoteFrontCover"));
    row->setRemoteBackCover(textOf(archive, "remoteBackCover"));
    row->setRemoteSeriesBackdrop(textOf(archive, "remoteSeriesBackdrop"));
    row->setKwoID(textOf(archive, "kwoID"));
    row->setCollectibleHandlesResultXML(valueOf(archive, "collectibleHandlesResultXML").boolValue());
    std::vector<MoviePtr> media;
    Value mediaList = valueOf(archive, "media");
    if (mediaList.isArray()) {
        for (const Value& index : mediaList.array()) {
            int64_t at = index.integerValue();
            if (at < 0 || static_cast<size_t>(at) >= children.size()) continue;
            if (auto edition = std::dynamic_pointer_cast<CBSearchResultMovie>(children[static_cast<size_t>(at)]))
                media.push_back(edition);
        }
    }
    row->setMedia(std::move(media));
    Value ids = valueOf(archive, "regionIDs");
    if (ids.isArray()) {
        std::vector<std::string> list;
        for (const Value& id : ids.array()) list.push_back(id.stringValue());
        row->setRegionIDs(std::move(list));
    }
    Value filter = valueOf(archive, "regionFilter");
    if (filter.isArray()) {
        std::vector<int64_t> list;
        for (const Value& region : filter.array()) list.push_back(region.integerValue());
        row->setRegionFilter(std::move(list));
    }
    row->setRetrieved(row->detailXML().has_value());
    if (std::optional<bool> exists = resultExistsInDatabase(*row)) row->setExistsInDatabase(*exists);
    return row;
}

}  // namespace trovex
