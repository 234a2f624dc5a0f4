#pragma once

#include <memory>
#include <string>

#include "platform/store/PersistentStoreCoordinator.h"

namespace trovex {

// The form in which a store keeps day values (a submission day, a loan's days). Stores written before whole
// days had their own form kept such a day as the local midnight of the computer that wrote it, and for a while
// as 12:00:00 UTC; both are instants that a reader can mistake. Once per store, at opening, every day value
// still in one of those forms is rewritten as a whole day (platform::wholeDayDate) of the day it was written
// for, and the store is marked, so that afterwards a date reads as a whole day only when it was stored as one.
namespace CBStoredDaysForm {

// The key of the mark in CBModel::kStoreFormsTable.
inline constexpr const char* kWholeDaysKey = "whole-days";

// Converts the day values of the coordinator's store when it is not marked yet, then marks it. A store that
// cannot be written is left as it is. False, with the reason, when the conversion could not be saved; the
// store is then not marked and is converted at its next opening.
bool convertOnce(const std::shared_ptr<platform::PersistentStoreCoordinator>& coordinator, std::string* reason);

}  // namespace CBStoredDaysForm

}  // namespace trovex
