/*
 * Turns the records of one save into object IDs and into a short summary of their counts.
 */
#include "platform/store/SavedChanges.h"

namespace trovex::platform {

std::vector<ManagedObjectID> SavedChanges::idsOf(const std::vector<Record>& records) const {
    std::vector<ManagedObjectID> ids;
    ids.reserve(records.size());
    // Each ID carries this save's store identifier, and the IDs keep the records' order.
    for (const Record& r : records) ids.emplace_back(r.entity, r.primaryKey, 0, storeIdentifier_);
    return ids;
}

std::string SavedChanges::description() const {
    return "<SavedChanges inserted " + std::to_string(inserted_.size()) + ", updated " +
           std::to_string(updated_.size()) + ", deleted " + std::to_string(deleted_.size()) + ">";
}

}  // namespace trovex::platform
