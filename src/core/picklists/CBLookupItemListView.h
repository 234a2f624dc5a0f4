#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace trovex {

// The pick-list manager's widgets as the headless manager sees them. The window layer implements it over its
// window; tests play it with a recording fake. The manager keeps every state (rows, selection, labels) and
// tells the view what to show again. Main thread only.
class CBLookupItemList;

class CBLookupItemListView {
public:
    virtual ~CBLookupItemListView() = default;

    // The manager the view's controls act on (set once, before the window is made; it outlives the view's use).
    virtual void attach(CBLookupItemList& manager) { (void)manager; }

    // ---- The window (run modally by the manager) ----
    virtual void makeWindow() = 0;
    virtual void setWindowTitle(const std::string& title) = 0;
    virtual void orderOut() = 0;
    virtual void beginModalSession() = 0;
    virtual void endModalSession() = 0;
    // Handles pending events, waiting at most half a second (returns early once the session ends).
    virtual void runModalSessionPass() = 0;
    virtual void modalStateChanged() {}

    // ---- What the manager changed ----
    // The two kinds lists (their rows and which row is selected).
    virtual void kindsChanged() = 0;
    // The labels: "List: %@", "%@ List" and "%ld items".
    virtual void labelsChanged() = 0;
    // The value table's columns were replaced (a kind was loaded).
    virtual void columnsChanged() = 0;
    // The arranged rows or their order changed.
    virtual void rowsChanged() = 0;
    // The selection changed (the view selects the rows and scrolls the last one into view).
    virtual void selectionChanged() = 0;
    // The buttons and menu items that follow the selection and the mode (Edit, Merge, Edit in List).
    virtual void controlsChanged() = 0;
    // A value's fields changed: the open panel and the rows read them again.
    virtual void valuesChanged() = 0;

    // ---- The value panel (a sheet over the manager) ----
    // panelName is the kind's panel outlet ("lookupPanel", "personsPanel", "boxsetPanel", ...).
    virtual void beginPanel(const std::string& panelName) = 0;
    virtual void endPanel() = 0;
    // The box-set panel shows its tab (2: the movie order).
    virtual void selectBoxsetTab(int64_t index) = 0;
    // Ends the editing of a cell or field so the value typed is taken.
    virtual void endEditing() = 0;

    // ---- Choosers ----
    // An image file chosen by the user (jpg, jpeg, png); nullopt when cancelled.
    virtual std::optional<std::string> chooseImageFile() = 0;
};

}  // namespace trovex
