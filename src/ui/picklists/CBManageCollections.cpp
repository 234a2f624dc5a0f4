/*
 * Runs the modal manager for a document's collections: a list whose rows can be dragged, renamed
 * and removed, with one sheet that asks for a title and one that asks what becomes of a collection
 * being removed. The table is only a view: actions go to CBManageCollectionsModel, and
 * reloadTable() then rebuilds the rows from it. manageCollections() sets the order: document set,
 * window loaded, list filled, dialog run, main window refreshed. Row buttons and the Delete key
 * both act on the selected row, so the selection is what the table and the actions share.
 */
#include "ui/picklists/CBManageCollections.h"

#include <QApplication>
#include <QButtonGroup>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/browse/CBMainWindowCore.h"
#include "core/document/CBDocument.h"
#include "core/document/CBSubsystemSeams.h"
#include "ui/SharedIcons.h"
#include "ui/browse/CBLayoutWindowController.h"

namespace trovex::ui {

namespace {

enum CollectionsColumn { kGrip, kEdit, kDelete, kTitle, kColumnCount };

// An icon whose resource yields no image reports no sizes, and the style's standard pixmap then
// takes its place.
QIcon resourceIcon(const char* name, QStyle::StandardPixmap fallback) {
    QIcon icon = SharedIcons::resource(name);
    return icon.availableSizes().isEmpty() ? SharedIcons::standard(fallback) : icon;
}

}  // namespace

void CBCollectionsTableView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete) {
        if (deletePressed) deletePressed();
        return;
    }
    QTableWidget::keyPressEvent(event);
}

void CBCollectionsTableView::dropEvent(QDropEvent* event) {
    // Only rows of this table are taken, and they are moved by the manager, not by the view.
    if (event->source() != this) {
        event->ignore();
        return;
    }
    int from = currentRow();
    QModelIndex at = indexAt(event->position().toPoint());
    // This is an insertion point, not a row to replace. With 4 rows, a drop on the upper half of
    // row 1 gives 1, on its lower half 2, and in the empty area below the last row 4.
    int row = at.isValid() ? at.row() : rowCount();
    if (at.isValid() && event->position().y() > visualRect(at).center().y()) ++row;
    // Qt's item view removes the dragged rows itself when a drag ends as a move. Accepting the
    // event but reporting IgnoreAction prevents that, so only the callback changes the table.
    event->setDropAction(Qt::IgnoreAction);
    event->accept();
    if (from >= 0 && rowDropped) rowDropped(from, row);
}

void CBManageCollections::manageCollections(CBDocument& document) {
    auto* mainWindow = dynamic_cast<CBLayoutWindowController*>(applicationMainWindow());
    // The shown collection is remembered by its hash, not by a pointer or tab position, since
    // collections can be removed or reordered while the dialog runs.
    std::string hash;
    if (const auto& current = CBSubsystemSeams::shared().currentCollection)
        if (platform::ManagedObjectPtr collection = current())
            hash = collection->valueForKey("connectHash").stringValue();
    auto manager = CBWindowController::modalWindowWithSubClass<CBManageCollections>();
    manager->setRootDocument(&document);
    // The table exists once the window is loaded; the list fills it.
    manager->loadWindow();
    manager->initCollections();
    manager->centerOnMainWindow();
    (void)manager->showModal();
    // A main window of another class, without a core or showing some other document has nothing to
    // refresh here.
    if (!mainWindow || !mainWindow->core() || &mainWindow->core()->document != &document) return;
    CBCollectionTabs& tabs = mainWindow->core()->collectionTabs;
    tabs.selectCollectionWithConnectHash(hash);
    tabs.updateMoveToCollectionMenu();
    tabs.updateCollectionsMenu();
    if (const auto& reload = CBSubsystemSeams::shared().reloadOutlineView) reload();
}

// The model is created on the first call and kept for later ones, so a root document has to be set
// beforehand. Without one there is no model: the actions return early, and model() must not be
// called.
void CBManageCollections::initCollections() {
    if (!model_ && rootDocument()) model_ = std::make_unique<CBManageCollectionsModel>(*rootDocument());
    if (model_) model_->initCollections();
    reloadTable();
}

QWidget* CBManageCollections::buildWindow() {
    auto* w = new QWidget(nullptr, Qt::Dialog);
    w->setObjectName(QStringLiteral("manageCollectionsWindow"));
    w->setWindowTitle(QStringLiteral("Manage Collections"));
    auto* layout = new QVBoxLayout(w);
    collectionsTable_ = new CBCollectionsTableView(0, kColumnCount, w);
    collectionsTable_->setObjectName(QStringLiteral("collectionsTable"));
    collectionsTable_->horizontalHeader()->hide();
    collectionsTable_->verticalHeader()->hide();
    collectionsTable_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    collectionsTable_->setSelectionBehavior(QAbstractItemView::SelectRows);
    collectionsTable_->setSelectionMode(QAbstractItemView::SingleSelection);
    collectionsTable_->setDragDropMode(QAbstractItemView::InternalMove);
    collectionsTable_->setDragEnabled(true);
    collectionsTable_->setShowGrid(false);
    for (int column : {kGrip, kEdit, kDelete}) collectionsTable_->setColumnWidth(column, 28);
    collectionsTable_->horizontalHeader()->setSectionResizeMode(kTitle, QHeaderView::Stretch);
    collectionsTable_->setMinimumSize(360, 260);
    collectionsTable_->deletePressed = [this] { removeCollection(); };
    // The model moves the collection and the table is then rebuilt from it, which also renews the
    // row numbers held by the row buttons.
    collectionsTable_->rowDropped = [this](int from, int row) {
        if (!model_) return;
        model_->dropRow(from, row);
        reloadTable();
    };
    layout->addWidget(collectionsTable_);

    auto* buttons = new QHBoxLayout;
    auto* add = new QPushButton(QStringLiteral("Add Collection"), w);
    add->setObjectName(QStringLiteral("addCollection"));
    buttons->addWidget(add);
    buttons->addStretch(1);
    auto* ok = new QPushButton(QStringLiteral("OK"), w);
    ok->setObjectName(QStringLiteral("OKWindow"));
    ok->setDefault(true);
    buttons->addWidget(ok);
    layout->addLayout(buttons);
    QObject::connect(add, &QPushButton::clicked, context(), [this] { addCollection(); });
    // Everything is saved already: OK only closes.
    QObject::connect(ok, &QPushButton::clicked, context(), [this] { commitWindow(); });
    // Both sheets are built once, as children of the window, and reused for each question, so the
    // show methods have to reset their fields every time.
    buildRenamePanel(w);
    buildRemovePanel(w);
    return w;
}

void CBManageCollections::buildRenamePanel(QWidget* parent) {
    renamePanel_ = new QDialog(parent, Qt::Sheet);
    renamePanel_->setObjectName(QStringLiteral("renamePanel"));
    renamePanel_->setWindowModality(Qt::WindowModal);
    auto* layout = new QVBoxLayout(renamePanel_);
    renamePanelLabel_ = new QLabel(renamePanel_);
    renamePanelLabel_->setTextFormat(Qt::PlainText);
    collectionTitle_ = new QLineEdit(renamePanel_);
    collectionTitle_->setObjectName(QStringLiteral("collectionTitle"));
    collectionTitle_->setMinimumWidth(260);
    auto* buttons = new QHBoxLayout;
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), renamePanel_);
    renamePanelOkButton_ = new QPushButton(QStringLiteral("OK"), renamePanel_);
    renamePanelOkButton_->setObjectName(QStringLiteral("renamePanelOkButton"));
    renamePanelOkButton_->setDefault(true);
    buttons->addStretch(1);
    buttons->addWidget(cancel);
    buttons->addWidget(renamePanelOkButton_);
    layout->addWidget(renamePanelLabel_);
    layout->addWidget(collectionTitle_);
    layout->addLayout(buttons);
    // The button follows the text, so an empty title cannot be accepted, either by a click or by
    // Enter on the default button.
    QObject::connect(collectionTitle_, &QLineEdit::textChanged, renamePanel_,
                     [this](const QString& text) { renamePanelOkButton_->setEnabled(!text.isEmpty()); });
    QObject::connect(renamePanelOkButton_, &QPushButton::clicked, renamePanel_, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, renamePanel_, &QDialog::reject);
}

void CBManageCollections::buildRemovePanel(QWidget* parent) {
    removePanel_ = new QDialog(parent, Qt::Sheet);
    removePanel_->setObjectName(QStringLiteral("removePanel"));
    removePanel_->setWindowModality(Qt::WindowModal);
    auto* layout = new QVBoxLayout(removePanel_);
    removeQuestionLabel_ = new QLabel(removePanel_);
    removeQuestionLabel_->setTextFormat(Qt::PlainText);
    removeQuestionLabel_->setObjectName(QStringLiteral("renamePanelQuestionLabel"));
    removeDoWhatRemoveAll_ = new QRadioButton(removePanel_);
    removeDoWhatRemoveAll_->setObjectName(QStringLiteral("removeDoWhatRemoveAll"));
    removeDoWhatMoveTo_ = new QRadioButton(removePanel_);
    removeDoWhatMoveTo_->setObjectName(QStringLiteral("removeDoWhatMoveTo"));
    moveToCollectionsComboBox_ = new QComboBox(removePanel_);
    moveToCollectionsComboBox_->setObjectName(QStringLiteral("moveToCollectionsComboBox"));
    auto* moveRow = new QHBoxLayout;
    moveRow->addWidget(removeDoWhatMoveTo_);
    moveRow->addWidget(moveToCollectionsComboBox_, 1);
    auto* buttons = new QHBoxLayout;
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), removePanel_);
    auto* ok = new QPushButton(QStringLiteral("OK"), removePanel_);
    ok->setObjectName(QStringLiteral("removePanelOK"));
    ok->setDefault(true);
    buttons->addStretch(1);
    buttons->addWidget(cancel);
    buttons->addWidget(ok);
    layout->addWidget(removeQuestionLabel_);
    layout->addWidget(removeDoWhatRemoveAll_);
    layout->addLayout(moveRow);
    layout->addLayout(buttons);
    // activated is sent for a choice by the user, not for a change by code, so picking a target
    // selects the move option while the reset in showRemovePanel() leaves it alone.
    QObject::connect(moveToCollectionsComboBox_, &QComboBox::activated, removePanel_,
                     [this] { removeDoWhatMoveTo_->setChecked(true); });
    QObject::connect(ok, &QPushButton::clicked, removePanel_, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, removePanel_, &QDialog::reject);
}

void CBManageCollections::reloadTable() {
    if (!collectionsTable_ || !model_) return;
    const auto& collections = model_->collectionsArray();
    // The rows' buttons go with their rows at once, not when the event loop deletes them later.
    for (QWidget* button : collectionsTable_->findChildren<QToolButton*>()) button->hide();
    // Going through zero rows drops the old items, buttons and selection together, so nothing of
    // the earlier list survives into the new one.
    collectionsTable_->setRowCount(0);
    collectionsTable_->setRowCount(static_cast<int>(collections.size()));
    for (int row = 0; row < static_cast<int>(collections.size()); ++row) {
        auto* grip = new QTableWidgetItem(resourceIcon("drag-icon.png", QStyle::SP_ArrowUp), QString());
        grip->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled);
        collectionsTable_->setItem(row, kGrip, grip);
        for (int column : {kEdit, kDelete}) {
            auto* button = new QToolButton(collectionsTable_);
            button->setAutoRaise(true);
            bool edit = column == kEdit;
            button->setObjectName(edit ? QStringLiteral("edit_icon") : QStringLiteral("delete_icon"));
            // Icons alone: named for a screen reader by what they do to the row's collection.
            button->setAccessibleName(edit ? QStringLiteral("Edit Collection Name")
                                           : QStringLiteral("Remove Collection"));
            button->setIcon(edit ? resourceIcon("Edit-Pencil.png", QStyle::SP_FileDialogDetailedView)
                                 : resourceIcon("Remove-LIGHT-SKIN-.png", QStyle::SP_TrashIcon));
            // The captured number is the row's position at this build, and it stays right because
            // a change to the list leads to another rebuild. The row is selected first because
            // both actions read selectedRow().
            QObject::connect(button, &QToolButton::clicked, context(), [this, row, edit] {
                collectionsTable_->selectRow(row);
                edit ? editCollectionName() : removeCollection();
            });
            collectionsTable_->setCellWidget(row, column, button);
        }
        auto* title = new QTableWidgetItem(QString::fromStdString(model_->titleForRow(row)));
        title->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled);
        collectionsTable_->setItem(row, kTitle, title);
    }
}

// Gives -1 when the table is gone or no row is selected; the callers pass that on to the model
// unchanged.
int CBManageCollections::selectedRow() const {
    if (!collectionsTable_) return -1;
    QModelIndexList rows = collectionsTable_->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.front().row();
}

// The collection is in the model and the table before its title is asked for, so cancelling the
// sheet leaves it in place with the title it was made with.
void CBManageCollections::addCollection() {
    if (!model_) return;
    auto made = model_->addCollection();
    reloadTable();
    if (made) showRenamePanel(made, QStringLiteral("New Collection"));
}

void CBManageCollections::editCollectionName() {
    if (!model_) return;
    if (auto collection = model_->collectionAt(selectedRow()))
        showRenamePanel(collection, QStringLiteral("Rename Collection"));
}

void CBManageCollections::showRenamePanel(const CBManageCollectionsModel::CollectionPtr& collection,
                                          const QString& title) {
    renamePanel_->setWindowTitle(title);
    renamePanelLabel_->setText(title);
    collectionTitle_->setText(QString::fromStdString(collection->title()));
    collectionTitle_->selectAll();
    // Set by hand as well, since textChanged is not sent when the text stays the same: on a first
    // opening with an empty title the field goes from empty to empty, and the button would stay
    // enabled.
    renamePanelOkButton_->setEnabled(!collectionTitle_->text().isEmpty());
    if (renamePanel_->exec() == QDialog::Accepted)
        (void)model_->renameCollection(*collection, collectionTitle_->text().toStdString());
    reloadTable();
}

// The model decides whether a question is needed. The sheet opens only for AskWhatToDo, and the
// table is reloaded after any outcome, a cancelled one included.
void CBManageCollections::removeCollection() {
    if (!model_) return;
    if (model_->removeCollection(selectedRow()) == CBManageCollectionsModel::RemoveStep::AskWhatToDo) showRemovePanel();
    reloadTable();
}

void CBManageCollections::showRemovePanel() {
    moveToCollectionsComboBox_->clear();
    for (const std::string& title : model_->moveTargetTitles())
        moveToCollectionsComboBox_->addItem(QString::fromStdString(title));
    // Qt makes the first entry added to an empty combo box current. Going back to -1 leaves the
    // target open until the user picks one.
    moveToCollectionsComboBox_->setCurrentIndex(-1);
    removeDoWhatRemoveAll_->setChecked(true);
    removeQuestionLabel_->setText(QString::fromStdString(model_->removeQuestion()));
    removeDoWhatRemoveAll_->setText(QString::fromStdString(model_->removeAllTitle()));
    removeDoWhatMoveTo_->setText(QString::fromStdString(model_->moveAllTitle()));
    // The index follows the order of moveTargetTitles(), in which the entries were added, and is
    // -1 while none has been picked. The model hears of a cancel as well as of an OK, so the
    // question it raised is answered either way.
    if (removePanel_->exec() == QDialog::Accepted)
        (void)model_->removePanelOK(removeDoWhatRemoveAll_->isChecked(), moveToCollectionsComboBox_->currentIndex());
    else
        model_->removePanelCancel();
}

}  // namespace trovex::ui
