/*
 * Turns the choice between all items and the main list's selection into window titles, identifiers
 * for an export or objects for a preview. The selection and the main list's order come through the
 * hooks of CBSubsystemSeams, the stored items through requests on the document's main context,
 * which share one predicate so that count and lists mean the same items. The ordered export and
 * the preview both go through orderedItems, so they agree on the order. Only the names and the
 * scope set at construction are kept, so each call sees the selection and the store as they are
 * then.
 */
#include "core/exchange/CBExportItems.h"

#include <algorithm>
#include <iterator>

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

// An unset hook counts as an empty selection, so callers need no check of their own.
std::vector<platform::ObjectPtr> selection() {
    const CBSubsystemSeams& seams = CBSubsystemSeams::shared();
    return seams.selectedRootItems ? seams.selectedRootItems().selected : std::vector<platform::ObjectPtr>{};
}

// Only the last row decides, whatever the rows before it are. The cast gives null for a null row
// as for one of another type, so both answer false.
bool lastIsCollectible(const std::vector<platform::ObjectPtr>& selected) {
    return !selected.empty() && dynamic_cast<const CBCollectible*>(selected.back().get());
}

}  // namespace

// The main context: the collection the window shows is one of its objects.
platform::ManagedObjectContext& CBExportItems::context() { return *document_.managedObjectContext(); }

// No predicate means no restriction: the request then covers every item of the entity.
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

// The same test as in the title, so the choice is disabled when the title counts 0 for want of an
// item in the last row.
bool CBExportItems::selectedItemsEnabled() const { return lastIsCollectible(selection()); }

// A single selected row still starts on "all": one item gives 0, two rows ending in an item give
// 1.
int64_t CBExportItems::initialAllSelectedRadioStatus() const {
    std::vector<platform::ObjectPtr> selected = selection();
    return selected.size() > 1 && lastIsCollectible(selected) ? 1 : 0;
}

// Keeps the selection's order and passes over rows that are no items. An unsaved item has only a
// temporary identifier, under which the store holds no row.
std::vector<platform::ManagedObjectID> CBExportItems::selectedIDs() const {
    std::vector<platform::ManagedObjectID> ids;
    for (const platform::ObjectPtr& object : selection())
        if (auto* item = dynamic_cast<CBCollectible*>(object.get()); item && !item->objectID().isTemporaryID())
            ids.push_back(item->objectID());
    return ids;
}

std::vector<platform::ManagedObjectID> CBExportItems::collectiblesToExport(int64_t allSelectedRadioStatus) {
    // Any status other than 1 means all items.
    if (allSelectedRadioStatus == 1) return selectedIDs();
    std::vector<platform::ManagedObjectID> ids;
    platform::FetchRequest request(entityName_, allItemsPredicate());
    // The store's keys where it can answer: the export reads each chunk in a context of its own, so the items
    // need not be made here (every item of a large collection held in the main context at once).
    if (context().savedObjectIDs(request, ids)) return ids;
    // Reached when the keys alone cannot answer, as while an item waits to be saved; the fetch can
    // then return unsaved items, hence the test.
    for (const platform::ManagedObjectPtr& item : context().executeFetchRequest(request))
        if (!item->objectID().isTemporaryID()) ids.push_back(item->objectID());
    return ids;
}

namespace {

// A fetch of every item hands them over as faults, whose rows are read this many at a time when first used.
constexpr size_t kExportItemsFetchBatch = 64;

// A vector of derived pointers does not convert to one of base pointers, so each element is moved
// across, which leaves the reference counts alone.
std::vector<platform::ObjectPtr> exportObjectsOf(std::vector<platform::ManagedObjectPtr> items) {
    return std::vector<platform::ObjectPtr>(std::make_move_iterator(items.begin()),
                                            std::make_move_iterator(items.end()));
}

}  // namespace

// Compares keys as sets: rows with keys 7, 3, 5 sort to 3, 5, 7 and match the store's 3, 5, 7, and
// the rows are returned still as 7, 3, 5. Against 3, 5, 9 the third key differs and the caller
// must find the order another way.
std::optional<std::vector<platform::ObjectPtr>> CBExportItems::mainListRowsOfAllItems() {
    const CBSubsystemSeams& seams = CBSubsystemSeams::shared();
    if (!seams.mainListItems) return std::nullopt;
    std::optional<std::vector<platform::ObjectPtr>> listed = seams.mainListItems();
    if (!listed) return std::nullopt;
    // The store's keys of the items, read without making them; none while an item waits to be saved.
    std::vector<platform::ManagedObjectID> ids;
    // Equal sizes are also what lets the loop below index both arrays with one counter.
    if (!context().savedObjectIDs(platform::FetchRequest(entityName_, allItemsPredicate()), ids) ||
        ids.size() != listed->size()) {
        return std::nullopt;
    }
    // A search, a letter, a folder or a filter shows fewer items, another collection other ones.
    std::vector<int64_t> listedKeys;
    listedKeys.reserve(listed->size());
    for (const platform::ObjectPtr& object : *listed) {
        auto* item = dynamic_cast<CBCollectible*>(object.get());
        if (!item || item->objectID().isTemporaryID()) return std::nullopt;
        listedKeys.push_back(item->objectID().primaryKey());
    }
    // Sorts the copied keys only; listed must keep the list's order, as it is the result.
    std::sort(listedKeys.begin(), listedKeys.end());
    for (size_t i = 0; i < ids.size(); ++i)
        if (listedKeys[i] != ids[i].primaryKey()) return std::nullopt;
    return listed;
}

// Tries the cheapest source first: the list's own rows, then a sort by the store, then a sort in
// memory.
std::vector<platform::ObjectPtr> CBExportItems::allItemsInMainListOrder() {
    const CBSubsystemSeams& seams = CBSubsystemSeams::shared();
    platform::FetchRequest request(entityName_, allItemsPredicate());
    request.setFetchBatchSize(kExportItemsFetchBatch);
    // Without a main list: the store's order.
    if (!seams.sortAsMainList) return exportObjectsOf(context().executeFetchRequest(request));
    if (std::optional<std::vector<platform::ObjectPtr>> listed = mainListRowsOfAllItems()) return std::move(*listed);
    if (std::optional<platform::SortDescriptor> order =
            seams.mainListStoreOrder ? seams.mainListStoreOrder() : std::nullopt) {
        // Works on a copy, so that request stays unsorted for the fallback below.
        platform::FetchRequest ordered = request;
        ordered.setSortDescriptors({*order});
        std::vector<platform::ManagedObjectPtr> items = context().executeFetchRequest(ordered);
        // The store puts an item without a value first in its order, the list last: such items are sorted as the
        // list sorts.
        const platform::ManagedObjectPtr* first =
            items.empty() ? nullptr : (order->ascending() ? &items.front() : &items.back());
        // Items without a value gather at one end, the front when ascending and the back when
        // descending, so looking at that one item tells whether there are any. An empty result has
        // no such item and is returned as it is.
        if (!first || !(*first)->valueForKey(order->key()).isNull()) return exportObjectsOf(std::move(items));
    }
    std::vector<platform::ObjectPtr> items = exportObjectsOf(context().executeFetchRequest(request));
    seams.sortAsMainList(items);
    return items;
}

std::vector<platform::ObjectPtr> CBExportItems::orderedItems(
    int64_t allSelectedRadioStatus, const std::optional<std::vector<platform::SortDescriptor>>& sort, size_t limit) {
    std::vector<platform::ObjectPtr> items;
    if (allSelectedRadioStatus == 1) {
        for (const platform::ObjectPtr& object : selection())
            if (dynamic_cast<CBCollectible*>(object.get())) items.push_back(object);
        // Sorted before it is cut: the preview shows the lines the export begins with.
        if (sort) platform::sortObjects(items, *sort);
    } else if (!sort) {
        // Takes no limit: the whole order is made and cut at the end.
        items = allItemsInMainListOrder();
    } else {
        // Here the store does both the sorting and the cutting.
        platform::FetchRequest request(entityName_, allItemsPredicate(), *sort, limit);
        request.setFetchBatchSize(kExportItemsFetchBatch);
        items = exportObjectsOf(context().executeFetchRequest(request));
    }
    // A limit of 0 keeps everything. With a limit of 20, 31 items become 20 while 12 stay 12;
    // without the size test resize would fill up with null pointers.
    if (limit > 0 && items.size() > limit) items.resize(limit);
    return items;
}

std::vector<platform::ManagedObjectID> CBExportItems::itemIDsToExport(
    int64_t allSelectedRadioStatus, const std::optional<std::vector<platform::SortDescriptor>>& sort) {
    std::vector<platform::ManagedObjectID> ids;
    // Unsaved items are dropped after the ordering, so the saved ones keep their relative order.
    for (const platform::ObjectPtr& object : orderedItems(allSelectedRadioStatus, sort, 0))
        if (auto* item = dynamic_cast<platform::ManagedObject*>(object.get());
            item && !item->objectID().isTemporaryID())
            ids.push_back(item->objectID());
    return ids;
}

std::vector<platform::ManagedObjectPtr> CBExportItems::itemsToPreview(
    int64_t allSelectedRadioStatus, const std::optional<std::vector<platform::SortDescriptor>>& sort, size_t limit) {
    std::vector<platform::ManagedObjectPtr> items;
    for (const platform::ObjectPtr& object : orderedItems(allSelectedRadioStatus, sort, limit))
        if (auto item = std::dynamic_pointer_cast<platform::ManagedObject>(object)) items.push_back(std::move(item));
    return items;
}

// The result can be shorter than the input, so positions need not correspond: five entries with
// one null and one unsaved give three identifiers.
std::vector<platform::ManagedObjectID> CBExportItems::identifiers(
    const std::vector<platform::ManagedObjectPtr>& items) {
    std::vector<platform::ManagedObjectID> ids;
    for (const platform::ManagedObjectPtr& item : items)
        if (item && !item->objectID().isTemporaryID()) ids.push_back(item->objectID());
    return ids;
}

}  // namespace trovex
