// The pick-list manager's value panel, removal, merge and Edit in List.

#include <algorithm>
#include <cctype>
#include <unordered_set>

#include "core/document/CBApplicationDelegate.h"
#include "core/document/CBDocument.h"
#include "core/document/CBDocumentError.h"
#include "core/document/CBFailureAlerts.h"
#include "core/model/CBCollectible.h"
#include "core/model/CBItem.h"
#include "core/model/CBNamedItem.h"
#include "core/model/CBString.h"
#include "core/model/CBUserDefinedField.h"
#include "core/model/CBUserDefinedValue.h"
#include "core/picklists/CBLookupItemList.h"
#include "core/support/CBDebugger.h"
#include "core/support/CBMessageService.h"
#include "platform/UndoManager.h"
#include "platform/store/ManagedObjectContext.h"

namespace trovex {

using platform::ManagedObject;
using platform::ManagedObjectPtr;
using platform::Value;

namespace lookuplistediting {

// Null for a value that is no CBNamedItem and also for an empty pointer, so callers need to test
// only the result.
CBNamedItem* named(const ManagedObjectPtr& value) { return dynamic_cast<CBNamedItem*>(value.get()); }

// A missing row and a null name both give nullopt, which keeps "no name" apart from an empty name.
std::optional<std::string> displayNameOf(const CBProxyLookupListItemPtr& row) {
    Value name = row ? row->valueForKey("DisplayName") : Value();
    if (name.isNull()) return std::nullopt;
    return name.stringValue();
}

// 0 stands for an object that is no CBItem and so has no ID to give.
int64_t uniqueIDOf(const ManagedObject& value) {
    const auto* item = dynamic_cast<const CBItem*>(&value);
    return item ? item->uniqueIDValue() : 0;
}

// "addMovies:" names the relationship "Movies".
std::string relationshipOfSelector(std::string_view selector) {
    // For "addMovies:" the size is 10, and the 6 characters after "add" are "Movies". The size
    // test asks for at least one character between "add" and the colon; anything else gives the
    // empty string.
    if (selector.size() > 4 && selector.substr(0, 3) == "add" && selector.back() == ':')
        return std::string(selector.substr(3, selector.size() - 4));
    return {};
}

// Moves every object of value's to-many relationship over to target's; taken off value at once, so deleting
// value later changes none of them again.
void moveRelated(ManagedObject& value, ManagedObject& target, const platform::RelationshipDescription& r) {
    // Held in a vector of its own, because the loop takes each object out of the relationship it
    // was read from.
    std::vector<ManagedObject*> objects = value.relatedObjects(r);
    for (ManagedObject* object : objects) {
        target.addRelatedObject(object, r);
        value.removeRelatedObject(object, r);
    }
}

}  // namespace lookuplistediting

using namespace lookuplistediting;

// ---------------------------------------------------------------------------------------------------------------
// The panel

void CBLookupItemList::beginUndoGroup() {
    // Without a document no group is opened and undoOpen_ stays as it was, so commitPanel and
    // panelCancelButtonClicked know whether there is a group to close.
    if (!rootDocument()) return;
    platform::UndoManager& undo = rootDocument()->undoManager();
    // Registration is switched off again whenever a panel is committed or cancelled, so it must be
    // switched on before each new group.
    undo.enableUndoRegistration();
    undo.beginUndoGrouping();
    undoOpen_ = true;
}

void CBLookupItemList::endPanel() {
    // A second call does nothing. The name is cleared before the view is told, so a call coming
    // back from the view returns here.
    if (openPanel_.empty()) return;
    openPanel_.clear();
    view_->endPanel();
}

void CBLookupItemList::editLookupItemClicked() {
    // Must be false for an existing value: with adding_ set, commitPanel would answer a duplicate
    // name by removing the row, and Cancel would delete the value.
    adding_ = false;
    if (selected_.size() == 1) openPanelWithCurrentSelection();
}

void CBLookupItemList::doubleClickedRow(int64_t row) {
    // The row number only rejects a click outside the rows; the panel opens on the selection.
    if (row < 0 || selected_.size() != 1) return;
    adding_ = false;
    openPanelWithCurrentSelection();
}

void CBLookupItemList::openPanelWithCurrentSelection() {
    // Only one panel can be open at a time, and none while the list itself is being edited.
    if (editingListMode_ || isPanelOpen()) return;
    currentSelectedItem_ = lastSelectedObject();
    if (!currentSelectedItem_ || !currentSelectedItem_->item()) return;
    ManagedObjectPtr value = currentSelectedItem_->item();
    // The preparation and the sort names come before beginUndoGroup, so Cancel does not undo them.
    if (auto* item = dynamic_cast<CBItem*>(value.get())) item->prepareItemForBeginEdit();
    preparePanelItemForBeginEdit();
    // A box set gets a sort name only when it has none; other named values have theirs updated on
    // each opening.
    if (value->isKindOf("CBBoxset"))
        value->perform("updateSortNameIfEmpty");
    else if (CBNamedItem* n = named(value))
        n->updateSortName();
    CBEditLookupMetadata m = currentMetadata();
    std::string panel =
        delegate() ? delegate()->registries().editLookupItemPanelKeyPathForEditorType(m.editorType).value_or("") : "";
    // An editor type without a registered panel opens nothing here, whereas addLookupItemClicked
    // falls back to "lookupPanel".
    if (panel.empty()) return;
    loadPanelExtras(panel);
    nextPrevEnabled_ = true;
    beginUndoGroup();
    openPanel_ = panel;
    view_->beginPanel(panel);
    view_->valuesChanged();
    // The requested tab serves one opening: it is set back to 0 after use, so the next box set
    // opens without a jump.
    if (jumpToTabWithIndex_ >= 1 && value->isKindOf("CBBoxset")) {
        view_->selectBoxsetTab(jumpToTabWithIndex_);
        jumpToTabWithIndex_ = 0;
    }
    updateIsImageUrlHidden();
}

// Inserts the new value at once and edits it in place, so the panel works on a real row.
// commitPanel keeps that row or removes it as a duplicate, and Cancel takes it out again.
void CBLookupItemList::addLookupItemClicked() {
    adding_ = true;
    CBEditLookupMetadata m = currentMetadata();
    platform::ManagedObjectContext* ctx = context();
    if (CBEditLookupMetadataIsNull(m) || !m.entityName || !ctx || isPanelOpen()) {
        updateIsImageUrlHidden();
        return;
    }
    std::string panel =
        delegate() ? delegate()->registries().editLookupItemPanelKeyPathForEditorType(m.editorType).value_or("") : "";
    CB_DEBUG("BEGIN UNDO GROUPING");
    // Opened before the insertion, so that the insertion belongs to the group and undoing the
    // group takes the new value back.
    beginUndoGroup();
    ManagedObjectPtr value = ctx->insertNewObject(*m.entityName);
    if (!value) {
        // No panel will open to close the group, so it is closed here and registration goes off
        // again.
        rootDocument()->undoManager().endUndoGrouping();
        rootDocument()->undoManager().disableUndoRegistration();
        undoOpen_ = false;
        return;
    }
    auto* item = dynamic_cast<CBItem*>(value.get());
    if (item) item->autoSetUniqueID();
    // Ties the value to its user-defined field; the same meta key is what the duplicate check and
    // the merge use.
    if (isUserDefinedKey(currentKey())) value->setValueForKey(Value(metaKeyFromKey(currentKey())), "FieldMetaKey");
    CBProxyLookupListItemPtr row = CBProxyLookupListItem::proxyLookupListItemWithItem(value);
    if (item) item->prepareItemForBeginEdit();
    // Remembered so that Cancel can drop exactly this row; commitPanel forgets it once the panel's
    // value is not refused.
    insertedProxyItem_ = row;
    proxyContentArray_.push_back(row);
    // Appended at the end of both lists without sorting; the row moves to its sorted place when
    // the closing commit rearranges.
    arranged_.push_back(row);
    view_->rowsChanged();
    selectObjects({row});
    currentSelectedItem_ = row;
    // There is no stepping to a neighbour while a new value is unfinished.
    nextPrevEnabled_ = false;
    CB_DEBUG("NEW ITEM SET");
    setTotal(arranged_.size());
    openPanel_ = panel.empty() ? "lookupPanel" : panel;
    loadPanelExtras(openPanel_);
    view_->beginPanel(openPanel_);
    CB_DEBUG(openPanel_);
    updateIsImageUrlHidden();
}

// False covers two cases: after a refusal the panel is still open, while after a duplicate it has
// closed if close was set.
bool CBLookupItemList::commitChangesAndClose(bool close) { return commitPanel(close) == PanelCommit::Kept; }

// Runs in a fixed order: end the typing, ask for a refusal, check for a duplicate name, close the
// undo group, then either take the change or roll it back, and save. panelMove uses it with close
// false and keeps the panel open.
CBLookupItemList::PanelCommit CBLookupItemList::commitPanel(bool close) {
    CBProxyLookupListItemPtr row = lastSelectedObject();
    // With no row, value or document there is nothing to commit, which counts as Kept so that
    // callers can go on.
    if (!row || !row->item() || !rootDocument()) {
        if (close) endPanel();
        return PanelCommit::Kept;
    }
    currentSelectedItem_ = row;
    // Ends the typing in the view before the value is checked and its name is read.
    view_->endEditing();
    ManagedObjectPtr value = row->item();
    // Refused before anything is committed: the panel stays open on the value, its changes and its undo group as
    // they were before OK.
    if (std::optional<std::string> refusal = refusalOfPanelExtras(*value)) {
        CBAlert alert;
        alert.message = *refusal;
        alert.buttons = {"OK"};
        alert.sheet = true;
        (void)CBMessageService::shared().runAlert(alert);
        return PanelCommit::Refused;
    }
    std::optional<std::string> name = displayNameOf(row);
    CBEditLookupMetadata m = currentMetadata();
    std::string key = currentKey();
    prepareValueForCommit(*value);
    // From here on Cancel no longer treats the row as a new one to drop.
    insertedProxyItem_.reset();
    bool duplicate = false;
    if (isUserDefinedKey(key)) {
        // The value's own ID goes along with the name, and a user-defined value is looked up under
        // its field's meta key instead of an entity name.
        duplicate = CBItem::udfItemDoesExist(name, uniqueIDOf(*value), metaKeyFromKey(key), context(), adding_);
    } else if (m.entityName) {
        duplicate = CBItem::itemDoesExist(*m.entityName, name, uniqueIDOf(*value), context(), adding_);
    }
    platform::UndoManager& undo = rootDocument()->undoManager();
    // The group has to be closed before the stack can be emptied or undone below.
    if (undoOpen_) {
        undo.endUndoGrouping();
        undoOpen_ = false;
    }
    if (!duplicate) {
        // A change that was taken cannot be undone later, neither from the panel nor from the
        // document's undo stack.
        undo.removeAllActions();
        undo.disableUndoRegistration();
        // Once the change is taken, the value's items are marked for the sync, outside the undo stack.
        markItemsOfValue(*value);
        if (close) endPanel();
    } else {
        // An existing value is put back by undoing the panel's group. A new one is not undone but
        // removed as a row below, which also takes it out of the lists.
        if (!adding_) undo.undo();
        // Switched off before the removal, so that deleting the new value leaves nothing on the
        // undo stack.
        undo.disableUndoRegistration();
        if (adding_) {
            // removeSelectedObjects works on the selection, so the selection must be exactly this
            // row.
            selectObjects({row});
            removeSelectedObjects();
        }
        if (close) endPanel();
        CBAlert alert;
        alert.message = "Duplicate lookup item";
        alert.informativeText = name.value_or("") + " is already in the list.";
        alert.buttons = {"OK"};
        alert.sheet = true;
        CBMessageService::shared().runAlert(alert);
    }
    setTotal(arranged_.size());
    bool kept = !duplicate;
    // Runs with undo registration off and before the save, so the extras are stored in the same
    // save and are not undoable.
    if (kept) commitPanelExtras(*value);
    (void)saveContext();  // a failure is told by the save itself
    if (kept) updateCollectibleSearchStrings(value);
    adding_ = false;
    // While stepping through the panel the rows keep their places; sorting them here would change
    // which row is next.
    if (close) rearrangeObjects();
    view_->valuesChanged();
    return kept ? PanelCommit::Kept : PanelCommit::Duplicate;
}

// A refusal keeps the panel on its value. A duplicate does not stop the move: its change was
// rolled back and told, so stepping goes on.
void CBLookupItemList::panelMove(bool next) {
    if (commitPanel(false) == PanelCommit::Refused) return;
    if (!rootDocument()) return;
    // commitPanel closed the previous group and switched registration off, so the next value needs
    // a group of its own.
    beginUndoGroup();
    CBProxyLookupListItemPtr last = lastSelectedObject();
    auto at = std::find(arranged_.begin(), arranged_.end(), last);
    if (at != arranged_.end()) {
        size_t index = static_cast<size_t>(at - arranged_.begin());
        // At either end the index stays: with 3 rows, next on index 2 selects index 2 again.
        if (next && index + 1 < arranged_.size()) ++index;
        if (!next && index > 0) --index;
        selectObjects({arranged_[index]});
    } else if (!arranged_.empty()) {
        // The row may have left the table during the commit; stepping then starts again at the
        // first row.
        selectObjects({arranged_.front()});
    }
    currentSelectedItem_ = lastSelectedObject();
    if (currentSelectedItem_)
        if (auto* item = dynamic_cast<CBItem*>(currentSelectedItem_->item().get())) item->prepareItemForBeginEdit();
    view_->valuesChanged();
}

// Drops a new row from the lists first, then undoes the panel's group, then deletes the new value
// if the undo did not. The value is held by a shared pointer taken at the start, so it outlives
// all three steps.
void CBLookupItemList::panelCancelButtonClicked() {
    if (!rootDocument()) return;
    ManagedObjectPtr value = currentSelectedItem_ ? currentSelectedItem_->item() : nullptr;
    if (insertedProxyItem_) {
        // The row must go from all three lists, or the table or the selection would still point at
        // a value that is about to vanish.
        std::erase(proxyContentArray_, insertedProxyItem_);
        std::erase(arranged_, insertedProxyItem_);
        std::erase(selected_, insertedProxyItem_);
        insertedProxyItem_.reset();
        view_->rowsChanged();
    }
    platform::UndoManager& undo = rootDocument()->undoManager();
    if (undoOpen_) {
        undo.endUndoGrouping();
        undoOpen_ = false;
        // Every change made in the panel goes, a new value with them.
        undo.undo();
    }
    if (auto* item = dynamic_cast<CBItem*>(value.get())) item->prepareItemForEndEdit();
    // Reached with a live value when no group was open or the undo left the object in its context;
    // the tests prevent a second deletion.
    if (adding_ && value && value->managedObjectContext() && !value->isDeleted())
        value->managedObjectContext()->deleteObject(*value);
    undo.disableUndoRegistration();
    adding_ = false;
    setTotal(arranged_.size());
    endPanel();
    selectionDidChange();
    view_->valuesChanged();
}

void CBLookupItemList::generateSortNameUpButtonClicked() {
    CB_DEBUG("Generate sort name up");
    ManagedObjectPtr value = currentSelectedItem_ ? currentSelectedItem_->item() : nullptr;
    // Up builds the display name from the separate fields; the down button does the reverse.
    if (CBNamedItem* n = named(value)) n->generateDisplayNameFromFields();
    controlIsValidObject();
    view_->valuesChanged();
}

void CBLookupItemList::generateSortNameDownButtonClicked() {
    CB_DEBUG("Generate sort name down");
    ManagedObjectPtr value = currentSelectedItem_ ? currentSelectedItem_->item() : nullptr;
    if (CBNamedItem* n = named(value)) n->generateFieldsFromDisplayName();
    controlIsValidObject();
    // One display name can fill several fields, so the row announces all its key paths and not a
    // single one.
    if (currentSelectedItem_) currentSelectedItem_->changeValuesForAllKeyPaths();
    view_->valuesChanged();
}

void CBLookupItemList::tableMenuGenerateDisplayNames() {
    generateForSelection(&CBNamedItem::generateDisplayNameFromFields);
}

void CBLookupItemList::tableMenuGenerateFromDisplayNames() {
    generateForSelection(&CBNamedItem::generateFieldsFromDisplayName);
}

// Shared by both menu commands, which differ only in the member function they pass. Each row's
// items are marked dirty even when the value is no CBNamedItem.
void CBLookupItemList::generateForSelection(void (CBNamedItem::*generate)()) {
    for (const CBProxyLookupListItemPtr& row : selected_) {
        if (CBNamedItem* n = named(row->item())) (n->*generate)();
        makeItemsDirty(row->item());
    }
    view_->valuesChanged();
}

void CBLookupItemList::clearIDButtonClicked() {
    ManagedObjectPtr value = currentSelectedItem_ ? currentSelectedItem_->item() : nullptr;
    // Not every kind of value has this ID, so the setter is looked for before the key is written.
    if (!value || !value->respondsToSelector("setKwoID:")) {
        CB_DEBUG("Error, item does not respond to setKwoID selector!");
        return;
    }
    value->setValueForKey(Value(int64_t{0}), "KwoID");
    view_->valuesChanged();
}

// Returns nullopt for no value, an empty address or another scheme; the address itself is returned
// as stored.
std::optional<std::string> CBLookupItemList::urlToOpen(bool image) const {
    ManagedObjectPtr value = currentSelectedItem_ ? currentSelectedItem_->item() : nullptr;
    if (!value) return std::nullopt;
    std::string url = value->valueForKey(image ? "ImageUrl" : "URL").stringValue();
    // Stored addresses come from imports and the on-line database: only web pages are opened.
    std::string lower = url.substr(0, 8);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower.rfind("http://", 0) != 0 && lower.rfind("https://", 0) != 0) return std::nullopt;
    return url;
}

// Sets the same picture on every selected row; a tag other than 1 or 2 changes nothing.
void CBLookupItemList::setImageField(int tag, const std::string& path) {
    const char* key = tag == 1 ? "Image" : tag == 2 ? "TemplateImage" : nullptr;
    if (!key) return;
    for (const CBProxyLookupListItemPtr& row : selected_) row->setValueForKey(Value(path), key);
    rearrangeObjects();
    view_->valuesChanged();
}

void CBLookupItemList::browseForFile(int tag) {
    if (std::optional<std::string> path = view_->chooseImageFile()) setImageField(tag, *path);
}

void CBLookupItemList::controlIsValidObject() {
    // In a panel the items are marked once, when its change is taken.
    if (isPanelOpen()) return;
    if (CBProxyLookupListItemPtr row = lastSelectedObject()) {
        makeItemsDirty(row->item());
        // An edit in the list takes at once: the items' quick-search texts follow, as after a panel's commit.
        updateCollectibleSearchStrings(row->item());
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Removing

void CBLookupItemList::removeLookupItemClicked() {
    // The uses of all selected rows are summed, so one used value among several unused ones brings
    // up the question for the whole selection.
    if (selected_.empty()) return;
    int64_t used = 0;
    for (const CBProxyLookupListItemPtr& row : selected_) used += row->valueForKey("used").integerValue();
    if (used == 0) {
        removeSelectedObjects();
        return;
    }
    CBAlert alert;
    alert.message = "Some items are in use";
    alert.informativeText = "This value is still in use. Delete anyway? (Deleting will clear this value from all " +
                            kindName(currentKey()) + " fields) ";
    alert.buttons = {"No", "Yes"};
    alert.sheet = true;
    alert.style = CBAlertStyle::Warning;
    // The result is the index of the button: 0 is "No" and 1 is "Yes". The merge question lists
    // its buttons the other way round and so tests for 0.
    if (CBMessageService::shared().runAlert(alert) != 0) removeSelectedObjects();
}

// Works in two halves around a save: first each value's users are collected, detached and marked
// while the relationships still exist, and the value is deleted; then the users are refreshed
// without it and saved again.
void CBLookupItemList::removeSelectedObjects() {
    platform::ManagedObjectContext* ctx = context();
    if (!ctx) return;
    // A copy, because the selection is cleared before the last use of the rows.
    std::vector<CBProxyLookupListItemPtr> rows = selected_;
    std::vector<ManagedObject*> affected;
    std::vector<ManagedObjectPtr> keepAlive;
    std::vector<ManagedObjectPtr> toDelete;
    std::vector<std::string> ids;
    std::vector<ManagedObjectPtr> searchedItems;
    std::string key = currentKey();
    std::shared_ptr<CBUserDefinedField> field;
    // Stays null for a built-in list, and the second half then skips the check-list clean-up.
    if (isUserDefinedKey(key) && delegate()) field = delegate()->findUserDefinedFieldByMetaKey(metaKeyFromKey(key));
    for (const CBProxyLookupListItemPtr& row : rows) {
        ManagedObjectPtr value = row->item();
        if (!value) continue;
        // The items that used the value go to the cloud copy without it.
        for (ManagedObject* item : getAffectedItems(*value)) {
            if (auto* collectible = dynamic_cast<CBCollectible*>(item)) collectible->setDirty(true);
        }
        for (ManagedObject* item : collectiblesOfValue(*value))
            searchedItems.push_back(std::static_pointer_cast<ManagedObject>(item->self()));
        setRelatedCollectiblesDirty(value);
        noteChangedItems(*value);
        if (std::optional<std::vector<ManagedObject*>> items = prepareForRemoval(*value, toDelete)) {
            for (ManagedObject* item : *items) {
                auto* i = dynamic_cast<CBItem*>(item);
                if (!i) continue;
                // Pairs with prepareItemForEndEdit after the save; the item is in its edit state
                // while the value is taken off.
                i->prepareItemForBeginEdit();
                removeSelectedObject(*value, *item);
                i->setUDFXML(true);
                affected.push_back(item);
                // The affected list holds raw pointers, so this list keeps the objects alive
                // across the save and the deletions.
                keepAlive.push_back(std::static_pointer_cast<ManagedObject>(item->self()));
            }
            // Recorded once per value for which prepareForRemoval gave a list, even an empty one;
            // the IDs are later cut from the check lists.
            ids.push_back(std::to_string(uniqueIDOf(*value)));
        }
        if (value->managedObjectContext() && !value->isDeleted()) ctx->deleteObject(*value);
    }
    for (const CBProxyLookupListItemPtr& row : rows) {
        std::erase(proxyContentArray_, row);
        std::erase(arranged_, row);
    }
    selected_.clear();
    // Otherwise the panel methods would go on working with a row whose value was deleted.
    if (currentSelectedItem_ && std::find(rows.begin(), rows.end(), currentSelectedItem_) != rows.end())
        currentSelectedItem_.reset();
    (void)saveContext();  // a failure is told by the save itself
    // Filled by prepareForRemoval and deleted only after the first save; objects already gone in
    // that save are skipped.
    for (const ManagedObjectPtr& object : toDelete)
        if (object->managedObjectContext() && !object->isDeleted()) ctx->deleteObject(*object);
    std::string idList = CBString::componentsJoinedByString(ids, ";");
    for (ManagedObject* item : affected) {
        auto* i = dynamic_cast<CBItem*>(item);
        // An item that lost its context in the save is not touched any more.
        if (!i || !i->managedObjectContext()) continue;
        i->prepareItemForEndEdit();
        i->loadTransients();
        if (!field) continue;
        // A check list holds several IDs in one value, so the removed ones are taken out as a
        // joined list such as "4;9" while the other entries stay.
        if (CBUserDefinedValue* v = i->getUserDefinedValueForField(*field))
            v->removeItemsFromCheckListByIDs(idList, *i);
        i->setUDFXML(true);
    }
    // The items that named a removed value are found by the quick search without it, as after a panel's commit.
    for (const ManagedObjectPtr& item : searchedItems)
        if (auto* collectible = dynamic_cast<CBCollectible*>(item.get()); collectible && !collectible->isDeleted())
            collectible->updateSearchField();
    (void)saveContext();  // a failure is told by the save itself
    view_->rowsChanged();
    selectionDidChange();
}

// With no unused row the selection is left as it was, instead of being emptied.
void CBLookupItemList::tableMenuSelectUnused() {
    std::vector<CBProxyLookupListItemPtr> rows;
    for (const CBProxyLookupListItemPtr& row : proxyContentArray_)
        if (row->valueForKey("used").integerValue() == 0) rows.push_back(row);
    if (!rows.empty()) selectObjects(rows);
}

// ---------------------------------------------------------------------------------------------------------------
// Merging

ManagedObjectPtr CBLookupItemList::mostUsedTarget() const {
    // Starting at 0 and accepting equal counts means a target is found even when no value is used.
    // With counts 3, 5, 5 from top to bottom, the third row is chosen.
    ManagedObjectPtr target;
    int32_t most = 0;
    // In the table's order; among equally used values the lowest one wins.
    std::vector<size_t> indexes = selectionIndexes();
    // The selection may come in any order; the rule for equal counts needs the indexes in table
    // order.
    std::sort(indexes.begin(), indexes.end());
    for (size_t index : indexes) {
        const CBProxyLookupListItemPtr& row = arranged_[index];
        auto used = static_cast<int32_t>(row->valueForKey("used").integerValue());
        if (used >= most) {
            most = used;
            target = row->item();
        }
    }
    return target;
}

void CBLookupItemList::doMergeToMostUsed() {
    if (!canMerge()) return;
    if (ManagedObjectPtr target = mostUsedTarget()) performMerge(target);
}

void CBLookupItemList::performMerge(const ManagedObjectPtr& target) {
    if (!target) return;
    CBAlert alert;
    alert.message = "Confirm merge";
    std::string name = target->valueForKey("DisplayName").stringValue();
    alert.informativeText = "Are you sure you want to merge the " + std::to_string(selected_.size()) +
                            " selected items into item \"" + name + "\"?";
    alert.buttons = {"Yes", "No"};
    alert.sheet = true;
    if (CBMessageService::shared().runAlert(alert) == 0) mergeSelection(target);
}

// Moves the uses of every other selected value to target, rewrites the IDs in check lists, saves,
// then looks for entries that have become doubles, deletes the merged values and saves again.
// Deleting before the moves would cut the uses off.
void CBLookupItemList::mergeSelection(const ManagedObjectPtr& target) {
    writeSortPreference();
    platform::ManagedObjectContext* ctx = context();
    if (!target || !ctx) return;
    std::string key = currentKey();
    CBEditLookupMetadata m = metadataForKey(key);
    std::vector<std::string> paths = m.getMergeKeyPaths.value_or(std::vector<std::string>{});
    std::vector<std::string> selectors = m.setMergeSelectors.value_or(std::vector<std::string>{});
    // Collected up front, so the merge works on the values and no longer depends on the selection.
    std::vector<ManagedObjectPtr> values;
    for (const CBProxyLookupListItemPtr& row : selected_)
        if (row->item()) values.push_back(row->item());
    std::vector<ManagedObjectPtr> del;
    std::vector<std::string> ids;
    // The items that came over from the merged values: their search text names the kept value afterwards.
    std::vector<ManagedObject*> moved;
    for (const ManagedObjectPtr& value : values) {
        if (value == target) continue;
        // Marking and collecting must come before the moves, which empty the value's
        // relationships.
        makeItemsDirty(value);
        std::vector<ManagedObject*> items = collectiblesOfValue(*value);
        moved.insert(moved.end(), items.begin(), items.end());
        ids.push_back(std::to_string(static_cast<int32_t>(uniqueIDOf(*value))));
        if (CBEditLookupMetadataIsNull(m)) continue;
        std::vector<std::string> relations;
        // Paths and selectors are parallel lists; surplus entries of the longer one are ignored.
        for (size_t j = 0; j < paths.size() && j < selectors.size(); ++j) {
            if (paths[j].empty()) continue;
            std::string relationship = relationshipOfSelector(selectors[j]);
            const platform::RelationshipDescription* r = target->entity().relationship(relationship);
            // Moved only if both values have the relationship and it is to-many on the target;
            // other pairs are skipped without a message.
            if (!r || !r->toMany || !value->entity().relationship(relationship)) continue;
            moveRelated(*value, *target, *r);
            relations.push_back(relationship);
        }
        // A value used through a second relation (a language as plot language, a format by discs, a store
        // by box sets) brings those uses along too, or deleting it would drop them.
        for (const platform::RelationshipDescription* r : value->entity().relationships()) {
            // Relationships already handled above are left out, and one the target does not have
            // cannot be taken over.
            if (!r->toMany || std::find(relations.begin(), relations.end(), r->name) != relations.end()) continue;
            if (const platform::RelationshipDescription* mine = target->entity().relationship(r->name))
                moveRelated(*value, *target, *mine);
        }
        // Deletion is only noted here; the same list later tells the search for doubles what is
        // already on its way out.
        if (std::find(del.begin(), del.end(), value) == del.end()) del.push_back(value);
    }
    std::string idList = CBString::componentsJoinedByString(ids, ";");
    // Check lists name their entries by ID and not by relationship, so moving objects does not
    // change them; the old IDs are replaced by the target's.
    if (isUserDefinedKey(key) && !idList.empty() && !paths.empty()) {
        std::string metaKey = metaKeyFromKey(key);
        std::string into = std::to_string(static_cast<int32_t>(uniqueIDOf(*target)));
        for (const std::string& p : paths) {
            if (p.empty()) continue;
            // Read from target, which by now also holds the items that came from the merged
            // values.
            std::vector<ManagedObject*> items = target->relatedObjects(p);
            for (ManagedObject* c : items)
                if (auto* item = dynamic_cast<CBItem*>(c)) item->mergeItemsForMetaKey(metaKey, idList, into);
        }
    }
    // An item that used two of the merged values is in the list twice; the set makes sure its
    // search text is rebuilt once.
    std::unordered_set<ManagedObject*> refreshed;
    for (ManagedObject* item : moved)
        if (auto* collectible = dynamic_cast<CBCollectible*>(item); collectible && refreshed.insert(item).second)
            collectible->updateSearchField();
    (void)saveContext();  // a failure is told by the save itself
    // After the merge one item can be linked to target by two rows, for example a row from each
    // merged value. The rows are compared per item path to find such doubles.
    if (m.duplicateKeyPath && !CBEditLookupMetadataIsNull(m)) {
        std::vector<ManagedObject*> rows = target->relatedObjects(*m.duplicateKeyPath);
        for (const std::string& itemPath : m.itemKeyPaths.value_or(std::vector<std::string>{})) {
            std::vector<platform::ObjectPtr> matching;
            // Rows without an item under this path are left out, as they have no ID to sort by.
            for (ManagedObject* row : rows)
                if (!row->valueForKey(itemPath).isNull()) matching.push_back(row->self());
            // Sorting by the item's ID brings rows of the same item next to each other, which the
            // comparison of neighbours below relies on.
            std::vector<platform::SortDescriptor> order{platform::SortDescriptor(itemPath + ".UniqueID", true)};
            if (m.mergeSortDescriptor) order.emplace_back(*m.mergeSortDescriptor, true);
            platform::sortObjects(matching, order);
            // With three equal rows A, B, C the first step marks A, the second compares B with C
            // and marks B, and C remains. The earlier row of an equal pair goes, so the last one
            // is kept.
            for (size_t i = 1; i < matching.size(); ++i) {
                auto previous = std::static_pointer_cast<ManagedObject>(matching[i - 1]);
                auto current = std::static_pointer_cast<ManagedObject>(matching[i]);
                bool marked = std::find(del.begin(), del.end(), previous) != del.end() ||
                              std::find(del.begin(), del.end(), current) != del.end();
                // A pair with a marked row is passed over, so a row is not noted twice and none is
                // removed for being equal to one that is leaving.
                if (marked) {
                    CB_DEBUG("Object already marked for deletion, skipping!");
                } else if (previous->respondsToSelector("compareForMerge:") &&
                           previous->perform("compareForMerge:", {Value(current)}).boolValue()) {
                    CB_DEBUG("Items are equal!");
                    del.push_back(previous);
                }
            }
        }
    }
    for (const ManagedObjectPtr& object : del) {
        CB_DEBUG("Deleting: " + object->description());
        // Deleting one object may have taken another with it, so each is tested again before its
        // own deletion.
        if (object->managedObjectContext() && !object->isDeleted()) ctx->deleteObject(*object);
    }
    // Runs after the deletions, so that what the items load no longer includes the merged values.
    for (const std::string& p : paths) {
        if (p.empty() || !target->entity().relationship(p)) continue;
        for (ManagedObject* object : target->relatedObjects(p))
            if (auto* item = dynamic_cast<CBItem*>(object)) item->loadTransients();
    }

    (void)saveContext();  // a failure is told by the save itself
    // The table is reloaded rather than patched, since both the rows and their use counts have
    // changed.
    reloadMainTableWithFolderKey(isUserDefinedKey(key) ? metaKeyFromKey(key) : key);
}

// ---------------------------------------------------------------------------------------------------------------
// Edit in List

bool CBLookupItemList::isEditableColumn(std::string_view title) {
    // Compares the column titles exactly, including case; any other column stays read-only in the
    // list.
    for (const char* editable : {"Display Name", "First Name", "Name", "Last Name", "The", "URL", "Title"})
        if (title == editable) return true;
    return false;
}

void CBLookupItemList::toggleEditListMode(bool on) {
    // Setting the mode it already has does nothing, so switching off twice does not save twice.
    if (on == editingListMode_) return;
    editingListMode_ = on;
    view_->controlsChanged();
    if (!on) saveEditListChanges();
}

void CBLookupItemList::saveEditListChanges() {
    // Text still being typed in a cell is ended first, so that it can go into the save.
    view_->endEditing();
    // A failed context save is told once; the document's save would only fail again.
    if (saveContext() && rootDocument()) (void)CBFailureAlerts::saveDocument(*rootDocument());
    // Sorted only now, after the editing: names changed in the list may put their rows elsewhere.
    rearrangeObjects();
    view_->controlsChanged();
}

}  // namespace trovex
