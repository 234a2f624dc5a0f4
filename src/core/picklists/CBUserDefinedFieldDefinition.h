#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/model/CBUserDefinedField.h"

namespace trovex {

// The designer's editable copy of one user-defined field: nothing reaches the stored field until the design
// is applied. A definition added in the designer has no field and an empty meta key until then.
class CBUserDefinedFieldDefinition {
public:
    explicit CBUserDefinedFieldDefinition(int32_t fieldType) : fieldType(fieldType) {}
    // A copy of a stored field at position index.
    static std::shared_ptr<CBUserDefinedFieldDefinition> fromField(const std::shared_ptr<CBUserDefinedField>& field,
                                                                   int64_t index);

    std::shared_ptr<CBUserDefinedField> field;
    bool deleted = false;
    bool modified = false;
    bool added = false;
    std::string metaKey;
    int64_t fieldIndex = -1;
    int32_t fieldType = 0;
    std::string fieldName;
    // Checkbox "1" or "0"; Date "dd-MM-yyyy"; other types the text as typed.
    std::string defaultValue;
    std::string tableViewTypes;

    // The type's shown name; empty outside 0 to 6.
    std::string fieldTypeString() const { return CBUserDefinedField::fullTypeString(fieldType); }
    // The Default column's text: a date in the full date style, a checkbox "yes" or "no", else the default.
    std::string defaultStringValue() const;
    bool hasTableViewType(int64_t type) const;
    // Whether the list of table-view types differs from the stored field's (in count, or by an entry the
    // field's list lacks).
    bool hasTableViewTypeChanges() const;
    void changeFieldName(std::string name) { fieldName = std::move(name); }
    // From a shown type name; a name outside the list gives 99.
    void changeFieldTypeFromString(std::string_view name) {
        fieldType = CBUserDefinedField::fieldTypeFromFullString(name);
    }

    // A date default's stored form, "%.2ld-%.2ld-%.4ld" of day, month and year.
    static std::string dateDefault(int64_t day, int64_t month, int64_t year);
    // The day, month and year of a stored date default; nullopt for a text that is not one.
    struct DayMonthYear {
        int64_t day, month, year;
        bool operator==(const DayMonthYear&) const = default;
    };
    static std::optional<DayMonthYear> parseDateDefault(std::string_view text);
};

}  // namespace trovex
