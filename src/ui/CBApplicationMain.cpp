/*
 * Starts the desktop application, wires its subsystems together, runs the Qt event loop and takes
 * everything down again. The Qt application and the delegate come first, then the subsystems and
 * shared services, and the shell last, since it works on top of them. Teardown goes the other way:
 * the shell ends first, then the shared services are withdrawn, and the subsystems are uninstalled
 * last.
 */
#include "ui/CBApplicationMain.h"

#include <QDir>
#include <QUrl>

#include "core/browse/CBBrowseSeams.h"
#include "core/document/CBApplication.h"
#include "core/document/CBMovieApplicationDelegate.h"
#include "core/document/CBSubsystemSeams.h"
#include "core/moviemodel/CBFileOpener.h"
#include "core/online/CBOnlineServices.h"
#include "core/support/CBMessageService.h"
#include "core/support/CBResources.h"
#include "ui/CBApplicationQt.h"
#include "ui/CBDesktopFileOpener.h"
#include "ui/CBWorkspace.h"
#include "ui/CaretBlinkLimit.h"
#include "ui/MainQueueBridge.h"
#include "ui/document/CBApplicationShellQt.h"
#include "ui/document/CBMessagePanelService.h"
#include "ui/document/CBPreferences2Controller.h"
#include "ui/editing/CBEditingWindows.h"
#include "ui/editing/CBImageTools.h"
#include "ui/exchange/CBExchangeCommands.h"
#include "ui/loans/CBLoanWindows.h"
#include "ui/media/CBMediaWindows.h"
#include "ui/online/CBAddWindows.h"
#include "ui/online/CBLinkWindows.h"
#include "ui/online/CBOnlineWindowsQt.h"
#include "ui/picklists/CBFieldsAndCollectionsCommands.h"
#include "ui/picklists/CBLookupItemListWindow.h"
#include "ui/scanners/CBScannerWindows.h"
#include "ui/sync/CBCloudSyncWindowController.h"
#include "ui/sync/CBCloudSyncWindows.h"
#include "ui/sync/CBConnectWindowController.h"
#include "ui/sync/CBMyKwoAccountWindowController.h"

namespace trovex::ui {

// Each size folder adds its image if it has one, and Qt picks among them by the size needed. When
// none is found the icon stays null.
QIcon applicationIcon() {
    QIcon icon;
    QDir themes(QString::fromStdString(CBResources::resourcePath("linux/icons/hicolor")));
    for (const QString& size : themes.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QString png = themes.filePath(size + QStringLiteral("/apps/movie-trovex.png"));
        if (QFile::exists(png)) icon.addFile(png);
    }
    return icon;
}

// A subsystem added here needs its removal in uninstallSubsystems. CBFieldsAndCollectionsCommands
// and CBExchangeCommands have no call there and rely on the clearing of windowCommands.
void installSubsystems(CBApplicationDelegate& delegate, CBApplication& core) {
    // The application delegate rewrites the presets through the browse layer when a field is removed.
    CBBrowseSeams::installSeams();
    CBFieldsAndCollectionsCommands::install();
    CBOnlineWindowsQt::install();
    CBLinkWindows::install();
    CBPreferences2Controller::install(delegate);
    CBLoanWindows::install();
    CBMediaWindows::install(delegate.registries());
    CBOnlineServices::install();
    CBAddWindows::install();
    CBEditingWindows::install();
    CBAccountWindows::install();
    CBCloudSyncWindows::install();
    CBCloudSyncWindowController::installWindowSeam();
    CBConnectWindows::install();
    installPickListWindows();
    CBExchangeCommands::install(core);
    CBScannerWindows::install();
}

// The order is not the exact reverse of installation, but the browse seams, installed first, are
// the last to be removed.
void uninstallSubsystems() {
    CBScannerWindows::uninstall();
    CBMediaWindows::uninstall();
    CBAddWindows::uninstall();
    CBCloudSyncWindowController::uninstallWindowSeam();
    CBCloudSyncWindows::uninstall();
    CBConnectWindows::uninstall();
    CBAccountWindows::uninstall();
    removePickListWindows();
    CBEditingWindows::uninstall();
    CBOnlineServices::uninstall();
    CBLinkWindows::uninstall();
    CBOnlineWindowsQt::uninstall();
    CBPreferences2Controller::uninstall();
    CBLoanWindows::uninstall();
    CBBrowseSeams::removeSeams();
    // The commands registered without an uninstall of their own go too.
    CBSubsystemSeams::shared().windowCommands.clear();
}

int runApplication(int argc, char** argv) {
    CBApplication& core = CBApplication::shared();
    // Qt needs its application object before icons and windows are made. Declared this early, it
    // is also destroyed after the bridge, the delegate and the shell.
    CBApplicationQt application(argc, argv, core);
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Movie Trovex"));
    QGuiApplication::setDesktopFileName(QStringLiteral("movie-trovex"));
    QApplication::setWindowIcon(applicationIcon());
    MainQueueBridge bridge;
    CaretBlinkLimit caretBlinkLimit;

    CBMovieApplicationDelegate delegate(std::make_shared<CBMovieRegistryRows>(), core);
    delegate.init();
    installSubsystems(delegate, core);
    CBMessagePanelService panels;
    // The service is a local object lent by address, so the pointer has to be reset before this
    // function returns.
    CBMessageService::setShared(&panels);
    CBFileOpener::setShared(std::make_shared<CBDesktopFileOpener>());
    CBApplicationDelegate::setWebPageOpener(
        [](const std::string& url) { (void)CBWorkspace::openURL(QUrl(QString::fromStdString(url))); });

    int status = 0;
    {
        // The block ends the shell's life while the delegate, the shared services and the
        // subsystems are still in place.
        CBApplicationShellQt shell(application, delegate);
        shell.quitOnTerminationSignals();
        // The first callback holds the shell by reference, so CBImageTools::uninstall() has to run
        // before the block ends. Both callbacks look up the window and the document when called,
        // not now.
        CBImageTools::install([&shell]() -> QWidget* { return shell.layoutController(); },
                              [&core] { return core.mainWindowDocument(); }, delegate.registries());
        shell.launch();
        // Blocks until the application quits; its exit code is kept outside the block and returned
        // after the teardown.
        status = QApplication::exec();
        shell.terminate();
        CBImageTools::uninstall();
    }
    CBApplicationDelegate::setWebPageOpener(nullptr);
    CBFileOpener::setShared(nullptr);
    CBMessageService::setShared(nullptr);
    uninstallSubsystems();
    return status;
}

}  // namespace trovex::ui
