/*
 * Adds the movie panes and rows to the preferences window and connects it to the application
 * through CBSubsystemSeams. The overrides let the base class do its part first where they extend
 * it, then add what CBPreferencesRows supplies. install sets the seam that opens the window and a
 * command that asks the delegate to show it; uninstall removes both.
 */
#include "ui/document/CBPreferences2Controller.h"

#include <QCheckBox>

#include <memory>

#include "core/document/CBApplicationDelegate.h"
#include "core/document/CBSubsystemSeams.h"

namespace trovex::ui {

void CBPreferences2Controller::awakeFromNib() {
    CBPreferences2ControllerBase::awakeFromNib();
    autoCapAutoLabel()->setText(QStringLiteral("AutoCap Movies Titles when adding movies automatically"));
    autoCapTypeLabel()->setText(QStringLiteral("AutoCap Movies Titles as you type"));
}

void CBPreferences2Controller::addAdditionalMetadata(std::vector<CBPrefItem::Ptr>& allItems) {
    for (const CBPrefPaneEntry& pane : CBPreferencesRows::moviePanes())
        allItems.push_back(
            std::make_shared<CBPrefItem>(pane.label, pane.id, std::vector<CBPrefItem::Ptr>{}, pane.topLevel));
}

void CBPreferences2Controller::buildScreen() {
    CBPreferences2ControllerBase::buildScreen();
    buildRows(CBPreferencesRows::movieRows());
}

const std::vector<std::string>& CBPreferences2Controller::languagesList() const {
    return CBPreferencesRows::languagesList();
}

void CBPreferences2Controller::runPreferencesWindow(CBApplicationDelegate& delegate, CBPreferencesPane pane) {
    auto controller = CBWindowController::modalWindowWithSubClass<CBPreferences2Controller>(delegate);
    controller->setRootDocument(delegate.currentDocument());
    controller->loadWindow();
    controller->centerOnMainWindow();
    // The window is loaded and the pane chosen before showModal, so it opens on the requested
    // pane.
    controller->showPane(pane);
    (void)controller->showModal();
}

void CBPreferences2Controller::install(CBApplicationDelegate& delegate) {
    CBSubsystemSeams& seams = CBSubsystemSeams::shared();
    // Both lambdas hold the delegate by reference, so it must outlive them: uninstall has to run
    // before the delegate is destroyed.
    seams.runPreferencesWindow = [&delegate](CBPreferencesPane pane) { runPreferencesWindow(delegate, pane); };
    seams.registerWindowCommand("showPreferences:", [&delegate] {
        // Checked at each call, not at install, so the command follows the delegate's current
        // state.
        if (delegate.showPreferencesEnabled()) delegate.showPreferences();
    });
}

void CBPreferences2Controller::uninstall() {
    CBSubsystemSeams& seams = CBSubsystemSeams::shared();
    seams.runPreferencesWindow = nullptr;
    seams.windowCommands.erase("showPreferences:");
}

}  // namespace trovex::ui
