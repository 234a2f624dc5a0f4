#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/document/CBWindowGeometry.h"
#include "platform/MainQueue.h"
#include "platform/Object.h"

namespace trovex {

// The editor, result grid and pop-up window of a search-as-you-type field, as the controller drives them. The
// Qt widgets implement it; tests play it with a fake. Coordinates have y growing downwards. Main thread only.
class CBInstantSearchView {
public:
    virtual ~CBInstantSearchView() = default;

    virtual std::string editorText() const = 0;
    // The editor takes the text, the focus and the caret at the end.
    virtual void setEditorText(const std::string& text) = 0;
    virtual void selectAllEditorText() = 0;
    // Whether the editor is where the keyboard goes in its window (the person has not moved on to another control).
    virtual bool editorHasFocus() const = 0;
    // The editor's frame in its superview, and that superview's frame in the window's content.
    virtual CBRect editorFrame() const = 0;
    virtual CBRect editorSuperviewFrameInWindow() const = 0;
    // The width the view holding the grid has of its own.
    virtual double holdingViewWidth() const = 0;

    // The grid shows these results, drawn afresh, with the given row height.
    virtual void reloadGrid(const std::vector<platform::ObjectPtr>& results, int itemHeight) = 0;
    // The grid's selection changes; the view does not report it back.
    virtual void setGridSelection(std::optional<size_t> index) = 0;
    // Opens the pop-up window at the frame (window content coordinates), or moves the open one there.
    virtual void showPopup(const CBRect& frame) = 0;
    virtual void closePopup() = 0;
    virtual bool popupShowing() const = 0;
    // The show-all label under the cards: its text, and whether it is highlighted.
    virtual void setSearchStringLabel(const std::string& text) = 0;
    virtual void setPopupColour(bool highlighted) = 0;
};

// What the owner of a search-as-you-type field hears. Each is optional: an empty one is not sent.
struct CBInstantSearchDelegate {
    // The editor's text changed (typed, or put there by the controller).
    std::function<void(const std::string& text)> updateInstantEditorString;
    // A result was chosen (its identifier) or the show-all label ("": the typed text counts).
    std::function<void(const std::string& identifier)> resultSelected;
    // Return while no card is selected.
    std::function<void()> enterInEditor;
};

// The controller of a search-as-you-type field: results of a subclass shown as cards in a pop-up under the
// editor, walked by the arrow keys, chosen by click or Return, with a show-all label under the cards.
//
// Keyboard position (selectedCardIdx): -1 in the editor, 0..n-1 a card, n the show-all label. Refreshes may
// be asked for from any thread (a thumbnail arrived); they run on the main queue, one at a time.
class CBInstantSearchBase {
public:
    using Results = std::vector<platform::ObjectPtr>;
    static constexpr int kDefaultItemHeight = 55;
    // Room under the cards for the show-all label.
    static constexpr double kLabelRoom = 20;

    CBInstantSearchBase();
    virtual ~CBInstantSearchBase();
    CBInstantSearchBase(const CBInstantSearchBase&) = delete;
    CBInstantSearchBase& operator=(const CBInstantSearchBase&) = delete;

    // The widgets and row height: the popup closes and the label is made again for the new view.
    void changeCollectionView(CBInstantSearchView* view, int itemHeight = kDefaultItemHeight);
    CBInstantSearchView* view() const { return view_; }
    // The widgets are going: the controller lets go of them without touching them.
    void forgetView(const CBInstantSearchView* view) {
        if (view_ == view) view_ = nullptr;
    }
    void setDelegate(CBInstantSearchDelegate delegate) { delegate_ = std::move(delegate); }

    // Off also forgets the results, the typed text and the selection.
    void activate(bool active);
    bool isActive() const { return isActive_; }
    // Ends the controller's work: no more refreshes, results dropped. Subclasses add their own and call it.
    virtual void shutDown();

    // ---- Typing and results ----
    // The editor's text changed by typing.
    void controlTextDidChange();
    // A subclass's new results: shown when there are some and a typed text, else the popup closes.
    void updateInstantSearchViewPopupWithResults(Results results);
    void updateViewWithResults(const Results& results);
    // Draws the current results again (or closes the popup when there are none).
    void updateCurrentSearch();
    // Any thread: a thumbnail arrived; the grid is refreshed on the main thread, after a running refresh.
    void instantSearchCoverDownloadFinished(const std::string& what);
    // At the end of each turn of the main loop: runs a postponed refresh.
    void checkForUpdates();

    // ---- The popup ----
    virtual void showPopupWindow();
    virtual void closePopupWindow();
    void hidePopup(bool hide);
    bool popupShowing() const;
    void resetPopup();
    void setSearchStringLabel(const std::string& text);
    void setPopupColour(bool highlighted);
    // The popup's frame in the window's content: under the editor (left edges together, or the right edges
    // with alignment), as wide as the editor or the holding view, one row per result plus the label's room.
    static CBRect popupFrame(const CBRect& editorFrame, const CBRect& superviewFrame, double holdingViewWidth,
                             size_t resultCount, int itemHeight, bool popupEditorWidth, int32_t popupAlignment);

    // ---- Keyboard and mouse ----
    enum class Command { MoveUp, MoveDown, InsertNewline, Cancel, Other };
    // A command of the editor; answers whether it was consumed. Return that hands the text to the delegate, and
    // Escape, close the popup (Escape is left to the field when no popup shows).
    bool doCommandBySelector(Command command);
    void moveInstantSearchPopupSelectionWithStep(int64_t step);
    // A mouse-down anywhere in the application: inside the grid or the editor, or elsewhere. Ignored once the
    // mouse monitor has been removed.
    void mouseDown(bool insideGrid, bool insideEditor);
    void removeMouseMonitor() { mouseMonitor_ = false; }
    bool hasMouseMonitor() const { return mouseMonitor_; }
    // The user clicked a card (its row): selected and reported as a choice.
    void cardClicked(size_t index);
    void searchLabelClicked();
    // The result under the grid's selection; null without one.
    platform::ObjectPtr currentInstantResult() const;
    // The editor takes the text, the owner hears it, the caret goes to the end.
    void updateEditorWithSearchString(const std::string& text);

    // ---- State ----
    const std::string& curSearchString() const { return curSearchString_; }
    const Results& instantResults() const { return instantResults_; }
    void setInstantResults(Results results) { instantResults_ = std::move(results); }
    int64_t selectedCardIdx() const { return selectedCardIdx_; }
    std::optional<size_t> gridSelection() const { return gridSelection_; }
    const std::string& selectedID() const { return selectedID_; }
    void setSelectedID(std::string id) { selectedID_ = std::move(id); }
    bool ignoreSelect() const { return ignoreSelect_; }
    bool isUpdating() const { return isUpdating_.load(); }
    bool shouldUpdate() const { return shouldUpdate_.load(); }
    bool popupEditorWidth() const { return popupEditorWidth_; }
    void setPopupEditorWidth(bool on) { popupEditorWidth_ = on; }
    int32_t popupAlignment() const { return popupAlignment_; }
    void setPopupAlignment(int32_t alignment) { popupAlignment_ = alignment; }
    int itemHeight() const { return itemHeight_; }

protected:
    // The subclass starts its search for a non-empty typed text.
    virtual void doInstantSearchWithString(const std::string&) {}
    // The identifier a result of the subclass's kind reports; nullopt for anything else.
    virtual std::optional<std::string> identifierOf(const platform::ObjectPtr&) const { return std::nullopt; }
    // Reports a choice: the result's identifier, or an empty one for anything else (the show-all label).
    void notifySelection(const platform::ObjectPtr& result);
    // After the selection moved onto a result with this identifier: it is kept as selectedID; a choice (not the
    // keyboard) is reported and closes the popup; the field's whole text is selected. Without a result the owner
    // hears the typed text.
    void takeSelectedResult(const std::optional<std::string>& identifier);
    // The grid's selection changed (by the user or by the controller).
    virtual void collectionViewSelectionDidChange();
    // Selects a card (or none) in the grid and reports it, as the grid would.
    void selectGridRow(std::optional<size_t> index);
    const CBInstantSearchDelegate& delegate() const { return delegate_; }

private:
    void scheduleRefresh(const std::string& what);

protected:
    // Held weakly by work queued for later; empty once the controller has shut down.
    std::weak_ptr<CBInstantSearchBase*> aliveToken() const { return alive_; }

private:
    CBInstantSearchView* view_ = nullptr;
    CBInstantSearchDelegate delegate_;
    std::string curSearchString_;
    Results instantResults_;
    std::optional<size_t> gridSelection_;
    std::atomic<bool> isUpdating_{false};
    std::atomic<bool> shouldUpdate_{false};
    bool ignoreSelect_ = false;
    bool isActive_ = false;
    bool labelMade_ = false;
    bool mouseMonitor_ = true;
    int64_t selectedCardIdx_ = -1;
    bool popupEditorWidth_ = true;
    std::string selectedID_;
    int32_t popupAlignment_ = 0;
    int itemHeight_ = kDefaultItemHeight;
    platform::MainQueue::HookId updateHook_ = 0;
    // Refreshes queued on the main thread hold this weakly and do nothing once the controller has gone.
    std::shared_ptr<CBInstantSearchBase*> alive_;
};

}  // namespace trovex
