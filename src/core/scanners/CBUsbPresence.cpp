/*
 * Finds a USB device by comparing the two ID files in each device folder with the wanted numbers.
 * A watch keeps the last answer, and a repeating timer calls poll(), which reports only when a new
 * look gives a different one.
 */
#include "core/scanners/CBUsbPresence.h"

#include <filesystem>
#include <fstream>
#include <optional>

#include "platform/Timer.h"

namespace trovex {

namespace {

std::optional<unsigned long> readHexFile(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::string text;
    if (!(in >> text)) return std::nullopt;
    try {
        size_t used = 0;
        unsigned long value = std::stoul(text, &used, 16);
        // stoul stops at the first character that is not a hex digit, so "12zz" would pass as 0x12
        // without this check.
        if (used != text.size()) return std::nullopt;
        return value;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace

CBUsbPresence::CBUsbPresence(uint16_t vendorID, uint16_t productID, std::string root)
    : vendorID_(vendorID), productID_(productID), root_(std::move(root)) {}

CBUsbPresence::~CBUsbPresence() { stop(); }

bool CBUsbPresence::isPresent() const {
    std::error_code error;
    std::filesystem::directory_iterator devices(root_, error);
    if (error) return false;
    for (const std::filesystem::directory_entry& device : devices) {
        std::optional<unsigned long> vendor = readHexFile(device.path() / "idVendor");
        // Entries without a readable idVendor are passed over, not treated as errors.
        if (!vendor || *vendor != vendorID_) continue;
        std::optional<unsigned long> product = readHexFile(device.path() / "idProduct");
        if (product && *product == productID_) return true;
    }
    return false;
}

void CBUsbPresence::watch(double interval, std::function<void(bool present)> changed) {
    stop();
    changed_ = std::move(changed);
    // The state at the start is the baseline: a device already plugged in causes no call until it
    // is removed.
    lastPresent_ = isPresent();
    timer_ = platform::Timer::scheduled(interval, true, [this] { poll(); });
}

void CBUsbPresence::stop() {
    if (timer_) timer_->invalidate();
    timer_.reset();
    changed_ = nullptr;
}

void CBUsbPresence::poll() {
    bool present = isPresent();
    if (present == lastPresent_) return;
    lastPresent_ = present;
    if (changed_) changed_(present);
}

}  // namespace trovex
