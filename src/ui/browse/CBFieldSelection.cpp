/*
 * Runs the dialog that edits presets of fields: a combo box picks the preset, and two tables hold
 * the fields available and the fields chosen. The model owns the state; the widgets are a copy of
 * it. Each action, whether drag, key or button, changes the model and then refills the tables, and
 * the combo box too when the list of presets or a name changes. Committing or cancelling the
 * window tells the model first and then lets the base class carry on.
 */
#include "ui/browse/CBFieldSelection.h"

#include <QComboBox>
#include <QDataStream>
#include <QDialog>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

#include "core/document/CBApplicationDelegate.h"
#include "ui/SharedIcons.h"
#include "ui/editing/CBDialogButtons.h"

namespace trovex::ui {

namespace {

using Table = CBFieldSelectionModel::Table;

// The format of the dragged data also says which table the drag came from, and the drop code maps
// it back to a Table value.
const QString kAvailableType = QStringLiteral("availableFieldsDragDrop");
const QString kSelectedType = QStringLiteral("selectedFieldsDragDrop");
constexpr int kKeyRole = Qt::UserRole;

// Only the row number travels, as a 32-bit integer, so the number means something just while the
// tables stay as they were when the drag began.
QByteArray archivedRow(int row) {
    QByteArray data;
    QDataStream stream(&data, QIODevice::WriteOnly);
    stream << qint32(row);
    return data;
}

// Data too short to hold the integer leaves the stream in an error state and gives -1, which the
// drop callbacks refuse.
int unarchivedRow(const QByteArray& data) {
    QDataStream stream(data);
    qint32 row = -1;
    stream >> row;
    return stream.status() == QDataStream::Ok ? row : -1;
}

}  // namespace

// ---- CBFieldTableView ----

CBFieldTableView::CBFieldTableView(QString dragType, QWidget* parent)
    : QTableWidget(parent), dragType_(std::move(dragType)) {
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setDragEnabled(true);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    verticalHeader()->hide();
    horizontalHeader()->setStretchLastSection(true);
}

// Delete, Backspace and Space are consumed even when no callback is set, so the table's own
// handling never sees them. Other keys, such as the arrows, go on to the table.
void CBFieldTableView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) {
        if (deleteHit) deleteHit();
        return;
    }
    if (event->key() == Qt::Key_Space) {
        if (spaceBarHit) spaceBarHit();
        return;
    }
    QTableWidget::keyPressEvent(event);
}

// Replaces the item view's own drag, which would remove the source rows after a move. Here the
// receiving table's callback moves the field in the model and the tables are refilled, so the
// result of exec is not needed. If rows 4 and 2 were selected, 2 would be sent.
void CBFieldTableView::startDrag(Qt::DropActions) {
    QModelIndexList rows = selectionModel()->selectedRows();
    if (rows.isEmpty()) return;
    int lowest = rows.front().row();
    for (const QModelIndex& index : rows) lowest = std::min(lowest, index.row());
    auto* data = new QMimeData;
    data->setData(dragType_, archivedRow(lowest));
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    drag->exec(Qt::MoveAction);
}

// Answers the first accepted format the data carries. An empty string means the drag is not for
// this table, and the drag and drop events then ignore it.
QString CBFieldTableView::acceptedType(const QMimeData* data) const {
    for (const QString& type : acceptedTypes)
        if (data && data->hasFormat(type)) return type;
    return {};
}

void CBFieldTableView::dragEnterEvent(QDragEnterEvent* event) {
    if (acceptedType(event->mimeData()).isEmpty()) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

// Repeats the check made on entering, because each move event is accepted or ignored on its own.
void CBFieldTableView::dragMoveEvent(QDragMoveEvent* event) {
    if (acceptedType(event->mimeData()).isEmpty()) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

void CBFieldTableView::dropEvent(QDropEvent* event) {
    QString type = acceptedType(event->mimeData());
    if (type.isEmpty() || !dropped) {
        event->ignore();
        return;
    }
    // A drop on a row goes above it; below the last row it goes to the end.
    QModelIndex at = indexAt(event->position().toPoint());
    // The value -1 stands for the end of the list. With three rows, the upper half of row 1 gives
    // 1 and its lower half 2; the lower half of row 2 gives 3, which is past the last row and
    // becomes -1.
    int destination = at.isValid() ? at.row() : -1;
    if (at.isValid() && event->position().toPoint().y() > visualRect(at).center().y()) destination = at.row() + 1;
    if (destination >= rowCount()) destination = -1;
    int source = unarchivedRow(event->mimeData()->data(type));
    // The callback does the move itself; its answer just settles whether the drag source hears of
    // an accepted drop.
    if (dropped(type, source, destination)) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
    } else {
        event->ignore();
    }
}

// ---- CBFieldSelection ----

CBFieldSelection::CBFieldSelection(CBDocument& document, const CBRegistries& registries, int32_t type,
                                   std::optional<std::string> postfix)
    : model_(document, registries, type, std::move(postfix)) {}

CBFieldSelection::~CBFieldSelection() = default;

// Builds, shows and finishes one dialog, and passes on what showModal answers. The document is set
// before the window is loaded, so it is in place for code that runs during loading.
int64_t CBFieldSelection::runModal(CBDocument& document, const CBRegistries& registries, int32_t type) {
    auto dialog = CBWindowController::modalWindowWithSubClass<CBFieldSelection>(document, registries, type);
    dialog->setRootDocument(&document);
    dialog->loadWindow();
    dialog->centerOnMainWindow();
    return dialog->showModal();
}

// Creates the widgets and their connections but puts no fields in them. The contents depend on the
// model, and awakeFromNib supplies them.
QWidget* CBFieldSelection::buildWindow() {
    auto* w = new QWidget(nullptr, Qt::Dialog);
    w->setObjectName(QStringLiteral("fieldSelection"));
    w->resize(620, 460);
    auto* layout = new QVBoxLayout(w);
    auto* presets = new QHBoxLayout;
    savedPresetsLabel_ = new QLabel(w);
    setCombo_ = new QComboBox(w);
    setCombo_->setObjectName(QStringLiteral("setCombo"));
    setCombo_->setMinimumWidth(220);
    presets->addWidget(savedPresetsLabel_);
    presets->addWidget(setCombo_, 1);
    // Ties each button's object name and caption to the method it runs, so another command needs
    // one more entry in the list below.
    struct Command {
        const char* name;
        const char* title;
        void (CBFieldSelection::*action)();
    };
    for (const Command& command : {Command{"addButton", "+", &CBFieldSelection::addFieldSet},
                                   Command{"removeButton", "-", &CBFieldSelection::removeFieldSet},
                                   Command{"copyButton", "Copy", &CBFieldSelection::copyFieldSet},
                                   Command{"renameButton", "Rename…", &CBFieldSelection::editFieldSetName}}) {
        auto* button = new QPushButton(QString::fromUtf8(command.title), w);
        button->setObjectName(QString::fromLatin1(command.name));
        button->setAutoDefault(false);
        presets->addWidget(button);
        // The method pointer is copied because the lambda outlives the loop variable and the
        // temporary list behind it.
        auto action = command.action;
        QObject::connect(button, &QPushButton::clicked, context(), [this, action] { (this->*action)(); });
    }
    layout->addLayout(presets);

    auto* tables = new QHBoxLayout;
    auto* left = new QVBoxLayout;
    left->addWidget(new QLabel(QStringLiteral("Available Fields:"), w));
    availableFields_ = new CBFieldTableView(kAvailableType, w);
    availableFields_->setObjectName(QStringLiteral("availableFields"));
    availableFields_->setColumnCount(1);
    availableFields_->setHorizontalHeaderLabels({QStringLiteral("Field")});
    left->addWidget(availableFields_);
    auto* right = new QVBoxLayout;
    selectedFieldsLabel_ = new QLabel(w);
    selectedFieldsLabel_->setTextFormat(Qt::PlainText);
    selectedFieldsLabel_->setObjectName(QStringLiteral("selectedFieldsLabel"));
    right->addWidget(selectedFieldsLabel_);
    selectedFields_ = new CBFieldTableView(kSelectedType, w);
    selectedFields_->setObjectName(QStringLiteral("selectedFields"));
    selectedFields_->setColumnCount(3);
    selectedFields_->setHorizontalHeaderLabels({QString(), QStringLiteral("Field"), QStringLiteral("Order")});
    selectedFields_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Fixed);
    selectedFields_->setColumnWidth(0, 24);
    selectedFields_->setColumnWidth(1, 200);
    right->addWidget(selectedFields_);
    tables->addLayout(left);
    tables->addLayout(right);
    layout->addLayout(tables, 1);

    QHBoxLayout* buttons = CBDialogButtons::addOkCancelRow(
        w, layout, context(), [this] { commitWindow(); }, [this] { cancelWindow(); });
    // The manual's page of the kind of preset edited (its tag is set on waking).
    helpButton_ = new QPushButton(QStringLiteral("?"), w);
    helpButton_->setObjectName(QStringLiteral("helpButton"));
    helpButton_->setToolTip(QStringLiteral("Help"));
    helpButton_->setFixedWidth(32);
    helpButton_->setAutoDefault(false);
    buttons->insertWidget(0, helpButton_);
    QObject::connect(helpButton_, &QPushButton::clicked, context(), [this] {
        if (const CBApplicationDelegate* delegate = CBApplicationDelegate::shared())
            delegate->showHelpManula(helpButton_->property("tag").toLongLong());
    });
    // The signal also fires when code fills or clears the combo box. The flag lets through just
    // the changes that do not come from reloadCombo.
    QObject::connect(setCombo_, &QComboBox::currentIndexChanged, context(), [this] {
        if (!reloadingCombo_) comboBoxDidChange();
    });

    // The available table takes fields back from the selected one; the selected table takes both.
    availableFields_->acceptedTypes = {kSelectedType};
    selectedFields_->acceptedTypes = {kAvailableType, kSelectedType};
    // Makes the drop callback for one table: the target is fixed here, and the source table is
    // read from the format at each drop.
    auto dropOn = [this](Table target) {
        return [this, target](const QString& type, int source, int destination) {
            Table from = type == kAvailableType ? Table::Available : Table::Selected;
            // A row number that could not be read is refused before it reaches the model.
            if (source < 0) return false;
            move(from, target, source, destination);
            return true;
        };
    };
    availableFields_->dropped = dropOn(Table::Available);
    selectedFields_->dropped = dropOn(Table::Selected);
    // Both keys do the same thing and send the selected field to the other table: from here it is
    // added to the preset, and from the selected table it is taken out.
    availableFields_->deleteHit = availableFields_->spaceBarHit = [this] { moveSelected(Table::Available); };
    selectedFields_->deleteHit = selectedFields_->spaceBarHit = [this] { moveSelected(Table::Selected); };

    // The name panel is built once and reused for adding and renaming. Its OK button is the one
    // way a name reaches the model; closing the panel otherwise leaves the name as it was.
    renamePanel_ = new QDialog(w);
    renamePanel_->setObjectName(QStringLiteral("renamePanel"));
    renamePanel_->setWindowModality(Qt::WindowModal);
    auto* sheet = new QVBoxLayout(renamePanel_);
    setName_ = new QLineEdit(renamePanel_);
    setName_->setObjectName(QStringLiteral("setName"));
    setName_->setMinimumWidth(260);
    sheet->addWidget(setName_);
    auto* sheetOK = new QPushButton(QStringLiteral("OK"), renamePanel_);
    sheetOK->setDefault(true);
    sheet->addWidget(sheetOK, 0, Qt::AlignRight);
    QObject::connect(sheetOK, &QPushButton::clicked, context(), [this] { renamePanelOK(); });
    return w;
}

// Fits the window to the kind of preset and then loads it. Type 1 is the sort preset and the one
// kind that shows the Order column; any type other than 1 or 2 gets the column caption.
void CBFieldSelection::awakeFromNib() {
    int32_t type = model_.fieldSetType();
    selectedFields_->setColumnHidden(2, type != 1);
    savedPresetsLabel_->setText(type == 1   ? QStringLiteral("Saved Sort Presets:")
                                : type == 2 ? QStringLiteral("Saved Folder Presets:")
                                            : QStringLiteral("Saved Column Presets:"));
    helpButton_->setProperty("tag", QVariant::fromValue<qlonglong>(model_.helpTag()));
    // The model has to be awake before the reloads, since they read the preset list and the
    // current preset from it.
    model_.awake();
    reloadCombo();
    reloadTables();
}

void CBFieldSelection::reloadCombo() {
    // Clearing, adding and choosing an entry each can emit currentIndexChanged. Without the flag
    // those signals would reach applySelection and change the model's current preset, for instance
    // to index -1 on clearing.
    reloadingCombo_ = true;
    setCombo_->clear();
    for (int64_t i = 0; i < model_.numberOfItems(); ++i)
        setCombo_->addItem(QString::fromStdString(model_.objectValueForItemAtIndex(i).value_or("")));
    // The index comes from the model after the list is rebuilt, so the box follows a preset that
    // was added, copied or removed.
    setCombo_->setCurrentIndex(static_cast<int>(model_.currentSetIdx()));
    reloadingCombo_ = false;
}

// Rebuilds both tables from the model, including the window title and the preset's name. Table
// selection does not survive this, so move sets it again afterwards. With no current preset the
// name label is empty.
void CBFieldSelection::reloadTables() {
    if (QWidget* w = window()) w->setWindowTitle(QString::fromStdString(model_.windowTitle()));
    const CBTableColumnSet* current = model_.selectedFieldSet();
    selectedFieldsLabel_->setText(current ? QString::fromStdString(current->columnSetName().value_or("")) : QString());
    // The name column differs between the tables: 0 in the available one, 1 in the selected one,
    // where column 0 holds the drag grip.
    auto fill = [this](CBFieldTableView* table, const std::vector<std::string>& keys, int nameColumn) {
        table->clearContents();
        table->setRowCount(static_cast<int>(keys.size()));
        for (int row = 0; row < static_cast<int>(keys.size()); ++row) {
            const std::string& key = keys[static_cast<size_t>(row)];
            auto* item = new QTableWidgetItem(QString::fromStdString(model_.displayNameForKey(key)));
            item->setData(kKeyRole, QString::fromStdString(key));
            table->setItem(row, nameColumn, item);
        }
    };
    fill(availableFields_, model_.availableFieldsArray(), 0);
    fill(selectedFields_, model_.selectedFieldsArray(), 1);
    QIcon grip = SharedIcons::resource("drag-icon.png");
    for (int row = 0; row < selectedFields_->rowCount(); ++row) {
        auto* handle = new QTableWidgetItem(grip, QString());
        selectedFields_->setItem(row, 0, handle);
        std::optional<std::string> order = model_.sortOrderForRow(row);
        // A row without a sort order gets no chooser.
        if (!order) continue;
        auto* choice = new QComboBox;
        // These two texts are also the values exchanged with the model, so changing the wording
        // changes what is stored.
        choice->addItems({QStringLiteral("ascending"), QStringLiteral("descending")});
        choice->setCurrentText(QString::fromStdString(*order));
        // Connected after the current text is set, so filling the table does not write the order
        // back to the model. The captured row stays right because a move or a change of preset
        // rebuilds the choosers.
        QObject::connect(choice, &QComboBox::currentTextChanged, context(),
                         [this, row](const QString& value) { model_.setSortOrderForRow(row, value.toStdString()); });
        selectedFields_->setCellWidget(row, 2, choice);
    }
}

void CBFieldSelection::applySelection(int64_t index) {
    model_.selectFieldSet(index);
    reloadTables();
}

void CBFieldSelection::comboBoxDidChange() { applySelection(setCombo_->currentIndex()); }

// The model makes the move and answers which rows to select next, or nothing when there was no
// move, and then the tables are left alone. The selection is applied after reloadTables, which
// would otherwise wipe it.
void CBFieldSelection::move(Table from, Table to, int sourceRow, int destinationRow) {
    auto selection = model_.moveField(from, to, sourceRow, destinationRow);
    if (!selection) return;
    reloadTables();
    CBFieldTableView* destination = to == Table::Available ? availableFields_ : selectedFields_;
    CBFieldTableView* source = from == Table::Available ? availableFields_ : selectedFields_;
    int column = to == Table::Available ? 0 : 1;
    // The row is checked against the refilled table, because item() and setCurrentCell need a row
    // that exists now.
    if (selection->destinationRow >= 0 && selection->destinationRow < destination->rowCount()) {
        destination->setCurrentCell(static_cast<int>(selection->destinationRow), column);
        destination->scrollToItem(destination->item(static_cast<int>(selection->destinationRow), column));
    }
    // After a move between tables the source gets a selected row too, so pressing the key again
    // moves the next field. Within one table this is skipped, as it would replace the selection
    // just set on the moved field.
    if (from != to && selection->sourceRow && *selection->sourceRow < source->rowCount())
        source->setCurrentCell(static_cast<int>(*selection->sourceRow), from == Table::Available ? 0 : 1);
}

void CBFieldSelection::moveSelected(Table from) {
    CBFieldTableView* table = from == Table::Available ? availableFields_ : selectedFields_;
    QModelIndexList rows = table->selectionModel()->selectedRows();
    if (rows.isEmpty()) return;
    // The destination -1 is the same end-of-list value that a drop below the last row gives.
    move(from, from == Table::Available ? Table::Selected : Table::Available, rows.front().row(), -1);
}

// The preset exists in the model before it is named. Closing the panel without OK therefore keeps
// it, under the name the model gave it.
void CBFieldSelection::addFieldSet() {
    model_.addFieldSet();
    reloadCombo();
    reloadTables();
    openRenamePanel(QStringLiteral("Add Set"),
                    QString::fromStdString(model_.selectedFieldSet()->columnSetName().value_or("")));
}

// Both parts are reloaded because removing a preset changes the list as well as which preset is
// current, and with it the fields shown.
void CBFieldSelection::removeFieldSet() {
    model_.removeFieldSet();
    reloadCombo();
    reloadTables();
}

void CBFieldSelection::copyFieldSet() {
    model_.copyFieldSet();
    reloadCombo();
    reloadTables();
}

void CBFieldSelection::editFieldSetName() {
    const CBTableColumnSet* current = model_.selectedFieldSet();
    // With no current preset there is nothing to rename, and the panel stays closed.
    if (!current) return;
    openRenamePanel(QStringLiteral("Rename Set"), QString::fromStdString(current->columnSetName().value_or("")));
}

void CBFieldSelection::openRenamePanel(const QString& title, const QString& name) {
    renamePanel_->setWindowTitle(title);
    setName_->setText(name);
    setName_->selectAll();
    // open() returns at once, without waiting for an answer, so the text is set beforehand and the
    // new name is handled in renamePanelOK.
    renamePanel_->open();
    setName_->setFocus();
}

void CBFieldSelection::renamePanelOK() {
    // Renames whichever preset is current. That is the intended one because adding makes the new
    // preset current, and the window-modal panel keeps the combo box out of reach meanwhile.
    model_.renameFieldSet(setName_->text().toStdString());
    renamePanel_->hide();
    reloadCombo();
    reloadTables();
}

void CBFieldSelection::commitWindow() {
    // The model takes its final step while the window still stands, before the base class goes on
    // with the commit.
    model_.ok();
    QtWindowController::commitWindow();
}

void CBFieldSelection::cancelWindow() {
    // The model is told to cancel before the base class continues, mirroring commitWindow, so both
    // ways out settle the presets first.
    model_.cancel();
    QtWindowController::cancelWindow();
}

}  // namespace trovex::ui
