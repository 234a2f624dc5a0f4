#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/browse/CBTableColumn.h"
#include "platform/Value.h"

namespace trovex {

class CBDocument;
class CBRegistries;

// A named column preset (which list columns show, in which order, how wide) or sort preset (which fields
// sort the list, in which direction), identified by a UUID of 32 lower-case hexadecimal characters.
//
// Stored form: {"columnSetName", "UUID", "shouldShowStatusIndicator", "columnSetType", "columns": [column]},
// kept in an application preference holding a dictionary UUID -> preset (kPreferencesColumnsSet_1 for column
// presets, kPreferencesSortFieldSet_1 for sort presets). Reading drops the columns the list-column registry
// no longer knows (the column of a removed user-defined field).
class CBTableColumnSet {
public:
    // A new set: a new UUID, no columns, no name, type 0, no status indicator.
    static CBTableColumnSet newColumnSet();

    // The column preset stored under uuid; nullopt when there is none.
    static std::optional<CBTableColumnSet> columnSetInDocument(const CBDocument& document, std::string_view uuid,
                                                               const CBRegistries& registries);
    // The sort preset stored under uuid. When there is none: nullopt for a type other than 0; for type 0 the
    // preset the current sort preset names when that one is stored, else a new preset "Default" of the default
    // sort fields, which is stored and made the current sort preset (so asking again answers the same one).
    static std::optional<CBTableColumnSet> sortFieldSetForType(int32_t type, CBDocument& document,
                                                               std::string_view uuid, const CBRegistries& registries);
    // Every preset of a stored dictionary UUID -> preset, in the dictionary's order; what is not a preset is
    // skipped.
    static std::vector<CBTableColumnSet> setsInDictionary(const platform::Value& stored,
                                                          const CBRegistries* registries);

    // Puts this set under its UUID into the column presets (kPreferencesColumnsSet_1), keeping the others.
    void saveSetInDocument(CBDocument& document) const;
    // Puts this set under its UUID into the dictionary stored under prefKey, keeping the others.
    void saveSetInDocument(CBDocument& document, std::string_view prefKey) const;
    // A new set (new UUID) of the same type with a copy of each column (widths not copied), named
    // "<name> copy".
    CBTableColumnSet copy() const;
    // Every column whose key names one of the shown list columns takes that column's current width.
    void updateColumnsSize(const std::vector<std::pair<std::string, double>>& shownWidths);
    // The columns whose keys appear in keys, in that order, then the others in their previous order.
    void updateOrderWithArray(const std::vector<std::string>& keys);
    // The first column with that key, or nullptr.
    CBTableColumn* tableColumnForKey(std::string_view key);
    const CBTableColumn* tableColumnForKey(std::string_view key) const;
    void removeColumnForKey(std::string_view key);
    // Kept for the callers of every set that is made, copied or read; a set needs nothing more.
    void buildColumns() {}
    // "CBTableColumnSet - <name>\n<columns, one description a line>".
    std::string description() const;

    const std::optional<std::string>& columnSetName() const { return columnSetName_; }
    void setColumnSetName(std::optional<std::string> name) { columnSetName_ = std::move(name); }
    const std::vector<CBTableColumn>& columns() const { return columns_; }
    std::vector<CBTableColumn>& columns() { return columns_; }
    void setColumns(std::vector<CBTableColumn> columns) { columns_ = std::move(columns); }
    int32_t columnSetType() const { return columnSetType_; }
    void setColumnSetType(int32_t type) { columnSetType_ = type; }
    bool shouldShowStatusIndicator() const { return shouldShowStatusIndicator_; }
    const std::string& UUID() const { return uuid_; }
    void setUUID(std::string uuid) { uuid_ = std::move(uuid); }

    platform::Value encode() const;
    // nullopt for a value that is not a stored preset. With registries, the columns they do not know are
    // dropped; without, every column is kept (for rewriting a stored preset as it is).
    static std::optional<CBTableColumnSet> decode(const platform::Value& stored, const CBRegistries* registries);

private:
    std::optional<std::string> columnSetName_;
    std::vector<CBTableColumn> columns_;
    int32_t columnSetType_ = 0;
    bool shouldShowStatusIndicator_ = false;
    std::string uuid_;
};

}  // namespace trovex
