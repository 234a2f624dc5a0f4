// The movie document's add of on-line results: box sets, and the movie's duplicate and link tests.
#include "core/document/CBApplicationDelegate.h"
#include "core/document/CBMovieDocument.h"
#include "core/model/CBItem.h"
#include "core/model/CBModelEnvironment.h"
#include "core/model/CBSearchResult.h"
#include "core/model/EscapedStrings.h"
#include "core/moviemodel/CBBoxset.h"
#include "core/moviemodel/CBMovie.h"
#include "core/support/CBDebugger.h"
#include "platform/store/FetchRequest.h"
#include "platform/xml/XmlDocument.h"

namespace trovex {

using platform::Predicate;
using platform::Value;

namespace {

// A detail the result lacks reads as an empty string, so the duplicate and link tests below treat
// absent and empty alike.
std::string searchResultDetail(const CBSearchResult& result, std::string_view key) {
    return result.detail(key).value_or(std::string());
}

// A stored movie the person would call the same: the title, or a barcode that is not empty. An empty title names
// no movie (a result without one would otherwise be "the same" as every stored movie without one).
std::optional<Predicate> sameMovie(const std::string& title, const std::string& barcode) {
    // Both empty gives no predicate at all, which callers must read as "no match" and not as "no
    // restriction". With a title and a barcode, either one matching is enough.
    if (title.empty())
        return barcode.empty() ? std::nullopt : Predicate::parse("UPC != '' AND UPC == %@", {Value(barcode)});
    return barcode.empty()
               ? Predicate::parse("Title == %@", {Value(title)})
               : Predicate::parse("Title == %@ OR (UPC != '' AND UPC == %@)", {Value(title), Value(barcode)});
}

}  // namespace

// A plain text search, done before any parsing: the three tags must follow one another with no
// white space between them. confirmDuplicateParts and insertResult both branch on this test, so
// the same details are a box set to both or to neither.
bool CBMovieDocument::isExactBoxsetSearchResult(std::string_view detailXML) {
    return detailXML.find("<movieinfo><boxset><script>details</script>") != std::string_view::npos;
}

// Counts matches in the store's context instead of fetching them. The collection term is added
// only when there is one; otherwise the movies of the whole database are considered.
bool CBMovieDocument::anyRootItemMatches(const Predicate& predicate) {
    std::vector<Predicate> terms{predicate};
    if (std::optional<Predicate> collection = CBModelEnvironment::collectionPredicate()) terms.push_back(*collection);
    return managedObjectContext()->countForFetchRequest(
               platform::FetchRequest("Movie", Predicate::andPredicate(terms))) > 0;
}

bool CBMovieDocument::equivalentInDatabase(const CBSearchResult* result) {
    if (!result) return false;
    const std::string title = searchResultDetail(*result, "title");
    std::optional<Predicate> same = sameMovie(title, searchResultDetail(*result, "barcode"));
    return same && anyRootItemMatches(*same);
}

bool CBMovieDocument::resultExistsInDatabase(const CBSearchResult* result) {
    if (!result || !result->kwoID()) return false;
    const Value kwoID(*result->kwoID());
    const std::string mediaID = searchResultDetail(*result, "kwoMediaID");
    // The order of the cases matters. A media id of "12" is an edition and must match on both ids,
    // even for a popular result. An empty id, "0" or "-1" falls through: a popular result then
    // matches any stored movie with its on-line id, another only a movie-level one.
    std::optional<Predicate> linked;
    if (!mediaID.empty() && Value(mediaID).integerValue() > 0)
        linked = Predicate::parse("KWOID == %@ AND KwoMediaID == %@", {kwoID, Value(mediaID)});
    else if (result->isPopular())
        linked = Predicate::parse("KWOID == %@", {kwoID});
    else
        linked = Predicate::parse("KWOID == %@ AND (KwoMediaID == '0' OR KwoMediaID == '-1')", {kwoID});
    return linked && anyRootItemMatches(*linked);
}

// Asks its questions before anything is inserted and leaves the answers in declinedBoxsetMovies_,
// which insertResult reads. The set is cleared first, even on the early returns, so that positions
// declined for an earlier box set cannot drop movies from this one.
bool CBMovieDocument::confirmDuplicateParts(CBSearchResult& result) {
    declinedBoxsetMovies_.clear();
    const std::string details = result.detailXML().value_or(std::string());
    if (result.addBoxsetAsMovie() || !isExactBoxsetSearchResult(details)) return true;
    platform::xml::XmlParseResult parsed = platform::xml::XmlDocument::parse(details);
    if (!parsed.document) return true;  // the insert says it
    std::vector<platform::xml::XmlNode> members = parsed.document->xpath("//movieinfo/movielist/movie");
    // Movies are asked about in document order, from the same node list insertResult walks. Index
    // 0 is stored as position 1 because insertResult counts its ranks from 1; the two numberings
    // must stay in step.
    for (size_t i = 0; i < members.size(); ++i) {
        const std::string title = members[i].xpathString("string(title)").value_or("");
        const std::string barcode = members[i].xpathString("string(upc)").value_or("");
        std::optional<Predicate> same = sameMovie(title, barcode);
        if (!same || !anyRootItemMatches(*same)) continue;
        if (!confirmDuplicate("\"" + title +
                              "\" of this box set already exists in your collection. Would you like to add it anyway?"))
            declinedBoxsetMovies_.insert(static_cast<int64_t>(i) + 1);
    }
    // Nothing left to add is a declined add.
    return declinedBoxsetMovies_.size() < members.size() || members.empty();
}

// Details that are no exact box set go to the base class untouched. For a box set, loadMovie does
// the insertion for both choices: once for the whole set, or once per listed movie that was not
// declined.
CBAddOutcome CBMovieDocument::insertResult(CBSearchResult& result) {
    const std::string details = result.detailXML().value_or(std::string());
    if (!isExactBoxsetSearchResult(details)) return CBDocument::insertResult(result);
    platform::xml::XmlParseResult parsed = platform::xml::XmlDocument::parse(details);
    if (!parsed.document) {
        CB_DEBUG("The box set's details are not XML; nothing is added");
        return CBAddOutcome::NotParsed;
    }
    const platform::xml::XmlDocument& xml = *parsed.document;
    bool anyLoaded = false;
    // Inserts one movie from a node of the details; it stays only when it loaded.
    auto loadMovie = [&](const platform::xml::XmlNode& node, const std::function<void(CBMovie&)>& beforeCheck) {
        // The item is inserted before its details are read, so each path below has to end in
        // either deleteFailedItem or acceptAddedItem. A new collectible that is no CBMovie is
        // skipped.
        auto movie = std::dynamic_pointer_cast<CBMovie>(insertNewCollectible());
        if (!movie) return;
        const bool loaded = movie->loadWithSearchResult(result, node, true);
        movie->updateSearchField();
        // Runs whether or not the load succeeded, so the callback may be handed a movie that is
        // deleted right afterwards.
        if (beforeCheck) beforeCheck(*movie);
        if (!loaded) {
            deleteFailedItem(*movie);
            return;
        }
        // Field defaults are set only once the movie has loaded, after the on-line details and the
        // box set's properties are in place.
        movie->setFieldDefaults();
        acceptAddedItem(*movie);
        anyLoaded = true;
    };

    if (result.addBoxsetAsMovie()) {
        // The whole-set entry is loaded only when it carries a bpmovieid; otherwise nothing is
        // inserted and the outcome is LoadFailed.
        platform::xml::XmlNode entry = xml.firstXPath("//movieinfo/boxset/boxsetmovie");
        if (entry && xml.firstXPath("//movieinfo/boxset/boxsetmovie/bpmovieid")) loadMovie(entry, nullptr);
        // The choice holds for one add: it is reset even when nothing loaded, so adding the same
        // result again takes the movie list unless the choice is made anew.
        result.setAddBoxsetAsMovie(false);
    } else {
        const platform::xml::XmlNode boxsetNode = xml.firstXPath("//movieinfo/boxset");
        const std::string name = EscapedStrings::stringByDecodingHTMLEntities(
            xml.xpathString("//movieinfo/boxset/displayname").value_or(""));
        // Tells a box set made by the look-up below from one that was already stored. Only a new
        // one may be deleted at the end, as an existing one can hold other movies.
        bool madeBoxset = false;
        auto boxset = std::dynamic_pointer_cast<CBBoxset>(CBItem::objectWithEntityName(
            "Boxset", "DisplayName", Value(name), managedObjectContext().get(), true, &madeBoxset));
        if (boxset) {
            boxset->parseBoxsetFromSearchXML(boxsetNode);
            boxset->fetchCoversFromSearchXML(boxsetNode);
        }
        int64_t rank = 0;
        for (const platform::xml::XmlNode& node : xml.xpath("//movieinfo/movielist/movie")) {
            // The rank advances before the declined test, so the movies added keep their place in
            // the set: with the second of four declined, the ranks are 1, 3 and 4.
            const int64_t thisRank = ++rank;
            if (declinedBoxsetMovies_.count(thisRank)) continue;
            loadMovie(node, [&](CBMovie& movie) {
                movie.addPropertiesFromBoxsetSearchXML(boxsetNode);
                if (boxset) movie.setBoxset(boxset.get());
                movie.setBoxsetRank(thisRank);
            });
        }
        // A box set made for this result alone goes again when none of its movies loaded.
        if (boxset && madeBoxset && !anyLoaded) managedObjectContext()->deleteObject(*boxset);
    }
    markResultAdded(result);
    // One loaded movie is enough for Added, even if others of the set failed.
    return anyLoaded ? CBAddOutcome::Added : CBAddOutcome::LoadFailed;
}

}  // namespace trovex
