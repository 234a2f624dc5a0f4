#pragma once

#include <QDateTime>
#include <QDialog>
#include <QIcon>
#include <QString>

#include <map>
#include <string>

#include "core/editing/CBMultipleImagesController.h"

class QLabel;
class QListWidget;
class QToolButton;

namespace trovex {
class CBCollectible;
class CBDocument;
}  // namespace trovex

namespace trovex::ui {

// The image viewer: a strip of the item's image files, the chosen one large beside it, its path below, and a
// menu of how picture and window fit each other. Run modally; one lives as long as the program.
class CBMultipleImagesWindow : public QDialog {
public:
    explicit CBMultipleImagesWindow(QWidget* parent = nullptr);

    // Lists the item's image files and chooses selectPath (else the first); document keeps the sizing mode.
    void showImagesForCollectible(const CBCollectible* item, const std::vector<std::string>& imageFields,
                                  const std::string& selectPath, CBDocument* document);
    // Sizes the window to the picture within the screen's visible area.
    void sizeImage();
    void setSizing(int64_t mode);

    const CBMultipleImagesController& controller() const { return controller_; }
    QListWidget* imageStrip() const { return imageStrip_; }
    QLabel* fullImage() const { return fullImage_; }
    QLabel* imagePathLabel() const { return imagePathLabel_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // A listed file's picture in the strip, with what its file was when it was read.
    struct StripIcon {
        QIcon icon;
        QDateTime modified;
        QDateTime statusChanged;
        qint64 size = 0;
    };
    // The strip's icon of the file: the one shown at the last opening while its file is unchanged, so that a window
    // opened again paints from the pictures it painted before rather than leaving new ones in Qt's pixmap cache.
    // Kept in `kept`, which lists each file once.
    QIcon stripIcon(const QString& file, std::map<QString, StripIcon>& kept);
    void selectionChanged();
    void showImage(const std::string& path);
    void applySizing();

    CBMultipleImagesController controller_;
    CBDocument* document_ = nullptr;
    QListWidget* imageStrip_;
    QLabel* fullImage_;
    QLabel* imagePathLabel_;
    QWidget* bottomView_;
    QToolButton* sizingButton_;
    QPixmap picture_;
    std::map<QString, StripIcon> stripIcons_;  // the icons of the files listed now
};

}  // namespace trovex::ui
