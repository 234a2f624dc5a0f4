#pragma once

#include <QImage>
#include <QLabel>
#include <QList>
#include <QUrl>

#include <string>

namespace trovex::ui {

class CBImageView;

// Told what happens to an image view's picture; the delegate stores the image and shows it.
class CBImageViewDelegate {
public:
    virtual ~CBImageViewDelegate() = default;
    // A local image file was dropped, or file names were pasted: its path.
    virtual bool didDroppedFile(const std::string& path, CBImageView& view) { return false; }
    // A web image was dropped: its address, for the delegate to download and store
    // (CBCollectible::saveCoverFromURLInBackground).
    virtual bool didDroppedURL(const std::string& url, CBImageView& view) { return false; }
    // Image data was pasted.
    virtual bool didDroppedData(const QImage& image, CBImageView& view) { return false; }
    virtual bool didCutDataOnImageView(CBImageView& view) { return false; }
    virtual bool didDeleteDataOnImageView(CBImageView& view) { return false; }
};

// The image well of the edit window and the pick-list manager: takes image files and web images dropped on
// it (as links: nothing is copied anywhere by the view) and reports drops, pastes, cuts and deletions.
class CBImageView : public QLabel {
public:
    explicit CBImageView(QWidget* parent = nullptr);

    void setDelegate(CBImageViewDelegate* delegate) { delegate_ = delegate; }
    CBImageViewDelegate* delegate() const { return delegate_; }

    // An address whose last path part ends, in any case, with "jpg", "png" or "jpeg".
    static bool acceptsURL(const QUrl& url);
    // The drop of these addresses: local files go to the delegate by path, web images by address; false when
    // none was taken.
    bool dropURLs(const QList<QUrl>& urls);
    // The edit commands.
    void deleteImage();
    void cut();
    void paste();

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    CBImageViewDelegate* delegate_ = nullptr;
    bool accepting_ = false;
};

}  // namespace trovex::ui
