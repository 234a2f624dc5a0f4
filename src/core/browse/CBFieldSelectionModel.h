#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/browse/CBTableColumnSet.h"

namespace trovex {

class CBDocument;
class CBRegistries;

// What the field-selection dialog edits, without the dialog: the presets of one kind (type 0 column presets,
// 1 sort presets, 2 folder presets, the last edited as column sets), the chosen preset, its fields in order
// and the fields that can be added. Nothing is written before ok(), except that opening folder presets writes
// them back as read.
//
// A field keeps its sort direction and width wherever it moves in the list.
class CBFieldSelectionModel {
public:
    enum class Table { Available, Selected };

    // Chooses the preference keys (see fieldSetPrefKey) and reads the presets, sorted by name. With no stored
    // column or sort presets there is one preset "Default" without fields; with no folder presets, none.
    CBFieldSelectionModel(CBDocument& document, const CBRegistries& registries, int32_t type,
                          std::optional<std::string> postfix = std::nullopt);

    // The presets key and the chosen-preset key: types 0 and 1 "kPreferencesColumnsSet_1" /
    // "kPreferencesCurrentColumnSet_1" and "kPreferencesSortFieldSet_1" / "kPreferencesCurrentSortFieldSet_1",
    // type 2 "kPreferencesFolderGroupSets" / "kPreferencesCurrentFolderSet_0"; with a postfix p every base key
    // + "_" + p (types 0 and 1 then take p as their table type).
    const std::string& fieldSetPrefKey() const { return fieldSetPrefKey_; }
    const std::string& selectedSetPrefKey() const { return selectedSetPrefKey_; }
    int32_t fieldSetType() const { return fieldSetType_; }
    // The manual page of the Help button: sorting (sort presets), choosing columns, or folders.
    int64_t helpTag() const { return fieldSetType_ == 1 ? 56 : fieldSetType_ == 2 ? 58 : 57; }
    int32_t tableViewType() const { return tableViewType_; }

    // The dialog is shown: the stored chosen preset (else the first) becomes current and the available fields
    // are filled.
    void awake();
    const std::vector<CBTableColumnSet>& fieldSets() const { return fieldSets_; }
    int64_t currentSetIdx() const { return currentSetIdx_; }
    // The index of the first preset whose UUID is stored as the chosen one; -1 for none.
    int64_t getStoredSelectedSetIdx() const;
    // Stores the fields of the current preset, then makes the preset at index current (nothing for an index out
    // of range or the current one).
    void selectFieldSet(int64_t index);
    const CBTableColumnSet* selectedFieldSet() const;
    // "Select Sort Fields" / "Select Folder Fields" / "Select Column Fields", then " - <name>" once a preset is
    // current.
    const std::string& windowTitle() const { return windowTitle_; }

    const std::vector<std::string>& availableFieldsArray() const { return availableFieldsArray_; }
    const std::vector<std::string>& selectedFieldsArray() const { return selectedFieldsArray_; }
    // Every field of the kind that is not selected, by display name.
    void showAvailableFields();
    // The caption of a field key: its field caption after its list-column prefix; else a user-defined field's
    // header; else the key.
    std::string displayNameForKey(const std::string& key) const;

    // Moves the field at sourceRow of one table to destRow of another or the same table (-1: the end). The
    // available fields are then sorted by key. Answers the rows to select afterwards in the destination and,
    // when the tables differ, in the source (nullopt: none); nullopt when sourceRow is not a row.
    struct Selection {
        int64_t destinationRow = -1;
        std::optional<int64_t> sourceRow;
    };
    std::optional<Selection> moveField(Table source, Table destination, int64_t sourceRow, int64_t destRow);
    // Delete or the space bar in a table: its selected field goes to the end of the other table.
    std::optional<Selection> moveSelectedFieldToOtherTable(Table table, int64_t selectedRow) {
        return moveField(table, table == Table::Available ? Table::Selected : Table::Available, selectedRow, -1);
    }

    // Sort presets: "ascending" or "descending" for a row of the selected table; nullopt for other kinds and
    // rows out of range. Setting "ascending" sorts that field ascending, anything else descending.
    std::optional<std::string> sortOrderForRow(int64_t row) const;
    void setSortOrderForRow(int64_t row, const std::string& value);

    // The current preset's columns rebuilt from the selected fields in order; each field keeps its direction
    // and its width (whole points) from before, a new field is ascending.
    void storeSelectedSet();

    // ---- Preset commands ----
    // A new preset "New field set" (new UUID) becomes current; the dialog then asks for its name.
    void addFieldSet();
    // The current preset goes; the one before it (the first when it was the first) becomes current.
    void removeFieldSet();
    // A copy of the current preset as last stored, named "<name> copy", becomes current.
    void copyFieldSet();
    void renameFieldSet(const std::string& name);
    // The combo box's answers.
    int64_t numberOfItems() const { return static_cast<int64_t>(fieldSets_.size()); }
    std::optional<std::string> objectValueForItemAtIndex(int64_t index) const;
    // -1 when no preset has that name.
    int64_t indexOfItemWithStringValue(const std::string& name) const;

    // Stores the current preset's fields, writes every preset and the chosen one's UUID.
    void ok();
    // Nothing is written.
    void cancel() {}

private:
    CBTableColumnSet* currentSet();
    std::vector<std::string>& list(Table table) {
        return table == Table::Available ? availableFieldsArray_ : selectedFieldsArray_;
    }
    void sortAvailableByKey();

    CBDocument& document_;
    const CBRegistries& registries_;
    int32_t fieldSetType_;
    int32_t tableViewType_ = 1;
    std::string fieldSetPrefKey_;
    std::string selectedSetPrefKey_;
    std::vector<CBTableColumnSet> fieldSets_;
    std::vector<std::string> availableFieldsArray_;
    std::vector<std::string> selectedFieldsArray_;
    int64_t currentSetIdx_ = -1;
    std::string windowTitle_;
    // Directions chosen for the current preset's fields since it was last stored, by key.
    std::map<std::string, bool> chosenDirections_;
};

}  // namespace trovex
