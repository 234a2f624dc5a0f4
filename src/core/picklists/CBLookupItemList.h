#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/document/CBWindowController.h"
#include "core/picklists/CBLookupItemListView.h"
#include "core/picklists/CBProxyLookupListItem.h"
#include "core/registry/CBEditLookupMetadata.h"
#include "platform/Predicate.h"
#include "platform/SortDescriptor.h"
#include "platform/Timer.h"
#include "platform/store/ManagedObject.h"

namespace trovex {

class CBApplicationDelegate;
class CBLookupItemUsageCounts;
class CBNamedItem;
class CBUserDefinedField;

namespace platform {
class ManagedObjectContext;
}

// The pick-list manager: the modal window in which the user keeps the values of every pick list of the open
// database (a *kind*: genres, formats, persons, box sets, tags, the user's own pick lists). It lists the kinds
// (favourites above, the others below), shows the values of the chosen kind sorted and filtered, adds and edits
// values in a panel inside one undo group, removes and merges values. The movie hooks are
// CBLookupItemListChild's. Main thread only.
class CBLookupItemList : public CBWindowController {
public:
    struct Column {
        std::string title;  // also the identifier
        std::string key;    // the row key it shows
        std::optional<double> width;
    };

    explicit CBLookupItemList(std::shared_ptr<CBLookupItemListView> view);
    ~CBLookupItemList() override;

    std::string windowNibName() const override { return "LookupItemList"; }
    CBLookupItemListView& view() const { return *view_; }

    // ---- Set by the opener before the window loads ----
    void setLoadCategory(std::string key) { loadCategory_ = std::move(key); }
    void setLookupItemToEdit(platform::ManagedObjectPtr item) { lookupItemToEdit_ = std::move(item); }
    void setDisplayNameOfItemToEdit(std::string name) { displayNameOfItemToEdit_ = std::move(name); }
    void setAllowLookupItemMerge(bool allow) { allowLookupItemMerge_ = allow; }
    bool allowLookupItemMerge() const { return allowLookupItemMerge_; }
    void setJumpToTabWithIndex(int64_t index) { jumpToTabWithIndex_ = index; }
    int64_t jumpToTabWithIndex() const { return jumpToTabWithIndex_; }

    // ---- Kinds ----
    // A kind key in any of its forms: display name, metadata key, a user-defined field's meta key (with or
    // without "df"). The null record when unknown.
    CBEditLookupMetadata metadataForKey(std::string_view key) const;
    static bool isUserDefinedKey(std::string_view key);
    // The field's MetaKey: the key without a leading "df".
    static std::string metaKeyFromKey(std::string_view key);
    // The name a kind shows: its display name, or a user-defined field's name.
    std::string kindName(std::string_view key) const;
    const std::vector<std::string>& mainFields() const { return mainFields_; }
    const std::vector<std::string>& otherFields() const { return otherFields_; }
    // The kind shown (kPreferencesLastOpenedEditLookup).
    std::string currentKey() const;
    // Moves kinds from one list to the end of the other (toFavourites: into mainFields); both are sorted again.
    void moveKinds(const std::vector<std::string>& keys, bool toFavourites);
    // Selecting a kind in either list.
    void selectFieldFromKey(const std::string& key);
    // Shows the values of a kind; false (logged, nothing changed) when the key names no kind.
    bool reloadMainTableWithFolderKey(const std::string& key);

    // ---- The value table ----
    const std::vector<Column>& columns() const { return columns_; }
    const std::vector<CBProxyLookupListItemPtr>& proxyContentArray() const { return proxyContentArray_; }
    // The rows shown: every row, filtered and sorted.
    const std::vector<CBProxyLookupListItemPtr>& arrangedObjects() const { return arranged_; }
    void rearrangeObjects();
    const std::vector<platform::SortDescriptor>& sortDescriptors() const { return sortDescriptors_; }
    void setSortDescriptors(std::vector<platform::SortDescriptor> descriptors);
    // The quick filter: applied 0.1 s after the last change (filterResults applies it at once).
    void setCurrentSearchString(const std::string& text);
    void filterResults();
    const std::string& filterText() const { return filterText_; }
    // The selected rows in the order the user selected them; a row the quick filter hides may be among them.
    const std::vector<CBProxyLookupListItemPtr>& selectedObjects() const { return selected_; }
    // Their positions among arrangedObjects (hidden rows left out).
    std::vector<size_t> selectionIndexes() const;
    void setSelectionIndexes(const std::vector<size_t>& indexes);
    CBProxyLookupListItemPtr lastSelectedObject() const;
    std::string titleText() const { return titleText_; }
    std::string listLabel() const { return listLabel_; }
    std::string totalItemText() const { return totalItemText_; }
    // The value table's column widths (by position, from 1), saved when the window closes.
    void setColumnWidth(size_t position, double width);

    // ---- The window's own buttons ----
    // OK: saves the collection; a failed save is told and its changes stay pending. The window closes either way.
    bool mainOKButtonClicked();
    // The preferences, opened over the manager.
    void openOptionsClicked();

    // ---- Commands and what enables them ----
    bool canEdit() const { return selected_.size() == 1 && !editingListMode_; }
    bool canRemove() const { return !selected_.empty(); }
    bool canMerge() const { return allowLookupItemMerge_ && selected_.size() >= 2; }
    bool validateMenuItem(std::string_view action) const;
    void performMenuAction(std::string_view action);

    // ---- The value panel ----
    void addLookupItemClicked();
    void editLookupItemClicked();
    void doubleClickedRow(int64_t row);
    void openPanelWithCurrentSelection();
    // OK: commits and closes; Next / Previous commit and move; Cancel reverts.
    void panelOKButtonClicked() { commitChangesAndClose(true); }
    void panelNextButtonClicked() { panelMove(true); }
    void panelPrevButtonClicked() { panelMove(false); }
    void panelCancelButtonClicked();
    // Answers false when the name was a duplicate (the alert has been shown).
    bool commitChangesAndClose(bool close);
    bool isPanelOpen() const { return !openPanel_.empty(); }
    const std::string& openPanelName() const { return openPanel_; }
    bool nextPrevEnabled() const { return nextPrevEnabled_; }
    bool isImageUrlHidden() const { return isImageUrlHidden_; }
    bool adding() const { return adding_; }
    const CBProxyLookupListItemPtr& currentSelectedItem() const { return currentSelectedItem_; }
    // The panel's name generation, id and image buttons.
    void generateSortNameUpButtonClicked();
    void generateSortNameDownButtonClicked();
    void tableMenuGenerateDisplayNames();
    void tableMenuGenerateFromDisplayNames();
    void clearIDButtonClicked();
    // The web address to open for the URL (image: ImageUrl) button; nullopt without one or for another scheme.
    std::optional<std::string> urlToOpen(bool image) const;
    // tag 1 Image, 2 TemplateImage: the key of every selected value becomes the path ("" clears).
    void setImageField(int tag, const std::string& path);
    void browseForFile(int tag);
    // A field of the panel or a cell took a value: the selected value's items are marked for the sync.
    void controlIsValidObject();

    // ---- Marking items (shared with removal, merge and the box-set panel) ----
    // The value's typed texts become relations, then the items that use it are marked for the sync.
    void makeItemsDirty(const platform::ManagedObjectPtr& value);
    void setRelatedCollectiblesDirty(const platform::ManagedObjectPtr& value);
    void updateCollectibleSearchStrings(const platform::ManagedObjectPtr& value);
    // The items that reach the value through the kind's collectible key paths.
    std::vector<platform::ManagedObject*> collectiblesOfValue(const platform::ManagedObject& value) const;

    // ---- Removing and merging ----
    void removeLookupItemClicked();
    void removeSelectedObjects();
    void tableMenuSelectUnused();
    // The value the most-used command keeps: the most used, the last one among equals.
    platform::ManagedObjectPtr mostUsedTarget() const;
    void doMergeToMostUsed();
    // Merges the selection into target after asking.
    void performMerge(const platform::ManagedObjectPtr& target);
    void mergeSelection(const platform::ManagedObjectPtr& target);

    // ---- Edit in List ----
    void toggleEditListMode(bool on);
    bool editingListMode() const { return editingListMode_; }
    static bool isEditableColumn(std::string_view title);
    void saveEditListChanges();

    // ---- Closing ----
    // Rebuilds the transients of the items whose values changed, stores the widths, sort and favourites.
    void windowWillClose() override;
    // Told once the window has closed (the document lets the manager go).
    std::function<void()> onClose;
    // Items whose values changed while the window was open; their transients are rebuilt at closing. A kind
    // whose items cannot be reached from its values has every item rebuilt.
    bool rebuildsEveryItem() const { return rebuildEveryItem_; }
    size_t changedItemCount() const { return changedItems_.size(); }

    // ---- Movie hooks (empty here) ----
    virtual std::vector<platform::ManagedObject*> getAffectedItems(const platform::ManagedObject& value) const;
    virtual std::optional<std::vector<platform::ManagedObject*>> prepareForRemoval(
        const platform::ManagedObject& value, std::vector<platform::ManagedObjectPtr>& toBeDeleted);
    virtual void removeSelectedObject(const platform::ManagedObject& value, platform::ManagedObject& item);
    virtual void updateIsImageUrlHidden();

protected:
    void awakeFromNib() override;
    // Box-set steps of the movie layer around the panel.
    virtual void preparePanelItemForBeginEdit() {}
    virtual void loadPanelExtras(const std::string& panelName) { (void)panelName; }
    virtual void commitPanelExtras(platform::ManagedObject& value) { (void)value; }
    // Why the panel's own fields cannot be committed as typed, with the field named; nullopt when they can. Asked
    // before anything of the panel is committed.
    virtual std::optional<std::string> refusalOfPanelExtras(const platform::ManagedObject& value) {
        (void)value;
        return std::nullopt;
    }
    virtual void selectionDidChangeExtras() {}

    platform::ManagedObjectContext* context() const;
    CBApplicationDelegate* delegate() const;
    void setImageUrlHidden(bool hidden) { isImageUrlHidden_ = hidden; }
    CBEditLookupMetadata currentMetadata() const { return metadataForKey(currentKey()); }
    void noteChangedItems(const platform::ManagedObject& value);
    [[nodiscard]] bool saveContext();

    // CBWindowController's window, played by the view.
    void makeWindow() override { view_->makeWindow(); }
    std::optional<CBRect> windowFrame() const override { return std::nullopt; }
    void setWindowFrame(const CBRect&, bool) override {}
    std::optional<CBRect> mainWindowFrame() const override { return std::nullopt; }
    void setWindowTitle(const std::string& title) override { view_->setWindowTitle(title); }
    void orderOut() override { view_->orderOut(); }
    void beginModalSession() override { view_->beginModalSession(); }
    void endModalSession() override { view_->endModalSession(); }
    void runModalSessionPass() override { view_->runModalSessionPass(); }
    void modalStateChanged() override { view_->modalStateChanged(); }
    void beginSheetWindow() override {}
    void endSheetWindow() override {}

private:
    void loadKinds();
    void sortKinds();
    void setTotal(size_t count);
    void selectObjects(const std::vector<CBProxyLookupListItemPtr>& rows);
    void selectionDidChange();
    void openPanelAfterDelay();
    void beginUndoGroup();
    void endPanel();
    // What became of the panel's value at OK, Next or Previous.
    enum class PanelCommit {
        Kept,       // committed (or there was nothing to commit)
        Duplicate,  // its name is taken: its changes were undone
        Refused,    // a field was refused: the panel stays open on it, nothing committed
    };
    PanelCommit commitPanel(bool close);
    void panelMove(bool next);
    void writeSortPreference() const;
    void prepareValueForCommit(platform::ManagedObject& value);
    void markItemsOfValue(platform::ManagedObject& value);
    // done: items marked already.
    void setRelatedCollectiblesDirty(const platform::ManagedObject& value,
                                     const std::unordered_set<platform::ManagedObject*>* done);
    void generateForSelection(void (CBNamedItem::*generate)());
    void deleteValue(platform::ManagedObject& value);
    platform::Predicate filterPredicate() const;

    std::shared_ptr<CBLookupItemListView> view_;
    std::vector<std::string> mainFields_;
    std::vector<std::string> otherFields_;
    std::vector<Column> columns_;
    std::vector<CBProxyLookupListItemPtr> proxyContentArray_;
    // The "used" counts the rows of the list shown read (null where each value counts its own).
    std::shared_ptr<CBLookupItemUsageCounts> usageCounts_;
    std::vector<CBProxyLookupListItemPtr> arranged_;
    std::vector<CBProxyLookupListItemPtr> selected_;
    std::string pendingFilterText_;
    uint64_t filterGeneration_ = 0;
    std::vector<platform::SortDescriptor> sortDescriptors_;
    std::string filterText_;
    std::shared_ptr<platform::Timer> searchTimer_;
    std::shared_ptr<platform::Timer> openTimer_;
    std::string titleText_, listLabel_, totalItemText_;

    CBProxyLookupListItemPtr currentSelectedItem_;
    CBProxyLookupListItemPtr insertedProxyItem_;
    bool adding_ = false;
    bool editingListMode_ = false;
    std::string openPanel_;
    bool undoOpen_ = false;
    bool nextPrevEnabled_ = true;
    bool isImageUrlHidden_ = true;

    std::string loadCategory_;
    platform::ManagedObjectPtr lookupItemToEdit_;
    std::string displayNameOfItemToEdit_;
    bool allowLookupItemMerge_ = true;
    int64_t jumpToTabWithIndex_ = 0;

    std::set<platform::ManagedObjectPtr> changedItems_;
    bool rebuildEveryItem_ = false;
};

}  // namespace trovex
