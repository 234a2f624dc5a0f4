#pragma once

#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QProgressDialog>
#include <QRect>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "core/online/CBSearchImagesController.h"
#include "platform/image/Image.h"
#include "ui/document/QtWindowController.h"

class QCheckBox;
class QGroupBox;
class QLineEdit;
class QListWidget;
class QProgressBar;

class QPushButton;
class QRubberBand;

namespace trovex::platform::net {
class HttpTask;
}

namespace trovex::ui::CBImageFetch {
class ThumbnailQueue;
}

namespace trovex::ui {

// The large image with a rubber-band selection in image pixels.
class CBCropImageView : public QLabel {
public:
    explicit CBCropImageView(QWidget* parent);
    // A picture to crop; the selection is dropped.
    void setImage(const QImage& image);
    // The empty placeholder while no picture has arrived.
    void showPlaceholder();
    // The "image not found" placeholder: the chosen picture could not be loaded.
    void showNotFound();
    bool showsNotFound() const { return showsNotFound_; }
    // Whether a picture, not the placeholder, is shown.
    bool hasPicture() const { return hasPicture_; }
    // The selection in image pixels, top-left origin; empty when none.
    QRect selection() const { return selection_; }
    void setSelection(const QRect& rect) { selection_ = rect; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    // Widget coordinates to image pixels through the scaled, centred picture.
    QRect toImage(const QRect& rect) const;

    QImage image_;
    bool hasPicture_ = false;
    bool showsNotFound_ = false;
    QRect selection_;
    QPoint origin_;
    QRubberBand* band_;
};

// The find-cover window ("SearchImages"): keyword check boxes and search text, the thumbnails (loaded through
// the client as they come), the chosen image large with a rubber-band crop, and Use. Runs modally; the
// opener reads the controller's filePath afterwards.
class CBSearchImagesWindow : public QtWindowController, public CBSearchImagesView {
public:
    explicit CBSearchImagesWindow(std::shared_ptr<CBSearchImagesController> controller);
    ~CBSearchImagesWindow() override;

    std::string windowNibName() const override { return "SearchImages"; }
    void awakeFromNib() override;

    // CBSearchImagesView
    void searchStateChanged() override;
    void reloadBrowser() override;
    void closeWindow() override;
    void beginProgressSheet() override;
    void endProgressSheet() override;

    QListWidget* browser() const { return browser_; }
    QLineEdit* searchField() const { return searchField_; }
    QPushButton* searchButton() const { return searchButton_; }
    QPushButton* cropButton() const { return cropButton_; }
    QPushButton* useButton() const { return useButton_; }
    QLabel* bottomLabel() const { return bottomLabel_; }
    const std::vector<QCheckBox*>& checkBoxes() const { return checkBoxes_; }
    CBCropImageView* imageView() const { return imageView_; }
    // The image shown large (cropped or not); none while nothing could be loaded.
    const std::optional<platform::Image>& shownImage() const { return shownImage_; }
    // Whether the large image has finished loading (or failing).
    bool isImageLoaded() const { return imageLoaded_; }
    // The sheet shown from Use until the chosen picture is written (null when none is up).
    QProgressDialog* progressSheet() const { return progress_; }

protected:
    QWidget* buildWindow() override;

private:
    void makeCheckBoxes();
    void selectionChanged();
    void showImage(std::optional<platform::Image> image);
    void crop();
    void loadThumbnail(int row);
    // Use (the button or a double click): the picture chosen is written, waiting for it when it is still on
    // its way.
    void use();

    std::shared_ptr<CBSearchImagesController> controller_;
    QGroupBox* keywordBox_ = nullptr;
    std::vector<QCheckBox*> checkBoxes_;
    QLineEdit* searchField_ = nullptr;
    QPushButton* searchButton_ = nullptr;
    QListWidget* browser_ = nullptr;
    QLabel* bottomLabel_ = nullptr;
    QLabel* poweredLabel_ = nullptr;
    QProgressBar* spinner_ = nullptr;
    CBCropImageView* imageView_ = nullptr;
    QPushButton* cropButton_ = nullptr;
    QPushButton* useButton_ = nullptr;
    std::optional<platform::Image> shownImage_;
    bool imageLoaded_ = false;
    // Use was pressed before the chosen picture had loaded: it is used when it arrives.
    bool useWhenLoaded_ = false;
    // A search runs: the picture shown before it is gone, and Use waits for the first new result.
    bool searching_ = false;
    // The large picture asked for last is on its way.
    bool pictureLoading_ = false;
    // Counts the large pictures asked for, so that one arriving after another was asked for is dropped.
    uint64_t pictureRequest_ = 0;
    QPointer<QProgressDialog> progress_;
    std::vector<std::shared_ptr<platform::net::HttpTask>> tasks_;
    std::unique_ptr<CBImageFetch::ThumbnailQueue> thumbnails_;
};

}  // namespace trovex::ui
