/*
 * Keeps track of the kind of scanner in use and turns it into status texts. Connect notifications
 * set the type straight from the posted number, while a disconnect runs findScanner again without
 * the dialog. The setters ignore unchanged values and otherwise post through changed, whose
 * notification carries no details, so a listener has to ask the manager for the new state.
 */
#include "core/scanners/CBScannerManager.h"

#include "core/scanners/CBCueCatScanner.h"

namespace trovex {

CBScannerManager& CBScannerManager::sharedManager() {
    static CBScannerManager* manager = new CBScannerManager(CBCueCatScanner::sharedScanner());
    return *manager;
}

CBScannerManager::CBScannerManager(CBCueCatScanner& cueCat) : cueCat_(cueCat) {
    platform::NotificationCenter& center = platform::NotificationCenter::defaultCenter();
    connectToken_ = center.addObserver(
        this,
        [this](const platform::Notification& note) { setScannerType(static_cast<int>(note.object.integerValue())); },
        CBScannerDidConnectNotification);
    disconnectToken_ = center.addObserver(
        this, [this](const platform::Notification&) { findScanner(false); }, CBScannerDidDisconnectNotification);
    // The wand may have connected before these observers existed, so its state is read directly
    // once.
    if (cueCat_.isConnected()) scannerType_ = kCueCatScanner;
}

CBScannerManager::~CBScannerManager() { platform::NotificationCenter::defaultCenter().removeObserver(this); }

std::string CBScannerManager::scannerName() const {
    switch (scannerType_) {
        case kCueCatScanner: return "CueCat Scanner";
        case kOpticonScanner: return "Opticon Scanner";
        default: return "No Scanner";
    }
}

std::string CBScannerManager::scannerDialogText() const {
    if (searching_) return "Finding scanner...";
    if (scannerType_ == kCueCatScanner || scannerType_ == kOpticonScanner) return "Found: " + scannerName();
    return "No Scanner Found";
}

void CBScannerManager::findScanner(bool showDialog) {
    // changed posts while the search is on, so a listener calling back in here must not start a
    // second search.
    if (searching_) return;
    setSearching(true);
    // The type is cleared and found again: with a connected wand already known this posts four
    // changes, type 1 to 0 to 1 between searching on and off.
    setScannerType(kNoScanner);
    if (cueCat_.isConnected()) setScannerType(kCueCatScanner);
    setSearching(false);
    if (!showDialog || runModal_ || !dialogRunner_) return;
    // While the dialog is open a scan may start without a wand seen on the bus, so one can be tried out.
    runModal_ = true;
    cueCat_.setFinderSearching(true);
    changed();
    dialogRunner_(*this);
    // Needed for a runner that returns without closeScannerDialog having been called.
    runModal_ = false;
    cueCat_.setFinderSearching(false);
    changed();
}

void CBScannerManager::closeScannerDialog() {
    if (!runModal_) return;
    runModal_ = false;
    changed();
}

void CBScannerManager::setScannerType(int type) {
    if (type == scannerType_) return;
    scannerType_ = type;
    changed();
}

void CBScannerManager::setSearching(bool searching) {
    if (searching == searching_) return;
    searching_ = searching;
    changed();
}

void CBScannerManager::changed() {
    platform::NotificationCenter::defaultCenter().postNotificationName(CBScannerManagerDidChangeNotification);
}

}  // namespace trovex
