/*
 * Connects a movie document to the running application: the shell's delegate provides the loading
 * panel and the launch state, the shared seams hold and release automatic sync, and the shell
 * shows the window. The shell is kept by reference, so it must outlive the document.
 */
#include "ui/document/CBWindowedMovieDocument.h"

#include "core/document/CBApplicationDelegate.h"
#include "core/document/CBSubsystemSeams.h"
#include "ui/CBApplicationQt.h"
#include "ui/document/CBApplicationShellQt.h"

namespace trovex::ui {

CBWindowedMovieDocument::CBWindowedMovieDocument(CBApplication& application, CBApplicationShellQt& shell)
    : CBMovieDocument(application), shell_(shell) {}

void CBWindowedMovieDocument::showLoadingPanel(bool migrating) { shell_.delegate().showLoadingPanel(migrating); }

void CBWindowedMovieDocument::hideLoadingPanel() { shell_.delegate().hideLoadingPanel(); }

bool CBWindowedMovieDocument::applicationHasFinishedLaunching() const {
    return shell_.delegate().hasFinishedLaunching();
}

void CBWindowedMovieDocument::blockAutoSync() { CBSubsystemSeams::shared().callBlockAutoSync(); }

void CBWindowedMovieDocument::unblockAutoSync() { CBSubsystemSeams::shared().callUnblockAutoSync(false); }

// shared_from_this needs the document to be owned by a shared_ptr already, so this cannot run from
// the constructor.
void CBWindowedMovieDocument::makeWindowControllers() { shell_.showDocumentWindow(shared_from_this()); }

void CBWindowedMovieDocument::awakeFromNib() {
    // The font is restored before the base class wakes; without an application instance this step
    // is skipped.
    if (CBApplicationQt* application = CBApplicationQt::instance()) application->restoreFontFromPreferences(*this);
    CBMovieDocument::awakeFromNib();
}

}  // namespace trovex::ui
