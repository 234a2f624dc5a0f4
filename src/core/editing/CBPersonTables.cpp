/*
 * Holds the column records of the person tables and the decisions taken while their cells are
 * edited, completed or dragged. The accessors turn a record's optional texts into plain strings,
 * and the functions below them read records through these, so a missing text and an empty one
 * count the same. nextEditableColumn walks records in display order, while endCellEdit writes to a
 * row and reads it back to learn what the row accepted.
 */
#include "core/editing/CBPersonTables.h"

#include <algorithm>
#include <cstdlib>

#include "platform/Text.h"

namespace trovex {

using platform::Value;

namespace CBPersonTables {

namespace {

// The shared empty string lets the accessors return references. Otherwise the reference points
// into the record, so it must not outlive a temporary such as the copy tableColumnMetadataForKey
// returns.
const std::string& text(const std::optional<std::string>& value) {
    static const std::string kNone;
    return value ? *value : kNone;
}

bool isEmpty(const Value& value) { return value.isNull() || (value.isString() && value.stringValue().empty()); }

}  // namespace

bool isComboType(std::string_view editType) {
    return editType == editableComboBox || editType == editableComboBoxWithFilter || editType == notEditableComboBox;
}

const std::string& editType(const CBEditPersonTableColumnMetadata& column) { return text(column.editType); }
const std::string& bindingKeyPath(const CBEditPersonTableColumnMetadata& column) { return text(column.bindingKeyPath); }
const std::string& columnHeader(const CBEditPersonTableColumnMetadata& column) { return text(column.columnHeader); }
const std::string& editEntity(const CBEditPersonTableColumnMetadata& column) { return text(column.editEntity); }
// Parsing stops at the first character that is no digit, so "8" gives 8, while "AllRoles" or a
// missing text gives 0.
int64_t headerTag(const CBEditPersonTableColumnMetadata& column) {
    return std::strtoll(editEntity(column).c_str(), nullptr, 10);
}

// The map is emptied first, so a second call replaces the earlier set of records instead of adding
// to it.
void Registry::initPersonsTableTableColumnMetadata(const std::vector<CBEditPersonTableColumnMetadata>& records) {
    records_.clear();
    for (const CBEditPersonTableColumnMetadata& record : records) records_[record.columnKey] = record;
}

// The answer is a copy, so it stays valid when the registry is filled again.
CBEditPersonTableColumnMetadata Registry::tableColumnMetadataForKey(std::string_view key) const {
    auto found = records_.find(key);
    return found == records_.end() ? CBEditPersonTableColumnMetadataNull : found->second;
}

const std::vector<CBEditPersonTableColumnMetadata>& movieColumns() {
    static const std::vector<CBEditPersonTableColumnMetadata> kColumns = {
        {"Dragging", "", "DraggingIcon", 20, 20, std::nullopt, std::nullopt, false},
        {"DisplayName", "Display Name", "DisplayName", 20, 600, editableTextField, std::nullopt, true},
        {"FirstName", "First Name", "FirstName", 20, 400, editableTextField, std::nullopt, false},
        {"LastName", "Last Name", "LastName", 20, 400, editableTextField, std::nullopt, false},
        {"SortName", "Sort Name", "SortName", 20, 400, std::nullopt, std::nullopt, false},
        {"Character", "Character", "Character", 20, 400, editableTextField, std::nullopt, false},
        {"ID", "ID", "PersonUniqueID", 20, 80, std::nullopt, std::nullopt, false},
        {"Role", "Role", "role", 20, 400, notEditableComboBox, "AllRoles", true},
        {"EditCast", "", "EditIcon", 20, 20, editableButton, "1", false},
        {"EditCrew", "", "EditIcon", 20, 20, editableButton, "8", false},
    };
    return kColumns;
}

const std::vector<std::string>& castColumnKeys() {
    static const std::vector<std::string> kKeys = {"Dragging", "EditCast", "DisplayName", "FirstName",
                                                   "LastName", "SortName", "Character",   "ID"};
    return kKeys;
}

const std::vector<std::string>& crewColumnKeys() {
    static const std::vector<std::string> kKeys = {"Dragging",  "EditCrew", "Role",     "DisplayName",
                                                   "FirstName", "LastName", "SortName", "ID"};
    return kKeys;
}

// In the cast table, leaving LastName (4) passes SortName (5), which has no edit type, and stops
// at Character (6) with focusAddField set. Leaving Character passes ID and runs out, giving no
// column but the flag set. Leaving the last column gives neither.
NextColumn nextEditableColumn(const std::vector<CBEditPersonTableColumnMetadata>& columns, size_t edited) {
    NextColumn next;
    for (size_t column = edited + 1; column < columns.size(); ++column) {
        const std::string& type = editType(columns[column]);
        if (!type.empty() && type != editableButton && type != editableDateField) {
            next.column = column;
            return next;
        }
        next.focusAddField = true;
    }
    return next;
}

std::vector<std::string> completionOrder(std::vector<std::string> candidates, const std::string& typed) {
    if (typed.empty()) return candidates;
    const std::string start = platform::Text::toLower(typed);
    auto first = std::find_if(candidates.begin(), candidates.end(),
                              [&](const std::string& c) { return platform::Text::toLower(c).starts_with(start); });
    // A rotation keeps the rest in order: Anna, Bob, Carl with "c" typed becomes Carl, Anna, Bob,
    // where a swap would give Carl, Bob, Anna.
    if (first != candidates.end()) std::rotate(candidates.begin(), first, first + 1);
    return candidates;
}

bool endCellEdit(platform::Object& row, const CBEditPersonTableColumnMetadata& column, const std::string& text) {
    const std::string& key = bindingKeyPath(column);
    if (key.empty() || (text.empty() && column.forbidEmpty)) return false;
    // The old value has to be read before the write, as it serves both to restore a refused edit
    // and to detect a change.
    const Value before = row.valueForKey(key);
    row.setValueForKey(text.empty() ? Value() : Value(text), key);
    if (!text.empty() && isEmpty(row.valueForKey(key))) row.setValueForKey(before, key);
    // The comparison uses what the row now holds, not the typed text, so a restored value or one
    // the row left as it was answers false.
    return !(row.valueForKey(key) == before);
}

// The tag counts only when the identifier is empty: tag 8 then ends the type in "-8".
std::string pasteboardType(const std::string& documentURL, const std::string& tableIdentifier, int64_t tag) {
    if (!tableIdentifier.empty()) return documentURL + "-kCBDragDropMoveOperation-" + tableIdentifier;
    return documentURL + "-kCBDragDropMoveOperation-" + std::to_string(tag);
}

}  // namespace CBPersonTables

}  // namespace trovex
