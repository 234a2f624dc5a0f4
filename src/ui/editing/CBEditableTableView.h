#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <set>
#include <vector>

#include "core/editing/CBPersonTables.h"
#include "platform/Object.h"
#include "ui/editing/CBClearableTableView.h"

class QAbstractTableModel;

namespace trovex::ui {

// An editable table of rows reached through key-value coding (cast and crew members): one column per record,
// then a Remove column. Cells are edited by their record's edit type; a cell left with Return or Tab moves the
// edit on to the next column edited as text (or puts the keyboard on the table's add field when none follows);
// rows are dragged to a new place; the pencil column opens the pick-list manager. What the table cannot decide
// goes to its owner through the hooks. Main thread only.
class CBEditableTableView : public CBClearableTableView {
public:
    struct Hooks {
        std::function<std::vector<platform::ObjectPtr>()> rows;
        // Rows dragged onto row (a drop onto a row lands above it).
        std::function<void(const std::set<int64_t>& dropped, int64_t row)> reorder;
        std::function<void(int row)> remove;
        // The pencil column: the header's tag names the pick-list kind.
        std::function<void(int row, int64_t tag)> openEditLookup;
        // The candidates of a combo cell for the typed text.
        std::function<QStringList(const CBEditPersonTableColumnMetadata& column, const QString& typed)> completions;
        // The keyboard goes to the field that adds a row.
        std::function<void()> selectComboField;
        // A date cell: the owner runs the calendar for the row.
        std::function<void(int row, const CBEditPersonTableColumnMetadata& column)> runDatePanel;
        // The document's address, part of the drag type.
        std::function<QString()> documentURL;
    };

    explicit CBEditableTableView(QWidget* parent = nullptr);

    void setHooks(Hooks hooks) { hooks_ = std::move(hooks); }
    // Builds the columns of these records in order, then the Remove column; the layout is kept under the name.
    void addColumns(const std::vector<CBEditPersonTableColumnMetadata>& columns, const QString& autosaveName);
    const std::vector<CBEditPersonTableColumnMetadata>& columns() const { return columns_; }
    // The rows changed: the table shows them again.
    void reload();
    int rowCount() const;
    platform::ObjectPtr rowAt(int row) const;

    const CBEditPersonTableColumnMetadata& editedColumnMetadata() const { return edited_; }
    // Makes the column's record the edited one (the owner's updateMetadataFor:shouldEditTableColumn:row:).
    void updateMetadataFor(int column);
    bool keyDownResignsFocus() const { return keyDownResignsFocus_; }
    void setKeyDownResignsFocus(bool resigns) { keyDownResignsFocus_ = resigns; }
    // Starts editing the cell, text selected.
    void editCell(int row, int column);
    // After the cell at column was left: the next column edited as text in that row, else the add field.
    void selectNextColumn(int column, int row);
    // The drag type of this table's rows.
    QString pasteboardType() const;
    const Hooks& hooks() const { return hooks_; }

protected:
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;

private:
    class Model;
    class Delegate;
    friend class Model;
    friend class Delegate;

    Model* model_ = nullptr;
    Hooks hooks_;
    std::vector<CBEditPersonTableColumnMetadata> columns_;
    CBEditPersonTableColumnMetadata edited_;
    bool keyDownResignsFocus_ = false;
    QString autosaveName_;
};

}  // namespace trovex::ui
