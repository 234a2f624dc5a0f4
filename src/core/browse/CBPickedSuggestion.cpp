/*
 * Turns a picked suggestion into either a selection or a text search. The stored search field
 * decides whether the id stands for a pick-list value or for an item; the matching items are then
 * collected, put into the list's order and reduced to the first one. That item goes to the window,
 * through its folder when the list is grouped, and onto the document's list of items to select.
 * Folder ids are compared as decimal text throughout, with "0" standing for the folder without a
 * value.
 */
#include "core/browse/CBPickedSuggestion.h"

#include "core/browse/CBMainWindowView.h"
#include "core/browse/CBQuickSearch.h"
#include "core/document/CBApplicationDelegate.h"
#include "core/document/CBDocument.h"
#include "core/model/CBFolder.h"
#include "core/model/CBItem.h"
#include "core/model/CBUserDefinedField.h"
#include "core/model/CBUserDefinedLookupItem.h"
#include "core/model/CBUserDefinedValue.h"
#include "platform/KeyValueCoding.h"
#include "platform/Predicate.h"
#include "platform/Timer.h"
#include "platform/store/FetchRequest.h"
#include "platform/store/ManagedObjectContext.h"

namespace trovex {

using platform::ManagedObjectPtr;
using platform::Predicate;
using platform::Value;

namespace {

using CBQuickSearchKeys::kSortStringMarker;
using CBQuickSearchKeys::kUserDefinedMarker;
// Marks a folder record's key path that leads to a user-defined field; without it the rest is the
// field's MetaKey.
constexpr std::string_view kItemsMarker = "UDFItemsxUDFx";

// Erases all occurrences, searching from the start again after each one. The marker must not be
// empty: an empty one is found at 0 forever and the loop would not end.
std::string without(std::string text, std::string_view marker) {
    for (size_t at; (at = text.find(marker)) != std::string::npos;) text.erase(at, marker.size());
    return text;
}

// A null id becomes "0", the same text as the "[None]" folder's id.
std::string idText(const Value& id) { return id.isNull() ? "0" : std::to_string(id.integerValue()); }

}  // namespace

CBPickedSuggestion::CBPickedSuggestion(CBDocument& document, CBApplicationDelegate& delegate,
                                       CBQuickSearch& quickSearch, CBMainWindowView& view)
    : document_(document), delegate_(delegate), quickSearch_(quickSearch), view_(view) {}

void CBPickedSuggestion::resultSelected(const std::string& uniqueID, const std::vector<std::string>& structure,
                                        const std::vector<platform::SortDescriptor>& listDescriptors) {
    // No clearing here: the typed text replaces the stored filter directly.
    if (uniqueID.empty()) {
        quickSearch_.executeQuickSearchWithString(quickSearch_.currentSearchString());
        return;
    }
    // Goes first because a filter still running could hide the item or folder selected below. The
    // field's text stays.
    quickSearch_.clearQuickSearch();
    const CBRegistries& registries = delegate_.registries();
    std::string searchKey = document_.applicationPreferenceForKey("kPreferencesQuickSearchField").stringValue();
    if (searchKey.empty()) searchKey = registries.quickSearchAnyFieldColumnKey();
    const bool userDefined = searchKey.find(kUserDefinedMarker) != std::string::npos;
    // A non-empty entity means the suggestions are pick-list values, so the id is looked up there;
    // an empty one means the id belongs to an item.
    std::string entity =
        userDefined
            ? registries.editLookupItemMetadataForKey(without(searchKey, kSortStringMarker)).entityName.value_or("")
            : registries.quickSearchFieldsMetadataForColumnKey(searchKey).lookupEntityName.value_or("");
    const int64_t id = Value(uniqueID).integerValue();
    ManagedObjectPtr value;
    std::vector<Value> items;
    if (auto context = document_.managedObjectContext()) {
        if (!entity.empty()) {
            // The id is that of the value's name record, hence the path through ItemDelegate
            // instead of the value's own UniqueID.
            auto found = context->executeFetchRequest(
                platform::FetchRequest(entity, Predicate::parse("ItemDelegate.UniqueID == %ld", {Value(id)})));
            if (!found.empty()) {
                value = found.front();
                Value linked = platform::valueForKey(Value(value), "collectibles");
                if (linked.isArray()) items = linked.array();
            }
        } else {
            // Items are matched in memory among the document's root objects, without a fetch.
            auto match = *Predicate::parse("UniqueID == %ld", {Value(id)});
            for (const ManagedObjectPtr& item : document_.allRootObjects())
                if (match.evaluate(Value(item))) items.emplace_back(item);
        }
    }
    // Sorted like the list, so that the front item is the one that comes first there.
    platform::sortValues(items, listDescriptors);
    ManagedObjectPtr first = items.empty() ? nullptr : items.front().objectAs<platform::ManagedObject>();
    std::string groupingKey = structure.empty() ? std::string() : structure.front();
    // A user-defined grouping is given by field name, while the search field is stored as a
    // MetaKey; translating it makes the two comparable below.
    if (userDefined && !groupingKey.empty())
        if (auto field = delegate_.findUserDefinedFieldByFieldName(groupingKey)) groupingKey = field->metaKey();

    // Either an item was picked or nothing was found. In the latter case nothing is selected.
    if (!value) {
        if (first && structure.empty()) document_.lastCollectiblesToSelect().push_back(first);
        if (first && !structure.empty()) selectFolderByCollectible(groupingKey, first, nullptr);
    } else if (!structure.empty() && groupingKey == searchKey) {
        // A value that no item uses leaves the selection alone.
        if (first) selectFolderByCollectible(groupingKey, first, value);
    } else {
        std::string name = platform::valueForKey(Value(value), "DisplayName").stringValue();
        if (!name.empty()) quickSearch_.executeQuickSearchWithString(name);
    }
    // The callback captures the view and not this object, so it doesn't depend on this object's
    // lifetime; the view must still exist when the timer fires.
    CBMainWindowView* view = &view_;
    platform::Timer::scheduled(0.2, false, [view] { view->restoreSelection(); });
}

void CBPickedSuggestion::selectFolderByCollectible(const std::string& groupingKey, const ManagedObjectPtr& item,
                                                   const ManagedObjectPtr& value) {
    // Folders inside the list: the item is found below them. An ungrouped list has no folder to select.
    if (view_.listShowsFolderRows())
        view_.selectItem(item);
    else if (groupingKey.empty())
        view_.selectItem(nullptr);
    else
        view_.selectFolderByID(folderIDForCollectible(groupingKey, item, value));
    // Noted in all three cases, even where the window was told to select nothing.
    document_.lastCollectiblesToSelect().push_back(item);
}

std::string CBPickedSuggestion::folderIDForCollectible(const std::string& groupingKey, const ManagedObjectPtr& item,
                                                       const ManagedObjectPtr& value) const {
    // A known value is the folder itself, so the grouping record isn't needed.
    if (value) return idText(platform::valueForKey(Value(value), "UniqueID"));
    CBFolderMetadata record = delegate_.registries().folderMetadataForKey(groupingKey);
    if (CBFolderMetadataIsNull(record) || !item) return "0";
    std::string path = record.lookupItemsKeyPath.value_or("");
    if (path.find(kItemsMarker) == std::string::npos) {
        Value ids = platform::valueForKey(platform::valueForKeyPath(Value(item), path), "UniqueID");
        // A path through a to-many relation gives several ids and the last one counts: 4 and 9
        // give "9".
        if (ids.isArray()) return ids.array().empty() ? "0" : idText(ids.array().back());
        return ids.isNumber() ? idText(ids) : "0";
    }
    auto field = delegate_.findUserDefinedFieldByMetaKey(without(path, kItemsMarker));
    auto* owner = dynamic_cast<CBItem*>(item.get());
    // Field types other than 1 and 6 have no lookup item to stand for a folder here, so they end
    // in "0".
    if (!field || !owner || (field->fieldType() != 1 && field->fieldType() != 6)) return "0";
    CBUserDefinedValue* stored = owner->getUserDefinedValueForField(*field);
    auto lookup = stored ? stored->getUserDefinedLookupItem() : nullptr;
    return lookup ? idText(platform::valueForKey(Value(lookup), "UniqueID")) : "0";
}

std::optional<size_t> CBPickedSuggestion::getFolderByID(const std::vector<const CBFolder*>& panelRows,
                                                        const std::string& id) {
    for (size_t i = 0; i < panelRows.size(); ++i) {
        const CBFolder* folder = panelRows[i];
        if (!folder) continue;
        if (id == "0" && folder->folderTitle() == std::optional<std::string>("[None]")) return i;
        // A folder without a UniqueID must be skipped before idText, which would turn the null
        // into "0" and match it wrongly.
        Value uid = platform::valueForKey(folder->folderItem(), "UniqueID");
        if (!uid.isNull() && idText(uid) == id) return i;
    }
    return std::nullopt;
}

}  // namespace trovex
