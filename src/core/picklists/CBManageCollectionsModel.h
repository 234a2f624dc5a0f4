#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/model/CBCollection.h"

namespace trovex {

class CBDocument;

// The collections manager without its window: the collections in rank order, adding, renaming, reordering and
// removing them. Every change is saved at once in the document's main context; save and fetch errors go to the
// debug log and the list is read again from the store. After every removal the ranks are renumbered 0 … n − 1,
// so a new collection never shares a rank. Main thread only.
class CBManageCollectionsModel {
public:
    using CollectionPtr = std::shared_ptr<CBCollection>;

    explicit CBManageCollectionsModel(CBDocument& document) : document_(document) {}

    // Reads every collection sorted by rank (empty when the fetch fails).
    void initCollections();
    const std::vector<CollectionPtr>& collectionsArray() const { return collectionsArray_; }
    // A row's text: "<title> (<number of items>)"; empty outside the list.
    std::string titleForRow(int64_t row) const;
    CollectionPtr collectionAt(int64_t row) const;

    // Gives the collections ranks 0, 1, 2 … in rank order (the caller saves).
    void rerankCollections();

    // A collection "New Collection" at the end, saved; the list is read again. Null when it cannot be made.
    CollectionPtr addCollection();
    // Stores the title and saves. Blank titles are refused (false).
    bool renameCollection(CBCollection& collection, const std::string& title);

    // What Remove does with the collection at row.
    enum class RemoveStep {
        Nothing,      // the last collection, or no row
        Removed,      // it held no items: deleted and saved
        AskWhatToDo,  // it holds items: the remove panel decides (collectibleToBeRemoved is set)
    };
    RemoveStep removeCollection(int64_t row);
    const CollectionPtr& collectibleToBeRemoved() const { return collectibleToBeRemoved_; }

    // The remove panel's texts, with the item kind's plural in lower case.
    std::string removeQuestion() const;
    std::string removeAllTitle() const;
    std::string moveAllTitle() const;
    // The combo box's entries: every collection's title in list order (the one being removed included).
    std::vector<std::string> moveTargetTitles() const;

    // The remove panel's OK: removeAll deletes the items (each recorded as deleted for the cloud sync, as the
    // document's remove command does) and the collection; otherwise the items move to the collection at
    // moveTarget, which must be another one (else nothing is removed). Either way the main window reloads its
    // list. True when the collection went.
    bool removePanelOK(bool removeAll, int64_t moveTarget);
    void removePanelCancel() { collectibleToBeRemoved_.reset(); }

    // A drag of the row at index from dropped at row: the collection moves there, ranks follow the list, saved.
    void dropRow(int64_t from, int64_t row);

private:
    // Saves the main context; a failure is told to the person.
    [[nodiscard]] bool save();
    // Counts the collections' items for the rows, without reading the items where the store can count them.
    void countItems();
    size_t itemCount(const CBCollection& collection) const;
    CBDocument& document_;
    std::vector<CollectionPtr> collectionsArray_;
    // Items per collection by the collection's saved key, as the store counts them; nullopt: count the lists.
    std::optional<std::unordered_map<int64_t, size_t>> savedItemCounts_;
    CollectionPtr collectibleToBeRemoved_;
};

}  // namespace trovex
