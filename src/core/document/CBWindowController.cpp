/*
 * Drives a dialog from building its window to handing back its result, leaving the window work to
 * virtual operations. showModal blocks, turning passes until an answer is set or a stop is asked
 * for; beginSheet returns at once, and endSheet later delivers the code through didEndSheet.
 * Commit and cancel choose between the two ways by ranAsModal_. On both ways reads_ is told of the
 * opening and the closing, and the static counters modalDepth_ and sheetsUp_ tell it whether some
 * window is still up.
 */
#include "core/document/CBWindowController.h"

#include "core/document/CBApplication.h"
#include "core/document/CBDocument.h"
#include "core/document/CBSubsystemSeams.h"
#include "core/support/CBDebugger.h"

namespace trovex {

CBWindowController::~CBWindowController() {
    // The counter is shared by all controllers: without this, one destroyed before endSheet would
    // leave isAnyWindowUp true for good.
    if (sheetRunning_) --sheetsUp_;
    // A destructor cannot ask the subclass any more: use the name it gave when its window was built.
    CB_DEBUG("Dealloc window controller: " + (describedAs_.empty() ? description() : describedAs_));
}

void CBWindowController::loadWindow() {
    if (windowLoaded_) return;
    // Set before the window is built, so that makeWindow or awakeFromNib may call something that
    // loads the window, such as setTitle, without building it twice.
    windowLoaded_ = true;
    describedAs_ = description();
    noteWindowOpening();
    makeWindow();
    awakeFromNib();
}

void CBWindowController::setRootDocument(CBDocument* document) {
    rootDocument_ = document;
    noteWindowOpening();
}

void CBWindowController::noteWindowOpening() {
    reads_.windowOpening(rootDocument_ ? rootDocument_ : CBApplication::shared().mainWindowDocument());
}

void CBWindowController::setTitle(const std::string& title) {
    loadWindow();
    setWindowTitle(title);
}

// ---- Placement ----

void CBWindowController::centerOnMainWindow() {
    std::optional<CBRect> main = mainWindowFrame();
    loadWindow();
    std::optional<CBRect> frame = windowFrame();
    // The window has been built by now even if there is nothing to centre it on.
    if (!main || !frame) {
        CB_DEBUG("There is no main window");
        return;
    }
    setWindowFrame(CBWindowGeometry::centeredOn(*main, *frame), false);
}

void CBWindowController::centerBottomOnMainWindow() {
    std::optional<CBRect> main = mainWindowFrame();
    loadWindow();
    std::optional<CBRect> frame = windowFrame();
    if (!main || !frame) {
        CB_DEBUG("There is no main window");
        return;
    }
    setWindowFrame(CBWindowGeometry::centeredOn(*main, *frame, CBWindowGeometry::kCenterBottomDrop), false);
}

void CBWindowController::showOnMainWindowWithOrigin(double x, double y) {
    loadWindow();
    std::optional<CBRect> frame = windowFrame();
    // The main window's frame is only a condition here; x and y are used as they come, not as
    // offsets from it.
    if (!mainWindowFrame() || !frame) {
        CB_DEBUG("There is no main window");
        return;
    }
    setWindowFrame(CBRect{x, y, frame->width, frame->height}, false);
}

void CBWindowController::centerWindowInCurrentWindow(CBWindowController& other) {
    // This window is not built for the purpose: if it is not loaded there is no reference and the
    // other one, though built, stays where it is.
    std::optional<CBRect> reference = windowLoaded_ ? windowFrame() : std::nullopt;
    other.loadWindow();
    std::optional<CBRect> frame = other.windowFrame();
    if (!reference || !frame) {
        CB_DEBUG("There is no main window");
        return;
    }
    other.setWindowFrame(CBWindowGeometry::centeredOn(*reference, *frame), false);
}

// ---- Running ----

int64_t CBWindowController::showModal() {
    // Needed for a second run: the window is then already loaded, so loadWindow returns before
    // noting anything.
    noteWindowOpening();
    loadWindow();
    prepareItemForBeginEdit();
    CBSubsystemSeams::shared().callBlockAutoSync();
    // Clears what an earlier run left behind. Until inModalSession_ is set, stopModalWithCode does
    // nothing, so prepareItemForBeginEdit cannot end the session in advance.
    shouldStopModal_ = false;
    modalAnswer_ = kModalContinue;
    inModalSession_ = true;
    beginModalSession();
    CB_DEBUG("Start runloop: " + description());
    // Keep this controller alive while its own session runs, whatever its window does meanwhile.
    std::shared_ptr<CBWindowController> keep = weak_from_this().lock();
    // Counted, since a pass may itself run another showModal: when the inner one ends, the depth
    // goes from 2 to 1 and the outer one still counts as running.
    ++modalDepth_;
    while (modalAnswer_ == kModalContinue && !shouldStopModal_) runModalSessionPass();
    --modalDepth_;
    endModalSession();
    inModalSession_ = false;
    CBSubsystemSeams::shared().callUnblockAutoSync(false);
    CB_DEBUG("Out of runloop: " + description());
    reads_.windowClosed(&CBWindowController::isAnyWindowUp);
    return modalAnswer_;
}

void CBWindowController::stopModalWithCode(int64_t code) {
    if (!inModalSession_) return;
    modalAnswer_ = code;
    modalStateChanged();
}

void CBWindowController::beginSheet(CBDocument* document, SheetEnd end) {
    loadWindow();
    rootDocument_ = document;
    noteWindowOpening();
    sheetEnd_ = std::move(end);
    ranAsModal_ = false;
    prepareItemForBeginEdit();
    // shared_from_this throws unless a shared_ptr already owns the controller. From here it owns
    // itself, until didEndSheet moves this reference out.
    sheetKeepAlive_ = shared_from_this();
    sheetRunning_ = true;
    ++sheetsUp_;
    beginSheetWindow();
}

void CBWindowController::endSheet(int64_t returnCode) {
    if (!sheetRunning_) return;
    // Cleared before the window is taken down, so that a windowWillClose set off by that finds no
    // running sheet and does not end it twice.
    sheetRunning_ = false;
    --sheetsUp_;
    endSheetWindow();
    // The sheet's end may let this controller go.
    CBWindowReads reads = std::move(reads_);
    // Moving leaves the noted flag set in the source; a fresh object lets the callback open this
    // controller again and have its reads noted.
    reads_ = CBWindowReads();
    didEndSheet(returnCode);
    reads.windowClosed(&CBWindowController::isAnyWindowUp);
}

// An override must call this one, or the end callback never runs and the controller goes on owning
// itself.
void CBWindowController::didEndSheet(int64_t returnCode) {
    // The callback may drop the caller's last reference; the sheet's own goes after it has run.
    std::shared_ptr<CBWindowController> keep = std::move(sheetKeepAlive_);
    // Moved out before the call, so that the callback can begin a new sheet on this controller
    // without its new callback being lost.
    SheetEnd end = std::move(sheetEnd_);
    if (end) end(returnCode);
}

// ---- Commit and cancel ----

void CBWindowController::cancelWindow() {
    prepareItemForEndEdit();
    orderOut();
    // showModal does not set ranAsModal_. A modal controller not made by modalWindowWithSubClass
    // needs setRanAsModal(true), or this goes to endSheet, which does nothing without a running
    // sheet.
    if (ranAsModal_) {
        shouldStopModal_ = true;
        stopModalWithCode(kModalCancelled);
    } else {
        endSheet(kModalCancelled);
    }
}

void CBWindowController::commitWindow() {
    // First, so that prepareItemForEndEdit sees the value last typed.
    commitEdits();
    prepareItemForEndEdit();
    orderOut();
    if (ranAsModal_)
        stopModalWithCode(kModalCommitted);
    else
        endSheet(kModalCommitted);
}

void CBWindowController::windowWillClose() {
    orderOut();
    // Stops the loop without touching modalAnswer_: a plain close answers kModalContinue, while an
    // answer already given by commit or cancel stands.
    shouldStopModal_ = true;
    CB_DEBUG("windowWillClose: " + description());
    if (inModalSession_) modalStateChanged();
    // A sheet closed without OK or Cancel must still end, or its owner would wait for ever.
    if (sheetRunning_) endSheet(kModalCancelled);
}

platform::UndoManager* CBWindowController::windowWillReturnUndoManager() const {
    CBDocument* document = CBApplication::shared().mainWindowDocument();
    return document ? &document->undoManager() : nullptr;
}

// ---- CBSwitchableWindowController ----

std::optional<CBSwitchableWindowController::ToolbarItem> CBSwitchableWindowController::toolbarItemWithTag(
    int64_t tag) const {
    for (const ToolbarItem& item : toolbarItems())
        if (item.tag == tag) return item;
    return std::nullopt;
}

bool CBSwitchableWindowController::prepareItemForBeginEdit() {
    std::vector<ToolbarItem> items = toolbarItems();
    int64_t index = selectedToolbarItemIndex_;
    // The range is checked by count, the item then found by tag. With three items, an index of 4
    // goes to changeView(nullptr), which resets the selection to 0.
    if (index > 0 && index <= static_cast<int64_t>(items.size())) {
        std::optional<ToolbarItem> item = toolbarItemWithTag(index);
        // The pointer leads into a local copy, so changeView must not keep it.
        changeView(item ? &*item : nullptr);
        selectToolbarItem(item ? item->identifier : std::string());
    } else {
        changeView(nullptr);
    }
    // Set after the pane change, so that the first one still sees shouldAnimate() false.
    shouldAnimate_ = true;
    return true;
}

void CBSwitchableWindowController::changeView(const ToolbarItem* sender) {
    selectedToolbarItemIndex_ = sender ? sender->tag : 0;
    if (std::optional<ToolbarItem> item = toolbarItemWithTag(selectedToolbarItemIndex_))
        setWindowTitle(item->paletteLabel);
}

CBRect CBSwitchableWindowController::frameForNewPane(CBSize newPane) const {
    std::optional<CBRect> frame = windowFrame();
    return CBWindowGeometry::frameForPaneSwitch(frame.value_or(CBRect{}), contentPaneSize(), newPane,
                                                windowMinimumSize());
}

}  // namespace trovex
