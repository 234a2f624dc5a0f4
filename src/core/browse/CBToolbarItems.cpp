/*
 * Turns the stored toolbar choice into a list of identifiers and back, checking what is read
 * against the fixed list of allowed items.
 */
#include "core/browse/CBToolbarItems.h"

#include <algorithm>

namespace trovex::CBToolbarItems {

using platform::Value;

namespace {
bool contains(const std::vector<std::string>& list, const std::string& identifier) {
    return std::find(list.begin(), list.end(), identifier) != list.end();
}
}  // namespace

const std::vector<std::string>& allowedItemIdentifiers() {
    // Built once and kept until the program ends, so callers may hold the reference.
    static const std::vector<std::string> identifiers = {
        "addAutomatically", "addManually",      "removeItem",   "editItem",         "editMultiple", "viewFolders",
        "editList",         "KWOPindle",        "quickSearch",  "sortFieldEditor",  "connectSync",  "cloudSyncStatus",
        "myKWOCloud",       kSpaceItem,         kSeparatorItem, "customizeToolbar", "loanManager",  "loanItem",
        "returnItem",       "toolbarPrintItem", "playButton",   "switchLayout"};
    return identifiers;
}

const std::vector<std::string>& defaultItemIdentifiers() {
    static const std::vector<std::string> identifiers = {
        "addAutomatically", "editItem",         "editMultiple",    "removeItem", "loanItem",   "playButton",
        "switchLayout",     "toolbarPrintItem", "cloudSyncStatus", kSpaceItem,   "quickSearch"};
    return identifiers;
}

std::vector<std::string> shownItemIdentifiers(const Value& stored) {
    if (!stored.isArray()) return defaultItemIdentifiers();
    std::vector<std::string> shown;
    for (const Value& item : stored.array()) {
        // One element that is not a text discards the whole value, while an unknown or repeated
        // identifier is only skipped: "editItem", "old", "editItem", "loanItem" gives "editItem",
        // "loanItem".
        if (!item.isString()) return defaultItemIdentifiers();
        if (contains(allowedItemIdentifiers(), item.string()) && !contains(shown, item.string()))
            shown.push_back(item.string());
    }
    return shown;
}

std::vector<std::string> customizeOrder(const std::vector<std::string>& shown) {
    std::vector<std::string> rows = shown;
    // Checking against the growing rows keeps an item that is already shown from being listed
    // again as hidden.
    for (const std::string& identifier : allowedItemIdentifiers())
        if (!contains(rows, identifier)) rows.push_back(identifier);
    return rows;
}

// An empty list becomes an empty array, which reads back as an empty toolbar and not as the
// defaults.
Value storedValue(const std::vector<std::string>& shown) {
    Value::Array array;
    for (const std::string& identifier : shown) array.emplace_back(identifier);
    return Value(std::move(array));
}

}  // namespace trovex::CBToolbarItems
