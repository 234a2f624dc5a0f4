/*
 * Shows a collectible's image files in a strip and the chosen one scaled beside it. Selecting a
 * row asks the controller for a path, loads that file into picture_, tells the controller its
 * pixel size and draws it. The controller holds the sizing mode and computes window sizes, while
 * this class applies them to the widgets. The label's pixmap is derived from picture_ and made
 * again whenever the window, mode or picture changes. Icons are carried from one opening to the
 * next for files that have not changed.
 */
#include "ui/editing/CBMultipleImagesWindow.h"

#include <QActionGroup>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>

#include <map>
#include <utility>

#include "core/document/CBDocument.h"
#include "ui/QtText.h"

namespace trovex::ui {

namespace {

struct SizingItem {
    const char* title;
    int64_t mode;  // -1: sizes the window once, keeps the mode
};
// Menu entries in display order. The constructor turns entries with a mode of zero or more into
// checkable choices and the negative one into a plain action.
constexpr SizingItem kSizingItems[] = {
    {"Window Fits Picture", CBMultipleImagesController::kWindowFitsPicture},
    {"Picture Fits Window", CBMultipleImagesController::kPictureFitsWindow},
    {"Picture Fits Window Without Stretching", CBMultipleImagesController::kPictureFitsWindowNoStretch},
    {"Size Window to Picture", -1},
};

}  // namespace

CBMultipleImagesWindow::CBMultipleImagesWindow(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("multipleImagesPopup"));
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    imageStrip_ = new QListWidget;
    imageStrip_->setObjectName(QStringLiteral("imageStrip"));
    imageStrip_->setViewMode(QListView::IconMode);
    imageStrip_->setFlow(QListView::TopToBottom);
    imageStrip_->setWrapping(false);
    imageStrip_->setMovement(QListView::Static);
    // Icons of 80 pixels sit in cells 95 wide, in a strip fixed at 119; sizeImage passes that
    // strip width to the controller.
    imageStrip_->setIconSize(QSize(80, 80));
    imageStrip_->setGridSize(QSize(80 + 15, 100));
    imageStrip_->setFixedWidth(80 + 15 + 24);
    QFont small = imageStrip_->font();
    small.setPointSize(8);
    imageStrip_->setFont(small);
    top->addWidget(imageStrip_);
    fullImage_ = new QLabel;
    fullImage_->setObjectName(QStringLiteral("fullImage"));
    fullImage_->setAlignment(Qt::AlignCenter);
    // The picture follows the window, never the other way round.
    fullImage_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    fullImage_->setMinimumSize(80, 80);
    top->addWidget(fullImage_, 1);
    layout->addLayout(top, 1);
    bottomView_ = new QWidget;
    auto* bottom = new QHBoxLayout(bottomView_);
    bottom->setContentsMargins(0, 0, 0, 0);
    imagePathLabel_ = new QLabel;
    // Keeps a path containing something like "<b>" from being read as rich text.
    imagePathLabel_->setTextFormat(Qt::PlainText);
    imagePathLabel_->setObjectName(QStringLiteral("imagePathLabel"));
    imagePathLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    bottom->addWidget(imagePathLabel_, 1);
    sizingButton_ = new QToolButton;
    sizingButton_->setObjectName(QStringLiteral("sizingButton"));
    sizingButton_->setText(QStringLiteral("Sizing"));
    sizingButton_->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(sizingButton_);
    // An action group is exclusive by default, so checking one mode unchecks the others.
    auto* group = new QActionGroup(menu);
    for (const SizingItem& item : kSizingItems) {
        QAction* action = menu->addAction(QString::fromUtf8(item.title));
        if (item.mode < 0) {
            // Left uncheckable and outside the group, so the loops that set the check marks pass
            // it by.
            connect(action, &QAction::triggered, this, [this] { sizeImage(); });
            continue;
        }
        action->setCheckable(true);
        action->setData(QVariant::fromValue<qlonglong>(item.mode));
        group->addAction(action);
        const int64_t mode = item.mode;
        connect(action, &QAction::triggered, this, [this, mode] { setSizing(mode); });
    }
    sizingButton_->setMenu(menu);
    bottom->addWidget(sizingButton_);
    layout->addWidget(bottomView_);
    // User selections arrive here; showImagesForCollectible blocks this signal and calls
    // selectionChanged itself.
    connect(imageStrip_, &QListWidget::itemSelectionChanged, this, [this] { selectionChanged(); });
}

// Refills the viewer for one item. The order matters: the old picture is cleared, the strip
// filled, the chosen row loaded, and the window sized last, because sizing needs the bitmap size
// that loading hands to the controller.
void CBMultipleImagesWindow::showImagesForCollectible(const CBCollectible* item,
                                                      const std::vector<std::string>& imageFields,
                                                      const std::string& selectPath, CBDocument* document) {
    document_ = document;
    const std::optional<int64_t> chosen = controller_.showImagesForCollectible(item, imageFields, selectPath);
    setWindowTitle(QString::fromStdString(controller_.title()));
    // The stored mode is marked in the menu; the viewer itself starts with the window fitting the picture.
    const int64_t stored =
        document ? document->applicationPreferenceForKey("kPreferencesImagesPopupSizing").integerValue() : 0;
    for (QAction* action : sizingButton_->menu()->actions())
        if (action->isCheckable()) action->setChecked(action->data().toLongLong() == stored);
    // Clearing and selecting would otherwise fire itemSelectionChanged halfway through the
    // rebuild. The block lasts to the end of the method, hence the direct call to selectionChanged
    // below.
    const QSignalBlocker quiet(imageStrip_);
    imageStrip_->clear();
    // Dropped here because showImage returns early on a file it cannot load, which would leave the
    // previous item's picture on view.
    picture_ = QPixmap();
    fullImage_->clear();
    imagePathLabel_->clear();
    // Collects this opening's icons while stripIcons_ still holds the last opening's; the swap
    // after the loop discards those no longer listed.
    std::map<QString, StripIcon> kept;
    for (const std::string& path : controller_.imagesList()) {
        const QString file = QString::fromStdString(path);
        auto* row = new QListWidgetItem(stripIcon(file, kept), QFileInfo(file).fileName());
        row->setToolTip(plainToolTip(file));
        imageStrip_->addItem(row);
    }
    // Only the pictures listed now are kept.
    stripIcons_ = std::move(kept);
    if (chosen) {
        imageStrip_->setCurrentRow(static_cast<int>(*chosen));
        selectionChanged();
    }
    if (controller_.selectedSizing() == CBMultipleImagesController::kWindowFitsPicture) sizeImage();
}

// Looks first among the icons of this listing, so a path listed twice is read once, then among
// those of the last opening, and otherwise makes a new icon from the file.
QIcon CBMultipleImagesWindow::stripIcon(const QString& file, std::map<QString, StripIcon>& kept) {
    if (auto listed = kept.find(file); listed != kept.end()) return listed->second.icon;
    const QFileInfo info(file);
    // The file's times and size are noted before its picture is made, so a change after this point
    // shows up as a difference at the next opening.
    StripIcon made{QIcon(), info.lastModified(), info.metadataChangeTime(), info.size()};
    // The picture shown at an earlier opening, unless its file has changed since (a file put in place with its
    // modified time kept still has a new status-change time).
    if (auto shown = stripIcons_.find(file); shown != stripIcons_.end() && shown->second.modified == made.modified &&
                                             shown->second.statusChanged == made.statusChanged &&
                                             shown->second.size == made.size)
        made.icon = shown->second.icon;
    else
        made.icon = QIcon(file);
    // The lookup at the top found no entry for this file, so emplace inserts, and the icon is
    // returned from the stored entry.
    return kept.emplace(file, std::move(made)).first->second.icon;
}

// Turns the strip's selection into a row number, or nothing when no row is selected, and leaves it
// to the controller whether a picture is to be shown.
void CBMultipleImagesWindow::selectionChanged() {
    const QList<QListWidgetItem*> selected = imageStrip_->selectedItems();
    std::optional<int64_t> last;
    if (!selected.isEmpty()) last = imageStrip_->row(selected.back());
    if (std::optional<std::string> path = controller_.selectionDidChange(last)) showImage(*path);
}

// Loads a file at full size. An empty path or a file Qt cannot decode changes nothing: picture,
// label and bitmap size stay as they were.
void CBMultipleImagesWindow::showImage(const std::string& path) {
    if (path.empty()) return;
    QPixmap image(QString::fromStdString(path));
    if (image.isNull()) return;
    picture_ = image;
    // sizeImage reads these dimensions back from the controller, so they must be set whenever
    // picture_ changes.
    controller_.setBitmapSize(image.width(), image.height());
    imagePathLabel_->setText(QString::fromStdString(path));
    applySizing();
}

// Scales from the full-size picture_ at every call, so repeated resizing does not wear down the
// quality. It does not resize the window, which lets resizeEvent call it without a loop.
void CBMultipleImagesWindow::applySizing() {
    if (picture_.isNull()) return;
    const QSize area = fullImage_->size();
    switch (controller_.selectedSizing()) {
        case CBMultipleImagesController::kPictureFitsWindow:
            // Enlarges as well as shrinks, keeping the proportions: in an area of 600 by 400, a
            // 300 by 200 picture is drawn at 600 by 400.
            fullImage_->setPixmap(picture_.scaled(area, Qt::KeepAspectRatio, Qt::SmoothTransformation));
            break;
        case CBMultipleImagesController::kPictureFitsWindowNoStretch:
            // Shrinks but does not enlarge: in an area of 600 by 400, a 300 by 200 picture stays
            // as it is, while one of 1200 by 600 is drawn at 600 by 300.
            fullImage_->setPixmap(picture_.width() > area.width() || picture_.height() > area.height()
                                      ? picture_.scaled(area, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                                      : picture_);
            break;
        // Covers the mode in which the window fits the picture; the label may still differ in
        // size, for instance after the user drags the window's edge, so the picture is scaled here
        // too.
        default: fullImage_->setPixmap(picture_.scaled(area, Qt::KeepAspectRatio, Qt::SmoothTransformation)); break;
    }
}

void CBMultipleImagesWindow::sizeImage() {
    QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    // The available area leaves out panels and docks; without a screen a fixed 1280 by 800 stands
    // in.
    const QRect visible = screen ? screen->availableGeometry() : QRect(0, 0, 1280, 800);
    // The bottom row counts with its size hint because its real height is not settled before the
    // first layout.
    CBMultipleImagesController::Geometry geometry{static_cast<double>(visible.width()),
                                                  static_cast<double>(visible.height()),
                                                  static_cast<double>(imageStrip_->width()),
                                                  static_cast<double>(bottomView_->sizeHint().height()),
                                                  controller_.bitmapWidth(),
                                                  controller_.bitmapHeight()};
    const CBMultipleImagesController::WindowSize size = CBMultipleImagesController::sizeImage(geometry);
    // A computed size without area leaves the window as it is.
    if (size.imageWidth <= 0 || size.imageHeight <= 0) return;
    const QMargins margins = layout()->contentsMargins();
    // The controller's size knows nothing of the layout, so margins and one gap are added in both
    // directions. With margins of 9 and a spacing of 6, a width of 800 becomes 800 + 9 + 9 + 6 =
    // 824.
    resize(static_cast<int>(size.windowWidth) + margins.left() + margins.right() + layout()->spacing(),
           static_cast<int>(size.windowHeight) + margins.top() + margins.bottom() + layout()->spacing());
    // Needed because a resize to the present size sends no resize event, and the picture would
    // then not be redrawn.
    applySizing();
}

// Hands the mode and the current document to the controller, then updates the window; the mode
// must be set first, as applySizing reads it back.
void CBMultipleImagesWindow::setSizing(int64_t mode) {
    controller_.setPopupItemState(mode, document_);
    // Brings the check marks in line when the call does not come from the menu. setChecked does
    // not emit triggered, so this does not call setSizing again.
    for (QAction* action : sizingButton_->menu()->actions())
        if (action->isCheckable()) action->setChecked(action->data().toLongLong() == mode);
    if (mode == CBMultipleImagesController::kWindowFitsPicture)
        sizeImage();
    else
        applySizing();
}

void CBMultipleImagesWindow::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    // Qt's layout handles the event before this method does, so the label already has its new size
    // when the picture is scaled to it.
    applySizing();
}

}  // namespace trovex::ui
