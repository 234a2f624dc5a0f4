#pragma once

#include <QBrush>
#include <QImage>
#include <QWidget>

namespace trovex::ui {

// The shelf picture behind the thumbnail browser, tiled from the view's top edge and scaled with the
// browser's zoom.
class CBBackgroundImageView : public QWidget {
public:
    explicit CBBackgroundImageView(QWidget* parent = nullptr);

    // Keeps the picture at scale 1.0 (a null picture paints the view white).
    void setBackgroundImage(const QImage& image);
    const QImage& backgroundImage() const { return backgroundImage_; }
    // Scales the tiles: 458 x scale wide, 100 x scale + 20 high (rounded down).
    void setBgImageSize(double scale);
    double bgImageSize() const { return bgImageSize_; }
    // The brush the view is painted with: the tile, or plain white without a picture.
    const QBrush& bgColor() const { return bgColor_; }
    static constexpr bool isFlipped() { return false; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage backgroundImage_;
    double bgImageSize_ = 1.0;
    QBrush bgColor_;
};

}  // namespace trovex::ui
