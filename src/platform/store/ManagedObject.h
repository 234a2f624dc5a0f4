#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Date.h"
#include "platform/Object.h"
#include "platform/Value.h"
#include "platform/store/EntityDescription.h"
#include "platform/store/LinkList.h"
#include "platform/store/ManagedObjectID.h"
#include "platform/store/StoreError.h"

namespace trovex::platform {

class ManagedObjectContext;
class UndoManager;
struct FaultBatch;

// An object of the store: an instance of one entity, owned by the context it was inserted into or fetched by.
//
// Attribute values sit in a compact array in the entity's attribute order. Relationship links are
// non-owning pointers, so cycles of inverses cannot keep objects alive; the context owns every object.
// Setting one side of a relationship updates its inverse.
//
// Key-value coding answers, in this order: an operation the class registered under the key (custom accessors
// of subclasses win), an attribute, a relationship (to-one: the object or null; to-many: a list of objects in
// a stable order, loaded order then insertion order), and finally valueForUndefinedKey.
//
// Subclasses (CBItem and below) are made through the class table: the entity's className names a class
// whose ClassInfo has a factory (ClassInfo::factory<T>()). Their constructors must not touch the store:
// the object is attached to its context and entity only after it is made; use the awake hooks instead.
class ManagedObject : public Object {
    TROVEX_CLASS_INFO
public:
    ManagedObject();
    ~ManagedObject() override;
    ManagedObject(const ManagedObject&) = delete;
    ManagedObject& operator=(const ManagedObject&) = delete;

    // ---- Identity ----
    const EntityDescription& entity() const { return *entity_; }
    const std::string& entityName() const;
    // Null once the object has been removed from its context (a saved deletion, a rolled back insertion, reset).
    ManagedObjectContext* managedObjectContext() const { return context_; }
    ManagedObjectID objectID() const;
    // The store's key of a saved object; 0 for one not saved yet.
    int64_t savedKey() const { return primaryKey_; }
    std::string URIRepresentation() const { return objectID().URIRepresentation(); }
    // This object as a shared pointer of the wanted class (null when it is not one).
    template <class T>
    std::shared_ptr<T> as() {
        return std::dynamic_pointer_cast<T>(shared_from_this());
    }

    // ---- Key-value coding ----
    Value valueForKey(std::string_view key) const override;
    void setValueForKey(const Value& value, std::string_view key) override;

    // Stored value of an attribute or relationship without custom accessors; a write through
    // setPrimitiveValueForKey is recorded as a change to save but sends no change notification and registers
    // no undo.
    Value primitiveValueForKey(std::string_view key) const;
    void setPrimitiveValueForKey(const Value& value, std::string_view key);

    // ---- Attributes by slot (see AttributeDescription::index) and typed accessors by key ----
    const Value& attributeValue(size_t index) const {
        fireFault();
        return values_[index];
    }
    void setAttributeValue(const Value& value, size_t index);
    // A fault reads its row now (and awakes from it).
    void readRowIfFault() const { fireFault(); }
    void setPrimitiveAttributeValue(const Value& value, size_t index);

    std::string stringForKey(std::string_view key) const;
    int64_t integerForKey(std::string_view key) const;
    double doubleForKey(std::string_view key) const;
    bool boolForKey(std::string_view key) const;
    std::optional<Date> dateForKey(std::string_view key) const;
    Bytes dataForKey(std::string_view key) const;

    // ---- Relationships by name ----
    // To-one destination or null. Loads the destination entity from the store on first use.
    ManagedObject* relatedObject(std::string_view relationship) const;
    template <class T>
    T* relatedObjectAs(std::string_view relationship) const {
        return dynamic_cast<T*>(relatedObject(relationship));
    }
    // Whether a to-one relationship names a destination, without reading the destination from the store (a
    // destination whose row has gone counts until it is read).
    bool hasRelatedObject(std::string_view relationship) const;
    // To-many destinations in their stable order (empty for an unknown or to-one relationship).
    const std::vector<ManagedObject*>& relatedObjects(std::string_view relationship) const;
    // Sets a to-one relationship (null clears it); the inverse follows.
    void setRelatedObject(ManagedObject* target, std::string_view relationship);
    // Adds to / removes from a to-many relationship; adding an object already there does nothing.
    void addRelatedObject(ManagedObject* target, std::string_view relationship);
    void removeRelatedObject(ManagedObject* target, std::string_view relationship);
    // Replaces the contents of a to-many relationship.
    void setRelatedObjects(const std::vector<ManagedObject*>& targets, std::string_view relationship);

    // The same by relationship description (faster in loops).
    ManagedObject* relatedObject(const RelationshipDescription& relationship) const;
    const std::vector<ManagedObject*>& relatedObjects(const RelationshipDescription& relationship) const;
    void setRelatedObject(ManagedObject* target, const RelationshipDescription& relationship);
    void addRelatedObject(ManagedObject* target, const RelationshipDescription& relationship);
    void removeRelatedObject(ManagedObject* target, const RelationshipDescription& relationship);
    void setRelatedObjects(const std::vector<ManagedObject*>& targets, const RelationshipDescription& relationship);

    // ---- Life-cycle hooks (subclasses call the base) ----
    // After insertion into a context, with attribute defaults set. Not run when the context suppresses insert
    // hooks.
    virtual void awakeFromInsert() {}
    // After the object was read from the store (its relationships can be followed). Attribute writes of the
    // object itself are not recorded as changes here, so caches can be filled without dirtying the object.
    virtual void awakeFromFetch() {}
    // After turnIntoFaults let go of the object's row: what it made from the row when it was read (caches,
    // watches) may go too, to be made again by awakeFromFetch when the row is read again. Nothing is read here.
    virtual void didTurnIntoFault() {}
    // When deleteObject deletes the object (again when a redo deletes it), before the delete rules run; work
    // it registers with the undo manager joins the step of the deletion.
    virtual void prepareForDeletion() {}
    // Before a save writes the object (inserted, updated or deleted).
    virtual void willSave() {}
    // After a save wrote it.
    virtual void didSave() {}

    // ---- Validation hooks (asked by save, before anything is written) ----
    // Per-key validation: may replace the proposed value; answers false (with error) to refuse it.
    // The base accepts everything. At save a replaced value is stored in place of the object's value.
    // The answer must depend on the key and the value alone: a value that passed at a save is not asked again.
    virtual bool validateValue(Value& value, std::string_view key, StoreError* error);
    // Asked at save for every inserted (updated) object; the base runs validateValue for every stored
    // attribute, then refuses a non-optional one that is null, and names the object and the key in the error.
    // An object whose values all passed at its last save in this context asks only for the attributes
    // written since.
    virtual bool validateForInsert(StoreError* error);
    virtual bool validateForUpdate(StoreError* error);
    // Asked at save for every deleted object; the base refuses when a Deny relationship still has destinations.
    virtual bool validateForDelete(StoreError* error);

    // ---- Change observation of the object's own attributes ----
    // Called after an attribute changed through a non-primitive write (key-value coding, setAttributeValue,
    // undo and redo, a merge refreshing the object), never for primitive writes. Observers run first in
    // the order they were added, then the hook. Relationship changes are not reported here.
    using KeyObserver =
        std::function<void(ManagedObject& object, std::string_view key, const Value& oldValue, const Value& newValue)>;
    // An empty key observes every attribute. Answers a token for removeObserverForKey (never 0). ownObserver:
    // the object watches itself (the observer reaches nothing else), so the observation goes with it and does
    // not keep its context from letting it go (ManagedObjectContext::releaseUnusedObjects); any other observer
    // keeps it.
    uint64_t addObserverForKey(std::string key, KeyObserver observer, bool ownObserver = false);
    void removeObserverForKey(uint64_t token);
    size_t observerCount() const { return observers_ ? observers_->size() : 0; }
    virtual void didChangeValueForKey(std::string_view key) { (void)key; }
    // Called after a to-one relationship of this object pointed elsewhere, by whatever path: a setter, the
    // other side's list, undo, a merge refreshing the object (primitive writes included). Not called while a
    // fault is read.
    virtual void didChangeToOneRelationship(const RelationshipDescription& relationship) { (void)relationship; }

    // ---- Faulting ----
    // A fault is a saved object whose row is not read yet: it has its identity only, and reads its values (with
    // those of the other faults of its fetch batch) the first time any value or relationship is asked for.
    bool isFault() const { return (flags_ & kFault) != 0; }

    // ---- Change state ----
    bool isInserted() const { return (flags_ & kInserted) != 0; }
    bool isUpdated() const { return (flags_ & kUpdated) != 0 && !isInserted() && !isDeleted(); }
    bool isDeleted() const { return (flags_ & kDeleted) != 0; }
    bool hasChanges() const { return isInserted() || isDeleted() || (flags_ & kUpdated) != 0; }
    // Keys whose value differs from the saved one, with their current values (attributes; relationships as an
    // object or a list of objects). An inserted object answers every non-null attribute and relationship.
    Value::Dictionary changedValues() const;
    // The saved value of an attribute (the current value when unchanged).
    Value committedValueForKey(std::string_view key) const;

    std::string description() const override;

private:
    friend class ManagedObjectContext;

    enum Flag : uint16_t {
        kInserted = 1,
        kUpdated = 2,
        kDeleted = 4,
        kAwakingFromFetch = 8,  // attribute writes are not recorded
        kRegistered = 16,       // saved row known to the context's key registry
        kToldWillSave = 32,     // willSave ran during the current save
        kFault = 64,            // values and to-one keys not read yet
        // A stored value or to-one key was changed without a snapshot (while awaking from a fetch, or a link let
        // go of a vanished row): the row may differ from the object beyond its recorded changes, so its next
        // update writes every column.
        kRowDiffers = 128,
        // Every stored value passed validation at the last save, and each write since is recorded in the snapshot.
        kValuesValidated = 256,
        // Marks of a context's letting go of unused objects, set and cleared within it: linked with a changed
        // object (stays), and let go.
        kPinned = 512,
        kReleasing = 1024,
    };

    // Every read and write of values or links passes here first: a fault reads its row.
    void fireFault() const {
        if (flags_ & kFault) fulfillFault();
    }
    void fulfillFault() const;

    // One link slot per relationship. pendingKey is a saved to-one destination's primary key that is not
    // resolved yet (its entity was not loaded when this object was read).
    // completeAt: for a to-many slot of a saved object, the context's link generation at which the slot was
    // read from the store for this object alone, or at which the object was first saved (0: not read; the list
    // may then hold only the destinations that were met elsewhere).
    struct Link {
        LinkList many;
        ManagedObject* one = nullptr;
        int64_t pendingKey = 0;
        uint32_t completeAt = 0;
    };
    // The link slots of one object, one per relationship of its entity. They are made on the first use of any
    // slot: most objects of a large store are faults that nobody links or reads, and a slot costs as much as a
    // few values. Until then the object reads as having every slot empty, so walking them visits none.
    class LinkSlots {
    public:
        // Sets the number of slots and empties them, making none yet.
        void reset(size_t count) {
            slots_.reset();
            count_ = static_cast<uint32_t>(count);
        }
        size_t size() const { return count_; }
        bool made() const { return slots_ != nullptr; }
        Link& operator[](size_t index) {
            if (!slots_) slots_ = std::make_unique<Link[]>(count_);
            return slots_[index];
        }
        Link* begin() const { return slots_.get(); }
        Link* end() const { return slots_ ? slots_.get() + count_ : slots_.get(); }

    private:
        std::unique_ptr<Link[]> slots_;
        uint32_t count_ = 0;
    };
    // The saved state of what changed since the last save (for rollback and changedValues): of each attribute
    // and link written since, its value before the first write. A slot not listed holds its saved value.
    struct Snapshot {
        std::vector<std::pair<size_t, Value>> values;
        std::vector<std::pair<size_t, Link>> links;
        // The saved value of an attribute written since the last save, or null.
        Value* savedValue(size_t index) {
            for (auto& entry : values) {
                if (entry.first == index) return &entry.second;
            }
            return nullptr;
        }
        const Value* savedValue(size_t index) const { return const_cast<Snapshot*>(this)->savedValue(index); }
    };

    void attach(ManagedObjectContext* context, const EntityDescription* entity);
    // heldElsewhere false: the object is about to go, so an unread one is not given its defaults.
    void detach(bool heldElsewhere = true);

    // The choke points of every write: all attribute and relationship changes pass here. Non-primitive
    // writes register their undo with the context's undo manager (link changes one side at a time, so
    // playing them back restores both sides and the order of to-many lists exactly).
    void changeAttribute(const AttributeDescription& attribute, Value value, bool primitive);
    void linkSetOne(const RelationshipDescription& rel, ManagedObject* target, bool primitive);
    // position: where to insert (npos: at the end).
    void linkAdd(const RelationshipDescription& rel, ManagedObject* target, bool primitive,
                 size_t position = static_cast<size_t>(-1));
    void linkRemove(const RelationshipDescription& rel, ManagedObject* target, bool primitive);
    // A saved member leaves this object's list that the store has not been asked for: the part in memory loses
    // it, and the list's read leaves it out (its to-one no longer names this object). Undo puts it back where a
    // read list keeps it.
    void linkRemoveFromUnreadList(const RelationshipDescription& rel, ManagedObject* target, bool primitive);
    size_t savedKeyPositionIn(const RelationshipDescription& rel, const ManagedObject& member) const;
    // Whether this saved object leaves other's to-many list without the list being read.
    bool leavesUnreadList(const ManagedObject& other, const RelationshipDescription& inverse) const;
    // Whether this saved object leaves other's list of a link table (rel: this side) without the list being read:
    // when this side's list is read and the store's link goes without the other side writing its list.
    bool leavesUnreadLinkList(const ManagedObject& other, const RelationshipDescription& rel) const;
    // Whether a non-primitive write registers undo now.
    UndoManager* undoManagerForWrite(bool primitive) const;
    void notifyChange(std::string_view key, const Value& oldValue, const Value& newValue);
    bool validateAttributes(StoreError* error);
    bool validateAttribute(const AttributeDescription& attribute, StoreError& refusal, StoreError* error);

    // Relationship operations with inverse upkeep.
    void setOne(const RelationshipDescription& rel, ManagedObject* target, bool primitive);
    void addMany(const RelationshipDescription& rel, ManagedObject* target, bool primitive);
    void removeMany(const RelationshipDescription& rel, ManagedObject* target, bool primitive);
    bool containsMany(const RelationshipDescription& rel, ManagedObject* target) const;

    // Makes sure a relationship's slot is complete (loads what it needs from the store).
    void resolve(const RelationshipDescription& rel) const;
    // Makes sure other's inverse list is complete before this object joins or leaves it, unless this object is
    // new: no saved list names it, so it joins or leaves an unread list as it stands (the list's read adds the
    // stored members later). Linking new objects to much-used saved ones then reads none of their lists.
    void resolveInverseOf(ManagedObject& other, const RelationshipDescription& inverse) const;
    void markChanged();
    void snapshotValue(size_t index);
    void snapshotLink(size_t index);

    ManagedObjectContext* context_ = nullptr;
    const EntityDescription* entity_ = nullptr;
    int64_t primaryKey_ = 0;
    uint64_t temporaryNumber_ = 0;
    uint16_t flags_ = 0;
    std::vector<Value> values_;
    mutable LinkSlots links_;
    std::unique_ptr<Snapshot> snapshot_;
    // A fault made by a batched fetch: the batch of keys read together when one of them is first used.
    std::shared_ptr<const FaultBatch> faultBatch_;
    struct Observer {
        uint64_t token;
        std::string key;
        KeyObserver callback;
        bool own = false;
    };
    // Whether anyone besides the object itself observes it.
    bool hasOutsideObservers() const;
    std::unique_ptr<std::vector<Observer>> observers_;
};

using ManagedObjectPtr = std::shared_ptr<ManagedObject>;

}  // namespace trovex::platform
