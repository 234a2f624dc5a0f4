#pragma once

#include <array>
#include <functional>
#include <string>
#include <vector>

namespace trovex {

// Everything the sync window shows apart from its log, as its logic last set it.
struct CBCloudSyncDisplay {
    // Local changes, local deletes, cloud changes, cloud deletes.
    std::array<std::string, 4> counters{"0", "0", "0", "0"};
    double progressValue = 0;     // the overall bar, 0 to 1
    double progressValueSub = 0;  // the current item's bar, 0 to 1
    std::string progressMessage;
    std::string progressMessageSub;
    bool barsAnimated = false;
    // The sync button: "Cancel" (no image) or "Sync Changes" (image "connect.png"), and whether it is enabled.
    bool syncButtonIsCancel = false;
    bool syncButtonEnabled = false;
    bool closeEnabled = true;

    static constexpr const char* kSyncTitle = "Sync Changes";
    static constexpr const char* kCancelTitle = "Cancel";
    static constexpr const char* kSyncImage = "connect.png";
    std::string syncButtonTitle() const { return syncButtonIsCancel ? kCancelTitle : kSyncTitle; }
    std::string syncButtonImage() const { return syncButtonIsCancel ? std::string() : kSyncImage; }
};

// The window side of the sync window (the Qt view, or a recording one in tests). Main thread only.
class CBCloudSyncView {
public:
    virtual ~CBCloudSyncView() = default;
    // Shows the display; redrawNow paints the fields at once instead of at the next turn of the loop.
    virtual void showDisplay(const CBCloudSyncDisplay& display, bool redrawNow) = 0;
    // The log, newest message first: replaced by one message, or one message put on top (the oldest going once the
    // log holds CBCloudSyncController::kLogLines messages).
    virtual void resetLog(const std::string& message) = 0;
    virtual void prependLog(const std::string& message) = 0;
    // The error-list sheet on the window with these rows; ended runs once the user has closed it.
    virtual void showErrorList(const std::vector<std::string>& rows, std::function<void()> ended) = 0;
    // Closes the window (it is not running a sync).
    virtual void closeWindow() = 0;
};

}  // namespace trovex
