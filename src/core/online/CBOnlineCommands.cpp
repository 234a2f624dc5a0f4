/*
 * Runs the update, link, unlink, submission and rating commands on the main window's selection, on
 * items handed in or on the whole document. Update commands turn linked items into searches, queue
 * them in a controller, start it and pass it to the progress window; unlinked items may first go
 * through the link window. install() puts the commands into the shared seams and uninstall() takes
 * them out again. Windows come from CBOnlineWindows::shared(), which has to be filled before a
 * command can show one. One static pointer holds the controller on screen until its window ends or
 * another update replaces it.
 */
#include "core/online/CBOnlineCommands.h"

#include <iostream>
#include <set>

#include "core/document/CBApplicationDelegate.h"
#include "core/document/CBDocument.h"
#include "core/document/CBFailureAlerts.h"
#include "core/document/CBSubsystemSeams.h"
#include "core/model/CBCollectible.h"
#include "core/moviemodel/CBMovie.h"
#include "core/online/CBFindCover.h"
#include "core/online/CBSearch.h"
#include "core/online/CBSearchMovie.h"
#include "core/online/CBUpdateAutomatically.h"
#include "core/online/CBUpdateIMDb.h"
#include "core/support/CBDebugger.h"
#include "core/support/CBMessageService.h"
#include "platform/UserDefaults.h"

namespace trovex {

CBOnlineWindows& CBOnlineWindows::shared() {
    static CBOnlineWindows windows;
    return windows;
}

namespace CBOnlineCommands {

namespace {

std::shared_ptr<CBUpdateAutomatically>& heldUpdateController() {
    static std::shared_ptr<CBUpdateAutomatically> controller;
    return controller;
}

CBSubsystemSeams& seams() { return CBSubsystemSeams::shared(); }

std::vector<platform::ObjectPtr> selectedObjects() {
    if (!seams().selectedRootItems) {
        CB_DEBUG("No main window: nothing is selected");
        return {};
    }
    return seams().selectedRootItems().selected;
}

std::shared_ptr<CBCollectible> collectibleOf(const platform::ObjectPtr& object) {
    return std::dynamic_pointer_cast<CBCollectible>(object);
}

std::string pluralItemName() {
    CBApplicationDelegate* delegate = CBApplicationDelegate::shared();
    return delegate ? delegate->collectiblesName() : std::string("Items");
}

std::string lowerCase(std::string text) {
    // The cast to unsigned char is needed because std::tolower is undefined for negative values
    // other than EOF, which a plain char may hold for bytes above 127.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The unlinked question; true for Yes.
bool askToLinkUnlinked() {
    CBAlert alert;
    alert.message = "Unlinked " + pluralItemName() + " Found";
    alert.informativeText = "You have selected " + lowerCase(pluralItemName()) +
                            " that are not linked to KWO Core. Would you like to link those now?";
    alert.buttons = {"Yes", "No"};
    return CBMessageService::shared().runAlert(alert) == 0;
}

bool anyUnlinked(const std::vector<platform::ObjectPtr>& items) {
    for (const auto& object : items)
        if (auto item = collectibleOf(object); item && !item->isLinked()) return true;
    return false;
}

// A failed save goes to the system log (standard error) as well, since the debug log is off by default; the
// changes stay pending for the next save. False with the store's error when it failed.
bool saveMainContext(CBDocument& document, platform::StoreError* failure = nullptr) {
    platform::StoreError error;
    // A document without a context has nothing to save and counts as success; failure may be null
    // when the caller does not want the error.
    if (auto context = document.managedObjectContext(); context && !context->save(&error)) {
        std::cerr << "Save error: " << CBApplicationDelegate::detailedErrorString(error) << std::endl;
        CB_DEBUG("Save error: " + error.message);
        if (failure) *failure = error;
        return false;
    }
    return true;
}

template <class Search>
void appendSearch(std::vector<std::shared_ptr<CBSearch>>& out, const std::shared_ptr<platform::Object>& made) {
    // The cast of a null pointer is null, so an item that makes no search, or one of another type,
    // adds nothing to out.
    if (auto search = std::dynamic_pointer_cast<Search>(made)) out.push_back(search);
}

void runUpdateController(const std::shared_ptr<CBUpdateAutomatically>& controller, bool modal) {
    const auto& run = CBOnlineWindows::shared().runUpdateWindow;
    if (!run) {
        CB_DEBUG("No update window: the update does not run");
        return;
    }
    // Held before run is called, because a modal run returns after ended has done its work;
    // storing the controller later would put it back after its release.
    heldUpdateController() = controller;
    // The closure keeps a weak pointer so that a window holding on to ended does not keep the
    // controller alive.
    std::weak_ptr<CBUpdateAutomatically> weak = controller;
    run(controller, modal, [weak] {
        if (const auto& details = seams().refreshDetailView) details();
        // Another update may have taken the slot while this window was open; the comparison leaves
        // that newer controller in place.
        if (heldUpdateController() == weak.lock()) heldUpdateController().reset();
    });
}

CBDocument* currentDocument() {
    CBApplicationDelegate* delegate = CBApplicationDelegate::shared();
    return delegate ? delegate->currentDocument() : nullptr;
}

void withDocument(void (*command)(CBDocument&)) {
    if (CBDocument* document = currentDocument()) command(*document);
}

}  // namespace

const std::shared_ptr<CBUpdateAutomatically>& updateController() { return heldUpdateController(); }

// ---- Update ----

void updateSelectedRootItems(CBDocument& document) { updateCollectibles(document, selectedObjects()); }

void updateCollectibles(CBDocument& document, const std::vector<platform::ObjectPtr>& items) {
    // The question is asked only when an unlinked item is present. The items serve that test
    // alone: the link window and the update read the main window's selection afresh, and the
    // update follows whatever the link window returns.
    if (anyUnlinked(items) && askToLinkUnlinked()) showLinkWindow(document, true, true);
    continueUpdatingItems(document, true);
}

void continueUpdatingItems(CBDocument& document, bool preferencesAllow) {
    bool proceed = true;
    CBApplicationDelegate* delegate = CBApplicationDelegate::shared();
    const std::string application = delegate ? delegate->applicationName() : std::string();
    // Without a delegate the name is empty and the settings window is skipped; proceed then stays
    // true, so the update goes on with the stored settings.
    if ((application == "Movie" || application == "Comic") && preferencesAllow &&
        platform::UserDefaults::standard().integerForKey(kPreferencesShowAddUpdateWindow) == 1) {
        const auto& settings = CBOnlineWindows::shared().runUpdateSettings;
        if (settings)
            proceed = settings(document);
        else
            CB_DEBUG("No update settings window: the update goes on with the stored settings");
    }
    if (proceed) updateItems(document);
}

std::vector<std::shared_ptr<CBSearch>> generateSearchesToUpdate(const std::vector<platform::ObjectPtr>& items) {
    std::vector<std::shared_ptr<CBSearch>> out;
    for (const auto& object : items) {
        std::shared_ptr<CBCollectible> item = collectibleOf(object);
        // An unlinked item yields no search here, even when the person has just declined to link
        // it. Two linked items, the first with an extra search, give three searches: the first
        // item's two, then the second's one.
        if (!item || !item->isLinked()) continue;
        appendSearch<CBSearch>(out, item->generateSearch());
        appendSearch<CBSearch>(out, item->generateExtraSearch());
    }
    return out;
}

void updateItems(CBDocument& document) {
    std::vector<platform::ObjectPtr> selected = selectedObjects();
    if (selected.empty()) return;
    if (const auto& stopTimer = seams().invalidateDetailsViewTimer) stopTimer();
    heldUpdateController().reset();
    auto controller = std::make_shared<CBUpdateAutomatically>();
    // The queue is filled and the document set before the search starts. When the selection holds
    // no linked item the queue stays empty and the window is still run.
    for (const auto& search : generateSearchesToUpdate(selected)) controller->addToSearchQueue(search);
    controller->setRootDocument(&document);
    controller->startSearching();
    runUpdateController(controller, false);
}

// Works on the given items instead of the selection and asks each linked one for its main search,
// leaving out the extra search that updateItems() also queues.
void updateEditedItems(CBDocument& document, const std::vector<platform::ObjectPtr>& items) {
    auto controller = std::make_shared<CBUpdateAutomatically>();
    for (const auto& object : items) {
        std::shared_ptr<CBCollectible> item = collectibleOf(object);
        if (!item || !item->isLinked()) continue;
        std::vector<std::shared_ptr<CBSearch>> one;
        appendSearch<CBSearch>(one, item->generateSearch());
        for (const auto& search : one) controller->addToSearchQueue(search);
    }
    controller->setRootDocument(&document);
    controller->startSearching();
    runUpdateController(controller, true);
}

// ---- Link ----

std::vector<std::shared_ptr<CBCollectible>> getObjectsToLink(const std::vector<platform::ObjectPtr>& items) {
    std::vector<std::shared_ptr<CBCollectible>> out;
    for (const auto& object : items)
        if (auto item = collectibleOf(object); item && !item->isLinked()) out.push_back(item);
    return out;
}

bool showLinkWindow(CBDocument& document, bool shouldLinkAndUpdate, bool selectedOnly) {
    std::vector<platform::ObjectPtr> items;
    if (selectedOnly) {
        items = selectedObjects();
    } else {
        for (auto& object : document.allRootObjects()) items.push_back(object);
    }
    // Having nothing to offer is not a cancel: true lets linkAndUpdateSelectedRootItems() carry on
    // with its update.
    if (items.empty()) return true;
    std::vector<std::shared_ptr<CBSearch>> searches;
    // Items already linked get no search, so five items of which two are unlinked give at most
    // two. The window runs even when the list comes out empty.
    for (const auto& item : getObjectsToLink(items)) appendSearch<CBSearch>(searches, item->generateSearch());
    const auto& run = CBOnlineWindows::shared().runLinkWindow;
    if (!run) {
        CB_DEBUG("No link window: nothing is linked");
        return true;
    }
    return run(document, std::move(searches), shouldLinkAndUpdate);
}

void linkAllRootItems(CBDocument& document) { showLinkWindow(document, false, false); }

void linkSelectedRootItems(CBDocument& document) { showLinkWindow(document, false, true); }

void linkAndUpdateSelectedRootItems(CBDocument& document) {
    // Cancel ends the command: what the window linked has had its update there, and updating the rest would only
    // report that nothing changed.
    if (!showLinkWindow(document, true, false)) return;
    continueUpdatingItems(document, false);
}

void unlinkSelectedRootItems(CBDocument& document) {
    std::vector<platform::ObjectPtr> selected = selectedObjects();
    if (selected.empty()) return;
    // The items are first unlinked in memory and then saved together. When the save fails the
    // person is told, and the unlinked state stays pending in the context.
    for (const auto& object : selected)
        if (auto item = collectibleOf(object)) item->unlink();
    platform::StoreError error;
    if (!saveMainContext(document, &error)) CBFailureAlerts::tellSaveFailure(error);
}

// ---- Submission ----

void submitToCore(CBDocument&) {
    std::vector<platform::ObjectPtr> selected = selectedObjects();
    if (selected.size() != 1) return;
    if (!seams().submitMovie) {
        CB_DEBUG("No submission window: nothing is sent");
        return;
    }
    seams().submitMovie(selected.front());
}

// ---- IMDb ratings ----

std::vector<std::vector<std::string>> imdbBatches(const std::vector<platform::ObjectPtr>& items, size_t batchSize) {
    // With a batch size of 2 the ids A, B, A, C give one batch of A and B and one of C: the second
    // A is refused by seen, and C finds the last batch full and opens a new one. A size of 0 puts
    // each id in a batch of its own.
    std::vector<std::vector<std::string>> batches;
    std::set<std::string> seen;
    for (const auto& object : items) {
        auto movie = std::dynamic_pointer_cast<CBMovie>(object);
        if (!movie) continue;
        platform::Value id = movie->valueForKey("KWOID");
        // The tests run left to right, so a null or empty id does not reach seen, and insert()
        // reports a repeat through second.
        if (id.isNull() || id.stringValue().empty() || !seen.insert(id.stringValue()).second) continue;
        if (batches.empty() || batches.back().size() >= batchSize) batches.emplace_back();
        batches.back().push_back(id.stringValue());
    }
    return batches;
}

void updateSelectedMoviesIMDbInfo(CBDocument& document) { updateCollectiblesIMDbInfo(document, selectedObjects()); }

void updateCollectiblesIMDbInfo(CBDocument& document, const std::vector<platform::ObjectPtr>& items) {
    if (anyUnlinked(items) && askToLinkUnlinked()) showLinkWindow(document, true, true);
    // The settings window is never shown for the ratings.
    updateItemsIMDbInfo(document);
}

void updateItemsIMDbInfo(CBDocument& document) {
    std::vector<platform::ObjectPtr> selected = selectedObjects();
    if (selected.empty()) return;
    std::vector<std::vector<std::string>> batches = imdbBatches(selected, CBUpdateIMDb::kBatchSize);
    // Movies without an on-line id were never checked: no window, and no report that they are up to date.
    if (batches.empty()) return;
    std::vector<std::shared_ptr<CBCollectible>> collectibles;
    for (const auto& object : selected)
        if (auto item = collectibleOf(object)) collectibles.push_back(item);
    auto controller = std::make_shared<CBUpdateIMDb>();
    for (auto& batch : batches) {
        // Each search gets the full list of selected collectibles but its own batch of ids. The
        // list is passed without a move because the next round needs it again, while the batch is
        // finished with.
        auto search = std::make_shared<CBIMDbRatingSearch>();
        search->setCollectibles(collectibles);
        search->setMovieIDs(std::move(batch));
        controller->addToSearchQueue(search);
    }
    controller->startSearching();
    controller->setRootDocument(&document);
    // Run modally so that the saving and refreshing below wait until the window has closed.
    runUpdateController(controller, true);
    if (!seams().currentSelectedCollectible || !seams().currentSelectedCollectible()) return;
    // The window's closing save has told a refusal already; these only log theirs.
    (void)saveMainContext(document);
    CBDocumentError error;
    if (!document.saveDocument(&error)) CB_DEBUG("Save error: " + error.message);
    if (const auto& details = seams().refreshDetailView) details();
    if (const auto& reload = seams().reloadOutlineView) reload();
}

// ---- Registration ----

namespace {
// One table serves install() and uninstall(), so a name added here is registered and removed
// alike. Pairs such as updateItemAutomatically: and tableMenuUpdateItems: lead to the same
// function.
const std::vector<std::pair<const char*, void (*)(CBDocument&)>>& commands() {
    static const std::vector<std::pair<const char*, void (*)(CBDocument&)>> list = {
        {"updateItemAutomatically:", &updateSelectedRootItems},
        {"tableMenuUpdateItems:", &updateSelectedRootItems},
        {"updateItemIMDbInfoAutomatically:", &updateSelectedMoviesIMDbInfo},
        {"tableMenuUpdateItemsIMDbInfo:", &updateSelectedMoviesIMDbInfo},
        {"unlinkItems:", &unlinkSelectedRootItems},
        {"tableMenuUnlinkItems:", &unlinkSelectedRootItems},
        {"searchImages:", &CBFindCover::searchImagesForSelectedItem},
        {"tableMenuFindCover:", &CBFindCover::searchImagesForSelectedItem},
        {"submitToCore:", &submitToCore},
        {"linkAllItems:", &linkAllRootItems},
    };
    return list;
}
}  // namespace

void install() {
    // The document is looked up when the command runs, not at registration, and without one the
    // command does nothing. The capture is written command = command because a structured binding
    // cannot be captured by plain name before C++20.
    for (const auto& [action, command] : commands())
        seams().registerWindowCommand(action, [command = command] { withDocument(command); });
    // This seam leads to updateEditedItems(), with its modal window, not to the updateItems()
    // function of the same name.
    seams().updateItems = [](const std::vector<platform::ObjectPtr>& items) {
        if (CBDocument* document = currentDocument()) updateEditedItems(*document, items);
    };
    seams().searchImages = [] { withDocument(&CBFindCover::searchImagesForSelectedItem); };
    seams().linkAndUpdateSelectedRootItems = [](CBDocument& document) { linkAndUpdateSelectedRootItems(document); };
    seams().findCover = [](const platform::ObjectPtr& item, int64_t kind) {
        return CBFindCover::findCover(item, kind);
    };
}

void uninstall() {
    for (const auto& entry : commands()) seams().windowCommands.erase(entry.first);
    seams().updateItems = nullptr;
    seams().searchImages = nullptr;
    seams().linkAndUpdateSelectedRootItems = nullptr;
    seams().findCover = nullptr;
}

}  // namespace CBOnlineCommands

}  // namespace trovex
