/*
 * Keeps an item's user-defined values as a list of CBUserDefinedValue objects, each tied to its
 * field by a meta key. The list is read from the stored XML on first use and stays in memory until
 * forgetUserDefinedValues drops it. Methods that edit it change the list first and then call
 * setUDFXML(false) to store it; addUserDefinedValueToValues leaves that call to its caller.
 * Key-value access comes in through userDefinedValueForKey and setUserDefinedValueForKey, which
 * cut a marker out of the key to get the meta key. The migrate methods move legacy attributes into
 * such values.
 */
#include <algorithm>
#include <unordered_map>

#include "core/model/CBItem.h"
#include "core/model/CBLookupItem.h"
#include "core/model/CBModelEnvironment.h"
#include "core/model/CBUserDefinedField.h"
#include "core/model/CBUserDefinedFields.h"
#include "core/model/CBUserDefinedLookupItem.h"
#include "core/model/CBUserDefinedValue.h"
#include "platform/NamedOperations.h"

namespace trovex {

using platform::Value;

namespace {

// A collectible's links to the pick-list values its user-defined values name.
constexpr std::string_view kPickListLinks = "UserDefinedLookupItem";
// The stored form of a collectible's values.
constexpr std::string_view kStoredValuesKey = "userDefinedValuesXML";

// The marker must not be empty, since an empty one is found at 0 forever. Each search starts from
// the front again, so a marker formed by an erasure goes too: removing "ab" from "aabb" leaves
// "ab", then nothing.
std::string removingEvery(std::string text, std::string_view marker) {
    for (size_t at; (at = text.find(marker)) != std::string::npos;) text.erase(at, marker.size());
    return text;
}

bool contains(std::string_view key, std::string_view marker) { return key.find(marker) != std::string_view::npos; }

std::shared_ptr<CBUserDefinedField> fieldFor(std::string_view metaKey, platform::ManagedObjectContext* context) {
    if (CBUserDefinedFields* fields = CBModelEnvironment::userDefinedFields())
        return fields->findUserDefinedFieldByMetaKey(metaKey, context);
    // With no installed fields object a temporary one does the look-up; the shared pointer lets
    // the field outlive it.
    return CBUserDefinedFields().findUserDefinedFieldByMetaKey(metaKey, context);
}

}  // namespace

// The next access reads the stored form again, so edits not yet stored are lost, and pointers
// handed out by the getters dangle.
void CBItem::forgetUserDefinedValues() { userDefinedValues_.reset(); }

std::vector<std::unique_ptr<CBUserDefinedValue>>& CBItem::getUserDefinedValues() {
    if (!userDefinedValues_) {
        // Set before loading: parseUserDefinedValues itself calls getUserDefinedValues, and with
        // the pointer still null a load through it would start over.
        userDefinedValues_ = std::make_unique<std::vector<std::unique_ptr<CBUserDefinedValue>>>();
        loadFromUDFXML();
    }
    return *userDefinedValues_;
}

// Loads many items in three passes: rows first, then the pick-list links of all items of a context
// together, then the values. Calling getUserDefinedValues item by item gives the same lists but
// without the shared prefetch.
void CBItem::loadUserDefinedValuesOf(const std::vector<platform::ManagedObjectPtr>& items) {
    std::unordered_map<platform::ManagedObjectContext*, std::vector<platform::ManagedObject*>> unread;
    std::vector<CBItem*> loading;
    for (const platform::ManagedObjectPtr& object : items) {
        auto* item = dynamic_cast<CBItem*>(object.get());
        // An item whose list is already in memory is left alone, which also keeps its unstored
        // edits.
        if (!item || item->userDefinedValues_) continue;
        // An item of a batched fetch reads its row (with its batch's) first: the links of a fault are not read.
        if (item->isFault()) (void)item->valueForKey(kStoredValuesKey);
        // An item without a context or without the relationship is still loaded, just not
        // prefetched.
        loading.push_back(item);
        if (platform::ManagedObjectContext* context = item->managedObjectContext();
            context && item->entity().relationship(kPickListLinks))
            unread[context].push_back(item);
    }
    for (auto& [context, objects] : unread) context->prefetchRelationshipKeyPath(objects, std::string(kPickListLinks));
    for (CBItem* item : loading) item->getUserDefinedValues();
}

// The list owns the result. Adding other values does not move it, but removing or replacing this
// one, or forgetting the list, ends its life.
CBUserDefinedValue* CBItem::getUserDefinedValueForMetaKey(std::string_view metaKey) {
    for (const auto& value : getUserDefinedValues())
        if (value->fieldMetaKey() == metaKey) return value.get();
    return nullptr;
}

CBUserDefinedValue* CBItem::getUserDefinedValueForField(const CBUserDefinedField& field) {
    return getUserDefinedValueForMetaKey(field.metaKey());
}

// Neither looks for a value of the same field nor stores the list; callers check first and call
// setUDFXML afterwards.
void CBItem::addUserDefinedValueToValues(std::unique_ptr<CBUserDefinedValue> value) {
    if (value) getUserDefinedValues().push_back(std::move(value));
}

namespace {
std::unique_ptr<CBUserDefinedValue> newValue(const CBUserDefinedField& field, platform::ManagedObjectContext* context) {
    auto value = std::make_unique<CBUserDefinedValue>();
    value->setFieldMetaKey(field.metaKey());
    value->setContext(context);
    return value;
}
}  // namespace

// A blank value never creates an entry: for a field the item has no value for, the result is
// nullptr and nothing is stored. An existing entry is handed the blank and stored.
CBUserDefinedValue* CBItem::addUserDefinedValue(const Value& value, const CBUserDefinedField& field) {
    bool blank = value.isNull() || (value.isString() && value.stringValue().empty());
    CBUserDefinedValue* existing = getUserDefinedValueForField(field);
    if (!existing && !blank) {
        addUserDefinedValueToValues(newValue(field, managedObjectContext()));
        existing = getUserDefinedValues().back().get();
    }
    if (existing) {
        existing->setValue(value, *this);
        setUDFXML(false);
    }
    return existing;
}

// The text counterpart: the field's type goes along, so that the value can read the text
// accordingly.
CBUserDefinedValue* CBItem::addUserDefinedValueFromString(std::string_view text, const CBUserDefinedField& field) {
    CBUserDefinedValue* existing = getUserDefinedValueForField(field);
    if (!existing) {
        if (text.empty()) return nullptr;
        addUserDefinedValueToValues(newValue(field, managedObjectContext()));
        existing = getUserDefinedValues().back().get();
    }
    existing->setValueFromString(text, *this, field.fieldType());
    setUDFXML(false);
    return existing;
}

CBUserDefinedValue* CBItem::addUserDefinedValue(const Value& value, std::string_view fieldName, int32_t fieldType,
                                                std::string_view tableTypes) {
    // Checked before the field is looked up, so an empty value does not leave a new, unused field
    // behind.
    if (value.isNull() || value.stringValue().empty()) return nullptr;
    platform::ManagedObjectContext* context = managedObjectContext();
    if (!context) return nullptr;
    CBUserDefinedFields* installed = CBModelEnvironment::userDefinedFields();
    // Declared at function level because fields may refer to it until the end of the call.
    CBUserDefinedFields local;
    CBUserDefinedFields& fields = installed ? *installed : local;
    auto field = fields.findUserDefinedFieldByFieldName(fieldName, fieldType, std::string(tableTypes), context);
    if (!field) {
        // A new field needs its meta key first; without one nothing is created and the caller gets
        // nullptr.
        auto metaKey = CBUserDefinedField::generateMetaKey(*context);
        if (!metaKey) return nullptr;
        field = fields.addUserDefinedField(*metaKey, fieldName, fieldType, tableTypes, fields.nextFieldIndex(*context),
                                           *context);
        if (!field) return nullptr;
    }
    return addUserDefinedValue(value, *field);
}

void CBItem::removeUserDefinedValuesFromFieldList(const std::vector<std::shared_ptr<CBUserDefinedField>>& fields) {
    auto& values = getUserDefinedValues();
    for (const auto& field : fields) {
        if (!field) continue;
        auto it = std::find_if(values.begin(), values.end(),
                               [&](const auto& v) { return v->fieldMetaKey() == field->metaKey(); });
        // Drops the first value with that key; fields the item has no value for are passed over.
        // The list is stored once, after the loop.
        if (it != values.end()) values.erase(it);
    }
    setUDFXML(false);
}

// Removes the value when its field no longer applies to this kind of item. tableTypes lists
// numbers separated by semicolons: with "1;3" an item whose getTableViewType is 3 keeps the value,
// one with 2 loses it.
void CBItem::changeTableViewType(std::string_view tableTypes, std::string_view metaKey) {
    auto& values = getUserDefinedValues();
    auto it = std::find_if(values.begin(), values.end(), [&](const auto& v) { return v->fieldMetaKey() == metaKey; });
    if (it == values.end()) return;
    size_t start = 0;
    while (true) {
        size_t end = tableTypes.find(';', start);
        std::string_view entry = tableTypes.substr(start, end == std::string_view::npos ? end : end - start);
        // A match leaves list and stored form untouched.
        if (platform::integerFromText(entry) == getTableViewType()) return;
        // Tested after the comparison, so the last entry, which has no semicolon behind it, is
        // compared too.
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    values.erase(it);
    // Stored at once, so the value does not come back when the item is read again.
    setUDFXML(false);
}

std::string CBItem::saveUserDefinedValuesToXML() {
    std::string out = "<userdefinedvalues>";
    for (const auto& value : getUserDefinedValues()) value->exportXMLToString(out, false);
    return out + "</userdefinedvalues>";
}

void CBItem::exportUDFXMLToString(std::string& out) {
    auto& values = getUserDefinedValues();
    // Sorts the item's own list, not a copy, so later readers see the field order as well. Values
    // with equal index keep their order.
    std::stable_sort(values.begin(), values.end(),
                     [](const auto& a, const auto& b) { return a->getFieldIndex() < b->getFieldIndex(); });
    out += "<userdefinedvalues>";
    for (const auto& value : values) value->exportXMLToString(out, true);
    out += "</userdefinedvalues>";
}

// Missing text, text that does not parse, or text without the element leaves the current values as
// they are. With several such elements the last one counts.
void CBItem::loadUserDefinedValuesFromXML(const std::optional<std::string>& xml) {
    if (!xml) return;
    auto parsed = platform::xml::XmlDocument::parse(*xml);
    if (!parsed) return;
    auto found = parsed.document->xpath("//userdefinedvalues");
    if (!found.empty()) parseUserDefinedValues(found.back());
}

void CBItem::parseUserDefinedValues(const platform::xml::XmlNode& node) {
    if (node) parseUserDefinedValues(CBUserDefinedValue::readXMLElements(node));
}

void CBItem::parseUserDefinedValues(const std::vector<CBUserDefinedValue::XMLElement>& elements) {
    // Nothing to import means the list is neither loaded nor stored.
    if (elements.empty()) return;
    auto& values = getUserDefinedValues();
    for (const CBUserDefinedValue::XMLElement& element : elements) {
        auto value = std::make_unique<CBUserDefinedValue>();
        value->setContext(managedObjectContext());
        value->loadValueFromXMLElement(element, *this);
        // An element with an empty value or an unknown field is skipped, so it does not clear a
        // value the item already has.
        if (value->strValue().empty() || !value->field()) continue;
        auto it = std::find_if(values.begin(), values.end(),
                               [&](const auto& v) { return v->fieldMetaKey() == value->fieldMetaKey(); });
        if (it == values.end()) {
            values.push_back(std::move(value));
            continue;
        }
        // The imported value replaces the one the item had: unlink the pick-list values it no longer names.
        auto kept = value->getUserDefinedLookupItems();
        if (auto one = value->getUserDefinedLookupItem()) kept.push_back(one);
        auto previous = (*it)->getUserDefinedLookupItems();
        if (auto one = (*it)->getUserDefinedLookupItem()) previous.push_back(one);
        // If the old value named A and B and the new one names B and C, only A loses its link to
        // this item; unlinking B would break a link still in use.
        for (const auto& old : previous)
            if (std::find(kept.begin(), kept.end(), old) == kept.end()) old->removeItemsObject(this);
        *it = std::move(value);
    }
    setUDFXML(false);
}

// Null means no value or an empty one, so callers must be ready for a result that is not an array.
Value CBItem::userLookupItemsForMetaKey(std::string_view metaKey) {
    CBUserDefinedValue* value = getUserDefinedValueForMetaKey(metaKey);
    if (!value || value->isEmptyValue()) return Value();
    Value::Array items;
    for (const auto& item : value->getUserDefinedLookupItems()) items.emplace_back(item);
    return Value(items);
}

// Each link is cut from the pick-list value's side; the value object itself stays in the list.
void CBItem::removeAllUserLookupItemsForKey(std::string_view metaKey) {
    if (CBUserDefinedValue* value = getUserDefinedValueForMetaKey(metaKey))
        for (const auto& item : value->getUserDefinedLookupItems()) item->removeItemsObject(this);
    setUDFXML(false);
}

void CBItem::mergeItemsForMetaKey(std::string_view metaKey, std::string_view itemsToMerge, std::string_view into) {
    CBUserDefinedValue* value = getUserDefinedValueForMetaKey(metaKey);
    if (!value || value->isEmptyValue()) return;
    // Only an item that held a merged value receives the kept one; the others keep what they hold.
    if (!value->holdsAnyID(itemsToMerge)) return;
    // Removal comes first: if the kept id is also among the merged ones, the opposite order would
    // take it out again.
    value->removeItemsFromCheckListByIDs(itemsToMerge, *this);
    value->addItemsToCheckListByIDs(into, *this);
    setUDFXML(false);
    // Not every item class has a search field, so the operation is asked for by name.
    if (respondsToSelector("updateSearchField")) perform("updateSearchField");
}

void CBItem::changeFieldType(int32_t newType, std::string_view metaKey) {
    if (CBUserDefinedValue* value = getUserDefinedValueForMetaKey(metaKey)) {
        value->changeFieldType(newType, *this);
        setUDFXML(false);
    }
}

namespace {
// The name of a field made from a legacy attribute.
std::string_view legacyFieldName(std::string_view fieldName, std::string_view attributeKey) {
    return fieldName.empty() ? attributeKey : fieldName;
}
}  // namespace

// True means nothing is left to move, either because the attribute was empty or because it has
// been moved. False leaves the legacy attribute as it was.
bool CBItem::migrateUserLookup(std::string_view attributeKey, std::string_view fieldName, std::string_view tableTypes) {
    auto old = valueForKey(attributeKey).objectAs<CBNamedItem>();
    std::string text = old ? old->displayName() : std::string();
    if (text.empty()) return true;
    CBUserDefinedValue* value =
        addUserDefinedValue(Value(text), legacyFieldName(fieldName, attributeKey), 1, tableTypes);
    // Without the new value the legacy one is all there is: keep it.
    if (!value) return false;
    if (auto chosen = value->getUserDefinedLookupItem()) {
        // Copied as stored, so a name the old value never had stays absent.
        chosen->setNameValue(old->nameValue("URL"), "URL");
        // Only an old CBLookupItem has its Name copied, and it goes to LastName; other kinds bring
        // just the URL and the names listed below.
        if (dynamic_cast<CBLookupItem*>(old.get())) chosen->setNameValue(old->nameValue("Name"), "LastName");
        for (const char* key : {"The", "SortName", "Image", "TemplateImage"})
            chosen->setNameValue(old->nameValue(key), key);
    }
    // Cleared last, once everything has been copied. A second run then finds no text and returns
    // true at once.
    setValueForKey(Value(), attributeKey);
    return true;
}

bool CBItem::migrateUserText(std::string_view attributeKey, std::string_view fieldName, std::string_view tableTypes) {
    std::string text = valueForKey(attributeKey).stringValue();
    if (text.empty()) return true;
    // On failure the text stays in the legacy attribute, so the migration can be tried again.
    if (!addUserDefinedValue(Value(text), legacyFieldName(fieldName, attributeKey), 0, tableTypes)) return false;
    setValueForKey(Value(), attributeKey);
    return true;
}

void CBItem::registerUserDefinedValueOperations(platform::ClassInfo& c) {
    // The parse hook the XML parsing rows name for the values of an imported file.
    c.operation("parseUserDefinedValues:",
                [](CBItem& self, const platform::xml::XmlNode& node) { self.parseUserDefinedValues(node); });
    c.operation("setUDFXML:", [](CBItem& self, bool restoreAll) { self.setUDFXML(restoreAll); });
    c.operation("loadFromUDFXML", [](CBItem& self) { self.loadFromUDFXML(); });
    c.operation("migrateOldUserFields:", [](CBItem& self, const std::optional<Value::Dictionary>& captions) {
        self.migrateOldUserFields(captions);
    });
}

// Answers keys that carry a marker; the first marker found, in the order tested here, decides.
// nullopt means the key is not a user-defined one, while a null Value is an answer: the key is
// one, but there is nothing to show.
std::optional<Value> CBItem::userDefinedValueForKey(std::string_view key) const {
    auto* self = const_cast<CBItem*>(this);  // the values list loads on first use
    if (contains(key, CBUserDefinedField::kBindingMarker)) {
        std::string metaKey = removingEvery(std::string(key), CBUserDefinedField::kBindingMarker);
        auto field = fieldFor(metaKey, managedObjectContext());
        if (!field) return Value();
        CBUserDefinedValue* value = self->getUserDefinedValueForMetaKey(metaKey);
        // A known field without a value on this item gives the field's own empty value; an unknown
        // field gave null above.
        return value ? value->getValue() : field->emptyValue();
    }
    if (contains(key, CBUserDefinedField::kSortMarker)) {
        std::string metaKey = removingEvery(std::string(key), CBUserDefinedField::kSortMarker);
        auto field = fieldFor(metaKey, managedObjectContext());
        // With the field unknown, the unique id as text still gives the item something to sort by.
        if (!field) return Value(std::to_string(uniqueIDValue()));
        CBUserDefinedValue* value = self->getUserDefinedValueForMetaKey(metaKey);
        return value ? value->getSortValue() : field->emptyValue();
    }
    if (contains(key, CBUserDefinedField::kItemsMarker))
        return self->userLookupItemsForMetaKey(removingEvery(std::string(key), CBUserDefinedField::kItemsMarker));
    if (contains(key, CBUserDefinedField::kItemMarker)) {
        CBUserDefinedValue* value =
            self->getUserDefinedValueForMetaKey(removingEvery(std::string(key), CBUserDefinedField::kItemMarker));
        if (!value) return Value();
        auto item = value->getUserDefinedLookupItem();
        return item ? Value(item) : Value();
    }
    // A column key stands for the item itself. The const is cast away because the Value is built
    // from a mutable object pointer.
    if (contains(key, "_columnKey"))
        return Value(std::const_pointer_cast<platform::ManagedObject>(
            std::static_pointer_cast<const platform::ManagedObject>(shared_from_this())));
    return std::nullopt;
}

// Only keys with the binding marker can be written. True means the key was taken here, even if its
// field is unknown and nothing was written; false leaves the key to the caller.
bool CBItem::setUserDefinedValueForKey(const Value& value, std::string_view key) {
    if (!contains(key, CBUserDefinedField::kBindingMarker)) return false;
    std::string metaKey = removingEvery(std::string(key), CBUserDefinedField::kBindingMarker);
    if (auto field = fieldFor(metaKey, managedObjectContext())) addUserDefinedValue(value, *field);
    return true;
}

}  // namespace trovex
