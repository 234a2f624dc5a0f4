#include "core/sync/CBCloudAgreedCopyKeeper.h"

#include <map>
#include <utility>
#include <vector>

#include "core/document/CBApplication.h"
#include "core/document/CBDocument.h"
#include "core/model/CBCollectible.h"
#include "core/sync/CBCloudAgreedCopies.h"
#include "platform/Thread.h"
#include "platform/store/ManagedObjectContext.h"

namespace trovex {

CBCloudAgreedCopyKeeper::CBCloudAgreedCopyKeeper() {
    token_ = platform::NotificationCenter::defaultCenter().addObserverForName(
        platform::kManagedObjectContextWillSaveNotification, {}, [](const platform::Notification& notification) {
            // A database's main context saves on the main thread; other contexts are no document's own.
            if (!platform::isMainThread()) return;
            for (const std::shared_ptr<CBDocument>& document : CBApplication::shared().documents()) {
                if (!document || document->isClosed()) continue;
                std::shared_ptr<platform::ManagedObjectContext> context = document->managedObjectContext();
                if (context && context->notificationObject() == notification.object) {
                    keepFormsBeforeFirstChange(*document);
                    return;
                }
            }
        });
}

CBCloudAgreedCopyKeeper::~CBCloudAgreedCopyKeeper() {
    platform::NotificationCenter::defaultCenter().removeObserver(token_);
}

void CBCloudAgreedCopyKeeper::keepFormsBeforeFirstChange(CBDocument& document) {
    // Before the first sync nothing was agreed; the sync's own saves (with the context's inserts blocked) keep the
    // copies of what they apply.
    const platform::Value synced = document.preferenceForKey("kSyncPersistLastUpdateCount");
    if (synced.isNull() || synced.integerValue() < 1) return;
    std::shared_ptr<platform::ManagedObjectContext> context = document.managedObjectContext();
    if (!context || !context->store() || context->blocksInsertDefaults()) return;
    const CBCloudAgreedCopies copies(context->store());
    std::vector<platform::ManagedObjectPtr> firstChanged;
    for (const platform::ManagedObjectPtr& object : context->updatedObjects()) {
        auto* item = dynamic_cast<CBCollectible*>(object.get());
        if (!item || item->connectHash().empty() || !item->getIsDirty()) continue;
        if (!copies.copyOf(item->connectHash())) firstChanged.push_back(object);
    }
    if (firstChanged.empty()) return;
    // Until this save writes, the store holds each movie as it was before the change; a many-movie change (an edit
    // of many movies) reads them in one go and keeps their forms in one write.
    platform::ManagedObjectContext stored(context->coordinator());
    std::map<const platform::EntityDescription*, std::vector<int64_t>> keysByEntity;
    for (const platform::ManagedObjectPtr& object : firstChanged)
        keysByEntity[&object->entity()].push_back(object->objectID().primaryKey());
    std::vector<std::pair<std::string, std::string>> forms;
    for (const auto& [entity, keys] : keysByEntity) {
        for (platform::ManagedObject* before : stored.objectsWithSavedKeys(*entity, keys)) {
            auto* item = dynamic_cast<CBCollectible*>(before);
            // Already changed here before (and not synced since): what was agreed is no longer known.
            if (!item || item->getIsDirty()) continue;
            forms.emplace_back(item->connectHash(), item->getCloudV2XML());
        }
    }
    copies.keep(forms);
}

}  // namespace trovex
