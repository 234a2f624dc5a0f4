// Parse hooks of a movie's own fields: titles, identifiers, single values, pick-list sets and formats.

#include "core/moviemodel/CBMovieParsing.h"

#include "core/model/CBCollection.h"
#include "core/model/CBXMLReadText.h"
#include "core/moviemodel/CBBoxset.h"
#include "core/moviemodel/CBDateText.h"
#include "core/moviemodel/CBDisc.h"
#include "core/moviemodel/CBLookupItemMovie.h"
#include "core/moviemodel/CBMovie.h"
#include "platform/NamedOperations.h"

namespace trovex {

// Declared in trovex itself, ahead of the unnamed namespace: a declaration inside that one would
// name a different function with internal linkage.
void registerMovieCreditHooks(platform::ClassInfo& c);

using platform::Value;
using platform::xml::XmlNode;
using namespace CBMovieParsing::detail;

namespace {

// A missing node and an empty element both read as "". Hooks that treat the two differently have
// to test the node themselves.
std::string textOf(const XmlNode& node) { return node ? node.text() : std::string(); }

// ---- Titles (no title hook consults override or the choices) ----

void parseTitle(CBMovie& movie, const XmlNode& node) {
    // Fills in a title only while the movie counts as untitled, whatever the load's override
    // setting; parseLocalTitle below replaces a title without asking.
    if (!movie.isUntitled()) return;
    if (!textOf(node).empty()) movie.setTitle(textOf(node));
}

void parseLocalTitle(CBMovie& movie, const XmlNode& node) {
    if (!textOf(node).empty()) movie.setTitle(textOf(node));
}

// Whichever order the two sort-title hooks run in, a local sort title wins: set first, it makes
// this hook return; set second, it replaces what this one stored.
void parseTitleSort(CBMovie& movie, const XmlNode& node) {
    if (!movie.titleSort().empty()) return;
    if (!textOf(node).empty()) movie.setTitleSort(textOf(node));
}

void parseLocalTitleSort(CBMovie& movie, const XmlNode& node) {
    if (!textOf(node).empty()) movie.setTitleSort(textOf(node));
}

// Unlike the two hooks above, this one can erase: a missing node sets TitleSort to null, and an
// empty element stores an empty string.
void connectTitleSort(CBMovie& movie, const XmlNode& node) {
    movie.setValueForKey(node ? Value(node.text()) : Value(), "TitleSort");
}

// ---- Identifiers and single values ----

void parseKwoMediaID(CBMovie& movie, const XmlNode& node) {
    std::optional<std::string> text = decoded(movie, node);
    // An identifier that merely repeats the movie's UPC is not stored, and the KwoMediaID already
    // there stays. The comparison uses the UPC the movie has at this moment, so the outcome
    // depends on whether the UPC was read before. A missing node gets past this test and clears
    // the identifier.
    if (text && *text == movie.upc()) return;
    movie.setValueForKey(text ? Value(*text) : Value(), "KwoMediaID");
}

// Three outcomes: no node stores null, the exact text "0" stores an empty string, and other text
// such as "7.4" is stored as written. The test compares text, not numbers, so "0.0" is kept.
void parseImdbRating(CBMovie& movie, const XmlNode& node) {
    if (!node) {
        movie.setValueForKey(Value(), "ImdbRating");
        return;
    }
    movie.setImdbRating(node.text() == "0" ? std::string() : node.text());
}

// No votes is stored as null, not as 0: a missing node, an empty element and "0" all come out of
// integerValue as 0 and clear the value.
void parseImdbVotes(CBMovie& movie, const XmlNode& node) {
    int64_t votes = integerValue(textOf(node));
    movie.setValueForKey(votes == 0 ? Value() : Value(votes), "imdbVotes");
}

// The cloud form leaves the element out when the movie has no votes.
void parseConnectImdbVotes(CBMovie& movie, const XmlNode& node) {
    // Without override a count other than 0 is kept. With override the call goes through even for
    // a missing element, which then clears the old count.
    if (movie.shouldOverrideExistingValues() || movie.imdbVotes() == 0) parseImdbVotes(movie, node);
}

// The day the movie's data was last sent to the on-line database; the file form keeps only the day, which is
// kept as a whole day: it stays that day wherever the collection is opened.
void parseSubmissionDate(CBMovie& movie, const XmlNode& node) {
    if (!node) return;
    if (!movie.shouldOverrideExistingValues() && movie.lastSubmissionDate()) return;
    // The year may be wrapped, as in year/displayname, or be the plain text of the year element;
    // the second form is tried when the first finds nothing.
    XmlNode year = lastPath(node, "year/displayname");
    if (!year) year = lastChild(node, "year");
    std::optional<platform::CalendarDay> day =
        CBDateText::dayFromParts(textOf(year), textOf(lastChild(node, "month")), textOf(lastChild(node, "day")));
    // Parts that make no valid day leave the date already on the movie as it was.
    if (day) movie.setLastSubmissionDate(platform::wholeDayDate(*day));
}

void parseFileNotes(CBMovie& movie, const XmlNode& node) {
    // The node test must come before the dereference, because decoded returns nullopt for a null
    // node.
    if (node) movie.setNotes(fileFormText(movie, *decoded(movie, node)));
}

// The file form writes 0 for a movie without a running time: 0 reads as none, as the edit window takes it.
void parseFileRunningTime(CBMovie& movie, const XmlNode& node) {
    // A missing element leaves the running time alone here, while an element holding 0 clears it.
    // parseConnectRunningTime clears it in both cases.
    if (!node) return;
    const int64_t minutes = integerValue(textOf(node));
    movie.setValueForKey(minutes == 0 ? Value() : Value(minutes), "RunningTime");
}

// Acts under override alone. There a missing node stores null and the text "0" stores an empty
// string, the same split as in parseImdbRating.
void parseConnectImdbNumber(CBMovie& movie, const XmlNode& node) {
    if (!movie.shouldOverrideExistingValues()) return;
    if (!node) {
        movie.setValueForKey(Value(), "ImdbNumber");
        return;
    }
    movie.setImdbNumber(node.text() == "0" ? std::string() : node.text());
}

void parseConnectImdbUrl(CBMovie& movie, const XmlNode& node) {
    if (movie.shouldOverrideExistingValues()) movie.setValueForKey(node ? Value(node.text()) : Value(), "imdbUrl");
}

// A missing element reads as 0 minutes and so clears the running time under override, while "95"
// stores 95. Without override the hook changes nothing.
void parseConnectRunningTime(CBMovie& movie, const XmlNode& node) {
    if (!movie.shouldOverrideExistingValues()) return;
    int64_t minutes = integerValue(textOf(node));
    movie.setValueForKey(minutes == 0 ? Value() : Value(minutes), "RunningTime");
}

void parseConnectDateAdded(CBMovie& movie, const XmlNode& node) {
    // The day a movie was added stays: the cloud's date fills only a movie without one (the sync clears it
    // on a movie it has just made).
    if (!movie.shouldOverrideExistingValues() || movie.dateAdded() || !node || textOf(node).empty()) return;
    // The text counts whole seconds since 1970 in UTC: "86400" gives the start of 2 January 1970.
    movie.setDateAdded(platform::Date::fromTimeIntervalSince1970(static_cast<double>(integerValue(textOf(node)))));
}

void parsePlot(CBMovie& movie, const XmlNode& node) {
    if (!node) return;
    // The current plot is passed along because the update setting 1 allows filling an empty field
    // only. Loads that are not on-line replies are always allowed, so a file import replaces the
    // plot.
    if (shouldDownload(movie, "kSearchPreferencesDownloadPlot", "kSearchPreferencesUpdatePlot",
                       movie.valueForKey("Plot")))
        movie.setPlot(fileFormText(movie, *decoded(movie, node)));
}

// Asks neither for override nor for the download settings: a cloud item without a plot node
// empties the movie's plot.
void parseCloudPlot(CBMovie& movie, const XmlNode& node) {
    movie.setPlot(node ? *decoded(movie, node) : std::string());
}

// ---- Pick-list sets ----

struct PickListSet {
    // The name the hook is registered under; it has to match the one the parsing rows use.
    const char* selector;
    // The element read for each member, directly below the node the hook is given.
    const char* child;
    const char* entity;
    const char* relationship;
    bool replaces;  // with override: replace the members (else add to them)
};

// Subtitles appear twice because the two selectors fill the same relationship by different rules:
// under override parseSubtitles: adds to the set and parseCloudSubtitles: replaces it. The
// registered hooks hold references to these rows, so the table must live as long as the program.
constexpr PickListSet kPickListSets[] = {
    {"parseGenres:", "genre", "Genre", "Genres", true},
    {"parseStudios:", "studio", "Studio", "Studios", true},
    {"parseRegions:", "region", "Region", "Regions", true},
    {"parseSubtitles:", "subtitle", "Subtitle", "Subtitles", false},
    {"parseCloudSubtitles:", "subtitle", "Subtitle", "Subtitles", true},
    {"parseAudioTracks:", "audio", "AudioTrack", "AudioTracks", false},
    {"parseScreenRatios:", "ratio", "ScreenRatio", "ScreenRatios", false},
    {"parseExtras:", "extra", "Extra", "Extras", false},
};

// Take a movie with the genre Drama and a node listing Comedy. Under override parseGenres: leaves
// Comedy alone, because its row replaces; a row that does not replace would keep both. Without
// override the movie stays at Drama, and the set is filled only when it was empty.
void parsePickListSet(CBMovie& movie, const XmlNode& node, const PickListSet& set) {
    if (movie.shouldOverrideExistingValues()) {
        // The pick-list values themselves stay; only the movie lets go of them.
        if (set.replaces) movie.setRelatedObjects({}, set.relationship);
    } else if (!movie.relatedObjects(set.relationship).empty()) {
        // Checked once, before the loop, so that the first member added does not shut out the rest
        // of the same node.
        return;
    }
    for (const XmlNode& child : children(node, set.child)) {
        XmlNode name = lastChild(child, "displayname");
        // A member without a displayname is skipped, so no pick-list value is looked up under an
        // empty name on its account.
        if (!name) continue;
        platform::ManagedObjectPtr object = CBItem::objectWithEntityName(
            set.entity, "DisplayName", Value(*decoded(movie, name)), movie.managedObjectContext());
        if (object) movie.addRelatedObject(object.get(), set.relationship);
    }
}

// ---- Formats ----

void parseFormat(CBMovie& movie, const XmlNode& node) {
    if (!node) return;
    if (!movie.shouldOverrideExistingValues() && !movie.formats().empty()) return;
    auto format = std::dynamic_pointer_cast<CBLookupItemMovie>(CBItem::objectWithEntityName(
        "Format", "DisplayName", Value(*decoded(movie, node)), movie.managedObjectContext()));
    if (!format) return;
    // The relationship and the ranking are separate records of the movie's formats, so a format
    // has to be entered in both.
    movie.addRelatedObject(format.get(), "Formats");
    movie.addFormatsToRanking({format.get()});
}

void parseFormats(CBMovie& movie, const XmlNode& node) {
    if (!node) return;
    for (const XmlNode& name : node.xpath("format/displayname")) parseFormat(movie, name);
}

// A cloud item's formats replace the movie's only when the load may override; otherwise they fill a movie
// that has none, and the formats the user has stay.
void parseCloudFormats(CBMovie& movie, const XmlNode& node) {
    if (movie.shouldOverrideExistingValues()) {
        // The item's order replaces the old ranking too: the first format it lists is the main one.
        movie.setRelatedObjects({}, "Formats");
        // Must happen before parseFormats runs, which enters the new formats in the ranking. A
        // missing node under override therefore leaves the movie with no formats and no ranking.
        movie.setFormatRanking({});
    }
    parseFormats(movie, node);
}

// ---- Box set and collection ----

void parseBoxset(CBMovie& movie, const XmlNode& node) {
    if (!movie.shouldOverrideExistingValues()) return;
    // A missing rank element becomes an empty string and so rank 0, which replaces the old rank.
    movie.setBoxsetRank(integerValue(decoded(movie, lastChild(node, "rank")).value_or(std::string())));
    std::shared_ptr<CBBoxset> boxset;
    if (std::optional<std::string> name = decoded(movie, lastChild(node, "displayname"))) {
        boxset = std::dynamic_pointer_cast<CBBoxset>(
            CBItem::objectWithEntityName("Boxset", "DisplayName", Value(*name), movie.managedObjectContext()));
    }
    if (boxset) {
        // The box set's own hooks decide by the load of the item that reads, so it borrows the
        // movie's query type. The scope ends with this block, before the movie is linked.
        CBItem::LoadScope load(*boxset, movie.loadQueryType());
        boxset->parseBoxset(node);
    }
    // Without a displayname the pointer is still null here, and the movie is taken out of its box
    // set.
    movie.setBoxset(boxset.get());
    // Runs after the link is made, so the box set already has this movie when its transients are
    // loaded.
    if (boxset) boxset->loadTransients();
}

void parseCollection(CBMovie& movie, const XmlNode& node) {
    // Which collection holds a movie is the user's choice: a load that may not override leaves it there.
    if (!movie.shouldOverrideExistingValues() && movie.collection()) return;
    std::optional<std::string> hash = decoded(movie, lastChild(node, "hash"));
    // The hash is what identifies a collection, so a node without one leaves the movie where it
    // is.
    if (!hash || hash->empty()) return;
    bool didAdd = false;
    CBCollection* collection = CBCollection::collectionWithHash(*hash, movie.managedObjectContext(), &didAdd);
    if (!collection) return;
    // A collection met for the first time takes its title and order from the node.
    CBItem::LoadScope load(*collection, movie.loadQueryType());
    // A collection that existed before is told to take over the node's values only under override,
    // even though the movie may still join it in a load without override.
    collection->parseCollection(node, didAdd || movie.shouldOverrideExistingValues());
    movie.setCollection(collection);
}

// ---- Older files' four fixed user fields, now user-defined fields of those names ----

struct LegacyUserField {
    const char* selector;
    const char* fieldName;
    int32_t fieldType;  // 1 pick list, 0 text
};

// The field names are the keys under which the values are stored on the movie. As with the
// pick-list table, the hooks keep references to these rows.
constexpr LegacyUserField kLegacyUserFields[] = {
    {"parseUserLookup1:", "UserLookup1", 1},
    {"parseUserLookup2:", "UserLookup2", 1},
    {"parseUserText1:", "UserText1", 0},
    {"parseUserText2:", "UserText2", 0},
};

void parseLegacyUserField(CBMovie& movie, const XmlNode& node, const LegacyUserField& field) {
    std::optional<std::string> text = decoded(movie, node);
    // Empty text adds no value, so an old file with unused fields does not give the movie blank
    // user-defined ones.
    if (!text || text->empty()) return;
    movie.addUserDefinedValue(Value(*text), field.fieldName, field.fieldType, "1");
}

// ---- The first disc's extra features ----

Value movieExtraFeatures(const CBMovie& movie) {
    // Extra features belong to a disc, so the movie reads and writes them through its
    // lowest-ranked one. A movie without discs reads as null, and text set on it is dropped, since
    // none of these functions makes a disc.
    CBDisc* disc = movie.discWithLowestRank();
    return disc ? disc->valueForKey("ExtraFeatures") : Value();
}

void setMovieExtraFeatures(CBMovie& movie, const Value& text) {
    if (CBDisc* disc = movie.discWithLowestRank()) disc->setValueForKey(text, "ExtraFeatures");
}

// The loading counterpart of setMovieExtraFeatures: it ignores null, needs override and passes the
// text through readText for the current query type, where the other stores the value as it is
// given.
void setExtraFeatures(CBMovie& movie, const Value& text) {
    if (text.isNull() || !movie.shouldOverrideExistingValues()) return;
    CBDisc* disc = movie.discWithLowestRank();
    if (disc) disc->setExtraFeatures(CBXMLReadText::readText(text.stringValue(), movie.loadQueryType()));
}

}  // namespace

// A box set search contributes formats and nothing else, under the same override rule as
// parseFormat.
void CBMovie::addPropertiesFromBoxsetSearchXML(const XmlNode& node) { parseFormats(*this, node); }

void CBMovieParsing::registerMovieHooks(platform::ClassInfo& c) {
    c.operation("parseTitle:", [](CBMovie& self, const XmlNode& node) { parseTitle(self, node); });
    c.operation("parseLocalTitle:", [](CBMovie& self, const XmlNode& node) { parseLocalTitle(self, node); });
    c.operation("parseTitleSort:", [](CBMovie& self, const XmlNode& node) { parseTitleSort(self, node); });
    c.operation("parseLocalTitleSort:", [](CBMovie& self, const XmlNode& node) { parseLocalTitleSort(self, node); });
    // Shares the local title's hook, so a cloud item with an empty or missing title keeps the one
    // the movie has.
    c.operation("connectTitle:", [](CBMovie& self, const XmlNode& node) { parseLocalTitle(self, node); });
    c.operation("connectTitleSort:", [](CBMovie& self, const XmlNode& node) { connectTitleSort(self, node); });
    c.operation("parseKwoMediaID:", [](CBMovie& self, const XmlNode& node) { parseKwoMediaID(self, node); });
    c.operation("parseImdbRating:", [](CBMovie& self, const XmlNode& node) { parseImdbRating(self, node); });
    c.operation("parseImdbVotes:", [](CBMovie& self, const XmlNode& node) { parseImdbVotes(self, node); });
    c.operation("parseConnectImdbVotes:",
                [](CBMovie& self, const XmlNode& node) { parseConnectImdbVotes(self, node); });
    c.operation("parseSubmissionDate:", [](CBMovie& self, const XmlNode& node) { parseSubmissionDate(self, node); });
    c.operation("parseFileNotes:", [](CBMovie& self, const XmlNode& node) { parseFileNotes(self, node); });
    c.operation("parseFileRunningTime:", [](CBMovie& self, const XmlNode& node) { parseFileRunningTime(self, node); });
    c.operation("parseConnectImdbNumber:",
                [](CBMovie& self, const XmlNode& node) { parseConnectImdbNumber(self, node); });
    c.operation("parseConnectImdbUrl:", [](CBMovie& self, const XmlNode& node) { parseConnectImdbUrl(self, node); });
    c.operation("parseConnectRunningTime:",
                [](CBMovie& self, const XmlNode& node) { parseConnectRunningTime(self, node); });
    c.operation("parseConnectDateAdded:",
                [](CBMovie& self, const XmlNode& node) { parseConnectDateAdded(self, node); });
    for (const char* selector : {"parseSeenIt:", "parseIsTVSeries:", "parseSyncFrontCover:"}) {
        // The selectors are compared as std::string because comparing two const char pointers
        // would compare addresses, not text.
        std::string key = selector == std::string("parseSeenIt:")       ? "SeenIt"
                          : selector == std::string("parseIsTVSeries:") ? "isTVSeries"
                                                                        : "syncFrontCover";
        // The key is captured by value, since the string ends with each pass of the loop while the
        // hook lives on.
        c.operation(selector, [key](CBMovie& self, const XmlNode& node) {
            // A missing node reads as false, so under override it switches the flag off and does
            // not leave it unchanged.
            if (self.shouldOverrideExistingValues()) self.setValueForKey(Value(boolAttribute(node)), key);
        });
    }
    c.operation("parsePlot:", [](CBMovie& self, const XmlNode& node) { parsePlot(self, node); });
    c.operation("parseCloudPlot:", [](CBMovie& self, const XmlNode& node) { parseCloudPlot(self, node); });
    for (const PickListSet& set : kPickListSets) {
        // Capturing the row by reference works because it refers to an element of the static
        // table, not to a copy local to the loop.
        c.operation(set.selector, [&set](CBMovie& self, const XmlNode& node) { parsePickListSet(self, node, set); });
    }
    c.operation("parseFormat:", [](CBMovie& self, const XmlNode& node) { parseFormat(self, node); });
    c.operation("parseFormats:", [](CBMovie& self, const XmlNode& node) { parseFormats(self, node); });
    c.operation("parseCloudFormats:", [](CBMovie& self, const XmlNode& node) { parseCloudFormats(self, node); });
    c.operation("addPropertiesFromBoxsetSearchXML:",
                [](CBMovie& self, const XmlNode& node) { self.addPropertiesFromBoxsetSearchXML(node); });
    c.operation("parseBoxset:", [](CBMovie& self, const XmlNode& node) { parseBoxset(self, node); });
    c.operation("parseCollection:", [](CBMovie& self, const XmlNode& node) { parseCollection(self, node); });
    for (const LegacyUserField& field : kLegacyUserFields) {
        c.operation(field.selector,
                    [&field](CBMovie& self, const XmlNode& node) { parseLegacyUserField(self, node, field); });
    }
    // The query type arrives as a plain integer in a call by name and is turned back into the
    // enumeration here.
    c.operation("processOriginalXML:withQueryType:", [](CBMovie& self, const std::string& xml, int64_t type) {
        return self.processOriginalXML(xml, static_cast<CBQueryType>(type));
    });
    c.getter("hasBeenChanged", &CBMovie::hasBeenChanged);
    c.getter("getMovieExtraFeatures", [](const CBMovie& self) { return movieExtraFeatures(self); });
    c.setter("setMovieExtraFeatures:", [](CBMovie& self, const Value& text) { setMovieExtraFeatures(self, text); });
    c.setter("setExtraFeatures:", [](CBMovie& self, const Value& text) { setExtraFeatures(self, text); });
    registerMovieCreditHooks(c);
}

}  // namespace trovex
