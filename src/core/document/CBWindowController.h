#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/document/CBWindowGeometry.h"
#include "core/document/CBWindowReads.h"

namespace trovex {

namespace platform {
class UndoManager;
}

class CBDocument;

// The base of every dialog and tool window, without its window: how a dialog runs modally, as a sheet
// or on its own, how it is placed on the main window, and the commit/cancel protocol with its hooks.
// The window itself (building it, showing it, turning the event loop while it is up) is supplied by a
// subclass in the window layer through the protected "window" operations below, so the protocol can
// be tested without a display.
//
// Controllers are held through std::shared_ptr. A sheet keeps itself alive until it ends. What a window reads
// into its document's context from the time it is given the document (or its window is built, or it runs) is given
// back once it has closed (CBWindowReads). Main thread only.
class CBWindowController : public std::enable_shared_from_this<CBWindowController> {
public:
    // What showModal answers.
    static constexpr int64_t kModalCommitted = 1;
    static constexpr int64_t kModalCancelled = 0;
    static constexpr int64_t kModalContinue = -1002;  // the window was closed some other way

    // Receives a sheet's return code (1 OK, 0 Cancel) after the sheet has gone.
    using SheetEnd = std::function<void(int64_t returnCode)>;

    CBWindowController() = default;
    virtual ~CBWindowController();
    CBWindowController(const CBWindowController&) = delete;
    CBWindowController& operator=(const CBWindowController&) = delete;

    // ---- Factories ----
    // A controller to run with showModal.
    template <class T, class... Args>
    static std::shared_ptr<T> modalWindowWithSubClass(Args&&... args) {
        auto controller = std::make_shared<T>(std::forward<Args>(args)...);
        controller->setRanAsModal(true);
        return controller;
    }
    // Makes a modal controller, titles its window (when a title is given), gives it the document and
    // runs it; answers showModal's result.
    template <class T, class... Args>
    static int64_t beginModalWindowWithSubClass(CBDocument* document, const std::optional<std::string>& title,
                                                Args&&... args) {
        auto controller = modalWindowWithSubClass<T>(std::forward<Args>(args)...);
        if (title) controller->setTitle(*title);
        controller->setRootDocument(document);
        return controller->showModal();
    }
    // A controller whose window stays open beside the others.
    template <class T, class... Args>
    static std::shared_ptr<T> nonModalPopupWindowWithSubClass(Args&&... args) {
        auto controller = std::make_shared<T>(std::forward<Args>(args)...);
        controller->setRanAsModal(false);
        return controller;
    }

    // ---- The window ----
    // The name of the window's layout; also names the controller in the debug log.
    virtual std::string windowNibName() const { return "Window"; }
    virtual std::string description() const { return "<" + windowNibName() + " window controller>"; }
    // Builds the window the first time (then awakeFromNib); later calls do nothing.
    void loadWindow();
    bool isWindowLoaded() const { return windowLoaded_; }
    void setTitle(const std::string& title);

    // ---- Placement ----
    // Horizontally centred on the application's main window, top edges together; without a main window
    // the debug entry "There is no main window" and nothing moves.
    void centerOnMainWindow();
    // The same, 200 points lower.
    void centerBottomOnMainWindow();
    // Moves the window's top-left corner to the point, when there is a main window.
    void showOnMainWindowWithOrigin(double x, double y);
    // Centres another controller's window on this one's in the same way.
    void centerWindowInCurrentWindow(CBWindowController& other);

    // ---- Running ----
    // Runs the window modally while the rest of the program (its queue and timers) goes on, and holds
    // off the automatic sync meanwhile. Answers 1 when committed, 0 when cancelled, -1002 when the
    // window was closed otherwise.
    int64_t showModal();
    // Shows the window as a sheet on its parent (set up by the window layer): gives it the document and
    // the end callback, prepares it, and keeps the controller alive until the sheet ends.
    void beginSheet(CBDocument* document, SheetEnd end);
    bool isSheetRunning() const { return sheetRunning_; }
    // Whether some controller's showModal is running (the application's modal window).
    static bool isModalWindowRunning() { return modalDepth_ > 0; }
    // Whether a modal window or a sheet is up.
    static bool isAnyWindowUp() { return modalDepth_ > 0 || sheetsUp_ > 0; }

    // ---- Commit and cancel (the OK and Cancel buttons) ----
    virtual void commitWindow();
    virtual void cancelWindow();
    // The window is closing (close button or close()): it goes, and a running showModal ends. A running
    // sheet closed this way ends as cancelled.
    virtual void windowWillClose();

    // ---- Hooks ----
    // After the window is built.
    virtual void awakeFromNib() {}
    // Before the window is shown by showModal or as a sheet; the answer is not looked at.
    virtual bool prepareItemForBeginEdit() { return true; }
    // Before the window goes by commit or cancel.
    virtual bool prepareItemForEndEdit() { return true; }
    // Takes the value still being edited in a field before a commit.
    virtual void commitEdits() {}
    // A sheet ended: passes the code to the end callback, then lets the controller go.
    virtual void didEndSheet(int64_t returnCode);

    // The open database's undo manager, so Undo and Redo in any dialog act on its one undo stack;
    // nullptr while no database is open.
    platform::UndoManager* windowWillReturnUndoManager() const;

    // ---- Properties ----
    bool ranAsModal() const { return ranAsModal_; }
    void setRanAsModal(bool modal) { ranAsModal_ = modal; }
    CBDocument* rootDocument() const { return rootDocument_; }
    void setRootDocument(CBDocument* document);
    bool shouldStopModal() const { return shouldStopModal_; }
    // The answer of the running or last modal session.
    int64_t modalAnswer() const { return modalAnswer_; }

protected:
    // ---- What the window layer supplies ----
    virtual void makeWindow() = 0;
    // The window's frame; nullopt without a window.
    virtual std::optional<CBRect> windowFrame() const = 0;
    virtual void setWindowFrame(const CBRect& frame, bool animate) = 0;
    // The application's main window's frame; nullopt when there is none.
    virtual std::optional<CBRect> mainWindowFrame() const = 0;
    virtual void setWindowTitle(const std::string& title) = 0;
    virtual void orderOut() = 0;
    // Shows the window application-modal / takes it down again.
    virtual void beginModalSession() = 0;
    virtual void endModalSession() = 0;
    // Handles pending events and waits for new ones, at most half a second; returns early when
    // modalStateChanged is called.
    virtual void runModalSessionPass() = 0;
    // The session was stopped or the window closed: the running pass should return.
    virtual void modalStateChanged() {}
    // Shows the window as a sheet on its parent / takes it down.
    virtual void beginSheetWindow() = 0;
    virtual void endSheetWindow() = 0;

    // Ends the modal session with an answer.
    void stopModalWithCode(int64_t code);
    // Ends the sheet: takes it down, then didEndSheet.
    void endSheet(int64_t returnCode);

private:
    // Notes what the document (else the main window's) holds whole, once per opening.
    void noteWindowOpening();

    bool windowLoaded_ = false;
    bool ranAsModal_ = false;
    bool shouldStopModal_ = false;
    bool inModalSession_ = false;
    bool sheetRunning_ = false;
    int64_t modalAnswer_ = kModalContinue;
    CBDocument* rootDocument_ = nullptr;
    SheetEnd sheetEnd_;
    std::shared_ptr<CBWindowController> sheetKeepAlive_;
    std::string describedAs_;
    CBWindowReads reads_;
    static inline int modalDepth_ = 0;
    static inline int sheetsUp_ = 0;
};

// A window whose toolbar items switch its content pane; each item's tag is its pane's index, from 1.
class CBSwitchableWindowController : public CBWindowController {
public:
    struct ToolbarItem {
        int64_t tag = 0;
        std::string identifier;
        std::string paletteLabel;
    };

    int64_t selectedToolbarItemIndex() const { return selectedToolbarItemIndex_; }
    void setSelectedToolbarItemIndex(int64_t index) { selectedToolbarItemIndex_ = index; }
    bool shouldAnimate() const { return shouldAnimate_; }

    // Shows the pane of selectedToolbarItemIndex (no pane change when no item has that index), then
    // lets later switches animate.
    bool prepareItemForBeginEdit() override;
    // Toolbar action: remembers the item's tag (0 for none) and titles the window with the item's
    // label. Subclasses swap the pane and call this.
    virtual void changeView(const ToolbarItem* sender);
    // The window frame that fits a new pane of the given size in place of the current one.
    CBRect frameForNewPane(CBSize newPane) const;

protected:
    virtual std::vector<ToolbarItem> toolbarItems() const = 0;
    virtual void selectToolbarItem(const std::string& identifier) = 0;
    virtual CBSize contentPaneSize() const = 0;
    virtual CBSize windowMinimumSize() const = 0;
    std::optional<ToolbarItem> toolbarItemWithTag(int64_t tag) const;

private:
    int64_t selectedToolbarItemIndex_ = 1;
    bool shouldAnimate_ = false;
};

}  // namespace trovex
