/*
 * Tracks whether the wand is plugged in and picks its scans out of the application's key events.
 * handleEvent is a small state machine: F10 opens a capture, the following characters collect in
 * string_, and Return or Enter decodes them through finishCapture. A mouse event or the timer
 * abandons the capture through reset. Presence changes run separately, from the USB watch into
 * setConnected.
 */
#include "core/scanners/CBCueCatScanner.h"

#include "core/document/CBApplication.h"
#include "core/document/CBDocument.h"
#include "core/document/CBSubsystemSeams.h"
#include "core/scanners/CBCueCatDecoder.h"
#include "core/scanners/CBUsbPresence.h"
#include "core/support/CBDebugger.h"
#include "platform/NotificationCenter.h"
#include "platform/Timer.h"

namespace trovex {

void CBScanner::setConnected(bool connected) {
    if (connected == connected_) return;
    // Stored before posting, so an observer that asks isConnected already gets the new state.
    connected_ = connected;
    platform::NotificationCenter::defaultCenter().postNotificationName(
        connected ? CBScannerDidConnectNotification : CBScannerDidDisconnectNotification,
        platform::Value(static_cast<int64_t>(scannerType())));
}

CBCueCatScanner& CBCueCatScanner::sharedScanner() {
    static CBCueCatScanner* scanner = new CBCueCatScanner(std::make_unique<CBUsbPresence>(kVendorID, kProductID));
    return *scanner;
}

CBCueCatScanner::CBCueCatScanner(std::unique_ptr<CBUsbPresence> presence) : presence_(std::move(presence)) {
    setConnected(presence_->isPresent());
    presence_->watch(kPresenceInterval, [this](bool present) { setConnected(present); });
}

CBCueCatScanner::~CBCueCatScanner() {
    // The watch and the timer both hold callbacks that capture this, so they are stopped before
    // the members go.
    presence_->stop();
    if (timer_) timer_->invalidate();
}

bool CBCueCatScanner::handleEvent(const CBKeyEvent& event) {
    if (event.mouseEvent) {
        if (scanning_) reset();
        return false;
    }
    if (!event.keyDown) return scanning_;
    if (event.keyCode == kKeyF10) {
        if (!isConnected() && !finderSearching_) return false;
        CB_DEBUG("CueCat scanning");
        scanning_ = true;
        string_.clear();
        // A second F10 starts the capture over; the old timer would otherwise cut the new one
        // short.
        if (timer_) timer_->invalidate();
        timer_ = platform::Timer::scheduled(kCaptureTimeout, false, [this] { reset(); });
        return true;
    }
    if (!scanning_) return false;
    if (event.keyCode == kKeyReturn || event.keyCode == kKeyEnter) {
        // Decoding comes first because reset empties string_.
        finishCapture();
        reset();
        return true;
    }
    string_ += event.characters;
    return true;
}

void CBCueCatScanner::reset() {
    if (timer_) timer_->invalidate();
    timer_.reset();
    string_.clear();
    scanning_ = false;
}

void CBCueCatScanner::finishCapture() {
    CBCueCatDecoder::CBCueCatScan scan = CBCueCatDecoder::extractScan(string_);
    // Kept even when no barcode results; a field that could not be read becomes empty instead of
    // holding the previous scan's value.
    serial_ = scan.serial.value_or("");
    type_ = scan.type.value_or("");
    code_ = scan.code.value_or("");
    std::optional<std::string> barcode = CBCueCatDecoder::extractBarcode(string_);
    if (!barcode) {
        if (const auto& beep = CBSubsystemSeams::shared().beep) beep();
        return;
    }
    std::vector<std::string> barcodes{*barcode};
    if (taker_) {
        taker_(barcodes);
        return;
    }
    if (CBDocument* document = CBApplication::shared().mainWindowDocument())
        document->receiveBarcodes(barcodes);
    else
        CB_DEBUG("No open collection takes the scanned barcode");
}

}  // namespace trovex
