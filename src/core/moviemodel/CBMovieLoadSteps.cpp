// The steps around a movie's load from XML: the filter that runs before the parsing keys are applied, the
// step that reads a box-set details reply, and the change test.

#include "core/moviemodel/CBBoxset.h"
#include "core/moviemodel/CBDisc.h"
#include "core/moviemodel/CBEpisode.h"
#include "core/moviemodel/CBMovie.h"
#include "core/moviemodel/CBMovieParsing.h"
#include "platform/xml/XmlDocument.h"

namespace trovex {

using platform::Value;
using platform::xml::XmlNode;
using namespace CBMovieParsing::detail;

namespace {

// Ties one cover's two preference keys to the movie field that holds it and to the path of its
// node in the XML.
struct CoverChoice {
    const char* downloadKey;
    const char* updateKey;
    const char* field;
    const char* path;
};

constexpr CoverChoice kCoverChoices[] = {
    {"kSearchPreferencesDownloadFrontCover", "kSearchPreferencesUpdateFrontCover", "FrontCover", "coverfront"},
    {"kSearchPreferencesDownloadBackCover", "kSearchPreferencesUpdateBackCover", "BackCover", "coverback"},
    {"kSearchPreferencesDownloadMoviePoster", "kSearchPreferencesUpdateMoviePoster", "MoviePoster", "poster"},
};

// The descriptions under which the on-line database marks the links of each outside source, and the user's
// choice that keeps them. Compared exactly.
struct LinkSource {
    const char* preferenceKey;
    const char* description;
};

// Two spellings of the TVDb description share one preference, because the comparison is exact and
// either may mark a link.
constexpr LinkSource kLinkSources[] = {
    {"kSearchPreferencesIncludeLinksFromIMDb", "IMDB"},
    {"kSearchPreferencesIncludeLinksFromMovieMeterNl", "MovieMeter.nl"},
    {"kSearchPreferencesIncludeLinksFromTheMovieDb", "TheMovieDb.org"},
    {"kSearchPreferencesIncludeLinksFromTVDb", "TheTVDB.com"},
    {"kSearchPreferencesIncludeLinksFromTVDb", "thetvdb.com"},
};

// The general choice is tested first: unless it is 1, no link is kept. After that a link is
// dropped only when its description names a listed source whose own choice is not 1, so a link
// with no description or an unlisted one stays.
bool linkIsWanted(const XmlNode& link) {
    if (userDefault("kSearchPreferencesIncludeLinksFromVantoriaConnect") != 1) return false;
    XmlNode description = lastChild(link, "description");
    if (!description) return true;
    std::string text = description.text();
    for (const LinkSource& source : kLinkSources) {
        if (text == source.description && userDefault(source.preferenceKey) != 1) return false;
    }
    return true;
}

// A null object counts as unchanged, so a movie without a box set can pass boxset() directly.
bool objectHasChanges(const platform::ManagedObject* object) { return object && !object->changedValues().empty(); }

}  // namespace

// Adds to the base class's list. "release date" uses the MovieRelease fields, while the plain
// Release fields belong to the edition.
std::vector<CBItem::DatePartKeys> CBMovie::datePartKeys() const {
    std::vector<DatePartKeys> keys = CBCollectible::datePartKeys();
    keys.push_back({"release date", "MovieReleaseYear", "MovieReleaseMonth", "MovieReleaseDay"});
    keys.push_back({"edition release date", "ReleaseYear", "ReleaseMonth", "ReleaseDay"});
    keys.push_back({"viewing date", "ViewingYear", "ViewingMonth", "ViewingDay"});
    return keys;
}

// Filters by removing nodes from the caller's XML, so that the load finds nothing there to apply;
// the keys come back unchanged.
std::vector<std::string> CBMovie::modifyResultXML(std::vector<std::string> keys, const XmlNode& element,
                                                  CBQueryType queryType) {
    if (!element) return keys;
    LoadScope load(*this, queryType);
    for (const CoverChoice& cover : kCoverChoices) {
        if (CBMovieParsing::detail::shouldDownload(*this, cover.downloadKey, cover.updateKey, valueForKey(cover.field)))
            continue;
        XmlNode node = lastPath(element, cover.path);
        node.remove();
    }
    // The link choices are about what the on-line database offers; an imported file or a cloud item keeps
    // the user's own links.
    if (!isOnlineLoad(*this)) return keys;
    XmlNode links = lastPath(element, "links");
    // The qualified name is needed: inside this class a plain children would find the member
    // CBMovie::children, which takes no arguments.
    for (XmlNode& link : CBMovieParsing::detail::children(links, "link")) {
        if (!linkIsWanted(link)) link.remove();
    }
    return keys;
}

bool CBMovie::processOriginalXML(const std::string& xml, CBQueryType queryType) {
    platform::xml::XmlParseResult parsed = platform::xml::XmlDocument::parse(xml);
    // An absent script element reads as an empty string in XPath, so such a reply skips this
    // block, as does XML that does not parse.
    if (parsed && queryType == CBQueryType::Update && boxset() &&
        parsed.document->xpathString("string((/movieinfo/boxset/script)[last()])") == std::string("details")) {
        XmlNode node = parsed.document->firstXPath("//movieinfo/boxset");
        LoadScope load(*this, queryType);
        // The box set loads under the query type the movie reports once its own scope is open.
        // Both scopes close at the end of the block, before the change test.
        LoadScope setLoad(*boxset(), loadQueryType());
        boxset()->parseBoxsetFromSearchXML(node);
        boxset()->fetchCoversFromSearchXML(node);
    }
    if (hasBeenChanged()) {
        updateLastEditDate();
        updateSearchField();
        setDidUpdate(true);
    }
    return true;
}

// Looks at the movie, its box set and the episodes of the lowest-ranked disc; changes on other
// discs do not count here.
bool CBMovie::hasBeenChanged() const {
    if (objectHasChanges(this) || objectHasChanges(boxset())) return true;
    if (CBDisc* disc = discWithLowestRank()) {
        for (const CBEpisode* episode : disc->episodes()) {
            if (objectHasChanges(episode)) return true;
        }
    }
    return false;
}

}  // namespace trovex
