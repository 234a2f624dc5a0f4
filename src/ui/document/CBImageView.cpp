/*
 * Turns drops, pastes, cuts and deletions on an image label into delegate calls. A drag is judged
 * once on entry by its first URL, and accepting_ carries that verdict to the move events until the
 * drop resets it. The drop then offers its local and web URLs to the delegate, which decides what
 * is taken. The view clears its own picture on cut and delete, but leaves showing a new one to the
 * delegate.
 */
#include "ui/document/CBImageView.h"

#include <QApplication>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>

#include "core/support/CBDebugger.h"

namespace trovex::ui {

CBImageView::CBImageView(QWidget* parent) : QLabel(parent) {
    setAcceptDrops(true);
    setAlignment(Qt::AlignCenter);
    setFocusPolicy(Qt::StrongFocus);
}

bool CBImageView::acceptsURL(const QUrl& url) {
    // fileName leaves out the query, so "Poster.PNG?w=200" is tested as "poster.png" and passes.
    QString last = url.fileName().toLower();
    return last.endsWith(QLatin1String("jpg")) || last.endsWith(QLatin1String("png")) ||
           last.endsWith(QLatin1String("jpeg"));
}

void CBImageView::dragEnterEvent(QDragEnterEvent* event) {
    accepting_ = false;
    const QMimeData* data = event->mimeData();
    if (data && data->hasUrls() && !data->urls().isEmpty() &&
        (event->possibleActions() & (Qt::CopyAction | Qt::LinkAction))) {
        QUrl first = data->urls().front();
        CB_DEBUG("We received a url: " + first.toString().toStdString());
        accepting_ = acceptsURL(first);
    }
    if (accepting_) {
        event->setDropAction(Qt::LinkAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void CBImageView::dragMoveEvent(QDragMoveEvent* event) {
    if (accepting_) {
        event->setDropAction(Qt::LinkAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void CBImageView::dropEvent(QDropEvent* event) {
    bool taken = event->mimeData() && dropURLs(event->mimeData()->urls());
    accepting_ = false;
    if (taken) {
        event->setDropAction(Qt::LinkAction);
        event->accept();
    } else {
        event->ignore();
    }
}

bool CBImageView::dropURLs(const QList<QUrl>& urls) {
    bool taken = false;
    for (const QUrl& url : urls) {
        CB_DEBUG("We received a url: " + url.toString().toStdString());
        if (!delegate_) continue;
        if (url.isLocalFile()) {
            // The delegate call stands left of ||, so a URL is still offered after an earlier one
            // was taken; the other way round, the first success would skip the rest.
            taken = delegate_->didDroppedFile(url.toLocalFile().toStdString(), *this) || taken;
        } else if (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https")) {
            taken = delegate_->didDroppedURL(url.toString(QUrl::FullyEncoded).toStdString(), *this) || taken;
        }
    }
    return taken;
}

void CBImageView::deleteImage() {
    // The delegate is told before clear(), while the view still holds the picture; its answer
    // doesn't stop the clearing.
    if (delegate_) (void)delegate_->didDeleteDataOnImageView(*this);
    clear();
}

void CBImageView::cut() {
    QPixmap shown = pixmap();
    if (!shown.isNull()) QApplication::clipboard()->setPixmap(shown);
    if (delegate_) (void)delegate_->didCutDataOnImageView(*this);
    clear();
}

void CBImageView::paste() {
    const QMimeData* data = QApplication::clipboard()->mimeData();
    if (!data || !delegate_) return;
    if (data->hasUrls()) {
        QList<QUrl> urls = data->urls();
        // Searches from the end, so of several copied files the last local one is used: "a.png",
        // "b.png" gives "b.png". Once the clipboard has URLs, image data beside them isn't looked
        // at.
        for (auto it = urls.rbegin(); it != urls.rend(); ++it)
            if (it->isLocalFile()) {
                (void)delegate_->didDroppedFile(it->toLocalFile().toStdString(), *this);
                return;
            }
        return;
    }
    if (data->hasImage()) (void)delegate_->didDroppedData(qvariant_cast<QImage>(data->imageData()), *this);
}

void CBImageView::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Delete) || event->key() == Qt::Key_Backspace) {
        deleteImage();
        return;
    }
    if (event->matches(QKeySequence::Cut)) {
        cut();
        return;
    }
    if (event->matches(QKeySequence::Paste)) {
        paste();
        return;
    }
    QLabel::keyPressEvent(event);
}

}  // namespace trovex::ui
