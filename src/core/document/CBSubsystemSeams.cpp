#include "core/document/CBSubsystemSeams.h"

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

}  // namespace trovex
