#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace trovex {

struct CBKeyEvent;
class CBUsbPresence;

namespace platform {
class Timer;
}

// Posted when a scanner device arrives or goes; the object is the scanner's type number.
inline constexpr const char* CBScannerDidConnectNotification = "CBScannerDidConnectNotification";
inline constexpr const char* CBScannerDidDisconnectNotification = "CBScannerDidDisconnectNotification";

// A scanner device that may come and go.
class CBScanner {
public:
    virtual ~CBScanner() = default;
    bool isConnected() const { return connected_; }
    // A change posts CBScannerDidConnectNotification or CBScannerDidDisconnectNotification; the same value posts
    // nothing.
    void setConnected(bool connected);
    virtual int scannerType() const = 0;

private:
    bool connected_ = false;
};

// The USB barcode wand, which types each scan as F10, its encoded text and Return. Every key event of the
// application passes through handleEvent first, which swallows the keys of a scan and hands the decoded barcode
// on. Main thread only.
class CBCueCatScanner : public CBScanner {
public:
    // The key numbers the window layer reports for the keys that open and close a scan.
    static constexpr int kKeyF10 = 0x01000039;
    static constexpr int kKeyReturn = 0x01000004;
    static constexpr int kKeyEnter = 0x01000005;
    static constexpr double kCaptureTimeout = 2.0;
    static constexpr uint16_t kVendorID = 1112;
    static constexpr uint16_t kProductID = 257;
    static constexpr double kPresenceInterval = 2.0;

    using BarcodeTaker = std::function<void(const std::vector<std::string>& barcodes)>;

    // Created on first use, watching the USB bus.
    static CBCueCatScanner& sharedScanner();

    // Watches presence through `presence`; barcodes go to the main window's document unless a taker is set.
    explicit CBCueCatScanner(std::unique_ptr<CBUsbPresence> presence);
    ~CBCueCatScanner() override;

    int scannerType() const override { return 1; }

    // True: the event belongs to a scan and must not be dispatched.
    bool handleEvent(const CBKeyEvent& event);
    bool isScanning() const { return scanning_; }
    // Ends the capture (also the 2 s timer's action).
    void reset();

    // Without a wand a scan only starts while Find Scanner looks for one, so F10 keeps its usual meaning.
    void setFinderSearching(bool searching) { finderSearching_ = searching; }
    void setBarcodeTaker(BarcodeTaker taker) { taker_ = std::move(taker); }
    CBUsbPresence& presence() { return *presence_; }

    const std::string& serial() const { return serial_; }
    const std::string& type() const { return type_; }
    const std::string& code() const { return code_; }

private:
    void finishCapture();

    std::unique_ptr<CBUsbPresence> presence_;
    BarcodeTaker taker_;
    std::string serial_, type_, code_;
    bool scanning_ = false;
    bool finderSearching_ = false;
    std::string string_;
    std::shared_ptr<platform::Timer> timer_;
};

}  // namespace trovex
