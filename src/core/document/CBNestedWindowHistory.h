#pragma once

namespace trovex {

namespace platform {
class UndoManager;
}

// Held while a window opened over another runs. When the window below keeps its work in an open undo group (the
// edit window, the loan window), that history is set aside for the time: the window on top undoes, clears and
// switches registration only in a history of its own, which starts with registration off as the document keeps
// it outside an edit and is forgotten when the hold ends. What the window on top has saved stays when the one
// below cancels, and the one below goes on recording as before. Over a window without open work nothing changes.
class CBNestedWindowHistory {
public:
    // Posted (no object) when a hold ends; the caller's history is back by then. A caller that kept work waiting
    // while the window on top ran (barcodes scanned meanwhile) takes it up once no hold is left.
    static constexpr const char* kDidEndNotification = "CBNestedWindowHistoryDidEnd";

    explicit CBNestedWindowHistory(platform::UndoManager& undo);
    ~CBNestedWindowHistory();
    CBNestedWindowHistory(const CBNestedWindowHistory&) = delete;
    CBNestedWindowHistory& operator=(const CBNestedWindowHistory&) = delete;

private:
    platform::UndoManager* undo_ = nullptr;
};

}  // namespace trovex
