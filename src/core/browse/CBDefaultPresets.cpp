/*
 * Builds the column and sort presets for a collection that has none and stores them in the
 * document as the current ones. Two constant tables list the fields, presetOf turns either into a
 * column set, and storeWhenNoneStored writes each set and then its UUID as the current choice.
 */
#include "core/browse/CBDefaultPresets.h"

#include "core/document/CBApplicationDelegate.h"
#include "core/document/CBDocument.h"
#include "core/registry/CBRegistries.h"
#include "core/registry/CBTableColumnMetadata.h"

namespace trovex::CBDefaultPresets {

using platform::Value;

namespace {

struct DefaultField {
    const char* columnKey;
    double width;  // points; 0 for the sort fields
};

// Widths fit the header (with room for the sort arrow) and a usual value at 13 points; "My Rating" has its own
// fixed width.
constexpr DefaultField kColumns[] = {
    {"Title", 300},       {"MovieReleaseYear", 195}, {"Format", 110}, {"Genres", 160},
    {"RunningTime", 140}, {"Rating", 130},           {"Index", 70},
};

constexpr DefaultField kSortFields[] = {{"Title", 0}, {"MovieReleaseYear", 0}};

constexpr int32_t kItemListType = 1;

// The order of the table becomes the order of the columns. The array size is deduced, so adding a
// row to a table needs no other change.
template <size_t N>
CBTableColumnSet presetOf(const DefaultField (&fields)[N], const CBRegistries& registries) {
    CBTableColumnSet set = CBTableColumnSet::newColumnSet();
    set.setColumnSetName("Default");
    set.setColumnSetType(kItemListType);
    for (const DefaultField& field : fields) {
        // A field without metadata is skipped rather than stored: if the registry lacked "Index",
        // the column preset would have six columns instead of seven.
        if (CBTableColumnMetadataIsNull(registries.tableColumnMetadataForKey(field.columnKey))) continue;
        CBTableColumn column = CBTableColumn::tableColumnWithKey(field.columnKey, true, true);
        column.setWidth(field.width);
        set.columns().push_back(std::move(column));
    }
    return set;
}

}  // namespace

CBTableColumnSet defaultColumnSet(const CBRegistries& registries) { return presetOf(kColumns, registries); }

CBTableColumnSet defaultSortFieldSet(const CBRegistries& registries) { return presetOf(kSortFields, registries); }

void storeWhenNoneStored(CBDocument& document, const CBRegistries& registries) {
    // Columns and sort fields are tested separately, so a collection with stored column presets
    // can still receive the sort preset.
    if (document.applicationPreferenceForKey(CBApplicationDelegate::preferencesColumnsSet()).isNull()) {
        CBTableColumnSet columns = defaultColumnSet(registries);
        columns.saveSetInDocument(document);
        // The current preset is named by UUID, so it must be the UUID of the very set saved in the
        // line before; building the set a second time could give another one.
        document.setApplicationPreference(Value(columns.UUID()), CBApplicationDelegate::preferencesCurrentColumnSet());
    }
    if (document.applicationPreferenceForKey(CBApplicationDelegate::preferencesSortFieldSet()).isNull()) {
        CBTableColumnSet sort = defaultSortFieldSet(registries);
        // The sort set is saved under the same key that was tested above, which is why a second
        // call finds it and leaves it alone.
        sort.saveSetInDocument(document, CBApplicationDelegate::preferencesSortFieldSet());
        document.setApplicationPreference(Value(sort.UUID()), CBApplicationDelegate::preferencesCurrentSortFieldSet());
    }
}

}  // namespace trovex::CBDefaultPresets
