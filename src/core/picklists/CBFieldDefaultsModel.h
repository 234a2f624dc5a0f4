#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/SortDescriptor.h"

namespace trovex {

// One entry of the field defaults window's collection-status pop-up.
struct CBCollectionStatusEntry {
    std::string description;
    int64_t value = 0;  // the collection status
    int64_t tag = 0;
    int64_t rank = 0;  // the pop-up's position, its items' tag
    bool operator==(const CBCollectionStatusEntry&) const = default;
};

// The field defaults window without its window: the collection status new items start with, chosen by its
// menu rank and stored as a status under kFieldDefaultCollectionStatus. The other field defaults are user
// defaults the window's controls write as they change.
class CBFieldDefaultsModel {
public:
    // The five entries, by rank.
    static std::vector<CBCollectionStatusEntry> collectionStatusArray();
    static std::vector<platform::SortDescriptor> displayNameSortDescriptors();
    static std::vector<platform::SortDescriptor> sortNameSortDescriptors();

    // The menu rank of the stored status (-1, no selection, for a status outside 0 to 4).
    void awakeFromNib();
    int64_t localCollectionStatus() const { return localCollectionStatus_; }
    void setLocalCollectionStatus(int64_t rank) { localCollectionStatus_ = rank; }
    // On OK and whenever the window closes: the status of the chosen rank is stored and the user defaults are
    // written to disk.
    void storeCollectionStatus() const;

private:
    int64_t localCollectionStatus_ = -1;
};

}  // namespace trovex
