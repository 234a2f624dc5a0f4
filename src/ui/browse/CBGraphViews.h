#pragma once

#include <QWidget>

#include <functional>
#include <string>
#include <vector>

#include "core/browse/CBGraphGeometry.h"

namespace trovex::ui {

// The pie chart of the statistics pane: at most 15 slices with boxed labels around the disc, white on the
// pane's dark background. The geometry is the core's (CBGraphGeometry), recomputed when the values or the size
// change. Main thread only.
class CBGraphPieView : public QWidget {
public:
    explicit CBGraphPieView(QWidget* parent = nullptr);
    // Only stored: the values that follow recompute.
    void setSegmentNamesArray(std::vector<std::string> names) { names_ = std::move(names); }
    // Stored and recomputed when they differ from the current ones.
    void setSegmentValuesArray(std::vector<double> values);
    const std::vector<std::string>& segmentNamesArray() const { return names_; }
    const std::vector<double>& segmentValuesArray() const { return values_; }
    const CBGraphGeometry::PieGeometry& geometryInfo() const { return geometry_; }
    void generateDrawingInformation();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    std::vector<std::string> names_;
    std::vector<double> values_;
    CBGraphGeometry::PieGeometry geometry_;
};

// The bar chart of the statistics pane: a value scale, a bar per value with its count above it and its name
// slanted below, inside a horizontal scroll area whose viewport it fills (it follows the viewport's resizes when it
// filters the viewport's events); with more bars than fit it grows to the width they need and scrolls, the scale
// staying put. Only the bars in the repainted area are drawn.
class CBGraphBarView : public QWidget {
public:
    explicit CBGraphBarView(QWidget* parent = nullptr);
    ~CBGraphBarView() override = default;
    void setSegmentNamesArray(std::vector<std::string> names) { names_ = std::move(names); }
    void setSegmentValuesArray(std::vector<double> values);
    const std::vector<std::string>& segmentNamesArray() const { return names_; }
    const std::vector<double>& segmentValuesArray() const { return values_; }
    // The geometry for the part of the view that shows.
    CBGraphGeometry::BarGeometry geometryInfo() const;
    double minFrameWidth() const { return minFrameWidth_; }
    // Fits the view to its viewport: the viewport's height, at least its width, wider when the bars need it.
    void fitToViewport();

protected:
    // How a kind of bar chart looks: its measures, the colour of its axes, numbers and names, the scale area's
    // fill, the prefix of the scale's numbers, and whether each bar carries its value.
    struct Look {
        CBGraphGeometry::BarStyle style;
        QColor ink;
        QColor areaFill;
        QString rulerPrefix;
        bool valueLabels = true;
    };
    CBGraphBarView(QWidget* parent, Look look);
    // The fill of bar index within rect.
    virtual QBrush barBrush(const QRectF& rect, size_t index) const;

    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    Look look_;
    std::vector<std::string> names_;
    std::vector<double> values_;
    double minFrameWidth_ = 0;
};

// The compact, dark grey variant of the bar chart whose bars answer the mouse: the bar under the pointer shows
// the pointing hand, and releasing the button over a bar reports its name (barWithLabelClicked) to the delegate,
// when one is set. hilitedBarIndex (-1 for none) is drawn in the brighter gradient.
class CBRatingValueGraphBarView : public CBGraphBarView {
public:
    explicit CBRatingValueGraphBarView(QWidget* parent = nullptr);

    // The delegate's barWithLabelClicked: with the clicked bar's name.
    std::function<void(const std::string& name)> ratingValueGraphBarViewDelegate;
    int hilitedBarIndex() const { return hilitedBarIndex_; }
    // Stored only; the next redraw shows it.
    void setHilitedBarIndex(int index) { hilitedBarIndex_ = index; }
    // The bar under a point of the view, -1 for none.
    int barIndexAt(const QPointF& point) const;

protected:
    QBrush barBrush(const QRectF& rect, size_t index) const override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    int hilitedBarIndex_ = -1;
};

}  // namespace trovex::ui
