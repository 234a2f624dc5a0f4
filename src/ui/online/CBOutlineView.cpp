/*
 * Extends a tree view with a spinner, a guard against overlapping retries, a focus flag and a
 * context menu. The spinner is one child widget of the viewport, moved to whichever frame is asked
 * for. A retry sets isSearching_, and no code here clears it, so the owner has to do that before
 * another can start.
 */
#include "ui/online/CBOutlineView.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QPainter>
#include <QTimer>

#include "core/online/CBSearchResultMovieOnline.h"

namespace trovex::ui {

namespace {

// An indeterminate spinning indicator: twelve spokes, the bright one turning while it runs; hidden while stopped.
class Spinner : public QWidget {
public:
    explicit Spinner(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        // At 80 ms a step, twelve steps make a full turn in 960 ms.
        timer_.setInterval(80);
        QObject::connect(&timer_, &QTimer::timeout, this, [this] {
            step_ = (step_ + 1) % 12;
            update();
        });
        hide();
    }
    void start() {
        timer_.start();
        show();
        raise();
    }
    void stop() {
        timer_.stop();
        hide();
    }
    bool isRunning() const { return timer_.isActive(); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.translate(width() / 2.0, height() / 2.0);
        qreal radius = std::min(width(), height()) / 2.0;
        for (int spoke = 0; spoke < 12; ++spoke) {
            // The spoke at step_ is the brightest; the ones behind it fade.
            QColor colour = palette().color(QPalette::WindowText);
            // With step_ 3, spoke 3 has alpha 1, spoke 2 about 0.92 (1 - 1/13) and spoke 4 about
            // 0.15 (1 - 11/13). Adding 12 keeps the remainder from going negative.
            colour.setAlphaF(1.0 - ((step_ - spoke + 12) % 12) / 13.0);
            painter.setPen(QPen(colour, std::max(1.0, radius / 5), Qt::SolidLine, Qt::RoundCap));
            painter.drawLine(QPointF(0, -radius * 0.45), QPointF(0, -radius * 0.9));
            painter.rotate(30);
        }
    }

private:
    QTimer timer_;
    int step_ = 0;
};

}  // namespace

CBOutlineView::CBOutlineView(QWidget* parent) : QTreeView(parent) {}

void CBOutlineView::showProgressIndicatorAtFrame(const QRect& frame) {
    if (!progressIndicator_) progressIndicator_ = new Spinner(viewport());
    progressIndicator_->setGeometry(frame);
    // The member is a plain QWidget because Spinner is known to this source alone; the cast holds
    // since the line above is what makes it.
    static_cast<Spinner*>(progressIndicator_)->start();
}

void CBOutlineView::hideProgressIndicator() {
    if (progressIndicator_) static_cast<Spinner*>(progressIndicator_)->stop();
}

void CBOutlineView::retrySearch(const CBSearchResult::Ptr& result) {
    if (isSearching_) return;
    // Checked before the flag is set: a null result or one of another kind must not leave the
    // outline busy with no request to end it.
    auto* row = dynamic_cast<CBSearchResultMovieOnline*>(result.get());
    if (!row) return;
    isSearching_ = true;
    row->retrySearch();
}

void CBOutlineView::focusInEvent(QFocusEvent* event) {
    isFirstResponder_ = true;
    QTreeView::focusInEvent(event);
    viewport()->update();
}

void CBOutlineView::focusOutEvent(QFocusEvent* event) {
    isFirstResponder_ = false;
    QTreeView::focusOutEvent(event);
    viewport()->update();
}

void CBOutlineView::contextMenuEvent(QContextMenuEvent* event) {
    // A menu deleted elsewhere reads as null through the QPointer, and the tree view's own
    // handling takes over.
    if (!contextMenu_) {
        QTreeView::contextMenuEvent(event);
        return;
    }
    for (QAction* item : contextMenu_->actions()) item->setVisible(menuEnabled_);
    contextMenu_->popup(event->globalPos());
    event->accept();
}

}  // namespace trovex::ui
