#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/store/EntityDescription.h"

namespace trovex::platform {

// The description of the stored entities, written in code, with a version number that every store records.
//
//   auto model = std::make_shared<ManagedObjectModel>(3);
//   model->addEntity("Item", "CBItem", "", /*abstract*/ true)
//        .addToOne("ItemDelegate", "ItemDelegate", "Item", DeleteRule::Cascade);
//   model->addEntity("Movie", "CBMovie", "Item").addAttribute("Title", AttributeType::String);
//   std::string error;
//   if (!model->finalize(&error)) ...
//
// finalize resolves parents, destinations and inverses and fixes the attribute and relationship order; a model
// is shared read-only (std::shared_ptr<const ManagedObjectModel>) by contexts and stores afterwards.
class ManagedObjectModel {
public:
    explicit ManagedObjectModel(int64_t version = 1);
    ManagedObjectModel(const ManagedObjectModel&) = delete;
    ManagedObjectModel& operator=(const ManagedObjectModel&) = delete;

    int64_t version() const { return version_; }

    // Adds an entity; superentityName may name an entity added later. className is the class table name.
    EntityDescription& addEntity(std::string name, std::string className = {}, std::string superentityName = {},
                                 bool abstract = false);

    // Checks and links the model. Answers false with a reason for an unknown parent or destination, an inverse
    // that does not point back, a name declared twice along an inheritance line, or a cycle of parents.
    bool finalize(std::string* error = nullptr);
    bool isFinalized() const { return finalized_; }

    // Declares a table of texts by key kept in the store beside the entities (see SQLiteStore::keyedText). The
    // name starts with "_" so that no entity's table can take it; declaring one does not change the version, and
    // a store without the table gets it at its next opening.
    void addKeyedTextTable(std::string name) { keyedTextTables_.push_back(std::move(name)); }
    const std::vector<std::string>& keyedTextTables() const { return keyedTextTables_; }

    const EntityDescription* entity(std::string_view name) const;
    // Entities in declaration order.
    const std::vector<const EntityDescription*>& entities() const { return entityList_; }
    std::vector<std::string> entityNames() const;

private:
    int64_t version_;
    bool finalized_ = false;
    std::vector<std::unique_ptr<EntityDescription>> entities_;
    std::vector<const EntityDescription*> entityList_;
    std::vector<std::string> keyedTextTables_;
};

}  // namespace trovex::platform
