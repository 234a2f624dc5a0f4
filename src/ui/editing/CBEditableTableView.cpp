#include "ui/editing/CBEditableTableView.h"

#include <QAbstractTableModel>
#include <QComboBox>
#include <QDateTime>
#include <QHeaderView>
#include <QIcon>
#include <QLineEdit>
#include <QLocale>
#include <QMimeData>
#include <QStyledItemDelegate>
#include <QTimer>

#include "platform/Date.h"
#include "platform/UserDefaults.h"
#include "ui/SharedIcons.h"
#include "ui/editing/CBAutocompleteTextField.h"

namespace trovex::ui {

namespace T = CBPersonTables;
using platform::Value;

namespace {

const CBEditPersonTableColumnMetadata kRemoveColumn{"Remove",          "",           std::nullopt, 20, 20,
                                                    T::editableButton, std::nullopt, false};

bool isButton(const CBEditPersonTableColumnMetadata& column) {
    return T::editType(column) == T::editableButton || column.columnKey == "Edit";
}

QIcon resourceIcon(const char* name) { return SharedIcons::resource(name); }

QString shownText(const Value& value, const CBEditPersonTableColumnMetadata& column) {
    if (value.isNull()) return {};
    if (T::editType(column) == T::editableDateField && value.isDate()) {
        const auto seconds = static_cast<qint64>(value.date().timeIntervalSince1970());
        return QLocale().toString(QDateTime::fromSecsSinceEpoch(seconds).date(), QLocale::ShortFormat);
    }
    return QString::fromStdString(value.stringValue());
}

}  // namespace

// The rows as the table's model: one row object per line, the columns' binding keys read and written through
// key-value coding.
class CBEditableTableView::Model : public QAbstractTableModel {
public:
    explicit Model(CBEditableTableView& view) : QAbstractTableModel(&view), view_(view) {}

    void refresh() {
        beginResetModel();
        rows_ = view_.hooks_.rows ? view_.hooks_.rows() : std::vector<platform::ObjectPtr>{};
        endResetModel();
    }
    const CBEditPersonTableColumnMetadata& column(int c) const {
        return c >= 0 && static_cast<size_t>(c) < view_.columns_.size() ? view_.columns_[static_cast<size_t>(c)]
                                                                        : kRemoveColumn;
    }
    platform::ObjectPtr row(int r) const {
        return r >= 0 && static_cast<size_t>(r) < rows_.size() ? rows_[static_cast<size_t>(r)] : nullptr;
    }

    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : static_cast<int>(rows_.size());
    }
    int columnCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : static_cast<int>(view_.columns_.size() + 1);
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
        return QString::fromStdString(T::columnHeader(column(section)));
    }
    QVariant data(const QModelIndex& index, int role) const override {
        const CBEditPersonTableColumnMetadata& c = column(index.column());
        platform::ObjectPtr r = row(index.row());
        if (!r) return {};
        switch (role) {
            case Qt::DisplayRole:
            case Qt::EditRole:
                if (isButton(c) || c.columnKey == "Dragging" || T::bindingKeyPath(c).empty()) return {};
                return shownText(r->valueForKey(T::bindingKeyPath(c)), c);
            case Qt::DecorationRole:
                if (c.columnKey == "Dragging") return resourceIcon("drag-icon.png");
                if (&c == &kRemoveColumn) return resourceIcon("toolbar-remove.png");
                if (isButton(c)) return resourceIcon("edit-inlist-16x16.png");
                return {};
            case Qt::ForegroundRole:
                if (T::editType(c).empty()) return QColor(Qt::gray);
                return {};
            case Qt::BackgroundRole:
                // The table draws no selection of its own: a selected row is tinted.
                if (view_.selectionModel() && view_.selectionModel()->isRowSelected(index.row(), {}))
                    return QColor::fromRgbF(0, 0.45, 1.0, 0.2);
                return {};
            default: return {};
        }
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override {
        Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
        const CBEditPersonTableColumnMetadata& c = column(index.column());
        if (!T::editType(c).empty() && !isButton(c)) flags |= Qt::ItemIsEditable;
        return flags;
    }
    bool setData(const QModelIndex& index, const QVariant& value, int role) override {
        platform::ObjectPtr r = row(index.row());
        if (role != Qt::EditRole || !r) return false;
        T::endCellEdit(*r, column(index.column()), value.toString().toStdString());
        // Names change the sort name and the other columns of the row.
        emit dataChanged(this->index(index.row(), 0), this->index(index.row(), columnCount() - 1));
        return true;
    }

    // ---- Dragging rows ----
    Qt::DropActions supportedDropActions() const override { return Qt::MoveAction; }
    Qt::DropActions supportedDragActions() const override { return Qt::MoveAction; }
    QStringList mimeTypes() const override { return {view_.pasteboardType()}; }
    QMimeData* mimeData(const QModelIndexList& indexes) const override {
        std::set<int> rows;
        for (const QModelIndex& index : indexes) rows.insert(index.row());
        QStringList numbers;
        for (int r : rows) numbers << QString::number(r);
        auto* data = new QMimeData;
        data->setData(view_.pasteboardType(), numbers.join(QLatin1Char(',')).toUtf8());
        return data;
    }
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override {
        (void)column;
        const QString type = view_.pasteboardType();
        if (action != Qt::MoveAction || !data->hasFormat(type)) return false;
        // A drop onto a row lands above it.
        if (row < 0) row = parent.isValid() ? parent.row() : rowCount();
        std::set<int64_t> dropped;
        for (const QByteArray& n : data->data(type).split(','))
            if (!n.isEmpty()) dropped.insert(n.toLongLong());
        if (dropped.empty() || !view_.hooks_.reorder) return false;
        view_.hooks_.reorder(dropped, row);
        // The rows were renumbered in place: nothing is left for the view to remove.
        return false;
    }

private:
    CBEditableTableView& view_;
    std::vector<platform::ObjectPtr> rows_;
};

// The cell editors by edit type: a list of values for a not editable combo, a text with completions for the
// other combos, a plain text otherwise.
class CBEditableTableView::Delegate : public QStyledItemDelegate {
public:
    explicit Delegate(CBEditableTableView& view) : QStyledItemDelegate(&view), view_(view) {}

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const override {
        const CBEditPersonTableColumnMetadata& c = view_.model_->column(index.column());
        if (T::editType(c) == T::notEditableComboBox) {
            auto* box = new QComboBox(parent);
            if (view_.hooks_.completions) box->addItems(view_.hooks_.completions(c, QString()));
            return box;
        }
        if (T::editType(c) == T::editableComboBox || T::editType(c) == T::editableComboBoxWithFilter) {
            auto* field = new CBAutocompleteTextField(T::editType(c) == T::editableComboBoxWithFilter, parent);
            CBEditableTableView* view = &view_;
            const CBEditPersonTableColumnMetadata column = c;
            field->setCompletions([view, column](const QString& typed) {
                return view->hooks_.completions ? view->hooks_.completions(column, typed) : QStringList();
            });
            return field;
        }
        return new QLineEdit(parent);
    }
    void setEditorData(QWidget* editor, const QModelIndex& index) const override {
        const QString text = index.data(Qt::EditRole).toString();
        if (auto* box = qobject_cast<QComboBox*>(editor)) {
            box->setCurrentIndex(box->findText(text));
        } else if (auto* line = qobject_cast<QLineEdit*>(editor)) {
            line->setText(text);
            line->selectAll();
            if (auto* field = dynamic_cast<CBAutocompleteTextField*>(line)) field->setOldText(text);
        }
    }
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override {
        if (auto* box = qobject_cast<QComboBox*>(editor))
            model->setData(index, box->currentText());
        else if (auto* line = qobject_cast<QLineEdit*>(editor))
            model->setData(index, line->text());
    }

private:
    CBEditableTableView& view_;
};

CBEditableTableView::CBEditableTableView(QWidget* parent) : CBClearableTableView(parent) {
    model_ = new Model(*this);
    setModel(model_);
    setItemDelegate(new Delegate(*this));
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                    QAbstractItemView::SelectedClicked);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::MoveAction);
    verticalHeader()->hide();
    // The rows tint themselves when selected.
    QPalette p = palette();
    p.setColor(QPalette::Highlight, Qt::transparent);
    p.setColor(QPalette::HighlightedText, p.color(QPalette::Text));
    setPalette(p);
    QObject::connect(this, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) {
        const CBEditPersonTableColumnMetadata& c = model_->column(index.column());
        if (&c == &kRemoveColumn) {
            if (hooks_.remove) hooks_.remove(index.row());
        } else if (isButton(c) && hooks_.openEditLookup) {
            const int row = index.row();
            const int64_t tag = T::headerTag(c);
            // After the click has been handled by the table.
            QTimer::singleShot(0, this, [this, row, tag] {
                if (hooks_.openEditLookup) hooks_.openEditLookup(row, tag);
            });
        }
    });
}

void CBEditableTableView::addColumns(const std::vector<CBEditPersonTableColumnMetadata>& columns,
                                     const QString& autosaveName) {
    columns_ = columns;
    autosaveName_ = autosaveName;
    model_->refresh();
    QHeaderView* header = horizontalHeader();
    header->setTextElideMode(Qt::ElideRight);
    for (int c = 0; c < model_->columnCount(); ++c) {
        const CBEditPersonTableColumnMetadata& column = model_->column(c);
        header->setSectionResizeMode(
            c, column.maxWidth > 0 && column.maxWidth <= 20 ? QHeaderView::Fixed : QHeaderView::Interactive);
        setColumnWidth(c, column.maxWidth > 0 && column.maxWidth < 100 ? static_cast<int>(column.maxWidth) : 100);
    }
    // The widths the user gave the columns last time, under the autosave name in the user defaults.
    const std::string key = "CBEditableTableView Columns " + autosaveName_.toStdString();
    const Value saved = platform::UserDefaults::standard().objectForKey(key);
    if (saved.isArray()) {
        const platform::Value::Array& widths = saved.array();
        for (size_t c = 0; c < widths.size() && static_cast<int>(c) < model_->columnCount(); ++c)
            if (widths[c].integerValue() > 0 && header->sectionResizeMode(static_cast<int>(c)) != QHeaderView::Fixed)
                setColumnWidth(static_cast<int>(c), static_cast<int>(widths[c].integerValue()));
    }
    QObject::connect(header, &QHeaderView::sectionResized, this, [this, key](int, int, int size) {
        if (size <= 0) return;  // a hidden column keeps its width
        platform::Value::Array widths;
        for (int c = 0; c < model_->columnCount(); ++c)
            widths.emplace_back(static_cast<int64_t>(horizontalHeader()->sectionSize(c)));
        (void)platform::UserDefaults::standard().setObject(Value(widths), key);
    });
}

void CBEditableTableView::reload() { model_->refresh(); }

int CBEditableTableView::rowCount() const { return model_->rowCount(); }

platform::ObjectPtr CBEditableTableView::rowAt(int row) const { return model_->row(row); }

void CBEditableTableView::updateMetadataFor(int column) { edited_ = model_->column(column); }

QString CBEditableTableView::pasteboardType() const {
    const std::string url = hooks_.documentURL ? hooks_.documentURL().toStdString() : std::string();
    // The type names the table; Qt wants it in the form of a MIME type.
    return QStringLiteral("application/x-trovex-rows;table=") +
           QString::fromStdString(T::pasteboardType(url, objectName().toStdString(), 0)).toUtf8().toPercentEncoding();
}

bool CBEditableTableView::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) {
    if (index.isValid() && trigger != QAbstractItemView::NoEditTriggers &&
        trigger != QAbstractItemView::CurrentChanged) {
        updateMetadataFor(index.column());
        if (T::editType(edited_) == T::editableDateField) {
            if (trigger == QAbstractItemView::AllEditTriggers || !hooks_.runDatePanel) return false;
            const CBEditPersonTableColumnMetadata column = edited_;
            hooks_.runDatePanel(index.row(), column);
            model_->refresh();
            return false;
        }
    }
    return CBClearableTableView::edit(index, trigger, event);
}

void CBEditableTableView::editCell(int row, int column) {
    QModelIndex index = model_->index(row, column);
    if (!index.isValid()) return;
    updateMetadataFor(column);
    setCurrentIndex(index);
    CBClearableTableView::edit(index, QAbstractItemView::AllEditTriggers, nullptr);
}

void CBEditableTableView::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) {
    const QModelIndex at = currentIndex();
    const bool movedOn = hint == QAbstractItemDelegate::EditNextItem || hint == QAbstractItemDelegate::SubmitModelCache;
    keyDownResignsFocus_ = movedOn;
    CBClearableTableView::closeEditor(editor, QAbstractItemDelegate::NoHint);
    if (!movedOn || !at.isValid() || at.column() >= model_->columnCount() - 1) return;
    const int column = at.column();
    const int row = at.row();
    QTimer::singleShot(0, this, [this, column, row] { selectNextColumn(column, row); });
}

void CBEditableTableView::selectNextColumn(int column, int row) {
    T::NextColumn next = T::nextEditableColumn(columns_, static_cast<size_t>(column));
    if (next.column) {
        editCell(row, static_cast<int>(*next.column));
        return;
    }
    if (next.focusAddField && hooks_.selectComboField) hooks_.selectComboField();
}

}  // namespace trovex::ui
