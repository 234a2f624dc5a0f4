/*
 * Fills a new movie database with its pick lists and first collection, and brings a loaded one up
 * to date. initializeDatabase serves the new database; performPostLoadingProcessing serves the
 * loaded one, marking movies for sync, converting formats, adding digital formats and giving items
 * a collection, in that order, before the base class's own step. The steps work on the document's
 * managed object context and are guarded by the previous database version, a stored preference or
 * a look at what is already there, so that work already done is passed over.
 */
#include "core/document/CBMovieDocument.h"

#include <filesystem>

#include "core/document/CBApplicationDelegate.h"
#include "core/document/CBSubsystemSeams.h"
#include "core/model/CBCollectible.h"
#include "core/model/CBCollection.h"
#include "core/model/CBItem.h"
#include "core/model/CBNamedItem.h"
#include "core/moviemodel/CBDisc.h"
#include "core/moviemodel/CBEpisode.h"
#include "core/moviemodel/CBLookupItemMovie.h"
#include "core/moviemodel/CBMovie.h"
#include "core/moviemodel/CBMovieModel.h"
#include "core/moviemodel/CBMovieModelVersions.h"
#include "core/registry/CBRegistries.h"
#include "core/registry/CBUserDefinedFieldResolver.h"
#include "core/support/CBDebugger.h"
#include "platform/store/FetchRequest.h"

namespace trovex {

// Discs and episodes are added to what the base class accepts. A null object fails both casts, so
// the base class's answer stands for it.
bool CBMovieDocument::isEditableItem(const platform::ObjectPtr& object) const {
    return CBDocument::isEditableItem(object) || dynamic_cast<const CBDisc*>(object.get()) ||
           dynamic_cast<const CBEpisode*>(object.get());
}

namespace fs = std::filesystem;
using platform::ManagedObjectPtr;
using platform::Value;

namespace {

// Key of the flag that keeps the Blu-ray conversion from running again. With another text here,
// databases already converted would go through it once more.
constexpr const char* kPreferencesBluRayFormatsConverted = "kPreferencesBluRayFormatsConverted";

// Holds bare pointers, not copies of the text. The seed lists live as long as the program, so only
// string literals or other text that lasts as long may be put here.
struct SeedValue {
    const char* name;
    const char* sortName;  // nullptr: the name itself
};

// The entity text is handed to newObjectWithEntityName as it stands, so it has to match an entity
// of the movie model exactly.
struct SeedList {
    const char* entity;
    std::vector<SeedValue> values;
};

// Leaves the sort name null for every value; initializeDatabase then uses the name itself for
// sorting.
std::vector<SeedValue> plain(std::initializer_list<const char*> names) {
    std::vector<SeedValue> out;
    for (const char* name : names) out.push_back({name, nullptr});
    return out;
}

// Shared by the Studio and Distributor seed lists, so a name added here appears in both.
const std::vector<const char*>& studios() {
    static const std::vector<const char*> list = {
        "Dreamworks",         "20th Century Fox", "Warner Bros.",      "Miramax", "MGM/UA",         "Artisan",
        "Paramount Pictures", "Columbia TriStar", "Universal Studios", "Disney",  "New Line Cinema"};
    return list;
}

// Formats that addDigitalFormats gives to older databases. The Format seed list repeats these
// names in its own text, so a name added here reaches new databases only when it is added there as
// well.
const std::vector<const char*>& digitalFormats() {
    static const std::vector<const char*> list = {
        "Amazon Prime Video", "Apple iTunes", "Google Play", "Vudu",    "Roku",           "Microsoft Movies & TV",
        "Playstation Video",  "Netflix",      "YouTube",     "Disney+", "Movies Anywhere"};
    return list;
}

// The pick lists of a new database, in the order they are made.
const std::vector<SeedList>& seedLists() {
    // Built once, at the first call, and shared afterwards. Where a second text is given it sets
    // the sort order apart from the shown name: the conditions' numbers are padded to three digits
    // because they are compared as text, where "090" comes before "100" but "90" would come after
    // it.
    static const std::vector<SeedList> lists = [] {
        std::vector<SeedValue> studioValues, distributorValues;
        for (const char* s : studios()) studioValues.push_back({s, nullptr});
        // Copied before "Lions Gate" is added, so that the extra name goes to the distributors
        // only: 11 studios, 12 distributors.
        distributorValues = studioValues;
        distributorValues.push_back({"Lions Gate", nullptr});
        return std::vector<SeedList>{
            {"Genre", plain({"Action", "Thriller", "Sci-Fi", "Romantic Comedy", "Horror", "Documentary", "Drama", "War",
                             "Western", "Musical", "Erotica", "Animation", "Family", "Crime", "Adventure", "Fantasy",
                             "Romance"})},
            {"Format", plain({"DVD",
                              "LaserDisc",
                              "HD DVD",
                              "Blu-ray",
                              "Blu-ray 3D",
                              "UMD",
                              "Files",
                              "UltraViolet",
                              "VHS",
                              "4K UHD",
                              "Amazon Prime Video",
                              "Apple iTunes",
                              "Google Play",
                              "Vudu",
                              "Roku",
                              "Microsoft Movies & TV",
                              "Playstation Video",
                              "Netflix",
                              "YouTube",
                              "Hulu",
                              "Disney+",
                              "Movies Anywhere"})},
            {"Condition",
             {{"New", "100 New"},
              {"Excellent", "090 Excellent"},
              {"Good", "080 Good"},
              {"Fair", "070 Fair"},
              {"Poor", "050 Poor"},
              {"Slightly Damaged", "030 Slightly Damaged"},
              {"Damaged", "020 Damaged"}}},
            {"Country", plain({"USA", "Australia", "Hong Kong", "Canada", "France", "Germany", "Great Britain", "India",
                               "Italy", "The Netherlands", "Spain", "Russia"})},
            {"Language", plain({"English", "French", "German", "Spanish", "Italian", "Dutch", "Chinese"})},
            {"AudienceRating",
             plain({"G (General Audience)", "PG (Parental Guidance)", "PG-13 (Parents Strongly Cautioned)",
                    "R (Restricted)", "NC-17 (No one 17 and under admitted)", "NR (Not Rated)", "Unknown", "Unrated",
                    "6", "12", "14", "16", "18"})},
            {"Feature", plain({"Scene Selection", "Deleted Scenes", "Theatrical Trailers", "Director's Commentary",
                               "TV Spots", "Interactive Menus", "Cast Interviews", "Storyboard Gallery",
                               "'The Making of...' Documentary", "Musical Score", "Multiple Angles", "Production Notes",
                               "Interactive Game", "Photo Gallery", "Cinematographies"})},
            {"AudioTrack", plain({"Mono - English",
                                  "Stereo - English",
                                  "Dolby Surround - English",
                                  "Dolby Digital Mono - English",
                                  "Dolby Digital Surround - English",
                                  "Dolby Digital 5.1 - English",
                                  "DTS 5.1 - English",
                                  "DTS 6.1 - English",
                                  "PCM - English",
                                  "Stereo - French",
                                  "DTS-HD Master Audio 7.1",
                                  "DTS-HD High Resolution Audio",
                                  "Dolby Digital 1.1",
                                  "Dolby Digital 2.0",
                                  "Dolby Digital 3.0",
                                  "Dolby Digital 4.0",
                                  "Dolby Digital 4.1",
                                  "Dolby Digital 5.0",
                                  "Dolby Digital 5.1 EX",
                                  "Dolby Digital 6.1",
                                  "Dolby Digital 6.1 EX",
                                  "Dolby Digital Plus 5.1",
                                  "Dolby Digital Plus 6.1",
                                  "Dolby Digital Plus 7.1",
                                  "Dolby Digital Stereo",
                                  "Dolby Digital",
                                  "Dolby Digital TrueHD",
                                  "DTS",
                                  "DTS ES",
                                  "DTS 4.0",
                                  "DTS 4.1",
                                  "DTS 5.0",
                                  "DTS 5.1 ES",
                                  "DTS 6.0 ES",
                                  "DTS 6.0",
                                  "DTS 6.1 ES",
                                  "DTS-HD Master Audio 5.1",
                                  "DTS-HD Master Audio 6.1"})},
            {"Studio", studioValues},
            {"Distributor", distributorValues},
            {"Extra", plain({"Booklet", "Figurine", "T-Shirt", "Poster", "Sticker"})},
            {"Region", plain({"Region 1", "Region 2", "Region 3", "Region 4", "Region 5", "Region 6", "Region A",
                              "Region B", "Region C", "Any Region"})},
            {"ScreenRatio", plain({"1.33 (4:3)", "1.66 Anamorphic", "1.66 Letterboxed", "1.85 (16:9) Anamorphic",
                                   "1.85 (16:9) Letterboxed", "2.35 Anamorphic", "2.35 Letterboxed"})},
            {"Packaging", plain({"Jewel Case", "Super Jewel Case", "Snap Case", "Keep Case", "Custom Case"})},
            {"TapeSpeed", {{"N/A", "0"}, {"Normal", "1"}, {"Fast", "2"}}},
            {"Layers",
             {{"Single Side, Single Layer", "0"},
              {"Single Side, Dual Layer", "1"},
              {"Dual Side, Single Layer", "2"},
              {"Dual Side, Dual Layer", "3"},
              {"N/A", "4"}}},
        };
    }();
    return lists;
}

// Makes the value in the context and then sets its sort name, which may differ from the name. The
// callers here drop the returned pointer and leave the new object to the context.
ManagedObjectPtr newPickListValue(const std::string& entity, const std::string& name, const std::string& sortName,
                                  platform::ManagedObjectContext& context) {
    ManagedObjectPtr value = CBItem::newObjectWithEntityName(entity, std::optional<std::string>(name), &context);
    if (auto* named = dynamic_cast<CBNamedItem*>(value.get())) named->setSortName(sortName);
    return value;
}

// Rank 0 puts the collection at the front of getCollections, which sorts by ascending rank, and so
// makes it the default one as long as no other has a lower rank.
ManagedObjectPtr newFirstCollection(const std::string& title, platform::ManagedObjectContext& context) {
    ManagedObjectPtr made = CBItem::newObjectWithEntityName("Collection", &context);
    if (auto* collection = dynamic_cast<CBCollection*>(made.get())) {
        collection->setTitle(title);
        collection->setRank(0);
        collection->setConnectHash(CBMovieDocument::kFirstCollectionConnectHash);
    }
    return made;
}

// Whether the item has something under key: a non-empty text, a number, a related object, or more than
// minimumCount related objects of a to-many relationship. Keys the model does not have count as nothing.
// Whether any disc of the movie has episodes (the movie's count of them is computed, not stored).
bool hasEpisodes(const platform::ManagedObject& movie) {
    const auto* asMovie = dynamic_cast<const CBMovie*>(&movie);
    return asMovie && asMovie->numberOfEpisodes() != 0;
}

// Tells whether a field is filled, for the checks after loading. A related object is enough unless
// a minimum is given; then the count must be greater than it, so "Formats" with minimum 1 is false
// for a movie with one format and true with two. For attributes, null and empty text are nothing,
// while a number counts even when it is 0.
bool has(const platform::ManagedObject& item, const std::string& key, size_t minimumCount = 0) {
    const platform::EntityDescription& entity = item.entity();
    if (const platform::RelationshipDescription* relationship = entity.relationship(key)) {
        (void)relationship;
        if (minimumCount > 0 || !item.relatedObject(key)) return item.relatedObjects(key).size() > minimumCount;
        return true;
    }
    if (!entity.hasAttribute(key)) return false;
    Value value = item.valueForKey(key);
    if (value.isNull()) return false;
    if (value.isString()) return !value.stringValue().empty();
    return true;
}

// Both calls go by selector name and are asked for first, so an item whose class lacks one of them
// skips that call.
void markForSync(platform::ManagedObject& item) {
    if (item.respondsToSelector("loadFromUDFXML")) item.perform("loadFromUDFXML");
    if (item.respondsToSelector("setDirty:")) item.perform("setDirty:", {Value(true)});
}

// Whether every saved item has a collection, told from the indexes alone (the collections' saved links against
// the number of items) without reading an item; false also when that cannot be told (a change waits to be saved).
bool everySavedItemHasACollection(platform::ManagedObjectContext& context) {
    // Compares two counts: with 1,000 items and 1,000 saved links the answer is true, with 999
    // links it is false and the caller fetches the items without one. A false answer costs only
    // that fetch, which is why every doubtful case, such as a model without the relationship or a
    // failed count, ends in false.
    const platform::EntityDescription* collection = context.model().entity("Collection");
    const platform::RelationshipDescription* items = collection ? collection->relationship("kollectibles") : nullptr;
    if (!items || !items->toMany || !items->destination) return false;
    std::optional<size_t> placed = context.countSavedLinks(*items);
    if (!placed) return false;
    platform::StoreError error;
    const size_t all = context.countForFetchRequest(platform::FetchRequest(items->destination->name()), &error);
    return error.code == platform::StoreError::None && *placed == all;
}

// Puts the saved items whose collection link names a collection that is no longer in the store (a store written
// elsewhere, or mended by hand) into target: such an item would be in no list, count or export.
void repairLinksToMissingCollections(platform::ManagedObjectContext& context, CBCollection& target) {
    // Asks the store for the saved keys of items with a dead link, so that only those items are
    // read. An empty optional or an empty list means there is nothing to move.
    const platform::EntityDescription* collectible = context.model().entity("Collectible");
    const platform::RelationshipDescription* link = collectible ? collectible->relationship("collection") : nullptr;
    if (!link) return;
    std::optional<std::vector<int64_t>> keys = context.savedKeysWithMissingDestination(*link);
    if (!keys || keys->empty()) return;
    CB_DEBUG("Items whose collection is gone: " + std::to_string(keys->size()) + "; they go to the first collection");
    for (platform::ManagedObject* item : context.objectsWithSavedKeys(*collectible, *keys)) {
        if (auto* movable = dynamic_cast<CBCollectible*>(item)) movable->setCollection(&target);
    }
}

// Puts the items that have no collection into target, reading only those.
void setCollectionForItemsWithNoCollection(platform::ManagedObjectContext& context, const CBApplicationDelegate* d,
                                           CBCollection& target) {
    // Done before the shortcut below. These items do carry a link, though to nothing, so they are
    // looked up by that dead link and not by the "collection == nil" predicate.
    repairLinksToMissingCollections(context, target);
    // Usually none has to move: an opening of a large collection then reads no item for this.
    if (everySavedItemHasACollection(context)) return;
    platform::FetchRequest request(d ? d->collectibleEntityName() : std::string("Collectible"),
                                   platform::Predicate::parse("collection == nil"));
    platform::StoreError error;
    for (const ManagedObjectPtr& item : context.executeFetchRequest(request, &error)) {
        // Looks at the object in memory once more before moving it, so that an item which has a
        // collection by now keeps it.
        auto* collectible = dynamic_cast<CBCollectible*>(item.get());
        if (collectible && !collectible->collection()) collectible->setCollection(&target);
    }
    if (error.code != platform::StoreError::None)
        CB_DEBUG("Fetching the items without a collection failed: " + error.message);
}

}  // namespace

std::shared_ptr<const platform::ManagedObjectModel> CBMovieDocument::makeManagedObjectModel() const {
    // The store creates objects of the entity classes by name, so they must be in the class table first.
    CBMovieModel::registerClasses();
    return CBMovieModel::makeModel();
}

// ---- Seeding ----

void CBMovieDocument::initializeDatabase() {
    // Takes the lists in their given order, makes one object for each value, then adds the first
    // collection; the base class's step comes last and finds both in the context. Nothing checks
    // for existing values here, so a second run on the same database would double the lists.
    platform::ManagedObjectContext& context = *managedObjectContext();
    for (const SeedList& list : seedLists())
        for (const SeedValue& value : list.values)
            newPickListValue(list.entity, value.name, value.sortName ? value.sortName : value.name, context);
    newFirstCollection("MyCollection", context);
    CBDocument::initializeDatabase();
}

// ---- Collections ----

std::vector<ManagedObjectPtr> CBMovieDocument::getCollections() {
    // Sorted by rank, because defaultCollection and initCollections take the front element as the
    // first collection. A failed fetch is logged, and whatever it returned is passed on.
    platform::FetchRequest request("Collection", std::nullopt, {platform::SortDescriptor("rank", true)});
    platform::StoreError error;
    std::vector<ManagedObjectPtr> found = managedObjectContext()->executeFetchRequest(request, &error);
    if (error.code != platform::StoreError::None) CB_DEBUG("Fetching the collections failed: " + error.message);
    return found;
}

// The collection with the lowest rank, or null when there is none, which callers have to test for.
ManagedObjectPtr CBMovieDocument::defaultCollection() {
    std::vector<ManagedObjectPtr> collections = getCollections();
    return collections.empty() ? nullptr : collections.front();
}

// Makes sure there is a first collection and that items belong to one. A database without
// collections gets one titled with the document's display name, while a new database has
// "MyCollection" from initializeDatabase. The changes stay in the context; unlike
// setCollectionForCollectiblesWithNoCollection, this method does not save.
void CBMovieDocument::initCollections() {
    std::vector<ManagedObjectPtr> collections = getCollections();
    ManagedObjectPtr first =
        collections.empty() ? newFirstCollection(displayName(), *managedObjectContext()) : collections.front();
    auto* collection = dynamic_cast<CBCollection*>(first.get());
    if (!collection) return;
    // With a new collection every item moves into it; otherwise only the items without one, which are the only
    // ones read (an opening reads no more of a large collection than its first screen needs).
    if (!collections.empty()) {
        setCollectionForItemsWithNoCollection(*managedObjectContext(), delegate(), *collection);
        return;
    }
    // Reached only when the collection was just made, so no item can be in another existing
    // collection and all of them may be moved without a check.
    for (const ManagedObjectPtr& item : allRootObjects())
        if (auto* collectible = dynamic_cast<CBCollectible*>(item.get())) collectible->setCollection(collection);
}

// A null pointer or an object that is not a collection ends the call before anything is moved or
// saved.
void CBMovieDocument::setCollectionForCollectiblesWithNoCollection(const ManagedObjectPtr& collection) {
    auto* target = dynamic_cast<CBCollection*>(collection.get());
    if (!target) return;
    // Only the items without one are read: after a large import, reading every item would take more memory
    // than the import itself.
    setCollectionForItemsWithNoCollection(*managedObjectContext(), delegate(), *target);
    (void)saveDocument();  // a failure is logged by the save
}

// ---- Post-loading ----

void CBMovieDocument::performPostLoadingProcessing() {
    // The version the database had before this load decides which steps run. initCollections has
    // no version check and runs at every load.
    int64_t version = previousDatabaseVersion();
    if (version <= 8) {
        for (const ManagedObjectPtr& movie : allRootObjects()) {
            const platform::ManagedObject& m = *movie;
            // These fields count only up to version 7, those of the second group up to version 8.
            // A movie with just a plot is therefore marked when it comes from version 7 but not
            // from version 8, while one with a running time is marked from both. From version 9 on
            // no movie is read for this.
            bool early =
                version <= 7 && (has(m, "Plot") || has(m, "Language") || has(m, "Country") || has(m, "Series") ||
                                 has(m, "Packaging") || has(m, "Edition") || has(m, "Formats", 1) || hasEpisodes(m));
            bool later = has(m, "RunningTime") || has(m, "AudienceRating") || has(m, "ImdbNumber") ||
                         has(m, "ImdbRating") || has(m, "Regions", 0) || has(m, "Studios", 0) ||
                         has(m, "Distributor") || has(m, "MovieReleaseDay") || has(m, "MovieReleaseMonth") ||
                         has(m, "MovieReleaseYear") || has(m, "Boxset");
            if (early || later) markForSync(*movie);
        }
    }
    // Depends on the stored flag and not on the version, so it runs for a database of any version
    // whose flag is not yet true. The flag is set after the conversion, so later loads pass it
    // over.
    if (!preferenceForKey(kPreferencesBluRayFormatsConverted).boolValue()) {
        convertBluRayFormats();
        CBSubsystemSeams& seams = CBSubsystemSeams::shared();
        // The hook is empty until something installs it, as CBMovieApplicationDelegate's
        // constructors do, and calling an empty std::function throws. It runs after the conversion
        // because that can make formats and clear icons.
        if (seams.resolveIconImages) seams.resolveIconImages(*managedObjectContext());
        setPreferenceOnceSaved(Value(true), kPreferencesBluRayFormatsConverted);
    }
    // Version 12 still gets the digital formats, version 13 does not, so a digital format the user
    // deletes later is not brought back at the next load.
    if (version < 13) addDigitalFormats();
    initCollections();
    CBDocument::performPostLoadingProcessing();
}

namespace {

bool formatExists(const std::string& name, platform::ManagedObjectContext& context) {
    return CBItem::itemDoesExistByDisplayName("Format", std::optional<std::string>(name), &context);
}

// Callers treat null as "no such format" and then try another name or make a new value.
ManagedObjectPtr findFormat(const std::string& name, platform::ManagedObjectContext& context) {
    return CBItem::objectWithEntityName("Format", "DisplayName", Value(name), &context, false);
}

// Changes the existing object instead of replacing it, so the movies that point at it keep their
// format. The sort name is set along with the shown one; otherwise the format would still be
// sorted under its old name.
void renameFormat(const ManagedObjectPtr& format, const std::string& name) {
    auto* named = dynamic_cast<CBNamedItem*>(format.get());
    if (!named) return;
    named->setDisplayName(name);
    named->setSortName(name);
}

// A renamed format changes what its movies show, though the movies themselves were not edited, so
// they have to be marked one by one to count as changed.
void markMoviesDirty(const ManagedObjectPtr& format) {
    if (!format || !format->entity().hasRelationship("Movies")) return;
    for (platform::ManagedObject* movie : format->relatedObjects("Movies"))
        if (movie->respondsToSelector("setDirty:")) movie->perform("setDirty:", {Value(true)});
}

}  // namespace

// Brings two formats to their present names, one after the other. An older name is renamed, which
// keeps its movies; a new value is made only when neither the present nor an older name is found.
// If "Blu-ray" already exists, a "Blu-ray Disc" beside it is left as it is.
void CBMovieDocument::convertBluRayFormats() {
    platform::ManagedObjectContext& context = *managedObjectContext();
    if (!formatExists("Blu-ray", context)) {
        ManagedObjectPtr old = findFormat("Blu-ray Disc", context);
        // The older name is looked for in two spellings, and the second is tried only when the
        // first finds nothing, so at most one format is renamed.
        if (!old) old = findFormat("Blu-Ray Disc", context);
        if (old) {
            renameFormat(old, "Blu-ray");
            markMoviesDirty(old);
        } else {
            newPickListValue("Format", "Blu-ray", "Blu-ray", context);
        }
    }
    // This early return ends the whole method, so a further conversion has to be placed above it
    // or the return turned into a condition.
    if (formatExists("4K UHD", context)) return;
    ManagedObjectPtr ultra = findFormat("Ultra HD Blu-ray", context);
    if (!ultra) {
        newPickListValue("Format", "4K UHD", "4K UHD", context);
        return;
    }
    renameFormat(ultra, "4K UHD");
    if (auto* named = dynamic_cast<CBNamedItem*>(ultra.get())) {
        // Emptied because the icon belonged to the old name. The resolver that
        // performPostLoadingProcessing calls next fills icons that are missing, so a kept image
        // would stay in place.
        named->setImage("");
        named->setTemplateImage("");
    }
    markMoviesDirty(ultra);
}

// Adds only names that no format shows yet, so values the user already made are not doubled and a
// second run adds nothing.
void CBMovieDocument::addDigitalFormats() {
    platform::ManagedObjectContext& context = *managedObjectContext();
    for (const char* name : digitalFormats())
        if (!formatExists(name, context)) newPickListValue("Format", name, name, context);
}

// Empties the two old lookup lists. The captions give the user's name for each field, by which
// emptyLookupField finds the user-defined field that takes over the values; an id without a
// caption gives an empty name.
void CBMovieDocument::removeOldUserFields(const Value::Dictionary& captions) {
    auto caption = [&](const char* id) {
        auto it = captions.find(id);
        return it == captions.end() ? std::string() : it->second.stringValue();
    };
    emptyLookupField("UserLookup1", caption("156"), "1");
    emptyLookupField("UserLookup2", caption("157"), "1");
}

// Moves the values of an old lookup entity to the user-defined field of the given name, then
// deletes them. Without a matching field the values are deleted and nothing is made in their
// place. A model that lacks the entity ends the call at once.
void CBMovieDocument::emptyLookupField(const std::string& entityName, const std::string& fieldName,
                                       const std::string& tableViewTypes) {
    platform::ManagedObjectContext& context = *managedObjectContext();
    if (!context.coordinator()->model().entity(entityName)) return;
    std::optional<CBUserDefinedFieldFacts> field;
    if (CBApplicationDelegate* d = delegate(); d && d->registries().userDefinedFieldResolver()) {
        field = d->registries().userDefinedFieldResolver()->findUserDefinedFieldByFieldName(fieldName);
        int32_t tableType = std::atoi(tableViewTypes.c_str());
        // A field found by name alone is not enough: it must also have field type 1 and belong to
        // the table type, here 1 from the text "1". Otherwise it is dropped, and the loop below
        // only deletes.
        if (field && (field->fieldType != 1 || !field->hasTableViewType(tableType))) field.reset();
    }
    for (const ManagedObjectPtr& value : context.objectsOfEntity(entityName)) {
        if (field) {
            // The name has to be read before deleteObject below, since the new item is described
            // by that name and the field's meta key and not by the old object.
            auto* named = dynamic_cast<CBNamedItem*>(value.get());
            Value::Dictionary properties{{"Delegate.DisplayName", Value(named ? named->displayName() : std::string())},
                                         {"FieldMetaKey", Value(field->metaKey)}};
            (void)CBItem::objectWithEntityName("UserDefinedLookupItem", properties, &context);
        }
        context.deleteObject(*value);
    }
}

// Registers the classes here too, so the history can be asked for before makeManagedObjectModel
// has run. registerClasses must therefore bear being called more than once.
const platform::ModelVersionHistory* CBMovieDocument::modelVersions() const {
    CBMovieModel::registerClasses();
    return &CBMovieModelVersions::history();
}

// From model version 6 up to the one before the current, both numbers are the same, so 6 gives 6.
// Version 5, and the current version itself, give no answer.
std::optional<int64_t> CBMovieDocument::databaseVersionOfModel(int64_t modelVersion) const {
    if (modelVersion >= 6 && modelVersion < CBMovieModel::kModelVersion) return modelVersion;
    return std::nullopt;
}

}  // namespace trovex
