/*
 * Connects the core's online commands to the windows that carry them out: install puts the runner
 * functions below into two shared tables, CBOnlineWindows and CBSubsystemSeams, and then lets
 * CBOnlineCommands install itself. The runners show a window either modally, going on once it has
 * closed, or as a sheet whose end is reported through a callback. The two settings windows are
 * kept from one run to the next until uninstall drops them.
 */
#include "ui/online/CBOnlineWindowsQt.h"

#include "core/document/CBApplication.h"
#include "core/document/CBSubsystemSeams.h"
#include "core/model/CBCollectible.h"
#include "core/online/CBOnlineCommands.h"
#include "core/online/CBSearch.h"
#include "core/online/CBSubmitController.h"
#include "ui/online/CBAddUpdateWindowController.h"
#include "ui/online/CBSearchImagesWindow.h"
#include "ui/online/CBSubmitProgressWindow.h"
#include "ui/online/CBUpdateProgressWindow.h"

namespace trovex::ui::CBOnlineWindowsQt {

namespace {

// Both paths end by calling ended: the modal one directly after showModal returns, the sheet one
// from its completion callback. It is called without a test, so it must hold a function. The
// sheet's return code is dropped, so ended cannot tell how the window was closed.
void runUpdateWindow(const std::shared_ptr<CBUpdateAutomatically>& controller, bool modal,
                     std::function<void()> ended) {
    auto window = std::make_shared<CBUpdateProgressWindow>(controller);
    window->setRootDocument(controller->rootDocument());
    if (modal) {
        window->setRanAsModal(true);
        window->loadWindow();
        window->centerOnMainWindow();
        (void)window->showModal();
        ended();
        return;
    }
    window->setSheetParent(applicationMainWindow());
    window->beginSheet(controller->rootDocument(), [ended = std::move(ended)](int64_t) { ended(); });
}

void runSearchImages(const std::shared_ptr<CBSearchImagesController>& controller) {
    auto window = CBWindowController::modalWindowWithSubClass<CBSearchImagesWindow>(controller);
    window->setRootDocument(CBApplication::shared().mainWindowDocument());
    window->loadWindow();
    window->centerOnMainWindow();
    CBSearch::beginSearchRun();
    (void)window->showModal();
}

// The submission window for one movie, as a sheet on the main window; it keeps itself until the sheet ends.
void submitMovie(const platform::ObjectPtr& item) {
    auto movie = std::dynamic_pointer_cast<CBCollectible>(item);
    // An item that is not a CBCollectible, null included, ends here without a window.
    if (!movie) return;
    auto controller = std::make_shared<CBMovieSubmitController>();
    controller->setCollectibles({movie});
    auto window = std::make_shared<CBSubmitProgressWindow>(controller);
    window->setSheetParent(applicationMainWindow());
    // The empty callback is there for its capture: it holds the controller for as long as the
    // callback itself is kept.
    window->beginSheet(CBApplication::shared().mainWindowDocument(), [controller](int64_t) {});
}

// The settings window, one for the preferences (full layout) and one for the update (update-only layout).
std::shared_ptr<CBAddUpdateWindowController>& settingsWindow(bool updateOnly) {
    static std::shared_ptr<CBAddUpdateWindowController> windows[2];
    // Returned by reference, so that runAddUpdateSettings can fill an empty slot and uninstall can
    // empty it again.
    return windows[updateOnly ? 1 : 0];
}

bool runAddUpdateSettings(CBDocument* document, bool updateOnly) {
    std::shared_ptr<CBAddUpdateWindowController>& window = settingsWindow(updateOnly);
    if (!window) window = CBWindowController::modalWindowWithSubClass<CBAddUpdateWindowController>();
    window->setRootDocument(document);
    window->loadWindow();
    window->centerOnMainWindow();
    window->setUpdateOnlyLayout(updateOnly);
    // The window is reused, so the answer of an earlier run is cleared before it shows. Without
    // this, a run closed without a choice could report the earlier yes.
    window->setShouldProceedWithUpdate(false);
    (void)window->showModal();
    return window->shouldProceedWithUpdate();
}

}  // namespace

void install() {
    CBOnlineWindows& windows = CBOnlineWindows::shared();
    windows.runUpdateWindow = &runUpdateWindow;
    windows.runSearchImages = &runSearchImages;
    windows.runUpdateSettings = [](CBDocument& document) { return runAddUpdateSettings(&document, true); };
    CBSubsystemSeams::shared().submitMovie = &submitMovie;
    CBSubsystemSeams::shared().openAddUpdateSettings = [] {
        (void)runAddUpdateSettings(CBApplication::shared().mainWindowDocument(), false);
    };
    CBOnlineCommands::install();
}

void uninstall() {
    CBSubsystemSeams::shared().submitMovie = nullptr;
    CBSubsystemSeams::shared().openAddUpdateSettings = nullptr;
    // The slots are static and would otherwise hold their windows until the program's static
    // objects are destroyed.
    settingsWindow(false).reset();
    settingsWindow(true).reset();
    CBOnlineCommands::uninstall();
    CBOnlineWindows::shared() = CBOnlineWindows{};
}

}  // namespace trovex::ui::CBOnlineWindowsQt
