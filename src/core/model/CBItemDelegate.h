#pragma once

#include <cstdint>
#include <optional>

#include "platform/store/ManagedObject.h"

namespace trovex {

// The row that holds an item's identity (entity "ItemDelegate"): its UniqueID, and a to-one back to the
// owning item named after the owner's entity.
class CBItemDelegate : public platform::ManagedObject {
    TROVEX_CLASS_INFO
public:
    // nullopt while unset.
    std::optional<int64_t> uniqueID() const;
    void setUniqueID(std::optional<int64_t> uniqueID);
};

}  // namespace trovex
