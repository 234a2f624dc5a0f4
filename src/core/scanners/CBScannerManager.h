#pragma once

#include <functional>
#include <string>

#include "platform/NotificationCenter.h"

namespace trovex {

class CBCueCatScanner;

// Posted whenever the manager's scanner type, name or dialog text may have changed.
inline constexpr const char* CBScannerManagerDidChangeNotification = "CBScannerManagerDidChangeNotification";

// Knows which kind of scanner is present, names it for the status lines and runs Find Scanner. Main thread only.
class CBScannerManager {
public:
    static constexpr int kNoScanner = 0;
    static constexpr int kCueCatScanner = 1;
    static constexpr int kOpticonScanner = 2;

    // Runs the "Scanners" dialog until closeScannerDialog; installed by the window layer.
    using DialogRunner = std::function<void(CBScannerManager& manager)>;

    static CBScannerManager& sharedManager();
    explicit CBScannerManager(CBCueCatScanner& cueCat);
    ~CBScannerManager();
    CBScannerManager(const CBScannerManager&) = delete;
    CBScannerManager& operator=(const CBScannerManager&) = delete;

    // Nothing further: creating the manager already watches the wand.
    void initializeScanners() {}

    int scannerType() const { return scannerType_; }
    bool isSearching() const { return searching_; }
    bool isDialogRunning() const { return runModal_; }
    std::string scannerName() const;
    std::string scannerDialogText() const;

    // Looks for a scanner; with showDialog the dialog shows what was found (and follows the wand) until closed.
    void findScanner(bool showDialog);
    void closeScannerDialog();

    void setDialogRunner(DialogRunner runner) { dialogRunner_ = std::move(runner); }
    CBCueCatScanner& cueCat() { return cueCat_; }

private:
    void setScannerType(int type);
    void setSearching(bool searching);
    void changed();

    CBCueCatScanner& cueCat_;
    int scannerType_ = kNoScanner;
    bool searching_ = false;
    bool runModal_ = false;
    DialogRunner dialogRunner_;
    platform::NotificationCenter::Token connectToken_{};
    platform::NotificationCenter::Token disconnectToken_{};
};

}  // namespace trovex
