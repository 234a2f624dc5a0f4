#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "platform/Value.h"
#include "platform/store/SQLiteStore.h"

namespace trovex::platform {

class EntityDescription;
struct RelationshipDescription;

// Everything one save writes to the store, gathered from the changed objects: the rows to insert, the rows and
// columns to update, the links to add or replace and the rows to delete, in the order they are written. Its rows
// read their values in place from the objects, or, after takeCopies, from copies of their own: then it can be
// written later, on another thread, whatever becomes of the objects meanwhile. A new row's copy keeps only the
// values it sets (most slots of a new item are empty) and is spread out again as it is written.
struct StoreWrite {
    struct Insert {
        const EntityDescription* entity = nullptr;
        int64_t primaryKey = 0;
        const std::vector<Value>* values = nullptr;  // null once copied
        size_t toOneKeysAt = 0;  // into insertToOneKeys: one key per relationship slot of the entity
    };
    struct Update {
        const EntityDescription* entity = nullptr;
        int64_t primaryKey = 0;
        const std::vector<Value>* values = nullptr;
        std::vector<int64_t> toOneKeys;
        bool wholeRow = false;  // otherwise only columns
        SQLiteStore::ColumnsToWrite columns;
    };
    // Links of one relationship added after those the store holds.
    struct AddedLinks {
        const RelationshipDescription* relationship = nullptr;
        std::vector<std::pair<int64_t, int64_t>> links;
    };
    // Every link of one source object, written in place of those the store holds.
    struct ReplacedLinks {
        const RelationshipDescription* relationship = nullptr;
        int64_t source = 0;
        std::vector<int64_t> destinations;
    };
    struct LinkChange {
        bool replace = false;
        AddedLinks added;
        ReplacedLinks replaced;
    };
    struct Removal {
        const EntityDescription* entity = nullptr;
        int64_t primaryKey = 0;
    };

    std::vector<Insert> inserts;
    std::vector<int64_t> insertToOneKeys;
    std::vector<Update> updates;
    std::vector<AddedLinks> insertedLinks;  // of the inserted objects, per relationship
    std::vector<LinkChange> updatedLinks;   // of the updated objects, in their order
    std::vector<Removal> removals;

    bool empty() const {
        return inserts.empty() && updates.empty() && insertedLinks.empty() && updatedLinks.empty() && removals.empty();
    }
    // The rows read their values from copies of their own from here on (transient slots left empty: they have no
    // column).
    void takeCopies();
    // Writes it all inside the store's open transaction; false (with error) at the first failure.
    [[nodiscard]] bool apply(SQLiteStore& store, StoreError* error) const;

private:
    // A new row's stored values that are set, by slot, and how many slots its values have (slotCount).
    struct SetValues {
        std::vector<std::pair<size_t, Value>> values;
        size_t slotCount = 0;
    };
    std::vector<SetValues> insertCopies_;  // by insert, once copied
    std::vector<std::vector<Value>> updateCopies_;
};

}  // namespace trovex::platform
