#pragma once

#include <string>
#include <vector>

#include "platform/Value.h"

namespace trovex {

// The main window's toolbar: the items it may show, the ones it shows at first, and the person's choice of
// items and order, kept in the user default kPreferencesToolbarItems (an array of identifiers).
namespace CBToolbarItems {

constexpr const char* kPreferencesToolbarItems = "kPreferencesToolbarItems";
// The flexible space and the separator, which the window draws itself.
constexpr const char* kSpaceItem = "space";
constexpr const char* kSeparatorItem = "separator";

// Every identifier the toolbar may show, in the order the customize dialog offers them.
const std::vector<std::string>& allowedItemIdentifiers();
// What a new toolbar shows.
const std::vector<std::string>& defaultItemIdentifiers();
// The stored choice: the allowed identifiers it names, in its order, each once. Not an array of texts (nothing
// stored, a damaged value): the defaults. An empty array is a choice (an empty toolbar).
std::vector<std::string> shownItemIdentifiers(const platform::Value& stored);
// The dialog's rows: the shown items in their order, then the hidden ones in allowed order.
std::vector<std::string> customizeOrder(const std::vector<std::string>& shown);
platform::Value storedValue(const std::vector<std::string>& shown);

}  // namespace CBToolbarItems

}  // namespace trovex
