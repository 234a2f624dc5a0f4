#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/model/CBTypedValues.h"
#include "core/registry/CBTableColumnMetadata.h"
#include "platform/Object.h"

namespace trovex {

class CBApplicationDelegate;
class CBDocument;
class CBItem;

// "Edit in List": field values changed directly in the main list, without the edit window. A column takes part
// when its registry record names an edit type (editableInList); the type decides the control (text in place with
// completions, a check box, the calendar or the check-box table pop-up) and how the typed value is committed. Every
// change goes into the item at once and marks it edited; leaving the mode saves. Automatic sync is held off while
// the mode is on. Main thread only.
class CBListEditing {
public:
    struct Hooks {
        std::function<void()> blockAutoSync;
        std::function<void(bool syncNow)> unblockAutoSync;
        // Saves the main context (a failure logged) and then the document.
        std::function<void()> save;
    };
    CBListEditing(CBDocument& document, CBApplicationDelegate& delegate, Hooks hooks);
    ~CBListEditing();
    CBListEditing(const CBListEditing&) = delete;
    CBListEditing& operator=(const CBListEditing&) = delete;

    // ---- The mode ----
    int64_t editingListMode() const { return mode_; }
    // 1 on, 0 off; false when the mode was already so. Turning on blocks the automatic sync; turning off saves
    // and releases it.
    bool setEditingListMode(int64_t mode);
    // "Edit in List" when off, "Editing..." when on.
    static std::string buttonTitle(int64_t mode);

    // ---- Which cell may be edited, and how ----
    enum class EditAction { Refuse, Text, Toggle, DatePanel, CheckboxTablePanel };
    // For a cell of the column in the row's object; outside the mode every cell is refused. A column without edit
    // type lets only the "Title" column go on (as text).
    EditAction shouldEditCell(const CBTableColumnMetadata& column, const std::string& columnHeader,
                              const platform::Object& row) const;
    // A pick-list column whose entity the row's item has no relationship for (a box set's column) is refused.
    bool allowsRow(const CBTableColumnMetadata& column, const platform::Object& row) const;

    // How a cell is coloured in the list.
    enum class CellColour { Normal, Gray, FolderGray };
    CellColour cellColour(const CBTableColumnMetadata& column, const platform::Object& row) const;

    // ---- Committing ----
    // A check box clicked: the value at the binding key path is negated.
    void toggleSwitch(const CBTableColumnMetadata& column, platform::Object& row);
    // Whether editing may end with this text ("notEmpty" refuses a blank text).
    bool shouldEndEditing(const CBTableColumnMetadata& column, const std::string& text) const;
    // Why the typed text cannot be kept in the row's item, read as the edit window reads the field (a year out of
    // its range: "Year must be in range 1 to 9999"; a running time "1h45": "\"1h45\" is not a whole number.");
    // nullopt when it can be kept.
    std::optional<std::string> refusalOf(const CBTableColumnMetadata& column, const platform::Object& row,
                                         const std::string& text) const;
    // The typed text stored in the item by the column's edit type.
    void commitText(const CBTableColumnMetadata& column, platform::Object& item, const std::string& text);
    // The completion list for a partial text (entries containing the text first once it is longer than one
    // character).
    std::vector<std::string> completions(const CBTableColumnMetadata& column, const std::string& partial) const;
    // "2020" down to "1900".
    static std::vector<std::string> yearsArray();

    // ---- The calendar pop-up ----
    struct CivilDate {
        int year = 0, month = 0, day = 0;
        bool operator==(const CivilDate&) const = default;
    };
    // The date to show for the item's value; nullopt when it has none (the pop-up shows today).
    std::optional<CivilDate> panelDate(const CBTableColumnMetadata& column, const platform::Object& item) const;
    // The pop-up committed: a chosen date is stored as day, month and year; nullopt clears the date.
    void commitDate(const CBTableColumnMetadata& column, platform::Object& item, const std::optional<CivilDate>& date);

    // ---- The check-box table pop-up ----
    // One row per value of the column's list (values that share a name stay apart), ticked when the item has it.
    struct CheckboxEntry {
        std::string name;
        platform::ObjectPtr value;
        bool ticked = false;
    };
    std::vector<CheckboxEntry> checkboxEntries(const CBTableColumnMetadata& column, const platform::Object& item) const;
    // The pop-up committed: the item holds exactly the ticked values; a person keeps the rank it had.
    void commitCheckboxTable(const CBTableColumnMetadata& column, platform::Object& item,
                             const std::vector<CheckboxEntry>& entries);

    // ---- Pop-up placement (screen coordinates, y downwards) ----
    struct Point {
        double x = 0, y = 0;
    };
    // The calendar's top-left corner: 60 points left of the mouse, its bottom 184 points below it.
    static Point datePanelOrigin(Point mouse, double panelHeight);
    // The check-box table's: 60 points left of the mouse, or flush with the window's right edge (4 points in) when
    // the mouse is within 240 points of it; its bottom 218 points below the mouse.
    static Point checkboxPanelOrigin(Point mouse, double windowRightEdge, double panelHeight);

private:
    // The kind of number or date part a column's cells are read as; nullopt for a column of free text.
    std::optional<CBTypedValues::Kind> typedKind(const CBTableColumnMetadata& column) const;
    CBTypedValues::Reading readTyped(const CBTableColumnMetadata& column, const platform::Object& row,
                                     const std::string& text) const;
    void markEdited(platform::Object& item);
    std::vector<std::string> additionalInfo(const CBTableColumnMetadata& column) const;
    bool entityExists(const std::string& name) const;
    std::shared_ptr<class CBUserDefinedField> userDefinedField(const CBTableColumnMetadata& column) const;

    CBDocument& document_;
    CBApplicationDelegate& delegate_;
    Hooks hooks_;
    int64_t mode_ = 0;
};

}  // namespace trovex
