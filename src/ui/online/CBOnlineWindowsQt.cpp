#include "ui/online/CBOnlineWindowsQt.h"

#include "core/document/CBApplication.h"
#include "core/document/CBSubsystemSeams.h"
#include "core/model/CBCollectible.h"
#include "core/online/CBOnlineCommands.h"
#include "core/online/CBSubmitController.h"
#include "ui/online/CBSearchImagesWindow.h"
#include "ui/online/CBSubmitProgressWindow.h"
#include "ui/online/CBUpdateProgressWindow.h"

namespace trovex::ui::CBOnlineWindowsQt {

namespace {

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
    (void)window->showModal();
}

// The submission window for one movie, as a sheet on the main window; it keeps itself until the sheet ends.
void submitMovie(const platform::ObjectPtr& item) {
    auto movie = std::dynamic_pointer_cast<CBCollectible>(item);
    if (!movie) return;
    auto controller = std::make_shared<CBMovieSubmitController>();
    controller->setCollectibles({movie});
    auto window = std::make_shared<CBSubmitProgressWindow>(controller);
    window->setSheetParent(applicationMainWindow());
    window->beginSheet(CBApplication::shared().mainWindowDocument(), [controller](int64_t) {});
}

}  // namespace

void install() {
    CBOnlineWindows& windows = CBOnlineWindows::shared();
    windows.runUpdateWindow = &runUpdateWindow;
    windows.runSearchImages = &runSearchImages;
    CBSubsystemSeams::shared().submitMovie = &submitMovie;
    CBOnlineCommands::install();
}

void uninstall() {
    CBSubsystemSeams::shared().submitMovie = nullptr;
    CBOnlineCommands::uninstall();
    CBOnlineWindows::shared() = CBOnlineWindows{};
}

}  // namespace trovex::ui::CBOnlineWindowsQt
