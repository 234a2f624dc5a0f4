/*
 * Pairs beginNestedHistory with endNestedHistory over one object's lifetime, and only when an undo
 * group is open and no undo or redo is running.
 */
#include "core/document/CBNestedWindowHistory.h"

#include "platform/NotificationCenter.h"
#include "platform/UndoManager.h"

namespace trovex {

CBNestedWindowHistory::CBNestedWindowHistory(platform::UndoManager& undo) {
    if (undo.groupingLevel() == 0 || undo.isUndoing() || undo.isRedoing()) return;
    undo_ = &undo;
    undo_->beginNestedHistory(false);
}

CBNestedWindowHistory::~CBNestedWindowHistory() {
    // Null when the constructor began nothing; then no notification goes out either.
    if (!undo_) return;
    undo_->endNestedHistory();
    platform::NotificationCenter::defaultCenter().postNotificationName(kDidEndNotification);
}

}  // namespace trovex
