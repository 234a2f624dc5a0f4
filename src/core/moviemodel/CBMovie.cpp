/*
 * Implements the movie entity: its defaults on insertion, its text mirrors for editing, its discs,
 * credits and format order, its search text and the copying of its relations. The class
 * registration makes these reachable by key or selector and mostly forwards to the methods below.
 * Storage device, slot and features have no place on the movie itself; they are read from and
 * written to the disc with the lowest rank. Edit strings are filled from the relationships by
 * loadTransients, kept in step by refreshTransientMirroring and emptied by unloadTransients, all
 * driven by one table.
 */
#include "core/moviemodel/CBMovie.h"

#include "core/model/CBImageFiles.h"
#include "core/model/CBItemSupport.h"

#include <algorithm>
#include <array>
#include <filesystem>

#include "core/model/CBLinkMovie.h"
#include "core/model/CBOnlineLink.h"
#include "core/model/CBOwner.h"
#include "core/model/CBSearchTexts.h"
#include "core/model/CBTag.h"
#include "core/moviemodel/CBActor.h"
#include "core/moviemodel/CBBoxset.h"
#include "core/moviemodel/CBCast.h"
#include "core/moviemodel/CBCreditPerson.h"
#include "core/moviemodel/CBCreditRow.h"
#include "core/moviemodel/CBCrew.h"
#include "core/moviemodel/CBDisc.h"
#include "core/moviemodel/CBEpisode.h"
#include "core/moviemodel/CBFeature.h"
#include "core/moviemodel/CBLookupItemBoxset.h"
#include "core/moviemodel/CBLookupItemMovie.h"
#include "core/moviemodel/CBMovieParsing.h"
#include "core/moviemodel/CBRanks.h"
#include "core/moviemodel/CBStorageDevice.h"
#include "platform/DateFormat.h"
#include "platform/NamedOperations.h"
#include "platform/Paths.h"
#include "platform/Text.h"
#include "platform/UserDefaults.h"

namespace trovex {

using platform::Value;

namespace {

using CBItemSupport::objectValue;
using CBItemSupport::optionalText;

// Null gives a null value, so callers can pass an unset relationship without testing it first.
Value displayNameOf(const platform::ManagedObject* object) {
    return object ? object->valueForKey("DisplayName") : Value();
}

// The edit strings and the to-one relationships they stand for, in the order the edit observes them.
constexpr std::pair<const char*, const char*> kEditStrings[] = {
    {"seriesString", "Series"},       {"countryString", "Country"},
    {"languageString", "Language"},   {"audienceRatingString", "AudienceRating"},
    {"boxsetString", "Boxset"},       {"distributorString", "Distributor"},
    {"editionString", "Edition"},     {"packagingString", "Packaging"},
    {"ownerString", "Owner"},         {"locationString", "Location"},
    {"storeString", "Store"},         {"conditionString", "Condition"},
    {"tapeLabelString", "TapeLabel"}, {"layersString", "Layers"},
    {"tapeSpeedString", "TapeSpeed"}, {"plotLanguageString", "PlotLanguage"},
};

// The first character of text; nullopt for empty text.
std::optional<std::string> firstCharacter(const std::string& text) {
    if (text.empty()) return std::nullopt;
    size_t pos = 0;
    // Takes a whole code point and not one byte, so "Élan" gives "É" even though that letter needs
    // two bytes in UTF-8.
    std::string out;
    platform::Text::appendCodePoint(out, platform::Text::nextCodePoint(text, pos));
    return out;
}

// A vector of derived pointers does not convert to one of base pointers, so the elements are
// copied over. Their order is kept, which matters because CBFormatRank settles equal ranks by list
// position.
std::vector<CBLookupItem*> asLookupItems(const std::vector<CBLookupItemMovie*>& formats) {
    return std::vector<CBLookupItem*>(formats.begin(), formats.end());
}

// Starts from 0, so an empty list makes the first added object rank 1. Ranks 1 and 4 give 4 and
// the next object gets 5; gaps are not filled.
template <class T>
int64_t highestRank(const std::vector<T*>& objects) {
    int64_t highest = 0;
    for (const T* o : objects) highest = std::max(highest, o->rank());
    return highest;
}

}  // namespace

const platform::ClassInfo& CBMovie::staticClassInfo() {
    static const platform::ClassInfo& info =
        platform::ClassInfo::define("CBMovie", &CBCollectible::staticClassInfo(), [](platform::ClassInfo& c) {
            c.factory<CBMovie>();
            registerDisplayKeys(c);
            CBMovieParsing::registerMovieHooks(c);
            c.getter("discWithLowestRank", [](const CBMovie& self) { return objectValue(self.discWithLowestRank()); });
            c.getter("discWithHighestRank",
                     [](const CBMovie& self) { return objectValue(self.discWithHighestRank()); });
            c.getter("StorageDevice", [](const CBMovie& self) { return objectValue(self.storageDevice()); });
            c.setter("setStorageDevice:",
                     [](CBMovie& self, const Value& v) { self.setStorageDevice(v.objectAs<CBStorageDevice>().get()); });
            // A missing slot becomes a null value, which keeps it distinct from a slot holding
            // empty text.
            c.getter("StorageSlot", [](const CBMovie& self) {
                auto slot = self.storageSlot();
                return slot ? Value(*slot) : Value();
            });
            c.operation("updateStorageSlot:", [](CBMovie& self, const std::string& s) { self.updateStorageSlot(s); });
            c.getter("Features", [](const CBMovie& self) {
                Value::Array out;
                for (CBFeature* f : self.features()) out.push_back(objectValue(f));
                return Value(std::move(out));
            });
            c.operation("addFeaturesObject:",
                        [](CBMovie& self, const Value& v) { self.addFeaturesObject(v.objectAs<CBFeature>().get()); });
            c.operation("removeFeaturesObject:", [](CBMovie& self, const Value& v) {
                self.removeFeaturesObject(v.objectAs<CBFeature>().get());
            });
            c.getter("allStorageDevicesString", &CBMovie::allStorageDevicesString);
            c.getter("allStorageSlotString", &CBMovie::allStorageSlotString);
            c.getter("numberOfEpisodes", &CBMovie::numberOfEpisodes);
            c.getter("numberOfDiscs", &CBMovie::numberOfDiscs);
            c.getter("isUntitled", &CBMovie::isUntitled);
            c.getter("getBarcode", &CBMovie::getBarcode);
            // A value that is not a string, null included, leaves the barcode as it was.
            c.setter("setBarcode:", [](CBMovie& self, const Value& v) {
                if (v.isString()) self.setBarcode(v.string());
            });
            c.getter("outlineTitle", &CBMovie::outlineTitle);
            c.getter("firstLetter", [](const CBMovie& self) { return optionalText(self.firstLetter()); });
            c.getter("alphabetBarFirstLetter",
                     [](const CBMovie& self) { return optionalText(self.alphabetBarFirstLetter()); });
            c.getter("generateSearchField", &CBMovie::generateSearchField);
            c.getter("frontCoverImageLocation",
                     [](const CBMovie& self) { return optionalText(self.frontCoverImageLocation()); });
            c.getter("backdropImageLocation",
                     [](const CBMovie& self) { return optionalText(self.backdropImageLocation()); });
            c.getter("moviePosterImageLocation",
                     [](const CBMovie& self) { return optionalText(self.moviePosterImageLocation()); });
            c.getter("boxsetFrontImageLocation",
                     [](const CBMovie& self) { return optionalText(self.boxsetFrontImageLocation()); });
            c.getter("previewArtImageLocation", &CBMovie::previewArtImageLocation);
            c.getter("actorString", &CBMovie::actorString);
            c.getter("actorSortString", &CBMovie::actorSortString);
            c.operation("setFieldDefaults", [](CBMovie& self) { self.setFieldDefaults(); });
            c.operation("clearDateAdded", [](CBMovie& self) { self.clearDateAdded(); });
            // Each lambda keeps its own copy of the key, as it runs long after this loop has
            // ended. These accessors touch the edit string only; the relationship it stands for is
            // not changed by them.
            for (const auto& [key, relationship] : kEditStrings) {
                std::string name = key;
                c.getter(key, [name](const CBMovie& self) { return self.transientValue(name); });
                c.setter(platform::ClassInfo::setterSelector(name),
                         [name](CBMovie& self, const Value& v) { self.setTransientValue(v, name); });
            }
            // The date validations by name: the value's refusal message, or none when it may be stored.
            for (const char* part : {"MovieReleaseYear", "MovieReleaseMonth", "MovieReleaseDay", "ReleaseYear",
                                     "ReleaseMonth", "ReleaseDay"}) {
                std::string key = part;
                c.operation(
                    "validate" + key + ":error:", [key](CBMovie& self, const std::vector<Value>& args) -> Value {
                        // For "ReleaseYear" the selector is "validateReleaseYear:error:". A null
                        // result means accepted and a text is the refusal; a call without
                        // arguments is checked as a null value.
                        std::string message;
                        if (self.validateDatePart(args.empty() ? Value() : args[0], key, &message)) return Value();
                        return Value(message);
                    });
            }
            // The main format, by the one ranking rule every reader of it shares.
            c.getter("Format", [](const CBMovie& self) { return objectValue(self.primaryFormat()); });
            // The three remove selectors go through the methods that first check that the object
            // belongs to this movie.
            c.operation("removeDiscsObject:",
                        [](CBMovie& self, const Value& v) { self.removeDisc(v.objectAs<CBDisc>().get()); });
            c.operation("removeCastsObject:",
                        [](CBMovie& self, const Value& v) { self.removeCast(v.objectAs<CBCast>().get()); });
            c.operation("removeCrewObject:",
                        [](CBMovie& self, const Value& v) { self.removeCrew(v.objectAs<CBCrew>().get()); });
        });
    return info;
}

// Many of these relationship names recur as plain text in kEditStrings and copyRelationsFrom. The
// compiler does not notice when only one of the places is renamed.
CB_TO_ONE_DEF(CBMovie, CBLookupItemMovie, series, setSeries, "Series")
CB_TO_ONE_DEF(CBMovie, CBLookupItemMovie, country, setCountry, "Country")
CB_TO_ONE_DEF(CBMovie, CBLookupItemMovie, language, setLanguage, "Language")
CB_TO_ONE_DEF(CBMovie, CBLookupItemMovie, plotLanguage, setPlotLanguage, "PlotLanguage")
CB_TO_ONE_DEF(CBMovie, CBLookupItemMovie, audienceRating, setAudienceRating, "AudienceRating")
CB_TO_ONE_DEF(CBMovie, CBLookupItemMovie, distributor, setDistributor, "Distributor")
CB_TO_ONE_DEF(CBMovie, CBLookupItemMovie, edition, setEdition, "Edition")
CB_TO_ONE_DEF(CBMovie, CBLookupItemMovie, packaging, setPackaging, "Packaging")
CB_TO_ONE_DEF(CBMovie, CBLookupItemMovie, location, setLocation, "Location")
CB_TO_ONE_DEF(CBMovie, CBLookupItemMovie, layers, setLayers, "Layers")
CB_TO_ONE_DEF(CBMovie, CBLookupItemMovie, tapeSpeed, setTapeSpeed, "TapeSpeed")
CB_TO_ONE_DEF(CBMovie, CBLookupItemMovie, tapeLabel, setTapeLabel, "TapeLabel")
CB_TO_ONE_DEF(CBMovie, CBLookupItemMovie, userLookup1, setUserLookup1, "UserLookup1")
CB_TO_ONE_DEF(CBMovie, CBLookupItemMovie, userLookup2, setUserLookup2, "UserLookup2")
CB_TO_ONE_DEF(CBMovie, CBLookupItemBoxset, store, setStore, "Store")
CB_TO_ONE_DEF(CBMovie, CBLookupItemBoxset, condition, setCondition, "Condition")
CB_TO_ONE_DEF(CBMovie, CBBoxset, boxset, setBoxset, "Boxset")
CB_TO_MANY_DEF(CBMovie, CBLookupItemMovie, genres, "Genres")
CB_TO_MANY_DEF(CBMovie, CBLookupItemMovie, formats, "Formats")
CB_TO_MANY_DEF(CBMovie, CBLookupItemMovie, studios, "Studios")
CB_TO_MANY_DEF(CBMovie, CBLookupItemMovie, regions, "Regions")
CB_TO_MANY_DEF(CBMovie, CBLookupItemMovie, subtitles, "Subtitles")
CB_TO_MANY_DEF(CBMovie, CBLookupItemMovie, audioTracks, "AudioTracks")
CB_TO_MANY_DEF(CBMovie, CBLookupItemMovie, screenRatios, "ScreenRatios")
CB_TO_MANY_DEF(CBMovie, CBLookupItemMovie, extras, "Extras")
CB_TO_MANY_DEF(CBMovie, CBCast, casts, "Casts")
CB_TO_MANY_DEF(CBMovie, CBCrew, crew, "Crew")
CB_TO_MANY_DEF(CBMovie, CBDisc, discs, "Discs")
CB_TO_MANY_DEF(CBMovie, CBLinkMovie, localLinks, "LocalLinks")
CB_TO_MANY_DEF(CBMovie, CBOnlineLink, onlineLinks, "OnlineLinks")

// ---------------------------------------------------------------------------------------------------------------
// Life cycle

void CBMovie::awakeFromInsert() {
    CBCollectible::awakeFromInsert();
    // A movie the sync brings in keeps the values that came with it: no default title, date or disc.
    if (insertDefaultsBlocked()) return;
    // From here on the movie is a new one made on this computer, so it gets a placeholder title,
    // the present time as its date added, and one disc.
    setTitle(kUntitledTitle);
    setDateAdded(platform::Date::now());
    // Without a disc, the storage device, slot and features would have nowhere to go, since their
    // setters do nothing when the movie has none.
    platform::ManagedObjectPtr object = CBItem::newObjectWithEntityName("Disc", managedObjectContext());
    if (auto* disc = dynamic_cast<CBDisc*>(object.get())) {
        disc->setMovie(this);
        disc->setTitle("Disc 1");
        disc->setRank(1);
    }
}

void CBMovie::setFieldDefaults() {
    CBCollectible::setFieldDefaults();
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    Value deviceName = defaults.objectForKey("kFieldDefaultStorageDevice");
    if (deviceName.isString() && !deviceName.string().empty()) {
        // The preference holds a display name, not an ID, so the device has to be found by that
        // name. When the lookup yields no storage device, the discs stay as they are.
        auto device = std::dynamic_pointer_cast<CBStorageDevice>(
            CBItem::objectWithEntityName("StorageDevice", "DisplayName", deviceName, managedObjectContext()));
        if (device) {
            for (CBDisc* disc : discs()) {
                // Only a disc without a device gets the default, so one already chosen survives a
                // further call.
                if (!disc->storageDevice()) disc->setStorageDevice(device.get());
            }
        }
    }
    if (defaults.boolForKey("kFieldDefaultSetPurchaseDate")) setCurrentDateToField("Purchase");
    if (defaults.boolForKey("kFieldDefaultSetViewingDate")) setCurrentDateToField("Viewing");
}

namespace {

// The relationships of the edit strings in an entity, by position in it (npos: none), found by name once per
// thread and entity; a position is checked against the entity before use, as another model may take its place.
const std::array<size_t, std::size(kEditStrings)>& editStringPositions(const platform::EntityDescription& entity) {
    struct Found {
        const platform::EntityDescription* entity = nullptr;
        std::array<size_t, std::size(kEditStrings)> positions{};
    };
    // One slot per thread needs no lock. It remembers a single entity, so movies of the same
    // entity in a row skip the search by name, while alternating between two entities repeats it.
    thread_local Found last;
    const auto& relationships = entity.relationships();
    bool same = last.entity == &entity;
    for (size_t i = 0; same && i < std::size(kEditStrings); ++i) {
        size_t at = last.positions[i];
        // An equal address alone is not enough, so each remembered position must still be within
        // the list and carry the expected name. An entry of npos holds only while the entity has
        // no relationship of that name.
        same = at == std::string::npos ? !entity.relationship(kEditStrings[i].second)
                                       : at < relationships.size() && relationships[at]->name == kEditStrings[i].second;
    }
    if (!same) {
        last.entity = &entity;
        for (size_t i = 0; i < std::size(kEditStrings); ++i) {
            const platform::RelationshipDescription* r = entity.relationship(kEditStrings[i].second);
            // A to-many relationship is treated like an absent one, because an edit string mirrors
            // the name of a single object.
            last.positions[i] = r && r->isToOne() ? r->index : std::string::npos;
        }
    }
    // The reference points into the thread's slot and its contents change when this thread asks
    // for another entity; use it before the next call.
    return last.positions;
}

}  // namespace

void CBMovie::loadTransients() {
    // Read in place: a copy of every movie's ranking would cost the begin of a large edit a buffer a movie.
    const Value& rank = CBStoredValues::get(*this, "FormatRank");
    // Besides filling the edit strings, loading writes a first ranking when the movie has none:
    // formats A and B get ranks 0 and 1 in list order. Data that is present but does not decode is
    // not replaced here.
    if (!rank.isData() || rank.data().empty())
        setFormatRanking(CBFormatRank::adding(std::nullopt, asLookupItems(formats())));
    // Positions spare a search by name for each of the 16 strings of each movie, which counts when
    // many movies are loaded for one edit.
    const auto& positions = editStringPositions(entity());
    const auto& relationships = entity().relationships();
    for (size_t i = 0; i < std::size(kEditStrings); ++i) {
        size_t at = positions[i];
        const platform::ManagedObject* value = at == std::string::npos ? nullptr : relatedObject(*relationships[at]);
        // An unset relationship stores null, so a string left from an earlier load does not
        // survive.
        setTransientValue(displayNameOf(value), kEditStrings[i].first);
    }
}

// Sets the same keys that loadTransients fills back to null; the relationships and the stored
// ranking are not touched.
void CBMovie::unloadTransients() {
    for (const auto& [key, relationship] : kEditStrings) setTransientValue(Value(), key);
}

// Brings one edit string up to date after its relationship has changed: "Series" refreshes
// seriesString from the present series, or to null when there is none. A key outside the table has
// no effect. The loop can stop at the first match because no relationship occurs twice in the
// table.
void CBMovie::refreshTransientMirroring(std::string_view relationshipKey) {
    for (const auto& [key, relationship] : kEditStrings) {
        if (relationshipKey != relationship) continue;
        const platform::RelationshipDescription* r = entity().relationship(relationship);
        refreshTransientValue(displayNameOf(r && r->isToOne() ? relatedObject(*r) : nullptr), key);
        return;
    }
}

// Built once on first use, in table order. The list is static, so the returned reference stays
// valid and is the same for all movies.
const std::vector<std::string>& CBMovie::keyPathsNeedsObserving() const {
    static const std::vector<std::string> keys = [] {
        std::vector<std::string> out;
        for (const auto& [key, relationship] : kEditStrings) out.emplace_back(key);
        return out;
    }();
    return keys;
}

// ---------------------------------------------------------------------------------------------------------------
// Discs

std::vector<CBDisc*> CBMovie::discsByRank() const { return CBRanks::sortedByRank(discs()); }

// The strict comparison keeps the first of equal ranks in the order of discs(): with ranks 2, 1, 1
// the second disc is chosen. Null without discs. This choice decides which disc holds the movie's
// storage device, slot and features, so changing ranks can change those answers.
CBDisc* CBMovie::discWithLowestRank() const {
    CBDisc* lowest = nullptr;
    for (CBDisc* disc : discs()) {
        if (!lowest || disc->rank() < lowest->rank()) lowest = disc;
    }
    return lowest;
}

// Equal ranks again go to the disc met first, and a movie with one disc gets that disc from both
// methods.
CBDisc* CBMovie::discWithHighestRank() const {
    CBDisc* highest = nullptr;
    for (CBDisc* disc : discs()) {
        if (!highest || disc->rank() > highest->rank()) highest = disc;
    }
    return highest;
}

CBDisc* CBMovie::addNewDisc() {
    platform::ManagedObjectPtr object = CBItem::newObjectWithEntityName("Disc", managedObjectContext());
    auto* disc = dynamic_cast<CBDisc*>(object.get());
    if (!disc) return nullptr;
    // Ranked before it joins the movie, so the highest rank is taken from the other discs only:
    // ranks 1 and 2 give the new disc 3. No title is set here, unlike for the disc made on
    // insertion.
    disc->setRank(highestRank(discs()) + 1);
    disc->setMovie(this);
    return disc;
}

void CBMovie::removeDisc(CBDisc* disc) {
    // Null and a disc of another movie are ignored, so a stale pointer from a different movie's
    // list deletes nothing there.
    if (disc && disc->movie() == this) CBRanks::deleteOwned(disc);
}

int64_t CBMovie::numberOfEpisodes() const {
    int64_t count = 0;
    for (const CBDisc* disc : discs()) count += disc->numberOfEpisodes();
    return count;
}

CBStorageDevice* CBMovie::storageDevice() const {
    CBDisc* disc = discWithLowestRank();
    return disc ? disc->storageDevice() : nullptr;
}

// Changes the first disc by rank only; the others keep their devices. Without a disc the value is
// dropped silently.
void CBMovie::setStorageDevice(CBStorageDevice* device) {
    if (CBDisc* disc = discWithLowestRank()) disc->setStorageDevice(device);
}

std::optional<std::string> CBMovie::storageSlot() const {
    CBDisc* disc = discWithLowestRank();
    if (!disc) return std::nullopt;
    // Read as a raw value so that a slot never set can be told from one set to empty text; only
    // the former, or a movie without discs, gives nullopt.
    Value slot = disc->valueForKey("StorageSlot");
    return slot.isNull() ? std::nullopt : std::optional<std::string>(slot.stringValue());
}

void CBMovie::updateStorageSlot(std::string_view slot) {
    if (CBDisc* disc = discWithLowestRank()) disc->setStorageSlot(slot);
}

std::vector<CBFeature*> CBMovie::features() const {
    CBDisc* disc = discWithLowestRank();
    return disc ? disc->features() : std::vector<CBFeature*>{};
}

// Replaces the whole feature list of the lowest-ranked disc. Features held by other discs are
// neither shown by features() nor changed here.
void CBMovie::setFeatures(const std::vector<CBFeature*>& features) {
    if (CBDisc* disc = discWithLowestRank()) {
        disc->setRelatedObjects(std::vector<platform::ManagedObject*>(features.begin(), features.end()), "Features");
    }
}

void CBMovie::addFeaturesObject(CBFeature* feature) {
    CBDisc* disc = discWithLowestRank();
    if (disc && feature) disc->addRelatedObject(feature, "Features");
}

void CBMovie::removeFeaturesObject(CBFeature* feature) {
    CBDisc* disc = discWithLowestRank();
    if (disc && feature) disc->removeRelatedObject(feature, "Features");
}

std::string CBMovie::allStorageDevicesString() const {
    std::string out;
    for (const CBDisc* disc : discs()) {
        CBStorageDevice* device = disc->storageDevice();
        // Each name is followed by ";", the last one included: devices A and B give "A;B;". Two
        // discs on one device repeat its name, and the order is that of discs(), not of the ranks.
        if (device && !device->displayName().empty()) out += device->displayName() + ";";
    }
    return out;
}

std::string CBMovie::allStorageSlotString() const {
    std::string out;
    // A flag is needed because the text can still be empty after a slot was added: slots "" and
    // "2" must give ";2". Separators stand between slots only, so 1 and 2 give "1;2", and unset
    // slots are skipped.
    bool first = true;
    for (const CBDisc* disc : discs()) {
        Value slot = disc->valueForKey("StorageSlot");
        if (slot.isNull()) continue;
        if (!first) out += ";";
        out += slot.stringValue();
        first = false;
    }
    return out;
}

// ---------------------------------------------------------------------------------------------------------------
// Cast and crew

std::vector<CBCast*> CBMovie::castsByRank() const { return CBRanks::sortedByRank(casts()); }
std::vector<CBCrew*> CBMovie::crewByRank() const { return CBRanks::sortedByRank(crew()); }

std::vector<CBCrew*> CBMovie::crewWithRoleID(int64_t roleID) const {
    std::vector<CBCrew*> out;
    // Filtering the sorted list keeps the credits of one role in rank order. A role nobody has
    // gives an empty list.
    for (CBCrew* credit : crewByRank()) {
        if (credit->roleIDValue() == roleID) out.push_back(credit);
    }
    return out;
}

CBCast* CBMovie::addCast(CBActor* actor, std::string_view character) {
    auto cast = std::dynamic_pointer_cast<CBCast>(CBItem::newObjectWithEntityName("Cast", managedObjectContext()));
    if (!cast) return nullptr;
    // As with discs, the rank is worked out before the cast entry joins the movie, so the entry
    // itself is not counted.
    cast->setRank(highestRank(casts()) + 1);
    cast->setActor(actor);
    if (!character.empty()) cast->setCharacter(character);
    cast->setMovie(this);
    // Comes last, when the actor, the character and the movie are in place for whatever the entry
    // loads from them.
    cast->loadTransients();
    return cast.get();
}

CBCrew* CBMovie::addCrew(CBCreditPerson* person, int64_t roleID) {
    auto credit = std::dynamic_pointer_cast<CBCrew>(CBItem::newObjectWithEntityName("Crew", managedObjectContext()));
    if (!credit) return nullptr;
    // Ranks run through the whole crew and not per role: a first director gets 1 and a writer
    // added next gets 2.
    credit->setRank(highestRank(crew()) + 1);
    credit->setRoleID(Value(roleID));
    credit->setCreditPerson(person);
    credit->setMovie(this);
    credit->loadTransients();
    return credit.get();
}

// The owner is compared first, so a credit of another movie, or of an episode, is left alone.
void CBMovie::removeCast(CBCast* cast) {
    if (cast && cast->movie() == this) CBRanks::deleteOwned(cast);
}

void CBMovie::removeCrew(CBCrew* credit) {
    if (credit && credit->movie() == this) CBRanks::deleteOwned(credit);
}

std::string CBMovie::actorString() const {
    // Names follow the cast's rank order. The last argument is the only difference from
    // actorSortString, so keep the two calls alike otherwise.
    return CBCreditRow::joinedNames(
        castsByRank(), [](const CBCast* c) -> const CBPerson* { return c->actor(); }, false);
}

std::string CBMovie::actorSortString() const {
    return CBCreditRow::joinedNames(
        castsByRank(), [](const CBCast* c) -> const CBPerson* { return c->actor(); }, true);
}

// ---------------------------------------------------------------------------------------------------------------
// Formats

std::optional<CBFormatRank::Ranking> CBMovie::formatRanking() const { return CBFormatRank::decode(formatRank()); }

void CBMovie::setFormatRanking(const CBFormatRank::Ranking& ranking) { setFormatRank(CBFormatRank::encode(ranking)); }

void CBMovie::addFormatsToRanking(const std::vector<CBLookupItemMovie*>& added) {
    // Reads the stored ranking, extends it and stores it again. Formats ranked before keep their
    // place, so the main format changes only if there was no usable ranking.
    setFormatRanking(CBFormatRank::adding(formatRanking(), asLookupItems(added)));
}

// Expects the full list of ticked formats, not just the changes, because a ranked format missing
// from it loses its entry. Use addFormatsToRanking to append without removing.
void CBMovie::updateFormatRankForEdit(const std::vector<CBLookupItemMovie*>& ticked) {
    setFormatRanking(CBFormatRank::edited(formatRanking(), asLookupItems(ticked)));
}

CBLookupItemMovie* CBMovie::primaryFormat() const {
    // The downcast holds because CBFormatRank returns only pointers from the list it was given,
    // and that list was built from CBLookupItemMovie objects. A null result stays null.
    return static_cast<CBLookupItemMovie*>(CBFormatRank::primary(formatRanking(), asLookupItems(formats())));
}

std::vector<CBLookupItemMovie*> CBMovie::formatsInRankOrder() const {
    std::vector<CBLookupItemMovie*> out;
    for (CBLookupItem* item : CBFormatRank::ordered(formatRanking(), asLookupItems(formats()))) {
        out.push_back(static_cast<CBLookupItemMovie*>(item));
    }
    return out;
}

// ---------------------------------------------------------------------------------------------------------------
// Titles and values

namespace {
std::string outlineTitleWith(const std::string& title, const std::string& year) {
    // Title "Heat" with year "1995" gives "Heat (1995)"; an empty year leaves the bare title
    // without brackets.
    return year.empty() ? title : title + " (" + year + ")";
}
}  // namespace

std::string CBMovie::outlineTitle() const { return outlineTitleWith(title(), movieReleaseYear()); }

// Builds the same text from values already at hand, title first and year second, without reading
// this movie's fields. A shorter list is allowed, and missing values count as empty.
std::string CBMovie::outlineTitleOf(const std::vector<std::string>& values) const {
    return outlineTitleWith(values.size() > 0 ? values[0] : std::string(),
                            values.size() > 1 ? values[1] : std::string());
}

std::optional<std::string> CBMovie::firstLetter() const { return firstCharacter(title()); }

std::optional<std::string> CBMovie::alphabetBarFirstLetter() const {
    // A title "The Birds" with sort title "Birds, The" gives "B" here but "T" from firstLetter.
    // The title serves only when the sort title is empty.
    return titleSort().empty() ? firstLetter() : firstCharacter(titleSort());
}

// Gathers the texts by which a movie can be found, from its own fields, the names of related
// objects, its episodes and its links. A field or relationship added to the movie becomes part of
// this text only when it is added here too.
std::string CBMovie::generateSearchField() const {
    CBSearchTexts texts;
    // Unset relationships and credits without a person pass through as null values, so the calls
    // below need no tests of their own.
    auto addName = [&texts](const platform::ManagedObject* o) { texts.add(displayNameOf(o)); };
    auto addNames = [&addName](const auto& objects) {
        for (const auto* o : objects) addName(o);
    };
    for (const char* key : {"Title", "TitleExtension", "Plot", "UPC", "ImdbNumber", "imdbUrl", "Notes"}) {
        texts.add(valueForKey(key));
    }
    addName(location());
    addNames(formats());
    addNames(genres());
    addName(owner());
    texts.add(valueForKey("Index"));
    addName(edition());
    addNames(studios());
    addName(boxset());
    addName(series());
    addName(store());
    addNames(subtitles());
    texts.add(valueForKey("TitleOriginal"));
    addNames(tags());
    addNames(extras());
    // Episodes hang on the discs and have their own cast and crew, apart from those of the movie,
    // so both sets are gathered.
    for (const CBDisc* disc : discs()) {
        for (const CBEpisode* episode : disc->episodes()) {
            for (const char* key : {"Title", "ImdbNumber", "Plot"}) texts.add(episode->valueForKey(key));
            for (const CBCast* cast : episode->casts()) addName(cast->actor());
            for (const CBCrew* credit : episode->crew()) addName(credit->creditPerson());
        }
    }
    for (const CBCast* cast : casts()) addName(cast->actor());
    for (const CBCrew* credit : crew()) addName(credit->creditPerson());
    for (const CBLinkMovie* link : localLinks()) texts.add(link->valueForKey("Description"));
    for (const CBOnlineLink* link : onlineLinks()) texts.add(link->valueForKey("Description"));
    return texts.joined();
}

// ---------------------------------------------------------------------------------------------------------------
// Images

std::optional<std::string> CBMovie::frontCoverImageLocation() const {
    // The poster stands in only when no front cover is stored. A stored cover whose file has gone
    // does not fall back to the poster.
    return CBImageFiles::resolveStoredValue(frontCover().empty() ? moviePoster() : frontCover());
}
std::optional<std::string> CBMovie::backdropImageLocation() const {
    return CBImageFiles::resolveStoredValue(backdrop());
}
std::optional<std::string> CBMovie::moviePosterImageLocation() const {
    return CBImageFiles::resolveStoredValue(moviePoster());
}

std::optional<std::string> CBMovie::boxsetFrontImageLocation() const {
    CBBoxset* set = boxset();
    // The picture comes from the box set's own front cover; a movie outside a box set has none.
    return set ? CBImageFiles::resolveStoredValue(set->frontCover()) : std::nullopt;
}

// ---------------------------------------------------------------------------------------------------------------
// Duplicate

CBMovie* CBMovie::duplicate(const CBMovie& source, platform::ManagedObjectContext* context) {
    // The base class makes the copy; the cast only restores the movie type and gives null when no
    // movie came back.
    return dynamic_cast<CBMovie*>(CBCollectible::duplicate(source, context));
}

// Fills this movie with the relations of the source. Pick list values are shared, as many movies
// may point to one object. Discs, credits and links belong to a single movie, so each is
// duplicated and the duplicate attached here; sharing them would take them away from the source. A
// source that is not a movie changes nothing.
void CBMovie::copyRelationsFrom(const CBCollectible& collectible) {
    const auto* from = dynamic_cast<const CBMovie*>(&collectible);
    if (!from) return;
    const CBMovie& source = *from;
    CBMovie& movie = *this;
    platform::ManagedObjectContext* context = managedObjectContext();

    // The poster, backdrop and preview art get files of their own too; one that could not be copied is left out.
    auto copyPicture = [&](const std::string& value) {
        std::string failure;
        std::string copied = duplicateCover(value, source, &failure).value_or("");
        // A failed copy is recorded on the new movie and the duplication goes on; the picture's
        // value is then empty instead of naming the source's file.
        if (!failure.empty()) movie.noteCoverCopyFailure(std::move(failure));
        return copied;
    };
    if (!source.moviePoster().empty()) movie.setMoviePoster(copyPicture(source.moviePoster()));
    if (!source.backdrop().empty()) movie.setBackdrop(copyPicture(source.backdrop()));
    if (!source.previewArt().empty()) movie.setPreviewArt(copyPicture(source.previewArt()));

    // Both helpers use one name for reading from the source and writing to the copy, so the same
    // objects end up related to both movies.
    auto shareAll = [&](const char* relationship) {
        movie.setRelatedObjects(source.relatedObjects(relationship), relationship);
    };
    auto shareOne = [&](const char* relationship) {
        movie.setRelatedObject(source.relatedObject(relationship), relationship);
    };
    shareOne("AudienceRating");
    shareAll("AudioTracks");
    shareOne("Boxset");
    for (CBCast* cast : source.casts()) {
        if (CBCast* c = CBCast::duplicate(*cast, context)) c->setMovie(&movie);
    }
    shareOne("Condition");
    shareOne("Country");
    for (CBCrew* member : source.crew()) {
        if (CBCrew* c = CBCrew::duplicate(*member, context)) c->setMovie(&movie);
    }
    // The copy was inserted with a first disc of its own; the source's discs replace it.
    for (CBDisc* disc : movie.discs()) CBRanks::deleteOwned(disc);
    // Must follow the deletion above, which takes each disc the copy has at that moment; in the
    // other order the duplicated discs would go as well.
    for (CBDisc* disc : source.discs()) {
        if (CBDisc* d = CBDisc::duplicate(*disc, context)) d->setMovie(&movie);
    }
    for (const char* one : {"Distributor", "Edition"}) shareOne(one);
    for (const char* many : {"Extras", "Formats", "Genres"}) shareAll(many);
    for (const char* one : {"Language", "Layers"}) shareOne(one);
    // Both kinds of link are handled as plain items, so the owner is set through the relationship
    // name "Movie". An object that is no CBItem, or a duplicate that could not be made, is
    // skipped.
    for (const char* links : {"LocalLinks", "OnlineLinks"}) {
        for (platform::ManagedObject* link : source.relatedObjects(links)) {
            auto* item = dynamic_cast<CBItem*>(link);
            if (!item) continue;
            if (platform::ManagedObjectPtr c = CBItem::duplicate(*item, context)) c->setRelatedObject(&movie, "Movie");
        }
    }
    shareOne("Location");
    for (const char* one : {"Packaging", "PlotLanguage"}) shareOne(one);
    for (const char* many : {"Regions", "ScreenRatios"}) shareAll(many);
    movie.setSeenWhere(source.seenWhere());
    for (const char* one : {"Series", "Store"}) shareOne(one);
    for (const char* many : {"Studios", "Subtitles"}) shareAll(many);
    for (const char* one : {"TapeLabel", "TapeSpeed", "collection"}) shareOne(one);
}

}  // namespace trovex
