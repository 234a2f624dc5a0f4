/*
 * Gives stored items their identifiers, the texts that mirror their links, edit tracking, and the
 * ways to find, make and copy them. An edit runs from prepareItemForBeginEdit to
 * prepareItemForEndEdit; between them a write to an observed key passes through reportChange to
 * observeValueForKeyPath, which notes the key and registers an undo. processTransientChanges turns
 * the noted texts into related objects, so it has to run before the end of the edit clears the
 * notes. Texts and notes live in an EditState made on first need, while lists of observed keys are
 * shared between items whose lists are equal.
 */
#include "core/model/CBItem.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <utility>

#include "core/model/CBImageFiles.h"
#include "core/model/CBItemDelegate.h"
#include "core/model/CBItemSupport.h"
#include "core/model/CBStoredDays.h"
#include "core/model/CBString.h"
#include "core/model/CBUniqueIDAllocator.h"
#include "core/model/CBUserDefinedValue.h"
#include "core/registry/CBRegistries.h"
#include "core/registry/CBTransientMetadata.h"
#include "core/support/CBDebugger.h"
#include "platform/NamedOperations.h"
#include "platform/Predicate.h"
#include "platform/UndoManager.h"
#include "platform/store/EntityDescription.h"
#include "platform/store/FetchRequest.h"
#include "platform/store/RelationshipDescription.h"

namespace trovex {

using platform::FetchRequest;
using platform::ManagedObject;
using platform::ManagedObjectContext;
using platform::ManagedObjectPtr;
using platform::Predicate;
using platform::SortDescriptor;
using platform::StoreError;
using platform::Value;

namespace {

using namespace CBItemSupport;

// One pair of paths serves the whole process: one leads from an item to its collectible, many to
// its collectibles. The mutex guards both texts.
struct KeyPaths {
    std::mutex mutex;
    std::string one;
    std::string many;
};

KeyPaths& collectibleKeyPaths() {
    static KeyPaths paths;
    return paths;
}

// The 32-bit comparison of identifiers the duplicate tests use; an absent identifier counts as 0.
int32_t identifier32(const ManagedObjectPtr& object) {
    // An object that is no CBItem also counts as 0. Only the low 32 bits take part, so 4294967297
    // compares equal to 1.
    auto* item = dynamic_cast<CBItem*>(object.get());
    return static_cast<int32_t>(item ? item->uniqueIDValue() : 0);
}

// Tells whether the found objects mean that somebody other than the item numbered uniqueID holds
// the name. A single object with the same number is the item itself: one found with 7 answers
// false for uniqueID 7 and true for 8, while two found objects answer true whatever their numbers.
bool duplicateRule(const std::optional<std::vector<ManagedObjectPtr>>& found, int64_t uniqueID) {
    if (!found) return true;  // unknown: never let a possible duplicate through
    if (found->size() > 1) return true;
    if (found->empty()) return false;
    return identifier32(found->front()) != static_cast<int32_t>(uniqueID);
}

}  // namespace

// The names given here are looked up as text at run time, so a changed spelling or a lost colon
// breaks callers without a compile error. The table is built at the first call and then shared.
const platform::ClassInfo& CBItem::staticClassInfo() {
    static const platform::ClassInfo& info =
        platform::ClassInfo::define("CBItem", &platform::ManagedObject::staticClassInfo(), [](platform::ClassInfo& c) {
            c.getter("UniqueID", [](const CBItem& self) -> Value {
                auto id = self.uniqueID();
                return id ? Value(*id) : Value();
            });
            // Null takes the identifier away, which is not the same as storing 0: the getter then
            // answers null again.
            c.setter("setUniqueID:", [](CBItem& self, const Value& v) {
                self.setUniqueID(v.isNull() ? std::nullopt : std::optional<int64_t>(v.integerValue()));
            });
            c.property("RoleID", &CBItem::roleID, &CBItem::setRoleID);
            // The edit proxies copy the role under the accessor's own name.
            c.getter("roleID", &CBItem::roleID);
            c.operation("autoSetUniqueID", [](CBItem& self) { return self.autoSetUniqueID(); });
            c.operation("loadTransients", [](CBItem& self) { self.loadTransients(); });
            c.operation("unloadTransients", [](CBItem& self) { self.unloadTransients(); });
            c.operation("reloadTransients", &CBItem::reloadTransients);
            c.operation("keyPathsNeedsObserving", [](const CBItem& self) { return self.keyPathsNeedsObserving(); });
            c.operation("prepareItemForBeginEdit", [](CBItem& self) { return self.prepareItemForBeginEdit(); });
            c.operation("prepareItemForEndEdit", [](CBItem& self) { return self.prepareItemForEndEdit(); });
            c.operation("prepareForDelete", [](CBItem& self) { self.prepareForDelete(); });
            c.operation("prepareForUpdate", [](CBItem& self) { self.prepareForUpdate(); });
            c.operation("prepareForInsert", [](CBItem& self) { self.prepareForInsert(); });
            c.operation("startObservingForKeyPaths:", [](CBItem& self, const std::vector<std::string>& keyPaths) {
                self.startObservingForKeyPaths(keyPaths);
            });
            c.operation("stopObservingForKeypaths:", [](CBItem& self, const std::vector<std::string>& keyPaths) {
                self.stopObservingForKeypaths(keyPaths);
            });
            c.getter("transientChanged", [](const CBItem& self) { return self.transientChanged(); });
            c.property("itemPrepared", &CBItem::itemPrepared, &CBItem::setItemPrepared);
            c.property("shouldOverrideExistingValues", &CBItem::shouldOverrideExistingValues,
                       &CBItem::setShouldOverrideExistingValues);
            c.getter("currentCollectible", [](const CBItem& self) { return self.currentCollectible(); });
            c.setter("setCurrentCollectible:",
                     [](CBItem& self, const std::string& s) { self.setCurrentCollectible(s); });
            c.getter("collectible", [](const CBItem& self) { return self.collectible(); });
            c.getter("collectibles", [](const CBItem& self) { return self.collectibles(); });
            c.getter("URIRepresentation", [](const CBItem& self) { return self.URIRepresentation(); });
            c.operation("toXML:", [](const CBItem& self, const std::string& name) { return self.toXML(name); });
            c.getter("defaultItemLargeIcon", [](const CBItem& self) { return self.defaultItemLargeIcon(); });
            c.getter("defaultItemSmallIcon", [](const CBItem& self) { return self.defaultItemSmallIcon(); });
            registerUserDefinedValueOperations(c);
            registerDisplayOperations(c);
        });
    return info;
}

CBItem::CBItem() = default;
CBItem::~CBItem() = default;

// ---------------------------------------------------------------------------------------------------------------
// Identity

CBItemDelegate* CBItem::itemDelegate() const { return relatedObjectAs<CBItemDelegate>("ItemDelegate"); }

// The number is kept in the related ItemDelegate row, not in the item, so an item without that row
// has no identifier.
std::optional<int64_t> CBItem::uniqueID() const {
    CBItemDelegate* row = itemDelegate();
    if (!row) return std::nullopt;
    return row->uniqueID();
}

// Without an ItemDelegate row the number is dropped silently; autoSetUniqueID therefore checks for
// the row before it asks for a number.
void CBItem::setUniqueID(std::optional<int64_t> uniqueID) {
    if (CBItemDelegate* row = itemDelegate()) row->setUniqueID(uniqueID);
}

// Keeps the leading part of keyPath that consists of relationships, following each to its
// destination entity. "ItemDelegate.UniqueID" gives the one path "ItemDelegate", as UniqueID is an
// attribute and ends the walk; a path whose first name is no relationship gives an empty list.
std::vector<std::string> CBItem::relationshipKeyPathsForKey(std::string_view keyPath) const {
    std::string path;
    const platform::EntityDescription* entity = &this->entity();
    size_t start = 0;
    // After a trailing dot start equals the size; substr still accepts that and yields an empty
    // name, hence the comparison with <= here.
    while (entity && start <= keyPath.size()) {
        size_t dot = keyPath.find('.', start);
        std::string_view name =
            keyPath.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        const platform::RelationshipDescription* relationship = entity->relationship(name);
        if (!relationship) break;
        if (!path.empty()) path += '.';
        path += name;
        entity = relationship->destination;
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    if (path.empty()) return {};
    return {path};
}

// Answers whether the item has an identifier of 1 or more when the call ends. A number it has
// already is kept, so repeated calls are harmless; without a context there is nothing to count in,
// and the answer is just whether it has one.
bool CBItem::autoSetUniqueID() {
    ManagedObjectContext* context = managedObjectContext();
    if (!context) return uniqueIDValue() >= 1;
    // No allocator lock is held here: the object belongs to this thread's context, and the allocator
    // serialises the counting itself (holding it across the fetch below could deadlock with the main queue).
    if (uniqueIDValue() >= 1) return true;
    // setUniqueID would do nothing without the row, and the method would then answer true for an
    // item still without a number.
    if (!itemDelegate()) {
        CB_DEBUG("No identifier for " + entityName() + ": the item has no ItemDelegate row");
        return false;
    }
    const std::string& name = entityName();
    // The allocator gets the search as a callback. nullopt says that the highest number could not
    // be found out, which must stay distinct from 0, the answer when no item has a number yet.
    auto highest = [&]() -> std::optional<int64_t> {
        auto start = Clock::now();
        // The highest identifier in use is the store's MAX over the saved items, corrected by the unsaved ones:
        // no item is woken for it.
        const platform::RelationshipDescription* toDelegate = entity().relationship("ItemDelegate");
        // UniqueID is an attribute of the entity at the far end of ItemDelegate. Both are looked
        // up in the model first, because the call below dereferences both pointers.
        const platform::AttributeDescription* uniqueID =
            toDelegate && toDelegate->destination ? toDelegate->destination->attribute("UniqueID") : nullptr;
        if (!uniqueID) {
            CB_DEBUG("No identifier for " + name + ": its ItemDelegate has no UniqueID");
            return std::nullopt;
        }
        StoreError error;
        std::optional<int64_t> found;
        bool read = context->highestIntegerThrough(entity(), *toDelegate, *uniqueID, found, &error);
        logFetch(name, start);
        if (!read) {
            CB_DEBUG("Fetching " + name + " failed: " + error.message);
            return std::nullopt;
        }
        return found.value_or(0);
    };
    std::optional<int64_t> next = CBUniqueIDAllocator::allocate(*context, name, highest);
    if (!next) return false;
    setUniqueID(*next);
    return true;
}

const SortDescriptor& CBItem::uniqueIDSort() {
    static const SortDescriptor sort("UniqueID", true);
    return sort;
}

Value CBItem::roleID() const { return primitiveValueForKey("RoleID"); }
void CBItem::setRoleID(const Value& roleID) { setPrimitiveValueForKey(roleID, "RoleID"); }

// ---------------------------------------------------------------------------------------------------------------
// Life cycle

void CBItem::awakeFromInsert() {
    ManagedObject::awakeFromInsert();
    // While the cloud sync saves what arrived, an item inserted there keeps what came with it: no identity row here.
    ManagedObjectContext* context = insertDefaultsBlocked() ? nullptr : managedObjectContext();
    if (context) {
        // The new item gets its identity row here, without which it could not hold a number. The
        // relationship is found by its destination, not by its own name, and the loop stops at the
        // first to-one match so that a single row is made. The number itself is left to
        // autoSetUniqueID.
        for (const platform::RelationshipDescription* r : entity().relationships()) {
            if (r->isToOne() && r->destinationName == "ItemDelegate") {
                if (auto row = context->insertNewObject("ItemDelegate")) setRelatedObject(row.get(), *r);
                break;
            }
        }
    }
    loadTransients();
}

// An item without a context counts as not blocked; awakeFromInsert then finds a null context and
// makes no row either.
bool CBItem::insertDefaultsBlocked() const {
    ManagedObjectContext* context = managedObjectContext();
    return context && context->blocksInsertDefaults();
}

namespace {

// The attributes that name picture files, of whichever entity has them.
constexpr std::string_view kPictureKeys[] = {"FrontCover", "BackCover", "PreviewArt",   "MoviePoster",
                                             "Backdrop",   "Image",     "TemplateImage"};

// Whether every picture the object names is on the disk; false, with the reason in error, otherwise.
bool picturesOnDisk(const platform::ManagedObject& object, platform::StoreError* error) {
    // The usual case ends here at little cost, before the values of the item are read at all.
    if (!CBImageFiles::anyPictureAwaitingDisk()) return true;
    for (std::string_view key : kPictureKeys) {
        // The list spans several entities, so most items lack some of the names; reading one of
        // those by key would end in valueForUndefinedKey.
        if (!object.entity().attribute(key)) continue;
        const platform::Value value = object.valueForKey(key);
        if (!value.isString()) continue;
        // This may wait until the file has reached the disk, so a save can pause here. The first
        // picture that failed ends the walk, and later ones are not asked about.
        std::optional<std::string> failure = CBImageFiles::pictureNotOnDisk(value.string());
        if (!failure) continue;
        // A caller without interest in the reason may pass null and still gets false. The whole
        // error is assigned first, since assigning it later would wipe out the reason, the URI and
        // the key filled in below.
        if (error) {
            *error = platform::StoreError(platform::StoreError::Validation, "The picture \"" + value.string() +
                                                                                "\" of " + object.description() +
                                                                                " is not on the disk: " + *failure);
            error->reason = "a picture it names did not reach the disk (" + *failure +
                            "); choose the picture again, or save the collection elsewhere with Save As";
            error->objectURI = object.URIRepresentation();
            error->key = std::string(key);
        }
        return false;
    }
    return true;
}

}  // namespace

// The base's checks come first: when they fail, their error stands and no time is spent waiting
// for pictures. A failure here keeps the store from naming a file that is not on the disk.
bool CBItem::validateForInsert(platform::StoreError* error) {
    return platform::ManagedObject::validateForInsert(error) && picturesOnDisk(*this, error);
}

// A saved item can be given another picture later, so updates ask the same question as inserts.
bool CBItem::validateForUpdate(platform::StoreError* error) {
    return platform::ManagedObject::validateForUpdate(error) && picturesOnDisk(*this, error);
}

void CBItem::awakeFromFetch() {
    ManagedObject::awakeFromFetch();
    // The days of a store still in an older form read as the days they stand for.
    CBStoredDays::applyReading(*this);
    loadTransients();
}

void CBItem::didTurnIntoFault() {
    ManagedObject::didTurnIntoFault();
    // The texts made from the row's links go with it, unless an edit holds them (or text typed into them).
    if (itemPrepared_ || !editState_ || !editState_->transientChanged.empty() ||
        !editState_->currentCollectible.empty())
        return;
    // Nothing is lost by this: transientValue reads the row again when the item is a fault, and
    // awakeFromFetch then makes the texts anew.
    editState_.reset();
}

void CBItem::reloadTransients() {
    unloadTransients();
    loadTransients();
}

void CBItem::didChangeToOneRelationship(const platform::RelationshipDescription& relationship) {
    ManagedObject::didChangeToOneRelationship(relationship);
    // The links of an item can also change because it is being deleted; its texts are then left as
    // they are.
    if (!isDeleted()) refreshTransientMirroring(relationship.name);
}

// ---------------------------------------------------------------------------------------------------------------
// Editing

const std::vector<std::string>& CBItem::keyPathsNeedsObserving() const {
    // The base has no keys to watch. Whatever list is answered here serves three purposes: what an
    // edit observes, which undefined keys are read and written as transient texts, and which
    // reported changes are noted. It is static because callers get a reference.
    static const std::vector<std::string> kNone;
    return kNone;
}

// Reading makes no EditState: an item without one answers a shared empty list, so that asking many
// untouched items costs no memory. currentCollectible does the same with an empty text.
const std::vector<std::string>& CBItem::transientChanged() const {
    static const std::vector<std::string> kNoKeys;
    return editState_ ? editState_->transientChanged : kNoKeys;
}

const std::string& CBItem::currentCollectible() const {
    static const std::string kNoText;
    return editState_ ? editState_->currentCollectible : kNoText;
}

// An empty text on an item without an EditState is what currentCollectible answers anyway, so no
// state is made for it.
void CBItem::setCurrentCollectible(std::string text) {
    if (editState_ || !text.empty()) editState().currentCollectible = std::move(text);
}

// Makes the state when it is missing, so code that only reads tests editState_ instead.
// didTurnIntoFault may free the state; a reference into it must not be kept beyond the work at
// hand.
CBItem::EditState& CBItem::editState() {
    if (!editState_) editState_ = std::make_unique<EditState>();
    return *editState_;
}

// A second call during a running edit answers false and changes nothing, so the keys noted so far
// survive. Otherwise leftovers of earlier changes are cleared before observing starts.
bool CBItem::prepareItemForBeginEdit() {
    if (itemPrepared_) return false;
    if (editState_) editState_->transientChanged.clear();
    startObservingForKeyPaths(keyPathsNeedsObserving());
    itemPrepared_ = true;
    return true;
}

// Clears the noted keys, so processTransientChanges has to come before it or the typed texts are
// not turned into links. The key list has to be the one the edit began with, since a key missing
// from it now would stay observed.
bool CBItem::prepareItemForEndEdit() {
    if (!itemPrepared_) return false;
    if (editState_) editState_->transientChanged.clear();
    stopObservingForKeypaths(keyPathsNeedsObserving());
    itemPrepared_ = false;
    return true;
}

namespace {

// The one shared copy of a key text that observations point at; never freed.
const std::string* sharedKeyPath(std::string_view key) {
    static std::mutex mutex;
    // A set does not move its elements when others are added, so a pointer to one stays good.
    // Equal texts share one pointer, which lets the observation code compare keys by address.
    static std::set<std::string, std::less<>> keys;
    std::lock_guard<std::mutex> lock(mutex);
    auto it = keys.find(key);
    if (it == keys.end()) it = keys.emplace(key).first;
    return &*it;
}

// The shared copies of a list's keys. The list asked for last on this thread is answered again without the lock
// while its texts are the same: an edit of many items asks for one class's list again and again.
const std::vector<const std::string*>& sharedKeyPaths(const std::vector<std::string>& keys) {
    // The caller gets a reference to this list, and the next call on the thread with other keys
    // overwrites it; it is to be used at once.
    thread_local std::vector<const std::string*> last;
    bool same = last.size() == keys.size();
    for (size_t i = 0; same && i < keys.size(); ++i) same = *last[i] == keys[i];
    if (!same) {
        last.clear();
        for (const std::string& key : keys) last.push_back(sharedKeyPath(key));
    }
    return last;
}

}  // namespace

namespace {

// The last question asked while a batch is open on the thread, and its answer.
struct ObservationQuestion {
    // Null means that the item asking had nothing observed yet.
    const void* observed = nullptr;
    const platform::EntityDescription* entity = nullptr;
    std::vector<const std::string*> keys;
    bool start = false;
    const void* answer = nullptr;
    // False until a first question has been stored. The pointers cannot show this, as null is a
    // proper value for observed, entity and answer.
    bool asked = false;
};
// Null while no batch is open on this thread; changedObservation then works out each answer anew.
thread_local ObservationQuestion* observationBatch = nullptr;

}  // namespace

// Batches may nest: the outermost makes the memory and frees it, and inner ones only note that
// they are not the outermost. A batch has to end on the thread it began on, because the pointer
// belongs to that thread.
CBItem::ObservationBatch::ObservationBatch() : outer_(observationBatch != nullptr) {
    if (!outer_) observationBatch = new ObservationQuestion;
}

CBItem::ObservationBatch::~ObservationBatch() {
    if (outer_) return;
    delete observationBatch;
    observationBatch = nullptr;
}

// Works out the list of observed keys an item has after starting or stopping keys, without
// changing the item. Within a batch, a thousand items with equal starting lists and the same
// entity need one computation; the other 999 get the remembered answer.
const CBItem::ObservedKeys* CBItem::changedObservation(const std::vector<const std::string*>& keys, bool start) const {
    const bool stored = managedObjectContext() != nullptr;
    ObservationQuestion* last = observationBatch;
    if (!last) return observationWith(keys, start, stored);
    // The items of a batch ask the same question one after another; the model cannot change meanwhile.
    const platform::EntityDescription* entityOfItem = stored ? &entity() : nullptr;
    // Comparing addresses is enough, as equal lists of observations and equal key texts are each
    // kept once. Items outside a context ask with a null entity, so they do not get an answer
    // meant for stored items, whose attribute flags can differ.
    if (last->asked && last->observed == observed_ && last->entity == entityOfItem && last->start == start &&
        last->keys == keys)
        return static_cast<const ObservedKeys*>(last->answer);
    const ObservedKeys* answer = observationWith(keys, start, stored);
    *last = ObservationQuestion{observed_, entityOfItem, keys, start, answer, true};
    return answer;
}

// Adds the keys that are missing, or takes out those present, and answers the shared copy of the
// result. From A and B, stopping B leaves A; stopping A as well leaves nothing, which is answered
// as nullptr.
const CBItem::ObservedKeys* CBItem::observationWith(const std::vector<const std::string*>& keys, bool start,
                                                    bool stored) const {
    // Built in a list of the thread's that keeps its room, so that the items of an edit make no list each.
    thread_local std::vector<Observation> list;
    list.clear();
    if (observed_) list.assign(observed_->keys.begin(), observed_->keys.end());
    for (const std::string* key : keys) {
        // A key already present is not added again, so observing is not counted: one stop ends it
        // after any number of starts.
        auto it = std::find_if(list.begin(), list.end(), [key](const Observation& o) { return o.key == key; });
        if (start && it == list.end()) {
            // Attributes also change without key-value coding: the store reports those writes.
            list.push_back(Observation{key, stored && entity().hasAttribute(*key)});
        } else if (!start && it != list.end()) {
            list.erase(it);
        }
    }
    if (list.empty()) return nullptr;
    // Entries are not erased, so items can hold plain pointers to them. The order of the keys is
    // part of the map's key: A, B and B, A make two entries.
    static std::mutex mutex;
    static std::map<std::vector<Observation>, std::unique_ptr<ObservedKeys>, std::less<>> shared;
    std::lock_guard<std::mutex> lock(mutex);
    auto found = shared.find(list);
    if (found != shared.end()) return found->second.get();
    auto made = std::make_unique<ObservedKeys>();
    made->keys = list;
    // Worked out once per shared list, so that watchObservedAttributes need not walk the keys for
    // every item.
    made->anyAttribute = std::any_of(list.begin(), list.end(), [](const Observation& o) { return o.attribute; });
    return shared.emplace(list, std::move(made)).first->second.get();
}

// observed_ gets its new list first, because watchObservedAttributes decides by it whether the
// item needs an attribute observer.
void CBItem::startObservingForKeyPaths(const std::vector<std::string>& keyPaths) {
    observed_ = changedObservation(sharedKeyPaths(keyPaths), true);
    watchObservedAttributes();
}

void CBItem::stopObservingForKeypaths(const std::vector<std::string>& keyPaths) {
    observed_ = changedObservation(sharedKeyPaths(keyPaths), false);
    watchObservedAttributes();
}

// Brings the item's single attribute observer into line with observed_: it is added with the first
// observed attribute and removed with the last. An attributeObserver_ of 0 means that there is
// none, and a call that finds things as wanted does nothing.
void CBItem::watchObservedAttributes() {
    const bool wanted = observed_ && observed_->anyAttribute;
    if (wanted && !attributeObserver_) {
        // One observer for all of them, not one per key: an edit of many items observes thousands. The item
        // watches itself: the watch must not keep an unused item in its context.
        attributeObserver_ = addObserverForKey(
            std::string(),
            [this](platform::ManagedObject&, std::string_view changed, const Value& oldValue, const Value&) {
                // The observer hears of attributes nobody asked for too; they are sorted out here.
                if (isObservingAttribute(changed)) reportChange(changed, oldValue);
            },
            true);
    } else if (!wanted && attributeObserver_) {
        removeObserverForKey(attributeObserver_);
        attributeObserver_ = 0;
    }
}

// Leaves out observed keys that are not attributes, such as the transient texts, which
// setTransientValue and setValueForKey report themselves.
bool CBItem::isObservingAttribute(std::string_view key) const {
    return observed_ && std::any_of(observed_->keys.begin(), observed_->keys.end(),
                                    [&](const Observation& o) { return o.attribute && *o.key == key; });
}

bool CBItem::isObservingKeyPath(std::string_view keyPath) const {
    return observed_ && std::any_of(observed_->keys.begin(), observed_->keys.end(),
                                    [&](const Observation& o) { return *o.key == keyPath; });
}

void CBItem::setValueForKey(const Value& value, std::string_view key) {
    // Without an observer the old value is not needed, and reading it could cost a walk through
    // accessors.
    if (!isObservingKeyPath(key)) {
        ManagedObject::setValueForKey(value, key);
        return;
    }
    // A write through a subclass's own accessor or to a relationship is reported here; one that was
    // reported on its way (a transient string, an attribute) is not reported again.
    Value oldValue = valueForKey(key);
    // The counter shows whether the write was reported on its way. If it stood at 4 and stands at
    // 5 afterwards, setTransientValue or the attribute observer has spoken; if it is still 4, the
    // report is made here.
    uint64_t reportedBefore = reportedChanges_;
    ManagedObject::setValueForKey(value, key);
    if (reportedChanges_ == reportedBefore) reportChange(key, oldValue);
}

// Reports from setValueForKey, setTransientValue and the attribute observer all pass through here,
// so that the counter setValueForKey compares covers each of them.
void CBItem::reportChange(std::string_view key, const Value& oldValue) {
    ++reportedChanges_;
    observeValueForKeyPath(key, *this, oldValue);
}

Value CBItem::transientValue(std::string_view key) const {
    // A fault, not read yet or given back, makes its texts when its row is read.
    if (isFault()) readRowIfFault();
    // Tested after the row has been read, since reading it can create the state. A missing entry
    // and a stored null both read as null.
    if (!editState_) return Value();
    auto it = editState_->transients.find(key);
    return it == editState_->transients.end() ? Value() : it->second;
}

void CBItem::setTransientValue(const Value& value, std::string_view key) {
    Value old;
    if (editState_ || !value.isNull()) {
        // lower_bound finds the entry or the place where it belongs, so one search serves the
        // lookup and the insertion. An entry that exists is kept when it is set to null.
        auto& transients = editState().transients;
        auto it = transients.lower_bound(key);
        if (it == transients.end() || it->first != key) {
            // A missing value reads as none: a multiple edit of many items keeps no entry for every empty field.
            if (!value.isNull()) transients.emplace_hint(it, std::string(key), value);
        } else {
            old = std::exchange(it->second, value);
        }
    }
    // An observed key is reported even when the value is the same as before or when nothing was
    // stored; refreshTransientValue filters out equal values before it calls this.
    if (isObservingKeyPath(key)) reportChange(key, old);
}

void CBItem::refreshTransientValue(const Value& value, std::string_view key) {
    // Text typed in the running edit waits for processTransientChanges: a link set meanwhile does not replace it.
    if (const std::vector<std::string>& changed = transientChanged();
        itemPrepared_ && std::find(changed.begin(), changed.end(), key) != changed.end())
        return;
    // The write is skipped when type and content both agree, which spares a noted key and an undo
    // step for a text that did not change.
    Value current = transientValue(key);
    if (current.type() == value.type() && current.isEqual(value)) return;
    setTransientValue(value, key);
}

// The item's own transient texts come first, then the user-defined fields, and the base last. A
// key listed in keyPathsNeedsObserving therefore hides a user-defined field of the same name.
Value CBItem::valueForUndefinedKey(std::string_view key) const {
    const auto& keys = keyPathsNeedsObserving();
    if (std::find(keys.begin(), keys.end(), key) != keys.end()) return transientValue(key);
    if (std::optional<Value> answer = userDefinedValueForKey(key)) return *answer;
    return ManagedObject::valueForUndefinedKey(key);
}

// Tries the places in the same order as valueForUndefinedKey, so that a key is written where it is
// read.
void CBItem::setValueForUndefinedKey(const Value& value, std::string_view key) {
    const auto& keys = keyPathsNeedsObserving();
    if (std::find(keys.begin(), keys.end(), key) != keys.end()) {
        setTransientValue(value, key);
        return;
    }
    if (setUserDefinedValueForKey(value, key)) return;
    ManagedObject::setValueForUndefinedKey(value, key);
}

void CBItem::observeValueForKeyPath(std::string_view keyPath, platform::Object& object, const Value& oldValue) {
    const std::vector<std::string>& keys = keyPathsNeedsObserving();
    // A key can be observed by an explicit call without being in the class's own list; such a
    // change is neither noted nor made undoable here.
    if (std::find(keys.begin(), keys.end(), keyPath) == keys.end()) return;
    if (std::vector<std::string>& changed = editState().transientChanged;
        std::find(changed.begin(), changed.end(), keyPath) == changed.end()) {
        changed.emplace_back(keyPath);
    }
    ManagedObjectContext* context = managedObjectContext();
    platform::UndoManager* undo = context ? context->undoManager() : nullptr;
    if (!undo || !undo->isUndoRegistrationEnabled()) return;
    // The undo step holds the object weakly, so it does not keep it alive and does nothing once it
    // is gone. After a change from "A" to "B" the step writes "A" back; while the key is still
    // observed, that write is reported with the old value "B", which registers the way back for
    // redo.
    std::weak_ptr<platform::Object> weak = object.weak_from_this();
    undo->registerUndo(this, [weak, path = std::string(keyPath), oldValue] {
        if (auto changed = weak.lock()) changeKeyPath(path, *changed, oldValue);
    });
}

void CBItem::changeKeyPath(std::string_view keyPath, platform::Object& object, const Value& value) {
    object.setValueForKeyPath(value, keyPath);
}

// Turns each text changed in the edit into a link: the value of that name is found or made, and
// the relationship is pointed at it, either directly or through a link object that stands between
// the two.
void CBItem::processTransientChanges(const CBRegistries& registries) {
    ManagedObjectContext* context = managedObjectContext();
    // A copy, because the writes below can report further changes and add to the noted list while
    // the loop runs.
    std::vector<std::string> keys = transientChanged();
    for (const std::string& key : keys) {
        CBTransientMetadata record = registries.transientMetadataForObject(className(), key);
        if (CBTransientMetadataIsNull(record) || !record.relationshipKey) continue;
        const std::string& relationshipKey = *record.relationshipKey;
        Value text = valueForKey(record.valueKey ? *record.valueKey : key);
        ManagedObjectPtr found;
        // A cleared string names nothing: it must not make a value with an empty name.
        if (record.lookupEntityName && text.isString() && !text.string().empty()) {
            // Looks the value up by its DisplayName and makes it when there is none, so a newly
            // typed name becomes a new value.
            found = objectWithEntityName(*record.lookupEntityName, "DisplayName", text, context, true, nullptr);
        }
        // With nothing found this is null, which clears a direct relationship.
        Value foundValue = found ? Value(std::static_pointer_cast<platform::Object>(found)) : Value();
        if (!record.viaLinkObject) {
            Value current = valueForKey(relationshipKey);
            // An equal value is not written again, which avoids marking the item as changed for
            // nothing.
            if (!current.isEqual(foundValue)) setValueForKey(foundValue, relationshipKey);
            continue;
        }
        // A cleared text takes the link off the item; the link object itself is not deleted here.
        if (!found) {
            setValueForKey(Value(), relationshipKey);
            continue;
        }
        ManagedObjectPtr link;
        Value current = valueForKey(relationshipKey);
        // An existing link object is used again with its other contents and merely gets a new
        // value. A new one is made from the entity named like the relationship, so both must carry
        // the same name.
        if (current.isObject()) link = std::dynamic_pointer_cast<ManagedObject>(current.object());
        if (!link && context) link = context->insertNewObject(relationshipKey);
        if (!link) continue;
        // The link object refers to the value under the name of the value's entity, so the lookup
        // entity name serves as the key path here.
        if (record.lookupEntityName) link->setValueForKeyPath(foundValue, *record.lookupEntityName);
        setValueForKey(Value(std::static_pointer_cast<platform::Object>(link)), relationshipKey);
        // Runs after the link has its value, so that the link's own texts are made from the new
        // one.
        if (auto* linkItem = dynamic_cast<CBItem*>(link.get())) linkItem->loadTransients();
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Collectibles and XML

void CBItem::setCollectibleKeyPaths(std::string keyPathForCollectible, std::string keyPathForCollectibles) {
    KeyPaths& paths = collectibleKeyPaths();
    std::lock_guard<std::mutex> lock(paths.mutex);
    paths.one = std::move(keyPathForCollectible);
    paths.many = std::move(keyPathForCollectibles);
}

Value CBItem::collectible() const {
    std::string path;
    {
        // The path is copied out and the lock released before the walk: accessors on the way could
        // ask for a collectible themselves, and the mutex cannot be taken twice by one thread.
        KeyPaths& paths = collectibleKeyPaths();
        std::lock_guard<std::mutex> lock(paths.mutex);
        path = paths.one;
    }
    return path.empty() ? Value() : valueForKeyPath(path);
}

Value CBItem::collectibles() const {
    std::string path;
    {
        KeyPaths& paths = collectibleKeyPaths();
        std::lock_guard<std::mutex> lock(paths.mutex);
        path = paths.many;
    }
    return path.empty() ? Value() : valueForKeyPath(path);
}

// Writes the identifier in an id element, wrapped in an element called elementName unless that is
// empty. The name goes in as given, so it has to be a valid XML name.
std::string CBItem::toXML(std::string_view elementName) const {
    std::string inner = "<id>" + std::to_string(uniqueIDValue()) + "</id>";
    if (elementName.empty()) return inner;
    std::string name(elementName);
    return "<" + name + ">" + inner + "</" + name + ">";
}

// Checks the range of a value read as an integer, with both bounds allowed: for 1 to 5, 5 passes
// and 6 is refused. Null passes, as an empty field is not out of range. error may be null.
bool CBItem::isNumber(const Value& value, std::string_view fieldName, int64_t lower, int64_t upper, StoreError* error) {
    if (value.isNull()) return true;
    int64_t n = value.integerValue();
    if (n >= lower && n <= upper) return true;
    if (error) {
        *error = StoreError(
            "Vantoria", 0,
            std::string(fieldName) + " must be in range " + std::to_string(lower) + " to " + std::to_string(upper));
    }
    return false;
}

// ---------------------------------------------------------------------------------------------------------------
// Finding and creating

std::string CBItem::namePropertyKeyPath(const platform::EntityDescription& entity, std::string_view property) {
    // Entities with a Delegate relationship keep such properties in that row, so DisplayName
    // becomes "Delegate.DisplayName" for them and stays as it is for others.
    if (entity.hasRelationship("Delegate")) return "Delegate." + std::string(property);
    return std::string(property);
}

ManagedObjectPtr CBItem::newObjectWithEntityName(std::string_view entityName, ManagedObjectContext* context) {
    return newObjectWithEntityName(entityName, std::nullopt, context);
}

// Makes a new object without looking for one of the same name; objectWithEntityName is the way
// that looks first. An absent displayName leaves the name unset, whereas an empty one is set.
ManagedObjectPtr CBItem::newObjectWithEntityName(std::string_view entityName,
                                                 const std::optional<std::string>& displayName,
                                                 ManagedObjectContext* context) {
    if (!context) return nullptr;
    auto start = Clock::now();
    ManagedObjectPtr object = context->insertNewObject(entityName);
    if (!object) return nullptr;
    if (displayName) object->setValueForKey(Value(*displayName), "DisplayName");
    // The answer is not passed on, so the object is returned even when no number could be given to
    // it.
    if (auto* item = dynamic_cast<CBItem*>(object.get())) item->autoSetUniqueID();
    context->processPendingChanges();
    // Filed last, when the name it is to be found by has been set.
    fileInNameIndex(object);
    CB_DEBUG("Adding to Core data took: " + seconds(start) + " seconds");
    return object;
}

namespace {

// Null is not an empty name here: only a text of length zero counts.
bool isEmptyName(const Value& value) { return value.isString() && value.string().empty(); }

// A value is made only with a name: empty text in a reply or a file names nothing.
bool propertiesNameNothing(const Value::Dictionary& properties) {
    for (const char* key : {"DisplayName", "Delegate.DisplayName"})
        if (auto it = properties.find(key); it != properties.end() && isEmptyName(it->second)) return true;
    return false;
}

}  // namespace

// Finds an object whose properties all equal the given ones, or makes one from them when shouldAdd
// allows it. Null means missing arguments, a failed fetch, nothing found without leave to add, or
// a failed insertion.
ManagedObjectPtr CBItem::objectWithEntityName(std::string_view entityName, const Value::Dictionary& properties,
                                              ManagedObjectContext* context, bool shouldAdd) {
    if (entityName.empty() || !context || properties.empty()) return nullptr;
    auto start = Clock::now();
    std::string format;
    std::vector<Value> arguments;
    for (const auto& [key, value] : properties) {
        if (!format.empty()) format += " AND ";
        // Two properties give "%K = %@ AND %K = %@" with four arguments: key, value, key, value.
        // The arguments have to be appended in just that order to match the placeholders.
        format += "%K = %@";
        arguments.emplace_back(key);
        arguments.push_back(value);
    }
    // A value with a name is looked up by it (a user-defined value's item also by its field).
    std::string nameKey;
    // The later key wins, so DisplayName is used when both are given.
    for (const char* key : {"Delegate.DisplayName", "DisplayName"})
        if (properties.count(key)) nameKey = key;
    auto found = nameKey.empty()
                     ? fetch(*context, entityName, format, arguments)
                     : fetchByName(*context, entityName, nameKey, properties.at(nameKey), format, arguments);
    // A failed fetch ends the call without making anything, since the object may exist and would
    // then be doubled.
    if (!found) return nullptr;
    if (!found->empty()) return found->back();
    if (!shouldAdd || propertiesNameNothing(properties)) return nullptr;
    ManagedObjectPtr object = context->insertNewObject(entityName);
    if (!object) return nullptr;
    for (const auto& [key, value] : properties) {
        // A plain key is set on the object itself. A key with one dot is set on the related object
        // and is dropped when that object is missing; a key with two or more dots is used for the
        // search only.
        size_t dot = key.find('.');
        if (dot == std::string::npos) {
            object->setPrimitiveValueForKey(value, key);
        } else if (key.find('.', dot + 1) == std::string::npos) {
            Value related = object->valueForKey(key.substr(0, dot));
            if (related.isObject() && related.object()) related.object()->setValueForKey(value, key.substr(dot + 1));
        }
    }
    finishCreation(*object, *context, start);
    fileInNameIndex(object);
    return object;
}

// The same for a single property. didAdd is written only when an object is answered, so after a
// null answer it still holds what the caller put there.
ManagedObjectPtr CBItem::objectWithEntityName(std::string_view entityName, std::string_view property,
                                              const Value& value, ManagedObjectContext* context, bool shouldAdd,
                                              bool* didAdd) {
    if (entityName.empty() || property.empty() || value.isNull() || !context) return nullptr;
    const platform::EntityDescription* entity = context->model().entity(entityName);
    if (!entity) return nullptr;
    auto start = Clock::now();
    const std::string keyPath = namePropertyKeyPath(*entity, property);
    auto found = fetchByName(*context, entityName, keyPath, value, "%K = %@", {Value(keyPath), value});
    if (!found) return nullptr;
    if (!found->empty()) {
        if (didAdd) *didAdd = false;
        return found->back();
    }
    // An object with an empty name is returned when it exists already, but none is made.
    if (!shouldAdd || (property == "DisplayName" && isEmptyName(value))) return nullptr;
    ManagedObjectPtr object = context->insertNewObject(entityName);
    if (!object) return nullptr;
    // The search goes through the key path with Delegate, while the new object is given the
    // property under its plain name and has to pass it on itself.
    object->setValueForKey(value, property);
    finishCreation(*object, *context, start);
    fileInNameIndex(object);
    if (didAdd) *didAdd = true;
    return object;
}

// For checking a name before it is saved: the item being edited gives its own uniqueID and is not
// taken for its own duplicate. Missing arguments answer false, a failed fetch answers true.
bool CBItem::itemDoesExist(std::string_view entityName, const std::optional<std::string>& displayName, int64_t uniqueID,
                           ManagedObjectContext* context, bool /*isAdding*/) {
    if (entityName.empty() || !displayName || !context) return false;
    const platform::EntityDescription* entity = context->model().entity(entityName);
    if (!entity) return false;
    auto found = fetch(*context, entityName, "%K == %@",
                       {Value(namePropertyKeyPath(*entity, "DisplayName")), Value(*displayName)});
    return duplicateRule(found, uniqueID);
}

// Unlike itemDoesExist, this counts any object of that name, the caller's own included. A failed
// fetch counts as a match too.
bool CBItem::itemDoesExistByDisplayName(std::string_view entityName, const std::optional<std::string>& displayName,
                                        ManagedObjectContext* context) {
    if (entityName.empty() || !displayName || !context) return false;
    const platform::EntityDescription* entity = context->model().entity(entityName);
    if (!entity) return false;
    auto found = fetch(*context, entityName, "%K == %@",
                       {Value(namePropertyKeyPath(*entity, "DisplayName")), Value(*displayName)});
    return !found || !found->empty();
}

bool CBItem::udfItemDoesExist(const std::optional<std::string>& displayName, int64_t uniqueID,
                              const std::optional<std::string>& metaKey, ManagedObjectContext* context,
                              bool /*isAdding*/) {
    if (!displayName || !metaKey || !context) return false;
    // The same name may stand under several user-defined fields, so a duplicate has to agree in
    // FieldMetaKey as well.
    auto found = fetch(*context, "UserDefinedLookupItem", "Delegate.DisplayName == %@ AND FieldMetaKey = %@",
                       {Value(*displayName), Value(*metaKey)});
    return duplicateRule(found, uniqueID);
}

// Copies the attributes into a new object of the same entity name in context. Relationships are
// not copied; the links of the copy are those its insertion gave it.
ManagedObjectPtr CBItem::duplicate(const CBItem& item, ManagedObjectContext* context) {
    if (!context) return nullptr;
    ManagedObjectPtr copy = context->insertNewObject(item.entityName());
    if (!copy) return nullptr;
    for (const platform::AttributeDescription* a : item.entity().attributes()) {
        CB_DEBUG("Copying attribute: " + a->name);
        // Attributes are matched by name because their indexes can differ between two models; one
        // that the copy's entity lacks is left out.
        if (const platform::AttributeDescription* mine = copy->entity().attribute(a->name)) {
            copy->setAttributeValue(item.attributeValue(a->index), mine->index);
        }
    }
    // The copy is asked first, so Index is read only where the class handles such a number. An
    // item whose Index is 0 or less hands that on unchanged.
    if (copy->respondsToSelector("autoSetIncrementedIndex") && item.valueForKey("Index").integerValue() > 0) {
        copy->perform("autoSetIncrementedIndex");
    }
    // The loop above has copied the source's hash, so a fresh one has to be set after it, or both
    // objects would share it. Classes without the setter are served through the attribute, under
    // either spelling.
    if (copy->respondsToSelector("setConnectHash:")) {
        copy->perform("setConnectHash:", {Value(CBString::UUID())});
    } else {
        for (const char* key : {"ConnectHash", "connectHash"}) {
            if (copy->entity().hasAttribute(key)) copy->setValueForKey(Value(CBString::UUID()), key);
        }
    }
    if (auto* copiedItem = dynamic_cast<CBItem*>(copy.get())) {
        // autoSetUniqueID keeps any number of 1 or more, so the number is put to 0 first to make
        // sure that the copy gets its own.
        copiedItem->setUniqueID(0);
        copiedItem->autoSetUniqueID();
    }
    return copy;
}

namespace {
// Kept per thread, so that writing for another computer on one thread does not change what others
// write.
thread_local bool forAnotherComputer = false;
}  // namespace

// Remembers the earlier state instead of assuming false. With two nested scopes the inner one
// saves true and puts true back, and only the end of the outer one returns the flag to false.
CBItem::ForAnotherComputer::ForAnotherComputer() : previous_(forAnotherComputer) { forAnotherComputer = true; }
CBItem::ForAnotherComputer::~ForAnotherComputer() { forAnotherComputer = previous_; }
bool CBItem::writingForAnotherComputer() { return forAnotherComputer; }

}  // namespace trovex
