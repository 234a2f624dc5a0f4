// The document's edit, manual-add and remove commands.
#include <algorithm>
#include <filesystem>
#include <unordered_set>

#include "core/document/CBApplication.h"
#include "core/document/CBApplicationDelegate.h"
#include "core/document/CBDocument.h"
#include "core/document/CBFailureAlerts.h"
#include "core/document/CBListChanges.h"
#include "core/document/CBSubsystemSeams.h"
#include "core/model/CBCollectible.h"
#include "core/support/CBDebugger.h"
#include "core/support/CBMessageService.h"
#include "platform/KindCast.h"
#include "platform/MainQueue.h"
#include "platform/NotificationCenter.h"
#include "platform/Timer.h"
#include "platform/UserDefaults.h"
#include "platform/store/FetchRequest.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/SQLiteStore.h"

namespace trovex {

using platform::ObjectPtr;
using platform::Value;

namespace {

CBSubsystemSeams& seams() { return CBSubsystemSeams::shared(); }

// The items the save about to be made changes, for the list to show them in place; nullopt when it must be built
// again.
std::optional<CBListChanges> listChangesBeforeSave(platform::ManagedObjectContext* context,
                                                   CBApplicationDelegate* delegate,
                                                   const CBListChanges::Letters& formerLetters) {
    if (!context || !delegate) return std::nullopt;
    const platform::EntityDescription* entity = context->model().entity(delegate->collectibleEntityName());
    if (!entity) return std::nullopt;
    return CBListChanges::pendingIn(*context, *entity, formerLetters);
}

// The list shows the saved changes: its rows are updated in place where the window can, else it is built again.
void reloadListAfterSave(const std::optional<CBListChanges>& changes) {
    if (changes && seams().reloadOutlineViewForChanges && seams().reloadOutlineViewForChanges(*changes)) return;
    if (seams().reloadOutlineView) seams().reloadOutlineView();
}

// The first count characters of UTF-8 text (whole characters).
std::string firstCharacters(const std::string& text, size_t count, bool* cut) {
    size_t characters = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
        if (characters++ == count) {
            *cut = true;
            return text.substr(0, i);
        }
    }
    *cut = false;
    return text;
}

ObjectPtr mainParent(const ObjectPtr& object) {
    // A collectible is its own main parent.
    if (platform::kindCast<const CBCollectible>(object.get())) return object;
    Value parent = object ? object->valueForKey("mainParent") : Value();
    return parent.isObject() ? parent.object() : object;
}

// The seam is installed, else the command is logged as unavailable.
template <class F>
bool installed(const F& seam, const char* name) {
    if (seam) return true;
    CB_DEBUG(std::string("The main window's ") + name + " is not available; the command does nothing");
    return false;
}

}  // namespace

bool CBDocument::isEditableItem(const ObjectPtr& object) const {
    return platform::kindCast<const CBCollectible>(object.get()) != nullptr;
}

void CBDocument::setEditUndoRegistration(bool on) {
    if (on == editUndoRegistration_) return;
    editUndoRegistration_ = on;
    if (on)
        undoManager_.enableUndoRegistration();
    else
        undoManager_.disableUndoRegistration();
}

void CBDocument::editSelectedRootItems() {
    if (!installed(seams().selectedRootItems, "selection") || !installed(seams().openEditSheet, "edit window")) return;
    CBRootItemSelection selection = seams().selectedRootItems();
    if (selection.clickedOutsideRows) return;
    // Edit in List ends first, keeping what is being typed in a cell.
    if (seams().endEditInList) seams().endEditInList();
    if (selection.selected.empty()) return;
    folderBeforeEditing_ = selection.folder;
    if (!isEditableItem(selection.selected.back())) return;
    std::vector<ObjectPtr> items;
    items.reserve(selection.selected.size());
    bool replaced = false;
    for (const ObjectPtr& object : selection.selected) {
        ObjectPtr item = mainParent(object);
        replaced = replaced || item != object;
        items.push_back(std::move(item));
    }
    if (replaced) {
        // Discs and episodes stood for their movie: each movie once.
        std::unordered_set<const platform::Object*> taken;
        std::erase_if(items, [&taken](const ObjectPtr& item) { return !taken.insert(item.get()).second; });
        // The list selects the movies edited in place of their disc and episode rows.
        if (seams().updateSelectionWhenEdit) seams().updateSelectionWhenEdit(items);
    }
    openEditSheet(items, &selection);
}

void CBDocument::openEditSheet(const std::vector<ObjectPtr>& items, CBRootItemSelection* selection) {
    // Derived fields are loaded before editing.
    for (const ObjectPtr& item : items)
        if (auto* collectible = platform::kindCast<CBItem>(item.get())) collectible->loadTransients();
    if (!lastCollectiblesToSelect_.empty() || !selection) {
        // Right after an add only the item added last is edited.
        ObjectPtr last = lastCollectiblesToSelect_.empty() ? items.back() : lastCollectiblesToSelect_.back();
        editObjects_.setContent({last});
        editObjects_.setSelectedObjects({last});
    } else {
        selection->selected = items;
        loadEditItems(*selection);
    }
    if (platform::UserDefaults::standard().integerForKey("kPreferencesAfterEditing") != 2)
        lastCollectiblesToSelect_.insert(lastCollectiblesToSelect_.end(), items.begin(), items.end());
    setEditUndoRegistration(true);
    seams().callBlockAutoSync();
    editListChanges_ = CBListChanges{};
    editListChanges_->formerLetters.emplace();
    editFormerLetters_ = CBListChanges::lettersOf(editObjects_.selectedObjects());
    editController_ = seams().openEditSheet(*this);
    if (!editController_) {
        CB_DEBUG("The edit window could not be opened");
        setEditUndoRegistration(false);
        seams().callUnblockAutoSync(false);
    }
}

void CBDocument::addItemManually() {
    if (!didAddBeforeEdit_ || lastCollectiblesToSelect_.empty()) {
        editSelectedRootItems();
    } else if (installed(seams().openEditSheet, "edit window")) {
        // The new item is edited whatever the list shows (an empty collection's list may not show it yet).
        folderBeforeEditing_ = nullptr;
        openEditSheet({lastCollectiblesToSelect_.back()}, nullptr);
    }
    if (editController_) {
        editController_->setIsAddedManually(true);
    } else if (didAddBeforeEdit_) {
        // Without its window the new item would stay behind unseen: the add is taken back.
        didAddBeforeEdit_ = false;
        undoManager_.endUndoGrouping();
        while (undoManager_.undoCount() > editUndoDepth_ && undoManager_.undo()) undoManager_.popRedo();
        lastCollectiblesToSelect_.clear();
        selectAgainWhatWasSelectedBeforeTheAdd();
        setEditUndoRegistration(false);
    }
}

void CBDocument::selectAgainWhatWasSelectedBeforeTheAdd() {
    std::vector<ObjectPtr> before = std::exchange(selectionBeforeAdd_, {});
    std::erase_if(before, [](const ObjectPtr& object) {
        auto* stored = dynamic_cast<platform::ManagedObject*>(object.get());
        return !stored || stored->isDeleted() || !stored->managedObjectContext();
    });
    lastCollectiblesToSelect_ = std::move(before);
}

void CBDocument::loadEditItems(const CBRootItemSelection& selection) {
    std::vector<ObjectPtr> content;
    content.reserve(selection.listed.size());
    for (const ObjectPtr& object : selection.listed) content.push_back(mainParent(object));
    editObjects_.setContent(std::move(content));
    editObjects_.setSelectedObjects(selection.selected);
    if (editObjects_.selectionIndexes().size() != selection.selected.size()) {
        // Items the list does not show (rows of another view) are edited on their own.
        editObjects_.setContent(selection.selected);
        editObjects_.setSelectedObjects(selection.selected);
    }
}

void CBDocument::noteEditBegan(size_t undoDepth) {
    // A manual add undoes back to before the new item.
    if (!didAddBeforeEdit_) editUndoDepth_ = undoDepth;
}

void CBDocument::didEndEditSheetWithReturnCode(int64_t returnCode) {
    std::vector<ObjectPtr> edited = editObjects_.selectedObjects();
    selectedItem_ = edited.empty() ? nullptr : edited.back();
    // Only a new item kept by OK is an add worth the sync suggestion; an edit is not.
    const bool keptManualAdd = didAddBeforeEdit_ && returnCode != 0;
    const bool cancelledManualAdd = didAddBeforeEdit_ && returnCode == 0;
    if (didAddBeforeEdit_) {
        didAddBeforeEdit_ = false;
        undoManager_.endUndoGrouping();
    }
    if (returnCode != 0) {
        undoManager_.removeAllActions();
    } else {
        // Only this item's edit goes: steps below the depth of its begin are earlier items' saved edits.
        while (undoManager_.undoCount() > editUndoDepth_ && undoManager_.undo()) undoManager_.popRedo();
    }
    // A cancelled add leaves the list as it was, with its selection; a kept one selects the new item.
    if (cancelledManualAdd) {
        selectAgainWhatWasSelectedBeforeTheAdd();
        selectedItem_ = lastCollectiblesToSelect_.empty() ? nullptr : lastCollectiblesToSelect_.back();
    }
    selectionBeforeAdd_.clear();
    (void)saveDocument();
    const std::optional<CBListChanges> changes = takeEditListChanges();
    // The window is let go after the code that ended its sheet has returned.
    platform::MainQueue::async([keep = std::move(editController_)]() mutable { keep.reset(); });
    editController_ = nullptr;
    setEditUndoRegistration(false);
    reloadListAfterSave(changes);
    if (seams().closeAddWindowAfterEdit) seams().closeAddWindowAfterEdit();
    // A list showing folders either goes back to the edited item or keeps the folder it showed.
    if (seams().foldersInListPane && seams().foldersInListPane()) {
        if (platform::UserDefaults::standard().integerForKey("kPreferencesAfterEditing") == 1) {
            std::weak_ptr<CBDocument> self = weak_from_this();
            platform::Timer::scheduled(0.01, false, [self] {
                if (auto document = self.lock()) document->expandFolder();
            });
        } else if (folderBeforeEditing_) {
            lastCollectiblesToSelect_.push_back(folderBeforeEditing_);
        }
    }
    folderBeforeEditing_ = nullptr;
    seams().callUnblockAutoSync(false);
    if (keptManualAdd) showSynchronizeSuggestionMessage(1);
}

void CBDocument::expandFolder() {
    auto item = std::dynamic_pointer_cast<platform::ManagedObject>(selectedItem_);
    if (item && seams().selectItem) seams().selectItem(item);
}

std::string CBDocument::removeQuestionForItems(const std::vector<ObjectPtr>& items) const {
    if (items.size() == 1) {
        auto* collectible = dynamic_cast<const CBCollectible*>(items.front().get());
        bool cut = false;
        std::string title = firstCharacters(collectible ? collectible->outlineTitle() : std::string(), 100, &cut);
        if (cut) title = firstCharacters(title, 99, &cut) + "...";
        return "Are you sure you want to remove \"" + title + "\"?";
    }
    std::string plural = delegate() ? delegate()->collectiblesName() : std::string("items");
    std::transform(plural.begin(), plural.end(), plural.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return "Are you sure you want to remove the selected " + std::to_string(items.size()) + " " + plural + "?";
}

void CBDocument::gatherEditListChanges() {
    if (!editListChanges_) return;
    std::optional<CBListChanges> more =
        listChangesBeforeSave(managedObjectContext().get(), delegate(), editFormerLetters_);
    if (!more || !editListChanges_->merge(*more)) editListChanges_.reset();
    // What this save wrote is where the next one starts from.
    editFormerLetters_ = CBListChanges::lettersOf(editObjects_.selectedObjects());
}

std::optional<CBListChanges> CBDocument::takeEditListChanges() {
    editFormerLetters_.clear();
    return std::exchange(editListChanges_, CBListChanges{});
}

bool CBDocument::canRemoveSelectedRootItems() const {
    return seams().selectedRootItems && !editController_ && !seams().selectedRootItems().selected.empty();
}

void CBDocument::removeSelectedRootItems() {
    if (!installed(seams().selectedRootItems, "selection")) return;
    CBRootItemSelection selection = seams().selectedRootItems();
    if (selection.selected.empty()) return;
    if (platform::UserDefaults::standard().integerForKey("kPreferencesConfirmOnRemove") == 1) {
        CBAlert question;
        question.message = "Confirm delete";
        question.informativeText = removeQuestionForItems(selection.selected);
        question.buttons = {"No", "Yes"};
        question.closeAnswer = 0;
        if (CBMessageService::shared().runAlert(question) != 1) return;
    }
    const int64_t n = static_cast<int64_t>(selection.selected.size());
    if (seams().selectItem) seams().selectItem(nullptr);
    platform::ManagedObjectContext& context = *managedObjectContext();
    const CBListChanges::Letters formerLetters = CBListChanges::lettersOf(selection.selected);
    std::vector<std::string> deletedHashes;
    for (const ObjectPtr& object : selection.selected) {
        auto* collectible = dynamic_cast<CBCollectible*>(object.get());
        if (!collectible || !collectible->managedObjectContext()) continue;
        if (std::string hash = collectible->connectHash(); !hash.empty()) {
            // Kept so the sync can name the removal it sends.
            preferences_.setDeletedTitle(hash, collectible->outlineTitle());
            deletedHashes.push_back(std::move(hash));
        }
        context.deleteObject(*collectible);
        platform::NotificationCenter::defaultCenter().postNotificationName(CBCollectible::kDeterminedSyncStatus,
                                                                           Value(int64_t{0}));
    }
    // Recorded with the deletion (in one write of the preferences): a failed save leaves the deletion pending
    // for a later save, and the sync must still delete the items on the cloud, or it brings them back.
    addDeletedCollectibles(std::move(deletedHashes));
    const std::optional<CBListChanges> changes = listChangesBeforeSave(&context, delegate(), formerLetters);
    platform::StoreError error;
    if (!context.save(&error)) CBFailureAlerts::showSaveFailure(error);
    reloadListAfterSave(changes);
    if (seams().selectItem) seams().selectItem(nullptr);
    if (selection.lastIndexPath.empty() || !seams().selectIndexPath) return;
    std::vector<int64_t> path = selection.lastIndexPath;
    const int64_t k = path.back();
    path.back() = k + 1;
    ObjectPtr selected = seams().selectIndexPath(path);
    if (!selected) {
        path.back() = k - n;
        selected = seams().selectIndexPath(path);
    }
    if (selected) lastCollectiblesToSelect_.push_back(selected);
}

std::vector<std::string> CBDocument::dirtyCollectibleKeys() {
    std::vector<std::string> keys;
    CBApplicationDelegate* d = delegate();
    std::shared_ptr<platform::ManagedObjectContext> context = managedObjectContext();
    if (!d || !context) return keys;
    const platform::EntityDescription* entity = context->model().entity(d->collectibleEntityName());
    const platform::AttributeDescription* hash = entity ? entity->attribute("ConnectHash") : nullptr;
    const platform::AttributeDescription* stored = entity ? entity->attribute("userDefinedValuesXML") : nullptr;
    const std::shared_ptr<platform::SQLiteStore>& store = context->store();
    // In the store's order: by primary key.
    std::vector<std::pair<int64_t, std::string>> found;
    auto dirtyHere = [&](platform::ManagedObject& object) {
        auto* collectible = dynamic_cast<CBCollectible*>(&object);
        if (collectible && collectible->getDirty())
            found.emplace_back(object.objectID().primaryKey(), collectible->connectHash());
    };
    if (hash && stored && store) {
        // What is changed here, waiting to be saved, wins over its row.
        std::unordered_set<int64_t> changedHere;
        for (const auto& changes : {context->updatedObjects(), context->deletedObjects()})
            for (const platform::ManagedObjectPtr& object : changes)
                if (object->entity().isKindOfEntity(*entity)) {
                    changedHere.insert(object->objectID().primaryKey());
                    if (object->isUpdated()) dirtyHere(*object);
                }
        platform::StoreError error;
        bool read = false;
        {
            std::lock_guard lock(store->mutex());
            read = store->readColumns(
                *entity, {hash, stored}, {},
                [&](const platform::SQLiteStore::Columns& row) {
                    if (changedHere.count(row.primaryKey) ||
                        !CBCollectible::storedFormIsDirty(row.values[1].stringValue()))
                        return;
                    found.emplace_back(row.primaryKey,
                                       row.values[0].isNull() ? std::string() : row.values[0].stringValue());
                },
                &error);
        }
        if (read) {
            std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
            keys.reserve(found.size());
            for (auto& [key, connectHash] : found) keys.push_back(std::move(connectHash));
            return keys;
        }
        CB_DEBUG("The changed items could not be read from the store: " + error.message);
        found.clear();
    }
    for (const platform::ManagedObjectPtr& object : context->objectsOfEntity(d->collectibleEntityName()))
        if (!object->isInserted()) dirtyHere(*object);
    for (auto& [key, connectHash] : found) keys.push_back(std::move(connectHash));
    return keys;
}

bool CBDocument::isAddingToExampleDB() const {
    CBApplicationDelegate* d = delegate();
    std::optional<std::string> support = application_.supportFolder();
    if (!d || !support || !fileURL_) return false;
    std::filesystem::path example = std::filesystem::path(*support) / ("Example." + d->databaseFileExtension());
    return std::filesystem::path(*fileURL_).lexically_normal() == example.lexically_normal();
}

bool CBDocument::mayAddToThisDatabase() {
    if (!isAddingToExampleDB()) return true;
    CB_DEBUG("Using example database");
    CBAlert question;
    question.message = "Confirm";
    question.informativeText =
        "The example database is currently active.\nDo you want to create a new database now?\n\nTo create a "
        "new database select YES.\n\nTo add data to the example database select No.";
    question.buttons = {"Yes", "No"};
    question.sheet = true;
    if (CBMessageService::shared().runAlert(question) == 0) {
        if (CBApplicationDelegate* d = delegate()) d->newDocument();
        return false;
    }
    return true;
}

void CBDocument::addRootItem() {
    // The new item replaces the list's rows: a cell being typed in is stored first.
    if (seams().endEditInList) seams().endEditInList();
    if (!mayAddToThisDatabase()) return;
    selectionBeforeAdd_ = seams().selectedRootItems ? seams().selectedRootItems().selected : std::vector<ObjectPtr>{};
    didAddBeforeEdit_ = true;
    setEditUndoRegistration(true);
    editUndoDepth_ = undoManager_.undoCount();
    undoManager_.beginUndoGrouping();
    if (!addCollectible()) {
        CB_DEBUG("No new item could be made");
        undoManager_.endUndoGrouping();
        while (undoManager_.undoCount() > editUndoDepth_ && undoManager_.undo()) undoManager_.popRedo();
        didAddBeforeEdit_ = false;
        setEditUndoRegistration(false);
        return;
    }
    std::weak_ptr<CBDocument> self = weak_from_this();
    platform::MainQueue::async([self] {
        if (auto document = self.lock()) document->addItemManually();
    });
}

void CBDocument::showSynchronizeSuggestionMessage(size_t added) {
    // Without a sync engine there is nothing to suggest; without an account, Synchronize leads to signing in.
    if (!seams().syncWithConnect) return;
    Value never = applicationPreferenceForKey("kPreferencesNeverShowSynchronizeSuggestionMessage");
    if (!never.isNull() && never.boolValue()) return;
    CBApplicationDelegate* d = delegate();
    if (!d) return;
    // Stored items only: what the store holds, not what is pending in the context.
    auto side = managedObjectContextFromMainStore();
    size_t stored = side->countForFetchRequest(platform::FetchRequest(d->collectibleEntityName()));
    if (stored < 5) return;
    Value synced = preferenceForKey("kSyncPersistLastUpdateCount");
    if (!synced.isNull() && synced.integerValue() > 0) return;
    std::string plural = added == 1 ? d->collectibleName() : d->collectiblesName();
    std::transform(plural.begin(), plural.end(), plural.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    CBCheckboxMessage message;
    message.title = "Synchronize with KWO Cloud";
    message.message = "Congratulations! You've now added " + std::to_string(added) + " " + plural +
                      ". Keep your data safe by syncing it with the KWO Cloud.";
    message.checkboxTitle = "Do not show this message again";
    message.yesTitle = "Synchronize";
    message.noTitle = "Cancel";
    CBCheckboxAnswer answer = CBMessageService::shared().runCheckboxMessage(message);
    setApplicationPreference(Value(answer.checked), "kPreferencesNeverShowSynchronizeSuggestionMessage");
    if (answer.returnCode != 1) return;
    seams().syncWithConnect();
}

}  // namespace trovex
