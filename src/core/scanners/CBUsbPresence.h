#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace trovex {

namespace platform {
class Timer;
}

// Whether a USB device of one vendor and product is plugged in, read from the kernel's device folders
// (`<root>/<device>/idVendor` and `idProduct`, hexadecimal). The kernel offers no file event for devices
// there, so a running watch looks again every `interval` seconds and reports changes. Main thread only.
class CBUsbPresence {
public:
    static constexpr const char* kDefaultRoot = "/sys/bus/usb/devices";

    CBUsbPresence(uint16_t vendorID, uint16_t productID, std::string root = kDefaultRoot);
    ~CBUsbPresence();
    CBUsbPresence(const CBUsbPresence&) = delete;
    CBUsbPresence& operator=(const CBUsbPresence&) = delete;

    // A one-off look.
    bool isPresent() const;

    // Calls changed(present) whenever a later look differs from the one before; stop() or the destructor ends it.
    void watch(double interval, std::function<void(bool present)> changed);
    void stop();
    // Looks now, reporting a change as the watch would.
    void poll();

    const std::string& root() const { return root_; }

private:
    uint16_t vendorID_;
    uint16_t productID_;
    std::string root_;
    bool lastPresent_ = false;
    std::function<void(bool)> changed_;
    std::shared_ptr<platform::Timer> timer_;
};

}  // namespace trovex
