#include "core/picklists/CBPickLists.h"

#include "core/document/CBApplication.h"
#include "core/document/CBDocument.h"
#include "core/document/CBNestedWindowHistory.h"
#include "core/document/CBSubsystemSeams.h"
#include "core/picklists/CBLookupItemListChild.h"
#include "core/support/CBDebugger.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/SQLiteStore.h"

namespace trovex::CBPickLists {

namespace {

ViewMaker& viewMaker() {
    static ViewMaker maker;
    return maker;
}

std::shared_ptr<CBLookupItemList>& newListWindow() {
    static std::shared_ptr<CBLookupItemList> window;
    return window;
}

void openOnMainDocument(const std::optional<std::string>& key) {
    CBDocument* document = CBApplication::shared().mainWindowDocument();
    if (!document) {
        CB_DEBUG("No database is open for the pick lists");
        return;
    }
    editLookupLists(*document, key);
}

}  // namespace

std::shared_ptr<CBLookupItemList> openManager() { return newListWindow(); }

void editLookupLists(CBDocument& document, const std::optional<std::string>& key) {
    if (newListWindow() || !viewMaker()) return;
    std::shared_ptr<CBLookupItemListView> view = viewMaker()();
    if (!view) return;
    // Opened over the edit or loan window, the manager's panels undo and clear only their own changes.
    CBNestedWindowHistory history(document.undoManager());
    auto manager = CBWindowController::modalWindowWithSubClass<CBLookupItemListChild>(view);
    newListWindow() = manager;
    manager->setRootDocument(&document);
    if (key) manager->setLoadCategory(*key);
    manager->setLookupItemToEdit(document.lookupItemToEdit());
    document.setLookupItemToEdit(nullptr);
    if (!document.displayNameOfItemToEdit().empty()) {
        manager->setDisplayNameOfItemToEdit(document.displayNameOfItemToEdit());
        document.setDisplayNameOfItemToEdit({});
    }
    manager->setAllowLookupItemMerge(document.allowLookupItemMerge());
    document.setAllowLookupItemMerge(true);
    manager->setJumpToTabWithIndex(document.jumpToTabWithIndex());
    document.setJumpToTabWithIndex(0);
    // Closing the window lets the document's manager go.
    manager->onClose = [] { newListWindow().reset(); };
    view->attach(*manager);
    manager->loadWindow();
    manager->centerOnMainWindow();
    // Whether the manager changed anything: nothing saved and nothing waiting to be saved, before or after.
    platform::ManagedObjectContext* context = document.managedObjectContext().get();
    auto commits = [context] { return context && context->store() ? context->store()->commitCount() : 0; };
    const uint64_t commitsBefore = commits();
    const bool changesBefore = !context || !context->store() || context->hasChanges();
    manager->showModal();
    newListWindow().reset();
    if (!changesBefore && !context->hasChanges() && commits() == commitsBefore) return;
    // What the manager saved reaches the main list and the details at once, also when a window it was opened
    // from is still open over them: that window's Cancel takes back only its own work.
    CBSubsystemSeams& seams = CBSubsystemSeams::shared();
    if (seams.reloadOutlineView) seams.reloadOutlineView();
    if (seams.refreshDetailView) seams.refreshDetailView();
}

void installSeams(ViewMaker makeView) {
    viewMaker() = std::move(makeView);
    CBSubsystemSeams& seams = CBSubsystemSeams::shared();
    seams.editLookupLists = [](const std::string& key) {
        openOnMainDocument(key.empty() ? std::nullopt : std::optional<std::string>(key));
    };
    seams.registerWindowCommand("editItemLookupLists:", [] { openOnMainDocument(std::nullopt); });
}

void removeSeams() {
    CBSubsystemSeams& seams = CBSubsystemSeams::shared();
    seams.editLookupLists = nullptr;
    seams.windowCommands.erase("editItemLookupLists:");
    viewMaker() = nullptr;
    newListWindow().reset();
}

}  // namespace trovex::CBPickLists
