/*
 * Gathers the places where a database links files and reads their stored paths in bulk. collect
 * turns the registry's records into targets, fetching the objects in batches, and storedValues
 * takes a list of such targets and returns one value for each, in the same order. It asks the
 * store once for each group of faults sharing an attribute and lets the objects answer for the
 * rest. Objects it had to fill because they keep the path elsewhere are turned back into faults at
 * the end.
 */
#include "core/media/CBFileLinkTargets.h"

#include <algorithm>
#include <optional>
#include <unordered_map>

#include "core/media/CBFileLink.h"
#include "core/model/CBNameRow.h"
#include "core/model/CBNamedItem.h"
#include "core/registry/CBRegistries.h"
#include "platform/store/FetchRequest.h"
#include "platform/store/ManagedObjectContext.h"

namespace trovex {

namespace {

// Every object of the entity, those not read yet left as faults read a batch at a time as they are used.
std::vector<platform::ManagedObjectPtr> objectsInBatches(platform::ManagedObjectContext& context,
                                                         const std::string& entity) {
    platform::FetchRequest request(entity);
    request.setFetchBatchSize(CBFileLinkTargets::kFetchBatchSize);
    return context.executeFetchRequest(request);
}

}  // namespace

CBFileLinkTargets CBFileLinkTargets::collect(const CBRegistries& registries,
                                             const std::shared_ptr<platform::ManagedObjectContext>& context,
                                             bool imagesOnly) {
    CBFileLinkTargets targets;
    for (const std::string& key : registries.updateFilesMetadataKeys()) {
        CBUpdateFilesMetadata record = registries.updateFilesMetadataForKey(key);
        if (CBUpdateFilesMetadataIsNull(record) || !record.propertyKey || (imagesOnly && !record.isImage)) continue;
        const std::string entity = record.entityName.value_or("");
        CBFileLinkTarget kind{nullptr, record.fileKind, *record.propertyKey, record.setter.value_or("")};
        // Items of this entity are not fetched: one target with a null object stands for them all.
        if (entity == "Collectible") {
            targets.itemKinds.push_back(kind);
        } else if (!entity.empty() && context) {
            for (const platform::ManagedObjectPtr& object : objectsInBatches(*context, entity)) {
                if (!object->entity().hasAttribute(kind.attribute)) continue;
                // The same kind is reused for each object: its object is replaced, then a copy is
                // stored.
                kind.object = object;
                targets.otherObjects.push_back(kind);
            }
        }
    }
    if (context)
        for (const std::string& key : registries.editLookupItems()) {
            CBEditLookupMetadata record = registries.editLookupItemMetadataForKey(key);
            if (CBEditLookupMetadataIsNull(record) || !record.entityName) continue;
            // An object gives one target for each image kind it takes, so a single pick-list value
            // may appear several times with different attributes.
            for (const platform::ManagedObjectPtr& object : objectsInBatches(*context, *record.entityName))
                for (const CBFileLink::LookupImageKind& kind : CBFileLink::lookupImageKinds())
                    if (CBFileLink::takesPath(*object, kind.attribute, kind.setter))
                        targets.lookupImages.push_back(
                            CBFileLinkTarget{object, kind.keyPath, kind.attribute, kind.setter});
        }
    return targets;
}

std::vector<platform::Value> CBFileLinkTargets::storedValues(platform::ManagedObjectContext* context,
                                                             const std::vector<CBFileLinkTarget>& targets) {
    // An entry left empty here means that the object is asked for its value in the second loop.
    std::vector<std::optional<platform::Value>> read(targets.size());
    // Faults that keep their path elsewhere (a pick-list value's name row): read whole, then let go again.
    std::vector<platform::ManagedObject*> filledHere;
    // Marks the targets already put into an attribute group. With the attributes A, B, A the first
    // round takes targets 0 and 2, the second takes 1, and the third is skipped.
    std::vector<bool> grouped(targets.size(), false);
    for (size_t first = 0; context && first < targets.size(); ++first) {
        if (grouped[first]) continue;
        // One read of the store for the faults that store this attribute themselves.
        const std::string& attribute = targets[first].attribute;
        std::unordered_map<const platform::ManagedObject*, size_t> positions;
        std::vector<platform::ManagedObject*> faults;
        for (size_t i = first; i < targets.size(); ++i) {
            if (grouped[i] || targets[i].attribute != attribute) continue;
            grouped[i] = true;
            platform::ManagedObject* object = targets[i].object.get();
            // Objects already filled are left out: they answer with the values they hold in memory
            // and are not turned into faults below.
            if (!object || !object->isFault() || object->managedObjectContext() != context) continue;
            if (!object->entity().hasAttribute(attribute))
                filledHere.push_back(object);
            else if (positions.emplace(object, i).second)
                faults.push_back(object);
        }
        if (faults.empty()) continue;
        // Where the store cannot answer for some of them, they answer themselves below.
        (void)context->readStoredValuesOfFaults(
            faults, {attribute}, [&](platform::ManagedObject& fault, const std::vector<platform::Value>& values) {
                if (!values.empty()) read[positions.at(&fault)] = values.front();
            });
    }
    std::vector<platform::Value> values;
    values.reserve(targets.size());
    for (size_t i = 0; i < targets.size(); ++i) {
        if (read[i])
            values.push_back(std::move(*read[i]));
        else
            values.push_back(targets[i].object ? targets[i].object->valueForKey(targets[i].attribute)
                                               : platform::Value());
    }
    // With no context this list is empty too, so a null context is not used below.
    if (filledHere.empty()) return values;
    // An object is listed once for each attribute it was asked for. Sorting brings the repeats
    // together, since unique drops only neighbouring ones.
    std::sort(filledHere.begin(), filledHere.end());
    filledHere.erase(std::unique(filledHere.begin(), filledHere.end()), filledHere.end());
    std::vector<platform::ManagedObject*> turning;
    for (platform::ManagedObject* object : filledHere) {
        // The name row is reached through the object, so it is collected while the object is still
        // filled.
        if (const auto* named = dynamic_cast<const CBNamedItem*>(object))
            if (CBNameRow* row = named->nameRow()) turning.push_back(row);
        turning.push_back(object);
    }
    context->turnIntoFaults(turning, kBatchSize);
    return values;
}

}  // namespace trovex
