#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace trovex {

class CBRegistries;

// One row of the field captions window.
struct CBFieldName {
    std::string fieldID;
    std::string fieldName;          // the caption, as edited
    std::string originalFieldName;  // the field's built-in column header
    bool operator==(const CBFieldName&) const = default;
};

// The field captions window without its window: every field with a caption and a list column, sortable by
// either column; OK stores every row's caption in the caption registry (which writes the captions file).
class CBFieldNamesModel {
public:
    // Fills the rows from the registry, sorted by caption without regard to case.
    void awakeFromNib(const CBRegistries& registries);
    const std::vector<CBFieldName>& fieldNames() const { return fieldNames_; }

    int64_t numberOfRows() const { return static_cast<int64_t>(fieldNames_.size()); }
    // "fieldName" shows the caption, any other column the built-in header; empty outside the rows.
    std::string objectValue(const std::string& column, int64_t row) const;
    void setObjectValue(const std::string& value, const std::string& column, int64_t row);

    // A header click: the same column again inverts the order, another sorts ascending.
    void didClickTableColumn(const std::string& column);
    const std::string& lastColumn() const { return lastColumn_; }
    bool sortDescending() const { return sortDescending_; }

    // OK: every row's caption, changed or not, in list order.
    // Renames the fields in the registries, which write the captions file; nullopt when it was written, else
    // why it was not (the renames stay in memory).
    std::optional<std::string> storeFieldNames(CBRegistries& registries) const;

private:
    void sortBy(const std::string& column);
    std::vector<CBFieldName> fieldNames_;
    std::string lastColumn_;
    bool sortDescending_ = false;
};

}  // namespace trovex
