/*
 * Lets cells of the main list be edited in place while a mode is on. A checkable action switches
 * the mode, and an event filter on the list's viewport then passes left clicks to editCell, which
 * asks CBListEditing whether the cell takes a text editor, a toggle, a date panel or a checkbox
 * panel. New values go back through CBListEditing, after which the row is refreshed and the host
 * told. The CBListEditing object is made anew for each document, and without one the mode reads as
 * 0. The open text editor is tracked in editor_ and editedIndex_, which are set and cleared
 * together.
 */
#include "ui/browse/CBListEditController.h"

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QMouseEvent>
#include <QStyledItemDelegate>
#include <QTreeView>

#include "core/browse/CBFolderDrop.h"
#include "core/browse/CBListEditing.h"
#include "core/document/CBApplicationDelegate.h"
#include "core/document/CBDocument.h"
#include "core/document/CBFailureAlerts.h"
#include "core/registry/CBRegistries.h"
#include "core/support/CBDebugger.h"
#include "core/support/CBMessageService.h"
#include "platform/store/ManagedObject.h"
#include "ui/browse/CBItemListModel.h"
#include "ui/browse/CBMainListCells.h"
#include "ui/editing/CBAutocompleteTextField.h"
#include "ui/editing/CBCalendarPopupController.h"
#include "ui/editing/CBCheckboxTablePopupController.h"

namespace trovex::ui {

namespace {
using Colour = CBListEditing::CellColour;
}

// Grays the cells that cannot be edited while the mode is on.
class CBListEditController::ColourDelegate : public CBMainListCells {
public:
    ColourDelegate(CBListEditController& owner, QObject* parent)
        : CBMainListCells(*owner.model_, parent), owner_(owner) {}

protected:
    // Runs for each cell painted and reads the editing state afresh from the owner, so a change of
    // mode or document needs only a repaint and no new delegate. With the mode off, the base
    // class's look stands.
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        CBMainListCells::initStyleOption(option, index);
        CBListEditing* editing = owner_.editing();
        if (!editing || editing->editingListMode() == 0) return;
        const auto& columns = owner_.model_->columns();
        platform::ObjectPtr row = owner_.model_->objectAt(index);
        if (!row || index.column() < 0 || index.column() >= static_cast<int>(columns.size())) return;
        const CBTableColumnMetadata& column = columns[static_cast<size_t>(index.column())].metadata;
        // A switch shows as a check box while the mode is on.
        if (column.editableInList == CBRegistries::switchString() &&
            dynamic_cast<platform::ManagedObject*>(row.get())) {
            option->features |= QStyleOptionViewItem::HasCheckIndicator;
            // The value is read through the column's binding key path, or through its key when it
            // has none; any number other than 0 shows as ticked.
            bool on = row->valueForKeyPath(column.columnBindingKeyPath.value_or(column.columnKey)).integerValue() != 0;
            option->checkState = on ? Qt::Checked : Qt::Unchecked;
            // The text and icon that the base class filled in are removed, so that the check box
            // stands alone in the cell.
            option->text.clear();
            option->icon = QIcon();
            option->features &= ~QStyleOptionViewItem::HasDecoration;
        }
        // This also runs for a switch just turned into a check box, so its cell can be gray as
        // well. FolderGray differs from Gray by its background.
        switch (editing->cellColour(column, *row)) {
            case Colour::Normal: break;
            case Colour::Gray: option->palette.setColor(QPalette::Text, Qt::gray); break;
            case Colour::FolderGray:
                option->backgroundBrush = QColor(0xe6, 0xe6, 0xe6);
                option->palette.setColor(QPalette::Text, Qt::gray);
                break;
        }
    }

private:
    CBListEditController& owner_;
};

// The model is stored in the initializer list before the delegate is made, because the delegate's
// constructor reads it through the owner.
CBListEditController::CBListEditController(QTreeView* list, CBItemListModel* model, CBApplicationDelegate& delegate,
                                           Host host, QObject* parent)
    : QObject(parent), list_(list), model_(model), delegate_(delegate), host_(std::move(host)) {
    action_ = new QAction(QString::fromStdString(CBListEditing::buttonTitle(0)), this);
    action_->setObjectName(QStringLiteral("editInListButton"));
    action_->setCheckable(true);
    // Listens to triggered and not toggled: setChecked in updateAction does not emit triggered, so
    // showing the mode cannot switch it again.
    connect(action_, &QAction::triggered, this, [this](bool on) { setEditingListMode(on ? 1 : 0); });
    // A view does not take ownership of its delegate, so the list is given as its parent.
    list_->setItemDelegate(new ColourDelegate(*this, list_));
    // Mouse presses on an item view arrive at its viewport, so the filter goes there and not on
    // the list.
    viewport_ = list_->viewport();
    viewport_->installEventFilter(this);
    updateAction();
}

CBListEditController::~CBListEditController() = default;

// Starts over with the host's current document. An open text editor is closed without storing its
// text, before the editing object it would write through is destroyed. With no document, editing_
// stays null and the action is disabled.
void CBListEditController::documentChanged() {
    closeTextEditor(false);
    editing_.reset();
    if (std::shared_ptr<CBDocument> document = host_.document ? host_.document() : nullptr) {
        CBListEditing::Hooks hooks;
        hooks.blockAutoSync = host_.blockAutoSync;
        hooks.unblockAutoSync = host_.unblockAutoSync;
        // The document is asked for at each save and not captured, so the hook holds no reference
        // to it. If none is open by then, nothing is saved.
        hooks.save = [this] {
            std::shared_ptr<CBDocument> open = host_.document ? host_.document() : nullptr;
            if (!open) return;
            // A refusal is told once: the document's save after a refused context save meets the same one.
            const bool contextSaved = CBFolderDrop::saveMainContext(*open);
            CBDocumentError error;
            if (!open->saveDocument(&error)) {
                CB_DEBUG("The database could not be saved: " + error.message);
                if (contextSaved) CBFailureAlerts::tellSaveFailure(error);
            }
        };
        editing_ = std::make_unique<CBListEditing>(*document, delegate_, std::move(hooks));
    }
    updateAction();
}

// Unlike documentChanged, this first tries to store the open cell's text and then switches the
// mode off while the editing object still exists.
void CBListEditController::tearDown() {
    closeTextEditor(true);
    if (editing_) editing_->setEditingListMode(0);
    editing_.reset();
    updateAction();
}

int64_t CBListEditController::editingListMode() const { return editing_ ? editing_->editingListMode() : 0; }

// Switches the mode for the action and other callers. On leaving, the steps depend on their order:
// end the open cell, note the selection, switch the mode, then rebuild the list with the noted
// selection.
void CBListEditController::setEditingListMode(int64_t mode) {
    // A click has already changed the action's tick; without an editing object, updateAction takes
    // it back.
    if (!editing_) {
        updateAction();
        return;
    }
    // Leaving ends the edit in progress first, so its text is stored before the save.
    if (mode == 0) closeTextEditor(true);
    std::shared_ptr<CBDocument> document = host_.document ? host_.document() : nullptr;
    // The selection is kept as objects and not as indexes, which would not outlive the rebuild. It
    // is read before the mode changes.
    std::vector<platform::ObjectPtr> selected;
    for (const QModelIndex& index : list_->selectionModel()->selectedRows())
        if (platform::ObjectPtr object = model_->objectAt(index)) selected.push_back(object);
    // A false result ends the call here: there is no repaint, no selection to restore and no
    // reload.
    if (!editing_->setEditingListMode(mode)) return;
    updateAction();
    list_->viewport()->update();
    if (mode == 0 && document) {
        // The selection survives the rebuild.
        auto& keep = document->lastCollectiblesToSelect();
        keep.insert(keep.end(), selected.begin(), selected.end());
        if (host_.reloadOutlineView) host_.reloadOutlineView();
    }
}

// Leaves the mode as setEditingListMode(0) does, but neither hands over the selection nor reloads
// the outline; the list is only repainted.
void CBListEditController::leaveModeForCommand() {
    closeTextEditor(true);
    if (!editing_ || !editing_->setEditingListMode(0)) return;
    updateAction();
    list_->viewport()->update();
}

// Derives the whole action from the current mode, so it can be called after any change. It is
// disabled without an editing object, and its title follows the mode.
void CBListEditController::updateAction() {
    int64_t mode = editingListMode();
    action_->setEnabled(editing_ != nullptr);
    action_->setChecked(mode != 0);
    action_->setText(QString::fromStdString(CBListEditing::buttonTitle(mode)));
}

// Acts on presses only while the mode is on. Returning true swallows the press; other buttons,
// clicks beside the rows and cells that editCell turns down go on to the list as usual.
bool CBListEditController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == viewport_ && event->type() == QEvent::MouseButtonPress && editingListMode() != 0) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        QModelIndex index = list_->indexAt(mouse->position().toPoint());
        if (mouse->button() == Qt::LeftButton && index.isValid()) {
            // The cell edited before is ended first, as only one editor is tracked.
            closeTextEditor(true);
            // A text its cell refused keeps that cell editing: the click goes no further.
            if (editor_) return true;
            // A swallowed press never reaches the list's own handling, so the clicked row is
            // selected here before its cell is edited.
            list_->selectionModel()->setCurrentIndex(index,
                                                     QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            if (editCell(index, mouse->globalPosition().toPoint())) return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

// Returns true when the cell took the click, and false when there is nothing to edit: no editing
// object, an index outside the columns, a row without an object, or a refusal. A toggle is written
// at once, while the panels block until they are closed. The mouse position is global and serves
// only to place the panels.
bool CBListEditController::editCell(const QModelIndex& index, QPoint mouse) {
    if (!editing_ || !index.isValid()) return false;
    const auto& columns = model_->columns();
    if (index.column() >= static_cast<int>(columns.size())) return false;
    const CBItemListModel::Column& column = columns[static_cast<size_t>(index.column())];
    platform::ObjectPtr row = model_->objectAt(index);
    if (!row) return false;
    switch (editing_->shouldEditCell(column.metadata, column.header.toStdString(), *row)) {
        case CBListEditing::EditAction::Refuse: return false;
        case CBListEditing::EditAction::Text: openTextEditor(index); return true;
        case CBListEditing::EditAction::Toggle:
            editing_->toggleSwitch(column.metadata, *row);
            refresh(index);
            return true;
        case CBListEditing::EditAction::DatePanel: runDatePanel(index, mouse); return true;
        case CBListEditing::EditAction::CheckboxTablePanel: runCheckboxTablePanel(index, mouse); return true;
    }
    return false;
}

// Lays a text field over the cell. An earlier editor has to be closed beforehand, as eventFilter
// does, because editor_ and editedIndex_ are overwritten here.
void CBListEditController::openTextEditor(const QModelIndex& index) {
    const CBItemListModel::Column column = model_->columns()[static_cast<size_t>(index.column())];
    // Stored as a persistent index, which follows its row when the model moves rows and turns
    // invalid when the row is removed.
    editedIndex_ = index;
    auto* editor = new CBAutocompleteTextField(false, list_->viewport());
    editor->setObjectName(QStringLiteral("listCellEditor"));
    editor_ = editor;
    QString text = index.data(Qt::DisplayRole).toString();
    editor->setText(text);
    // The shown text is kept as the old text too; closeTextEditor compares the two to tell whether
    // anything was typed.
    editor->setOldText(text);
    editor->setGeometry(list_->visualRect(index));
    // The column's metadata is copied into the callback, and editing_ is checked at each call
    // because it can be reset while the field still exists.
    editor->setCompletions([this, metadata = column.metadata](const QString& partial) {
        QStringList entries;
        if (editing_)
            for (const std::string& entry : editing_->completions(metadata, partial.toStdString()))
                entries << QString::fromStdString(entry);
        return entries;
    });
    editor->setEditEnded([this](bool commit) {
        // Ends after the key or focus event that asked for it has been handled.
        QMetaObject::invokeMethod(
            this, [this, commit] { closeTextEditor(commit); }, Qt::QueuedConnection);
    });
    editor->show();
    editor->setFocus();
    editor->selectAll();
}

bool CBListEditController::focusOpenCell() {
    if (!editor_ || !editor_->isVisible()) return false;
    editor_->setFocus(Qt::OtherFocusReason);
    editor_->selectAll();
    return true;
}

// Ends the open cell, storing its text when commit is true. A refusal leaves the cell open, so
// callers that need it closed look at editor_ afterwards. Without an open editor it does nothing,
// which makes repeated calls harmless.
void CBListEditController::closeTextEditor(bool commit) {
    if (!editor_) return;
    QPointer<CBAutocompleteTextField> editor = editor_;
    // Both members are cleared before anything else runs, so a nested call, such as one caused by
    // a change of focus, returns at the first check. The two refusal branches put them back.
    editor_ = nullptr;
    QModelIndex index = editedIndex_;
    editedIndex_ = QPersistentModelIndex();
    // If the row has gone or its column no longer exists, the text is dropped and the editor
    // simply closes.
    if (commit && editing_ && index.isValid() && index.column() < static_cast<int>(model_->columns().size())) {
        const CBTableColumnMetadata& column = model_->columns()[static_cast<size_t>(index.column())].metadata;
        std::string text = editor->text().toStdString();
        platform::ObjectPtr row = model_->objectAt(index);
        // This check is made on unchanged text as well, whereas refusalOf below is asked only
        // about typed text.
        if (row && !editing_->shouldEndEditing(column, text)) {
            // A blank title is refused: editing goes on.
            editor_ = editor;
            editedIndex_ = index;
            editor->setFocus();
            editor->resumeEditing();
            return;
        }
        // Only typed text is checked: a cell left as it was shown ("95 mins") changes nothing and says nothing.
        const bool typed = editor->text() != editor->oldText();
        if (std::optional<std::string> refusal =
                row && typed ? editing_->refusalOf(column, *row, text) : std::nullopt) {
            // A value the item cannot keep is refused in its cell, the column named: editing goes on.
            CBAlert alert;
            alert.message =
                model_->columns()[static_cast<size_t>(index.column())].header.toStdString() + ": " + *refusal;
            alert.buttons = {"OK"};
            (void)CBMessageService::shared().runAlert(alert);
            editor_ = editor;
            editedIndex_ = index;
            (void)focusOpenCell();
            editor->resumeEditing();
            return;
        }
        // A cell left as it was shown writes nothing: its text may round what is stored ("$12.35" for 12.346).
        if (row && typed) editing_->commitText(column, *row, text);
        refresh(index);
    }
    // The field is hidden now but deleted later from the event loop, since one of its own events
    // may still be in progress.
    editor->hide();
    editor->deleteLater();
    list_->setFocus();
}

// Shows the calendar beside the click and writes the chosen day. The column is copied, not
// referenced, because the modal panel runs an event loop in which the model's columns may change.
void CBListEditController::runDatePanel(const QModelIndex& index, QPoint mouse) {
    const CBTableColumnMetadata column = model_->columns()[static_cast<size_t>(index.column())].metadata;
    platform::ObjectPtr row = model_->objectAt(index);
    std::shared_ptr<CBDocument> document = host_.document ? host_.document() : nullptr;
    if (!row || !document) return;
    auto popup = CBWindowController::modalWindowWithSubClass<CBCalendarPopupController>();
    popup->setRootDocument(document.get());
    popup->setClearHidden(false);
    // A cell without a date leaves the popup with the date it starts with.
    if (auto date = editing_->panelDate(column, *row)) popup->setDate(QDate(date->year, date->month, date->day));
    QWidget* window = popup->window();
    // The size is settled first, because the panel's position is worked out from its height.
    window->adjustSize();
    auto origin = CBListEditing::datePanelOrigin({double(mouse.x()), double(mouse.y())}, window->height());
    window->move(int(origin.x), int(origin.y));
    popup->showModal();
    // Only return code 1 writes anything. The editing object is checked again, as it may have been
    // reset while the panel was open.
    if (popup->returnCode() == 1 && editing_) {
        // Accepting with no date, or an invalid one, leaves this empty, and commitDate is still
        // called with the empty value.
        std::optional<CBListEditing::CivilDate> chosen;
        if (popup->date() && popup->date()->isValid())
            chosen = CBListEditing::CivilDate{popup->date()->year(), popup->date()->month(), popup->date()->day()};
        editing_->commitDate(column, *row, chosen);
        refresh(index);
    }
}

// Shows the column's possible values with their ticks and writes the changed set back. As with the
// date panel, the column is copied because the panel runs its own event loop.
void CBListEditController::runCheckboxTablePanel(const QModelIndex& index, QPoint mouse) {
    const CBItemListModel::Column column = model_->columns()[static_cast<size_t>(index.column())];
    platform::ObjectPtr row = model_->objectAt(index);
    std::shared_ptr<CBDocument> document = host_.document ? host_.document() : nullptr;
    if (!row || !document) return;
    std::vector<CBListEditing::CheckboxEntry> entries = editing_->checkboxEntries(column.metadata, *row);
    auto popup = CBWindowController::modalWindowWithSubClass<CBCheckboxTablePopupController>();
    popup->setRootDocument(document.get());
    std::vector<CBCheckboxTablePopupController::Row> rows;
    // The rows go in the order of the entries, since the ticks are matched up again by position.
    for (const auto& entry : entries) rows.push_back({entry.name, entry.ticked});
    popup->setDataSource(std::move(rows));
    popup->setTitle(column.header.toStdString());
    QWidget* window = popup->window();
    QWidget* main = list_->window();
    // The main window's right edge is passed along with the click and the panel's height, so the
    // position can take that edge into account.
    double rightEdge = main->frameGeometry().right();
    auto origin =
        CBListEditing::checkboxPanelOrigin({double(mouse.x()), double(mouse.y())}, rightEdge, window->height());
    window->move(int(origin.x), int(origin.y));
    popup->showModal();
    if (popup->returnCode() == 1 && editing_) {
        const auto& ticked = popup->dataSource();
        // Only the ticks are copied back; the entries keep everything else they came with. The
        // double bound stops at the shorter list if the two differ in length.
        for (size_t i = 0; i < entries.size() && i < ticked.size(); ++i) entries[i].ticked = ticked[i].ticked;
        editing_->commitCheckboxTable(column.metadata, *row, entries);
        refresh(index);
    }
}

// Called after each write from a cell. The whole viewport is repainted besides the row, and the
// host is told last, when the model is already up to date.
void CBListEditController::refresh(const QModelIndex& index) {
    model_->refreshRow(index);
    list_->viewport()->update();
    if (host_.rowChanged) host_.rowChanged();
}

}  // namespace trovex::ui
