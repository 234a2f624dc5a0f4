/*
 * Builds the XML requests for movie searches, turns them into query URLs and turns the replies
 * into result rows or updated items. A request goes from requestTextForType through wrapRequest,
 * which adds the header, to urlForRequestText, which encodes it as the q parameter. List replies
 * are read by an installable parser that all searches share behind a mutex, while details and
 * update replies can be wrapped here as a single row. The search by on-line id replaces only the
 * request step, and the rating batch skips result rows and writes into its collectibles. Property
 * registration matters too, since newSearchWithType fills a search by key.
 */
#include "core/online/CBSearchMovie.h"

#include <map>
#include <mutex>

#include "core/model/CBCollectible.h"
#include "core/model/CBWebTraffic.h"
#include "core/model/EscapedStrings.h"
#include "core/moviemodel/CBSearchResultMovie.h"
#include "core/online/CBOnlineAddresses.h"
#include "core/support/CBDebugger.h"
#include "platform/NamedOperations.h"
#include "platform/UserDefaults.h"
#include "platform/net/HttpClient.h"
#include "platform/xml/XmlDocument.h"

namespace trovex {

using platform::Value;

namespace {

// Guards installedParser(): both the setter and the reader take this lock before touching the
// function object.
std::mutex& parserMutex() {
    static std::mutex mutex;
    return mutex;
}
// Being function-local, the parser is constructed on first use, so it can be installed at any
// point, even during static initialisation elsewhere. It starts empty, which searchResultsFromXML
// treats as no parser.
CBSearchMovie::ResultListParser& installedParser() {
    static CBSearchMovie::ResultListParser parser;
    return parser;
}

// The content goes in as it is, which lets calls nest. Free text therefore has to be escaped by
// the caller before it gets here.
std::string element(std::string_view name, std::string_view content) {
    return "<" + std::string(name) + ">" + std::string(content) + "</" + std::string(name) + ">";
}

int64_t integerDefault(const char* key) { return platform::UserDefaults::standard().integerForKey(key); }

}  // namespace

// The keys registered here are the names that newSearchWithType can use in its parameters. The
// setters are bound rather than the fields, so setting "barcode" or "imdb" by key runs the same
// reset check as a direct call.
const platform::ClassInfo& CBSearchMovie::staticClassInfo() {
    static const platform::ClassInfo& info =
        platform::ClassInfo::define("CBSearchMovie", &CBSearch::staticClassInfo(), [](platform::ClassInfo& c) {
            c.factory<CBSearchMovie>();
            c.property("title", &CBSearchMovie::title, &CBSearchMovie::setTitle);
            c.property("language", &CBSearchMovie::language, &CBSearchMovie::setLanguage);
            c.property("kwoMovieID", &CBSearchMovie::kwoMovieID, &CBSearchMovie::setKwoMovieID);
            c.property("barcode", &CBSearchMovie::barcode, &CBSearchMovie::setBarcode);
            c.property("imdb", &CBSearchMovie::imdb, &CBSearchMovie::setImdb);
            c.property("kwoMediaID", &CBSearchMovie::kwoMediaID, &CBSearchMovie::setKwoMediaID);
        });
    return info;
}

const platform::ClassInfo& CBSearchMovieByKWOID::staticClassInfo() {
    static const platform::ClassInfo& info =
        platform::ClassInfo::define("CBSearchMovieByKWOID", &CBSearchMovie::staticClassInfo(),
                                    [](platform::ClassInfo& c) { c.factory<CBSearchMovieByKWOID>(); });
    return info;
}

const platform::ClassInfo& CBIMDbRatingSearch::staticClassInfo() {
    static const platform::ClassInfo& info =
        platform::ClassInfo::define("CBIMDbRatingSearch", &CBSearch::staticClassInfo(),
                                    [](platform::ClassInfo& c) { c.factory<CBIMDbRatingSearch>(); });
    return info;
}

CBSearchMovie::CBSearchMovie() = default;

// The concrete class must be chosen before anything is set, because type 51 needs the overridden
// request methods of CBSearchMovieByKWOID. Status and query type come before the parameters.
std::shared_ptr<CBSearchMovie> CBSearchMovie::newSearchWithType(CBQueryType queryType,
                                                                const Value::Dictionary& parameters) {
    std::shared_ptr<CBSearchMovie> search = static_cast<int32_t>(queryType) == 51
                                                ? std::make_shared<CBSearchMovieByKWOID>()
                                                : std::make_shared<CBSearchMovie>();
    search->setSearchStatus("Not Searched");
    search->setQueryType(queryType);
    for (const auto& [key, value] : parameters) search->setValueForKey(value, key);
    return search;
}

std::string CBSearchMovie::description() const {
    // An empty field shows as an underscore, so the three positions stay recognisable in a log: a
    // search with only the title Alien ends in "(_ - _ - Alien)".
    auto shown = [](const std::string& text) { return text.empty() ? std::string("_") : text; };
    return className() + " (" + shown(barcode_) + " - " + shown(imdb_) + " - " + shown(title_) + ")";
}

std::string CBSearchMovie::typedRequest() const {
    std::string text;
    for (const std::string* part : {&title_, &barcode_, &imdb_}) {
        if (part->empty()) continue;
        // The separator depends on what has been collected so far, not on the position, so a
        // missing part leaves no stray comma: title "Alien", no barcode and number "tt1" give
        // "Alien, tt1".
        if (!text.empty()) text += ", ";
        text += *part;
    }
    return text;
}

std::string CBSearchMovie::getPreferredLanguage() {
    // Values outside 1 to 4, 0 included, fall through to English.
    switch (integerDefault("kSearchPreferencesDataLanguage")) {
        case 1: return "nl";
        case 2: return "es";
        case 3: return "fr";
        case 4: return "de";
        default: return "en";
    }
}

// For requests whose filter holds nothing but the adult switch. The list search builds a longer
// filter of its own in requestTextForType.
std::string CBSearchMovie::adultFilter() {
    return element("filter", element("showadult", std::to_string(integerDefault("kSearchPreferencesShowAdult"))));
}

// dataContent must already be well-formed and escaped, since it is inserted unchanged. The header
// call appends to text, so it has to stay between the opening root tag and the data element.
std::string CBSearchMovie::wrapRequest(std::string_view action, const std::string& dataContent) const {
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<vantoria>";
    composeCoreV2XMLHeader(text, action);
    text += "<data>" + dataContent + "</data></vantoria>";
    return text;
}

// Returns nullopt when the text cannot be encoded. Percent-encoding comes last, because the
// encoded text has to survive as one query parameter.
std::optional<std::string> CBSearchMovie::urlForRequestText(const std::string& text) {
    std::optional<std::string> encoded = CBString::mangledString(text);
    if (!encoded) return std::nullopt;
    std::string base = CBOnlineAddresses::searchURL();
    if (CBDebugger::isEnabled()) {
        // The encoded text carries the account's digest: the log gets only its length.
        CB_DEBUG(base + "?q=(" + std::to_string(encoded->size()) + " characters)");
        CB_DEBUG(loggableRequestText(text));
    }
    return base + "?q=" + platform::net::HttpClient::percentEncode(*encoded);
}

std::optional<std::string> CBSearchMovie::requestTextForType(CBQueryType queryType) const {
    std::string lang = element("lang", getPreferredLanguage());
    switch (static_cast<int32_t>(queryType)) {
        // These three types send the same request, which identifies the edition by movie id and
        // media id. The type makes a difference again when the reply is read in
        // searchResultsFromXML.
        case 5:
        case 6:
        case 8:
            return wrapRequest(
                "detail", lang +
                              element("detail", element("id", EscapedStrings::escapedXMLString(kwoMovieID_)) +
                                                    element("media", EscapedStrings::escapedXMLString(kwoMediaID_))) +
                              adultFilter());
        case 7:
        case 15: {
            int64_t tv = integerDefault("kSearchPreferencesShowTVSeries");
            int64_t movies = integerDefault("kSearchPreferencesShowMovies");
            int64_t boxsets = integerDefault("kSearchPreferencesShowBoxsets");
            // The order of the two overrides matters, as the later one wins. With a barcode, type
            // 15 sends 1 for all three switches even if the preferences hold 0. The same search
            // from a link window, or as type 7, sends 0 for all three.
            if (!barcode_.empty() || !imdb_.empty()) tv = movies = boxsets = 1;
            std::shared_ptr<CBSearchDelegate> owner = delegate();
            if (static_cast<int32_t>(queryType) == 7 || (owner && owner->isLinkWindow())) tv = movies = boxsets = 0;
            // Text typed by the user goes through the CDATA variant of the escaping, whereas the
            // ids in the detail request use plain XML escaping.
            std::string query = element("title", EscapedStrings::cdataEscapedXMLString(title_)) +
                                element("barcode", EscapedStrings::cdataEscapedXMLString(barcode_)) +
                                element("imdbnr", EscapedStrings::cdataEscapedXMLString(imdb_));
            std::string filter = element("showadult", std::to_string(integerDefault("kSearchPreferencesShowAdult"))) +
                                 element("tvseries", std::to_string(tv)) + element("movies", std::to_string(movies)) +
                                 element("boxsets", std::to_string(boxsets));
            // An IMDb number decides the action even when a title or barcode is also set; all
            // three still travel in the query.
            return wrapRequest(imdb_.empty() ? "search" : "imdbsearch",
                               lang + element("query", query) + element("filter", filter));
        }
        case 16: return wrapRequest("toplist", lang);
        case 18: return wrapRequest("newreleases", lang + adultFilter());
        // Type 51 also ends here for this class; CBSearchMovieByKWOID answers it through its
        // override.
        default: return std::nullopt;
    }
}

std::optional<std::string> CBSearchMovie::makeCoreV2QueryForType(CBQueryType queryType) {
    std::optional<std::string> text = requestTextForType(queryType);
    if (!text) return std::nullopt;
    return urlForRequestText(*text);
}

// Passing an empty function removes the parser again, and replies then take the branches without
// one.
void CBSearchMovie::setResultListParser(ResultListParser parser) {
    std::lock_guard lock(parserMutex());
    installedParser() = std::move(parser);
}

CBSearchResult::List CBSearchMovie::searchResultsFromXML(const std::string& xml, CBQueryType queryType,
                                                         const std::shared_ptr<CBSearch>& owner) {
    CBSearchResult::List results;
    int32_t type = static_cast<int32_t>(queryType);
    ResultListParser parser;
    {
        // The parser is copied under the lock and called after its release. A slow parser thus
        // doesn't block other threads, and one that installs a different parser doesn't deadlock
        // on this non-recursive mutex.
        std::lock_guard lock(parserMutex());
        parser = installedParser();
    }
    if (parser) {
        results = parser(xml, queryType, owner);
        if (results.size() > kMaxResults) results.resize(kMaxResults);
    } else if (type == 6 || type == 8) {
        // A details or update reply is one row holding the whole reply.
        auto row = std::make_shared<CBSearchResultMovie>();
        row->setQueryType(queryType);
        row->setDetailXML(xml);
        row->setIsLoaded(true);
        row->setRetrieved(true);
        // A reply that doesn't parse still gives its row with the raw XML; only the script flag is
        // left untouched. If there are several script nodes, the last one decides.
        if (auto parsed = platform::xml::XmlDocument::parse(xml)) {
            std::vector<platform::xml::XmlNode> scripts = parsed.document->xpath("movieinfo/boxset/script");
            row->setCollectibleHandlesResultXML(!scripts.empty() && scripts.back().text() == "details");
        }
        results.push_back(row);
    } else {
        CB_DEBUG("No result list parser is installed; the reply gives no results");
    }
    // With includeMedia set, the caller gets the first row's children in place of the row itself,
    // and an empty list if it has none. The list is copied because children refers into a row that
    // results may be the last to hold.
    if (includeMedia_ && !results.empty()) {
        const CBSearchResult::List& children = results.front()->children();
        return CBSearchResult::List(children.begin(), children.end());
    }
    return results;
}

void CBSearchMovie::resetQueueSearch() {
    CBSearch::resetQueueSearch();
    // Set after the base reset, so that whatever type the search had before, it goes back into the
    // queue as a plain search.
    setQueryType(CBQueryType::Search);
}

void CBSearchMovie::setBarcode(std::string v) {
    // Assigning the same value must not count as a change, or it would reset a search that is
    // still valid. The new value is stored before the reset, and the reset happens only once the
    // search is marked as decoded.
    if (v == barcode_) return;
    barcode_ = std::move(v);
    if (isDecoded()) resetSearch(true);
}

void CBSearchMovie::setImdb(std::string v) {
    if (v == imdb_) return;
    imdb_ = std::move(v);
    if (isDecoded()) resetSearch(true);
}

// The status is compared as text, so this depends on the exact wording "No Results".
bool CBSearchMovie::canSubmitMissing() const { return searchStatus() == "No Results" && !barcode_.empty(); }

// Only a search of type Search that has an IMDb number refuses new criteria.
bool CBSearchMovie::canCriteriaBeUpdated() const { return queryType() != CBQueryType::Search || imdb_.empty(); }

// Automatic checking needs an exact match found by barcode in a plain search. Results that aren't
// movie rows are refused, while a movie without a category detail passes, since an absent value
// differs from "boxset".
bool CBSearchMovie::canAutoCheckResult(const CBSearchResult& result) const {
    if (!isExactMatch() || queryType() != CBQueryType::Search || barcode_.empty()) return false;
    const auto* movie = dynamic_cast<const CBSearchResultMovie*>(&result);
    // A box set found by its barcode is left for the user to choose: its movies or the set as one item.
    return movie != nullptr && !movie->isExactBoxsetMatch() &&
           result.detail("category") != std::optional<std::string>("boxset");
}

// The keys must stay in step with initWithCoder, which reads the same names back.
void CBSearchMovie::encodeWithCoder(Value::Dictionary& archive) const {
    CBSearch::encodeWithCoder(archive);
    archive["title"] = Value(title_);
    archive["language"] = Value(language_);
    archive["kwoMovieID"] = Value(kwoMovieID_);
    archive["barcode"] = Value(barcode_);
    archive["imdb"] = Value(imdb_);
    archive["updateType"] = Value(updateType_);
    archive["kwoMediaID"] = Value(kwoMediaID_);
    archive["regionID"] = Value(static_cast<int64_t>(regionID_));
}

void CBSearchMovie::initWithCoder(const Value::Dictionary& archive,
                                  const std::shared_ptr<CBSearchDelegate>& addController) {
    CBSearch::initWithCoder(archive, addController);
    // A missing key and a null value both read as an empty string, so archives lacking some of
    // these keys still load.
    auto text = [&](const char* key) {
        auto it = archive.find(key);
        return it == archive.end() || it->second.isNull() ? std::string() : it->second.stringValue();
    };
    title_ = text("title");
    language_ = text("language");
    kwoMovieID_ = text("kwoMovieID");
    setBarcode(text("barcode"));
    setImdb(text("imdb"));
    updateType_ = text("updateType");
    kwoMediaID_ = text("kwoMediaID");
    auto region = archive.find("regionID");
    // A missing region gives 1, the same as the field's initial value.
    regionID_ = region == archive.end() ? 1 : static_cast<int32_t>(region->second.integerValue());
    // Comes after the fields are restored, because setBarcode and setImdb reset the search once
    // this flag is on.
    setIsDecoded(true);
}

// ---- One movie by its on-line id ----

CBSearchMovieByKWOID::CBSearchMovieByKWOID() { setAutoExpand(false); }

// The type is ignored, so text is returned for every type. The getmedia switch goes together with
// searchResultsFromXML, which hands out the first row's children when includeMedia is set.
std::optional<std::string> CBSearchMovieByKWOID::requestTextForType(CBQueryType) const {
    std::string content = element("lang", getPreferredLanguage()) +
                          element("result", element("id", EscapedStrings::escapedXMLString(kwoMovieID())) +
                                                element("getmedia", includeMedia() ? "1" : "0")) +
                          adultFilter();
    return wrapRequest("result", content);
}

std::optional<std::string> CBSearchMovieByKWOID::makeCoreV2QueryForType(CBQueryType queryType) {
    // Dereferencing without a check relies on requestTextForType above never returning nullopt.
    return urlForRequestText(*requestTextForType(queryType));
}

// ---- Rating batch ----

std::string CBIMDbRatingSearch::requestText() const {
    std::string list;
    // Empty ids are left out, so ids "12", "" and "7" give two movieid elements.
    for (const std::string& id : movieIDs_)
        if (!id.empty()) list += element("movieid", EscapedStrings::escapedXMLString(id));
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<vantoria>";
    composeCoreV2XMLHeader(text, "imdbupdate");
    text += "<data>" + element("movielist", list) + "</data></vantoria>";
    return text;
}

std::optional<std::string> CBIMDbRatingSearch::makeCoreV2QueryForType(CBQueryType) {
    std::optional<std::string> encoded = CBString::mangledString(requestText());
    if (!encoded) return std::nullopt;
    return CBOnlineAddresses::searchURL() + "?q=" + platform::net::HttpClient::percentEncode(*encoded);
}

void CBIMDbRatingSearch::updateCollectible() {
    // The counters restart before any early return, so hasBeenUpdated speaks of the latest call
    // only, and an absent or unreadable reply reports no update.
    didUpdateRatingCount_ = 0;
    didUpdateVotesCount_ = 0;
    if (!resultXML()) return;
    auto parsed = platform::xml::XmlDocument::parse(*resultXML());
    if (!parsed) {
        CBDebugger::addDebug("Error parsing XML: " + parsed.error);
        return;
    }
    std::vector<platform::xml::XmlNode> movies = parsed.document->xpath("vantoria/data/movielist/movie");
    if (movies.empty()) return;

    // The items by on-line id, looked up once rather than filtered per reply node.
    std::multimap<std::string, std::shared_ptr<CBCollectible>> byID;
    // A multimap, because several items can carry the same on-line id and each of them should get
    // the new values. Null items and items without an id are skipped.
    for (const auto& item : collectibles_) {
        if (!item) continue;
        Value id = item->valueForKey("KWOID");
        if (!id.isNull()) byID.emplace(id.stringValue(), item);
    }
    // Takes the last match, and nullopt when the node is absent, which lets the loop below leave
    // that field of the item alone.
    auto lastText = [](const platform::xml::XmlNode& node, const char* path) -> std::optional<std::string> {
        std::vector<platform::xml::XmlNode> found = node.xpath(path);
        if (found.empty()) return std::nullopt;
        return found.back().text();
    };
    for (const platform::xml::XmlNode& movie : movies) {
        std::optional<std::string> id = lastText(movie, "movieid");
        if (!id) continue;
        std::optional<std::string> rating = lastText(movie, "imdb/rating");
        std::optional<std::string> votes = lastText(movie, "imdb/votes");
        // An id that no item carries gives an empty range, so that reply node changes nothing.
        auto [begin, end] = byID.equal_range(*id);
        for (auto it = begin; it != end; ++it) {
            CBCollectible& item = *it->second;
            bool changed = false;
            if (votes) {
                // Votes are compared as numbers and ratings as text: a stored "7.5" and a reply of
                // "7.50" count as a change. The counters count items, so two items sharing an id
                // and both getting new votes add 2.
                int64_t count = Value(*votes).integerValue();
                if (item.valueForKey("imdbVotes").integerValue() != count) {
                    item.setValueForKey(Value(count), "imdbVotes");
                    ++didUpdateVotesCount_;
                    changed = true;
                }
            }
            if (rating) {
                Value current = item.valueForKey("ImdbRating");
                if (current.isNull() || current.stringValue() != *rating) {
                    item.setValueForKey(Value(*rating), "ImdbRating");
                    ++didUpdateRatingCount_;
                    changed = true;
                }
            }
            // Runs once per matching reply node even if both values changed, and not at all if
            // neither did, so an unchanged item keeps its edit date.
            if (changed) item.updateLastEditDate();
        }
    }
}

}  // namespace trovex
