/*
 * Keeps one process-wide set of callbacks that subsystems fill in, and calls them with a guard.
 * Callers go through these methods, where an empty callback becomes a no-op or a false answer. The
 * two progress calls run on the main thread while the caller waits; the others run on the caller's
 * own thread.
 */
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

void CBSubsystemSeams::registerWindowCommand(const std::string& action, std::function<void()> perform) {
    // Registering an action again replaces its earlier command.
    windowCommands[action] = std::move(perform);
}

bool CBSubsystemSeams::hasWindowCommand(const std::string& action) const {
    auto found = windowCommands.find(action);
    // An entry holding an empty function counts as absent, the same test performWindowCommand
    // makes.
    return found != windowCommands.end() && found->second;
}

bool CBSubsystemSeams::performWindowCommand(const std::string& action) const {
    auto found = windowCommands.find(action);
    if (found == windowCommands.end() || !found->second) return false;
    // A copy: the command may replace the registry's entry while it runs.
    std::function<void()> perform = found->second;
    perform();
    return true;
}

void CBSubsystemSeams::callBlockAutoSync() const {
    if (blockAutoSync) blockAutoSync();
}

void CBSubsystemSeams::callUnblockAutoSync(bool syncNow) const {
    if (unblockAutoSync) unblockAutoSync(syncNow);
}

// The seam is read on the main thread only, where it is installed and emptied.
void CBSubsystemSeams::callSetProgress(const platform::Value::Dictionary& report) const {
    // Capturing report by reference relies on sync waiting; a queued, asynchronous block could
    // outlive it.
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
