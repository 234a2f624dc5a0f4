#include "core/media/CBFileLinkTargets.h"

#include "core/media/CBFileLink.h"
#include "core/registry/CBRegistries.h"
#include "platform/store/ManagedObjectContext.h"

namespace trovex {

CBFileLinkTargets CBFileLinkTargets::collect(const CBRegistries& registries,
                                             const std::shared_ptr<platform::ManagedObjectContext>& context,
                                             bool imagesOnly) {
    CBFileLinkTargets targets;
    for (const std::string& key : registries.updateFilesMetadataKeys()) {
        CBUpdateFilesMetadata record = registries.updateFilesMetadataForKey(key);
        if (CBUpdateFilesMetadataIsNull(record) || !record.propertyKey || (imagesOnly && !record.isImage)) continue;
        const std::string entity = record.entityName.value_or("");
        CBFileLinkTarget kind{nullptr, record.fileKind, *record.propertyKey, record.setter.value_or("")};
        if (entity == "Collectible") {
            targets.itemKinds.push_back(kind);
        } else if (!entity.empty() && context) {
            for (const platform::ManagedObjectPtr& object : context->objectsOfEntity(entity)) {
                if (!object->entity().hasAttribute(kind.attribute)) continue;
                kind.object = object;
                targets.otherObjects.push_back(kind);
            }
        }
    }
    if (context)
        for (const std::string& key : registries.editLookupItems()) {
            CBEditLookupMetadata record = registries.editLookupItemMetadataForKey(key);
            if (CBEditLookupMetadataIsNull(record) || !record.entityName) continue;
            for (const platform::ManagedObjectPtr& object : context->objectsOfEntity(*record.entityName))
                for (const CBFileLink::LookupImageKind& kind : CBFileLink::lookupImageKinds())
                    if (CBFileLink::takesPath(*object, kind.attribute, kind.setter))
                        targets.lookupImages.push_back(
                            CBFileLinkTarget{object, kind.keyPath, kind.attribute, kind.setter});
        }
    return targets;
}

}  // namespace trovex
