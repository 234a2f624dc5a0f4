/*
 * Gives the media commands the functions that open their three windows, and on uninstall withdraws
 * them before deleting an add-files or orphan window still open.
 */
#include "ui/media/CBMediaWindows.h"

#include "ui/media/CBAddFilesWindow.h"
#include "ui/media/CBMoveImagesWindow.h"
#include "ui/media/CBOrphanImagesWindow.h"

namespace trovex::ui::CBMediaWindows {

void install(const CBRegistries& registries, CBMediaCommands::DocumentProvider mainDocument) {
    // The second opener holds registries by reference, so it must outlive the installed seams.
    CBMediaCommands::installSeams(
        &openAddFilesWindow,
        [&registries](CBDocument& document) { CBMoveImagesWindow::runModal(document, registries); },
        &CBOrphanImagesWindow::open, std::move(mainDocument));
}

void uninstall() {
    CBMediaCommands::removeSeams();
    if (CBAddFilesWindow* open = openAddFilesWindowInstance()) delete open;
    if (CBOrphanImagesWindow* open = CBOrphanImagesWindow::openInstance()) delete open;
}

}  // namespace trovex::ui::CBMediaWindows
