/*
 * Runs one job on a background thread that takes the closing lock itself; its release at condition
 * 0 is what waitUntilDone waits for before it joins.
 */
#include "core/document/CBPreloadThread.h"

#include <exception>
#include <string>

#include "core/support/CBDebugger.h"

namespace trovex {

void CBPreloadThread::stop() {
    // Nothing to join when no job was started or waitUntilDone has joined already.
    if (!thread_.joinable()) return;
    setShouldStop(true);
    thread_.join();
}

void CBPreloadThread::start(std::function<void()> work) {
    if (started_) return;
    started_ = true;
    thread_ = std::thread([this, work = std::move(work)] {
        closingLock_.lock();
        try {
            if (work) work();
        } catch (const std::exception& e) {
            CB_DEBUG(std::string("Preload failed: ") + e.what());
        }
        // Also reached after a caught exception, so a failed job still lets waitUntilDone through.
        closingLock_.unlockWithCondition(0);
    });
}

void CBPreloadThread::waitUntilDone() {
    // Without a preload nothing holds the closing lock, and its first condition would never change.
    if (!started_) return;
    CB_DEBUG("Lock when condition: CAN_CLOSE");
    closingLock_.lockWhenCondition(0);
    CB_DEBUG("Lock acquired");
    closingLock_.unlockWithCondition(0);
    CB_DEBUG("Lock release");
    if (thread_.joinable()) thread_.join();
}

}  // namespace trovex
