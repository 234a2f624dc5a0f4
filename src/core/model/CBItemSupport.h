#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Value.h"
#include "platform/store/ManagedObject.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/xml/XmlDocument.h"

// Steps the item's finding, creating and loading operations share: timed fetches and the end of a creation,
// with the debug-log lines every one of them writes; and the small conversions the item classes' sources share.
namespace trovex::CBItemSupport {

using Clock = std::chrono::steady_clock;

// The seconds since the time point with five decimals, "0.01250".
std::string seconds(Clock::time_point since);
// "Fetching <entity> took: <seconds> seconds".
void logFetch(std::string_view entityName, Clock::time_point since);

// Fetches with the predicate format; nullopt (and a debug entry) when the fetch fails.
std::optional<std::vector<platform::ManagedObjectPtr>> fetch(platform::ManagedObjectContext& context,
                                                             std::string_view entityName, std::string_view format,
                                                             const std::vector<platform::Value>& arguments);

// The same for a look-up by one name (the value at nameKeyPath, which the predicate compares with name, exactly
// or ignoring case): through the name index open for the context when there is one (see CBNameIndex), else
// fetched.
std::optional<std::vector<platform::ManagedObjectPtr>> fetchByName(platform::ManagedObjectContext& context,
                                                                   std::string_view entityName,
                                                                   const std::string& nameKeyPath,
                                                                   const platform::Value& name, std::string_view format,
                                                                   const std::vector<platform::Value>& arguments);
// Files an object a finding operation made or loaded in the name index open for its context, if any.
void fileInNameIndex(const platform::ManagedObjectPtr& object);

// The steps every creating operation ends with: identifier, sort name (or a debug line that there is none),
// pending changes processed, timing line.
void finishCreation(platform::ManagedObject& object, platform::ManagedObjectContext& context, Clock::time_point start);

// The sort name, or the debug line "Object <entity> created but could not update sortname".
void updateSortNameOrLog(platform::ManagedObject& object);

// The top-level item a row stands for: a disc's or an episode's movie, an item itself; any other object itself.
platform::ObjectPtr mainParent(const platform::ObjectPtr& object);

// The text as a value; null when there is none.
inline platform::Value optionalText(const std::optional<std::string>& text) {
    return text ? platform::Value(*text) : platform::Value();
}
// The object as a value; null for no object.
inline platform::Value objectValue(platform::ManagedObject* object) {
    return object ? platform::Value(object->as<platform::Object>()) : platform::Value();
}
// The key with an ASCII capital first letter made small ("ImdbUrl" -> "imdbUrl").
inline std::string lowerFirst(std::string key) {
    if (!key.empty() && key[0] >= 'A' && key[0] <= 'Z') key[0] = static_cast<char>(key[0] - 'A' + 'a');
    return key;
}
// The last child element of that name; null when there is none (or node is null).
platform::xml::XmlNode lastChild(const platform::xml::XmlNode& node, std::string_view name);

}  // namespace trovex::CBItemSupport
