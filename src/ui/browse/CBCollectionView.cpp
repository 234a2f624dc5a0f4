/*
 * Shows the content model's objects as a grid of cards of one fixed size. The delegate asks itemAt
 * for a row's card, which is made at that moment and kept in items_ under its row number, and then
 * has the card paint itself. Since cards are found by row, they have to be dropped whenever the
 * rows come to mean other objects.
 */
#include "ui/browse/CBCollectionView.h"

#include <QPainter>
#include <QStyledItemDelegate>

#include "core/support/CBResources.h"
#include "ui/browse/CBCollectionViewItem.h"
#include "ui/browse/CBImageContentModel.h"

namespace trovex::ui {

class CBCollectionView::Cell : public QStyledItemDelegate {
public:
    explicit Cell(CBCollectionView& view) : QStyledItemDelegate(&view), view_(view) {}

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return {kCardWidth, kCardHeight}; }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        CBCollectionViewItem* item = view_.itemAt(index.row());
        if (!item) return;
        // The selection belongs to the view; the card is told of it just before each paint, as its
        // box colour depends on it.
        item->setSelected(option.state & QStyle::State_Selected);
        item->paint(*painter, option.rect, view_.covers());
    }

private:
    CBCollectionView& view_;
};

CBCollectionView::CBCollectionView(QWidget* parent) : CBImageItemView(parent) {
    setObjectName(QStringLiteral("collectionView"));
    setViewMode(QListView::IconMode);
    setMovement(QListView::Static);
    setWrapping(true);
    setFlow(QListView::LeftToRight);
    setSpacing(0);
    setGridSize(QSize(kCardWidth, kCardHeight));
    setItemDelegate(new Cell(*this));
    QPalette pattern = palette();
    pattern.setBrush(QPalette::Base,
                     QBrush(QPixmap(QString::fromStdString(CBResources::resourcePath("background-lightblue.png")))));
    setPalette(pattern);
}

// Defined here, where the card type is complete, as the vector of unique_ptr needs for deleting
// the cards.
CBCollectionView::~CBCollectionView() = default;

void CBCollectionView::setSelectionIndexes(const IndexSet& indexes) {
    selectIndexes(indexes, false);
    if (selectionDidChange) selectionDidChange();
}

// The pointer stays owned by the view and dies when the cards are dropped, so it should not be
// held across a content change.
CBCollectionViewItem* CBCollectionView::itemAt(int row) {
    CBImageContentModel* content = contentModel();
    if (!content || row < 0 || row >= content->rowCount()) return nullptr;
    if (items_.size() != static_cast<size_t>(content->rowCount()))
        items_.resize(static_cast<size_t>(content->rowCount()));
    std::unique_ptr<CBCollectionViewItem>& item = items_[static_cast<size_t>(row)];
    if (!item) {
        item = CBCollectionViewItem::itemForObject(content->objectAt(row));
        item->updateItem();
    }
    return item.get();
}

void CBCollectionView::updateCollectionView() {
    items_.clear();
    viewport()->update();
}

// Drops the cards without asking for a repaint, unlike updateCollectionView.
void CBCollectionView::contentDidChange() { items_.clear(); }

}  // namespace trovex::ui
