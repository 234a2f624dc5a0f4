/*
 * Opens the find-cover window for items and on-line results and hands on the picture chosen there.
 * A controller is first filled with keywords and parameters, then run passes it to the window and
 * reads the chosen path back from the same controller. The callers differ in what they do with the
 * path: findCover returns it, searchImagesForResult stores it in the result, and
 * searchImagesForSelectedItem loads it into the item, deletes the file and saves.
 */
#include "core/online/CBFindCover.h"

#include <cstdio>

#include "core/document/CBApplicationDelegate.h"
#include "core/document/CBDocument.h"
#include "core/document/CBFailureAlerts.h"
#include "core/document/CBSubsystemSeams.h"
#include "core/model/CBCollectible.h"
#include "core/model/CBLookupItem.h"
#include "core/online/CBOnlineCommands.h"
#include "core/online/CBSearchImagesController.h"
#include "core/online/CBSearchResultMovieOnline.h"
#include "core/support/CBDebugger.h"
#include "core/support/CBMessageService.h"
#include "platform/UserDefaults.h"

namespace trovex::CBFindCover {

namespace {

// The service's name for an image kind. Kinds 5, 6 and 7 all give "backdrop"; a front or back
// cover gives nullopt, and controllerFor then sends no "imagetype" at all.
std::optional<std::string> imageTypeFor(int64_t kind) {
    if (kind == kPreviewArt) return "previewart";
    if (kind == kPoster) return "movieposter";
    if (kind >= kBackdrop && kind <= kLastBackdrop) return "backdrop";
    return std::nullopt;
}

// The credit line under poster results.
constexpr const char* kPosterCredit = "Posters found by the on-line image service";

// The chosen picture could not be written where the covers are kept (a full disk, a folder that cannot be written).
void tellCoverNotStored(const std::string& why) {
    CBAlert alert;
    alert.message = "The chosen picture was not used as the cover.";
    alert.informativeText = why;
    alert.buttons = {"OK"};
    alert.style = CBAlertStyle::Warning;
    CBMessageService::shared().runAlert(alert);
}

}  // namespace

std::shared_ptr<CBSearchImagesController> controllerFor(const platform::ObjectPtr& item, int64_t kind) {
    CBImageKeywords keywords;
    CBImageParams params;
    CBImageParams notification;
    bool boxset = false;
    // The item's class decides where the search data comes from: a collectible always yields a
    // controller, a lookup item only if it has image keywords, and anything else, a null item
    // included, yields null.
    if (auto collectible = std::dynamic_pointer_cast<CBCollectible>(item)) {
        keywords = collectible->getImageKeywords();
        // The additional keywords go after the item's own ones and only for kinds 5 to 7, so a
        // poster search (kind 4) runs without them.
        if (kind >= kBackdrop && kind <= kLastBackdrop)
            for (auto& k : collectible->getAdditionalKeywords()) keywords.push_back(std::move(k));
        params = collectible->getImageParams();
        notification = collectible->getNotificationParams();
    } else if (auto value = std::dynamic_pointer_cast<CBLookupItem>(item)) {
        std::optional<CBImageKeywords> own = value->getImageKeywords();
        // No keywords means that this lookup item takes no part in cover searches. Missing
        // parameters, by contrast, are replaced by empty lists below and do not stop the search.
        if (!own) return nullptr;
        boxset = true;
        keywords = std::move(*own);
        params = value->getImageParams().value_or(CBImageParams{});
        notification = value->getNotificationParams().value_or(CBImageParams{});
    } else {
        return nullptr;
    }
    if (std::optional<std::string> type = imageTypeFor(kind))
        params.push_back(CBImageParam::make(std::string("imagetype"), *type));
    auto controller = std::make_shared<CBSearchImagesController>();
    controller->setKeywords(std::move(keywords));
    controller->setImageParams(std::move(params));
    controller->setNotificationParams(std::move(notification));
    // Only kind 1 has the service told about the choice, although the notification parameters are
    // set for the other kinds too.
    controller->setDoNotifyServer(kind == kFront);
    if (kind == kPoster) controller->setPoweredString(kPosterCredit);
    // Only kinds 4 and 5 of a lookup item hide the panel; kinds 6 and 7 keep it, as does every
    // kind of a collectible.
    controller->setHideSearchPanel(boxset && (kind == kPoster || kind == kBackdrop));
    return controller;
}

namespace {

std::optional<std::string> run(const std::shared_ptr<CBSearchImagesController>& controller) {
    const auto& window = CBOnlineWindows::shared().runSearchImages;
    if (!window) {
        CB_DEBUG("No find-cover window: no cover is searched");
        return std::nullopt;
    }
    // The path is read as soon as this call returns, so the window has to run to its end inside it
    // and leave its choice in the controller.
    window(controller);
    return controller->filePath();
}

}  // namespace

std::optional<std::string> findCover(const platform::ObjectPtr& item, int64_t kind) {
    std::shared_ptr<CBSearchImagesController> controller = controllerFor(item, kind);
    return controller ? run(controller) : std::nullopt;
}

std::shared_ptr<CBSearchImagesController> controllerForResult(const CBSearchResult* result) {
    if (!result) return nullptr;
    CBImageKeywords keywords;
    // The same three names serve as keyword type and as the key of the result's detail, so a new
    // entry here must be valid as both.
    for (const char* type : {"barcode", "title", "format"}) {
        auto keyword = std::make_shared<CBImageKeyword>();
        keyword->setKeywordType(std::string(type));
        keyword->setKeywordValue(result->detail(type));
        keywords.push_back(std::move(keyword));
    }
    // The setting travels as a decimal number, so a stored 1 is sent as "1".
    const std::string adult =
        std::to_string(platform::UserDefaults::standard().integerForKey("kSearchPreferencesShowAdult"));
    auto controller = std::make_shared<CBSearchImagesController>();
    controller->setKeywords(std::move(keywords));
    controller->setImageParams({CBImageParam::make(std::string("kwomovieid"), result->kwoID()),
                                CBImageParam::make(std::string("kwomediaid"), result->detail("kwoMediaID")),
                                CBImageParam::make(std::string("showadult"), adult)});
    return controller;
}

bool searchImagesForResult(const std::shared_ptr<CBSearchResult>& result) {
    std::shared_ptr<CBSearchImagesController> controller = controllerForResult(result.get());
    std::optional<std::string> path = controller ? run(controller) : std::nullopt;
    // This return also covers a null result: it gives no controller and therefore no path, so the
    // result is not dereferenced below.
    if (!path) return false;
    result->setLocalFrontCover(*path);
    // Only a movie row whose details have been retrieved takes the new cover here as well; any
    // other result keeps just the local front cover.
    if (auto* row = dynamic_cast<CBSearchResultMovieOnline*>(result.get()); row && row->retrieved())
        row->setNewFrontCover(*path);
    return true;
}

void searchImagesForSelectedItem(CBDocument& document) {
    CBSubsystemSeams& seams = CBSubsystemSeams::shared();
    if (!seams.selectedRootItems) return;
    std::vector<platform::ObjectPtr> selected = seams.selectedRootItems().selected;
    if (selected.empty()) return;
    // With several items selected only the last one gets the cover. If that one is no collectible,
    // a lookup item for instance, the search ends here without a message.
    auto item = std::dynamic_pointer_cast<CBCollectible>(selected.back());
    if (!item) return;
    std::shared_ptr<CBSearchImagesController> controller = controllerFor(item, kFront);
    std::optional<std::string> path = controller ? run(controller) : std::nullopt;
    if (!path) return;
    std::string error;
    if (item->loadCoverFromFile(*path, kFront, &error)) {
        // The sync mark is set only once the picture has been loaded; after a failed load the
        // person is told instead, and the saves and the refresh below still run.
        item->autoSetSyncFrontCover(true);
    } else {
        CB_DEBUG("The chosen cover was not stored: " + error);
        tellCoverNotStored(error);
    }
    // The chosen file is temporary and belongs to this function. It may go only after
    // loadCoverFromFile has read it, and it goes whether or not the load worked.
    std::remove(path->c_str());
    // The person chose this cover: a save that fails is told, once, though both saves try.
    bool told = false;
    platform::StoreError storeError;
    // The context is saved before the document. If both fail, the alert shows the context's error
    // and the document's goes to the debug log only; if just the document fails, its own error is
    // shown.
    if (auto context = document.managedObjectContext(); context && !context->save(&storeError)) {
        CBFailureAlerts::showSaveFailure(storeError);
        told = true;
    }
    CBDocumentError documentError;
    if (!document.saveDocument(&documentError)) {
        CB_DEBUG("Save error: " + documentError.message);
        if (!told) CBFailureAlerts::tellSaveFailure(documentError);
    }
    if (seams.refreshDetailView) seams.refreshDetailView();
    if (seams.reloadOutlineView) seams.reloadOutlineView();
}

}  // namespace trovex::CBFindCover
