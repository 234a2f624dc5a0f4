#pragma once

#include <QPixmap>

#include "ui/browse/CBImageItemView.h"

namespace trovex::ui {

// The thumbnails: covers in square cells (100 points at size 1.0) on a shelf background that scrolls with them,
// each cover framed in a dark shadow when shadows are on. The main window's browser pops up the list's context
// menu on a right click.
class CBImageBrowserView : public CBImageItemView {
public:
    explicit CBImageBrowserView(QWidget* parent = nullptr);
    ~CBImageBrowserView() override;

    bool isMainBrowser() const { return isMainBrowser_; }
    void setIsMainBrowser(bool main) { isMainBrowser_ = main; }
    bool shadowsOn() const { return shadowsOn_; }
    void setShadowsOn(bool on);
    // The shelf picture, drawn as tiles of 458 x scale by 100 x scale + 20 points; a null pixmap leaves the
    // view's own background.
    void setBackgroundImage(const QPixmap& image);
    const QPixmap& backgroundImage() const { return backgroundImage_; }
    void setBgImageSize(double scale);
    double bgImageSize() const { return bgImageSize_; }
    // Cells of 100 x size points.
    void setCellSize(double size);
    double cellSize() const { return cellSize_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    class Cell;
    void layoutCells();

    bool isMainBrowser_ = false;
    bool shadowsOn_ = false;
    QPixmap backgroundImage_;
    QPixmap backgroundTile_;
    double bgImageSize_ = 1.0;
    double cellSize_ = 1.0;
};

}  // namespace trovex::ui
