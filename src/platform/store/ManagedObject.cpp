/*
 * Holds one object's attribute values and relationship links in slots numbered by its entity, and
 * routes keyed reads and writes to them. Relationship writes go through setOne, addMany or
 * removeMany, which keep both sides of an inverse in step, and then to the link functions, which
 * each change one side. Attribute writes end in changeAttribute. These writers share an order that
 * matters: load the row, keep the old state in the snapshot, change the slot, mark the object
 * changed, register the undo. Validation and the change queries later read that snapshot.
 */
#include "platform/store/ManagedObject.h"

#include <algorithm>
#include <atomic>

#include "platform/Exception.h"
#include "platform/NamedOperations.h"
#include "platform/UndoManager.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/SQLiteStore.h"

namespace trovex::platform {

namespace {

// Gives relatedObjects something to return by reference when the name is unknown or names a to-one
// relationship.
const std::vector<ManagedObject*> kNoObjects;

// Answers null for anything that is not a managed object, so assigning such a value to a to-one
// relationship clears it.
ManagedObject* objectIn(const Value& value) {
    if (!value.isObject()) return nullptr;
    return dynamic_cast<ManagedObject*>(value.object().get());
}

Value objectValue(ManagedObject* object) {
    if (!object) return Value();
    return Value(object->self());
}

}  // namespace

const ClassInfo& ManagedObject::staticClassInfo() {
    static const ClassInfo& info = ClassInfo::define("ManagedObject", &Object::staticClassInfo(),
                                                     [](ClassInfo& c) { c.factory<ManagedObject>(); });
    return info;
}

ManagedObject::ManagedObject() = default;
ManagedObject::~ManagedObject() = default;

const std::string& ManagedObject::entityName() const {
    // Static, so that the returned reference outlives the call when no entity is attached.
    static const std::string kNone;
    return entity_ ? entity_->name() : kNone;
}

// Sizes values_ and links_ to the entity's slot order, which every later access by index relies
// on. Until it has run, entity_ is null and the keyed calls fall back to Object or do nothing.
void ManagedObject::attach(ManagedObjectContext* context, const EntityDescription* entity) {
    context_ = context;
    entity_ = entity;
    // Every attribute starts at its default (callers filling in saved values overwrite them).
    const auto& attributes = entity->attributes();
    values_.clear();
    values_.reserve(attributes.size());
    for (const AttributeDescription* a : attributes) values_.push_back(a->defaultValue);
    links_.reset(entity->relationships().size());
}

// Const because plain reads trigger it; the casts let a read load the object. The context gets the
// first try, and the defaults below are a fallback that leaves kFault set, so the write functions
// still see a fault and refuse to write.
void ManagedObject::fulfillFault() const {
    if (context_) context_->fulfillFault(const_cast<ManagedObject&>(*this));
    // Testing for an empty list keeps a second call from appending a second set of defaults.
    if (flags_ & kFault && values_.empty()) {
        // Out of its context, or its row could not be read: defaults rather than nothing to index.
        auto& values = const_cast<std::vector<Value>&>(values_);
        for (const AttributeDescription* a : entity_->attributes()) values.push_back(a->defaultValue);
    }
}

void ManagedObject::detach(bool heldElsewhere) {
    // Cleared first, so that the fulfillFault call below cannot reach the context and fills in
    // defaults instead.
    context_ = nullptr;
    if (flags_ & kFault) {
        // Nothing can read its row any more: it answers defaults.
        if (heldElsewhere) fulfillFault();
        // Cleared after that call, because the filling of defaults tests this very flag.
        flags_ &= static_cast<uint16_t>(~kFault);
    }
    // The destinations may go away with their context: keep no pointers to them.
    for (Link& l : links_) {
        l.one = nullptr;
        l.pendingKey = 0;
        l.many.clear();
    }
    // Without a snapshot, the current values count as the committed ones from here on.
    snapshot_.reset();
    flags_ &= static_cast<uint16_t>(~(kInserted | kUpdated | kRegistered));
}

ManagedObjectID ManagedObject::objectID() const {
    std::string storeIdentifier;
    if (context_) storeIdentifier = context_->storeIdentifier();
    return ManagedObjectID(entity_, primaryKey_, temporaryNumber_, std::move(storeIdentifier));
}

// ---------------------------------------------------------------------------------------------------------------
// Key-value coding

Value ManagedObject::valueForKey(std::string_view key) const {
    // The search order is the class table, then attributes, then relationships, so an accessor
    // hides the slot of the same name. Such an accessor must read its slot with
    // primitiveValueForKey: asking for its own key here would call it again.
    if (!entity_ || key == "self") return Object::valueForKey(key);
    // The operation found is called here: asking the class table again would double the cost of every read.
    if (const Operation* op = classInfo().find(key)) {
        if (key.find(':') != std::string_view::npos) return valueForUndefinedKey(key);  // a selector, no key
        static const std::vector<Value> kNoArguments;
        return (*op)(const_cast<ManagedObject&>(*this), kNoArguments);
    }
    // Placed after the class table lookup, so an accessor that needs no stored value does not
    // cause the row to be read.
    fireFault();
    if (const AttributeDescription* a = entity_->attribute(key)) return values_[a->index];
    if (const RelationshipDescription* r = entity_->relationship(key)) {
        if (r->isToOne()) return objectValue(relatedObject(*r));
        const auto& many = relatedObjects(*r);
        // A new array on each call: changing it does not change the relationship.
        Value::Array list;
        list.reserve(many.size());
        for (ManagedObject* o : many) list.emplace_back(o->self());
        return Value(std::move(list));
    }
    return valueForUndefinedKey(key);
}

void ManagedObject::setValueForKey(const Value& value, std::string_view key) {
    // "Title" -> "setTitle:" without a heap string for the usual key lengths.
    char buffer[96];
    std::string_view selector;
    std::string longSelector;
    // The selector needs four characters more than the key, three for "set" and one for the colon.
    // The key "title" gives "setTitle:", 9 characters with the colon at index 8. The buffer serves
    // keys of up to 91 characters; longer ones and the empty key take the string path. Only a
    // first letter from a to z is raised.
    if (!key.empty() && key.size() + 4 < sizeof buffer) {
        buffer[0] = 's';
        buffer[1] = 'e';
        buffer[2] = 't';
        buffer[3] = key[0] >= 'a' && key[0] <= 'z' ? static_cast<char>(key[0] - 'a' + 'A') : key[0];
        key.substr(1).copy(buffer + 4, key.size() - 1);
        buffer[key.size() + 3] = ':';
        selector = std::string_view(buffer, key.size() + 4);
    } else {
        longSelector = ClassInfo::setterSelector(key);
        selector = longSelector;
    }
    // A setter in the class table goes before the slot, as the getter does in valueForKey. The
    // base class gets the original key, not the selector.
    if (!entity_ || classInfo().find(selector)) {
        Object::setValueForKey(value, key);
        return;
    }
    if (const AttributeDescription* a = entity_->attribute(key)) {
        changeAttribute(*a, a->coerce(value), false);
        return;
    }
    if (const RelationshipDescription* r = entity_->relationship(key)) {
        if (r->isToOne()) {
            setOne(*r, objectIn(value), false);
        } else {
            // A single object counts as a list of one. Null, or any other value that is neither an
            // array nor a managed object, leaves targets empty and so empties the relationship;
            // array elements of other kinds are dropped.
            std::vector<ManagedObject*> targets;
            if (value.isArray()) {
                for (const Value& v : value.array()) {
                    if (ManagedObject* o = objectIn(v)) targets.push_back(o);
                }
            } else if (ManagedObject* o = objectIn(value)) {
                targets.push_back(o);
            }
            setRelatedObjects(targets, *r);
        }
        return;
    }
    setValueForUndefinedKey(value, key);
}

// Reads the slots without consulting the class table, which lets accessors use it for their own
// key. An unknown key answers null instead of going to valueForUndefinedKey.
Value ManagedObject::primitiveValueForKey(std::string_view key) const {
    if (!entity_) return Value();
    fireFault();
    if (const AttributeDescription* a = entity_->attribute(key)) return values_[a->index];
    if (const RelationshipDescription* r = entity_->relationship(key)) {
        if (r->isToOne()) return objectValue(relatedObject(*r));
        Value::Array list;
        for (ManagedObject* o : relatedObjects(*r)) list.emplace_back(o->self());
        return Value(std::move(list));
    }
    return Value();
}

// Passes primitive as true all the way down: no undo action is registered and attribute observers
// are not called, yet the change is still tracked like any other. An unknown key is ignored.
void ManagedObject::setPrimitiveValueForKey(const Value& value, std::string_view key) {
    if (!entity_) return;
    if (const AttributeDescription* a = entity_->attribute(key)) {
        changeAttribute(*a, a->coerce(value), true);
    } else if (const RelationshipDescription* r = entity_->relationship(key)) {
        // Inverses are kept even here: a one-sided link would not survive a save and reload.
        if (r->isToOne()) {
            setOne(*r, objectIn(value), true);
        } else {
            // The list must be whole before it is compared with wanted, or members not yet read
            // would escape removal.
            resolve(*r);
            std::vector<ManagedObject*> wanted;
            if (value.isArray()) {
                for (const Value& v : value.array()) {
                    if (ManagedObject* o = objectIn(v)) wanted.push_back(o);
                }
            }
            // A copy, because removeMany erases from the live list during the walk.
            std::vector<ManagedObject*> current = links_[r->index].many;
            for (ManagedObject* o : current) {
                if (std::find(wanted.begin(), wanted.end(), o) == wanted.end()) removeMany(*r, o, true);
            }
            // Members in both lists keep their place: [A, B, C] set to [D, B] loses A and C, then
            // gains D, and ends as [B, D]. The order of the given array is not followed for
            // members already there.
            for (ManagedObject* o : wanted) addMany(*r, o, true);
        }
    }
}

// The index is the attribute's slot and is not range checked: the entity must be attached and the
// index below its attribute count.
void ManagedObject::setAttributeValue(const Value& value, size_t index) {
    const AttributeDescription& a = *entity_->attributes()[index];
    changeAttribute(a, a.coerce(value), false);
}

void ManagedObject::setPrimitiveAttributeValue(const Value& value, size_t index) {
    const AttributeDescription& a = *entity_->attributes()[index];
    changeAttribute(a, a.coerce(value), true);
}

std::string ManagedObject::stringForKey(std::string_view key) const { return valueForKey(key).stringValue(); }
int64_t ManagedObject::integerForKey(std::string_view key) const { return valueForKey(key).integerValue(); }
double ManagedObject::doubleForKey(std::string_view key) const { return valueForKey(key).doubleValue(); }
bool ManagedObject::boolForKey(std::string_view key) const { return valueForKey(key).boolValue(); }

std::optional<Date> ManagedObject::dateForKey(std::string_view key) const {
    Value v = valueForKey(key);
    // Unlike the getters above, this converts nothing: a number gives nullopt, not a date.
    if (v.isDate()) return v.date();
    return std::nullopt;
}

Bytes ManagedObject::dataForKey(std::string_view key) const {
    Value v = valueForKey(key);
    // An empty result stands both for no data and for data of length zero.
    return v.isData() ? v.data() : Bytes();
}

// ---------------------------------------------------------------------------------------------------------------
// Relationships

ManagedObject* ManagedObject::relatedObject(std::string_view relationship) const {
    // The calls by name tolerate a missing entity, an unknown name and the wrong kind of
    // relationship, answering null or doing nothing. The overloads taking a description index
    // links_ with it directly, so it must belong to this object's entity.
    const RelationshipDescription* r = entity_ ? entity_->relationship(relationship) : nullptr;
    return r && r->isToOne() ? relatedObject(*r) : nullptr;
}

bool ManagedObject::hasRelatedObject(std::string_view relationship) const {
    const RelationshipDescription* r = entity_ ? entity_->relationship(relationship) : nullptr;
    if (!r || !r->isToOne()) return false;
    // Loads the object's row but does not resolve the relationship: a nonzero pendingKey already
    // tells that there is a destination, so the destination itself need not be fetched.
    fireFault();
    const Link& link = links_[r->index];
    return link.one != nullptr || link.pendingKey != 0;
}

// The reference is to the live list, so adding or removing members while walking it can invalidate
// the walk. Copy the list first, as setRelatedObjects does.
const std::vector<ManagedObject*>& ManagedObject::relatedObjects(std::string_view relationship) const {
    const RelationshipDescription* r = entity_ ? entity_->relationship(relationship) : nullptr;
    return r && r->toMany ? relatedObjects(*r) : kNoObjects;
}

void ManagedObject::setRelatedObject(ManagedObject* target, std::string_view relationship) {
    const RelationshipDescription* r = entity_ ? entity_->relationship(relationship) : nullptr;
    if (r && r->isToOne()) setOne(*r, target, false);
}

void ManagedObject::addRelatedObject(ManagedObject* target, std::string_view relationship) {
    const RelationshipDescription* r = entity_ ? entity_->relationship(relationship) : nullptr;
    if (r && r->toMany && target) addMany(*r, target, false);
}

void ManagedObject::removeRelatedObject(ManagedObject* target, std::string_view relationship) {
    const RelationshipDescription* r = entity_ ? entity_->relationship(relationship) : nullptr;
    if (r && r->toMany && target) removeMany(*r, target, false);
}

void ManagedObject::setRelatedObjects(const std::vector<ManagedObject*>& targets, std::string_view relationship) {
    const RelationshipDescription* r = entity_ ? entity_->relationship(relationship) : nullptr;
    if (r && r->toMany) setRelatedObjects(targets, *r);
}

void ManagedObject::setRelatedObjects(const std::vector<ManagedObject*>& targets, const RelationshipDescription& r) {
    if (!r.toMany) return;
    resolve(r);
    // Copied because removeMany erases from the live list. Members that stay are not removed and
    // added again, so they cost no snapshot and no undo action.
    std::vector<ManagedObject*> current = links_[r.index].many;
    for (ManagedObject* o : current) {
        if (std::find(targets.begin(), targets.end(), o) == targets.end()) removeMany(r, o, false);
    }
    for (ManagedObject* o : targets) {
        if (o) addMany(r, o, false);
    }
}

ManagedObject* ManagedObject::relatedObject(const RelationshipDescription& relationship) const {
    resolve(relationship);
    return links_[relationship.index].one;
}

const std::vector<ManagedObject*>& ManagedObject::relatedObjects(const RelationshipDescription& relationship) const {
    resolve(relationship);
    return links_[relationship.index].many;
}

void ManagedObject::setRelatedObject(ManagedObject* target, const RelationshipDescription& relationship) {
    setOne(relationship, target, false);
}

void ManagedObject::addRelatedObject(ManagedObject* target, const RelationshipDescription& relationship) {
    if (target) addMany(relationship, target, false);
}

void ManagedObject::removeRelatedObject(ManagedObject* target, const RelationshipDescription& relationship) {
    if (target) removeMany(relationship, target, false);
}

// Works in two stages: the object's own row is loaded, then the context completes this one
// relationship. An object outside a context keeps its links as they stand.
void ManagedObject::resolve(const RelationshipDescription& rel) const {
    fireFault();
    if (context_) context_->resolve(const_cast<ManagedObject&>(*this), rel);
}

void ManagedObject::resolveInverseOf(ManagedObject& other, const RelationshipDescription& inverse) const {
    // A new object has no saved row that the unread list could name, so it can be added to that
    // list without reading it first. In every other case the other side is resolved before it is
    // changed.
    if (inverse.toMany && isInserted() && context_ && context_->isUnreadList(other, inverse)) return;
    other.resolve(inverse);
}

namespace {

// setOne and addMany call this before their first change, so a refused target leaves both sides of
// that link as they were. Null passes, as it means clearing the link, and an object of a
// sub-entity of the destination is accepted.
void checkDestination(const ManagedObject& source, const RelationshipDescription& rel, const ManagedObject* target) {
    if (!target) return;
    if (!target->entity().isKindOfEntity(*rel.destination)) {
        throw Exception("InvalidRelationshipDestination",
                        "Relationship \"" + rel.name + "\" of " + source.entityName() +
                            " cannot hold an object of entity " + target->entityName());
    }
    if (target->managedObjectContext() != source.managedObjectContext()) {
        throw Exception("InvalidRelationshipDestination",
                        "Relationship \"" + rel.name + "\" cannot link objects of different contexts");
    }
}

}  // namespace

// Lets go of the old partner, takes hold of the new one and writes this side last. In a one-to-one
// relationship where A holds B and C holds D, setting A to D clears B's slot, then C's, points D
// at A and finally A at D.
void ManagedObject::setOne(const RelationshipDescription& rel, ManagedObject* target, bool primitive) {
    checkDestination(*this, rel, target);
    resolve(rel);
    if (target) target->fireFault();
    ManagedObject* old = links_[rel.index].one;
    // Setting the same destination again ends here, before any snapshot or change mark.
    if (old == target) return;
    if (const RelationshipDescription* inv = rel.inverse) {
        // An unread to-many list is not read just to take one object out of it.
        if (old && inv->toMany && leavesUnreadList(*old, *inv)) {
            old->linkRemoveFromUnreadList(*inv, this, primitive);
        } else if (old) {
            resolveInverseOf(*old, *inv);
            if (inv->toMany) {
                old->linkRemove(*inv, this, primitive);
            } else if (old->links_[inv->index].one == this) {
                // Reached only while the old partner still names this object; if it names another
                // one, that link is left alone.
                old->linkSetOne(*inv, nullptr, primitive);
            }
        }
        if (target) {
            resolveInverseOf(*target, *inv);
            if (inv->toMany) {
                target->linkAdd(*inv, this, primitive);
            } else {
                // One to one: the target's former partner lets go of it.
                ManagedObject* former = target->links_[inv->index].one;
                if (former && former != this) {
                    // The former partner's slot may not be resolved yet, and the comparison below
                    // would then miss that it holds target.
                    former->resolve(rel);
                    if (former->links_[rel.index].one == target) former->linkSetOne(rel, nullptr, primitive);
                }
                target->linkSetOne(*inv, this, primitive);
            }
        }
    }
    // Comes last because linkSetOne announces the change: whoever reacts to it finds the inverse
    // side already in place.
    linkSetOne(rel, target, primitive);
}

// Answers from the side that is cheaper to ask. A to-one inverse settles it with one pointer
// comparison; between two lists the shorter is searched, so 3000 members here and 4 there cost at
// most 4 comparisons. Callers resolve rel beforehand, since the search of this side's list reads
// what is in memory, and target must not be null.
bool ManagedObject::containsMany(const RelationshipDescription& rel, ManagedObject* target) const {
    fireFault();
    target->fireFault();
    const auto& mine = links_[rel.index].many;
    if (const RelationshipDescription* inv = rel.inverse; inv && !isInserted()) {
        // (A new object's own lists are whole: the other side's need not be read.)
        target->resolve(*inv);
        if (inv->isToOne()) return target->links_[inv->index].one == this;
        const auto& theirs = target->links_[inv->index].many;
        if (theirs.size() < mine.size()) return std::find(theirs.begin(), theirs.end(), this) != theirs.end();
    }
    return std::find(mine.begin(), mine.end(), target) != mine.end();
}

// Keeps each member at most once in the list: adding one already present changes nothing. When the
// inverse is to-one, the member moves. With S in A's list, adding S to B takes S out of A's list,
// points S at B, then appends S to B's list.
void ManagedObject::addMany(const RelationshipDescription& rel, ManagedObject* target, bool primitive) {
    checkDestination(*this, rel, target);
    // A link a short list of the other side holds already is there: this side's list, perhaps thousands long (a
    // pick-list value's items, each adding itself as its stored values are read), need not be read to know it.
    if (const RelationshipDescription* inv = rel.inverse; inv && !inv->isToOne() && target && !target->isFault()) {
        // A hit can be trusted even when this list is only partly read, while a miss proves
        // nothing and falls through to the full test below.
        const auto& theirs = target->links_[inv->index].many;
        if (theirs.size() <= 8 && std::find(theirs.begin(), theirs.end(), this) != theirs.end()) return;
    }
    resolve(rel);
    if (containsMany(rel, target)) return;
    if (const RelationshipDescription* inv = rel.inverse) {
        if (inv->isToOne()) {
            ManagedObject* former = target->links_[inv->index].one;
            if (former && former != this) {
                // The former owner's list has to be complete, or target might not be found in it
                // and would stay in two lists.
                former->resolve(rel);
                former->linkRemove(rel, target, primitive);
            }
            target->linkSetOne(*inv, this, primitive);
        } else {
            // A child context hands its parent whole lists: the target's must be read before it grows, or the
            // parent would lose the target's other links.
            resolveInverseOf(*target, *inv);
            target->linkAdd(*inv, this, primitive);
        }
    }
    linkAdd(rel, target, primitive);
}

// Removing an object that is not linked changes neither side. Resolving first also opens the short
// path below, as leavesUnreadLinkList answers false while this side's list is unread.
void ManagedObject::removeMany(const RelationshipDescription& rel, ManagedObject* target, bool primitive) {
    resolve(rel);
    if (const RelationshipDescription* inv = rel.inverse; inv && leavesUnreadLinkList(*target, rel)) {
        // This side's list is read and names every link: the other side's list (a genre's, thousands of movies)
        // need not be.
        const auto& mine = links_[rel.index].many;
        if (std::find(mine.begin(), mine.end(), target) == mine.end()) return;
        target->linkRemoveFromUnreadList(*inv, this, primitive);
        linkRemove(rel, target, primitive);
        return;
    }
    if (!containsMany(rel, target)) return;
    if (const RelationshipDescription* inv = rel.inverse) {
        if (inv->isToOne()) {
            target->linkSetOne(*inv, nullptr, primitive);
        } else {
            // The target's list must be complete here, as linkRemove does nothing when it cannot
            // find this object in memory.
            resolveInverseOf(*target, *inv);
            target->linkRemove(*inv, this, primitive);
        }
    }
    linkRemove(rel, target, primitive);
}

// ---------------------------------------------------------------------------------------------------------------
// The write choke points. Every attribute and relationship change of a managed object passes through these four
// functions; change tracking happens here, and so will undo registration and change observation (skipped for
// primitive writes).

UndoManager* ManagedObject::undoManagerForWrite(bool primitive) const {
    // Null tells the writer to register nothing: that covers primitive writes, objects outside a
    // context and values set while awaking from a fetch.
    if (primitive || !context_ || (flags_ & kAwakingFromFetch)) return nullptr;
    return context_->registeringUndoManager();
}

void ManagedObject::changeAttribute(const AttributeDescription& attribute, Value value, bool primitive) {
    fireFault();
    if (isFault()) return;  // its row could not be read: a write would save defaults over it
    Value& slot = values_[attribute.index];
    // The type counts as well as the value, so replacing an integer 1 with a double 1.0 is a
    // change.
    if (slot.type() == value.type() && slot.isEqual(value)) return;
    // Transient attributes are never saved, and values set while awaking from a fetch are no
    // edits, so neither marks the object changed.
    bool tracked = context_ && !attribute.transient && !(flags_ & kAwakingFromFetch);
    // Once anything is recorded, every later write is too, so a rollback puts back all it wrote.
    if (context_ && !isInserted() && (tracked || (snapshot_ && !snapshot_->values.empty())))
        snapshotValue(attribute.index);
    // A stored attribute written while awaking is no edit, but its slot may no longer match the
    // row, which kRowDiffers records. Clearing kValuesValidated makes the next validateAttributes
    // check every attribute, since this write may have left no entry in the snapshot.
    if (!tracked && context_ && !attribute.transient && !isInserted()) {
        flags_ |= kRowDiffers;
        flags_ &= static_cast<uint16_t>(~kValuesValidated);
    }
    // Must come after the snapshot, which copies the slot this line empties.
    Value old = std::move(slot);
    slot = std::move(value);
    if (tracked) markChanged();
    if (primitive) return;
    if (UndoManager* undo = tracked ? undoManagerForWrite(false) : nullptr) {
        auto self = as<ManagedObject>();
        const AttributeDescription* a = &attribute;
        // The action keeps the old value and writes it back as an ordinary, non-primitive change,
        // which registers the opposite write in turn and informs observers. It does nothing once
        // the object has left its context.
        undo->registerUndo(context_, [self, a, old]() {
            if (self->context_) self->changeAttribute(*a, old, false);
        });
    }
    // Called last and reading the slot afresh, so an observer that reads the object sees the new
    // value.
    notifyChange(attribute.name, old, values_[attribute.index]);
}

namespace {

// An undo action may outlive the state it was made in: only relink objects still in the same context.
bool sameContext(const ManagedObject& a, const ManagedObject* b) {
    return a.managedObjectContext() && (!b || b->managedObjectContext() == a.managedObjectContext());
}

}  // namespace

// Writes this side alone; setOne looks after the inverse. Each side registers its own undo action,
// so undoing a setOne replays these one-sided writes and must not go through setOne again.
void ManagedObject::linkSetOne(const RelationshipDescription& rel, ManagedObject* target, bool primitive) {
    fireFault();
    if (isFault()) return;
    Link& l = links_[rel.index];
    // A pending key alone makes the write necessary: setting null over a destination known just by
    // its key must still clear that key.
    if (l.one == target && l.pendingKey == 0) return;
    snapshotLink(rel.index);
    ManagedObject* old = l.one;
    l.one = target;
    l.pendingKey = 0;
    markChanged();
    if (UndoManager* undo = undoManagerForWrite(primitive)) {
        auto self = as<ManagedObject>();
        ManagedObjectPtr before = old ? old->as<ManagedObject>() : nullptr;
        const RelationshipDescription* r = &rel;
        undo->registerUndo(context_, [self, before, r]() {
            if (sameContext(*self, before.get())) self->linkSetOne(*r, before.get(), false);
        });
    }
    // Clearing a pending key with no object in the slot ends with null before and after, and is
    // not announced.
    if (old != target) didChangeToOneRelationship(rel);
}

// Adds without looking for a duplicate, which addMany has ruled out beforehand. A position at or
// past the end appends, so an undo whose recorded place no longer exists in a shortened list still
// restores the member.
void ManagedObject::linkAdd(const RelationshipDescription& rel, ManagedObject* target, bool primitive,
                            size_t position) {
    fireFault();
    if (isFault()) return;
    snapshotLink(rel.index);
    auto& many = links_[rel.index].many;
    if (position < many.size()) {
        many.insert(position, target);
    } else {
        many.push_back(target);
    }
    markChanged();
    if (UndoManager* undo = undoManagerForWrite(primitive)) {
        auto self = as<ManagedObject>();
        auto added = target->as<ManagedObject>();
        const RelationshipDescription* r = &rel;
        undo->registerUndo(context_, [self, added, r]() {
            if (sameContext(*self, added.get())) self->linkRemove(*r, added.get(), false);
        });
    }
}

void ManagedObject::linkRemove(const RelationshipDescription& rel, ManagedObject* target, bool primitive) {
    fireFault();
    if (isFault()) return;
    auto& many = links_[rel.index].many;
    auto it = std::find(many.begin(), many.end(), target);
    // Returns before the snapshot, so removing an absent member leaves no trace.
    if (it == many.end()) return;
    size_t position = static_cast<size_t>(it - many.begin());
    snapshotLink(rel.index);
    many.eraseAt(position);
    markChanged();
    if (UndoManager* undo = undoManagerForWrite(primitive)) {
        auto self = as<ManagedObject>();
        auto removed = target->as<ManagedObject>();
        const RelationshipDescription* r = &rel;
        // Remembers the place as well as the member: taking B out of [A, B, C] and undoing it
        // inserts B at position 1 again, between A and C.
        undo->registerUndo(context_, [self, removed, r, position]() {
            if (sameContext(*self, removed.get())) self->linkAdd(*r, removed.get(), false, position);
        });
    }
}

// Serves lists not fully read, where linkRemove would give up on not finding target in memory. The
// caller must know that the link exists, because no test here can confirm it.
void ManagedObject::linkRemoveFromUnreadList(const RelationshipDescription& rel, ManagedObject* target,
                                             bool primitive) {
    fireFault();
    if (isFault()) return;
    // The whole list holds target (its to-one names this object), so the list changes whether or not the part
    // in memory holds it.
    snapshotLink(rel.index);
    auto& many = links_[rel.index].many;
    if (auto it = std::find(many.begin(), many.end(), target); it != many.end()) {
        many.eraseAt(static_cast<size_t>(it - many.begin()));
    }
    markChanged();
    if (UndoManager* undo = undoManagerForWrite(primitive)) {
        auto self = as<ManagedObject>();
        auto removed = target->as<ManagedObject>();
        const RelationshipDescription* r = &rel;
        undo->registerUndo(context_, [self, removed, r]() {
            if (!sameContext(*self, removed.get())) return;
            // The place is worked out when the undo runs, not recorded at removal: the part of the
            // list then in memory could not tell the member's true position.
            self->linkAdd(*r, removed.get(), false, self->savedKeyPositionIn(*r, *removed));
        });
    }
}

size_t ManagedObject::savedKeyPositionIn(const RelationshipDescription& rel, const ManagedObject& member) const {
    auto& many = links_[rel.index].many;
    // An unread list is put in order when it is read; a read one lists its saved members by key, then the others.
    if (!context_ || context_->isUnreadList(*this, rel)) return many.size();
    // With saved keys 3, 7 and 12 followed by an unsaved object, a member with key 9 goes to
    // position 2, before 12. One with key 20 goes to position 3, before the unsaved object.
    for (size_t i = 0; i < many.size(); ++i) {
        const ManagedObject* o = many[i];
        if (o->isInserted() || o->savedKey() <= 0 || o->savedKey() > member.savedKey()) return i;
    }
    return many.size();
}

// Asked of the object that leaves; other owns the list. False means the caller has to read that
// list before changing it.
bool ManagedObject::leavesUnreadList(const ManagedObject& other, const RelationshipDescription& inverse) const {
    return inverse.toMany && !isInserted() && context_ && context_->isUnreadList(other, inverse);
}

bool ManagedObject::leavesUnreadLinkList(const ManagedObject& other, const RelationshipDescription& rel) const {
    const RelationshipDescription* inverse = rel.inverse;
    if (!inverse || !rel.usesLinkTable() || !leavesUnreadList(other, *inverse)) return false;
    // This side's list must have been read, because removeMany looks for the target in it instead
    // of asking the other side.
    if (context_->isUnreadList(*this, rel)) return false;
    // The link's row goes with this object's (a deletion), or this side writes the table from its whole list;
    // the other side's list, not read, writes only what joined it.
    return isDeleted() || SQLiteStore::ownsLinkTable(rel);
}

// ---------------------------------------------------------------------------------------------------------------
// Change observation

uint64_t ManagedObject::addObserverForKey(std::string key, KeyObserver observer, bool ownObserver) {
    // One counter serves all objects, so a token taken from one object matches no observer of
    // another.
    static std::atomic<uint64_t> nextToken{1};
    if (!observers_) observers_ = std::make_unique<std::vector<Observer>>();
    uint64_t token = nextToken++;
    observers_->push_back(Observer{token, std::move(key), std::move(observer), ownObserver});
    return token;
}

bool ManagedObject::hasOutsideObservers() const {
    // Observers registered with ownObserver set are left out of the answer.
    return observers_ && std::any_of(observers_->begin(), observers_->end(), [](const Observer& o) { return !o.own; });
}

void ManagedObject::removeObserverForKey(uint64_t token) {
    if (!observers_) return;
    auto& list = *observers_;
    list.erase(std::remove_if(list.begin(), list.end(), [token](const Observer& o) { return o.token == token; }),
               list.end());
    // A notification under way looks again for the list after each observer it calls.
    if (list.empty()) observers_.reset();
}

void ManagedObject::notifyChange(std::string_view key, const Value& oldValue, const Value& newValue) {
    if (observers_ && !observers_->empty()) {
        // Observers may add or remove observers while they run: call the ones present now, if still there.
        std::vector<uint64_t> tokens;
        for (const Observer& o : *observers_) {
            // An observer with an empty key hears of every change.
            if (o.key.empty() || o.key == key) tokens.push_back(o.token);
        }
        for (uint64_t token : tokens) {
            // The previous observer may have removed the last one, which frees the whole list.
            if (!observers_) break;
            for (const Observer& o : *observers_) {
                if (o.token != token) continue;
                // Copied before the call, because an observer that removes itself would otherwise
                // destroy the function while it runs. The break right after the call is needed
                // too: the list may have changed, and the loop's iterator with it.
                KeyObserver callback = o.callback;
                callback(*this, key, oldValue, newValue);
                break;
            }
        }
    }
    // Runs after the observers, and also when there are none.
    didChangeValueForKey(key);
}

// An inserted object is not marked, since it is already known as new.
void ManagedObject::markChanged() {
    if (!context_ || isInserted()) return;
    // The context hears of the object at its first change only: later ones find kUpdated set, and
    // a deleted object is not reported. The flag is set after the call, so objectDidChange still
    // sees the object without it.
    if (!(flags_ & (kUpdated | kDeleted))) context_->objectDidChange(*this);
    flags_ |= kUpdated;
}

void ManagedObject::snapshotValue(size_t index) {
    if (!snapshot_) snapshot_ = std::make_unique<Snapshot>();
    // The first old value stays: after 1 becomes 2 and then 3, the snapshot still holds 1.
    // Replacing the entry would lose the value to go back to.
    if (!snapshot_->savedValue(index)) snapshot_->values.emplace_back(index, values_[index]);
}

void ManagedObject::snapshotLink(size_t index) {
    if (!context_ || isInserted()) return;
    if (!snapshot_) snapshot_ = std::make_unique<Snapshot>();
    for (const auto& entry : snapshot_->links) {
        if (entry.first == index) return;
    }
    // Copies the whole link, pending key and to-many list included, once per relationship. Later
    // changes to the same relationship find the entry above and copy nothing.
    snapshot_->links.emplace_back(index, links_[index]);
}

// ---------------------------------------------------------------------------------------------------------------
// Validation, change state

bool ManagedObject::validateValue(Value&, std::string_view, StoreError*) { return true; }

bool ManagedObject::validateAttributes(StoreError* error) {
    fireFault();
    // One error for every key: a hook that accepts leaves it as it was (a hook that writes to it and then
    // accepts gets a fresh one for the next key).
    StoreError refusal;
    // Once every value has passed validation, only those in the snapshot can have changed, so only
    // they are checked again. An inserted object always gets the full pass below.
    if ((flags_ & kValuesValidated) && !isInserted()) {
        // No snapshot means that nothing was written since the values were validated.
        if (!snapshot_) return true;
        // A hook may replace a value, which adds to the list: walk it by position.
        for (size_t i = 0; i < snapshot_->values.size(); ++i) {
            const AttributeDescription& a = *entity_->attributes()[snapshot_->values[i].first];
            if (!a.transient && !validateAttribute(a, refusal, error)) return false;
        }
        return true;
    }
    for (const AttributeDescription* a : entity_->attributes()) {
        if (!a->transient && !validateAttribute(*a, refusal, error)) return false;
    }
    return true;
}

// Runs the hook on a copy of the value, then writes back a replacement if the hook made one, then
// checks that a required value is present. The first failure ends the validation of the object.
bool ManagedObject::validateAttribute(const AttributeDescription& attribute, StoreError& refusal, StoreError* error) {
    const AttributeDescription* a = &attribute;
    Value proposed = values_[a->index];
    // The shared error is renewed only if an earlier hook left something in it, so that its words
    // cannot show up under this key.
    if (refusal.code != StoreError::None || !refusal.message.empty() || refusal.domain != "Store") {
        refusal = StoreError();
    }
    if (!validateValue(proposed, a->name, &refusal)) {
        // A hook may refuse without filling in the error: the code and the message are then
        // supplied here, and the object and key are set in either case.
        if (refusal.code == StoreError::None && refusal.domain == "Store") refusal.code = StoreError::Validation;
        if (refusal.message.empty()) {
            refusal.message = "The value of \"" + a->name + "\" of " + description() + " is not valid";
        }
        refusal.objectURI = URIRepresentation();
        refusal.key = a->name;
        if (error) *error = std::move(refusal);
        return false;
    }
    // A hook may replace the value instead of refusing it (clearing a date part out of range).
    if (!(proposed.type() == values_[a->index].type() && proposed.isEqual(values_[a->index]))) {
        // Written as a primitive change, so that a correction made during validation registers no
        // undo action and calls no observers, while still being tracked.
        changeAttribute(*a, a->coerce(proposed), true);
    }
    // Tested after the hook, which may supply a missing value; equally, a hook that clears a
    // required value makes the validation fail here.
    if (!a->optional && values_[a->index].isNull()) {
        if (error) {
            *error = StoreError(StoreError::Validation,
                                "The value of \"" + a->name + "\" of " + description() + " is missing");
            error->objectURI = URIRepresentation();
            error->key = a->name;
        }
        return false;
    }
    return true;
}

bool ManagedObject::validateForInsert(StoreError* error) { return validateAttributes(error); }
bool ManagedObject::validateForUpdate(StoreError* error) { return validateAttributes(error); }

bool ManagedObject::validateForDelete(StoreError* error) {
    for (const RelationshipDescription* r : entity_->relationships()) {
        if (r->deleteRule != DeleteRule::Deny) continue;
        // Both calls resolve the relationship first, so destinations not yet in memory also
        // prevent the deletion.
        bool hasDestinations = r->toMany ? !relatedObjects(*r).empty() : relatedObject(*r) != nullptr;
        if (hasDestinations) {
            if (error) {
                *error = StoreError(StoreError::DeleteDenied, "Cannot delete the " + entity_->name() +
                                                                  " object: its relationship \"" + r->name +
                                                                  "\" still has objects");
                error->objectURI = URIRepresentation();
                error->key = r->name;
            }
            return false;
        }
    }
    return true;
}

// A new object reports its non-null attributes and non-empty relationships. A saved one reports
// what the snapshot covers and what still differs from it, so a value changed from 5 to 6 and back
// to 5 is not listed. Transient attributes are left out.
Value::Dictionary ManagedObject::changedValues() const {
    Value::Dictionary changes;
    if (!entity_) return changes;
    for (const AttributeDescription* a : entity_->attributes()) {
        if (a->transient) continue;
        const Value& now = values_[a->index];
        if (isInserted()) {
            if (!now.isNull()) changes[a->name] = now;
        } else if (const Value* before = snapshot_ ? snapshot_->savedValue(a->index) : nullptr) {
            if (!(before->type() == now.type() && before->isEqual(now))) changes[a->name] = now;
        }
    }
    for (const RelationshipDescription* r : entity_->relationships()) {
        const Link& l = links_[r->index];
        bool changed = false;
        if (isInserted()) {
            changed = r->toMany ? !l.many.empty() : l.one != nullptr;
        } else if (snapshot_) {
            for (const auto& entry : snapshot_->links) {
                if (entry.first != r->index) continue;
                // The pending key is compared too, so a link whose destination is known by key
                // alone is not mistaken for an empty one.
                changed = r->toMany ? entry.second.many != l.many
                                    : (entry.second.one != l.one || entry.second.pendingKey != l.pendingKey);
            }
        }
        if (!changed) continue;
        if (r->toMany) {
            Value::Array list;
            for (ManagedObject* o : l.many) list.emplace_back(o->self());
            changes[r->name] = Value(std::move(list));
        } else {
            // A to-one relationship that was cleared appears with a null value, which tells it
            // apart from one that did not change.
            changes[r->name] = objectValue(l.one);
        }
    }
    return changes;
}

Value ManagedObject::committedValueForKey(std::string_view key) const {
    fireFault();
    const AttributeDescription* a = entity_ ? entity_->attribute(key) : nullptr;
    // Relationships and unknown keys take the primitive read, which answers the current state and
    // not the snapshot's.
    if (!a) return primitiveValueForKey(key);
    // savedValue answers a pointer, so a committed value that was null is told apart from an
    // attribute with no snapshot entry.
    if (const Value* before = snapshot_ ? snapshot_->savedValue(a->index) : nullptr) return *before;
    return values_[a->index];
}

std::string ManagedObject::description() const {
    return "<" + className() + " " + entityName() + " " + objectID().URIRepresentation() + ">";
}

}  // namespace trovex::platform
