/*
 * Registers the disc's keys and operations by name and carries out its life cycle, edit strings,
 * episode list and copying. Format and storage device are relationships, and their display names
 * are mirrored into the transient edit strings, which have to be loaded again after a relationship
 * is set here directly. Episodes are kept in order by their ranks, and a new one is numbered from
 * the highest rank present. Removing an episode and saving a disc without a movie both end in
 * CBRanks::deleteOwned.
 */
#include "core/moviemodel/CBDisc.h"

#include "core/model/CBItemSupport.h"
#include "core/moviemodel/CBEpisode.h"
#include "core/moviemodel/CBFeature.h"
#include "core/moviemodel/CBLookupItemMovie.h"
#include "core/moviemodel/CBMovie.h"
#include "core/moviemodel/CBMovieParsing.h"
#include "core/moviemodel/CBRanks.h"
#include "core/moviemodel/CBStorageDevice.h"
#include "core/support/CBResources.h"
#include "platform/NamedOperations.h"
#include "platform/UserDefaults.h"

namespace trovex {

using platform::Value;

namespace {

// A missing lookup item gives a null value, so an unset relationship clears its edit string
// instead of leaving an old name in it.
Value lookupDisplayName(const CBLookupItem* item) { return item ? item->nameValue("DisplayName") : Value(); }

using CBItemSupport::objectValue;

}  // namespace

// The class info is built once, on the first call, and the base class's info is obtained first
// because define takes it as the parent.
const platform::ClassInfo& CBDisc::staticClassInfo() {
    static const platform::ClassInfo& info =
        platform::ClassInfo::define("CBDisc", &CBItem::staticClassInfo(), [](platform::ClassInfo& c) {
            c.factory<CBDisc>();
            CBMovieParsing::registerDiscHooks(c);
            c.getter("numberOfEpisodes", &CBDisc::numberOfEpisodes);
            c.getter("allStorageDevicesString", &CBDisc::allStorageDevicesString);
            c.getter("allStorageSlotString", &CBDisc::allStorageSlotString);
            c.getter("DiscFormat", [](const CBDisc& self) { return objectValue(self.discFormat()); });
            c.setter("setDiscFormat:",
                     [](CBDisc& self, const Value& v) { self.setDiscFormat(v.objectAs<CBLookupItemMovie>().get()); });
            c.getter("formatString", &CBDisc::formatString);
            c.setter("setFormatString:", &CBDisc::setFormatString);
            c.getter("storageDeviceString", &CBDisc::storageDeviceString);
            c.setter("setStorageDeviceString:", &CBDisc::setStorageDeviceString);
            c.getter("mainParent", [](const CBDisc& self) { return objectValue(self.mainParent()); });
            // The children come in rank order, and childrenCount counts the same episodes, so a
            // tree that asks for both gets matching answers.
            c.getter("children", [](const CBDisc& self) {
                Value::Array out;
                for (CBEpisode* e : self.episodesByRank()) out.emplace_back(e->as<platform::Object>());
                return Value(std::move(out));
            });
            c.getter("childrenCount", &CBDisc::numberOfEpisodes);
            c.getter("isLeafNode", [](const CBDisc& self) { return self.episodes().empty(); });
            c.getter("imageUID", [](const CBDisc& self) { return self.title(); });
            c.getter("imageTitle", [](const CBDisc& self) { return self.title(); });
            c.getter("imageRepresentationType", [](const CBDisc&) { return imageRepresentationType(); });
            c.getter("imageRepresentation", &CBDisc::imageRepresentation);
            // Removing through this key deletes the episode, it does not merely unlink it.
            c.operation("removeEpisodesObject:",
                        [](CBDisc& self, const Value& v) { self.removeEpisode(v.objectAs<CBEpisode>().get()); });
        });
    return info;
}

CB_TO_ONE_DEF(CBDisc, CBLookupItemMovie, format, setFormat, "Format")
CB_TO_ONE_DEF(CBDisc, CBStorageDevice, storageDevice, setStorageDevice, "StorageDevice")
CB_TO_ONE_DEF(CBDisc, CBMovie, movie, setMovie, "Movie")
CB_TO_MANY_DEF(CBDisc, CBFeature, features, "Features")
CB_TO_MANY_DEF(CBDisc, CBEpisode, episodes, "Episodes")

void CBDisc::awakeFromInsert() {
    // The base step first: it gives the disc its identity row and loads the edit strings, which the
    // device set below then refreshes.
    CBItem::awakeFromInsert();
    // With insert defaults blocked the disc keeps what the base step gave it and gets no default
    // device.
    if (insertDefaultsBlocked()) return;
    Value name = platform::UserDefaults::standard().objectForKey("kFieldDefaultStorageDevice");
    if (name.isString() && !name.string().empty()) {
        platform::ManagedObjectPtr device =
            CBItem::objectWithEntityName("StorageDevice", "DisplayName", name, managedObjectContext());
        // The cast gives null for an object of another class, and the disc then has no device.
        setStorageDevice(dynamic_cast<CBStorageDevice*>(device.get()));
        loadTransients();
    }
}

void CBDisc::willSave() {
    CBItem::willSave();
    // A disc already being deleted may have lost its movie as well, so it is left out here and not
    // deleted a second time.
    if (!isDeleted() && !movie()) CBRanks::deleteOwned(this);
}

bool CBDisc::prepareItemForBeginEdit() {
    if (!CBItem::prepareItemForBeginEdit()) return false;
    // The name is stored as the real title, so a disc of rank 3 becomes "Disc 3" and keeps that
    // title if its rank changes later.
    if (title().empty()) setTitle("Disc " + std::to_string(rank()));
    return true;
}

void CBDisc::loadTransients() {
    setFormatString(lookupDisplayName(format()));
    setStorageDeviceString(lookupDisplayName(storageDevice()));
}

void CBDisc::unloadTransients() {
    setFormatString(Value());
    setStorageDeviceString(Value());
}

// Each edit string follows its own relationship, so a change of format leaves a storage device
// name that is being edited alone.
void CBDisc::refreshTransientMirroring(std::string_view relationshipKey) {
    if (relationshipKey == "Format") refreshTransientValue(lookupDisplayName(format()), "formatString");
    if (relationshipKey == "StorageDevice")
        refreshTransientValue(lookupDisplayName(storageDevice()), "storageDeviceString");
}

std::vector<CBEpisode*> CBDisc::episodesByRank() const { return CBRanks::sortedByRank(episodes()); }

CBEpisode* CBDisc::addNewEpisode() {
    platform::ManagedObjectPtr object = CBItem::newObjectWithEntityName("Episode", managedObjectContext());
    auto* episode = dynamic_cast<CBEpisode*>(object.get());
    if (!episode) return nullptr;
    // The highest rank is used and not the count: with ranks 1, 2 and 4 left, the new episode gets
    // 5, while the count plus one would repeat 4. The first episode of an empty disc gets 1.
    int64_t highest = 0;
    for (const CBEpisode* e : episodes()) highest = std::max(highest, e->rank());
    episode->setRank(highest + 1);
    episode->setDisc(this);
    return episode;
}

void CBDisc::removeEpisode(CBEpisode* episode) {
    // Null and an episode of another disc are ignored, so a stale selection cannot delete from the
    // wrong disc.
    if (episode && episode->disc() == this) CBRanks::deleteOwned(episode);
}

int CBDisc::compare(const CBDisc& other) const { return rank() < other.rank() ? -1 : (rank() > other.rank() ? 1 : 0); }

Value CBDisc::defaultItemSmallIcon() const { return Value(CBResources::resourcePath("disc.png")); }
Value CBDisc::imageRepresentation() const { return Value(CBResources::resourcePath("disc-large.png")); }

std::string CBDisc::description() const {
    std::string owner = movie() ? movie()->title() : "(null)";
    return className() + ":" + std::to_string(static_cast<int>(rank())) + " (Movie: " + owner + ")";
}

CBDisc* CBDisc::duplicate(const CBDisc& source, platform::ManagedObjectContext* context) {
    auto copy = std::dynamic_pointer_cast<CBDisc>(CBItem::duplicate(source, context));
    if (!copy) return nullptr;
    for (CBEpisode* episode : source.episodes()) {
        // An episode belongs to one disc, so it is copied and the copy attached to the new disc;
        // features are shared lookup items and are linked, not copied.
        if (CBEpisode* duplicate = CBEpisode::duplicate(*episode, context)) duplicate->setDisc(copy.get());
    }
    std::vector<platform::ManagedObject*> features;
    for (CBFeature* feature : source.features()) features.push_back(feature);
    copy->setRelatedObjects(features, "Features");
    // The source's movie holds the copy until the caller moves it; without a movie, willSave would
    // delete it.
    copy->setMovie(source.movie());
    copy->setStorageDevice(source.storageDevice());
    // This comes after the storage device is set, because the edit strings are read from the
    // relationships.
    copy->loadTransients();
    return copy.get();
}

}  // namespace trovex
