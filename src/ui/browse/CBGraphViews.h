#pragma once

#include <QWidget>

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
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    std::vector<std::string> names_;
    std::vector<double> values_;
    double minFrameWidth_ = 0;
};

}  // namespace trovex::ui
