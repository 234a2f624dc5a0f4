#pragma once

#include <QDialog>

#include <string>
#include <unordered_map>

#include "core/media/CBOrphanImagesController.h"
#include "ui/media/CBOrphanThumbnails.h"

class QCheckBox;
class QLabel;
class QListWidget;
class QPushButton;
class QStackedWidget;
class QTableWidget;

namespace trovex::ui {

// The orphan images window: the image folder's pictures nothing refers to, as a list or as thumbnails with their
// sizes, checked and moved to the desktop's trash. The work is CBOrphanImagesController's.
class CBOrphanImagesWindow : public QDialog {
public:
    explicit CBOrphanImagesWindow(CBDocument& document, QWidget* parent = nullptr);

    CBOrphanImagesController& controller() { return controller_; }
    CBOrphanThumbnails& thumbnails() { return *thumbnails_; }
    void scan();
    void removeImages();

    // Opens the window (closing the one open before) on the document; it scans at once.
    static void open(CBDocument& document);
    static CBOrphanImagesWindow* openInstance();

private:
    void reload();
    // The checks and labels shown again after a check changed (the rows and thumbnails stay).
    void showChecks();
    void updateLabels();
    void checkChanged(int row, bool checked);

    CBOrphanImagesController controller_;
    CBOrphanThumbnails* thumbnails_ = nullptr;
    std::unordered_map<std::string, int> rowOfPath_;
    QLabel* warningField_ = nullptr;
    QLabel* warningField2_ = nullptr;
    QStackedWidget* tabView_ = nullptr;
    QTableWidget* imagesTableView_ = nullptr;
    QListWidget* imagesBrowserView_ = nullptr;
    QCheckBox* selectAllButton_ = nullptr;
    QLabel* countLabel_ = nullptr;
    QLabel* sizeLabel_ = nullptr;
    QPushButton* deleteButton_ = nullptr;
    bool filling_ = false;
};

}  // namespace trovex::ui
