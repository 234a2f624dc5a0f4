#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Value.h"

namespace trovex {

class CBCollectible;
class CBDocument;
class CBSearch;
class CBSearchImagesController;
class CBUpdateAutomatically;

// The windows of the on-line commands, filled by the window layer (tests fill them with fakes). An empty one
// is logged and its command does nothing.
struct CBOnlineWindows {
    // Shows the update (or IMDb) progress window for the controller: as a sheet on the main window (modal
    // false: returns at once) or modally (returns when it has closed). ended runs once the window has gone.
    std::function<void(const std::shared_ptr<CBUpdateAutomatically>& controller, bool modal,
                       std::function<void()> ended)>
        runUpdateWindow;
    // The add/update settings window in its update-only layout, modal; true when it was left with OK.
    std::function<bool(CBDocument& document)> runUpdateSettings;
    // The link window, modal, over the link searches (one per unlinked item); returns when it has closed, false
    // when the person cancelled it.
    std::function<bool(CBDocument& document, std::vector<std::shared_ptr<CBSearch>> searches, bool linkAndUpdate)>
        runLinkWindow;

    // The find-cover window, modal; returns when it has closed (the controller's filePath tells the choice).
    std::function<void(const std::shared_ptr<CBSearchImagesController>& controller)> runSearchImages;

    static CBOnlineWindows& shared();
};

// The document's commands that bring stored items back in touch with the on-line database: update, link,
// unlink and the IMDb ratings. The document cannot reach these windows, so they live here and the main
// window's menus reach them by action name. Main thread only.
namespace CBOnlineCommands {

inline constexpr const char* kPreferencesShowAddUpdateWindow = "kPreferencesShowAddUpdateWindow";

// ---- Update ----
// The main window's selected items.
void updateSelectedRootItems(CBDocument& document);
// Offers to link the unlinked items first (link and update, selected only), then continues with the settings
// window allowed.
void updateCollectibles(CBDocument& document, const std::vector<platform::ObjectPtr>& items);
// The settings window when allowed and wanted, then the update of the selection.
void continueUpdatingItems(CBDocument& document, bool preferencesAllow);
// The update window on the main window's selection (as a sheet).
void updateItems(CBDocument& document);
// The update searches of the linked items: each item's search, then its extra search when it has one.
std::vector<std::shared_ptr<CBSearch>> generateSearchesToUpdate(const std::vector<platform::ObjectPtr>& items);
// The edit window's update: one search per linked item, the window run modally.
void updateEditedItems(CBDocument& document, const std::vector<platform::ObjectPtr>& items);
// The running or last update window; released when its window has gone or the next update replaces it.
const std::shared_ptr<CBUpdateAutomatically>& updateController();

// ---- Link ----
void linkAllRootItems(CBDocument& document);
void linkSelectedRootItems(CBDocument& document);
// Every unlinked item of the database, link and update; then the update without the settings window.
void linkAndUpdateSelectedRootItems(CBDocument& document);
// False when the person cancelled the link window; true when it ended otherwise or had nothing to offer.
bool showLinkWindow(CBDocument& document, bool shouldLinkAndUpdate, bool selectedOnly);
// The items that are not linked, in order.
std::vector<std::shared_ptr<CBCollectible>> getObjectsToLink(const std::vector<platform::ObjectPtr>& items);
// The selected items lose their on-line link; the main context is saved ("Save error: …" on failure).
void unlinkSelectedRootItems(CBDocument& document);

// ---- Submission ----
// The single selected item goes to the on-line database (the submitMovie seam's window).
void submitToCore(CBDocument& document);

// ---- IMDb ratings ----
void updateSelectedMoviesIMDbInfo(CBDocument& document);
void updateCollectiblesIMDbInfo(CBDocument& document, const std::vector<platform::ObjectPtr>& items);
void updateItemsIMDbInfo(CBDocument& document);
// The on-line ids of the movies among the items, in order and without repeats, cut into batches of at most
// batchSize.
std::vector<std::vector<std::string>> imdbBatches(const std::vector<platform::ObjectPtr>& items, size_t batchSize);

// Registers the main window's commands of this family by action name and fills the document's seams
// (updateItems). Called once at start-up.
void install();
void uninstall();

}  // namespace CBOnlineCommands

}  // namespace trovex
