/*
 * Builds older model versions out of a newer one, and moves a store file from the version it
 * records to another along a chain of mapping models. A ModelVersionHistory holds the models and
 * mappings, which must be added before a migration is asked for. migrateStoreAt takes the chain
 * from migrationPath, lets a MigrationManager write each step into a new file beside the store,
 * and renames the last one over it. removeUnfinishedMigrationsAt finds leftovers by the infix
 * those new files carry, so writing and cleaning up depend on the same constant.
 */
#include "platform/store/ModelVersions.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <set>
#include <system_error>

#include "platform/FileAccess.h"
#include "platform/Uuid.h"
#include "platform/store/MigrationManager.h"
#include "platform/store/SQLiteStore.h"

namespace trovex::platform {

namespace fs = std::filesystem;

namespace {

bool contains(const std::vector<std::string>& list, const std::string& name) {
    return std::find(list.begin(), list.end(), name) != list.end();
}

// Looks at the entry itself without following a link, so a dangling link counts as existing; a
// missing entry gives false.
bool exists(const std::string& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

// The new store a migration step writes beside the store at path.
constexpr const char* kMigratingInfix = ".migrating-";

// The UUID keeps steps and runs from writing into one file. With the path as prefix, the output
// lies in the store's own folder, which the final rename relies on.
std::string migrationOutputPath(const std::string& path) { return path + kMigratingInfix + newUUIDString(); }

}  // namespace

std::shared_ptr<const ManagedObjectModel> deriveModelVersion(const ManagedObjectModel& from, int64_t version,
                                                             const ModelEdits& edits, std::string* error) {
    // Both lists leave the entity out; a folded one differs only in that its attributes are taken
    // over further down.
    std::vector<std::string> gone = edits.removedEntities;
    gone.insert(gone.end(), edits.foldedEntities.begin(), edits.foldedEntities.end());
    auto removedAttribute = [&](const std::string& entity, const std::string& attribute) {
        return std::find(edits.removedAttributes.begin(), edits.removedAttributes.end(),
                         std::pair(entity, attribute)) != edits.removedAttributes.end();
    };

    auto model = std::make_shared<ManagedObjectModel>(version);
    for (const EntityDescription* e : from.entities()) {
        if (contains(gone, e->name())) continue;
        EntityDescription& copy = model->addEntity(e->name(), "", e->superentityName(), e->isAbstract());
        for (const auto& a : e->ownAttributes()) {
            if (removedAttribute(e->name(), a->name)) continue;
            copy.addAttribute(a->name, a->type, a->defaultValue, a->optional, a->transient);
        }
        for (const auto& r : e->ownRelationships()) {
            if (r->isToOne() && contains(edits.foldedEntities, r->destinationName)) {
                for (const AttributeDescription* a : from.entity(r->destinationName)->attributes()) {
                    // The entity's own attributes win over folded ones. Asking e as well as copy
                    // also keeps out a name that removedAttributes has just dropped; asking copy
                    // settles two folded entities sharing a name, where the first relationship
                    // wins.
                    if (a->transient || e->hasAttribute(a->name) || copy.hasAttribute(a->name)) continue;
                    // Optional and without a default, whatever the folded entity declared, since
                    // an object may have no destination to take a value from.
                    copy.addAttribute(a->name, a->type, Value(), true, false);
                }
            }
        }
        for (const auto& r : e->ownRelationships()) {
            if (contains(gone, r->destinationName)) continue;
            if (r->toMany) {
                copy.addToMany(r->name, r->destinationName, r->inverseName, r->deleteRule);
            } else {
                copy.addToOne(r->name, r->destinationName, r->inverseName, r->deleteRule);
            }
        }
    }
    if (!model->finalize(error)) return nullptr;
    return model;
}

// ---------------------------------------------------------------------------------------------------------------

void ModelVersionHistory::addModel(std::shared_ptr<const ManagedObjectModel> model) {
    // A model added later under the same version replaces the earlier one. The model must not be
    // null.
    int64_t version = model->version();
    models_[version] = std::move(model);
}

void ModelVersionHistory::addMappingModel(std::shared_ptr<const MappingModel> mapping) {
    mappings_.push_back(std::move(mapping));
}

std::shared_ptr<const ManagedObjectModel> ModelVersionHistory::model(int64_t version) const {
    auto it = models_.find(version);
    return it == models_.end() ? nullptr : it->second;
}

// The pointers are borrowed from mappings_, so they must not outlive this history.
std::vector<const MappingModel*> ModelVersionHistory::migrationPath(int64_t fromVersion, int64_t toVersion) const {
    // Breadth first over versions; each version is reached by the first mapping that gets there.
    std::map<int64_t, const MappingModel*> reachedBy;
    std::set<int64_t> seen{fromVersion};
    std::deque<int64_t> queue{fromVersion};
    // Equal versions never enter the loop, as the target is already seen. With mappings 1 to 2, 2
    // to 3 and 1 to 3, a search from 1 to 3 reaches both 2 and 3 in its first round, so the path
    // is the single direct step.
    while (!queue.empty() && !seen.count(toVersion)) {
        int64_t v = queue.front();
        queue.pop_front();
        for (const auto& m : mappings_) {
            if (m->sourceVersion() != v || seen.count(m->destinationVersion())) continue;
            seen.insert(m->destinationVersion());
            reachedBy[m->destinationVersion()] = m.get();
            queue.push_back(m->destinationVersion());
        }
    }
    std::vector<const MappingModel*> path;
    if (fromVersion == toVersion || !seen.count(toVersion)) return path;
    // Walks back from the target through the mapping that reached each version, which yields the
    // steps last first.
    for (int64_t v = toVersion; v != fromVersion; v = reachedBy[v]->sourceVersion()) path.push_back(reachedBy[v]);
    std::reverse(path.begin(), path.end());
    return path;
}

bool ModelVersionHistory::migrateStoreAt(const std::string& path, int64_t toVersion, StoreError* error) const {
    std::optional<int64_t> fromVersion = SQLiteStore::modelVersionOfStoreAt(path, error);
    if (!fromVersion) return false;
    std::vector<const MappingModel*> steps = migrationPath(*fromVersion, toVersion);
    // An empty path counts as failure, so a store already at toVersion is answered with
    // NoMappingModel too. The models are checked for the whole chain before the first file is
    // written.
    bool modelsKnown = !steps.empty();
    for (const MappingModel* step : steps)
        modelsKnown = modelsKnown && model(step->sourceVersion()) && model(step->destinationVersion());
    if (!modelsKnown) {
        if (error)
            *error = StoreError(MigrationError::kDomain, MigrationError::NoMappingModel,
                                "No migration leads from model version " + std::to_string(*fromVersion) +
                                    " to model version " + std::to_string(toVersion) + ".");
        return false;
    }

    // Every step writes a new file beside the store; the store itself is only read.
    std::vector<std::string> made;
    auto discard = [&made] {
        for (const std::string& file : made) SQLiteStore::removeFilesOfStoreAt(file);
    };
    std::string input = path;
    for (const MappingModel* step : steps) {
        std::string output = migrationOutputPath(path);
        MigrationManager manager(model(step->sourceVersion()), model(step->destinationVersion()), *step);
        if (!manager.migrateStore(input, output, error)) {
            discard();
            return false;
        }
        made.push_back(output);
        // The next step reads what this one wrote: over two steps the store feeds the first
        // output, and that feeds the second.
        input = output;
    }

    // The migrated store is closed and complete in its one file; it takes the old store's place in one rename.
    // Side files of the old store would belong to the wrong database afterwards.
    for (const std::string& file : SQLiteStore::filesOfStoreAt(input)) {
        // The rename moves the main file alone, so content still held in a log beside it would be
        // lost.
        if (file != input && exists(file)) {
            if (error)
                *error = StoreError(MigrationError::kDomain, MigrationError::NotReplaced,
                                    "The migrated store at " + input + " was not closed completely.");
            discard();
            return false;
        }
    }
    // It is open to whom the old store was open: a private store stays private, a shared one the group's.
    struct stat old {};
    // Done before the rename, so the new file already has its access when it appears at the path.
    // A failed stat or open does not stop the migration.
    if (::stat(path.c_str(), &old) == 0) {
        if (const int fd = ::open(input.c_str(), O_RDONLY | O_CLOEXEC); fd >= 0) {
            FileAccess::takeAccessOfReplaced(fd, old);
            ::close(fd);
        }
    }
    std::error_code ec;
    for (const std::string& file : SQLiteStore::filesOfStoreAt(path))
        if (file != path) fs::remove(file, ec);
    // Source and target share a folder. Only this call's result decides, since it overwrites
    // whatever the removals left in ec.
    fs::rename(input, path, ec);
    if (ec) {
        if (error)
            *error = StoreError(MigrationError::kDomain, MigrationError::NotReplaced,
                                "The migrated store could not replace " + path + ": " + ec.message());
        discard();
        return false;
    }
    // The last output now bears the store's name, so only the intermediate files remain to be
    // discarded.
    made.pop_back();
    discard();
    return true;
}

std::vector<std::string> ModelVersionHistory::removeUnfinishedMigrationsAt(const std::string& path) {
    const fs::path store(path);
    const std::string prefix = store.filename().string() + kMigratingInfix;
    fs::path folder = store.parent_path();
    if (folder.empty()) folder = ".";
    // The new stores first, each with the side files named after it.
    std::set<std::string> outputs;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        std::string name = entry.path().filename().string();
        if (name.rfind(prefix, 0) != 0) continue;
        // The empty path yields the bare suffixes, so a name ending in "-wal" is cut back to the
        // store it belongs to. The set then holds each store once, even when only a side file
        // survives.
        for (const std::string& side : SQLiteStore::filesOfStoreAt(""))
            if (!side.empty() && name.size() > side.size() &&
                name.compare(name.size() - side.size(), side.size(), side) == 0)
                name.erase(name.size() - side.size());
        outputs.insert((folder / name).string());
    }
    std::vector<std::string> removed;
    for (const std::string& output : outputs) {
        // Use is judged by the main file, and its side files are kept or removed with it.
        if (SQLiteStore::isInUse(output)) continue;
        for (const std::string& file : SQLiteStore::filesOfStoreAt(output)) {
            std::error_code removeError;
            // A file that does not exist answers false, so the list names only what was really
            // deleted.
            if (fs::remove(file, removeError)) removed.push_back(file);
        }
    }
    return removed;
}

}  // namespace trovex::platform
