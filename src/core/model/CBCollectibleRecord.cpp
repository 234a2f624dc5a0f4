// The collectible record: life cycle, status, index numbers, last edit and dirty flag, on-line link, field
// defaults, purchase-date validation, duplication, data ranks, the sync engine's view and the overridable
// surface.
#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include "core/model/CBCollectible.h"
#include "core/model/CBCollection.h"
#include "core/model/CBDateText.h"
#include "core/model/CBItemSupport.h"
#include "core/model/CBLookupItem.h"
#include "core/model/CBModelEnvironment.h"
#include "core/model/CBOwner.h"
#include "core/model/CBSearchString.h"
#include "core/model/CBString.h"
#include "core/model/CBTypedValues.h"
#include "core/model/CBUserDefinedField.h"
#include "core/model/CBUserDefinedFields.h"
#include "core/model/CBUserDefinedValue.h"
#include "core/registry/CBAbstractMethod.h"
#include "core/registry/CBRegistries.h"
#include "core/support/CBDebugger.h"
#include "platform/DateFormat.h"
#include "platform/Exception.h"
#include "platform/NamedOperations.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "platform/store/ManagedObjectContext.h"

namespace trovex {

using platform::Value;

namespace {

// The place in the list is the status number, so the order must not change: status 0 reads "Not In
// Collection", 2 "In Collection" and 4 "On Order". collectionStatusString takes its upper bound
// from this array's length.
constexpr const char* kCollectionStatusTexts[] = {"Not In Collection", "Wanted", "In Collection", "For Sale",
                                                  "On Order"};

// The keys whose changes raise frontCoverVersion: every cover kind's attribute (a movie's for kinds 3-7).
const std::vector<std::string>& coverKeys() {
    // Built on the first call and handed out by reference, so the calls that start and stop the
    // watch on the covers work from the same list.
    static const std::vector<std::string> keys = {"FrontCover", "BackCover", "PreviewArt", "MoviePoster", "Backdrop"};
    return keys;
}

// One part of the purchase date: the attribute's key, the field name handed to the number check
// for its refusal, and the upper bound. The lower bound is 0 for all parts and is passed at the
// check itself.
struct PurchasePart {
    const char* key;
    const char* fieldName;
    int64_t upper;
};
// Each part is checked alone, with no look at the other two: day 31 is within its bound here even
// when the month is 2.
constexpr PurchasePart kPurchaseParts[] = {
    {"PurchaseYear", "Year", CBTypedValues::kLastYear}, {"PurchaseMonth", "Month", 12}, {"PurchaseDay", "Day", 31}};

// Marked noreturn so that the value-returning methods at the end can consist of this call alone.
// For "getBarcode" the text raised is "-[CBCollectible getBarcode]".
[[noreturn]] void abstractMethod(const char* selector) {
    CBAbstractMethod::raise(std::string("-[CBCollectible ") + selector + "]");
}

// Stricter than fieldDefaultApplies below: a stored number 0 is not empty here, so
// setCurrentDateToField leaves it alone.
bool isNilOrEmptyText(const Value& value) { return value.isNull() || (value.isString() && value.string().empty()); }

// A field's current value counts as empty when it is nil, an empty list, or anything whose integer value is
// 0 (a text such as "abc" included); related objects, dates and non-zero values are kept.
bool fieldDefaultApplies(const Value& current) {
    // This decides whether a default may overwrite the field, so a kind of value not named below
    // counts as filled and is kept.
    if (current.isNull()) return true;
    if (current.isArray()) return current.count() == 0;
    // A false cannot be told from a field nobody filled in, nor can a 0 set on purpose: a default
    // replaces both.
    if (current.isNumber() || current.isBool() || current.isString()) return current.integerValue() == 0;
    return false;
}

using CBItemSupport::lowerFirst;

// Calls a field-default setter: an operation of the class, else "set<Key>:" on a stored key or
// "add<Key>Object:" on a to-many relationship. Answers whether the value was given to the item.
bool applyFieldDefaultSetter(CBCollectible& item, const std::string& setter, const Value& value) {
    // A registered operation goes before the key look-up, so a class that answers the setter
    // itself has its own code run instead of a plain store.
    if (item.respondsToSelector(setter)) {
        item.perform(setter, {value});
        return true;
    }
    const platform::EntityDescription& entity = item.entity();
    // Tries the name as it is cut from the setter, then the form lowerFirst gives, against
    // attributes and relationships alike. The key comes back in the spelling the entity knows,
    // which the calls below need.
    auto findKey = [&](std::string key) -> std::optional<std::string> {
        if (entity.hasAttribute(key) || entity.hasRelationship(key)) return key;
        key = lowerFirst(key);
        if (entity.hasAttribute(key) || entity.hasRelationship(key)) return key;
        return std::nullopt;
    };
    // The length test leaves at least one letter for the key, so a bare "set:" is not taken.
    if (setter.size() > 4 && setter.starts_with("set") && setter.ends_with(':')) {
        // Cuts "set" from the front and the colon from the end: "setOwner:" has 9 characters, and
        // 5 of them from position 3 give "Owner".
        if (auto key = findKey(setter.substr(3, setter.size() - 4))) {
            item.setValueForKey(value, *key);
            return true;
        }
    }
    // For "addTagsObject:" with its 14 characters, 3 go for "add" and 7 for this ending, which
    // leaves "Tags".
    constexpr std::string_view kAddSuffix = "Object:";
    if (setter.size() > 3 + kAddSuffix.size() && setter.starts_with("add") && setter.ends_with(kAddSuffix)) {
        auto key = findKey(setter.substr(3, setter.size() - 3 - kAddSuffix.size()));
        // A text, a number or an object that is not a managed one gives null here. The setter then
        // counts as not answered, and nothing is put into the relationship.
        auto* object = value.isObject() ? dynamic_cast<platform::ManagedObject*>(value.object().get()) : nullptr;
        if (key && object) {
            item.addRelatedObject(object, *key);
            return true;
        }
    }
    // Reached also when the setter has the right form but its key is unknown to the entity. It is
    // only logged; setFieldDefaults ignores the answer and goes on with the next default.
    CB_DEBUG("Field default setter " + setter + " is not answered by " + item.className());
    return false;
}

}  // namespace

// Ties selector texts to the members below, so that code holding nothing but a name can reach
// them. The text counts as a whole, colons included: "setDirty:" and "setDirty:notify:" are two
// entries with different arguments.
void CBCollectible::registerRecordOperations(platform::ClassInfo& c) {
    c.getter("collectionStatusString", &CBCollectible::collectionStatusString);
    c.getter("getGUID", &CBCollectible::getGUID);
    c.getter("getIndex", &CBCollectible::getIndex);
    c.operation("moveToCollection:",
                [](CBCollectible& self, const Value& v) { self.moveToCollection(v.objectAs<CBCollection>().get()); });
    c.getter("hasBeenChanged", [](const CBCollectible& self) { return self.hasBeenChanged(); });
    c.getter("undoString", &CBCollectible::undoString);
    c.getter("outlineTitle", [](const CBCollectible& self) { return self.outlineTitle(); });
    c.getter("outlineTitleSort", [](const CBCollectible&) { return outlineTitleSort(); });
    c.property("ownerString", &CBCollectible::ownerString, &CBCollectible::setOwnerString);
    c.property("syncingWithCloud", &CBCollectible::syncingWithCloud, &CBCollectible::setSyncingWithCloud);
    c.operation("autoSetIncrementedIndex", [](CBCollectible& self) { self.autoSetIncrementedIndex(); });
    c.operation("decreaseIndexNumber", [](CBCollectible& self) { self.decreaseIndexNumber(); });
    c.operation("updateLastEditDate", [](CBCollectible& self) { self.updateLastEditDate(); });
    c.getter("lastEditDateString", &CBCollectible::lastEditDateString);
    c.setter("setDirty:", [](CBCollectible& self, bool dirty) { self.setDirty(dirty); });
    c.operation("setDirty:notify:", [](CBCollectible& self, bool dirty, bool notify) { self.setDirty(dirty, notify); });
    // Takes an item that may be changed, although it only asks: the first question after a fetch
    // loads the stored state into the item. The same holds for getIsDirty's neighbour
    // getScaledImageSize.
    c.operation("getDirty", [](CBCollectible& self) { return self.getDirty(); });
    c.operation("getIsDirty", [](CBCollectible& self) { return self.getIsDirty(); });
    c.operation("getScaledImageSize", [](CBCollectible& self) { return self.getScaledImageSize(); });
    c.setter("setScaledImageSize:", [](CBCollectible& self, int64_t size) { self.setScaledImageSize(size); });
    c.getter("isLinked", [](const CBCollectible& self) { return self.isLinked(); });
    c.getter("shouldAskAboutLinking", &CBCollectible::shouldAskAboutLinking);
    c.operation("neverAskAboutLinking", [](CBCollectible& self) { self.neverAskAboutLinking(); });
    c.operation("clearKwoID", [](CBCollectible& self) { self.clearKwoID(); });
    c.operation("unlink", [](CBCollectible& self) { self.unlink(); });
    c.getter("kwoID", [](const CBCollectible& self) { return self.kwoID(); });
    c.getter("checkedKwoID", &CBCollectible::checkedKwoID);
    c.operation("setFieldDefaults", [](CBCollectible& self) { self.setFieldDefaults(); });
    c.operation("setCurrentDateToField:",
                [](CBCollectible& self, const std::string& stem) { self.setCurrentDateToField(stem); });
    c.operation("updateSearchField", [](CBCollectible& self) { self.updateSearchField(); });
    c.operation("setUDFXML:", [](CBCollectible& self, bool flag) { self.setUDFXML(flag); });
    c.operation("loadFromUDFXML", [](CBCollectible& self) { self.loadFromUDFXML(); });
    // The overridable surface.
    c.operation("autoSetSyncFrontCover:", [](CBCollectible& self, bool on) { self.autoSetSyncFrontCover(on); });
    c.operation("autoSetSyncBackCover:", [](CBCollectible& self, bool on) { self.autoSetSyncBackCover(on); });
    c.operation("clearDateAdded", [](CBCollectible& self) { self.clearDateAdded(); });
    c.operation("initializeCollection:", [](CBCollectible& self, const Value& v) {
        self.initializeCollection(v.objectAs<CBCollection>().get());
    });
    c.getter("generateSearchField", [](const CBCollectible& self) { return self.generateSearchField(); });
    c.getter("isBackCoverSyncSupported", [](const CBCollectible& self) { return self.isBackCoverSyncSupported(); });
    // No title is passed on as a null value, so that a caller can tell it from a title that is an
    // empty text.
    c.getter("imageTitle", [](const CBCollectible& self) {
        auto title = self.imageTitle();
        return title ? Value(*title) : Value();
    });
    c.getter("getBarcode", [](const CBCollectible& self) { return self.getBarcode(); });
    // A null value becomes nullopt and an empty text stays a text, so the setter can tell a
    // removed barcode from an empty one.
    c.setter("setBarcode:", [](CBCollectible& self, const Value& v) {
        self.setBarcode(v.isNull() ? std::nullopt : std::optional<std::string>(v.stringValue()));
    });
    c.getter("itemXPath", [](const CBCollectible& self) { return self.itemXPath(); });
    c.operation("processOriginalXML:withQueryType:", [](CBCollectible& self, const std::string& xml, int64_t type) {
        return self.processOriginalXML(xml, static_cast<CBQueryType>(type));
    });
    c.operation("updateConflictWithSyncItemWithXML:", [](CBCollectible& self, const Value& xml) {
        self.updateConflictWithSyncItemWithXML(xml.isNull() ? std::nullopt
                                                            : std::optional<std::string>(xml.stringValue()));
    });
    c.getter("children", [](const CBCollectible& self) { return self.children(); });
    c.getter("childrenCount", [](const CBCollectible& self) { return self.childrenCount(); });
    c.getter("isLeafNode", [](const CBCollectible& self) { return self.isLeafNode(); });
    c.operation("autoMarkCustomImage", [](CBCollectible& self) { self.autoMarkCustomImage(); });
    c.operation("valueChangedByEditInListForKey:",
                [](CBCollectible& self, const std::string& key) { self.valueChangedByEditInListForKey(key); });
}

// ---------------------------------------------------------------------------------------------------------------
// Life cycle

void CBCollectible::awakeFromInsert() {
    // The base class wakes first; the fields and the cover watch of this class are set up on the
    // item it leaves.
    CBItem::awakeFromInsert();
    frontCoverVersion_ = 0;
    // A new item is clean and has no scaled cover; its stored form is empty.
    itemIsDirty_ = 0;
    // Both fields start at 0 and not at the -1 a fetched item gets, so getDirty and
    // getScaledImageSize see no need to load them.
    scaledImageSize_ = 0;
    loadFromUDFXML();
    // While insert defaults are blocked the item gets no hash here, and one it already has is not
    // replaced. autoSetUniqueID fills a hash that is still empty later.
    if (!insertDefaultsBlocked() && connectHash().empty()) setConnectHash(CBString::UUID());
    startObservingForKeyPaths(coverKeys());
    shouldRemoveFrontCoverObserver_ = true;
}

// Puts the item into a "not read yet" state instead of reading its stored form at once, which
// keeps the fetch of many items cheap. The values load when they are first asked for.
void CBCollectible::awakeFromFetch() {
    CBItem::awakeFromFetch();
    // -1 means unknown, as opposed to 0 for clean and 1 for dirty. setDirty relies on the
    // difference when it decides whether to announce a change.
    itemIsDirty_ = -1;
    scaledImageSize_ = -1;
    storedStateLoaded_ = false;
    storedValuesUnreadable_ = false;
    // The cover version is kept: read again after being given back, the item goes on from the version it had,
    // since the identities it answered before name the pictures it had then, which the image views keep.

    // Asked without reading the row: a fetch of the whole collection must not read each item's search text.
    if (!hasRelatedObject("SearchString")) updateSearchField();
    // Each start sets the flag that didTurnIntoFault tests, so the two must stay together: without
    // the flag the watch would not be taken off again.
    startObservingForKeyPaths(coverKeys());
    shouldRemoveFrontCoverObserver_ = true;
}

void CBCollectible::didTurnIntoFault() {
    CBItem::didTurnIntoFault();
    // The watch on the cover comes back with the row (a change to a cover reads the row first).
    if (itemPrepared() || !shouldRemoveFrontCoverObserver_) return;
    // Clearing the flag along with the watch keeps a second fault, with no waking in between, from
    // removing a watch that is no longer there.
    stopObservingForKeypaths(coverKeys());
    shouldRemoveFrontCoverObserver_ = false;
}

// The answer speaks of the unique ID alone; that a missing hash was filled in as well is not
// reported.
bool CBCollectible::autoSetUniqueID() {
    bool assigned = CBItem::autoSetUniqueID();
    if (connectHash().empty()) setConnectHash(CBString::UUID());
    return assigned;
}

// ownerString is a copy of the owner's DisplayName held on the item, and null without an owner. It
// does not follow the owner by itself: refreshTransientMirroring brings it up to date and
// unloadTransients clears it.
void CBCollectible::loadTransients() {
    CBOwner* itemOwner = owner();
    setOwnerString(itemOwner ? itemOwner->valueForKey("DisplayName") : Value());
    CBItem::loadTransients();
}

void CBCollectible::unloadTransients() {
    setOwnerString(Value());
    CBItem::unloadTransients();
}

// Only the Owner relationship has a mirrored text at this level, so a call for any other key does
// nothing.
void CBCollectible::refreshTransientMirroring(std::string_view relationshipKey) {
    if (relationshipKey != "Owner") return;
    CBOwner* itemOwner = owner();
    refreshTransientValue(itemOwner ? itemOwner->valueForKey("DisplayName") : Value(), "ownerString");
}

// A change to any of the five cover keys raises the version, the back cover and the backdrop
// included, in spite of the counter's name.
void CBCollectible::observeValueForKeyPath(std::string_view keyPath, platform::Object& object, const Value& oldValue) {
    const auto& keys = coverKeys();
    if (std::find(keys.begin(), keys.end(), keyPath) != keys.end()) ++frontCoverVersion_;
    // The size of the scaled copy belongs to the picture it was made from.
    if (keyPath == "FrontCover") forgetScaledImageSize();
    // The base class is told of every change, the cover keys included, so nothing above may return
    // early.
    CBItem::observeValueForKeyPath(keyPath, object, oldValue);
}

void CBCollectible::forgetScaledImageSize() {
    // Asking through the getter loads a size that is still -1, which would otherwise pass for a
    // real one. A size of 0 is left alone, which saves rewriting the stored form for nothing.
    if (getScaledImageSize() != 0) setScaledImageSize(0);
}

// ---------------------------------------------------------------------------------------------------------------
// Status and identity

std::string CBCollectible::collectionStatusString() const {
    // A number outside the list, such as -1 or 5, gives an empty text rather than a read past the
    // array's end.
    int64_t status = collectionStatus();
    if (status < 0 || status >= static_cast<int64_t>(std::size(kCollectionStatusTexts))) return {};
    return kCollectionStatusTexts[status];
}

// Goes by the changed values of the managed object and not by the dirty flag, which is a separate
// state kept by setDirty.
bool CBCollectible::hasBeenChanged() const { return !changedValues().empty(); }

// ---------------------------------------------------------------------------------------------------------------
// Index numbers

void CBCollectible::autoSetIncrementedIndex() {
    // The counter holds the number to give out next. With 7 the item gets 7 and the counter goes
    // to 8; with no counter, or with 0, the item gets 1 and the counter goes to 2.
    std::optional<int64_t> counter = CBModelEnvironment::indexNumber();
    // A fresh database stores 0; an index of 0 reads as none everywhere, so numbering starts at 1.
    int64_t number = counter && *counter >= 1 ? *counter : 1;
    setPrimitiveValueForKey(Value(number), "Index");
    // With automatic counting off the counter stays where it is, so the next item is given the
    // same number.
    if (CBModelEnvironment::autoIncrementIndexNumber()) CBModelEnvironment::setIndexNumber(number + 1);
}

// The item takes the counter's present value and the counter then goes down: with 7 the item gets
// 7 and the counter becomes 6. With 1 the item gets 1 and the counter stays. Without a counter the
// item is not touched, whereas autoSetIncrementedIndex would give it 1.
void CBCollectible::decreaseIndexNumber() {
    std::optional<int64_t> counter = CBModelEnvironment::indexNumber();
    if (!counter) return;
    setPrimitiveValueForKey(Value(*counter), "Index");
    // Never below 1: the counter names the next number to hand out.
    if (CBModelEnvironment::autoIncrementIndexNumber() && *counter > 1)
        CBModelEnvironment::setIndexNumber(*counter - 1);
}

// ---------------------------------------------------------------------------------------------------------------
// Last edit and dirty flag

void CBCollectible::updateLastEditDate() {
    setLastEditDate(platform::Date::now());
    setDirty(true);  // rewrites the stored state too
}

// "Never" stands both for an item without an edit date and for a date that gives no text.
std::string CBCollectible::lastEditDateString() const {
    std::optional<platform::Date> date = lastEditDate();
    std::string text = date ? CBDateText::shortDateTimeString(*date) : std::string();
    return text.empty() ? "Never" : text;
}

void CBCollectible::setDirty(bool dirty, bool notify) {
    // Only a flag known to be clean announces the change; one not loaded yet does not.
    bool knownClean = itemIsDirty_ == 0;
    // The rewrite below must keep the stored size and values.
    ensureStoredStateLoaded();
    // Posted before the flag is changed below, so a receiver that asks the item during the post
    // still gets the old state.
    if (dirty && notify && knownClean) {
        platform::NotificationCenter::defaultCenter().postNotificationName(kDeterminedSyncStatus, Value(0));
    }
    // The flag has to be set before the stored form is written on the next line, or the old state
    // would be stored.
    itemIsDirty_ = dirty ? 1 : 0;
    setUDFXML(false);
}

bool CBCollectible::getDirty() {
    if (itemIsDirty_ == -1) {
        // Set to clean before the load, so that the -1 is gone even when the load finds no flag to
        // put in its place. Later calls then answer without loading again.
        itemIsDirty_ = 0;
        loadFromUDFXML();
    }
    return itemIsDirty_ > 0;
}

int64_t CBCollectible::getScaledImageSize() {
    if (scaledImageSize_ == -1) {
        // The same order as in getDirty: 0 first, then whatever the stored form holds, so an item
        // with no stored size answers 0.
        scaledImageSize_ = 0;
        loadFromUDFXML();
    }
    return scaledImageSize_;
}

void CBCollectible::setScaledImageSize(int64_t size) {
    // The dirty flag, the size and the user-defined values share one stored form that is rewritten
    // as a whole. Without loading it first, writing the size would lose the other two.
    ensureStoredStateLoaded();
    scaledImageSize_ = size;
    setUDFXML(false);
}

// ---------------------------------------------------------------------------------------------------------------
// On-line link

bool CBCollectible::isLinked() const {
    // The ID is compared as text. Four cases count as not linked: null, an empty text, "0" and the
    // mark that asks for no more questions.
    Value id = valueForKey("KWOID");
    if (id.isNull()) return false;
    std::string text = id.stringValue();
    return !text.empty() && text != "0" && text != kNeverAskKwoID;
}

// Tests for the mark alone, so an item that is already linked answers true as well. A caller that
// means unlinked items must ask isLinked too.
bool CBCollectible::shouldAskAboutLinking() const {
    Value id = valueForKey("KWOID");
    return id.isNull() || id.stringValue() != kNeverAskKwoID;
}

void CBCollectible::neverAskAboutLinking() {
    // A linked item is passed over, since writing the mark would overwrite the ID that makes the
    // link.
    if (!isLinked()) setValueForKey(Value(std::to_string(-999)), "KWOID");
}

// Leaves "0" in the field, which also wipes the never-ask mark, so shouldAskAboutLinking answers
// true again. The edit date, and with it the dirty flag, moves if the field held anything at all,
// a "0" included; a field that was null gets its "0" without that.
void CBCollectible::clearKwoID() {
    if (!valueForKey("KWOID").isNull()) updateLastEditDate();
    setValueForKey(Value(std::to_string(0)), "KWOID");
}

// Gives "0" for null and for the never-ask mark, so the mark never leaves here as if it were an
// ID. An empty text is returned as it is.
std::string CBCollectible::checkedKwoID() const {
    Value id = valueForKey("KWOID");
    if (id.isNull() || id.stringValue() == kNeverAskKwoID) return "0";
    return id.stringValue();
}

// ---------------------------------------------------------------------------------------------------------------
// New items

namespace {

// The whole number a whole-number field's default gives a new item. The designer now keeps such a default as plain
// digits, but an older one kept any text typed ("1.500", "1,500", "12 kg"): that text is read as the edit window's
// whole-number box reads it in the person's locale, and a text the box would refuse gives no value, rather than
// the number its first digits make.
std::optional<std::string> wholeNumberDefaultOfNewItem(const std::string& stored) {
    std::string_view digits = stored;
    // The sign is taken off for the test alone; "-5" passes and is returned with its sign.
    if (!digits.empty() && (digits.front() == '-' || digits.front() == '+')) digits.remove_prefix(1);
    // The test for emptiness is needed because all_of is true for no characters: without it an
    // empty text or a lone "-" would be returned as a number.
    if (!digits.empty() && std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return stored;
    const CBTypedValues::Reading reading = CBTypedValues::read(CBTypedValues::Kind::Whole, stored);
    if (!reading.accepted()) return std::nullopt;
    // Written back as plain digits, without the grouping marks the stored text may have had.
    return std::to_string(reading.value.integerValue());
}

}  // namespace

// Fills a new item in three steps: the registry's defaults, the defaults of the user-defined
// fields, then the transient values. A field that already holds something keeps it, and each of
// the first two steps is left out when its source is missing.
void CBCollectible::setFieldDefaults() {
    platform::ManagedObjectContext* context = managedObjectContext();
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    if (const CBRegistries* registries = CBModelEnvironment::registries()) {
        // Read in place, not copied: this runs for every new item, and applying a default leaves the registry as
        // it is.
        for (const auto& entry : registries->fieldDefaultRecords()) {
            const CBFieldDefaultMetadata& record = entry.second;
            if (CBFieldDefaultMetadataIsNull(record) || !record.propertyKey || !record.setter) continue;
            // The person's default first: most are not set, and then the field need not be read.
            Value stored = defaults.objectForKey(record.defaultsKey);
            // For a record with an entity name the stored default is the name of a related object
            // and has to be a text. For the others any value that is not null will do.
            if (record.entityName ? !stored.isString() : stored.isNull()) continue;
            if (!fieldDefaultApplies(valueForKey(*record.propertyKey))) continue;
            // Without an entity the stored value itself goes to the setter; with one, the object
            // of that name has to be found first.
            if (!record.entityName) {
                (void)applyFieldDefaultSetter(*this, *record.setter, stored);
                continue;
            }
            const Value& name = stored;
            bool created = false;
            platform::ManagedObjectPtr object;
            if (record.createIfMissing) {
                object = CBItem::objectWithEntityName(*record.entityName, "DisplayName", name, context, true, &created);
            } else {
                // Looks for the name on the object's Delegate and not on the object itself. When
                // this gives no object, the field stays as it was.
                object =
                    CBItem::objectWithEntityName(*record.entityName, {{"Delegate.DisplayName", name}}, context, false);
            }
            if (!object) continue;
            (void)applyFieldDefaultSetter(*this, *record.setter, Value(object->as<platform::Object>()));
            // An object made just now is not in the proxies built earlier for its entity, so they
            // are reset. One that was already there leaves them as they are.
            if (created) CBModelEnvironment::resetProxyForKey(*record.entityName);
        }
    }
    // Declared outside the branch that fills it, because fields may point to it until the loop
    // below is done.
    CBUserDefinedFields local;
    CBUserDefinedFields* fields = CBModelEnvironment::userDefinedFields();
    if (!fields && context) {
        if (local.loadUserDefinedFields(*context)) fields = &local;
    }
    if (fields) {
        for (const auto& field : fields->fields()) {
            // A value the item already has for the field wins over the default, so a second run
            // adds nothing twice.
            if (!field || field->defaultValue().empty() || getUserDefinedValueForField(*field)) continue;
            // Type 2 is the one read as a whole number. A default that wholeNumberDefaultOfNewItem
            // refuses adds no value, while those of other types are handed on as stored.
            if (field->fieldType() != 2) {
                addUserDefinedValueFromString(field->defaultValue(), *field);
            } else if (std::optional<std::string> whole = wholeNumberDefaultOfNewItem(field->defaultValue())) {
                addUserDefinedValueFromString(*whole, *field);
            }
        }
    }
    // Comes last because a default may have set the owner, whose name is mirrored in ownerString.
    loadTransients();
}

void CBCollectible::setCurrentDateToField(std::string_view stem) {
    // Read once, so that the three parts belong to the same day even if midnight passes during the
    // loop.
    platform::Date today = platform::Date::now();
    // The stem "Purchase" leads to PurchaseDay, PurchaseMonth and PurchaseYear. Each part is
    // looked at alone: an item that has only a year keeps it and gets today's day and month.
    for (const auto& [suffix, pattern] : {std::pair{"Day", "d"}, std::pair{"Month", "M"}, std::pair{"Year", "y"}}) {
        std::string key = std::string(stem) + suffix;
        if (isNilOrEmptyText(valueForKey(key))) setValueForKey(Value(platform::formatDate(today, pattern)), key);
    }
}

// Tells whether a date part may pass unchecked. That is so for every value while the context
// suppresses insert hooks, and otherwise for a value equal to the one last committed, so an old
// odd date does not get cleared by an unrelated save.
bool CBCollectible::keepsDatePartAsStored(const Value& value, std::string_view key) const {
    const platform::ManagedObjectContext* context = managedObjectContext();
    if (context && context->suppressesInsertHooks()) return true;
    // An item not yet saved has nothing committed to compare with, so its parts do go through the
    // check.
    return !isInserted() && value.isEqual(committedValueForKey(key));
}

// A purchase part out of range is cleared and the answer is still true, so it does not hold up the
// save: month 13 becomes null. The error argument is not filled in for these keys.
bool CBCollectible::validateValue(Value& value, std::string_view key, platform::StoreError* error) {
    for (const PurchasePart& part : kPurchaseParts) {
        if (key != part.key) continue;
        if (keepsDatePartAsStored(value, key)) return true;
        platform::StoreError refusal;
        if (!CBItem::isNumber(value, part.fieldName, 0, part.upper, &refusal)) {
            CB_DEBUG(std::string("Invalid ") + part.key + " \"" + value.stringValue() + "\" of \"" + title() +
                     "\" cleared: " + refusal.message);
            value = Value();
        }
        return true;
    }
    // Reached by the other keys alone; the purchase parts are settled above and do not go to the
    // base class.
    return CBItem::validateValue(value, key, error);
}

// The asking form of the check above: it changes nothing and hands back the reason for a refusal.
// It makes no exception for a value already stored, and a key that is no purchase part passes.
bool CBCollectible::validateDatePart(const Value& value, std::string_view key, std::string* message) const {
    for (const PurchasePart& part : kPurchaseParts) {
        if (key != part.key) continue;
        platform::StoreError refusal;
        if (CBItem::isNumber(value, part.fieldName, 0, part.upper, &refusal)) return true;
        if (message) *message = refusal.message;
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------------------------
// Duplication

CBCollectible* CBCollectible::duplicate(const CBCollectible& item, platform::ManagedObjectContext* context) {
    // The base class makes the copy; what follows replaces the things that must not be shared and
    // adds what this class keeps. Null is returned if the copy is not a collectible.
    auto made = std::dynamic_pointer_cast<CBCollectible>(CBItem::duplicate(item, context));
    if (!made) return nullptr;
    CBCollectible& copy = *made;
    // The stored form came with the attributes: the copy keeps its own state (clean, no scaled cover) and
    // receives the values below.
    copy.setUserDefinedValuesXML("");
    // The copy gets cover files of its own, so deleting one item never takes the other's covers with it; a
    // cover that could not be copied is left out rather than shared.
    CoverCopies covers = copyCoverFilesForDuplicate(item);
    if (!item.frontCover().empty()) copy.setFrontCover(covers.frontCover);
    if (!item.backCover().empty()) copy.setBackCover(covers.backCover);
    for (std::string& failure : covers.failures) copy.noteCoverCopyFailure(std::move(failure));
    copy.setOwner(item.owner());
    for (const char* key : {"PurchaseDay", "PurchaseMonth", "PurchaseYear", "PurchasePrice"}) {
        copy.setValueForKey(item.valueForKey(key), key);
    }
    // The copy starts unlinked, and with null in place of a possible never-ask mark the question
    // about linking is open for it again.
    copy.setValueForKey(Value(), "KWOID");
    copy.setRelatedObjects(item.relatedObjects("Tags"), "Tags");
    // No loans: a loan belongs to one item, and the original keeps its current loan and history.
    copy.copyRelationsFrom(item);
    // Run after the owner has been set, since ownerString is taken from it.
    copy.loadTransients();
    // The source's values load on first use.
    auto& source = const_cast<CBCollectible&>(item);
    for (const auto& value : source.getUserDefinedValues()) {
        std::shared_ptr<CBUserDefinedField> field = value ? value->field() : nullptr;
        // A value whose field is gone has nothing to be filed under in the copy and is left out.
        if (!field) continue;
        // Type 5 is handed over as its text and the other types as the value itself.
        if (field->fieldType() == 5) {
            copy.addUserDefinedValueFromString(value->strValue(), *field);
        } else {
            copy.addUserDefinedValue(value->getValue(), *field);
        }
    }
    // Let go of before the update, so that the copy's search text cannot be written into an object
    // shared with the source.
    copy.setSearchString(nullptr);
    copy.updateSearchField();
    // Has to come after the values are added: it rewrites the stored form, which was emptied
    // above, and marks the copy as changed.
    copy.setDirty(true);
    // The shared pointer ends with this call, so the plain pointer is good only as long as
    // something else, such as the context, holds the copy.
    return &copy;
}

// ---------------------------------------------------------------------------------------------------------------
// Data ranks

void CBCollectible::assignTempRank(const platform::Bytes& data, const std::vector<CBLookupItem*>& items) {
    std::optional<CBDataRank::Ranking> ranking = CBDataRank::decode(data);
    // Data that cannot be decoded leaves the temporary ranks as they were.
    if (!ranking) return;
    for (CBLookupItem* item : items) {
        if (!item) continue;
        auto entry = ranking->find(item->uniqueIDValue());
        // An item missing from the ranking gets null, which clears a rank left from an earlier
        // call.
        item->setTempRank(entry == ranking->end() ? Value() : Value(entry->second));
    }
}

// Null means the data could not be decoded or there was no item to choose from.
CBLookupItem* CBCollectible::lookupItemWithLowestRank(const std::vector<CBLookupItem*>& items,
                                                      const platform::Bytes& data) {
    std::optional<CBDataRank::Ranking> ranking = CBDataRank::decode(data);
    if (!ranking) return nullptr;
    CBLookupItem* candidate = nullptr;
    int64_t candidateRank = 0;
    for (CBLookupItem* item : items) {
        if (!item) continue;
        auto entry = ranking->find(item->uniqueIDValue());
        // An item without a rank counts as 0 and so competes with the first one. With A ranked 0,
        // B ranked 1 and C unranked, walked in that order, C wins over A by the rule for equal
        // ranks.
        int64_t rank = entry == ranking->end() ? 0 : entry->second;
        // Of equal ranks the one walked last wins.
        if (!candidate || rank <= candidateRank) {
            candidate = item;
            candidateRank = rank;
            // Set on each item that leads for a while, not just on the final one: in the example A
            // keeps its 0 after C has won. The temporary rank therefore does not mark the winner.
            item->setTempRank(Value(rank));
        }
    }
    return candidate;
}

platform::Bytes CBCollectible::updateDataRank(const platform::Bytes& data, const std::vector<CBLookupItem*>& items) {
    // Data that cannot be decoded counts as an empty ranking, so the items are then numbered from
    // 0.
    CBDataRank::Ranking ranking = CBDataRank::decode(data).value_or(CBDataRank::Ranking{});
    for (const CBLookupItem* item : items) {
        if (!item) continue;
        int64_t uniqueID = item->uniqueIDValue();
        // The new rank is the number of entries before the insertion: with IDs 7 and 9 at ranks 0
        // and 1, a new 12 gets 2. An ID already there keeps its rank, and IDs not among the items
        // are not removed.
        if (!ranking.count(uniqueID)) ranking.emplace(uniqueID, static_cast<int64_t>(ranking.size()));
    }
    return CBDataRank::encode(ranking);
}

// Takes out the unchecked items, closes the gaps and then adds the newly checked ones at the end.
// With 4, 7 and 9 at ranks 0, 1 and 2, unchecking 7 and checking 11 gives 4 at 0, 9 at 1 and 11 at
// 2. Ranked IDs without a proxy in the list stay.
platform::Bytes CBCollectible::updateDataRank(const platform::Bytes& data, const std::vector<CBRankedProxy*>& proxies) {
    CBDataRank::Ranking ranking = CBDataRank::decode(data).value_or(CBDataRank::Ranking{});
    for (const CBRankedProxy* proxy : proxies) {
        if (!proxy || proxy->isChecked()) continue;
        if (const CBItem* item = proxy->rankedItem()) ranking.erase(item->uniqueIDValue());
    }
    std::vector<std::pair<int64_t, int64_t>> kept(ranking.begin(), ranking.end());  // (UniqueID, rank)
    // The ranking is looked up by ID, so it is sorted by rank in a list of its own. Being stable,
    // the sort keeps equal ranks in the order they were read.
    std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    ranking.clear();
    // The numbering must be free of gaps before new IDs come in, because their rank is the count:
    // with 4 at 0 and 9 still at 2, a new ID would get 2 as well.
    for (const auto& [uniqueID, rank] : kept) ranking.emplace(uniqueID, static_cast<int64_t>(ranking.size()));
    for (CBRankedProxy* proxy : proxies) {
        if (!proxy) continue;
        if (!proxy->isChecked()) {
            // An unchecked proxy gets the fixed rank for unselected entries. A checked one is not
            // given a temporary rank here; its rank is in the data returned.
            proxy->setTempRank(Value(kUnselectedTempRank));
            continue;
        }
        const CBItem* item = proxy->rankedItem();
        if (!item) continue;
        int64_t uniqueID = item->uniqueIDValue();
        if (!ranking.count(uniqueID)) ranking.emplace(uniqueID, static_cast<int64_t>(ranking.size()));
    }
    return CBDataRank::encode(ranking);
}

// ---------------------------------------------------------------------------------------------------------------
// The sync engine's view and the overridable surface

void CBCollectible::initializeCollection(CBCollection*) { abstractMethod("initializeCollection:"); }
// From here on the base class has no behaviour to offer: a subclass must supply these before
// anything calls them, through the registered selectors as well, or the call ends in the exception
// abstractMethod raises.
std::shared_ptr<platform::Object> CBCollectible::generateSearch() { abstractMethod("generateSearch"); }
std::string CBCollectible::generateSearchField() const { abstractMethod("generateSearchField"); }
CBImageKeywords CBCollectible::getImageKeywords() const { abstractMethod("getImageKeywords"); }
CBImageKeywords CBCollectible::getAdditionalKeywords() const { abstractMethod("getAdditionalKeywords"); }
CBImageParams CBCollectible::getImageParams() const { abstractMethod("getImageParams"); }
CBImageParams CBCollectible::getNotificationParams() const { abstractMethod("getNotificationParams"); }
std::string CBCollectible::getBarcode() const { abstractMethod("getBarcode"); }
void CBCollectible::setBarcode(const std::optional<std::string>&) { abstractMethod("setBarcode:"); }
void CBCollectible::updateConflictWithSyncItemWithXML(const std::optional<std::string>&) {
    abstractMethod("updateConflictWithSyncItemWithXML:");
}

}  // namespace trovex
