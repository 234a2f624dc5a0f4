#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/MainQueue.h"

namespace trovex::platform {

// Records undo actions in groups and plays them back.
//
// An undo step is one outermost group: groups opened inside it add their actions to it. A group that
// closes without actions is still a step (undoing it does nothing but moves it to the redo stack).
// With grouping by event (the default), an action registered while no group is open opens a group by
// itself; the next endUndoGrouping, or else the end of the current turn of the main loop
// (MainQueue's end-of-event hook), closes it. Groups opened with beginUndoGrouping stay open across
// turns until they are closed.
//
// undo() first closes a single open group and then undoes the top step, running its actions in
// reverse order of registration; what those actions register becomes one step on the redo stack,
// which redo() plays back the same way. undo() does nothing while a nested group is open or when
// there is nothing to undo. A new registration outside undo and redo clears the redo stack.
//
// Registration can be switched off: disableUndoRegistration and enableUndoRegistration nest, and an
// enable with nothing disabled is ignored. While off, registrations are dropped; grouping still works.
//
// Main thread only: the manager takes no locks, and its event grouping follows the main loop.
class UndoManager {
public:
    using Action = std::function<void()>;

    UndoManager();
    ~UndoManager();
    UndoManager(const UndoManager&) = delete;
    UndoManager& operator=(const UndoManager&) = delete;

    // Registers an action that undoes a change just made. `target` (may be null) names the object the
    // action works on, for removeAllActionsWithTarget; it is never dereferenced.
    void registerUndo(const void* target, Action action);
    void registerUndo(Action action) { registerUndo(nullptr, std::move(action)); }

    void beginUndoGrouping();
    // Closes the innermost open group; nothing happens when none is open.
    void endUndoGrouping();
    int64_t groupingLevel() const { return static_cast<int64_t>(open_.size()); }
    bool groupsByEvent() const { return groupsByEvent_; }
    void setGroupsByEvent(bool on) { groupsByEvent_ = on; }

    void disableUndoRegistration();
    void enableUndoRegistration();
    bool isUndoRegistrationEnabled() const { return disabled_ == 0; }

    bool canUndo() const;
    // The undo steps kept, counting an open outermost group as one: the depth an edit records at its
    // begin, so that cancelling it undoes back to there and no further.
    size_t undoCount() const { return undoStack_.size() + (open_.empty() || undoing_ || redoing_ ? 0 : 1); }
    bool canRedo() const;
    // Whether the innermost open group holds an action (those of groups closed inside it included).
    bool openGroupHasActions() const { return !open_.empty() && !open_.back().actions.empty(); }
    // Answer whether a step was undone (redone).
    bool undo();
    bool redo();
    // Drops the top step of the redo stack (the one the last undo produced), so it cannot be redone.
    void popRedo();
    bool isUndoing() const { return undoing_; }
    bool isRedoing() const { return redoing_; }

    // Names the open step (the outermost open group), or the top undo step when no group is open.
    void setActionName(std::string name);
    std::string undoActionName() const;
    std::string redoActionName() const;

    // Largest number of undo steps kept (the oldest go first); 0 keeps every step.
    void setLevelsOfUndo(size_t levels);
    size_t levelsOfUndo() const { return levels_; }

    // Forgets every step, undo and redo, and closes every open group.
    void removeAllActions();
    // Drops every action registered with this target; steps left without actions are dropped.
    void removeAllActionsWithTarget(const void* target);

    // A window opened over another that is keeping its work in an open group gets a history of its own, so its
    // undoing, clearing and registration switches never reach its caller's. beginNestedHistory sets the whole
    // history aside (steps, open groups, registration) and starts an empty one with registration on or off as
    // asked; endNestedHistory forgets whatever the nested window left there and gives the caller's history back
    // exactly as it was. They nest; an end without a begin does nothing.
    void beginNestedHistory(bool registrationEnabled);
    void endNestedHistory();
    size_t nestedHistoryDepth() const { return setAside_.size(); }
    // Whether the innermost caller whose history is set aside keeps work in its open groups: work not confirmed yet.
    bool holdsCallerWork() const;
    // Runs fn with that work taken back (a save of the window on top stores none of it): the caller's open actions
    // are undone, newest first, fn runs, and what the undo recorded is done again, so the objects hold the caller's
    // work as before and its history undoes it as before (all in its innermost open group). An action that can no
    // longer act (what it changes went meanwhile) is passed over. The window on top keeps its own history.
    void withoutCallerWork(const std::function<void()>& fn);

private:
    struct Entry {
        const void* target;
        Action action;
    };
    struct Group {
        std::vector<Entry> actions;
        std::string name;
        bool openedByEvent = false;
    };
    enum class Playing { None, Undo, Redo };

    bool play(std::vector<Group>& from, std::vector<Group>& to, Playing mode);
    void pushStep(std::vector<Group>& stack, Group group);
    void endOfEvent();

    struct History {
        std::vector<Group> undoStack;
        std::vector<Group> redoStack;
        std::vector<Group> open;
        int disabled = 0;
    };

    std::vector<Group> undoStack_;
    std::vector<Group> redoStack_;
    std::vector<Group> open_;
    // During undo/redo the bottom open group collects the step for the other stack.
    bool undoing_ = false;
    bool redoing_ = false;
    bool groupsByEvent_ = true;
    int disabled_ = 0;
    // The callers' histories, set aside while a nested window keeps its own; the innermost caller last.
    std::vector<History> setAside_;
    size_t levels_ = 0;
    MainQueue::HookId hook_ = 0;
};

}  // namespace trovex::platform
