#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/Object.h"
#include "platform/Value.h"
#include "platform/store/ManagedObjectID.h"
#include "platform/store/ManagedObjectModel.h"

namespace trovex::platform {

class ManagedObjectContext;

// What one save of a context wrote, as it travels in the context's did-save notification: every inserted,
// updated and deleted object named by its entity and primary key, with the saved state of the inserted and
// updated ones. Objects belong to one context; a receiving context finds (or makes) its own objects from this.
//
// Immutable once posted, so any thread may read it.
class SavedChanges : public Object {
public:
    // The saved state of one object.
    struct State {
        // Attribute values by slot (transient slots null).
        std::vector<Value> values;
        // By relationship slot: the primary key of a to-one destination (0: none); 0 for to-many slots.
        std::vector<int64_t> toOneKeys;
        // Link-table relationships whose contents are given: slot -> destination primary keys, in order.
        std::vector<std::pair<size_t, std::vector<int64_t>>> links;
    };
    struct Record {
        const EntityDescription* entity = nullptr;
        int64_t primaryKey = 0;
        // Null for a deletion, and for a save into the store: the receiver reads the state from the store,
        // so a large save does not keep a second copy of everything it wrote.
        std::unique_ptr<State> state;
    };

    SavedChanges(std::shared_ptr<const ManagedObjectModel> model, std::string storeIdentifier,
                 const ManagedObjectContext* source, const ManagedObjectContext* parent)
        : model_(std::move(model)), storeIdentifier_(std::move(storeIdentifier)), source_(source), parent_(parent) {}

    const ManagedObjectModel& model() const { return *model_; }
    // The context that saved; never dereference it (it may be gone or busy on its own thread).
    const ManagedObjectContext* source() const { return source_; }
    // For a child context's save: the parent its changes went into (and not yet to the store); else null.
    const ManagedObjectContext* parent() const { return parent_; }
    bool reachedStore() const { return parent_ == nullptr; }

    const std::vector<Record>& inserted() const { return inserted_; }
    const std::vector<Record>& updated() const { return updated_; }
    const std::vector<Record>& deleted() const { return deleted_; }
    bool isEmpty() const { return inserted_.empty() && updated_.empty() && deleted_.empty(); }

    std::vector<ManagedObjectID> insertedObjectIDs() const { return idsOf(inserted_); }
    std::vector<ManagedObjectID> updatedObjectIDs() const { return idsOf(updated_); }
    std::vector<ManagedObjectID> deletedObjectIDs() const { return idsOf(deleted_); }

    std::string description() const override;

private:
    friend class ManagedObjectContext;
    std::vector<ManagedObjectID> idsOf(const std::vector<Record>& records) const;

    std::shared_ptr<const ManagedObjectModel> model_;
    std::string storeIdentifier_;
    const ManagedObjectContext* source_;
    const ManagedObjectContext* parent_;
    std::vector<Record> inserted_;
    std::vector<Record> updated_;
    std::vector<Record> deleted_;
};

}  // namespace trovex::platform
