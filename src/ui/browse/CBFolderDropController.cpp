/*
 * Carries items from the list to a folder by drag and drop, working as an event filter on the
 * viewports of the list and the panel. A left press followed by enough movement starts the drag:
 * the selected rows and their source folder are kept here, and Qt gets only an empty marker type.
 * While the drag runs, its events come back through the same filter, which looks up the folder
 * under the pointer, shows it in the panel and accepts or refuses. A drop ends in accept(), which
 * saves first and only then has the host rebuild the tree.
 */
#include "ui/browse/CBFolderDropController.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QItemSelectionModel>
#include <QMimeData>
#include <QMouseEvent>
#include <QTreeView>

#include "core/browse/CBFolderDrop.h"
#include "core/browse/CBFolderRow.h"
#include "core/document/CBApplicationDelegate.h"
#include "core/document/CBDocument.h"
#include "core/model/CBFolder.h"
#include "platform/UserDefaults.h"
#include "ui/browse/CBFolderPanelModel.h"
#include "ui/browse/CBItemListModel.h"

namespace trovex::ui {

namespace {
const QString kPboardType = QString::fromLatin1(CBFolderDrop::kMainViewPboardType);
}

CBFolderDropController::CBFolderDropController(QTreeView* list, CBItemListModel* listModel, QTreeView* panel,
                                               CBFolderPanelModel* panelModel, CBApplicationDelegate& delegate,
                                               Host host, QObject* parent)
    : QObject(parent),
      list_(list),
      listModel_(listModel),
      panel_(panel),
      panelModel_(panelModel),
      delegate_(delegate),
      host_(std::move(host)) {
    // Item views get their mouse and drag events on the viewport, not on the view itself, so the
    // filter sits there and later compares these pointers.
    listViewport_ = list_->viewport();
    panelViewport_ = panel_->viewport();
    for (QTreeView* view : {list_, panel_}) {
        view->setAcceptDrops(true);
        view->viewport()->setAcceptDrops(true);
        view->viewport()->installEventFilter(this);
    }
}

// Must run before a drop can do anything, since a drop reads its rows from draggedItems_. Clearing
// first discards the rows of an earlier drag that was cancelled or refused.
void CBFolderDropController::beginDrag() {
    draggedItems_.clear();
    draggedFrom_ = host_.currentFolder ? host_.currentFolder() : nullptr;
    // selectedRows() gives one index per row, so an item is not taken once for each column.
    QModelIndexList rows = list_->selectionModel()->selectedRows();
    for (const QModelIndex& index : rows)
        if (platform::ObjectPtr object = listModel_->objectAt(index)) draggedItems_.push_back(object);
    // The source is the folder holding the last dragged row (a folder row of the list, else the folder shown).
    if (!rows.isEmpty())
        if (auto parent = std::dynamic_pointer_cast<CBFolderRow>(listModel_->objectAt(rows.back().parent())))
            draggedFrom_ = parent->folder();
}

void CBFolderDropController::startDrag() {
    beginDrag();
    if (draggedItems_.empty()) return;
    auto* drag = new QDrag(list_);
    auto* data = new QMimeData;
    data->setData(kPboardType, QByteArray());
    drag->setMimeData(data);
    // exec() returns only when the drag is over. The drop is therefore handled by eventFilter(),
    // with draggedItems_ still filled, before this call comes back.
    drag->exec(Qt::MoveAction | Qt::CopyAction | Qt::LinkAction, Qt::MoveAction);
}

CBFolder* CBFolderDropController::panelTarget(QPoint position) const {
    // A position below the last row gives an invalid index, hence no folder and no drop.
    CBFolder* folder = panelModel_->folderAt(panel_->indexAt(position));
    // The root takes no drop.
    return folder && folder->parentFolder() ? folder : nullptr;
}

CBFolder* CBFolderDropController::listTarget(QPoint position) const {
    return listModel_->folderAt(list_->indexAt(position));
}

bool CBFolderDropController::dropOnPanel(QPoint position) {
    CBFolder* target = panelTarget(position);
    // A panel drop names the folder shown as its source, while a list drop uses draggedFrom_,
    // which may be a folder row inside the list. The local pointer keeps the folder alive while
    // accept() has the tree rebuilt.
    CBFolder::Ptr source = host_.currentFolder ? host_.currentFolder() : nullptr;
    return target && accept(target, source.get());
}

bool CBFolderDropController::dropOnList(QPoint position) {
    CBFolder* target = listTarget(position);
    return target && accept(target, draggedFrom_.get());
}

bool CBFolderDropController::accept(CBFolder* target, CBFolder* source) {
    std::shared_ptr<CBDocument> document = host_.document ? host_.document() : nullptr;
    std::vector<platform::ObjectPtr> items = CBFolderDrop::approvedItems(draggedItems_);
    // Nothing has been changed yet at this point, so a refusal here leaves host and document as
    // they were.
    if (!document || items.empty()) return false;
    // The items go into the target: it is open after the rebuild, in the list as in the panel.
    if (host_.addExpandedFolder) host_.addExpandedFolder(target->Title());
    // Copied before the reload, because target is a raw pointer into the tree that the reload
    // replaces.
    std::string identifier = target->identifier();
    bool saved = CBFolderDrop::acceptDropToFolder(*document, items, target, source, delegate_.collectiblesName(),
                                                  [&] { return CBFolderDrop::saveMainContext(*document); });
    // Cleared whether or not the save worked, so one drag can be applied at most once.
    draggedItems_.clear();
    if (!saved) return false;
    // Appended rather than assigned, so entries already waiting to be selected are kept.
    auto& keep = document->lastCollectiblesToSelect();
    keep.insert(keep.end(), items.begin(), items.end());
    // The tree is rebuilt: the target is found again by its identifier.
    if (host_.reloadOutlineView) host_.reloadOutlineView();
    // A host without this callback counts as having more than one pane.
    bool onePane = host_.isOnePaneLayout && host_.isOnePaneLayout();
    if (platform::UserDefaults::standard().integerForKey("kPreferencesAfterEditing") == 1 && !onePane &&
        host_.selectFolder)
        host_.selectFolder(identifier);
    return true;
}

void CBFolderDropController::highlightPanelRow(const QModelIndex& row) {
    // Only the highlight moves: the panel's current folder, and with it the list, stay as they are.
    QItemSelectionModel* selection = panel_->selectionModel();
    // With no valid row the highlight falls back to the current index, which select() never moves;
    // that is how it finds its way home after a drag.
    const QModelIndex shown = row.isValid() ? row : selection->currentIndex();
    if (shown.isValid())
        selection->select(shown, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    else
        selection->clearSelection();
}

bool CBFolderDropController::eventFilter(QObject* watched, QEvent* event) {
    bool onList = watched == listViewport_;
    bool onPanel = watched == panelViewport_;
    if (!onList && !onPanel) return QObject::eventFilter(watched, event);
    switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            // The press is passed on, so the list updates its selection before a drag reads it.
            pressed_ = onList && mouse->button() == Qt::LeftButton;
            pressedAt_ = mouse->position().toPoint();
            break;
        }
        case QEvent::MouseButtonRelease: pressed_ = false; break;
        case QEvent::MouseMove: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            // The distance is horizontal plus vertical: with a start distance of 10, a move of 6
            // right and 4 down begins the drag.
            if (onList && pressed_ && (mouse->buttons() & Qt::LeftButton) &&
                (mouse->position().toPoint() - pressedAt_).manhattanLength() >= QApplication::startDragDistance()) {
                // Reset before the drag, which swallows the button's release; otherwise a later
                // move could still look like part of this press.
                pressed_ = false;
                startDrag();
                return true;
            }
            break;
        }
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both cases.
            auto* drag = static_cast<QDragMoveEvent*>(event);
            QPoint at = drag->position().toPoint();
            bool ok = drag->mimeData()->hasFormat(kPboardType) && (onList ? listTarget(at) : panelTarget(at));
            if (onPanel) highlightPanelRow(ok ? panel_->indexAt(at) : QModelIndex());
            if (ok) {
                // Set explicitly, since a held modifier key may propose a copy or a link instead.
                drag->setDropAction(Qt::MoveAction);
                drag->accept();
            } else {
                drag->ignore();
            }
            // Refused drags are consumed too, which keeps the view's own drag handling out.
            return true;
        }
        case QEvent::DragLeave:
            if (onPanel) highlightPanelRow(QModelIndex());
            break;
        case QEvent::Drop: {
            auto* drop = static_cast<QDropEvent*>(event);
            // A drop arrives without a DragLeave before it, so the highlight is put back here,
            // while the panel still shows the old tree.
            if (onPanel) highlightPanelRow(QModelIndex());
            if (!drop->mimeData()->hasFormat(kPboardType)) return false;
            QPoint at = drop->position().toPoint();
            bool done = onList ? dropOnList(at) : dropOnPanel(at);
            if (done) {
                drop->setDropAction(Qt::MoveAction);
                drop->accept();
            } else {
                drop->ignore();
            }
            return true;
        }
        default: break;
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace trovex::ui
