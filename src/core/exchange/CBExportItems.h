#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Predicate.h"
#include "platform/SortDescriptor.h"
#include "platform/store/ManagedObject.h"
#include "platform/store/ManagedObjectID.h"

namespace trovex {

class CBDocument;
namespace platform {
class ManagedObjectContext;
}

// The items an export window offers (main thread): all items, or the main list's selection, with the radio titles
// that count them. Identifiers only leave the main thread.
class CBExportItems {
public:
    // What "all" stands for: the items of the collection the main window shows (the file exports), or every item
    // of the database (the phone, whose collection a replace makes exactly what is sent).
    enum class Scope { CurrentCollection, WholeDatabase };
    explicit CBExportItems(CBDocument& document, Scope scope = Scope::CurrentCollection);

    // "All Movies (31)": the items "all" stands for.
    std::string allItemsString();
    // "Selected Movies (3)" when the last selected row is an item; otherwise "(0)".
    std::string selectedItemsString() const;
    bool selectedItemsEnabled() const;
    // 1 when the selection holds more than one row and the last is an item, else 0.
    int64_t initialAllSelectedRadioStatus() const;

    // The items, saved ones only: the selection in its order (1), or the collection's items (0) in the store's
    // order, read as identifiers without making the items where the store can answer.
    std::vector<platform::ManagedObjectID> collectiblesToExport(int64_t allSelectedRadioStatus);
    size_t allItemsCount();
    // The text export's items in the order it writes them: the selection (sorted by sort when given) or the
    // collection's items, sorted by sort or else in the main list's order. Saved items only, as identifiers: the
    // export reads them a chunk at a time, and where the main list or the store can tell their order none of them
    // is read here.
    std::vector<platform::ManagedObjectID> itemIDsToExport(
        int64_t allSelectedRadioStatus, const std::optional<std::vector<platform::SortDescriptor>>& sort);
    // The first limit of those items (unsaved ones among them), for the preview: only those are read.
    std::vector<platform::ManagedObjectPtr> itemsToPreview(
        int64_t allSelectedRadioStatus, const std::optional<std::vector<platform::SortDescriptor>>& sort, size_t limit);
    static std::vector<platform::ManagedObjectID> identifiers(const std::vector<platform::ManagedObjectPtr>& items);

private:
    std::vector<platform::ManagedObjectID> selectedIDs() const;
    std::optional<platform::Predicate> allItemsPredicate() const;
    // The items in the text export's order, at most limit of them (0: all); those the store hands over in order
    // come as faults, read a batch at a time when first used.
    std::vector<platform::ObjectPtr> orderedItems(int64_t allSelectedRadioStatus,
                                                  const std::optional<std::vector<platform::SortDescriptor>>& sort,
                                                  size_t limit);
    // Every item "all" stands for, in the main list's order: its rows when they are those items, else the store's
    // order where it is the list's, else sorted in memory as the list sorts.
    std::vector<platform::ObjectPtr> allItemsInMainListOrder();
    // The main list's rows, already in its order, when they are exactly the saved items "all" stands for.
    std::optional<std::vector<platform::ObjectPtr>> mainListRowsOfAllItems();
    platform::ManagedObjectContext& context();

    CBDocument& document_;
    std::string collectiblesName_;
    std::string entityName_;
    Scope scope_;
};

}  // namespace trovex
