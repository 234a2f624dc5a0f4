#pragma once

#include "ui/browse/CBImageItemView.h"

namespace trovex::ui {

// The cover strip: one row of covers on black, as high as the view, one of them selected and kept in the middle;
// the selected item's title shows under its cover.
class CBCoverFlowView : public CBImageItemView {
public:
    explicit CBCoverFlowView(QWidget* parent = nullptr);
    ~CBCoverFlowView() override;

    // The selected row, -1 for none.
    int selectedIndex() const;
    // The cover box of a cell of the current height.
    QSize coverBox() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void scrollToRow(int row) override;

private:
    class Cell;
};

}  // namespace trovex::ui
