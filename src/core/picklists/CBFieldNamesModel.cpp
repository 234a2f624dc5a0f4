/*
 * Holds the editable list of field captions beside their built-in column headers. awakeFromNib
 * copies the rows from the registries, edits and sorting touch just this copy, and storeFieldNames
 * writes the captions back.
 */
#include "core/picklists/CBFieldNamesModel.h"

#include <algorithm>

#include "core/registry/CBRegistries.h"
#include "platform/Text.h"

namespace trovex {

void CBFieldNamesModel::awakeFromNib(const CBRegistries& registries) {
    fieldNames_.clear();
    for (const auto& [fieldID, ignored] : registries.fieldNameMetadata()) {
        CBFieldNameMetadata record = registries.fieldNameMetadataForKey(fieldID);
        if (!record.fieldName || !record.columnKey) continue;
        std::optional<std::string> header = registries.tableColumnMetadataForKey(*record.columnKey).columnHeader;
        if (!header) continue;
        fieldNames_.push_back({record.fieldID, *record.fieldName, *header});
    }
    // lastColumn_ stays empty here, so a first click on the caption column sorts ascending again
    // instead of inverting the order.
    sortBy("fieldName");
}

std::string CBFieldNamesModel::objectValue(const std::string& column, int64_t row) const {
    if (row < 0 || row >= numberOfRows()) return {};
    const CBFieldName& name = fieldNames_[static_cast<size_t>(row)];
    return column == "fieldName" ? name.fieldName : name.originalFieldName;
}

// The list is not sorted again after an edit, so the row keeps its index while the person works on
// it.
void CBFieldNamesModel::setObjectValue(const std::string& value, const std::string& column, int64_t row) {
    if (row < 0 || row >= numberOfRows()) return;
    CBFieldName& name = fieldNames_[static_cast<size_t>(row)];
    (column == "fieldName" ? name.fieldName : name.originalFieldName) = value;
}

void CBFieldNamesModel::didClickTableColumn(const std::string& column) {
    if (column == lastColumn_) {
        sortDescending_ = !sortDescending_;
    } else {
        sortDescending_ = false;
        lastColumn_ = column;
    }
    sortBy(column);
}

void CBFieldNamesModel::sortBy(const std::string& column) {
    const bool byCaption = column == "fieldName";
    // Texts are compared in lower case, and the stable sort leaves rows with equal texts in the
    // order they had before.
    std::stable_sort(fieldNames_.begin(), fieldNames_.end(), [&](const CBFieldName& a, const CBFieldName& b) {
        const std::string& x = byCaption ? a.fieldName : a.originalFieldName;
        const std::string& y = byCaption ? b.fieldName : b.originalFieldName;
        int order = platform::Text::toLower(x).compare(platform::Text::toLower(y));
        return sortDescending_ ? order > 0 : order < 0;
    });
}

// The last row's write decides the result: a failure followed by a success gives nullopt, a
// success followed by a failure gives its text. With no rows nothing is written and the result is
// nullopt.
std::optional<std::string> CBFieldNamesModel::storeFieldNames(CBRegistries& registries) const {
    std::optional<std::string> failure;
    for (const CBFieldName& name : fieldNames_) {
        std::string writeFailure;
        (void)registries.setFieldNameMetadataForKey(name.fieldID, name.fieldName, &writeFailure);
        if (!writeFailure.empty())
            failure = writeFailure;
        else
            failure.reset();  // the last write holds every rename before it
    }
    return failure;
}

}  // namespace trovex
