/*
 * Connects the on-line commands to the link window. install puts runLinkWindow into the shared
 * CBOnlineWindows hook and registers two window commands, which hand the current document to
 * CBOnlineCommands instead of opening the window themselves. runLinkWindow builds a controller and
 * its window, queues the searches and blocks until the window ends; uninstall empties the hook and
 * erases both commands.
 */
#include "ui/online/CBLinkWindows.h"

#include "core/document/CBApplicationDelegate.h"
#include "core/document/CBDocument.h"
#include "core/document/CBSubsystemSeams.h"
#include "core/online/CBOnlineCommands.h"
#include "core/online/CBSearch.h"
#include "ui/online/CBLinkWindow.h"

namespace trovex::ui::CBLinkWindows {

namespace {

constexpr const char* kCommands[] = {"linkItems:", "tableMenuLinkItems:"};

bool runLinkWindow(CBDocument& document, std::vector<std::shared_ptr<CBSearch>> searches, bool linkAndUpdate) {
    // With nothing to link there is no window to show, and the run counts as committed.
    if (searches.empty()) return true;
    auto controller = std::make_shared<CBLinkWindowController>(&document);
    auto window = CBWindowController::modalWindowWithSubClass<CBLinkWindow>(controller);
    window->setRootDocument(&document);
    window->loadWindow();
    window->centerOnMainWindow();
    // The queue and the flag are set before showModal, which returns only once the window has
    // ended.
    for (const auto& search : searches) controller->addToSearchQueue(search);
    controller->setShouldLinkAndUpdate(linkAndUpdate);
    controller->autoSelectSearch();
    CBSearch::beginSearchRun();
    // Closing the window by its title bar cancels it like its Cancel button.
    return window->showModal() == CBWindowController::kModalCommitted;
}

}  // namespace

void install() {
    CBOnlineWindows::shared().runLinkWindow = &runLinkWindow;
    for (const char* action : kCommands)
        CBSubsystemSeams::shared().registerWindowCommand(action, [] {
            CBApplicationDelegate* delegate = CBApplicationDelegate::shared();
            // Without a delegate or a current document the command does nothing.
            if (CBDocument* document = delegate ? delegate->currentDocument() : nullptr)
                CBOnlineCommands::linkSelectedRootItems(*document);
        });
}

void uninstall() {
    CBOnlineWindows::shared().runLinkWindow = nullptr;
    for (const char* action : kCommands) CBSubsystemSeams::shared().windowCommands.erase(action);
}

}  // namespace trovex::ui::CBLinkWindows
