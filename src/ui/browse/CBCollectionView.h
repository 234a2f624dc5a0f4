#pragma once

#include <memory>
#include <vector>

#include "ui/browse/CBImageItemView.h"

namespace trovex::ui {

class CBCollectionViewItem;

// The card grid: one card per item on a light blue pattern. A card is made the first time it is shown and lives
// while the grid shows its object. A double click goes to doubleClicked and no further.
class CBCollectionView : public CBImageItemView {
public:
    static constexpr int kCardWidth = 280;
    static constexpr int kCardHeight = 130;

    explicit CBCollectionView(QWidget* parent = nullptr);
    ~CBCollectionView() override;

    // Selects the rows and reports it, as a change of the user's would be.
    void setSelectionIndexes(const IndexSet& indexes);
    // The card of the row, made and filled on first use; nullptr beyond the content.
    CBCollectionViewItem* itemAt(int row);
    // Drops the cards (the content changed).
    void updateCollectionView();

protected:
    void contentDidChange() override;

private:
    class Cell;
    std::vector<std::unique_ptr<CBCollectionViewItem>> items_;
};

}  // namespace trovex::ui
