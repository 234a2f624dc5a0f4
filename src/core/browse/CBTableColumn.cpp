/*
 * Converts a column preset entry to and from its preference form and finds the caption to show for
 * it. decode builds on tableColumnWithKey, which leaves the width at 0, and then sets the stored
 * width. The caption is looked up in the registries at each call and not kept with the entry.
 */
#include "core/browse/CBTableColumn.h"

#include "core/model/CBUserDefinedField.h"
#include "core/registry/CBRegistries.h"
#include "core/support/CBDebugger.h"

namespace trovex {

using platform::Value;

CBTableColumn CBTableColumn::tableColumnWithKey(std::string key, bool checked, bool ascending) {
    CBTableColumn column;
    column.columnKey_ = std::move(key);
    column.isChecked_ = checked;
    column.ascending_ = ascending;
    return column;
}

std::optional<std::string> CBTableColumn::displayName(const CBRegistries& registries) const {
    CBTableColumnMetadata column = registries.tableColumnMetadataForKey(columnKey_);
    std::string prefix = column.prefix.value_or("");
    CBFieldNameMetadata field = registries.fieldNameMetadataForColumnKey(columnKey_);
    // The prefix is joined without a separator, so it has to bring its own: "Main " and "Title"
    // give "Main Title".
    if (!CBFieldNameMetadataIsNull(field) && field.fieldName) return prefix + *field.fieldName;
    if (columnKey_.find(CBUserDefinedField::kMetaKeyMarker) != std::string::npos) return column.columnHeader;
    if (column.columnHeader) return prefix + *column.columnHeader;
    CB_DEBUG("The column " + columnKey_ + " has no header");
    // A prefix without a header still says something of the column.
    if (!prefix.empty()) return prefix;
    return std::nullopt;
}

std::string CBTableColumn::description() const {
    return "CBTableColumn - " + columnKey_ + " - " + (isChecked_ ? "Yes" : "No");
}

Value CBTableColumn::encode() const {
    return Value(Value::Dictionary{
        {"columnKey", Value(columnKey_)}, {"width", Value(width_)}, {"ascending", Value(ascending_)}});
}

std::optional<CBTableColumn> CBTableColumn::decode(const Value& stored) {
    if (!stored.isDictionary()) return std::nullopt;
    Value key = stored.objectForKey("columnKey");
    // An entry without a usable key is refused here, since sets find, order and remove their
    // columns by key.
    if (!key.isString() || key.string().empty()) return std::nullopt;
    CBTableColumn column = tableColumnWithKey(key.string(), true, stored.objectForKey("ascending").boolValue());
    column.width_ = stored.objectForKey("width").doubleValue();
    return column;
}

}  // namespace trovex
