#include "core/exchange/CBExportItems.h"

#include "core/document/CBApplication.h"
#include "core/document/CBApplicationDelegate.h"
#include "core/document/CBDocument.h"
#include "core/document/CBSubsystemSeams.h"
#include "core/model/CBCollectible.h"
#include "core/model/CBModelEnvironment.h"
#include "platform/store/ManagedObjectContext.h"

namespace trovex {

CBExportItems::CBExportItems(CBDocument& document, Scope scope) : document_(document), scope_(scope) {
    if (CBApplicationDelegate* delegate = document.application().delegate()) {
        collectiblesName_ = delegate->collectiblesName();
        entityName_ = delegate->collectibleEntityName();
    }
}

namespace {

std::vector<platform::ObjectPtr> selection() {
    const CBSubsystemSeams& seams = CBSubsystemSeams::shared();
    return seams.selectedRootItems ? seams.selectedRootItems().selected : std::vector<platform::ObjectPtr>{};
}

bool lastIsCollectible(const std::vector<platform::ObjectPtr>& selected) {
    return !selected.empty() && dynamic_cast<const CBCollectible*>(selected.back().get());
}

}  // namespace

// The main context: the collection the window shows is one of its objects.
platform::ManagedObjectContext& CBExportItems::context() { return *document_.managedObjectContext(); }

std::optional<platform::Predicate> CBExportItems::allItemsPredicate() const {
    return scope_ == Scope::WholeDatabase ? std::nullopt : CBModelEnvironment::collectionPredicate();
}

size_t CBExportItems::allItemsCount() {
    platform::FetchRequest request(entityName_, allItemsPredicate());
    return context().countForFetchRequest(request);
}

std::string CBExportItems::allItemsString() {
    return "All " + collectiblesName_ + " (" + std::to_string(allItemsCount()) + ")";
}

std::string CBExportItems::selectedItemsString() const {
    std::vector<platform::ObjectPtr> selected = selection();
    size_t count = lastIsCollectible(selected) ? selected.size() : 0;
    return "Selected " + collectiblesName_ + " (" + std::to_string(count) + ")";
}

bool CBExportItems::selectedItemsEnabled() const { return lastIsCollectible(selection()); }

int64_t CBExportItems::initialAllSelectedRadioStatus() const {
    std::vector<platform::ObjectPtr> selected = selection();
    return selected.size() > 1 && lastIsCollectible(selected) ? 1 : 0;
}

std::vector<platform::ManagedObjectID> CBExportItems::selectedIDs() const {
    std::vector<platform::ManagedObjectID> ids;
    for (const platform::ObjectPtr& object : selection())
        if (auto* item = dynamic_cast<CBCollectible*>(object.get()); item && !item->objectID().isTemporaryID())
            ids.push_back(item->objectID());
    return ids;
}

std::vector<platform::ManagedObjectID> CBExportItems::collectiblesToExport(int64_t allSelectedRadioStatus) {
    if (allSelectedRadioStatus == 1) return selectedIDs();
    std::vector<platform::ManagedObjectID> ids;
    platform::FetchRequest request(entityName_, allItemsPredicate());
    // The store's keys where it can answer: the export reads each chunk in a context of its own, so the items
    // need not be made here (every item of a large collection held in the main context at once).
    if (context().savedObjectIDs(request, ids)) return ids;
    for (const platform::ManagedObjectPtr& item : context().executeFetchRequest(request))
        if (!item->objectID().isTemporaryID()) ids.push_back(item->objectID());
    return ids;
}

std::vector<platform::ManagedObjectPtr> CBExportItems::itemsToExport(
    int64_t allSelectedRadioStatus, const std::optional<std::vector<platform::SortDescriptor>>& sort, size_t limit) {
    std::vector<platform::ManagedObjectPtr> items;
    if (allSelectedRadioStatus == 1) {
        std::vector<platform::ObjectPtr> selected;
        for (const platform::ObjectPtr& object : selection())
            if (dynamic_cast<CBCollectible*>(object.get())) selected.push_back(object);
        if (limit > 0 && selected.size() > limit) selected.resize(limit);
        if (sort) platform::sortObjects(selected, *sort);
        for (const platform::ObjectPtr& object : selected)
            items.push_back(std::dynamic_pointer_cast<platform::ManagedObject>(object));
        return items;
    }
    const CBSubsystemSeams& seams = CBSubsystemSeams::shared();
    if (!sort && seams.sortAsMainList) {
        // The main list's order: its comparators are not all store sort keys, so the whole collection is
        // ordered as the list orders it before the preview takes its first items.
        std::vector<platform::ObjectPtr> listed;
        for (const platform::ManagedObjectPtr& item :
             context().executeFetchRequest(platform::FetchRequest(entityName_, allItemsPredicate())))
            listed.push_back(item);
        seams.sortAsMainList(listed);
        if (limit > 0 && listed.size() > limit) listed.resize(limit);
        for (const platform::ObjectPtr& object : listed)
            items.push_back(std::dynamic_pointer_cast<platform::ManagedObject>(object));
        return items;
    }
    platform::FetchRequest request(entityName_, allItemsPredicate(),
                                   sort.value_or(std::vector<platform::SortDescriptor>{}), limit);
    return context().executeFetchRequest(request);
}

std::vector<platform::ManagedObjectID> CBExportItems::identifiers(
    const std::vector<platform::ManagedObjectPtr>& items) {
    std::vector<platform::ManagedObjectID> ids;
    for (const platform::ManagedObjectPtr& item : items)
        if (item && !item->objectID().isTemporaryID()) ids.push_back(item->objectID());
    return ids;
}

}  // namespace trovex
