/*
 * Handles the drag events without the line edit's own handlers, so a drop does not insert text by
 * itself; what happens to the path is up to the delegate.
 */
#include "ui/editing/CBDragDropTextField.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

namespace trovex::ui {

CBDragDropTextField::CBDragDropTextField(QWidget* parent) : CBClearableTextField(parent) { setAcceptDrops(true); }

void CBDragDropTextField::dragEnterEvent(QDragEnterEvent* event) {
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void CBDragDropTextField::dragMoveEvent(QDragMoveEvent* event) {
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void CBDragDropTextField::dropEvent(QDropEvent* event) {
    // Each local file replaces the one before; other URLs are skipped, and with no file found the
    // delegate is not called.
    QString last;
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile()) last = url.toLocalFile();
    if (!last.isEmpty() && delegate_) delegate_(last, this);
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

}  // namespace trovex::ui
