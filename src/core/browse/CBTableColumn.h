#pragma once

#include <optional>
#include <string>

#include "platform/Value.h"

namespace trovex {

class CBRegistries;

// One entry of a column or sort preset: the field's column key (a list-column key, or a user-defined field's
// meta key), its width in points (0: not set), whether it is shown, and its sort direction.
//
// Stored form: {"columnKey", "width", "ascending"}; the checked state is not stored, a read column is checked.
class CBTableColumn {
public:
    CBTableColumn() = default;
    // A new column of width 0.
    static CBTableColumn tableColumnWithKey(std::string key, bool checked, bool ascending);
    // The same key, checked state and direction; the width is not copied.
    CBTableColumn copy() const { return tableColumnWithKey(columnKey_, isChecked_, ascending_); }

    // The caption the column is shown with: the field's caption (after its list-column prefix), else for a
    // user-defined field its header, else the list-column header (after its prefix). nullopt when none of
    // these exists (a debug line names the key when the column has no header).
    std::optional<std::string> displayName(const CBRegistries& registries) const;
    // "CBTableColumn - <key> - Yes|No".
    std::string description() const;

    const std::string& columnKey() const { return columnKey_; }
    void setColumnKey(std::string key) { columnKey_ = std::move(key); }
    double width() const { return width_; }
    void setWidth(double width) { width_ = width; }
    bool isChecked() const { return isChecked_; }
    void setIsChecked(bool checked) { isChecked_ = checked; }
    bool ascending() const { return ascending_; }
    void setAscending(bool ascending) { ascending_ = ascending; }

    platform::Value encode() const;
    // nullopt for a value that is not a stored column (no dictionary, no key).
    static std::optional<CBTableColumn> decode(const platform::Value& stored);

    bool operator==(const CBTableColumn&) const = default;

private:
    std::string columnKey_;
    double width_ = 0;
    bool isChecked_ = false;
    bool ascending_ = false;
};

}  // namespace trovex
