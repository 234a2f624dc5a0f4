#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Value.h"
#include "platform/store/ManagedObject.h"
#include "platform/store/ManagedObjectContext.h"

// Steps the item's finding, creating and loading operations share: timed fetches and the end of a creation,
// with the debug-log lines every one of them writes.
namespace trovex::CBItemSupport {

using Clock = std::chrono::steady_clock;

// The seconds since the time point, "%1.5f".
std::string seconds(Clock::time_point since);
// "Fetching <entity> took: <seconds> seconds".
void logFetch(std::string_view entityName, Clock::time_point since);

// Fetches with the predicate format; nullopt (and a debug entry) when the fetch fails.
std::optional<std::vector<platform::ManagedObjectPtr>> fetch(platform::ManagedObjectContext& context,
                                                             std::string_view entityName, std::string_view format,
                                                             const std::vector<platform::Value>& arguments);

// The steps every creating operation ends with: identifier, sort name (or a debug line that there is none),
// pending changes processed, timing line.
void finishCreation(platform::ManagedObject& object, platform::ManagedObjectContext& context, Clock::time_point start);

// The sort name, or the debug line "Object <entity> created but could not update sortname".
void updateSortNameOrLog(platform::ManagedObject& object);

}  // namespace trovex::CBItemSupport
