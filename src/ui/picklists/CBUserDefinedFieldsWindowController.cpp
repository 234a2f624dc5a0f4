/*
 * Runs the modal designer for a document's user defined fields: an editable table of definitions
 * on the left, an inert preview of their layout on the right. Input from cells, buttons, drops and
 * the date panel goes to CBUserDefinedFieldsDesigner, and reloadTable() then rebuilds table and
 * preview from it. A definition is addressed by its row, which holds only until the list changes.
 * buildWindow() has to run before awakeFromNib(), which creates the designer that the connected
 * handlers use. CloseGuard tests the window's close events, and closingAnswered_ marks a close
 * that OK or Cancel has already settled.
 */
#include "ui/picklists/CBUserDefinedFieldsWindowController.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMimeData>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

#include <functional>

#include "core/document/CBDocument.h"
#include "core/document/CBDocumentError.h"
#include "core/document/CBFailureAlerts.h"
#include "core/document/CBSubsystemSeams.h"
#include "core/editing/CBFormatters.h"
#include "core/model/CBString.h"
#include "core/picklists/CBUserDefinedLayout.h"
#include "core/support/CBDebugger.h"
#include "platform/UserDefaults.h"
#include "ui/browse/CBLayoutWindowController.h"
#include "ui/editing/CBCalendarPopupController.h"
#include "ui/picklists/CBRectConversion.h"

namespace trovex::ui {

namespace {

// These positions index kDefinitionColumnKeys and match the header labels set in buildWindow(), so
// reordering one means reordering the others.
enum DefinitionColumn { kNameColumn, kTypeColumn, kDefaultColumn };
const char* const kDefinitionColumnKeys[] = {"fieldName", "fieldTypeString", "defaultStringValue"};

// A preview control: it shows the field's look and does nothing.
QWidget* previewControl(int32_t type, const QString& name, QWidget* parent) {
    QWidget* control = nullptr;
    // The numbers are field types, which are also positions in fullTypeStringArray(). Types 1 and
    // 5 share a combo box, type 4 carries its own name as a check box, and a type without a case,
    // such as 0 or 3, gets a plain text field.
    switch (type) {
        case 1:
        case 5: control = new QComboBox(parent); break;
        case 2: control = new QSpinBox(parent); break;
        case 4: control = new QCheckBox(name, parent); break;
        case 6: {
            auto* table = new QTableWidget(0, 1, parent);
            table->horizontalHeader()->hide();
            table->verticalHeader()->hide();
            control = table;
            break;
        }
        default: control = new QLineEdit(parent); break;
    }
    control->setFocusPolicy(Qt::NoFocus);
    return control;
}

// Runs a test on every close of the window; false refuses the close.
class CloseGuard : public QObject {
public:
    explicit CloseGuard(std::function<bool()> shouldClose, QObject* parent)
        : QObject(parent), shouldClose_(std::move(shouldClose)) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The test runs for close events alone. On a refusal the event is both ignored and
        // consumed, so the window does not get to handle it.
        if (event->type() == QEvent::Close && !shouldClose_()) {
            event->ignore();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<bool()> shouldClose_;
};

// The definitions' table: a row dragged within it is dropped before the row under the drop point (after it
// in the row's lower half; at the end below the last row). The designer moves the definition; the table only
// reports where.
class DefinitionsTable : public QTableWidget {
public:
    DefinitionsTable(int rows, int columns, QWidget* parent) : QTableWidget(rows, columns, parent) {
        setDragEnabled(true);
        setAcceptDrops(true);
        setDragDropMode(QAbstractItemView::DragDrop);
        setDragDropOverwriteMode(false);
        setDefaultDropAction(Qt::MoveAction);
        setDropIndicatorShown(true);
    }
    std::function<void(int row, int childIndex)> onDrop;

protected:
    // Only this table's own rows are taken, and every proposed drop is a move.
    bool takes(const QDropEvent* event) const {
        // The dragged row is read from this table's selection, so an empty selection refuses the
        // drag. A drag that reports no source widget passes as well if it carries the item model's
        // own format.
        return (event->source() == this || !event->source()) && event->mimeData() &&
               event->mimeData()->hasFormat(model()->mimeTypes().value(0)) &&
               !selectionModel()->selectedRows().isEmpty();
    }
    void dragEnterEvent(QDragEnterEvent* event) override {
        if (!takes(event)) return event->ignore();
        event->setDropAction(Qt::MoveAction);
        event->accept();
    }
    void dragMoveEvent(QDragMoveEvent* event) override {
        if (!takes(event)) return event->ignore();
        QTableWidget::dragMoveEvent(event);  // the drop indicator
        // Set after the base class has run, because that may ignore the event or settle on another
        // action by its own rules.
        event->setDropAction(Qt::MoveAction);
        event->accept();
    }
    void dropEvent(QDropEvent* event) override {
        if (!takes(event) || !onDrop) return event->ignore();
        // Of several dragged rows only the first counts; the table never moves its own items.
        const int dragged = selectionModel()->selectedRows().front().row();
        const QPoint at = event->position().toPoint();
        const QModelIndex target = indexAt(at);
        // With 5 rows, a drop on the upper half of row 2 gives 2, on its lower half 3, and below
        // the last row 5.
        int childIndex = rowCount();
        if (target.isValid()) childIndex = target.row() + (at.y() > visualRect(target).center().y() ? 1 : 0);
        // After a completed move Qt's view would delete the selected rows, although onDrop has by
        // then rebuilt the table. Reporting IgnoreAction keeps the new rows.
        event->setDropAction(Qt::IgnoreAction);
        event->accept();
        onDrop(dragged, childIndex);
    }
};

}  // namespace

void CBUserDefinedFieldsWindowController::manageUserDefinedFields(CBDocument& document) {
    auto designer = CBWindowController::modalWindowWithSubClass<CBUserDefinedFieldsWindowController>();
    designer->setRootDocument(&document);
    designer->loadWindow();
    designer->centerOnMainWindow();
    (void)designer->showModal();
    // The dialog's result is not looked at, so the views are refreshed after Cancel too. The main
    // window's columns, sorting and statistics menu are touched only if it shows this same
    // document.
    CBSubsystemSeams& seams = CBSubsystemSeams::shared();
    if (seams.reloadOutlineView) seams.reloadOutlineView();
    if (auto* mainWindow = dynamic_cast<CBLayoutWindowController*>(applicationMainWindow());
        mainWindow && mainWindow->document().get() == &document) {
        mainWindow->setupTableColumns();
        mainWindow->applyPrefsSorting();
        mainWindow->updateStatisticsMenu();
    }
    if (seams.refreshDetailView) seams.refreshDetailView();
}

QWidget* CBUserDefinedFieldsWindowController::buildWindow() {
    auto* w = new QWidget(nullptr, Qt::Dialog);
    w->setObjectName(QStringLiteral("userDefinedFieldsWindow"));
    w->setWindowTitle(QStringLiteral("User Defined Fields"));
    auto* layout = new QHBoxLayout(w);

    auto* left = new QVBoxLayout;
    auto* definitions = new DefinitionsTable(0, 3, w);
    definitions->onDrop = [this](int row, int childIndex) { dropRow(row, childIndex); };
    fieldDefinitions_ = definitions;
    fieldDefinitions_->setObjectName(QStringLiteral("fieldDefinitions"));
    fieldDefinitions_->setHorizontalHeaderLabels(
        {QStringLiteral("Name"), QStringLiteral("Type"), QStringLiteral("Default")});
    fieldDefinitions_->verticalHeader()->hide();
    fieldDefinitions_->setSelectionBehavior(QAbstractItemView::SelectRows);
    fieldDefinitions_->setSelectionMode(QAbstractItemView::SingleSelection);
    fieldDefinitions_->horizontalHeader()->setSectionResizeMode(kNameColumn, QHeaderView::Stretch);
    fieldDefinitions_->setMinimumSize(420, 300);
    left->addWidget(fieldDefinitions_);
    QObject::connect(fieldDefinitions_, &QTableWidget::cellChanged, context(),
                     [this](int row, int column) { cellChanged(row, column); });
    QObject::connect(fieldDefinitions_, &QTableWidget::cellDoubleClicked, context(), [this](int row, int column) {
        auto d = designer_->definitionAtRow(row);
        if (column == kDefaultColumn && d && d->fieldType == 5) runDatePanel(row);
    });

    auto* addRow = new QHBoxLayout;
    const auto& names = CBUserDefinedField::fullTypeStringArray();
    // A type is its position in the name list, so these buttons, the combo boxes in the table and
    // fieldType share one numbering.
    for (int32_t type = 0; type < static_cast<int32_t>(names.size()); ++type) {
        auto* add = new QToolButton(w);
        add->setText(QString::fromStdString(names[static_cast<size_t>(type)]));
        add->setToolTip(QStringLiteral("Add a %1 field").arg(add->text()));
        add->setProperty("tag", type);
        add->setObjectName(QStringLiteral("addField%1").arg(type));
        QObject::connect(add, &QToolButton::clicked, context(), [this, type] { addField(type); });
        addRow->addWidget(add);
    }
    left->addLayout(addRow);
    auto* editRow = new QHBoxLayout;
    for (auto [title, action] : {std::pair<const char*, void (CBUserDefinedFieldsWindowController::*)()>{
                                     "Remove", &CBUserDefinedFieldsWindowController::removeField},
                                 {"Move Up", &CBUserDefinedFieldsWindowController::moveFieldUp},
                                 {"Move Down", &CBUserDefinedFieldsWindowController::moveFieldDown}}) {
        auto* button = new QPushButton(QString::fromUtf8(title), w);
        button->setObjectName(QString::fromUtf8(title).remove(QLatin1Char(' ')));
        QObject::connect(button, &QPushButton::clicked, context(), [this, action] { (this->*action)(); });
        editRow->addWidget(button);
    }
    editRow->addStretch(1);
    left->addLayout(editRow);
    layout->addLayout(left);

    auto* right = new QVBoxLayout;
    auto* captionRow = new QHBoxLayout;
    captionRow->addWidget(new QLabel(QStringLiteral("Tab caption:"), w));
    headerTitle_ = new QLineEdit(w);
    headerTitle_->setObjectName(QStringLiteral("headerTitle"));
    headerTitle_->setPlaceholderText(QStringLiteral("User Defined"));
    captionRow->addWidget(headerTitle_);
    right->addLayout(captionRow);
    previewTitle_ = new QLabel(w);
    previewTitle_->setTextFormat(Qt::PlainText);
    previewTitle_->setObjectName(QStringLiteral("previewTitle"));
    right->addWidget(previewTitle_);
    scrollViewCollectible_ = new QScrollArea(w);
    scrollViewCollectible_->setObjectName(QStringLiteral("scrollViewCollectible"));
    scrollViewCollectible_->setMinimumSize(400, 300);
    // Made without a parent because setWidget() takes ownership. The scroll area is not told to
    // resize its widget, so the size given in rebuildPreview() holds, and a larger preview
    // scrolls.
    previewView_ = new QWidget;
    previewView_->setObjectName(QStringLiteral("previewView"));
    scrollViewCollectible_->setWidget(previewView_);
    right->addWidget(scrollViewCollectible_, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), w);
    cancel->setObjectName(QStringLiteral("cancelWindow"));
    auto* ok = new QPushButton(QStringLiteral("OK"), w);
    ok->setObjectName(QStringLiteral("OKClicked"));
    ok->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(ok);
    right->addLayout(buttons);
    layout->addLayout(right, 1);
    QObject::connect(headerTitle_, &QLineEdit::textChanged, context(), [this](const QString& text) {
        // Stored on each change, ahead of OK, and before previewTitle() is asked, since that call
        // is not handed the new text.
        platform::UserDefaults::standard().setObject(platform::Value(text.toStdString()), "kPreferencesUDFHeaderTitle");
        previewTitle_->setText(QString::fromStdString(designer_->previewTitle()));
    });
    QObject::connect(cancel, &QPushButton::clicked, context(), [this] { cancelWindow(); });
    QObject::connect(ok, &QPushButton::clicked, context(), [this] { okClicked(); });
    // The close button: with changes it asks like Cancel; without, it commits (the document is saved).
    w->installEventFilter(new CloseGuard(
        [this] {
            // OK and Cancel raise this flag once they are settled, so the user is not asked twice.
            // With changes, the close goes ahead only if shouldCancel() agrees, and this test then
            // commits nothing.
            if (closingAnswered_) return true;
            if (designer_->hasChanges()) return designer_->shouldCancel();
            commitEdits();
            return true;
        },
        w));
    return w;
}

void CBUserDefinedFieldsWindowController::awakeFromNib() {
    // The designer comes first because setText() below can send textChanged, whose handler uses
    // it. A root document has to be set before this runs.
    designer_ = std::make_unique<CBUserDefinedFieldsDesigner>(*rootDocument());
    designer_->loadDefinitions();
    headerTitle_->setText(QString::fromStdString(
        platform::UserDefaults::standard().stringForKey("kPreferencesUDFHeaderTitle").value_or("")));
    previewTitle_->setText(QString::fromStdString(designer_->previewTitle()));
    reloadTable();
}

int CBUserDefinedFieldsWindowController::selectedRow() const {
    QModelIndexList rows = fieldDefinitions_->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.front().row();
}

void CBUserDefinedFieldsWindowController::reloadTable(int selectRow) {
    // Setting an item sends cellChanged just as typing does. While the flag is up cellChanged()
    // ignores it; otherwise filling the table would commit half-built rows and start another
    // reload.
    reloading_ = true;
    auto rows = designer_->rows();
    fieldDefinitions_->setRowCount(0);
    fieldDefinitions_->setRowCount(static_cast<int>(rows.size()));
    const auto& names = CBUserDefinedField::fullTypeStringArray();
    for (int row = 0; row < static_cast<int>(rows.size()); ++row) {
        const auto& d = rows[static_cast<size_t>(row)];
        fieldDefinitions_->setItem(row, kNameColumn, new QTableWidgetItem(QString::fromStdString(d->fieldName)));
        auto* type = new QComboBox;
        for (const std::string& name : names) type->addItem(QString::fromStdString(name));
        type->setCurrentIndex(d->fieldType);
        QObject::connect(type, &QComboBox::activated, context(), [this, row, type] {
            if (reloading_) return;
            (void)designer_->commitCell(row, "fieldTypeString", type->currentText().toStdString());
            // A new type changes how the default cell is built, for example from text to a check
            // box, so the table is rebuilt and the row selected again.
            reloadTable(row);
        });
        fieldDefinitions_->setCellWidget(row, kTypeColumn, type);
        auto* value = new QTableWidgetItem;
        if (d->fieldType == 4) {
            // A check box default has no text to edit. Only "1" shows as checked, the same value
            // that cellChanged() writes back for a checked box.
            value->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
            value->setCheckState(d->defaultValue == "1" ? Qt::Checked : Qt::Unchecked);
        } else {
            value->setText(QString::fromStdString(d->defaultStringValue()));
            // A date is chosen in the date panel, not typed.
            if (d->fieldType == 5) value->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        }
        fieldDefinitions_->setItem(row, kDefaultColumn, value);
    }
    if (selectRow >= 0 && selectRow < static_cast<int>(rows.size())) fieldDefinitions_->selectRow(selectRow);
    reloading_ = false;
    rebuildPreview();
}

// Commits a finished edit of a name or default; type cells are left out because their combo box
// commits by itself. A name that counts as blank goes to textAtEndOfEditing() as empty text, and
// its result is what gets stored.
void CBUserDefinedFieldsWindowController::cellChanged(int row, int column) {
    if (reloading_ || column == kTypeColumn) return;
    QTableWidgetItem* item = fieldDefinitions_->item(row, column);
    std::string value = item->text().toStdString();
    auto d = designer_->definitionAtRow(row);
    if (column == kDefaultColumn && d && d->fieldType == 4) value = item->checkState() == Qt::Checked ? "1" : "0";
    // A field is never left without a name: its tab would show a control without a caption.
    if (column == kNameColumn)
        value = CBNotEmptyTextFieldCell::textAtEndOfEditing(CBString::isBlank(value) ? "" : value);
    (void)designer_->commitCell(row, kDefinitionColumnKeys[column], value);
    reloadTable(row);
}

void CBUserDefinedFieldsWindowController::rebuildPreview() {
    // Only direct children are listed: deleting a widget deletes its own children, and a deeper
    // list would then hold dead pointers.
    for (QWidget* child : previewView_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) delete child;
    std::vector<int32_t> types;
    auto rows = designer_->rows();
    for (const auto& d : rows) types.push_back(d->fieldType);
    // The layout gets the larger of the present preview height and the scroll area's height less
    // 20. With a scroll area 300 high, a preview of 500 from the last build gives 500, and one of
    // 100 gives 280.
    CBUserDefinedLayout::CBFieldsLayout layout = CBUserDefinedLayout::designerPreview(
        types, std::max(previewView_->height(), scrollViewCollectible_->height() - 20));
    previewView_->resize(std::max(400, scrollViewCollectible_->width() - 20), static_cast<int>(layout.height));
    for (size_t k = 0; k < rows.size(); ++k) {
        // Frames and rows are paired by index, so designerPreview() has to return one entry for
        // each type, in the same order.
        const auto& place = layout.fields[k];
        QString name = QString::fromStdString(rows[k]->fieldName);
        if (place.caption) {
            auto* caption = new QLabel(name, previewView_);
            caption->setTextFormat(Qt::PlainText);
            caption->setGeometry(toQRect(*place.caption));
        }
        QWidget* control = previewControl(rows[k]->fieldType, name, previewView_);
        // Where the layout gives a scroll view frame, the control fills that frame instead of its
        // own. toQRect() cuts fractions, so 10.9 becomes 10.
        control->setGeometry(toQRect(place.scrollView.value_or(place.control)));
        for (const CBRect& other : place.others) {
            auto* companion = new QToolButton(previewView_);
            companion->setFocusPolicy(Qt::NoFocus);
            companion->setGeometry(toQRect(other));
        }
    }
    // Widgets added to a parent that is already visible stay hidden until shown, which matters
    // when the preview is rebuilt in an open window.
    for (QWidget* child : previewView_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) child->show();
}

void CBUserDefinedFieldsWindowController::addField(int32_t fieldType) {
    // The designer is told the selected row, or -1 for none, and answers with the new field's row.
    // The name editor can open only after the reload, which creates the item.
    int64_t row = designer_->addField(fieldType, selectedRow());
    reloadTable(static_cast<int>(row));
    if (QTableWidgetItem* name = fieldDefinitions_->item(static_cast<int>(row), kNameColumn)) {
        fieldDefinitions_->scrollToItem(name);
        fieldDefinitions_->editItem(name);
    }
}

void CBUserDefinedFieldsWindowController::removeField() {
    int row = selectedRow();
    (void)designer_->removeField(row);
    // The selection stays at the same position or falls back to the new last row. Removing row 2
    // of 3 fields gives min(2, 1) = 1; removing the sole field gives min(0, -1) = -1, which
    // selects nothing.
    reloadTable(std::min(row, static_cast<int>(designer_->rows().size()) - 1));
}

void CBUserDefinedFieldsWindowController::moveFieldUp() {
    // Selecting the row that the designer returns lets repeated clicks keep moving the same field;
    // moveFieldDown() relies on this too.
    reloadTable(static_cast<int>(designer_->moveFieldUp(selectedRow())));
}

void CBUserDefinedFieldsWindowController::moveFieldDown() {
    reloadTable(static_cast<int>(designer_->moveFieldDown(selectedRow())));
}

// childIndex is counted with the dragged row still in its old place. On a negative answer the
// table and its selection are left as they are.
void CBUserDefinedFieldsWindowController::dropRow(int row, int childIndex) {
    const int64_t moved = designer_->dropRow(row, childIndex);
    if (moved >= 0) reloadTable(static_cast<int>(moved));
}

void CBUserDefinedFieldsWindowController::runDatePanel(int row) {
    auto d = designer_->definitionAtRow(row);
    if (!d) return;
    auto panel = CBWindowController::modalWindowWithSubClass<CBCalendarPopupController>();
    panel->setRootDocument(rootDocument());
    panel->setClearHidden(false);
    if (auto parts = CBUserDefinedFieldDefinition::parseDateDefault(d->defaultValue))
        panel->setDate(
            QDate(static_cast<int>(parts->year), static_cast<int>(parts->month), static_cast<int>(parts->day)));
    panel->loadWindow();
    // Subtracting (60, -184) puts the window to the left of and below the cursor: a cursor at
    // (500, 300) gives (440, 484).
    if (QWidget* w = panel->window()) w->move(QCursor::pos() - QPoint(60, -184));
    (void)panel->showModal();
    if (panel->returnCode() != 1) return;
    // Stays empty when the panel is accepted without a date, and setDateDefault() is then called
    // with no date. A return code other than 1 leaves the definition unchanged.
    std::optional<CBUserDefinedFieldDefinition::DayMonthYear> chosen;
    if (const auto& date = panel->date()) chosen = {{date->day(), date->month(), date->year()}};
    designer_->setDateDefault(row, chosen);
    d->modified = true;
    reloadTable(row);
}

void CBUserDefinedFieldsWindowController::okClicked() {
    // A refusal by the designer keeps the window open. The flag goes up before commitWindow(), so
    // that a close event it causes passes CloseGuard without a question.
    if (!designer_->okClicked()) return;
    closingAnswered_ = true;
    commitWindow();
}

// CloseGuard also calls this for a close without changes. The save result is not used, so a failed
// save does not hold back that close.
void CBUserDefinedFieldsWindowController::commitEdits() {
    QtWindowController::commitEdits();
    if (CBDocument* document = rootDocument()) (void)CBFailureAlerts::saveDocument(*document);
}

void CBUserDefinedFieldsWindowController::cancelWindow() {
    // The question comes before the flag: raised earlier, the flag would outlast a declined
    // cancel, and the close button would then skip its own question.
    if (!designer_->shouldCancel()) return;
    closingAnswered_ = true;
    QtWindowController::cancelWindow();
}

}  // namespace trovex::ui
