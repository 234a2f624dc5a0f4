#include "ui/online/CBOnlineWindowsQt.h"

#include "core/document/CBApplication.h"
#include "core/online/CBOnlineCommands.h"
#include "ui/online/CBSearchImagesWindow.h"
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

}  // namespace

void install() {
    CBOnlineWindows& windows = CBOnlineWindows::shared();
    windows.runUpdateWindow = &runUpdateWindow;
    windows.runSearchImages = &runSearchImages;
    CBOnlineCommands::install();
}

void uninstall() {
    CBOnlineCommands::uninstall();
    CBOnlineWindows::shared() = CBOnlineWindows{};
}

}  // namespace trovex::ui::CBOnlineWindowsQt
