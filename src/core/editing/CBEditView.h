#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/editing/CBControlReaders.h"
#include "platform/Object.h"

namespace trovex {

class CBEditItemWithOutletsBase;

// The edit window's widgets as the headless edit window sees them. The window layer implements it over its
// form; tests play it with a recording fake. Main thread only.
class CBEditView {
public:
    virtual ~CBEditView() = default;

    // The window the view serves, given once when the window is made; the window outlives its view's use.
    virtual void setEditWindow(CBEditItemWithOutletsBase* window) { (void)window; }

    // ---- The window ----
    virtual void makeWindow() = 0;
    virtual void setWindowTitle(const std::string& title) = 0;
    virtual void orderOut() = 0;
    virtual void beginSheetWindow() = 0;
    virtual void endSheetWindow() = 0;

    // ---- Controls ----
    // The value of the control behind an outlet ("titleField", "locationBox", "notesView", ...). The window
    // writes what a control shows and the readers take the text back; the reference stays valid while the
    // view lives.
    virtual CBControlValue& control(const std::string& outlet) = 0;
    // A window over real widgets keeps the values apart from them: before the window reads its controls it
    // asks for the widgets' state, after it has filled them it hands the values over.
    virtual void willReadControls() {}
    virtual void controlsLoaded() {}
    // The window is ready for the item just loaded: the field last typed in gets the keyboard back.
    virtual void restoreResponder() {}
    // Every clearable control edits several items at once, or one.
    virtual void setEditingMultipleValues(bool multiple) { (void)multiple; }
    // The three help lines of a multiple edit.
    virtual void showMultipleEditHelp(bool shown) = 0;
    // A relation list (the proxy list named by its key, "genresProxy", ...) has changed.
    virtual void proxiesChanged(const std::string& listKey) = 0;
    virtual void setNavigationEnabled(bool next, bool previous) = 0;
    // Which of the two report buttons shows: wrong data for a linked item, missing data otherwise.
    virtual void updateButtons(bool showReportErrors, bool showReportMissing) = 0;
    // The discs, the chosen disc or its episodes changed (a single edit's discs tab).
    virtual void discsChanged() {}
    // The image of a kind (1 front, 2 back, 4 poster, 5 backdrop) chosen in the edit changed.
    virtual void imagesChanged(int64_t kind) { (void)kind; }
    // A scanned barcode: the barcode field shows it, its tab comes up and the field takes the keyboard.
    virtual void showBarcode(const std::string& barcode) = 0;

    // ---- A refused value ----
    // The caption the window shows beside the control of an outlet (the person's own field name where there is
    // one); the outlet when it has none.
    virtual std::string fieldCaption(const std::string& outlet) const { return outlet; }
    // The control's tab comes up and the control takes the keyboard, its text selected.
    virtual void revealControl(const std::string& outlet) { (void)outlet; }
    // Whether the user-defined fields hold values they can keep; a refused field is shown and the message that
    // names it answered.
    virtual std::optional<std::string> userDefinedFieldsRefusal() { return std::nullopt; }

    // ---- The user-defined fields tab ----
    // The edit's four moments: the edited items (several or one) begin; their values are shown; the values
    // are written back (inside the commit); the edit ends.
    virtual void beginUserDefinedFields(const std::vector<platform::ObjectPtr>& items, bool multiple) {
        (void)items;
        (void)multiple;
    }
    virtual void loadUserDefinedFields() {}
    virtual void saveUserDefinedFields() {}
    virtual void endUserDefinedFields() {}
};

}  // namespace trovex
