#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/registry/CBEditPersonTableColumnMetadata.h"
#include "platform/Object.h"
#include "platform/Value.h"

namespace trovex {

// The rules of the person tables that need no window: the column registry, which column an edit moves on to,
// the completion order, the end of a cell's edit and the drag type of a table. Main thread only.
namespace CBPersonTables {

// The edit types.
inline constexpr const char* editableTextField = "editableTextField";
inline constexpr const char* notEditableComboBox = "notEditableComboBox";
inline constexpr const char* editableComboBox = "editableComboBox";
inline constexpr const char* editableComboBoxWithFilter = "editableComboBoxWithFilter";
inline constexpr const char* editableButton = "editableButton";
inline constexpr const char* editableDateField = "editableDateField";
bool isComboType(std::string_view editType);

// A record's texts (empty when it has none) and the number its column's header carries: the integer value of
// editEntity, which the pencil button hands on.
const std::string& editType(const CBEditPersonTableColumnMetadata& column);
const std::string& bindingKeyPath(const CBEditPersonTableColumnMetadata& column);
const std::string& columnHeader(const CBEditPersonTableColumnMetadata& column);
const std::string& editEntity(const CBEditPersonTableColumnMetadata& column);
int64_t headerTag(const CBEditPersonTableColumnMetadata& column);

// The records by column key; a later record with the same key replaces the earlier.
class Registry {
public:
    void initPersonsTableTableColumnMetadata(const std::vector<CBEditPersonTableColumnMetadata>& records);
    // The registered record, or the null record.
    CBEditPersonTableColumnMetadata tableColumnMetadataForKey(std::string_view key) const;

private:
    std::map<std::string, CBEditPersonTableColumnMetadata, std::less<>> records_;
};

// The movie window's ten columns and the column keys of its cast and crew tables, in order (the "Remove"
// column follows them). Column index 2 is the name of a cast table and the role of a crew table.
const std::vector<CBEditPersonTableColumnMetadata>& movieColumns();
const std::vector<std::string>& castColumnKeys();
const std::vector<std::string>& crewColumnKeys();
inline constexpr int kFirstEditedColumn = 2;

// Where an edit moves after a cell of column edited was left with Return or Tab, over the records of the
// table's columns in order: the next column whose cells are edited as text, else none; focusAddField tells
// that a column on the way was no text column (the table's add field takes the keyboard then).
struct NextColumn {
    std::optional<size_t> column;
    bool focusAddField = false;
};
NextColumn nextEditableColumn(const std::vector<CBEditPersonTableColumnMetadata>& columns, size_t edited);

// The completion list of a combo cell: the candidates in their order, with the first that starts with the
// typed text (ignoring case) moved to the front.
std::vector<std::string> completionOrder(std::vector<std::string> candidates, const std::string& typed);

// The end of a cell's edit: the text goes to the row's key (none when empty); when the row refused it (its
// value is empty although the text was not) the old value comes back. An empty text in a column that forbids
// it is not written at all. Answers whether the row's value changed.
bool endCellEdit(platform::Object& row, const CBEditPersonTableColumnMetadata& column, const std::string& text);

// The drag type of a table's rows: the document, the move operation and the table, so rows never move
// between tables or documents.
std::string pasteboardType(const std::string& documentURL, const std::string& tableIdentifier, int64_t tag);

}  // namespace CBPersonTables

}  // namespace trovex
