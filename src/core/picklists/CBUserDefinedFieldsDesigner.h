#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/document/CBWindowGeometry.h"
#include "core/picklists/CBUserDefinedFieldDefinition.h"

namespace trovex {

class CBApplicationDelegate;
class CBDocument;

// The user-defined field designer without its window. It edits copies of the open database's fields
// (CBUserDefinedFieldDefinition) and applies the whole design at once on OK: fields added, renamed, retyped,
// relisted, reordered and removed, every item's values brought in line and its search text rebuilt, then one
// save. The apply is one undo step of its own: a failed save is reported and undone, leaving the fields, the
// values and the presets as they were. Main thread only.
//
// The outline's rows are the definitions that are not deleted and belong to the collectible list ("1"), in
// designer order. This product has one table-view type, so there are no label rows.
class CBUserDefinedFieldsDesigner {
public:
    using Definition = CBUserDefinedFieldDefinition;
    using DefinitionPtr = std::shared_ptr<Definition>;
    // The document's one save; answers false with the reason.
    using Save = std::function<bool(std::string* reason)>;

    explicit CBUserDefinedFieldsDesigner(CBDocument& document);

    // ---- Definitions and rows ----
    // Copies the stored fields in designer order.
    void loadDefinitions();
    const std::vector<DefinitionPtr>& userDefinedFields() const { return userDefinedFields_; }
    std::vector<DefinitionPtr> rows() const;
    DefinitionPtr definitionAtRow(int64_t row) const;
    int64_t rowOfDefinition(const DefinitionPtr& definition) const;
    // The designer order: more table-view types first; of two with one type each the lower type; then the
    // lower index. Answers whether a goes before b.
    static bool ordersBefore(const std::string& typesA, int64_t indexA, const std::string& typesB, int64_t indexB);
    // Sorts the definitions in designer order and numbers them 0, 1, 2 … (deleted ones included).
    void reload();

    // ---- Editing a cell (column "fieldName", "fieldTypeString" or "defaultStringValue") ----
    // The value a cell shows; while it is edited, the Default cell shows the stored form.
    std::string cellValue(int64_t row, const std::string& column, bool editing = false) const;
    // Commits an edited value. A stored field's type change may ask first ("Change Field Type"); answers false
    // when nothing changed because the user declined. A decimal field's default is read as the person types
    // numbers; one that is no number is refused with the field named, and the default stays as it was.
    bool commitCell(int64_t row, const std::string& column, const std::string& value);
    // The date panel's answer for a Date default: a date, or nullopt (Clear) for none.
    void setDateDefault(int64_t row, const std::optional<Definition::DayMonthYear>& date);

    // ---- Actions ----
    // A new field "New Field" of the type at the end, in the selected row's lists (else "1"); answers its row.
    int64_t addField(int32_t fieldType, int64_t selectedRow);
    // Removes the row's field; a stored one only after "Delete Field" is answered Yes (while that warning is on).
    bool removeField(int64_t row);
    // Moves the row's field one place; answers its new row (the row itself when it did not move).
    int64_t moveFieldUp(int64_t row);
    int64_t moveFieldDown(int64_t row);
    // A drag of the row's field dropped before row childIndex (the row count: at the end); answers its new row,
    // or -1 when the drop is refused.
    int64_t dropRow(int64_t row, int64_t childIndex);

    // ---- Closing ----
    // Whether some definition is added, modified or deleted.
    bool hasChanges() const;
    // Cancel and the close button: without changes true; otherwise "Discard field changes?" decides.
    bool shouldCancel() const;

    // ---- Titles ----
    std::string tabTitle() const;
    std::string previewTitle() const;

    // ---- The apply (OK) ----
    struct Classification {
        std::vector<DefinitionPtr> removed, retyped, relisted;
        bool nameChanged = false;
    };
    Classification classify() const;
    // OK: asks "Changes found" when a stored field is removed, retyped or relisted; then applies. False when the
    // user answered No (the designer stays open, every edit kept) or the save failed (reported, undone).
    bool okClicked(const Save& save = nullptr);
    // Applies the design and saves once; false (with the reason) when the save failed: the apply is undone.
    bool saveUserDefinedFields(const Save& save = nullptr, std::string* reason = nullptr);

private:
    // A whole-number or decimal default as typed, in its stored form ("" for none); nullopt, after telling why, when
    // it is no number of the field's type.
    std::optional<std::string> storedNumberDefault(const Definition& definition, const std::string& typed) const;
    // After a change of the field's type to a number: the default kept from before is read as the new type's box reads
    // it, or cleared with a word naming the field.
    void keepDefaultReadable(Definition& definition, int32_t fromType) const;
    bool askCheckbox(const std::string& title, const std::string& message, const std::string& preference) const;
    bool applyDesign();
    CBApplicationDelegate& delegate() const;

    CBDocument& document_;
    std::vector<DefinitionPtr> userDefinedFields_;
};

}  // namespace trovex
