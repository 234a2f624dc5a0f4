/*
 * Runs a search-as-you-type field: typed text starts a subclass's search, and the results it hands
 * back fill a grid in a popup. Arrow steps onto a card and card clicks both pass through
 * selectGridRow, whose virtual handler lets a subclass call takeSelectedResult; ignoreSelect_
 * tells that function whether to report a choice. Redraws asked for while the grid is being filled
 * are held in shouldUpdate_ and picked up at the end of a main loop turn. Queued work reaches the
 * controller through alive_, so shutDown cuts it off.
 */
#include "core/online/CBInstantSearchBase.h"

#include <algorithm>

#include "core/support/CBDebugger.h"

namespace trovex {

CBInstantSearchBase::CBInstantSearchBase() : alive_(std::make_shared<CBInstantSearchBase*>(this)) {
    std::weak_ptr<CBInstantSearchBase*> alive = alive_;
    // The hook holds the weak token instead of this, so a call that comes after alive_ is reset
    // finds nothing to lock and does nothing.
    updateHook_ = platform::MainQueue::addEndOfEventHook([alive] {
        if (auto self = alive.lock()) (*self)->checkForUpdates();
    });
}

// Qualified because a destructor does not dispatch to subclass overrides: a subclass with its own
// work to end must do that itself before this runs.
CBInstantSearchBase::~CBInstantSearchBase() { CBInstantSearchBase::shutDown(); }

void CBInstantSearchBase::shutDown() {
    if (updateHook_) platform::MainQueue::removeEndOfEventHook(updateHook_);
    // Zero marks the hook as removed, so the destructor's call after an explicit shutDown does not
    // remove it again.
    updateHook_ = 0;
    alive_.reset();
    mouseMonitor_ = false;
    instantResults_.clear();
}

void CBInstantSearchBase::changeCollectionView(CBInstantSearchView* view, int itemHeight) {
    // Closed before view_ changes, since closePopupWindow acts on the current view and the old
    // popup would otherwise stay open. A null view keeps the old one and changes just the row
    // height.
    closePopupWindow();
    labelMade_ = false;
    if (view) view_ = view;
    itemHeight_ = itemHeight;
}

void CBInstantSearchBase::activate(bool active) {
    if (!active) {
        instantResults_.clear();
        curSearchString_.clear();
        isUpdating_ = false;
        shouldUpdate_ = false;
        ignoreSelect_ = false;
        selectedID_.clear();
    }
    isActive_ = active;
}

// ---- Typing and results ----

void CBInstantSearchBase::controlTextDidChange() {
    if (!isActive_ || !view_) return;
    curSearchString_ = view_->editorText();
    if (delegate_.updateInstantEditorString) delegate_.updateInstantEditorString(curSearchString_);
    if (!curSearchString_.empty()) {
        doInstantSearchWithString(curSearchString_);
    } else {
        // An empty text starts no search. A reply to an earlier text that still arrives is not
        // shown either, because updateInstantSearchViewPopupWithResults also checks
        // curSearchString_.
        instantResults_.clear();
        closePopupWindow();
    }
}

void CBInstantSearchBase::updateInstantSearchViewPopupWithResults(Results results) {
    // Stored before showing: showPopupWindow takes the popup's height from the number of stored
    // results.
    instantResults_ = std::move(results);
    if (!instantResults_.empty() && !curSearchString_.empty()) {
        selectedID_.clear();
        updateViewWithResults(instantResults_);
        showPopupWindow();
    } else {
        closePopupWindow();
    }
}

void CBInstantSearchBase::updateViewWithResults(const Results& results) {
    // Cleared before drawing, so a request that comes in while the grid is filled sets it again
    // and leads to another redraw.
    shouldUpdate_ = false;
    isUpdating_ = true;
    CB_DEBUG("updating: " + std::to_string(results.size()) + " results");
    if (view_) view_->reloadGrid(results, itemHeight_);
    // A redraw starts without a selection, which in the base handler also puts the keyboard
    // position back to -1.
    selectGridRow(std::nullopt);
    isUpdating_ = false;
}

void CBInstantSearchBase::updateCurrentSearch() {
    if (!instantResults_.empty() && !curSearchString_.empty()) {
        CB_DEBUG("updating current search");
        updateViewWithResults(instantResults_);
    } else {
        closePopupWindow();
    }
}

void CBInstantSearchBase::scheduleRefresh(const std::string& what) {
    if (isUpdating_.load()) {
        shouldUpdate_ = true;
        CB_DEBUG("Still updating. Postpone [" + what + "]");
        return;
    }
    std::weak_ptr<CBInstantSearchBase*> alive = alive_;
    // Queued even when called on the main thread. By the time it runs the results may have been
    // cleared, so updateCurrentSearch looks at them again.
    platform::MainQueue::async([alive] {
        if (auto self = alive.lock()) (*self)->updateCurrentSearch();
    });
}

void CBInstantSearchBase::instantSearchCoverDownloadFinished(const std::string& what) {
    CB_DEBUG("cover download finished. " + std::to_string(instantResults_.size()) + " results [" + what + "]");
    scheduleRefresh(what);
}

void CBInstantSearchBase::checkForUpdates() {
    if (shouldUpdate_.load() && !isUpdating_.load()) {
        // Cleared first, because scheduleRefresh sets it again if another update has begun;
        // clearing it afterwards would lose that request.
        shouldUpdate_ = false;
        scheduleRefresh("");
    }
}

// ---- The popup ----

CBRect CBInstantSearchBase::popupFrame(const CBRect& editorFrame, const CBRect& superviewFrame, double holdingViewWidth,
                                       size_t resultCount, int itemHeight, bool popupEditorWidth,
                                       int32_t popupAlignment) {
    CBRect frame;
    frame.width = popupEditorWidth ? editorFrame.width : holdingViewWidth;
    frame.height = static_cast<double>(resultCount) * itemHeight + kLabelRoom;
    // The editor's corner in the window counts its offset in its superview once.
    frame.x = superviewFrame.x + editorFrame.x;
    // Moves the frame left by the extra width so the right edges meet. With the editor at 110 in
    // the window and 200 wide, and a popup 300 wide, x becomes 110 - 100 = 10, and both end at
    // 310.
    if (popupAlignment != 0) frame.x -= frame.width - editorFrame.width;
    frame.y = superviewFrame.y + editorFrame.y + editorFrame.height;
    return frame;
}

void CBInstantSearchBase::showPopupWindow() {
    if (!isActive_ || !view_) return;
    view_->showPopup(popupFrame(view_->editorFrame(), view_->editorSuperviewFrameInWindow(), view_->holdingViewWidth(),
                                instantResults_.size(), itemHeight_, popupEditorWidth_, popupAlignment_));
}

void CBInstantSearchBase::closePopupWindow() {
    if (view_ && view_->popupShowing()) view_->closePopup();
}

void CBInstantSearchBase::hidePopup(bool hide) {
    if (hide)
        closePopupWindow();
    else
        showPopupWindow();
}

bool CBInstantSearchBase::popupShowing() const { return view_ && view_->popupShowing(); }

void CBInstantSearchBase::resetPopup() {
    instantResults_.clear();
    if (view_) view_->reloadGrid({}, itemHeight_);
    gridSelection_.reset();
}

void CBInstantSearchBase::setSearchStringLabel(const std::string& text) {
    if (!view_) return;
    labelMade_ = true;
    view_->setSearchStringLabel("Show all results for \"" + text + "\"");
}

void CBInstantSearchBase::setPopupColour(bool highlighted) {
    // Does nothing until setSearchStringLabel has made the label for the current view.
    if (view_ && labelMade_) view_->setPopupColour(highlighted);
}

// ---- Keyboard and mouse ----

bool CBInstantSearchBase::doCommandBySelector(Command command) {
    switch (command) {
        case Command::MoveUp:
        case Command::MoveDown:
            if (!isActive_) return false;
            moveInstantSearchPopupSelectionWithStep(command == Command::MoveUp ? -1 : 1);
            return true;
        case Command::InsertNewline:
            if (!delegate_.enterInEditor) return false;
            // Return on a card runs the selection handler again, now with ignoreSelect_ off, so a
            // handler that calls takeSelectedResult reports the card the arrow keys had merely
            // marked. On the show-all label gridSelection_ is empty, and the typed text is
            // searched instead.
            if (popupShowing() && gridSelection_) {
                collectionViewSelectionDidChange();
            } else {
                // The typed text is searched: the suggestions would otherwise stay over what it shows.
                closePopupWindow();
                delegate_.enterInEditor();
            }
            return true;
        case Command::Cancel:
            if (!popupShowing()) return false;
            closePopupWindow();
            // Puts back the typed text, which a subclass may have replaced while the arrow keys
            // walked the cards.
            updateEditorWithSearchString(curSearchString_);
            return true;
        case Command::Other: return false;
    }
    return false;
}

// Walks the positions -1 (editor), 0 to n-1 (cards) and n (label), stopping at both ends. With
// three results, down from card 2 gives target 3: no card is selected, the typed text returns and
// the label lights up. Down again gives target 4, clamped to 3. Up from the editor gives -2, kept
// as -1.
void CBInstantSearchBase::moveInstantSearchPopupSelectionWithStep(int64_t step) {
    const auto n = static_cast<int64_t>(instantResults_.size());
    CB_DEBUG("Selected Card Idx: " + std::to_string(selectedCardIdx_));
    int64_t current = gridSelection_ ? static_cast<int64_t>(*gridSelection_) : selectedCardIdx_;
    // Set around the whole step so that takeSelectedResult keeps the identifier but neither
    // reports a choice nor closes the popup.
    ignoreSelect_ = true;
    int64_t target = current + step;
    int64_t clamped = std::min(target, n);
    if (target >= 0 && target < n)
        selectGridRow(static_cast<size_t>(target));
    else
        updateEditorWithSearchString(curSearchString_);
    if (clamped < 0 || clamped == n) {
        selectedID_.clear();
        gridSelection_.reset();
        if (view_) view_->setGridSelection(std::nullopt);
    }
    ignoreSelect_ = false;
    // Written after selectGridRow, whose base handler knows just cards and -1; the label's
    // position n can come from here. The highlight follows for the same reason, as that handler
    // turns it off.
    selectedCardIdx_ = std::max<int64_t>(clamped, -1);
    setPopupColour(selectedCardIdx_ == n);
    CB_DEBUG("Selected Card Idx: " + std::to_string(selectedCardIdx_));
    CB_DEBUG("nrresults: " + std::to_string(n));
}

void CBInstantSearchBase::mouseDown(bool insideGrid, bool insideEditor) {
    if (!isActive_ || !view_ || !mouseMonitor_) return;
    if (popupShowing()) {
        if (insideGrid || insideEditor) return;
        closePopupWindow();
        updateEditorWithSearchString(curSearchString_);
    } else if (insideEditor && !instantResults_.empty() && !curSearchString_.empty()) {
        showPopupWindow();
    }
}

void CBInstantSearchBase::cardClicked(size_t index) {
    // A row beyond the current results is ignored, as it matches no stored result.
    if (index >= instantResults_.size()) return;
    selectGridRow(index);
}

void CBInstantSearchBase::searchLabelClicked() {
    ignoreSelect_ = true;
    gridSelection_.reset();
    if (view_) {
        view_->setGridSelection(std::nullopt);
        // Set directly on the view, so the owner hears the empty identifier below and no separate
        // text change.
        view_->setEditorText(curSearchString_);
    }
    setPopupColour(true);
    ignoreSelect_ = false;
    selectedCardIdx_ = static_cast<int64_t>(instantResults_.size());
    selectedID_.clear();
    notifySelection(nullptr);
    closePopupWindow();
}

platform::ObjectPtr CBInstantSearchBase::currentInstantResult() const {
    // The bound matters because setInstantResults leaves the selection alone: row 4 kept over a
    // new list of two results gives null.
    if (!gridSelection_ || *gridSelection_ >= instantResults_.size()) return nullptr;
    return instantResults_[*gridSelection_];
}

void CBInstantSearchBase::updateEditorWithSearchString(const std::string& text) {
    if (view_) view_->setEditorText(text);
    if (delegate_.updateInstantEditorString) delegate_.updateInstantEditorString(text);
}

void CBInstantSearchBase::notifySelection(const platform::ObjectPtr& result) {
    if (delegate_.resultSelected) delegate_.resultSelected(identifierOf(result).value_or(""));
}

void CBInstantSearchBase::takeSelectedResult(const std::optional<std::string>& identifier) {
    if (!identifier) {
        if (delegate_.updateInstantEditorString) delegate_.updateInstantEditorString(curSearchString_);
        return;
    }
    selectedID_ = *identifier;
    if (!ignoreSelect_) {
        // Reads the result through gridSelection_, so the selection must already be set when this
        // function is called.
        notifySelection(currentInstantResult());
        closePopupWindow();
    }
    if (view_) view_->selectAllEditorText();
}

void CBInstantSearchBase::selectGridRow(std::optional<size_t> index) {
    // Set before the handler runs, since the handler reads it to work out the keyboard position.
    gridSelection_ = index;
    if (view_) view_->setGridSelection(index);
    collectionViewSelectionDidChange();
}

void CBInstantSearchBase::collectionViewSelectionDidChange() {
    setPopupColour(false);
    selectedCardIdx_ = gridSelection_ ? static_cast<int64_t>(*gridSelection_) : -1;
}

}  // namespace trovex
