#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/store/ManagedObjectModel.h"
#include "platform/store/MappingModel.h"
#include "platform/store/StoreError.h"

namespace trovex::platform {

// How an older model version differs from the model it is derived from.
struct ModelEdits {
    // Entities left out, with every relationship that leads to them.
    std::vector<std::string> removedEntities;
    // Attributes (entity, attribute) left out of the entity that declares them.
    std::vector<std::pair<std::string, std::string>> removedAttributes;
    // Entities left out whose attributes sit on the entities that declare a to-one relationship to them
    // instead (an attribute such an entity already has is not added twice).
    std::vector<std::string> foldedEntities;
};

// Describes an older model version from a newer model: the same entities, attributes and relationships in the
// same order, less the edits. Every entity of the older version is made of the plain managed object class: its
// objects are only read by a migration, never used by the program's classes. Null (with error) when the
// result does not finalise.
std::shared_ptr<const ManagedObjectModel> deriveModelVersion(const ManagedObjectModel& from, int64_t version,
                                                             const ModelEdits& edits, std::string* error = nullptr);

// The model versions a program knows and the mapping models between them, and the migration of a store of an
// older version to a newer one.
class ModelVersionHistory {
public:
    void addModel(std::shared_ptr<const ManagedObjectModel> model);
    void addMappingModel(std::shared_ptr<const MappingModel> mapping);

    std::shared_ptr<const ManagedObjectModel> model(int64_t version) const;
    // The mapping models that lead from one version to another in the fewest steps (the first added wins
    // among paths of equal length); empty when there is none or the versions are equal.
    std::vector<const MappingModel*> migrationPath(int64_t fromVersion, int64_t toVersion) const;

    // Migrates the store at path (of whichever version it records) to toVersion, step by step, each step into a
    // new file beside it. Only when every step succeeded does the last file take the store's place; otherwise
    // the store is left as it was and every file made is removed. The store must not be open.
    [[nodiscard]] bool migrateStoreAt(const std::string& path, int64_t toVersion, StoreError* error = nullptr) const;
    // Removes the files that migrations of the store at path left beside it when they were stopped before they
    // ended (a killed program): the new stores they were writing and those stores' side files. A file that a
    // store object has open (a migration running now) stays. Answers the files removed.
    static std::vector<std::string> removeUnfinishedMigrationsAt(const std::string& path);

private:
    std::map<int64_t, std::shared_ptr<const ManagedObjectModel>> models_;
    std::vector<std::shared_ptr<const MappingModel>> mappings_;
};

}  // namespace trovex::platform
