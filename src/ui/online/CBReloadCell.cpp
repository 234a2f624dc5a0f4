/*
 * Draws the title cell of a result whose request can be repeated, and reacts to clicks on its
 * symbol. paint chooses between the plain cell, the symbol and the outline's indicator from the
 * result's state at that moment; editorEvent turns a mouse release on the symbol into a retry.
 * Both find the result through resultAt_ and the square through iconFrame, so the place drawn is
 * the place clicked.
 */
#include "ui/online/CBReloadCell.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

#include "core/online/CBSearch.h"
#include "core/online/CBSearchResultMovieOnline.h"
#include "core/support/CBDebugger.h"
#include "ui/SharedIcons.h"
#include "ui/online/CBOutlineView.h"

namespace trovex::ui {

CBReloadCell::CBReloadCell(ResultAt resultAt, QObject* parent)
    : CBResultTextCell(parent), resultAt_(std::move(resultAt)) {}

bool CBReloadCell::isReloadRow(const CBSearchResult& result) {
    return result.returnCode() != 0 || result.isLoadingCell();
}

bool CBReloadCell::isBusy(const CBSearchResult& result) {
    // A loading row counts as busy without a look at its search. Other rows need an online movie
    // result whose search exists and is still running.
    if (result.isLoadingCell()) return true;
    const auto* row = dynamic_cast<const CBSearchResultMovieOnline*>(&result);
    std::shared_ptr<CBSearch> search = row ? row->theSearch() : nullptr;
    return search && search->isSearching();
}

void CBReloadCell::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    CBSearchResult::Ptr result = resultAt_(index);
    if (!result || !isReloadRow(*result)) {
        CBResultTextCell::paint(painter, option, index);
        return;
    }
    const QRect square = iconFrame(option.rect);
    auto* outline = dynamic_cast<CBOutlineView*>(const_cast<QWidget*>(option.widget));
    if (isBusy(*result)) {
        // The indicator is a widget of the outline: it is moved after this paint, not during it.
        if (outline) {
            // Only while the request still runs: a paint queued before its end must not bring the indicator back.
            QPointer<CBOutlineView> target(outline);
            // Held weakly, so the delayed call does not keep a result alive that the list has
            // dropped; lock then gives null and no indicator appears.
            std::weak_ptr<CBSearchResult> row = result;
            QTimer::singleShot(0, outline, [target, row, square] {
                CBSearchResult::Ptr still = row.lock();
                if (target && still && isBusy(*still)) target->showProgressIndicatorAtFrame(square);
            });
        }
    } else {
        QIcon icon = SharedIcons::standard(QStyle::SP_BrowserReload);
        bool selected = option.state & QStyle::State_Selected;
        icon.paint(painter, square, Qt::AlignCenter, selected ? QIcon::Selected : QIcon::Normal);
    }
    QStyleOptionViewItem text = option;
    // Only the left edge moves: 14 for the symbol and 2 for a gap. The right edge stays, so a
    // count badge keeps its place.
    text.rect.adjust(16, 0, 0, 0);
    CBResultTextCell::paint(painter, text, index);
}

bool CBReloadCell::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                               const QModelIndex& index) {
    if (event->type() == QEvent::MouseButtonRelease) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        CBSearchResult::Ptr result = resultAt_(index);
        if (result && isReloadRow(*result) && iconFrame(option.rect).contains(mouse->position().toPoint())) {
            auto* outline = dynamic_cast<CBOutlineView*>(const_cast<QWidget*>(option.widget));
            if (!dynamic_cast<CBSearchResultMovieOnline*>(result.get())) {
                CB_DEBUG("Can't reload!!!");
            } else if (outline) {
                outline->retrySearch(result);
                // Sends the row through paint again, which shows the indicator in place of the
                // symbol once the request runs.
                outline->viewport()->update();
            }
        }
    }
    // The release is passed on even after a retry, so the click is not used up by the symbol.
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

}  // namespace trovex::ui
