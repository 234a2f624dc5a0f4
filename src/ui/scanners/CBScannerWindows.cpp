/*
 * Connects the core's scanner hooks to the scanners and their windows, so that core code reaches
 * them through the seams without including any window class. install sets the hooks and uninstall
 * clears them, so a hook added to one needs its line in the other. Barcodes from the phone take a
 * separate way: they arrive as notifications and go to the main window's document.
 */
#include "ui/scanners/CBScannerWindows.h"

#include <QApplication>

#include "core/document/CBApplication.h"
#include "core/document/CBApplicationDelegate.h"
#include "core/document/CBDocument.h"
#include "core/document/CBSubsystemSeams.h"
#include "core/scanners/CBCueCatScanner.h"
#include "core/scanners/CBScannerManager.h"
#include "core/scanners/CBXMPP.h"
#include "core/support/CBDebugger.h"
#include "platform/NotificationCenter.h"
#include "ui/scanners/CBPindleWindowController.h"
#include "ui/scanners/CBScannerDialog.h"
#include "ui/scanners/CBWebcamScannerController.h"

namespace trovex::ui::CBScannerWindows {

namespace {

// Tags the intake's observation so uninstall can end it.
const int kIntakeObserver = 0;

// These commands all open the same pairing window. install and uninstall both walk this list, so a
// name added here is registered and cleared alike.
constexpr const char* kPairingCommands[] = {"openKWOPindle:", "openKWOPindleSettings:", "showScanners:"};

}  // namespace

void install() {
    CBSubsystemSeams& seams = CBSubsystemSeams::shared();
    seams.scannerHandleEvent = [](const CBKeyEvent& event) {
        return CBCueCatScanner::sharedScanner().handleEvent(event);
    };
    seams.initializeScanners = [] {
        CBScannerManager& manager = CBScannerManager::sharedManager();
        // Set before the initialization, so that a dialog started from there already has its
        // runner.
        manager.setDialogRunner([](CBScannerManager& m) { CBScannerDialog::run(m); });
        manager.initializeScanners();
    };
    seams.connectPhoneScanner = [](const std::string& settings) {
        CBXMPP& link = CBXMPP::sharedCBXMPP();
        // The settings go in first, so that the link connects with them.
        link.config(settings);
        link.connectXMPP();
    };
    seams.scannerStatus = [] { return static_cast<int64_t>(CBXMPP::sharedCBXMPP().currentStatus()); };
    seams.usbScannerName = []() -> std::optional<std::string> {
        CBScannerManager& manager = CBScannerManager::sharedManager();
        // No value means that there is no scanner, which the caller can thus tell from a scanner
        // with an empty name.
        if (manager.scannerType() == CBScannerManager::kNoScanner) return std::nullopt;
        return manager.scannerName();
    };
    seams.activateWebcam = [] { CBWebcamScannerController::runModal(); };
    seams.beep = [] { QApplication::beep(); };
    for (const char* command : kPairingCommands)
        seams.registerWindowCommand(command, [] { CBPindleWindowController::runModal(); });
    CBApplicationDelegate::setScannerFinder([] {
        CBScannerManager& manager = CBScannerManager::sharedManager();
        // Set here too, since this finder may be called without initializeScanners having run.
        manager.setDialogRunner([](CBScannerManager& m) { CBScannerDialog::run(m); });
        manager.findScanner(true);
    });
    // Each barcode from the phone goes, on its own, into the open document's intake.
    platform::NotificationCenter::defaultCenter().addObserver(
        &kIntakeObserver,
        [](const platform::Notification& note) {
            // A notification without text holds no barcode and is ignored.
            if (!note.object.isString()) return;
            // Looked up anew for each barcode, so it goes to the document that is current then;
            // with none, the barcode is dropped and only logged.
            if (CBDocument* document = CBApplication::shared().mainWindowDocument())
                document->receiveBarcodes({note.object.string()});
            else
                CB_DEBUG("No open collection takes the phone's barcode");
        },
        kPindleScannerMessage);
}

void uninstall() {
    // The address of kIntakeObserver is the key under which install added the observer.
    platform::NotificationCenter::defaultCenter().removeObserver(&kIntakeObserver);
    CBApplicationDelegate::setScannerFinder(nullptr);
    CBSubsystemSeams& seams = CBSubsystemSeams::shared();
    for (const char* command : kPairingCommands) seams.registerWindowCommand(command, nullptr);
    // From here on the hooks are null, so code that calls one has to test it first.
    seams.scannerHandleEvent = nullptr;
    seams.initializeScanners = nullptr;
    seams.connectPhoneScanner = nullptr;
    seams.scannerStatus = nullptr;
    seams.usbScannerName = nullptr;
    seams.activateWebcam = nullptr;
    seams.beep = nullptr;
}

}  // namespace trovex::ui::CBScannerWindows
