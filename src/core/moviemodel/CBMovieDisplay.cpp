// The movie's read-only answers for lists, folders, templates and the image search.
#include <algorithm>

#include "core/model/CBItem.h"
#include "core/model/CBLinkMovie.h"
#include "core/model/CBOnlineLink.h"
#include "core/model/CBString.h"
#include "core/model/CBTypedValues.h"
#include "core/model/EscapedStrings.h"
#include "core/moviemodel/CBActor.h"
#include "core/moviemodel/CBCast.h"
#include "core/moviemodel/CBCreditPerson.h"
#include "core/moviemodel/CBCreditRow.h"
#include "core/moviemodel/CBCrew.h"
#include "core/moviemodel/CBCrewRoleKeys.h"
#include "core/moviemodel/CBDateText.h"
#include "core/moviemodel/CBDisc.h"
#include "core/moviemodel/CBFeature.h"
#include "core/moviemodel/CBFileOpener.h"
#include "core/moviemodel/CBLookupItemMovie.h"
#include "core/moviemodel/CBMovie.h"
#include "core/moviemodel/CBRanks.h"
#include "core/registry/CBIconChoosers.h"
#include "core/support/CBDebugger.h"
#include "core/support/CBResources.h"
#include "platform/NamedOperations.h"
#include "platform/SortDescriptor.h"
#include "platform/UserDefaults.h"
#include "platform/store/ManagedObjectContext.h"

namespace trovex {

using platform::Value;

namespace {

// Ties a pair of getter names to the relationship both are built from. registerDisplayKeys and
// relationshipKeyPathsForKey both walk the table below, so a row added there gets its two getters
// and its dependency together.
struct ListKey {
    const char* value;
    const char* sortValue;
    const char* relationship;
};
// Formats have no row here, because their text keeps rank order instead of being sorted by name.
constexpr ListKey kListKeys[] = {
    {"genresString", "genresStringSort", "Genres"},
    {"extrasString", "extrasStringSort", "Extras"},
    {"regionsString", "regionsStringSort", "Regions"},
    {"screenRatiosString", "screenRatiosStringSort", "ScreenRatios"},
    {"studiosString", "studiosStringSort", "Studios"},
    {"subtitlesString", "subtitlesStringSort", "Subtitles"},
    {"audioTracksString", "audioTracksStringSort", "AudioTracks"},
};

// One stored date part: its attribute, the field name handed to CBItem::isNumber and the upper
// limit. The lower limit is 1 for each part and is given at the calls.
struct ReleasePart {
    const char* key;
    const char* fieldName;
    int64_t upper;
};
// Each part is checked alone, without looking at its neighbours, so day 30 passes even when the
// month is 2.
constexpr ReleasePart kReleaseParts[] = {
    {"MovieReleaseYear", "Year", CBTypedValues::kLastYear},
    {"MovieReleaseMonth", "Month", 12},
    {"MovieReleaseDay", "Day", 31},
    {"ReleaseYear", "Year", CBTypedValues::kLastYear},
    {"ReleaseMonth", "Month", 12},
    {"ReleaseDay", "Day", 31},
};

// Objects of another class are dropped by the cast. The result keeps the order of relatedObjects,
// so lookupItemListString does the sorting.
std::vector<CBLookupItemMovie*> lookupItems(const CBMovie& movie, const char* relationship) {
    std::vector<CBLookupItemMovie*> out;
    for (platform::ManagedObject* o : movie.relatedObjects(relationship)) {
        if (auto* item = dynamic_cast<CBLookupItemMovie*>(o)) out.push_back(item);
    }
    return out;
}

// Puts "; " between parts and none after the last: "A" and "B" give "A; B". The separator depends
// on the text so far and not on the index, so empty parts at the front leave no stray separator.
// An empty part further on still gets one, which is why the name lists drop empty names first.
std::string joined(const std::vector<std::string>& parts) {
    std::string out;
    for (const std::string& part : parts) {
        if (!out.empty()) out += "; ";
        out += part;
    }
    return out;
}

// A missing text becomes a null Value and not an empty string, so callers by key can tell "no
// date" from a text.
Value optionalValue(const std::optional<std::string>& text) { return text ? Value(*text) : Value(); }
Value optionalDate(const std::optional<platform::Date>& date) { return date ? Value(*date) : Value(); }

// Both variants keep the rank order. sortNames changes only which name of each format is written,
// unlike the other pick lists, which are ordered by sort name.
std::string formatsText(const CBMovie& movie, bool sortNames) {
    std::vector<std::string> names;
    for (const CBLookupItemMovie* format : movie.formatsInRankOrder()) {
        std::string name = sortNames ? format->theSortName() : format->displayName();
        if (!name.empty()) names.push_back(name);
    }
    return joined(names);
}

}  // namespace

// Publishes the answers by key, so code that knows only a name can reach them. The lambdas stored
// here are called long after this method returns, so they capture ids and relationship names by
// value.
void CBMovie::registerDisplayKeys(platform::ClassInfo& c) {
    c.getter("kwoID", &CBMovie::kwoID);
    c.getter("xmlMovieID", &CBMovie::xmlMovieID);
    c.getter("xmlMediaID", &CBMovie::xmlMediaID);
    c.getter("isLinked", &CBMovie::isLinked);
    c.getter("movieReleaseDate", [](const CBMovie& self) { return optionalDate(self.movieReleaseDate()); });
    c.getter("releaseDate", [](const CBMovie& self) { return optionalDate(self.releaseDate()); });
    c.getter("viewingDate", [](const CBMovie& self) { return optionalDate(self.viewingDate()); });
    c.getter("movieReleaseDateString",
             [](const CBMovie& self) { return optionalValue(self.movieReleaseDateString()); });
    c.getter("releaseDateString", [](const CBMovie& self) { return optionalValue(self.releaseDateString()); });
    c.getter("viewingDateString", [](const CBMovie& self) { return optionalValue(self.viewingDateString()); });
    c.getter("movieReleaseDateSortString", &CBMovie::movieReleaseDateSortString);
    c.getter("releaseDateSortString", &CBMovie::releaseDateSortString);
    c.getter("viewingDateSortString", &CBMovie::viewingDateSortString);
    c.getter("movieReleaseDateXML", &CBMovie::movieReleaseDateXML);
    c.getter("viewingDateXML", &CBMovie::viewingDateXML);
    c.operation("crewStringWithRoleID:", &CBMovie::crewStringWithRoleID);
    c.operation("crewStringSortWithRoleID:", &CBMovie::crewStringSortWithRoleID);
    // Captures c by reference, which holds because crewList is called only within this method. The
    // getters it registers capture just the copied id.
    auto crewList = [&c](const CBCrewRoleKey& role) {
        int64_t id = role.roleID;
        c.getter(role.listKey, [id](const CBMovie& self) { return self.crewStringWithRoleID(id); });
        c.getter(role.sortKey, [id](const CBMovie& self) { return self.crewStringSortWithRoleID(id); });
    };
    crewList(kAllCrewRoleKey);
    for (const CBCrewRoleKey& role : kCrewRoleKeys) crewList(role);
    c.getter("actorsString", &CBMovie::actorString);
    c.getter("actorsStringSort", &CBMovie::actorSortString);
    for (const ListKey& list : kListKeys) {
        // Copied into a std::string so that each getter owns its text. The c_str() taken inside
        // the lambda is then valid for the whole call.
        std::string relationship = list.relationship;
        c.getter(list.value, [relationship](const CBMovie& self) {
            return lookupItemListString(lookupItems(self, relationship.c_str()), false);
        });
        c.getter(list.sortValue, [relationship](const CBMovie& self) {
            return lookupItemListString(lookupItems(self, relationship.c_str()), true);
        });
    }
    c.getter("formatsString", &CBMovie::formatsString);
    c.getter("formatsStringSort", &CBMovie::formatsStringSort);
    c.getter("featuresString", &CBMovie::featuresString);
    c.getter("featuresStringSort", &CBMovie::featuresStringSort);
    c.getter("extraFeaturesString", &CBMovie::extraFeaturesString);
    c.getter("getDiscFeatures", &CBMovie::getDiscFeatures);
    c.getter("allLinks", &CBMovie::allLinks);
    // The same answer as allLinks under a second key.
    c.getter("allOnlineLinks", &CBMovie::allLinks);
    c.operation("filesWithTypeID:", &CBMovie::filesWithTypeID);
    // A negative type turns the filter off in filesArrayWithTypeID, so this lists the files of
    // each type.
    c.getter("allFiles", [](const CBMovie& self) { return self.filesWithTypeID(-1); });
    c.getter("imageFiles", [](const CBMovie& self) { return self.filesWithTypeID(1); });
    c.getter("movieFiles", [](const CBMovie& self) { return self.filesWithTypeID(2); });
    c.getter("otherFiles", [](const CBMovie& self) { return self.filesWithTypeID(0); });
    c.getter("canPlay", &CBMovie::canPlay);
    // The result is dropped, so a caller by name doesn't learn whether anything was opened. Code
    // that needs to know calls playMovieFiles directly.
    c.operation("playMovieFiles", [](CBMovie& self) { (void)self.playMovieFiles(); });
    c.getter("seenItYesNo", &CBMovie::seenItYesNo);
    // A value that is not a string, null included, is passed on as an empty string.
    c.setter("setseenItYesNo:",
             [](CBMovie& self, const Value& v) { self.setSeenItYesNo(v.isString() ? v.string() : ""); });
    c.getter("isTVSeriesYesNo", &CBMovie::isTVSeriesYesNo);
    // A null pointer has a meaning here: updateActor takes it as the order to remove the whole
    // cast.
    c.operation("updateActor:", [](CBMovie& self, const Value& v) { self.updateActor(v.objectAs<CBActor>().get()); });
    // One update operation for each role. As with actors, a null person removes credits, but only
    // those of the role whose id was captured.
    for (const CBCrewRoleKey& role : kCrewRoleKeys) {
        int64_t id = role.roleID;
        c.operation(role.updateSelector, [id](CBMovie& self, const Value& v) {
            self.updateCreditWithPerson(v.objectAs<CBCreditPerson>().get(), id);
        });
    }
    c.getter("quickSearchTitle", &CBMovie::quickSearchTitle);
    c.getter("quickSearchBottomLine", &CBMovie::quickSearchBottomLine);
}

// ---------------------------------------------------------------------------------------------------------------
// Identifiers

std::string CBMovie::kwoID() const {
    // Read by key so that a null can be seen and answered with "0". A stored text is returned as
    // it is, "-999" included, which only the XML variants below replace.
    Value id = valueForKey("KWOID");
    return id.isNull() ? "0" : id.stringValue();
}

// "-999" is written as "0" in the XML. Other values, an empty one included, pass unchanged.
std::string CBMovie::xmlMovieID() const { return kwoid() == "-999" ? "0" : kwoid(); }
std::string CBMovie::xmlMediaID() const { return kwoMediaID() == "-999" ? "0" : kwoMediaID(); }

void CBMovie::clearKwoID() {
    // The media ID belongs to movies, so it is reset here before the base class clears its own
    // part. "0" is a value isLinked counts as no media.
    setValueForKey(Value("0"), "KwoMediaID");
    CBCollectible::clearKwoID();
}

// Either ID is enough, and the media ID is asked first. Media "0" with movie "-999" gives false;
// media "0" with movie "123" gives true.
bool CBMovie::isLinked() const {
    std::string media = kwoMediaID(), movie = kwoid();
    if (!media.empty() && media != "0") return true;
    return !movie.empty() && movie != "0" && movie != "-999";
}

// ---------------------------------------------------------------------------------------------------------------
// Dates

void CBMovie::clearInvalidReleaseDates() {
    // Clears only the part that fails: with year 1999, month 13 and day 5, the month becomes null
    // while year and day stay. Parts that are null or empty are skipped, so a second run finds
    // nothing more to change.
    for (const ReleasePart& part : kReleaseParts) {
        Value value = valueForKey(part.key);
        if (value.isNull() || (value.isString() && value.string().empty())) continue;
        // Must come before the range check, since a part this accepts is to stay even if isNumber
        // would refuse it.
        if (keepsDatePartAsStored(value, part.key)) continue;
        platform::StoreError error;
        if (CBItem::isNumber(value, part.fieldName, 1, part.upper, &error)) continue;
        CB_DEBUG(std::string("Invalid ") + part.key + " \"" + value.stringValue() + "\" of \"" + title() +
                 "\" cleared: " + error.message);
        setValueForKey(Value(), part.key);
    }
}

// Answers for the six release parts and leaves other keys to the base class. The message is
// written only on refusal and may be a null pointer. The limits are those clearInvalidReleaseDates
// uses, so both judge a number alike.
bool CBMovie::validateDatePart(const Value& value, std::string_view key, std::string* message) const {
    for (const ReleasePart& part : kReleaseParts) {
        if (key != part.key) continue;
        platform::StoreError refusal;
        if (CBItem::isNumber(value, part.fieldName, 1, part.upper, &refusal)) return true;
        if (message) *message = refusal.message;
        return false;
    }
    return CBCollectible::validateDatePart(value, key, message);
}

// The base class goes first, then the release parts are cleaned, so an out-of-range part is
// cleared before it is stored. A movie being deleted is left alone, as changing its values would
// serve nothing.
void CBMovie::willSave() {
    CBCollectible::willSave();
    if (!isDeleted()) clearInvalidReleaseDates();
}

std::optional<platform::Date> CBMovie::movieReleaseDate() const {
    return CBDateText::dateFromParts(movieReleaseYear(), movieReleaseMonth(), movieReleaseDay());
}
std::optional<platform::Date> CBMovie::releaseDate() const {
    return CBDateText::dateFromParts(releaseYear(), releaseMonth(), releaseDay());
}
std::optional<platform::Date> CBMovie::viewingDate() const {
    return CBDateText::dateFromParts(viewingYear(), viewingMonth(), viewingDay());
}
std::optional<std::string> CBMovie::movieReleaseDateString() const {
    return CBDateText::displayString(movieReleaseYear(), movieReleaseMonth(), movieReleaseDay());
}
std::optional<std::string> CBMovie::releaseDateString() const {
    return CBDateText::displayString(releaseYear(), releaseMonth(), releaseDay());
}
std::optional<std::string> CBMovie::viewingDateString() const {
    return CBDateText::displayString(viewingYear(), viewingMonth(), viewingDay());
}
std::string CBMovie::movieReleaseDateSortString() const {
    return CBDateText::sortString(movieReleaseYear(), movieReleaseMonth(), movieReleaseDay());
}
std::string CBMovie::releaseDateSortString() const {
    return CBDateText::sortString(releaseYear(), releaseMonth(), releaseDay());
}
std::string CBMovie::viewingDateSortString() const {
    return CBDateText::sortString(viewingYear(), viewingMonth(), viewingDay());
}
// Describes how a date text follows from stored attributes alone: which columns to read and a
// function to apply to them. It must give the same text as the getter of the same key, so a change
// to one of the date strings above has to be made here as well. Returned pointers stay valid
// because the derivations are static.
const CBStoredDerivation* CBMovie::storedDerivationOfKey(std::string_view key) const {
    // Relies on the values arriving in the order of the attribute lists below: year, month, day.
    // Reordering a list without changing the indexes would swap the parts.
    auto sortTextOf = [](const std::vector<Value>& stored) {
        return Value(CBDateText::sortString(stored[0].stringValue(), stored[1].stringValue(), stored[2].stringValue()));
    };
    static const CBStoredDerivation movieRelease{{"MovieReleaseYear", "MovieReleaseMonth", "MovieReleaseDay"},
                                                 sortTextOf};
    static const CBStoredDerivation release{{"ReleaseYear", "ReleaseMonth", "ReleaseDay"}, sortTextOf};
    static const CBStoredDerivation viewing{{"ViewingYear", "ViewingMonth", "ViewingDay"}, sortTextOf};
    // Their shown texts, which tell whether they have one.
    auto shownTextOf = [](const std::vector<Value>& stored) {
        return optionalValue(
            CBDateText::displayString(stored[0].stringValue(), stored[1].stringValue(), stored[2].stringValue()));
    };
    // Reuses the attribute lists of the sort derivations, so these statics have to be initialised
    // after them.
    static const CBStoredDerivation movieReleaseText{movieRelease.attributes, shownTextOf};
    static const CBStoredDerivation releaseText{release.attributes, shownTextOf};
    static const CBStoredDerivation viewingText{viewing.attributes, shownTextOf};
    if (key == "movieReleaseDateString") return &movieReleaseText;
    if (key == "releaseDateString") return &releaseText;
    if (key == "viewingDateString") return &viewingText;
    if (key == "movieReleaseDateSortString") return &movieRelease;
    if (key == "releaseDateSortString") return &release;
    if (key == "viewingDateSortString") return &viewing;
    return CBCollectible::storedDerivationOfKey(key);
}
std::string CBMovie::movieReleaseDateXML() const {
    return CBDateText::xmlBody(movieReleaseYear(), movieReleaseMonth(), movieReleaseDay(), "d-M-y");
}
std::string CBMovie::viewingDateXML() const {
    return CBDateText::xmlBody(viewingYear(), viewingMonth(), viewingDay(), "d-M-y");
}

// ---------------------------------------------------------------------------------------------------------------
// Credit and pick-list texts

std::string CBMovie::crewStringWithRoleID(int64_t roleID) const {
    // A role id of 0 or less means the whole crew in rank order; a positive id limits the text to
    // that role.
    std::vector<CBCrew*> credits = roleID > 0 ? crewWithRoleID(roleID) : crewByRank();
    return CBCreditRow::joinedNames(
        credits, [](const CBCrew* c) -> const CBPerson* { return c->creditPerson(); }, false);
}

std::string CBMovie::crewStringSortWithRoleID(int64_t roleID) const {
    // Must select the same credits as crewStringWithRoleID, so that the sort text matches the
    // shown one. Only the last argument differs.
    std::vector<CBCrew*> credits = roleID > 0 ? crewWithRoleID(roleID) : crewByRank();
    return CBCreditRow::joinedNames(
        credits, [](const CBCrew* c) -> const CBPerson* { return c->creditPerson(); }, true);
}

// Orders by sort name even when display names are written, so the shown text and its sort text
// list the items in the same order. With "A Zed" sorted as "Zed, A" next to "Mono", the shown text
// is "Mono; A Zed". Items with equal sort names keep their incoming order.
std::string CBMovie::lookupItemListString(const std::vector<CBLookupItemMovie*>& items, bool sortNames) {
    std::vector<const CBLookupItemMovie*> ordered(items.begin(), items.end());
    std::stable_sort(ordered.begin(), ordered.end(), [](const CBLookupItemMovie* a, const CBLookupItemMovie* b) {
        return CBString::alphaNumericCompare(a->theSortName(), b->theSortName()) < 0;
    });
    std::vector<std::string> names;
    for (const CBLookupItemMovie* item : ordered) {
        std::string name = sortNames ? item->theSortName() : item->displayName();
        // Dropped here so that a nameless item leaves no empty place between two separators.
        if (!name.empty()) names.push_back(name);
    }
    return joined(names);
}

std::string CBMovie::formatsString() const { return formatsText(*this, false); }
std::string CBMovie::formatsStringSort() const { return formatsText(*this, true); }

namespace {
// Follows lookupItemListString for features: ordered by sort name in both variants, empty names
// left out.
std::string featureNames(const std::vector<CBFeature*>& features, bool sortNames) {
    std::vector<const CBFeature*> ordered(features.begin(), features.end());
    std::stable_sort(ordered.begin(), ordered.end(), [](const CBFeature* a, const CBFeature* b) {
        return CBString::alphaNumericCompare(a->theSortName(), b->theSortName()) < 0;
    });
    std::vector<std::string> names;
    for (const CBFeature* f : ordered) {
        std::string name = sortNames ? f->theSortName() : f->displayName();
        if (!name.empty()) names.push_back(name);
    }
    return joined(names);
}
}  // namespace

std::string CBMovie::featuresString() const { return featureNames(features(), false); }
std::string CBMovie::featuresStringSort() const { return featureNames(features(), true); }

std::string CBMovie::extraFeaturesString() const {
    // Only the disc with the lowest rank supplies this text; the extra features of further discs
    // are not added. A movie without discs gives an empty string.
    CBDisc* disc = discWithLowestRank();
    return disc ? disc->extraFeatures() : std::string();
}

// Unlike featuresString, this keeps the order of features(), doesn't skip empty names and ends
// each name with the separator: "A" and "B" give "A; B; ".
std::string CBMovie::getDiscFeatures() const {
    std::string out;
    for (const CBFeature* feature : features()) out += feature->displayName() + "; ";
    return out;
}

// ---------------------------------------------------------------------------------------------------------------
// Links and files

std::string CBMovie::allLinks() const {
    std::vector<std::string> urls;
    for (const CBOnlineLink* link : CBRanks::sortedByRank(onlineLinks())) {
        // Asks the stored value, since url() returns text and can't show a null. Only null is
        // skipped here, not an empty string.
        if (!link->valueForKey("URL").isNull()) urls.push_back(link->url());
    }
    return joined(urls);
}

// Returns links in rank order, which playMovieFiles relies on when it takes the first. A negative
// typeID accepts each type, and links with a null URL are left out.
std::vector<CBLinkMovie*> CBMovie::filesArrayWithTypeID(int64_t typeID) const {
    std::vector<CBLinkMovie*> out;
    for (CBLinkMovie* link : CBRanks::sortedByRank(localLinks())) {
        if (typeID >= 0 && link->typeID() != typeID) continue;
        if (link->valueForKey("URL").isNull()) continue;
        out.push_back(link);
    }
    return out;
}

std::string CBMovie::filesWithTypeID(int64_t typeID) const {
    std::vector<std::string> urls;
    for (const CBLinkMovie* link : filesArrayWithTypeID(typeID)) urls.push_back(link->url());
    return joined(urls);
}

namespace {

// Shared by canPlay and the bulk read in anyCanPlay, so both ways of asking agree on which links
// count.
bool isPlayableLinkType(int64_t typeID) { return typeID == 2 || typeID == 9; }

}  // namespace

bool CBMovie::canPlay() const {
    std::vector<CBLinkMovie*> links = localLinks();
    return std::any_of(links.begin(), links.end(),
                       [](const CBLinkMovie* link) { return isPlayableLinkType(link->typeID()); });
}

// Answers for a whole selection without loading each movie's links where that can be avoided.
// Movies already loaded are asked directly, and the first that can play ends the search. The rest
// are collected and answered by one read of the link table, or one by one if that read isn't
// worthwhile or possible.
bool CBMovie::anyCanPlay(const std::vector<const CBMovie*>& movies) {
    std::vector<int64_t> unreadKeys;
    std::vector<const CBMovie*> unread;  // of one context
    for (const CBMovie* movie : movies) {
        // Only faults of a single context are collected, because the bulk read goes through one
        // context. The first one collected sets it; a fault of another context, or without one, is
        // asked through canPlay.
        if (movie->isFault() && movie->managedObjectContext() &&
            (unread.empty() || unread.front()->managedObjectContext() == movie->managedObjectContext())) {
            unreadKeys.push_back(movie->savedKey());
            unread.push_back(movie);
        } else if (movie->canPlay()) {
            return true;
        }
    }
    if (unread.empty()) return false;
    const CBMovie* unreadSample = unread.front();
    // Each stored link's type and movie, read once, instead of every movie's list: where the links stored are not
    // many more than the movies asked about (a large selection), which otherwise read their own lists.
    constexpr size_t kLinksReadPerMovie = 8;
    // The pointer can't be null, as only movies with a context were collected.
    platform::ManagedObjectContext& context = *unreadSample->managedObjectContext();
    const platform::RelationshipDescription* links = unreadSample->entity().relationship("LocalLinks");
    // The inverse leads from a link back to its movie. Each of these lookups may yield null, in
    // which case the condition below rejects the bulk read.
    const platform::RelationshipDescription* owner = links ? links->inverse : nullptr;
    const platform::AttributeDescription* type = links ? links->destination->attribute("TypeID") : nullptr;
    const std::optional<size_t> stored = links ? context.countSavedLinks(*links) : std::nullopt;
    // binary_search below needs the keys in ascending order.
    std::sort(unreadKeys.begin(), unreadKeys.end());
    bool found = false;
    // The order matters: the tests for null and size come first, so the table is read only once
    // they all hold. The owner must be to-one because a row is matched by its single owner key. If
    // the read itself fails, found is ignored and the movies are asked one by one.
    if (owner && owner->isToOne() && type && stored && *stored <= kLinksReadPerMovie * unread.size() &&
        context.readSavedColumns(*links->destination, {type}, {owner}, [&](const platform::SQLiteStore::Columns& row) {
            // toOneKeys[0] and values[0] correspond to the one relationship and the one attribute
            // requested. The callback returns nothing and so can't stop the read; testing found
            // first makes the remaining rows cheap.
            if (!found && std::binary_search(unreadKeys.begin(), unreadKeys.end(), row.toOneKeys[0]) &&
                isPlayableLinkType(row.values[0].integerValue()))
                found = true;
        }))
        return found;
    // The fallback gives the same kind of answer at the cost of loading links movie by movie,
    // stopping at the first that can play.
    return std::any_of(unread.begin(), unread.end(), [](const CBMovie* movie) { return movie->canPlay(); });
}

// Opens only the first file of type 2 by rank. If that one has no openable path, the next ones are
// not tried and the result is false.
bool CBMovie::playMovieFiles() const {
    std::vector<CBLinkMovie*> files = filesArrayWithTypeID(2);
    if (files.empty()) return false;
    // Filled in by openablePath and decides at the end between the player for folders and plain
    // opening of a file.
    bool isFolder = false;
    std::optional<std::string> path = CBFileOpener::openablePath(files.front()->url(), &isFolder);
    if (!path) {
        CB_DEBUG("Not opening the movie file \"" + files.front()->url() + "\": not an existing file or folder");
        return false;
    }
    std::shared_ptr<CBFileOpener> opener = CBFileOpener::shared();
    // Without a shared opener nothing can be opened, so this counts as failure like a missing
    // file.
    if (!opener) return false;
    return isFolder ? opener->openFolderInPlayer(*path) : opener->openFile(*path);
}

// ---------------------------------------------------------------------------------------------------------------
// Icons and image search

std::string CBMovie::tagsString() const {
    // Names are read by key from plain managed objects, so a tag whose DisplayName is null, empty
    // or not a string is left out. The names are sorted because the related objects carry no order
    // used here.
    std::vector<std::string> names;
    for (platform::ManagedObject* tag : relatedObjects("Tags")) {
        Value name = tag->valueForKey("DisplayName");
        if (name.isString() && !name.string().empty()) names.push_back(name.string());
    }
    std::sort(names.begin(), names.end(),
              [](const std::string& a, const std::string& b) { return CBString::alphaNumericCompare(a, b) < 0; });
    return joined(names);
}

Value CBMovie::defaultItemLargeIcon() const { return Value(CBResources::resourcePath("icon_item_movie.png")); }

Value CBMovie::defaultItemSmallIcon() const {
    static const CBIconChoosers choosers;
    // The icon for no format is the starting value and remains if the movie has no primary format.
    std::string path = choosers.smallFormatIcons(std::nullopt);
    if (CBLookupItemMovie* format = primaryFormat()) {
        path =
            !format->image().empty() ? format->imageProcessedPath() : choosers.smallFormatIcons(format->displayName());
    }
    return path.empty() ? Value() : Value(path);
}

CBImageKeywords CBMovie::getImageKeywords() const {
    auto make = [](const char* type, const std::string& value) {
        auto k = std::make_shared<CBImageKeyword>();
        k->setKeywordType(type);
        k->setKeywordValue(value);
        return k;
    };
    CBImageKeywords out{make("title", title()), make("barcode", upc())};
    // The format is offered only if there is one, and only the first. It starts unchecked, so it
    // doesn't narrow the search until the user picks it.
    std::vector<CBLookupItemMovie*> all = formats();
    if (!all.empty()) {
        auto format = make("format", all.front()->displayName());
        format->setDefaultChecked(false);
        out.push_back(format);
    }
    return out;
}

CBImageParams CBMovie::getImageParams() const {
    // The preference goes out as its number in text form, since the parameters carry strings.
    return {CBImageParam::make("kwomovieid", kwoid()), CBImageParam::make("kwomediaid", kwoMediaID()),
            CBImageParam::make("showadult", std::to_string(platform::UserDefaults::standard().integerForKey(
                                                "kSearchPreferencesShowAdult")))};
}

CBImageParams CBMovie::getNotificationParams() const {
    // Starts from the image search parameters, so a parameter added there is also sent here, ahead
    // of title and barcode.
    CBImageParams out = getImageParams();
    out.push_back(CBImageParam::make("title", title()));
    out.push_back(CBImageParam::make("barcode", upc()));
    return out;
}

// ---------------------------------------------------------------------------------------------------------------
// Credit updates from folders

void CBMovie::updateActor(CBActor* actor) {
    // No actor means the cast is emptied, not that nothing happens.
    if (!actor) {
        for (CBCast* cast : casts()) removeCast(cast);
        return;
    }
    // casts() is counted after the addition, so the new entry goes to the end: if the list then
    // holds 4, its rank is 4. If addCast returns null, no rank is set.
    if (CBCast* cast = addCast(actor, {})) cast->setRank(static_cast<int64_t>(casts().size()));
}

void CBMovie::updateCreditWithPerson(CBCreditPerson* person, int64_t roleID) {
    // Removes only the credits of this role; the person may still be credited in others.
    if (!person) {
        for (CBCrew* credit : crewWithRoleID(roleID)) removeCrew(credit);
        return;
    }
    // The rank counts the whole crew and not just this role, because crewByRank orders all roles
    // together.
    if (CBCrew* credit = addCrew(person, roleID)) credit->setRank(static_cast<int64_t>(crew().size()));
}

// ---------------------------------------------------------------------------------------------------------------
// XML

void CBMovie::exportAsBoxsetMovieXMLToString(std::string& out, int32_t rank) const {
    // Only the title is free text and needs escaping; the other values are written from integers.
    out += "<boxsetmovie>";
    out += "<id>" + std::to_string(uniqueIDValue()) + "</id>";
    out += "<rank>" + std::to_string(rank) + "</rank>";
    out += "<title>" + EscapedStrings::exactlyEscapedXMLString(title()) + "</title>";
    // The stored year is text, so it is turned into a number first. The element is left out unless
    // the result is above 0.
    int64_t year = CBDateText::integerValue(movieReleaseYear());
    if (year > 0) out += "<releaseyear>" + std::to_string(year) + "</releaseyear>";
    out += "<runtime>" + std::to_string(runningTime()) + "</runtime>";
    out += "</boxsetmovie>";
}

// Names the relationships a displayed key depends on, so a list can tell what to load for it:
// "genresStringSort" gives "Genres". Both the shown and the sort key must be answered, as both
// read the same objects.
std::vector<std::string> CBMovie::relationshipKeyPathsForKey(std::string_view keyPath) const {
    for (const ListKey& list : kListKeys)
        if (keyPath == list.value || keyPath == list.sortValue) return {list.relationship};
    // The names sit on the actors and not on the cast entries, so the path runs through both
    // relationships.
    if (keyPath == "actorsString" || keyPath == "actorsStringSort") return {"Casts.Actor"};
    // The rows below a movie in the list are its discs.
    if (keyPath == "children" || keyPath == "childrenCount" || keyPath == "isLeafNode") return {"Discs"};
    return CBCollectible::relationshipKeyPathsForKey(keyPath);
}

}  // namespace trovex
