#include "core/document/CBSubsystemSeams.h"

#include "core/support/CBDebugger.h"
#include "platform/MainQueue.h"

namespace trovex {

CBSubsystemSeams& CBSubsystemSeams::shared() {
    static CBSubsystemSeams seams;
    return seams;
}

bool CBSubsystemSeams::offerKeyEventToScanner(const CBKeyEvent& event) const {
    return scannerHandleEvent && scannerHandleEvent(event);
}

void CBSubsystemSeams::callBlockAutoSync() const {
    if (blockAutoSync) blockAutoSync();
}

void CBSubsystemSeams::callUnblockAutoSync(bool syncNow) const {
    if (unblockAutoSync) unblockAutoSync(syncNow);
}

// The seam is read on the main thread only, where it is installed and emptied.
void CBSubsystemSeams::callSetProgress(const platform::Value::Dictionary& report) const {
    platform::MainQueue::sync([this, &report] {
        if (setProgress)
            setProgress(report);
        else
            CB_DEBUG("setProgress: no progress sheet installed");
    });
}

void CBSubsystemSeams::callEndProgressSheet() const {
    platform::MainQueue::sync([this] {
        if (endProgressSheet) endProgressSheet();
    });
}

}  // namespace trovex
