#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace trovex {

// The pick-list manager's widgets as the headless manager sees them. The window layer implements it over its
// window; tests play it with a recording fake. The manager keeps every state (rows, selection, labels) and
// tells the view what to show again; a view shows nothing it does not override. Main thread only.
class CBLookupItemList;

class CBLookupItemListView {
public:
    virtual ~CBLookupItemListView() = default;

    // The manager the view's controls act on (set once, before the window is made; it outlives the view's use).
    virtual void attach(CBLookupItemList& manager) { (void)manager; }

    // ---- The window (run modally by the manager) ----
    virtual void makeWindow() {}
    virtual void setWindowTitle(const std::string& title) {}
    virtual void orderOut() {}
    virtual void beginModalSession() {}
    virtual void endModalSession() {}
    // Handles pending events, waiting at most half a second (returns early once the session ends).
    virtual void runModalSessionPass() {}
    virtual void modalStateChanged() {}

    // ---- What the manager changed ----
    // The two kinds lists (their rows and which row is selected).
    virtual void kindsChanged() {}
    // The labels: "List: %@", "%@ List" and "%ld items".
    virtual void labelsChanged() {}
    // The value table's columns were replaced (a kind was loaded).
    virtual void columnsChanged() {}
    // The arranged rows or their order changed.
    virtual void rowsChanged() {}
    // The selection changed (the view selects the rows and scrolls the last one into view).
    virtual void selectionChanged() {}
    // The buttons and menu items that follow the selection and the mode (Edit, Merge, Edit in List).
    virtual void controlsChanged() {}
    // A value's fields changed: the open panel and the rows read them again.
    virtual void valuesChanged() {}

    // ---- The value panel (a sheet over the manager) ----
    // panelName is the kind's panel outlet ("lookupPanel", "personsPanel", "boxsetPanel", ...).
    virtual void beginPanel(const std::string& panelName) {}
    virtual void endPanel() {}
    // The box-set panel shows its tab (2: the movie order).
    virtual void selectBoxsetTab(int64_t index) {}
    // Ends the editing of a cell or field so the value typed is taken.
    virtual void endEditing() {}

    // ---- Choosers ----
    // An image file chosen by the user (jpg, jpeg, png); nullopt when cancelled.
    virtual std::optional<std::string> chooseImageFile() { return std::nullopt; }
};

}  // namespace trovex
