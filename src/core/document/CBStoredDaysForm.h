#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/store/PersistentStoreCoordinator.h"

namespace trovex {

// The form in which a store keeps day values (a submission day, a loan's days). Stores written before whole
// days had their own form kept such a day as the local midnight of the computer that wrote it, and for a while
// as 12:00:00 UTC; both are instants that a reader can mistake. At an opening of a store not marked yet, every
// day value still in one of those forms is rewritten as a whole day (platform::wholeDayDate) of the day it was
// written for (CBStoredDays decides which), and the store is marked once none is left that could stand for two
// days, so that afterwards a date reads as a whole day only when it was stored as one.
namespace CBStoredDaysForm {

// The key of the mark in CBModel::kStoreFormsTable.
inline constexpr const char* kWholeDaysKey = "whole-days";

// Keeps a copy of the store as it is, listed with the collection's backups; false with the reason.
using CopyBeforeRewrite = std::function<bool(std::string* reason)>;

// Converts the day values of the coordinator's store when it is not marked yet; keepCopy (when given) keeps a
// copy first, and without it nothing is rewritten. While one value could stand for two days, nothing is rewritten
// (the values that tell stay for a later opening) and the store stays unmarked. A store left in its older form (it cannot be written, the copy or the save failed)
// is read as converted in memory (CBStoredDays::readAsConverted). False, with the reason, when the conversion
// could not be saved; the store is then not marked and is converted at its next opening.
bool convertOnce(const std::shared_ptr<platform::PersistentStoreCoordinator>& coordinator,
                 const CopyBeforeRewrite& keepCopy, std::string* reason);

}  // namespace CBStoredDaysForm

}  // namespace trovex
