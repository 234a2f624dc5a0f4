/*
 * Keeps the state behind a window that edits lists of lookup values: the kinds, the rows of the
 * shown kind, and their filter, sort order and selection. reloadMainTableWithFolderKey fetches a
 * kind's values into proxyContentArray_, and rearrangeObjects derives arranged_ from it and tells
 * the view. The kind last shown lives in the user defaults, where currentKey reads it. When a
 * value changes, markItemsOfValue refreshes the items that use it and notes them in changedItems_,
 * and windowWillClose rebuilds their transients once at the end.
 */
#include "core/picklists/CBLookupItemList.h"

#include <algorithm>
#include <cstdio>
#include <unordered_set>

#include "core/document/CBApplication.h"
#include "core/document/CBApplicationDelegate.h"
#include "core/document/CBDocument.h"
#include "core/document/CBFailureAlerts.h"
#include "core/model/CBCollectible.h"
#include "core/model/CBItem.h"
#include "core/model/CBNamedItem.h"
#include "core/model/CBUserDefinedField.h"
#include "core/model/CBUserDefinedValue.h"
#include "core/picklists/CBLookupItemUsageCounts.h"
#include "core/support/CBDebugger.h"
#include "core/support/CBMessageService.h"
#include "platform/UndoManager.h"
#include "platform/UserDefaults.h"
#include "platform/store/EntityDescription.h"
#include "platform/store/FetchRequest.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/ManagedObjectModel.h"
#include "platform/store/RelationshipDescription.h"

namespace trovex {

using platform::ManagedObject;
using platform::ManagedObjectPtr;
using platform::Value;

namespace lookuplist {

constexpr const char* kLastOpened = "kPreferencesLastOpenedEditLookup";
constexpr const char* kSortKey = "kPreferencesLastOpenedEditLookupSortKey";
constexpr const char* kSortOrder = "kPreferencesLastOpenedEditLookupSortKeyOrder";
constexpr const char* kFavourites = "kPreferencesLookupListFavorites";

platform::UserDefaults& defaults() { return platform::UserDefaults::standard(); }

// Positions count from 1, so the first column's width is under "lookuplistcolumn_1". The key holds
// no kind, which means that all lists share the width of a position.
std::string columnWidthKey(size_t position) { return "lookuplistcolumn_" + std::to_string(position); }

std::string itemsText(size_t count) { return std::to_string(count) + " items"; }

int caseInsensitiveCompare(const std::string& a, const std::string& b) {
    return platform::compareTextsAs(platform::SortDescriptor::Kind::CaseInsensitive, a, b);
}

// The relations through which an item uses a value directly (the items marked for the sync with it).
constexpr const char* kRelatedCollectibleKeys[] = {"Collectibles", "BaseBookCollectibles", "Books", "Comics", "Movies",
                                                   "Albums"};

// A key path may yield one object, an array or arrays within arrays. The recursion flattens them
// into one list, and a null or a plain value adds nothing.
void appendObjects(const Value& value, std::vector<ManagedObject*>& out) {
    if (value.isArray()) {
        for (const Value& v : value.array()) appendObjects(v, out);
    } else if (value.isObject()) {
        if (auto* object = dynamic_cast<ManagedObject*>(value.object().get())) out.push_back(object);
    }
}

// The first occurrence stays and the order is kept: A, B, A becomes A, B.
void dedupe(std::vector<ManagedObject*>& objects) {
    std::unordered_set<ManagedObject*> seen;
    seen.reserve(objects.size());
    std::erase_if(objects, [&seen](ManagedObject* o) { return !seen.insert(o).second; });
}

void setDirty(ManagedObject* object) {
    if (auto* collectible = dynamic_cast<CBCollectible*>(object)) collectible->setDirty(true);
}

}  // namespace lookuplist

using namespace lookuplist;

CBLookupItemList::CBLookupItemList(std::shared_ptr<CBLookupItemListView> view) : view_(std::move(view)) {}

CBLookupItemList::~CBLookupItemList() {
    if (searchTimer_) searchTimer_->invalidate();
    if (openTimer_) openTimer_->invalidate();
}

// Borrowed from the document and null without one, so callers have to test it.
platform::ManagedObjectContext* CBLookupItemList::context() const {
    return rootDocument() ? rootDocument()->managedObjectContext().get() : nullptr;
}

CBApplicationDelegate* CBLookupItemList::delegate() const {
    if (rootDocument()) return rootDocument()->application().delegate();
    return CBApplicationDelegate::shared();
}

bool CBLookupItemList::mainOKButtonClicked() {
    CBDocument* document = rootDocument();
    return document && CBFailureAlerts::saveDocument(*document);
}

void CBLookupItemList::openOptionsClicked() {
    if (CBApplicationDelegate* d = delegate()) d->showPreferences();
}

// ---------------------------------------------------------------------------------------------------------------
// Kinds

bool CBLookupItemList::isUserDefinedKey(std::string_view key) { return key.find("UDFxUDFx") != std::string::npos; }

// "dfGenre" becomes "Genre", and "Genre" stays as it is. Callers that need the prefix put "df" in
// front of this result, which gives the same key from either form.
std::string CBLookupItemList::metaKeyFromKey(std::string_view key) {
    return std::string(key.substr(0, 2) == "df" ? key.substr(2) : key);
}

// The key is tried as a metadata key first and as the list's own key second, so callers may pass
// either. No delegate, an empty key or an unknown one gives the null record, which callers test
// for.
CBEditLookupMetadata CBLookupItemList::metadataForKey(std::string_view key) const {
    CBApplicationDelegate* d = delegate();
    if (!d || key.empty()) return CBEditLookupMetadataNull;
    CBEditLookupMetadata m = d->registries().editLookupItemMetadataForMetadataKey(key);
    if (CBEditLookupMetadataIsNull(m)) m = d->registries().editLookupItemMetadataForKey(key);
    return m;
}

std::string CBLookupItemList::kindName(std::string_view key) const {
    CBEditLookupMetadata m = metadataForKey(key);
    if (CBEditLookupMetadataIsNull(m)) return {};
    if (isUserDefinedKey(key) && delegate()) return delegate()->lookupItemFieldNameFromUDF("df" + metaKeyFromKey(key));
    return m.displayName;
}

std::string CBLookupItemList::currentKey() const { return defaults().stringForKey(kLastOpened).value_or(""); }

void CBLookupItemList::loadKinds() {
    CBApplicationDelegate* d = delegate();
    if (!d) return;
    Value favourites = rootDocument() ? rootDocument()->applicationPreferenceForKey(kFavourites) : Value();
    auto isFavourite = [&](const std::string& key) {
        // Without a stored array of favourites no kind counts as one, and all of them go to
        // otherFields_.
        if (!favourites.isArray()) return false;
        for (const Value& v : favourites.array())
            if (v.stringValue() == key) return true;
        return false;
    };
    mainFields_.clear();
    otherFields_.clear();
    std::vector<std::string> keys = d->registries().editLookupItems();
    for (const std::string& key : d->registries().udfEditLookupItems()) keys.push_back(key);
    for (const std::string& key : keys) (isFavourite(key) ? mainFields_ : otherFields_).push_back(key);
    // At opening a user-defined list sorts by its field's name.
    auto byName = [this](const std::string& a, const std::string& b) {
        auto shown = [this](const std::string& k) {
            return isUserDefinedKey(k) && delegate() ? delegate()->lookupItemFieldNameFromUDF("df" + metaKeyFromKey(k))
                                                     : k;
        };
        return caseInsensitiveCompare(shown(a), shown(b)) < 0;
    };
    std::stable_sort(mainFields_.begin(), mainFields_.end(), byName);
    std::stable_sort(otherFields_.begin(), otherFields_.end(), byName);
}

// Compares the bare keys, unlike loadKinds, which places a user-defined list by its field's name.
void CBLookupItemList::sortKinds() {
    auto byKey = [](const std::string& a, const std::string& b) { return caseInsensitiveCompare(a, b) < 0; };
    std::stable_sort(mainFields_.begin(), mainFields_.end(), byKey);
    std::stable_sort(otherFields_.begin(), otherFields_.end(), byKey);
}

void CBLookupItemList::moveKinds(const std::vector<std::string>& keys, bool toFavourites) {
    std::vector<std::string>& from = toFavourites ? otherFields_ : mainFields_;
    std::vector<std::string>& to = toFavourites ? mainFields_ : otherFields_;
    for (const std::string& key : keys) {
        auto at = std::find(from.begin(), from.end(), key);
        // A key that is not in the source list is passed over, so asking twice for the same move
        // cannot list a kind twice.
        if (at == from.end()) continue;
        from.erase(at);
        to.push_back(key);
    }
    sortKinds();
    view_->kindsChanged();
}

void CBLookupItemList::selectFieldFromKey(const std::string& key) {
    std::string k = key;
    CBEditLookupMetadata m = metadataForKey(k);
    if (CBEditLookupMetadataIsNull(m)) {
        k.clear();
    } else {
        listLabel_ = kindName(k) + " List";
        view_->labelsChanged();
    }
    // Choosing the kind already shown costs no fetch. An unknown key has become empty by now; it
    // clears the remembered kind, and the reload then returns without touching the rows.
    if (k == currentKey()) return;
    defaults().setObject(Value(k), kLastOpened);
    reloadMainTableWithFolderKey(k);
}

bool CBLookupItemList::reloadMainTableWithFolderKey(const std::string& key) {
    CBEditLookupMetadata m = metadataForKey(key);
    platform::ManagedObjectContext* ctx = context();
    // Tested before anything is changed, so a false result leaves the earlier list and the
    // remembered kind as they were.
    if (CBEditLookupMetadataIsNull(m) || !m.entityName || !ctx) {
        CB_DEBUG("Error, metadata is NULL");
        return false;
    }
    defaults().setObject(Value(key), kLastOpened);
    std::optional<platform::Predicate> predicate;
    // Narrows the fetch to the values of one user-defined field; FieldMetaKey is compared with the
    // key without its "df" prefix.
    if (isUserDefinedKey(key))
        predicate = platform::Predicate::parse("FieldMetaKey = %@", {Value(metaKeyFromKey(key))});
    platform::StoreError error;
    platform::FetchRequest request(*m.entityName, predicate);
    // The table sorts on every row's name: the name rows are read for all at once, not one by one as the sort
    // meets them.
    const platform::EntityDescription* entity = ctx->model().entity(*m.entityName);
    const platform::RelationshipDescription* names = entity ? entity->relationship("Delegate") : nullptr;
    if (names && names->isToOne()) request.setRelationshipKeyPathsForPrefetching({"Delegate"});
    std::vector<ManagedObjectPtr> fetched = ctx->executeFetchRequest(request, &error);
    setTotal(fetched.size());
    proxyContentArray_.clear();
    proxyContentArray_.reserve(fetched.size());
    // The rows count their values' uses from one read of the store, not one each.
    usageCounts_.reset();
    // The first value serves as a sample for the counts. With no rows, or with values that are no
    // CBNamedItem, usageCounts_ stays null and each row is handed that null.
    if (const auto* sample = fetched.empty() ? nullptr : dynamic_cast<const CBNamedItem*>(fetched.front().get()))
        if (entity) usageCounts_ = CBLookupItemUsageCounts::forValues(*entity, *sample);
    // The objects are moved into their proxies, so the fetched list must not be read after this
    // loop.
    for (ManagedObjectPtr& object : fetched) {
        proxyContentArray_.push_back(CBProxyLookupListItem::proxyLookupListItemWithItem(std::move(object)));
        proxyContentArray_.back()->setUsageCounts(usageCounts_);
    }
    // The selected rows belong to the list just replaced. The view hears of the change from
    // rearrangeObjects below.
    selected_.clear();

    std::string caption;
    // delegate() needs no test here, since metadataForKey gives a record only when there is a
    // delegate.
    if (isUserDefinedKey(key)) {
        caption = delegate()->lookupItemFieldNameFromUDF(m.metadataKey.value_or("df" + metaKeyFromKey(key)));
    } else {
        CBFieldNameMetadata names =
            delegate()->registries().fieldNameMetadataForMetaDataKey(m.metadataKey.value_or(""));
        // A caption from the registry wins over the kind's own display name.
        caption = names.fieldName.value_or(m.displayName);
    }
    titleText_ = "List: " + caption;
    listLabel_ = kindName(key) + " List";

    std::string className = m.className.value_or("");
    std::vector<std::string> titles = CBProxyLookupListItem::editLookupColumns(className);
    std::vector<std::string> keys = CBProxyLookupListItem::editLookupKeys(className);
    columns_.clear();
    // Titles and keys belong together by position, and the shorter list sets the number of
    // columns. A column without a stored width keeps none, and windowWillClose then writes none
    // for it.
    for (size_t i = 0; i < titles.size() && i < keys.size(); ++i) {
        Column column{titles[i], keys[i], std::nullopt};
        Value width = defaults().objectForKey(columnWidthKey(i + 1));
        if (!width.isNull()) column.width = width.doubleValue();
        columns_.push_back(std::move(column));
    }

    std::string sortKey = defaults().stringForKey(kSortKey).value_or("");
    bool ascending = defaults().boolForKey(kSortOrder);
    // The remembered sort key may come from another kind and name a column this one does not have.
    // The list then sorts by SortName, ascending.
    if (sortKey.empty() || std::find(keys.begin(), keys.end(), sortKey) == keys.end()) {
        sortKey = "SortName";
        ascending = true;
    }
    // A single row decides for the whole column whether it is compared as text without regard to
    // case. An empty list counts as not text.
    bool text = !proxyContentArray_.empty() && proxyContentArray_.back()->valueForKey(sortKey).isString();
    sortDescriptors_ = {text ? platform::SortDescriptor(sortKey, ascending, "localizedCaseInsensitiveCompare:")
                             : platform::SortDescriptor(sortKey, ascending)};
    // The view learns of the new columns before rearrangeObjects reports the rows to be shown in
    // them.
    view_->columnsChanged();
    view_->labelsChanged();
    rearrangeObjects();
    return true;
}

// ---------------------------------------------------------------------------------------------------------------
// The value table

void CBLookupItemList::setTotal(size_t count) {
    totalItemText_ = itemsText(count);
    view_->labelsChanged();
}

// The typed text goes in as an argument and not as part of the format, so a quote or a percent
// sign in it is matched as an ordinary character.
platform::Predicate CBLookupItemList::filterPredicate() const {
    if (filterText_.empty()) return platform::Predicate::truePredicate();
    auto parsed = platform::Predicate::parse("DisplayName  CONTAINS[c] %@", {Value(filterText_)});
    return parsed ? *parsed : platform::Predicate::truePredicate();
}

// Builds arranged_ anew and leaves proxyContentArray_ in its own order, so clearing the filter
// brings all rows back without a fetch. selected_ is not changed: a selected row hidden by the
// filter stays selected.
void CBLookupItemList::rearrangeObjects() {
    platform::Predicate predicate = filterPredicate();
    std::vector<platform::ObjectPtr> rows;
    rows.reserve(proxyContentArray_.size());
    for (const CBProxyLookupListItemPtr& row : proxyContentArray_)
        if (filterText_.empty() || predicate.evaluate(Value(row))) rows.push_back(row);
    platform::sortObjects(rows, sortDescriptors_);
    arranged_.clear();
    for (platform::ObjectPtr& row : rows) arranged_.push_back(std::static_pointer_cast<CBProxyLookupListItem>(row));
    view_->rowsChanged();
    // The same selected rows can have other indexes after sorting or filtering, so the view has to
    // read them again.
    view_->selectionChanged();
}

void CBLookupItemList::setSortDescriptors(std::vector<platform::SortDescriptor> descriptors) {
    sortDescriptors_ = std::move(descriptors);
    rearrangeObjects();
}

void CBLookupItemList::setCurrentSearchString(const std::string& text) {
    if (searchTimer_) searchTimer_->invalidate();
    pendingFilterText_ = text;
    // Each keystroke restarts the wait of 0.1 seconds and raises the generation. After three quick
    // letters only the third timer's number still matches, so an earlier callback that runs in
    // spite of being invalidated does nothing.
    uint64_t generation = ++filterGeneration_;
    std::weak_ptr<CBWindowController> self = weak_from_this();
    searchTimer_ = platform::Timer::scheduled(0.1, false, [self, generation] {
        auto locked = std::static_pointer_cast<CBLookupItemList>(self.lock());
        if (locked && locked->filterGeneration_ == generation) locked->filterResults();
    });
}

void CBLookupItemList::filterResults() {
    // Also serves a direct call that does not wait for the timer; the pending one is dropped so
    // that the same text is not filtered twice.
    if (searchTimer_) {
        searchTimer_->invalidate();
        searchTimer_.reset();
    }
    filterText_ = pendingFilterText_;
    rearrangeObjects();
}

// The indexes follow the order of selected_ and are not sorted: with A and C selected and C shown
// above A, the result is 1, 0. Rows hidden by the filter are left out.
std::vector<size_t> CBLookupItemList::selectionIndexes() const {
    std::vector<size_t> indexes;
    for (const CBProxyLookupListItemPtr& row : selected_) {
        auto at = std::find(arranged_.begin(), arranged_.end(), row);
        if (at != arranged_.end()) indexes.push_back(static_cast<size_t>(at - arranged_.begin()));
    }
    return indexes;
}

void CBLookupItemList::setSelectionIndexes(const std::vector<size_t>& indexes) {
    std::vector<CBProxyLookupListItemPtr> rows;
    // An index past the shown rows is ignored. The indexes refer to arranged_, so they hold only
    // until the next sort or filter.
    for (size_t i : indexes)
        if (i < arranged_.size()) rows.push_back(arranged_[i]);
    selectObjects(rows);
}

void CBLookupItemList::selectObjects(const std::vector<CBProxyLookupListItemPtr>& rows) {
    selected_ = rows;
    selectionDidChange();
}

CBProxyLookupListItemPtr CBLookupItemList::lastSelectedObject() const {
    return selected_.empty() ? nullptr : selected_.back();
}

void CBLookupItemList::selectionDidChange() {
    // Runs before the view is told, so that the view reads the values this step has set.
    selectionDidChangeExtras();
    view_->selectionChanged();
    view_->controlsChanged();
}

void CBLookupItemList::setColumnWidth(size_t position, double width) {
    // Positions count from 1 here too: position 1 changes columns_[0], while 0 or a position past
    // the last column is ignored.
    if (position >= 1 && position <= columns_.size()) columns_[position - 1].width = width;
}

// Editing needs exactly one row, removing and generating need at least one. An action not named
// here is always allowed.
bool CBLookupItemList::validateMenuItem(std::string_view action) const {
    if (action == "tableMenuEditItem:") return selected_.size() == 1;
    if (action == "tableMenuRemoveItems:" || action == "tableMenuGenerateDisplayNames:" ||
        action == "tableMenuGenerateFromDisplayNames:")
        return !selected_.empty();
    if (action == "doMergeToMostUsed:") return canMerge();
    return true;
}

void CBLookupItemList::performMenuAction(std::string_view action) {
    // The test that enables a menu entry also guards the action itself, so a call that does not
    // come from the menu obeys the same selection rules.
    if (!validateMenuItem(action)) return;
    if (action == "tableMenuAddItem:") addLookupItemClicked();
    if (action == "tableMenuEditItem:") editLookupItemClicked();
    if (action == "tableMenuRemoveItems:") removeLookupItemClicked();
    if (action == "tableMenuSelectUnused:") tableMenuSelectUnused();
    if (action == "tableMenuGenerateDisplayNames:") tableMenuGenerateDisplayNames();
    if (action == "tableMenuGenerateFromDisplayNames:") tableMenuGenerateFromDisplayNames();
    if (action == "doMergeToMostUsed:") doMergeToMostUsed();
}

// ---------------------------------------------------------------------------------------------------------------
// Opening and closing

void CBLookupItemList::awakeFromNib() {
    nextPrevEnabled_ = true;
    std::string key = currentKey();
    // With no kind remembered, the first editable one is taken and stored as the current kind.
    if (key.empty() && delegate()) {
        std::vector<std::string> editable = delegate()->registries().editableLookupItems();
        if (!editable.empty()) key = editable.front();
        defaults().setObject(Value(key), kLastOpened);
    }
    loadKinds();
    if (!loadCategory_.empty()) {
        // Taken out and cleared, because the request holds for this one opening; without it the
        // remembered kind is loaded.
        std::string category = std::move(loadCategory_);
        loadCategory_.clear();
        reloadMainTableWithFolderKey(category);
    } else {
        reloadMainTableWithFolderKey(key);
    }
    if (lookupItemToEdit_) {
        std::vector<CBProxyLookupListItemPtr> rows;
        // Needs the rows that the reload above has put into arranged_. The match is by object
        // identity, so two values with the same name are told apart.
        for (const CBProxyLookupListItemPtr& row : arranged_)
            if (row->item() == lookupItemToEdit_) rows.push_back(row);
        selectObjects(rows);
        if (rows.size() == 1) openPanelAfterDelay();
        lookupItemToEdit_.reset();
    }
    if (!displayNameOfItemToEdit_.empty()) {
        std::vector<CBProxyLookupListItemPtr> rows;
        for (const CBProxyLookupListItemPtr& row : arranged_)
            if (row->valueForKey("DisplayName").stringValue() == displayNameOfItemToEdit_) rows.push_back(row);
        // A name may match several rows: all of them are selected, but the panel opens just for a
        // single match. With no match the selection stays as it was.
        if (!rows.empty()) selectObjects(rows);
        if (rows.size() == 1) openPanelAfterDelay();
    }
    // Read again, since the reload may have stored another kind than the one remembered at the
    // start.
    std::string shown = currentKey();
    if (!shown.empty()) {
        listLabel_ = kindName(shown) + " List";
        view_->labelsChanged();
    }
    view_->kindsChanged();
    view_->controlsChanged();
}

void CBLookupItemList::openPanelAfterDelay() {
    // A second request replaces the first, so the panel opens once even when both the item and the
    // name asked for it.
    if (openTimer_) openTimer_->invalidate();
    std::weak_ptr<CBWindowController> self = weak_from_this();
    // Opened once the window is on screen.
    openTimer_ = platform::Timer::scheduled(0.05, false, [self] {
        auto locked = std::static_pointer_cast<CBLookupItemList>(self.lock());
        if (!locked) return;
        // Dropped before the panel opens, so windowWillClose does not take a timer that has fired
        // for one still waiting.
        locked->openTimer_.reset();
        locked->openPanelWithCurrentSelection();
    });
}

void CBLookupItemList::windowWillClose() {
    // A value's panel waiting to open on the window's first value must not open once the window has gone.
    if (openTimer_) {
        openTimer_->invalidate();
        openTimer_.reset();
    }
    // The panel and the list editing mode end before the items are rebuilt, so the rebuild works
    // from the final values.
    if (isPanelOpen()) panelCancelButtonClicked();
    if (editingListMode_) toggleEditListMode(false);
    // Rebuilding all root objects is the costly way, used when noteChangedItems found no path from
    // a value to its items. Otherwise only the noted items are rebuilt.
    if (rebuildEveryItem_ && rootDocument()) {
        for (const ManagedObjectPtr& item : rootDocument()->allRootObjects())
            if (auto* i = dynamic_cast<CBItem*>(item.get())) i->reloadTransients();
    } else {
        // An item that has lost its context since it was noted is passed over.
        for (const ManagedObjectPtr& item : changedItems_)
            if (auto* i = dynamic_cast<CBItem*>(item.get()); i && i->managedObjectContext()) i->reloadTransients();
    }
    changedItems_.clear();
    rebuildEveryItem_ = false;
    for (size_t i = 0; i < columns_.size(); ++i)
        if (columns_[i].width) defaults().setObject(Value(*columns_[i].width), columnWidthKey(i + 1));
    writeSortPreference();
    if (rootDocument()) {
        Value::Array favourites;
        for (const std::string& key : mainFields_) favourites.emplace_back(key);
        rootDocument()->setApplicationPreference(Value(favourites), kFavourites);
    }
    CBWindowController::windowWillClose();
    if (onClose) {
        // Moved out and emptied before the call, so it runs once and stays valid even if it
        // releases the last reference to this object.
        auto closed = std::move(onClose);
        onClose = nullptr;
        closed();
    }
}

// Only the first descriptor is kept. reloadMainTableWithFolderKey reads its key and direction back
// when a list is loaded.
void CBLookupItemList::writeSortPreference() const {
    if (sortDescriptors_.empty()) return;
    defaults().setObject(Value(sortDescriptors_.front().key()), kSortKey);
    defaults().setObject(Value(sortDescriptors_.front().ascending()), kSortOrder);
}

bool CBLookupItemList::saveContext() {
    platform::ManagedObjectContext* ctx = context();
    // Without a context there is nothing to save, which counts as success.
    if (!ctx) return true;
    platform::StoreError error;
    if (ctx->save(&error)) return true;
    CB_DEBUG("Unresolved error " + error.message + ", " + error.key);
    CBFailureAlerts::showSaveFailure(error);
    return false;
}

// ---------------------------------------------------------------------------------------------------------------
// Marking items

std::vector<ManagedObject*> CBLookupItemList::collectiblesOfValue(const ManagedObject& value) const {
    std::vector<ManagedObject*> out;
    CBEditLookupMetadata m = currentMetadata();
    // The paths come from the kind now shown, so the value has to belong to that kind. An item
    // reached by two paths is listed once, thanks to dedupe.
    for (const std::string& path : m.getCollectibleKeyPath.value_or(std::vector<std::string>{}))
        if (!path.empty()) appendObjects(value.valueForKeyPath(path), out);
    dedupe(out);
    return out;
}

// One path that is not empty is enough to find the items one by one. changedItems_ holds them
// strongly, so they stay alive until windowWillClose has rebuilt them.
void CBLookupItemList::noteChangedItems(const ManagedObject& value) {
    CBEditLookupMetadata m = currentMetadata();
    bool reachable = false;
    for (const std::string& path : m.getCollectibleKeyPath.value_or(std::vector<std::string>{}))
        reachable = reachable || !path.empty();
    // Without a way from the value to its items, every item is rebuilt at closing.
    if (!reachable) {
        rebuildEveryItem_ = true;
        return;
    }
    for (ManagedObject* item : collectiblesOfValue(value))
        changedItems_.insert(std::static_pointer_cast<ManagedObject>(item->self()));
}

void CBLookupItemList::makeItemsDirty(const ManagedObjectPtr& value) {
    if (!value) return;
    // The value is completed first, because the items marked next build their own texts from it.
    prepareValueForCommit(*value);
    markItemsOfValue(*value);
}

// A value that is no CBItem needs no preparation. Without a delegate there are no registries, so
// the transient changes are not processed, but the end of the edit is still prepared.
void CBLookupItemList::prepareValueForCommit(ManagedObject& value) {
    auto* item = dynamic_cast<CBItem*>(&value);
    if (!item) return;
    if (delegate()) item->processTransientChanges(delegate()->registries());
    item->prepareItemForEndEdit();
}

void CBLookupItemList::markItemsOfValue(ManagedObject& value) {
    std::unordered_set<ManagedObject*> marked;
    // The base class names no affected items, so marked stays empty there and the related
    // collectibles below are all set dirty.
    for (ManagedObject* affected : getAffectedItems(value)) {
        auto* collectible = dynamic_cast<CBCollectible*>(affected);
        if (!collectible) continue;
        // The transients are dropped and then loaded again, so that they are built from the
        // value's new state and not from what was held before.
        collectible->unloadTransients();
        collectible->setDirty(true);
        collectible->loadTransients();
        marked.insert(affected);
    }
    // Passing the set keeps items already handled above from being marked a second time.
    setRelatedCollectiblesDirty(value, &marked);
    // Every item whose edit string names this value (a disc's storage device, a loan's borrower, a movie's
    // series) shows the new name, so an edit begun now does not write the old one back.
    for (const platform::RelationshipDescription* r : value.entity().relationships()) {
        // Where the way back leads to one object, an item holds just this value there and its edit
        // string mirrors it. The inverse's name is the relation as seen from the item, which is
        // what the refresh needs.
        if (!r->toMany || !r->inverse || !r->inverse->isToOne()) continue;
        for (ManagedObject* related : value.relatedObjects(*r))
            if (auto* item = dynamic_cast<CBItem*>(related)) item->refreshTransientMirroring(r->inverse->name);
    }
    noteChangedItems(value);
}

void CBLookupItemList::setRelatedCollectiblesDirty(const ManagedObjectPtr& value) {
    if (value) setRelatedCollectiblesDirty(*value, nullptr);
}

// Null for done means that no related item is left out.
void CBLookupItemList::setRelatedCollectiblesDirty(const ManagedObject& value,
                                                   const std::unordered_set<ManagedObject*>* done) {
    for (const char* key : kRelatedCollectibleKeys) {
        const platform::RelationshipDescription* r = value.entity().relationship(key);
        // A relation this entity lacks is passed over, so one list of keys serves values of
        // different kinds.
        if (!r || !r->toMany) continue;
        for (ManagedObject* related : value.relatedObjects(*r))
            if (!done || !done->contains(related)) setDirty(related);
    }
}

// Reaches the items through the shown kind's paths, so a value without such a path updates no
// search field.
void CBLookupItemList::updateCollectibleSearchStrings(const ManagedObjectPtr& value) {
    if (!value) return;
    for (ManagedObject* item : collectiblesOfValue(*value))
        if (auto* collectible = dynamic_cast<CBCollectible*>(item)) collectible->updateSearchField();
}

// ---------------------------------------------------------------------------------------------------------------
// Movie hooks: empty in the base

std::vector<ManagedObject*> CBLookupItemList::getAffectedItems(const ManagedObject&) const { return {}; }

std::optional<std::vector<ManagedObject*>> CBLookupItemList::prepareForRemoval(const ManagedObject&,
                                                                               std::vector<ManagedObjectPtr>&) {
    return std::nullopt;
}

void CBLookupItemList::removeSelectedObject(const ManagedObject&, ManagedObject&) {}

void CBLookupItemList::updateIsImageUrlHidden() { isImageUrlHidden_ = true; }

}  // namespace trovex
