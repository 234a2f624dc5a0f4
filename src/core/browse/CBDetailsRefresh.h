#pragma once

#include <memory>
#include <string>

#include "platform/Value.h"
#include "platform/store/ManagedObject.h"

namespace trovex {

class CBDocument;
class CBMainWindowView;
namespace platform {
class Timer;
}

// The details pane follows the selection at most once per 0.3 s of quiet: every new selection restarts the
// timer, and only the last item is shown. Main thread only.
class CBDetailsRefresh {
public:
    static constexpr double kDelay = 0.3;

    explicit CBDetailsRefresh(CBMainWindowView& view);
    ~CBDetailsRefresh();
    CBDetailsRefresh(const CBDetailsRefresh&) = delete;
    CBDetailsRefresh& operator=(const CBDetailsRefresh&) = delete;

    // The item becomes the current one; its top-level item is shown when the timer fires.
    void showDetailsForCollectible(const platform::ManagedObjectPtr& item);
    const platform::ManagedObjectPtr& currentSelectedCollectible() const { return current_; }
    // The next refresh is skipped once (the edit sheet shows its own result).
    void setBlockDetailsRefresh(bool block) { block_ = block; }
    // Stops a pending refresh (before another database replaces the open one).
    void invalidateDetailsViewTimer();
    bool hasPendingRefresh() const;

private:
    void timedUpdateInfoPanel(const platform::Value& shown);

    CBMainWindowView& view_;
    platform::ManagedObjectPtr current_;
    std::shared_ptr<platform::Timer> timer_;
    bool block_ = false;
    std::shared_ptr<CBDetailsRefresh*> alive_;
};

// The folder panel's stored expansion: the identifiers of the expanded folders, a database preference
// ("kPreferencesOutlineExpandedFolders_0"), kept in step as folders expand and collapse.
namespace CBFolderExpansion {
void folderDidExpand(CBDocument& document, const platform::Value& identifier);
void folderDidCollapse(CBDocument& document, const platform::Value& identifier);
}  // namespace CBFolderExpansion

}  // namespace trovex
