/*
 * Lets one edit row stand for equal related objects, such as the same person in the same role,
 * across several collectibles. proxyOfClass gathers the related objects and merges matching ones
 * into shared proxies. The last managed item then represents the proxy in comparisons, check
 * states and relation changes. Binding a selection records which collectibles held that item, so a
 * mixed check state can be restored later. Between prepareItemForBeginEdit and
 * prepareItemForEndEdit, a write to a linked key also goes to the managed items; outside that span
 * it stays with the proxy.
 */
#include "core/editing/CBProxyItem.h"

#include <algorithm>

#include "core/model/CBItem.h"
#include "core/model/CBModelEnvironment.h"
#include "platform/NamedOperations.h"

namespace trovex {

using platform::ManagedObject;
using platform::ObjectPtr;
using platform::Value;

namespace {

// The related objects at keyPath of a collectible, without making a value list for a stored relation.
bool holds(const platform::Object& collectible, std::string_view keyPath, const platform::Object* item) {
    // A stored relation is asked directly; any other key path falls through to valueForKey, which
    // may give one object or an array. Objects match by identity, not by equal values. Both
    // callers have ruled out a null item.
    if (auto* managed = dynamic_cast<const ManagedObject*>(&collectible)) {
        if (const auto* relationship = managed->entity().relationship(keyPath)) {
            if (!relationship->toMany) return managed->relatedObject(*relationship) == item;
            const auto& related = managed->relatedObjects(*relationship);
            return std::find(related.begin(), related.end(), item) != related.end();
        }
    }
    Value value = collectible.valueForKey(keyPath);
    if (value.isObject()) return value.object().get() == item;
    if (!value.isArray()) return false;
    for (const Value& element : value.array())
        if (element.isObject() && element.object().get() == item) return true;
    return false;
}

// A to-one value gives a list of one, a null value an empty list, and array elements that are no
// objects are left out.
std::vector<ObjectPtr> relatedObjectsOf(const platform::Object& collectible, std::string_view keyPath) {
    std::vector<ObjectPtr> out;
    Value value = collectible.valueForKey(keyPath);
    if (value.isObject()) out.push_back(value.object());
    if (value.isArray())
        for (const Value& element : value.array())
            if (element.isObject()) out.push_back(element.object());
    return out;
}

bool contains(const CBProxyItem::Objects& objects, const platform::Object* object) {
    return std::any_of(objects.begin(), objects.end(), [&](const ObjectPtr& o) { return o.get() == object; });
}

Value toValue(const CBProxyItem::Objects& objects) {
    Value::Array out;
    for (const ObjectPtr& object : objects) out.emplace_back(object);
    return Value(std::move(out));
}

// A value that is no array gives an empty list, so a caller with a single object must wrap it in
// an array.
CBProxyItem::Objects objectsOf(const Value& value) {
    CBProxyItem::Objects out;
    if (value.isArray())
        for (const Value& element : value.array())
            if (element.isObject()) out.push_back(element.object());
    return out;
}

}  // namespace

const platform::ClassInfo& CBProxyItem::staticClassInfo() {
    // The static reference makes the definition run once, on first use, and later calls return the
    // same class info.
    static const platform::ClassInfo& info =
        platform::ClassInfo::define("CBProxyItem", &platform::Object::staticClassInfo(), [](platform::ClassInfo& c) {
            c.factory<CBProxyItem>();
            c.getter("isChecked", [](const CBProxyItem& self) { return static_cast<int64_t>(self.isChecked()); });
            // Null counts as 0, so clearing the value unchecks the proxy and takes its item out of
            // the managed collectibles.
            c.setter("setIsChecked:", [](CBProxyItem& self, const Value& v) {
                self.setIsChecked(static_cast<int8_t>(v.isNull() ? 0 : v.integerValue()));
            });
            c.getter("theSortName", [](const CBProxyItem&) { return std::string(); });
            c.getter("DisplayName", &CBProxyItem::displayName);
            c.setter("setDisplayName:", &CBProxyItem::setDisplayName);
            for (const char* key : {"FirstName", "LastName"}) {
                // The lambdas capture the name by value because this string ends with the loop
                // pass, while the accessors live on in the class info.
                std::string name = key;
                c.getter(name, [name](const CBProxyItem& self) { return self.personValue(name); });
                c.setter(platform::ClassInfo::setterSelector(name),
                         [name](CBProxyItem& self, const Value& v) { self.setPersonName(v, name); });
            }
            c.getter("SortName", [](const CBProxyItem& self) { return self.personValue("SortName"); });
            c.getter("PersonUniqueID", &CBProxyItem::personUniqueID);
            c.getter("Person", [](const CBProxyItem& self) { return Value(self.person()); });
            c.getter("DraggingIcon", [](const CBProxyItem&) { return std::string("drag-icon.png"); });
            c.getter("EditIcon", [](const CBProxyItem&) { return std::string("edit-inlist-16x16.png"); });
            c.getter("keyPath", [](const CBProxyItem& self) { return self.keyPath(); });
            // The edit's steps by name, for windows of other subsystems that hold proxies as plain objects.
            c.getter("managedItems", [](const CBProxyItem& self) { return toValue(self.managedItems()); });
            c.operation("setSelectedCollectibles:",
                        [](CBProxyItem& self, const Value& items) { self.setSelectedCollectibles(objectsOf(items)); });
            c.operation("applyToSelectedCollectibles:", [](CBProxyItem& self, const Value& items) {
                self.applyToSelectedCollectibles(objectsOf(items));
            });
            c.operation("resetProxyItem", [](CBProxyItem& self) { self.resetProxyItem(); });
            c.operation("prepareItemForBeginEdit", [](CBProxyItem& self) { return self.prepareItemForBeginEdit(); });
            c.operation("prepareItemForEndEdit", [](CBProxyItem& self) { return self.prepareItemForEndEdit(); });
        });
    return info;
}

const platform::ClassInfo& CBProxyItemMultipleEdit::staticClassInfo() {
    static const platform::ClassInfo& info =
        platform::ClassInfo::define("CBProxyItemMultipleEdit", &CBProxyItem::staticClassInfo(),
                                    [](platform::ClassInfo& c) { c.factory<CBProxyItemMultipleEdit>(); });
    return info;
}

// ---- Making proxies ----

std::optional<std::vector<CBProxyPtr>> CBProxyItem::proxyOfClass(const platform::ClassInfo* proxyClass,
                                                                 std::string_view keyPath,
                                                                 const Objects& collectibles) {
    // No class or no collectibles gives nullopt, which callers can tell from the empty list that
    // means nothing was related.
    if (!proxyClass || collectibles.empty()) return std::nullopt;
    std::vector<CBProxyPtr> result;
    for (const ObjectPtr& collectible : collectibles) {
        if (!collectible) continue;
        for (const ObjectPtr& related : relatedObjectsOf(*collectible, keyPath)) {
            auto item = std::dynamic_pointer_cast<ManagedObject>(related);
            CBProxyPtr proxy = proxyForProxies(result, *proxyClass, item);
            // proxyForProxies may return a proxy that is already listed and has just taken in the
            // item, so it is looked up before being appended.
            if (proxy && std::find(result.begin(), result.end(), proxy) == result.end()) result.push_back(proxy);
        }
    }
    return result;
}

// Returns an existing proxy extended by the item, or a new one when none fits. Say movie A has two
// equal rows and movie B one. A's first row makes P1, its second makes P2 because P1 already
// covers A, and B's row joins P1.
CBProxyPtr CBProxyItem::proxyForProxies(const std::vector<CBProxyPtr>& proxies, const platform::ClassInfo& proxyClass,
                                        const platform::ManagedObjectPtr& item) {
    if (!item) return nullptr;
    // The instance is made before the search because its compareKeys decide what counts as equal;
    // it is dropped when an existing proxy takes the item.
    CBProxyPtr made = std::dynamic_pointer_cast<CBProxyItem>(proxyClass.make());
    if (!made) return nullptr;
    ObjectPtr collectible;
    // Only a CBItem can name its owner; for any other managed object the collectible stays null.
    if (auto* row = dynamic_cast<CBItem*>(item.get())) {
        Value owner = row->collectible();
        if (owner.isObject()) collectible = owner.object();
    }
    std::vector<std::string> keys = made->compareKeys();
    for (const CBProxyPtr& proxy : proxies) {
        ObjectPtr representative = proxy->lastManagedItem();
        bool matches = true;
        for (const std::string& key : keys) {
            Value mine = item->valueForKey(key);
            Value theirs = representative ? representative->valueForKey(key) : Value();
            // A missing value on either side is never equal.
            if (mine.isNull() || theirs.isNull() || !(mine == theirs)) {
                matches = false;
                break;
            }
        }
        // Without the collectible test, two equal rows of one collectible would collapse into a
        // single proxy and could no longer be edited apart.
        if (!matches || contains(proxy->managedCollectibles_, collectible.get())) continue;
        proxy->addItem(item);
        proxy->addCollectible(collectible);
        return proxy;
    }
    made->initWithManagedCollectibles(collectible ? Objects{collectible} : Objects{}, Objects{item});
    return made;
}

// Replaces both lists. The context comes from the last collectible, and is left as it was when
// that is no managed object or the list is empty.
void CBProxyItem::initWithManagedCollectibles(const Objects& collectibles, const Objects& items) {
    managedCollectibles_.clear();
    managedItems_.clear();
    addCollectibles(collectibles);
    addItems(items);
    if (!collectibles.empty())
        if (auto* managed = dynamic_cast<ManagedObject*>(collectibles.back().get()))
            context_ = managed->managedObjectContext();
}

// Makes one new item per collectible instead of adopting existing ones. It adds to the current
// lists without clearing them.
void CBProxyItem::initWithManagedCollectibles(const Objects& collectibles, std::string_view entityName,
                                              const Value::Dictionary& values,
                                              platform::ManagedObjectContext* context) {
    context_ = context;
    for (const ObjectPtr& collectible : collectibles) {
        platform::ManagedObjectPtr item = CBItem::newObjectWithEntityName(entityName, std::nullopt, context);
        // When no item could be made, its collectible is left out too, so the proxy does not list
        // a collectible it has no row for.
        if (!item) continue;
        // The values are written before the relation is made, so the collectible receives a row
        // that is already filled in. With an empty add selector the item is created but not linked
        // here.
        for (const auto& [key, value] : values) writeLinkedValue(*item, value, key);
        if (!addSelector_.empty()) performRelationOperation(*collectible, addSelector_, item);
        addItem(item);
        addCollectible(collectible);
    }
}

// ---- Arrays ----

bool CBProxyItem::addUnique(Objects& into, const ObjectPtr& object) {
    if (contains(into, object.get())) return false;
    into.push_back(object);
    return true;
}

bool CBProxyItem::addAll(Objects& into, const Objects& objects) {
    bool all = true;
    // addUnique stands left of the && so that it runs even after a duplicate. With a, a, b the
    // list gets a and b and the answer is false; the other order would stop adding at the first
    // duplicate.
    for (const ObjectPtr& object : objects) all = addUnique(into, object) && all;
    return all;
}

// False means that the list held a duplicate, not that the call failed; the distinct objects are
// stored either way.
bool CBProxyItem::setCollectibles(const Objects& objects) {
    managedCollectibles_.clear();
    return addCollectibles(objects);
}

bool CBProxyItem::setOriginalCollectibles(const Objects& objects) {
    originalManagedCollectibles_.clear();
    return addOriginalCollectibles(objects);
}

// ---- Binding and checking ----

void CBProxyItem::setSelectedCollectibles(const Objects& collectibles) {
    // Without a key path there is no relation to examine, so the selection is remembered and the
    // managed collectibles and check state stay as they were.
    selectedCollectibles_ = collectibles;
    if (keyPath_.empty()) return;
    // This must come before containment, which counts over the managed collectibles.
    setCollectibles(collectibles);
    ObjectPtr representative = lastManagedItem();
    Objects holders;
    for (const ObjectPtr& collectible : collectibles)
        if (representative && holds(*collectible, keyPath_, representative.get())) holders.push_back(collectible);
    setOriginalCollectibles(holders);
    // The state and the holders are a snapshot from binding time; setIsChecked relies on them and
    // does not update them.
    originalState_ = containment();
}

// Answers 1 when all managed collectibles hold the representative, 0 when none does and -1 for a
// mix: two holders out of three give -1. Nothing is cached, so the answer follows changes made to
// the relations elsewhere.
int8_t CBProxyItem::containment() const {
    ObjectPtr representative = lastManagedItem();
    if (managedCollectibles_.empty() || !representative) return 0;
    size_t holding = 0;
    for (const ObjectPtr& collectible : managedCollectibles_)
        if (holds(*collectible, keyPath_, representative.get())) ++holding;
    if (holding == 0) return 0;
    return holding == managedCollectibles_.size() ? 1 : -1;
}

int8_t CBProxyItem::isChecked() const { return containment(); }

// value  originalState  current  effect
//   1        any          any    added to every managed collectible
//   0        any          any    removed from every managed collectible
//  -1        -1           any    removed from all, added back to the holders found at binding
//  -1       0 or 1         0     added to every managed collectible
//  -1       0 or 1      1 or -1  removed from every managed collectible
void CBProxyItem::setIsChecked(int8_t value) {
    // Both selectors are required whatever the value, so a proxy that lacks one ignores checking
    // altogether.
    if (addSelector_.empty() || removeSelector_.empty()) return;
    // A mixed request makes sense only if the selection was mixed at binding; otherwise it becomes
    // a toggle. Past this line, -1 implies that original holders exist.
    if (value == -1 && originalState_ != -1) value = isChecked() == 0 ? 1 : 0;
    if (value == 1) {
        changeOn(managedCollectibles_, addSelector_);
    } else if (value == 0) {
        changeOn(managedCollectibles_, removeSelector_);
    } else {
        // Removing from all first makes the result independent of clicks in between. With A and B
        // as holders out of A, B and C, checking and then choosing mixed leaves A and B again.
        changeOn(managedCollectibles_, removeSelector_);
        changeOn(originalManagedCollectibles_, addSelector_);
    }
}

void CBProxyItem::changeOn(const Objects& collectibles, const std::string& selector) const {
    ObjectPtr representative = lastManagedItem();
    if (!representative) return;
    for (const ObjectPtr& collectible : collectibles) performRelationOperation(*collectible, selector, representative);
}

// A target that knows the selector handles it itself. Otherwise the relation's name is cut out of
// the selector and the stored to-many relation is changed directly; anything that does not fit
// that pattern does nothing.
void CBProxyItem::performRelationOperation(platform::Object& target, const std::string& selector,
                                           const ObjectPtr& item) {
    if (target.respondsToSelector(selector)) {
        target.perform(selector, {Value(item)});
        return;
    }
    auto* managed = dynamic_cast<ManagedObject*>(&target);
    auto* related = dynamic_cast<ManagedObject*>(item.get());
    constexpr std::string_view kSuffix = "Object:";
    bool add = selector.starts_with("add");
    size_t verb = add ? 3 : (selector.starts_with("remove") ? 6 : 0);
    if (!managed || !related || verb == 0 || !selector.ends_with(kSuffix)) return;
    // For "addGenresObject:" the verb takes 3 of 16 characters and the suffix 7, which leaves the
    // 6 of "Genres". The case is kept, so the relationship is looked up under exactly that
    // spelling.
    std::string key = selector.substr(verb, selector.size() - verb - kSuffix.size());
    const auto* relationship = managed->entity().relationship(key);
    // This fallback leaves to-one relations untouched.
    if (!relationship || !relationship->toMany) return;
    if (add)
        managed->addRelatedObject(related, *relationship);
    else
        managed->removeRelatedObject(related, *relationship);
}

// The decision is carried out here on the collectibles passed in, not on the managed ones. A
// decision other than 1 or 0 changes nothing.
void CBProxyItemMultipleEdit::applyToSelectedCollectibles(const Objects& collectibles) {
    if (decision_ == 1)
        changeOn(collectibles, addSelector());
    else if (decision_ == 0)
        changeOn(collectibles, removeSelector());
}

// The answer is empty whatever was bound; the static list gives the returned reference something
// lasting to point to.
const CBProxyItem::Objects& CBProxyItemMultipleEdit::selectedCollectibles() const {
    static const Objects kNone;
    return kNone;
}

// ---- The edit ----

bool CBProxyItem::prepareItemForBeginEdit() {
    for (const ObjectPtr& item : managedItems_)
        if (auto* row = dynamic_cast<CBItem*>(item.get())) row->prepareItemForBeginEdit();
    ObjectPtr representative = lastManagedItem();
    for (const std::string& key : linkedKeys())
        setValueForKey(representative ? representative->valueForKey(key) : Value(), key);
    // The flag goes up after the copying. Were it set earlier, setValueForKey would pass the
    // representative's values on to the other items merely because an edit began.
    itemPrepared_ = true;
    return true;
}

// Once the flag is down, later writes to linked keys no longer reach the managed items. Values the
// proxy took over at the start remain in it.
bool CBProxyItem::prepareItemForEndEdit() {
    for (const ObjectPtr& item : managedItems_)
        if (auto* row = dynamic_cast<CBItem*>(item.get())) row->prepareItemForEndEdit();
    itemPrepared_ = false;
    return true;
}

// Without registries the pending changes stay unprocessed, and no error is reported.
void CBProxyItem::commitEdits() {
    const CBRegistries* registries = CBModelEnvironment::registries();
    if (!registries) return;
    for (const ObjectPtr& item : managedItems_)
        if (auto* row = dynamic_cast<CBItem*>(item.get())) row->processTransientChanges(*registries);
}

// The edit is ended before the rows are deleted. Without a context the rows are prepared for
// deletion but not deleted.
void CBProxyItem::remove() {
    prepareItemForEndEdit();
    for (const ObjectPtr& item : managedItems_) {
        auto* row = dynamic_cast<CBItem*>(item.get());
        if (!row) continue;
        row->prepareForDelete();
        if (context_) context_->deleteObject(*row);
    }
    // The list is cleared so the proxy keeps no hold on deleted rows. It then has no
    // representative, so its check state reads 0.
    managedItems_.clear();
}

// ---- Key-value coding ----

Value CBProxyItem::ownValue(std::string_view key) const {
    auto it = values_.find(key);
    return it == values_.end() ? Value() : it->second;
}

Value CBProxyItem::valueForUndefinedKey(std::string_view key) const { return ownValue(key); }

// Keys without an accessor of their own land in the proxy's own store, where a key not yet written
// reads as null.
void CBProxyItem::setValueForUndefinedKey(const Value& value, std::string_view key) {
    values_[std::string(key)] = value;
}

// The proxy takes the value first, then passes it on if an edit is running and the key is linked.
// With three managed items, one such write reaches the proxy and all three.
void CBProxyItem::setValueForKey(const Value& value, std::string_view key) {
    platform::Object::setValueForKey(value, key);
    if (!itemPrepared_ || managedItems_.empty()) return;
    std::vector<std::string> linked = linkedKeys();
    if (std::find(linked.begin(), linked.end(), key) == linked.end()) return;
    for (const ObjectPtr& item : managedItems_) writeLinkedValue(*item, value, key);
}

// ---- Person pass-through ----

Value CBProxyItem::displayName() const {
    if (ObjectPtr p = person()) return p->valueForKey("DisplayName");
    return ownValue("DisplayName");
}

void CBProxyItem::setDisplayName(const Value& name) {
    if (ObjectPtr p = person())
        p->setValueForKey(name, "DisplayName");
    else
        values_["DisplayName"] = name;
}

// Unlike displayName, this has no fallback: without a person the answer is null.
Value CBProxyItem::personValue(std::string_view key) const {
    ObjectPtr p = person();
    return p ? p->valueForKey(key) : Value();
}

void CBProxyItem::setPersonName(const Value& name, std::string_view key) {
    ObjectPtr p = person();
    if (!p) return;
    p->setValueForKey(name, key);
    // The update comes after the write so that the sort name is built from the new name; a person
    // without that operation just keeps the name.
    if (p->respondsToSelector("updateSortName")) p->perform("updateSortName");
}

// The number is given as text, and null stands for no person, a person that is no CBItem, or one
// without an id.
Value CBProxyItem::personUniqueID() const {
    ObjectPtr p = person();
    if (!p) return Value();
    auto* item = dynamic_cast<CBItem*>(p.get());
    std::optional<int64_t> id = item ? item->uniqueID() : std::nullopt;
    return id ? Value(std::to_string(*id)) : Value();
}

// The check state is worked out afresh here, so each call walks the relations of the managed
// collectibles.
std::string CBProxyItem::description() const {
    return className() + ": DisplayName: " + displayName().stringValue() +
           ", itemPrepared: " + std::to_string(itemPrepared_ ? 1 : 0) + ", keyPath: " + keyPath_ +
           ", isChecked: " + std::to_string(isChecked());
}

}  // namespace trovex
