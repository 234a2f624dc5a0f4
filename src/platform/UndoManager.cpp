/*
 * Keeps undo history as stacks of groups of closures. Registrations collect in the innermost group
 * of open_; closing a group folds it into its parent, and closing the outermost one makes it a
 * step on the undo stack. Undo and redo share play(), which runs a step backwards while a fresh
 * open group catches the reverse actions for the opposite stack. The undoing_ and redoing_ flags
 * tell the other methods that such a playback is under way. Nested histories swap these same
 * members out and back in.
 */
#include "platform/UndoManager.h"

#include <algorithm>

#include "platform/Exception.h"

namespace trovex::platform {

UndoManager::UndoManager() {
    // The hook holds a bare this, so the destructor has to remove it before the object goes.
    hook_ = MainQueue::addEndOfEventHook([this] { endOfEvent(); });
}

UndoManager::~UndoManager() { MainQueue::removeEndOfEventHook(hook_); }

void UndoManager::registerUndo(const void* target, Action action) {
    // An empty function is dropped here because calling it during playback would throw.
    if (disabled_ > 0 || !action) return;
    bool single = false;
    if (open_.empty()) {
        if (groupsByEvent_) {
            open_.push_back(Group{{}, {}, true});
            // Make sure an outside event loop turns once more, so the event's group gets closed.
            MainQueue::wakeUp();
        } else {
            // Without event grouping a lone registration is a step of its own.
            open_.push_back(Group{});
            single = true;
        }
    }
    // Actions played back register through here too; clearing then would destroy the redo steps
    // that are still waiting.
    if (!undoing_ && !redoing_) redoStack_.clear();
    open_.back().actions.push_back(Entry{target, std::move(action)});
    if (single) endUndoGrouping();
}

void UndoManager::beginUndoGrouping() { open_.push_back(Group{}); }

void UndoManager::endUndoGrouping() {
    if (open_.empty()) return;
    // The group that collects an undo's (redo's) own step is closed by play(), not by its actions.
    if ((undoing_ || redoing_) && open_.size() == 1) return;
    Group group = std::move(open_.back());
    open_.pop_back();
    if (!open_.empty()) {
        Group& parent = open_.back();
        for (auto& e : group.actions) parent.actions.push_back(std::move(e));
        // The parent's own name wins; an inner group's name moves up only when the parent has
        // none.
        if (parent.name.empty()) parent.name = std::move(group.name);
        return;
    }
    pushStep(undoStack_, std::move(group));
}

void UndoManager::pushStep(std::vector<Group>& stack, Group group) {
    stack.push_back(std::move(group));
    // With levels_ 3 and a fourth step just pushed, the range from begin to end - 3 holds exactly
    // the oldest step.
    if (levels_ > 0 && stack.size() > levels_)
        stack.erase(stack.begin(), stack.end() - static_cast<std::ptrdiff_t>(levels_));
}

void UndoManager::endOfEvent() {
    // A size above 1 means a group begun by hand is still open inside the event's group, so both
    // wait for a later turn.
    if (groupsByEvent_ && !undoing_ && !redoing_ && open_.size() == 1 && open_.front().openedByEvent) endUndoGrouping();
}

void UndoManager::disableUndoRegistration() { ++disabled_; }

void UndoManager::enableUndoRegistration() {
    if (disabled_ > 0) --disabled_;
}

bool UndoManager::canUndo() const {
    if (!undoStack_.empty()) return true;
    return !undoing_ && !redoing_ && open_.size() == 1 && !open_.front().actions.empty();
}

bool UndoManager::canRedo() const { return !redoStack_.empty(); }

bool UndoManager::undo() {
    if (undoing_ || redoing_ || open_.size() > 1) return false;
    // The pending group becomes the top step first, so the newest changes are the ones undone.
    if (open_.size() == 1) endUndoGrouping();
    return play(undoStack_, redoStack_, Playing::Undo);
}

bool UndoManager::redo() {
    if (undoing_ || redoing_ || !open_.empty()) return false;
    return play(redoStack_, undoStack_, Playing::Redo);
}

bool UndoManager::play(std::vector<Group>& from, std::vector<Group>& to, Playing mode) {
    if (from.empty()) return false;
    // The step is moved into a local, so an action that clears the stacks cannot destroy the list
    // being run.
    Group step = std::move(from.back());
    from.pop_back();

    bool& flag = mode == Playing::Undo ? undoing_ : redoing_;
    flag = true;
    // Opened before any action runs, so registrations land here instead of opening an event group;
    // it takes the step's name along to the other stack.
    open_.push_back(Group{{}, step.name, false});
    // Whatever happens in the actions, the collected step lands on the other stack and the flag drops.
    struct Finish {
        UndoManager& m;
        std::vector<Group>& to;
        bool& flag;
        ~Finish() {
            // Groups an action left open fold into the collected step.
            while (m.open_.size() > 1) {
                Group inner = std::move(m.open_.back());
                m.open_.pop_back();
                for (auto& e : inner.actions) m.open_.back().actions.push_back(std::move(e));
            }
            if (!m.open_.empty()) {
                Group collected = std::move(m.open_.back());
                m.open_.pop_back();
                m.pushStep(to, std::move(collected));
            }
            flag = false;
        }
    } finish{*this, to, flag};

    // Actions a, b, c run as c, b, a and may register c', b', a'; playing those backwards gives
    // a', b', c', the original order again.
    for (auto it = step.actions.rbegin(); it != step.actions.rend(); ++it) it->action();
    return true;
}

void UndoManager::popRedo() {
    if (!redoStack_.empty()) redoStack_.pop_back();
}

void UndoManager::setActionName(std::string name) {
    if (!open_.empty())
        open_.front().name = std::move(name);
    else if (!undoStack_.empty())
        undoStack_.back().name = std::move(name);
}

std::string UndoManager::undoActionName() const {
    if (!undoStack_.empty()) return undoStack_.back().name;
    if (open_.size() == 1 && !undoing_ && !redoing_) return open_.front().name;
    return {};
}

std::string UndoManager::redoActionName() const { return redoStack_.empty() ? std::string() : redoStack_.back().name; }

void UndoManager::setLevelsOfUndo(size_t levels) {
    levels_ = levels;
    if (levels_ > 0 && undoStack_.size() > levels_)
        undoStack_.erase(undoStack_.begin(), undoStack_.end() - static_cast<std::ptrdiff_t>(levels_));
    if (levels_ > 0 && redoStack_.size() > levels_)
        redoStack_.erase(redoStack_.begin(), redoStack_.end() - static_cast<std::ptrdiff_t>(levels_));
}

void UndoManager::removeAllActions() {
    undoStack_.clear();
    redoStack_.clear();
    // While playing back, the step being collected stays open for play() to finish.
    if (undoing_ || redoing_)
        open_.resize(std::min<size_t>(open_.size(), 1));
    else
        open_.clear();
}

void UndoManager::removeAllActionsWithTarget(const void* target) {
    // Answers true only for a group this call emptied, so a step that had no actions to begin with
    // stays.
    auto strip = [target](Group& g) {
        size_t before = g.actions.size();
        std::erase_if(g.actions, [target](const Entry& e) { return e.target == target; });
        return before > 0 && g.actions.empty();
    };
    for (auto* stack : {&undoStack_, &redoStack_}) std::erase_if(*stack, strip);
    // Open groups are stripped but kept even when empty, since their closing calls are still to
    // come.
    for (auto& g : open_) strip(g);
}

void UndoManager::beginNestedHistory(bool registrationEnabled) {
    setAside_.push_back(History{std::move(undoStack_), std::move(redoStack_), std::move(open_), disabled_});
    undoStack_.clear();
    redoStack_.clear();
    open_.clear();
    // The count starts afresh, so a single enable switches registration on however deeply the
    // caller had disabled it.
    disabled_ = registrationEnabled ? 0 : 1;
}

void UndoManager::endNestedHistory() {
    if (setAside_.empty()) return;
    History caller = std::move(setAside_.back());
    setAside_.pop_back();
    undoStack_ = std::move(caller.undoStack);
    redoStack_ = std::move(caller.redoStack);
    open_ = std::move(caller.open);
    disabled_ = caller.disabled;
}

bool UndoManager::holdsCallerWork() const {
    if (setAside_.empty()) return false;
    for (const Group& group : setAside_.back().open)
        if (!group.actions.empty()) return true;
    return false;
}

void UndoManager::withoutCallerWork(const std::function<void()>& fn) {
    if (!holdsCallerWork() || undoing_ || redoing_) {
        fn();
        return;
    }
    // fn may set another history aside: the caller is found again by its place.
    const size_t callerAt = setAside_.size() - 1;
    // Oldest first: an inner group's actions all came after those of the groups around it.
    std::vector<Entry> work;
    for (Group& group : setAside_[callerAt].open) {
        for (Entry& entry : group.actions) work.push_back(std::move(entry));
        // Only the actions leave; the groups stay open with their names, so the caller's later
        // closing calls still match.
        group.actions.clear();
    }
    // play below borrows the live members, so the top window's history has to be out of the way
    // first.
    History onTop{std::move(undoStack_), std::move(redoStack_), std::move(open_), disabled_};
    // Plays actions newest first with registration on, and answers what they registered.
    auto play = [this](std::vector<Entry>& actions, bool& flag) {
        undoStack_.clear();
        redoStack_.clear();
        open_.assign(1, Group{});
        disabled_ = 0;
        // The flag keeps registerUndo from clearing the redo stack, endUndoGrouping from closing
        // the one collecting group, and a nested undo() or redo() from starting.
        flag = true;
        for (auto it = actions.rbegin(); it != actions.rend(); ++it) {
            try {
                it->action();
            } catch (const Exception&) {
                // What it would change is gone: nothing to take back or do again.
            }
        }
        flag = false;
        std::vector<Entry> recorded;
        for (Group& group : open_)
            for (Entry& entry : group.actions) recorded.push_back(std::move(entry));
        open_.clear();
        return recorded;
    };
    auto giveBack = [this](History& history) {
        undoStack_ = std::move(history.undoStack);
        redoStack_ = std::move(history.redoStack);
        open_ = std::move(history.open);
        disabled_ = history.disabled;
    };
    std::vector<Entry> again = play(work, undoing_);
    // fn must see the top window's own history, not the one used for playback.
    giveBack(onTop);
    auto doAgain = [&] {
        // Taken anew rather than reusing onTop, because fn may have registered or undone steps in
        // the meantime.
        History top{std::move(undoStack_), std::move(redoStack_), std::move(open_), disabled_};
        std::vector<Entry> undoing = play(again, redoing_);
        giveBack(top);
        // fn may have ended the caller's history or closed its groups; then there is no group left
        // to receive the actions.
        if (callerAt < setAside_.size() && !setAside_[callerAt].open.empty()) {
            std::vector<Entry>& into = setAside_[callerAt].open.back().actions;
            for (Entry& entry : undoing) into.push_back(std::move(entry));
        }
    };
    try {
        fn();
    } catch (...) {
        // The caller's work is put back before the exception travels on, so a failed fn does not
        // leave the objects without it.
        doAgain();
        throw;
    }
    doAgain();
}

}  // namespace trovex::platform
