/*
 * Connects three window commands to the callbacks that the window layer supplies. installSeams
 * stores the callbacks in one shared state and registers the commands, which look up the document
 * and the callback when they run. removeSeams takes both away again.
 */
#include "core/media/CBMediaCommands.h"

#include <utility>

#include "core/document/CBApplication.h"
#include "core/document/CBSubsystemSeams.h"
#include "core/media/CBAddFilesControllerBase.h"
#include "core/support/CBDebugger.h"
#include "platform/UserDefaults.h"

namespace trovex::CBMediaCommands {

namespace {

struct Installed {
    AddFilesWindowOpener open;
    MoveImagesRunner moveImages;
    OrphanImagesOpener orphanImages;
    DocumentProvider mainDocument;
};

Installed& installed() {
    static Installed state;
    return state;
}

constexpr const char* kShowAddLinkFilesWindow = "showAddLinkFilesWindow:";
constexpr const char* kMoveImages = "moveImages:";
constexpr const char* kRemoveOrphanImages = "removeOrphanImages:";

CBDocument* commandDocument() {
    // Without an installed provider the application's main-window document is used; a provider
    // that returns null is not replaced by it.
    return installed().mainDocument ? installed().mainDocument() : CBApplication::shared().mainWindowDocument();
}

}  // namespace

void showAddLinkFilesWindow(CBDocument& document, const AddFilesWindowOpener& open) {
    if (!open) {
        CB_DEBUG("The add or link files window is not available");
        return;
    }
    (void)platform::UserDefaults::standard().setObject(platform::Value(true),
                                                       CBAddFilesControllerBase::kAddFilesScreenIsOpen);
    // The setting is written before the opener runs, so code run by the opener can already read
    // it; without an opener neither happens.
    open(document);
}

void installSeams(AddFilesWindowOpener open, MoveImagesRunner moveImages, OrphanImagesOpener orphanImages,
                  DocumentProvider mainDocument) {
    installed() = Installed{std::move(open), std::move(moveImages), std::move(orphanImages), std::move(mainDocument)};
    CBSubsystemSeams& seams = CBSubsystemSeams::shared();
    // The lambdas capture nothing and read the shared state at each call, so callbacks installed
    // later take effect for them as well.
    seams.registerWindowCommand(kShowAddLinkFilesWindow, [] {
        if (CBDocument* document = commandDocument()) showAddLinkFilesWindow(*document, installed().open);
    });
    seams.registerWindowCommand(kMoveImages, [] {
        CBDocument* document = commandDocument();
        if (document && installed().moveImages) installed().moveImages(*document);
    });
    seams.registerWindowCommand(kRemoveOrphanImages, [] {
        CBDocument* document = commandDocument();
        if (document && installed().orphanImages) installed().orphanImages(*document);
    });
}

void removeSeams() {
    CBSubsystemSeams::shared().windowCommands.erase(kShowAddLinkFilesWindow);
    CBSubsystemSeams::shared().windowCommands.erase(kMoveImages);
    CBSubsystemSeams::shared().windowCommands.erase(kRemoveOrphanImages);
    // Emptying the state releases the callbacks and whatever they captured.
    installed() = Installed{};
}

}  // namespace trovex::CBMediaCommands
