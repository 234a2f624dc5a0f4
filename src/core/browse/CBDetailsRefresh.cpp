/*
 * Delays the details pane behind the selection. Each selection stores the item and restarts a
 * one-shot timer, which carries the item's top-level object to the handler that finally tells the
 * view what to show. Before drawing, the handler compares that object with the current selection.
 * The folder functions at the end work apart from this and edit a list of identifiers in the
 * document's preferences.
 */
#include "core/browse/CBDetailsRefresh.h"

#include <algorithm>

#include "core/browse/CBMainWindowView.h"
#include "core/document/CBDocument.h"
#include "core/model/CBCollectible.h"
#include "core/support/CBDebugger.h"
#include "platform/KeyValueCoding.h"
#include "platform/Timer.h"

namespace trovex {

using platform::Value;

namespace {

// An item without a mainParent stands for itself; a null item gives a null Value, which later
// leads to showing nothing.
Value topLevel(const platform::ManagedObjectPtr& item) {
    if (!item) return Value();
    Value parent = platform::valueForKey(Value(item), "mainParent");
    return parent.isNull() ? Value(item) : parent;
}

constexpr const char* kExpandedKey = "kPreferencesOutlineExpandedFolders_0";

}  // namespace

CBDetailsRefresh::CBDetailsRefresh(CBMainWindowView& view)
    : view_(view), alive_(std::make_shared<CBDetailsRefresh*>(this)) {}

// Nulling the shared pointer first makes a late timer callback find either null or an expired
// weak_ptr, so it cannot reach the destroyed object.
CBDetailsRefresh::~CBDetailsRefresh() {
    *alive_ = nullptr;
    invalidateDetailsViewTimer();
}

void CBDetailsRefresh::showDetailsForCollectible(const platform::ManagedObjectPtr& item) {
    current_ = item;
    invalidateDetailsViewTimer();
    std::weak_ptr<CBDetailsRefresh*> alive = alive_;
    Value shown = topLevel(item);
    timer_ = platform::Timer::scheduled(kDelay, false, [alive, shown] {
        if (auto self = alive.lock(); self && *self) (*self)->timedUpdateInfoPanel(shown);
    });
}

void CBDetailsRefresh::invalidateDetailsViewTimer() {
    if (timer_) timer_->invalidate();
    timer_.reset();
}

bool CBDetailsRefresh::hasPendingRefresh() const { return timer_ && timer_->isValid(); }

void CBDetailsRefresh::timedUpdateInfoPanel(const Value& shown) {
    timer_.reset();
    // The block is used up by the timer firing, not by the selection: three quick selections fire
    // once, so they use up one block together.
    if (block_) {
        block_ = false;
        return;
    }
    Value expected = topLevel(current_);
    // Objects are compared by identity, and two nulls match. The parent is looked up again here,
    // so an item whose mainParent changed during the delay is not shown.
    if (!(shown.isNull() ? expected.isNull() : expected.isObject() && shown.object() == expected.object())) {
        CB_DEBUG("Timer collectible different from current selected one...uhoh...");
        return;
    }
    view_.showDetails(shown.objectAs<CBCollectible>() ? shown.objectAs<platform::ManagedObject>() : nullptr);
}

namespace CBFolderExpansion {

void folderDidExpand(CBDocument& document, const Value& identifier) {
    Value stored = document.preferenceForKey(kExpandedKey);
    Value::Array ids = stored.isArray() ? stored.array() : Value::Array{};
    // An identifier already in the list ends the call before anything is written, so the list
    // gains no duplicates.
    if (std::find(ids.begin(), ids.end(), identifier) != ids.end()) return;
    ids.push_back(identifier);
    document.setPreference(Value(ids), kExpandedKey);
}

void folderDidCollapse(CBDocument& document, const Value& identifier) {
    Value stored = document.preferenceForKey(kExpandedKey);
    // A preference that is missing or not an array is left as it is.
    if (!stored.isArray()) return;
    Value::Array ids = stored.array();
    std::erase(ids, identifier);
    document.setPreference(Value(ids), kExpandedKey);
}

}  // namespace CBFolderExpansion

}  // namespace trovex
