/*
 * Wraps one pick-list value for a table row and filters what can be read or written through it.
 * setItem picks the list of permitted keys, from the value's class or the fixed tag list, and
 * valueForKey and setValueForKey check against it. Key lists are built once for each class name
 * and shared by pointer, so rows hold no copies. Writes and changeValuesForAllKeyPaths report
 * changed keys through the didChangeValueForKey callback when one is set.
 */
#include "core/picklists/CBProxyLookupListItem.h"

#include <algorithm>
#include <unordered_map>

#include "core/model/CBLookupItem.h"
#include "core/model/CBNamedItem.h"
#include "core/picklists/CBLookupItemUsageCounts.h"
#include "platform/NamedOperations.h"

namespace trovex {

using platform::Value;

namespace {

// What a tag lets through: its name, and the number of its items as its usage.
const std::vector<std::string>& tagKeys() {
    // The order matches the titles in editLookupColumns: "DisplayName" sits under "Display Name"
    // and "used" under "Used".
    static const std::vector<std::string> keys{"DisplayName", "used"};
    return keys;
}

// Makes a throwaway object of the class just to ask it for the list. An unknown class, a class
// without the key or an answer that is not an array gives an empty list.
std::vector<std::string> stringsFromClass(std::string_view className, std::string_view key) {
    std::vector<std::string> out;
    platform::ObjectPtr probe = platform::makeObject(className);
    if (!probe || !probe->respondsToSelector(key)) return out;
    Value list = probe->valueForKey(key);
    if (!list.isArray()) return out;
    for (const Value& v : list.array()) out.push_back(v.stringValue());
    return out;
}

// The keys of the class named, asked of the class once: a list has thousands of rows of one class.
const std::vector<std::string>& keysOfClass(const std::string& className) {
    // Rows keep pointers to these lists. An unordered_map leaves its elements in place when it
    // grows, so the pointers stay valid as long as no entry is erased.
    static std::unordered_map<std::string, std::vector<std::string>> keys;
    auto found = keys.find(className);
    if (found == keys.end()) found = keys.emplace(className, CBProxyLookupListItem::editLookupKeys(className)).first;
    return found->second;
}

// Lets keys_ point at a real list even when the row wraps nothing, so isPermittedKey needs no null
// check.
const std::vector<std::string>& noKeys() {
    static const std::vector<std::string> none;
    return none;
}

const CBLookupItem* lookupItem(const platform::ManagedObjectPtr& item) {
    return dynamic_cast<const CBLookupItem*>(item.get());
}

}  // namespace

// The tag titles are used only when the class itself declares no columns.
std::vector<std::string> CBProxyLookupListItem::editLookupColumns(std::string_view className) {
    std::vector<std::string> columns = stringsFromClass(className, "editLookupColumns");
    if (columns.empty() && className == "CBTag") return {"Display Name", "Used"};
    return columns;
}

std::vector<std::string> CBProxyLookupListItem::editLookupKeys(std::string_view className) {
    std::vector<std::string> keys = stringsFromClass(className, "editLookupKeys");
    if (keys.empty() && className == "CBTag") return tagKeys();
    return keys;
}

CBProxyLookupListItem::CBProxyLookupListItem(platform::ManagedObjectPtr item) { setItem(std::move(item)); }

std::shared_ptr<CBProxyLookupListItem> CBProxyLookupListItem::proxyLookupListItemWithItem(
    platform::ManagedObjectPtr item) {
    return std::make_shared<CBProxyLookupListItem>(std::move(item));
}

// Must set keys_ and isTag_ again for each new value, since the next one may be of another class.
void CBProxyLookupListItem::setItem(platform::ManagedObjectPtr item) {
    item_ = std::move(item);
    keys_ = &noKeys();
    isTag_ = item_ && item_->isKindOf("CBTag");
    if (!item_) return;
    keys_ = isTag_ ? &tagKeys() : &keysOfClass(item_->className());
}

bool CBProxyLookupListItem::isPermittedKey(std::string_view key) const {
    return std::find(keys_->begin(), keys_->end(), key) != keys_->end();
}

Value CBProxyLookupListItem::valueForKey(std::string_view key) const {
    if (key == "item") return item_ ? Value(item_) : Value();
    if (!item_) return Value();
    if (isTag_) {
        // Counted from the tag's relation on each read; usageCounts_ is not consulted for tags.
        if (key == "used") return Value(static_cast<int64_t>(item_->relatedObjects("Collectibles").size()));
        // A tag has no sort name: the rows sort on its name.
        if (key == "SortName") return item_->valueForKey("DisplayName");
    }
    // The tag cases above come first because "SortName" is not among the tag keys and would be
    // turned away here.
    if (!isPermittedKey(key)) return Value();
    // The shared counts cover named items only; another kind of value falls through to its own
    // "used".
    if (key == "used" && usageCounts_) {
        if (const auto* named = dynamic_cast<const CBNamedItem*>(item_.get()))
            return Value(usageCounts_->usedOf(*named));
    }
    return item_->valueForKey(key);
}

void CBProxyLookupListItem::setValueForKey(const Value& value, std::string_view key) {
    // "used" and "UniqueID" stay read-only even when the class lists them as keys.
    if (!item_ || !isPermittedKey(key) || key == "used" || key == "UniqueID") return;
    item_->setValueForKey(value, key);
    announce(std::string(key));
    if (auto* named = dynamic_cast<CBNamedItem*>(item_.get())) {
        // Runs after the write so that the sort name follows the new value; listeners then hear of
        // both keys.
        named->updateSortName();
        announce("SortName");
    }
}

void CBProxyLookupListItem::changeValuesForAllKeyPaths() {
    for (const std::string& key : *keys_) announce(key);
}

void CBProxyLookupListItem::announce(const std::string& key) {
    if (didChangeValueForKey) didChangeValueForKey(key);
}

// The cover search's inputs come from the wrapped pick-list value; other values have none.
template <class R>
std::optional<R> forwarded(const platform::ManagedObjectPtr& item, std::optional<R> (CBLookupItem::*get)() const) {
    // Null for an empty row or a value that is not a CBLookupItem, such as a tag, and the answer
    // is then nullopt.
    const CBLookupItem* value = lookupItem(item);
    return value ? (value->*get)() : std::nullopt;
}

std::optional<CBImageKeywords> CBProxyLookupListItem::getImageKeywords() const {
    return forwarded(item_, &CBLookupItem::getImageKeywords);
}

std::optional<CBImageKeywords> CBProxyLookupListItem::getAdditionalKeywords() const {
    return forwarded(item_, &CBLookupItem::getAdditionalKeywords);
}

std::optional<CBImageParams> CBProxyLookupListItem::getImageParams() const {
    return forwarded(item_, &CBLookupItem::getImageParams);
}

std::optional<CBImageParams> CBProxyLookupListItem::getNotificationParams() const {
    return forwarded(item_, &CBLookupItem::getNotificationParams);
}

}  // namespace trovex
