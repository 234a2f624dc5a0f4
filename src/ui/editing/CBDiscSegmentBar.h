#pragma once

#include <QTabBar>

#include <vector>

namespace trovex::ui {

// The disc selector: one segment per disc. The segments share the bar's width; the chosen one is at least as
// wide as its label drawn in the 15-point system font, the others share what is left. The widths follow every
// resize, change of choice and change of labels.
class CBDiscSegmentBar : public QTabBar {
public:
    explicit CBDiscSegmentBar(QWidget* parent = nullptr);

    // The segments' widths for the bar as it is now.
    std::vector<double> segmentWidths() const;

protected:
    QSize tabSizeHint(int index) const override;
    QSize minimumTabSizeHint(int index) const override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Lays the segments out again (a bar keeps the sizes it measured).
    void relayout();
};

}  // namespace trovex::ui
