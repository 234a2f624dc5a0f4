/*
 * Keeps a document's collections as rows ordered by rank and carries out adding, renaming,
 * removing and reordering them. Row numbers index collectionsArray_, so they hold only until
 * initCollections fetches the list again, which each completed change does after saving. Removing
 * a collection that has items takes two calls: removeCollection remembers it and asks, and
 * removePanelOK then deletes or moves the items. The item counts are taken together with the list
 * and serve both the row titles and the choice between those two ways.
 */
#include "core/picklists/CBManageCollectionsModel.h"

#include <algorithm>
#include <cctype>

#include "core/document/CBApplication.h"
#include "core/document/CBApplicationDelegate.h"
#include "core/document/CBDocument.h"
#include "core/document/CBFailureAlerts.h"
#include "core/document/CBSubsystemSeams.h"
#include "core/model/CBArray.h"
#include "core/model/CBCollectible.h"
#include "core/model/CBString.h"
#include "core/support/CBDebugger.h"
#include "platform/NotificationCenter.h"
#include "platform/store/ManagedObjectContext.h"

namespace trovex {

using platform::Value;

namespace {

// Reads through the context instead of collectionsArray_, so callers can use it while that list is
// out of date. A failed fetch is logged and gives an empty list.
std::vector<CBManageCollectionsModel::CollectionPtr> collectionsByRank(platform::ManagedObjectContext& context) {
    platform::StoreError error;
    auto found = context.executeFetchRequest(
        platform::FetchRequest("Collection", std::nullopt, {platform::SortDescriptor("rank", true)}), &error);
    std::vector<CBManageCollectionsModel::CollectionPtr> out;
    if (error.code != platform::StoreError::None) {
        CB_DEBUG("Fetch error: " + error.message);
        return out;
    }
    for (const platform::ManagedObjectPtr& object : found)
        if (auto collection = std::dynamic_pointer_cast<CBCollection>(object)) out.push_back(collection);
    return out;
}

void postDeterminedSyncStatus() {
    platform::NotificationCenter::defaultCenter().postNotificationName(CBCollectible::kDeterminedSyncStatus,
                                                                       Value(int64_t{0}));
}

}  // namespace

void CBManageCollectionsModel::initCollections() {
    auto context = document_.managedObjectContext();
    collectionsArray_ = context ? collectionsByRank(*context) : std::vector<CollectionPtr>{};
    countItems();
}

void CBManageCollectionsModel::countItems() {
    // Cleared first, so that when there is no context, entity or relationship no old counts remain
    // and itemCount falls back to the collections' own lists.
    savedItemCounts_.reset();
    auto context = document_.managedObjectContext();
    const platform::EntityDescription* entity = context ? context->model().entity("Collection") : nullptr;
    const platform::RelationshipDescription* items = entity ? entity->relationship("kollectibles") : nullptr;
    // Counted by the store for every collection at once when it holds what the context holds; otherwise each
    // row counts its collection's list.
    if (items) savedItemCounts_ = context->savedListSizes(*items);
}

size_t CBManageCollectionsModel::itemCount(const CBCollection& collection) const {
    if (!savedItemCounts_) return collection.kollectibles().size();
    auto it = savedItemCounts_->find(collection.savedKey());
    // With store counts at hand, a collection that has no entry among them is taken as empty.
    return it == savedItemCounts_->end() ? 0 : it->second;
}

CBManageCollectionsModel::CollectionPtr CBManageCollectionsModel::collectionAt(int64_t row) const {
    // The sign is tested before the cast, because a negative row such as -1 would become a huge
    // index.
    if (row < 0 || row >= static_cast<int64_t>(collectionsArray_.size())) return nullptr;
    return collectionsArray_[static_cast<size_t>(row)];
}

std::string CBManageCollectionsModel::titleForRow(int64_t row) const {
    CollectionPtr collection = collectionAt(row);
    if (!collection) return {};
    // A collection titled "Shelf" with 12 items reads "Shelf (12)".
    return collection->title() + " (" + std::to_string(itemCount(*collection)) + ")";
}

void CBManageCollectionsModel::rerankCollections() {
    auto context = document_.managedObjectContext();
    if (!context) return;
    std::vector<Value> ordered;
    // During a removal collectionsArray_ still contains the deleted collection, so the order is
    // fetched afresh. Sorting by the old ranks keeps the remaining collections in their order
    // while they are renumbered.
    for (const CollectionPtr& collection : collectionsByRank(*context)) ordered.emplace_back(collection);
    CBArray::reassignRankToObjectsAtKeyPath(ordered, "rank", 0);
    CB_DEBUG("initCollections - done");
}

bool CBManageCollectionsModel::save() { return CBFailureAlerts::saveMainContext(document_); }

CBManageCollectionsModel::CollectionPtr CBManageCollectionsModel::addCollection() {
    auto context = document_.managedObjectContext();
    if (!context) return nullptr;
    // Counted before the new object exists, so it cannot count itself. With three collections
    // ranked 0 to 2 the new one gets 3 and sorts last.
    int64_t rank = static_cast<int64_t>(collectionsByRank(*context).size());
    auto made = std::dynamic_pointer_cast<CBCollection>(CBItem::newObjectWithEntityName("Collection", context.get()));
    if (!made) return nullptr;
    made->setTitle("New Collection");
    made->setRank(rank);
    (void)save();
    // Runs whether or not the save succeeded, and the new collection is returned in both cases.
    initCollections();
    return made;
}

bool CBManageCollectionsModel::renameCollection(CBCollection& collection, const std::string& title) {
    // False means only that the title was blank and nothing changed; a failed save still returns
    // true.
    if (CBString::isBlank(title)) return false;
    collection.setTitle(title);
    (void)save();
    initCollections();
    return true;
}

CBManageCollectionsModel::RemoveStep CBManageCollectionsModel::removeCollection(int64_t row) {
    // The last collection is never removed.
    if (collectionsArray_.size() < 2) return RemoveStep::Nothing;
    CollectionPtr collection = collectionAt(row);
    if (!collection) return RemoveStep::Nothing;
    if (itemCount(*collection) > 0) {
        // Nothing is deleted yet: the collection waits here until removePanelOK takes it.
        collectibleToBeRemoved_ = collection;
        return RemoveStep::AskWhatToDo;
    }
    document_.managedObjectContext()->deleteObject(*collection);
    // One alert is enough: a failed first save leaves the new ranks pending for the next one.
    bool saved = save();
    // Has to follow the deletion, so that the ranks are given out among the collections that stay.
    rerankCollections();
    if (saved) (void)save();
    initCollections();
    return RemoveStep::Removed;
}

namespace {
std::string lowerPlural(CBDocument& document) {
    CBApplicationDelegate* delegate = document.application().delegate();
    std::string plural = delegate ? delegate->collectiblesName() : std::string("items");
    // std::tolower is undefined for negative values other than EOF, so each byte passes through
    // unsigned char, which matters for names with non-ASCII bytes.
    std::transform(plural.begin(), plural.end(), plural.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return plural;
}
}  // namespace

std::string CBManageCollectionsModel::removeQuestion() const {
    return "What would you like to do with the " + lowerPlural(document_) + " from this collection?";
}

std::string CBManageCollectionsModel::removeAllTitle() const { return "Remove all " + lowerPlural(document_); }

std::string CBManageCollectionsModel::moveAllTitle() const { return "Move all " + lowerPlural(document_) + " to:"; }

std::vector<std::string> CBManageCollectionsModel::moveTargetTitles() const {
    std::vector<std::string> titles;
    // One title per row in row order, including the collection being removed, so a position in
    // this list can serve as moveTarget in removePanelOK.
    for (const CollectionPtr& collection : collectionsArray_) titles.push_back(collection->title());
    return titles;
}

bool CBManageCollectionsModel::removePanelOK(bool removeAll, int64_t moveTarget) {
    // Taken out of the member before anything else, so the pending removal ends whatever the
    // answer is, and a second call finds nothing to remove.
    CollectionPtr removed = std::move(collectibleToBeRemoved_);
    collectibleToBeRemoved_.reset();
    auto context = document_.managedObjectContext();
    bool done = false;
    std::vector<std::string> deletedHashes;
    if (removed && context) {
        // Looked up while collectionsArray_ still has the rows the titles were listed from;
        // initCollections below replaces them.
        CollectionPtr target = collectionAt(moveTarget);
        if (removeAll) {
            for (CBCollectible* item : removed->kollectibles()) {
                // The hash is read before the item is deleted. Items with an empty hash are
                // deleted too but add nothing to the list.
                if (std::string hash = item->connectHash(); !hash.empty()) deletedHashes.push_back(std::move(hash));
                context->deleteObject(*item);
                postDeterminedSyncStatus();
            }
            done = true;
        } else if (target && target != removed) {
            // Reached only with a target other than the removed collection. Choosing that
            // collection itself or a row out of range leaves done false, and nothing is deleted.
            for (CBCollectible* item : removed->kollectibles()) item->moveToCollection(target.get());
            for (CBCollectible* item : target->kollectibles()) {
                item->updateLastEditDate();
                postDeterminedSyncStatus();
            }
            done = true;
        }
        if (done) {
            // The collection goes only after its items have been deleted or moved.
            context->deleteObject(*removed);
            // Recorded with the deletion, like the document's own remove command does, so that a later save
            // writing it after a failed one still has the cloud delete them rather than bring them back.
            document_.addDeletedCollectibles(std::move(deletedHashes));
            bool saved = save();
            rerankCollections();
            if (saved) (void)save();
        }
    }
    // Done even when nothing was removed, so the rows and the outline view are refreshed after
    // every answer.
    initCollections();
    if (const auto& reload = CBSubsystemSeams::shared().reloadOutlineView) reload();
    // Tells whether the removal was carried out in the context, not whether it was saved.
    return done;
}

// Here row is the gap the collection is dropped into, counted before it is taken out, while from
// is the row it had. An invalid from changes nothing, whereas an invalid row is brought into
// range.
void CBManageCollectionsModel::dropRow(int64_t from, int64_t row) {
    if (from < 0 || from >= static_cast<int64_t>(collectionsArray_.size())) return;
    CollectionPtr moved = collectionsArray_[static_cast<size_t>(from)];
    collectionsArray_.erase(collectionsArray_.begin() + from);
    // Taking out an earlier row shifts the gap down by one. In A B C D, moving row 0 to gap 3
    // inserts at 2 and gives B C A D; moving row 3 to gap 1 inserts at 1 and gives A D B C.
    int64_t at = from < row ? row - 1 : row;
    // The size is the one after the erase, so the upper bound is the end of the list, where insert
    // is still valid.
    at = std::clamp<int64_t>(at, 0, static_cast<int64_t>(collectionsArray_.size()));
    collectionsArray_.insert(collectionsArray_.begin() + at, moved);
    std::vector<Value> ordered(collectionsArray_.begin(), collectionsArray_.end());
    // The new order exists only in collectionsArray_ until the ranks are written. They must be set
    // before initCollections, which sorts by rank and would otherwise bring the old order back.
    CBArray::reassignRankToObjectsAtKeyPath(ordered, "rank", 0);
    (void)save();
    initCollections();
}

}  // namespace trovex
