/*
 * Lets the person search for a cover, view the hits, crop one and use it. The controller holds
 * keywords, results and the current choice; reloadBrowser lists the results, selectionChanged
 * fetches the chosen one in full and showImage displays it. shownImage_ holds the pixels that crop
 * and use work on, while imageLoaded_ and pictureLoading_ tell whether the fetch has ended or is
 * under way. pictureRequest_ numbers the choices so that late answers can be dropped, and
 * useWhenLoaded_ remembers a Use pressed before the picture came.
 */
#include "ui/online/CBSearchImagesWindow.h"

#include <functional>
#include <utility>

#include <QCheckBox>
#include <QDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QRubberBand>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "core/support/CBResources.h"
#include "platform/UserDefaults.h"
#include "platform/image/ImageCodec.h"
#include "platform/image/Scaling.h"
#include "platform/net/HttpClient.h"
#include "ui/online/CBImageFetch.h"
#include "ui/online/CBStatusSpinner.h"

namespace trovex::ui {

namespace {

constexpr int kKeywordBoxWidth = 300;
constexpr const char* kPreferencesAutoStartSearchImages = "kPreferencesAutoStartSearchImages";
constexpr int kThumbnailSize = 96;

using CBImageFetch::fetch;
using CBImageFetch::isWebAddress;
using CBImageFetch::toQImage;

// Return or Enter in the keyword field starts the search and goes no further: the dialog's default button (Use)
// would otherwise take the same key and close the window with the picture chosen before the search.
class ReturnSearches : public QObject {
public:
    ReturnSearches(QLineEdit* field, std::function<void()> search) : QObject(field), search_(std::move(search)) {
        field->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
        auto* key = static_cast<QKeyEvent*>(event);
        // Qt reports the main Return key and the keypad's Enter as different codes. False leaves
        // every other key to the field.
        if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) return false;
        search_();
        return true;
    }

private:
    std::function<void()> search_;
};

}  // namespace

// The band is a child of the label, so its geometry is in the label's coordinates, as toImage
// expects.
CBCropImageView::CBCropImageView(QWidget* parent)
    : QLabel(parent), band_(new QRubberBand(QRubberBand::Rectangle, this)) {
    setAlignment(Qt::AlignCenter);
    setMinimumSize(360, 420);
    setObjectName(QStringLiteral("fullImage"));
}

void CBCropImageView::showPlaceholder() {
    setImage(QImage(QString::fromStdString(CBResources::resourcePath("emptyplaceholderlarge.png"))));
    // Cleared after setImage, which sets the flag for whatever it is given; in the other order the
    // placeholder would count as a picture.
    hasPicture_ = false;
}

void CBCropImageView::showNotFound() {
    setImage(
        QImage(QString::fromStdString(CBResources::resourcePath("placeholder_large_txt_image_not_found-one.png"))));
    hasPicture_ = false;
    showsNotFound_ = true;
}

void CBCropImageView::setImage(const QImage& image) {
    image_ = image;
    hasPicture_ = true;
    showsNotFound_ = false;
    // The old selection was measured in the previous image's pixels and means nothing in the new
    // one.
    selection_ = QRect();
    band_->hide();
    // Only this copy is scaled, to the label's present size; image_ keeps the full resolution, and
    // toImage converts between the two.
    setPixmap(QPixmap::fromImage(image).scaled(size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

void CBCropImageView::mousePressEvent(QMouseEvent* event) {
    origin_ = event->position().toPoint();
    band_->setGeometry(QRect(origin_, QSize()));
    band_->show();
}

void CBCropImageView::mouseMoveEvent(QMouseEvent* event) {
    // Dragging up or to the left gives a negative width or height, which normalized turns into a
    // proper rectangle.
    band_->setGeometry(QRect(origin_, event->position().toPoint()).normalized());
}

void CBCropImageView::mouseReleaseEvent(QMouseEvent*) { selection_ = toImage(band_->geometry()); }

// Converts a rectangle on the label into image pixels. An 800 x 800 image in a 400 x 500 label is
// shown at 400 x 400, 50 below the top, with scale 2; a band at (100, 150) of 50 x 50 becomes
// (200, 200) of 100 x 100. One scale serves both axes because the aspect ratio is kept, and parts
// outside the image are cut off.
QRect CBCropImageView::toImage(const QRect& rect) const {
    // A null pixmap has width 0, which the scale below would divide by.
    if (image_.isNull() || pixmap().isNull()) return {};
    const QSize shown = pixmap().size();
    const QPoint offset((width() - shown.width()) / 2, (height() - shown.height()) / 2);
    const double scale = static_cast<double>(image_.width()) / shown.width();
    QRect r = rect.translated(-offset);
    QRect mapped(static_cast<int>(r.x() * scale), static_cast<int>(r.y() * scale), static_cast<int>(r.width() * scale),
                 static_cast<int>(r.height() * scale));
    return mapped.intersected(image_.rect());
}

CBSearchImagesWindow::CBSearchImagesWindow(std::shared_ptr<CBSearchImagesController> controller)
    : controller_(std::move(controller)) {
    controller_->setView(this);
}

// The fetch callbacks capture this window and the controller is shared, so it can outlive the
// window: the fetches are cancelled and the controller's pointer back is cleared.
CBSearchImagesWindow::~CBSearchImagesWindow() {
    for (const auto& task : tasks_)
        if (task) task->cancel();
    controller_->setView(nullptr);
}

QWidget* CBSearchImagesWindow::buildWindow() {
    auto* window = new QDialog(nullptr, Qt::Dialog);
    window->setObjectName(QStringLiteral("SearchImages"));
    window->setWindowTitle(QStringLiteral("Find Cover Image"));
    auto* columns = new QHBoxLayout(window);
    auto* left = new QVBoxLayout;
    keywordBox_ = new QGroupBox(QStringLiteral("Keywords"), window);
    keywordBox_->setObjectName(QStringLiteral("searchBox"));
    keywordBox_->setFixedWidth(kKeywordBoxWidth);
    left->addWidget(keywordBox_);
    auto* searchRow = new QHBoxLayout;
    searchField_ = new QLineEdit(window);
    searchField_->setObjectName(QStringLiteral("searchText"));
    searchButton_ = new QPushButton(QStringLiteral("Search"), window);
    searchButton_->setObjectName(QStringLiteral("startStopSearchButton"));
    searchRow->addWidget(searchField_, 1);
    searchRow->addWidget(searchButton_);
    left->addLayout(searchRow);
    browser_ = new QListWidget(window);
    browser_->setObjectName(QStringLiteral("resultThumbnailImageBrowserView"));
    browser_->setViewMode(QListView::IconMode);
    browser_->setIconSize(QSize(kThumbnailSize, kThumbnailSize));
    const qreal ratio = browser_->devicePixelRatioF();
    // The queue works in device pixels: on a screen with ratio 2, thumbnails of 96 are requested
    // at 192 and stay sharp.
    thumbnails_ = std::make_unique<CBImageFetch::ThumbnailQueue>(static_cast<int>(kThumbnailSize * ratio),
                                                                 static_cast<int>(kThumbnailSize * ratio));
    browser_->setResizeMode(QListView::Adjust);
    browser_->setMovement(QListView::Static);
    browser_->setFixedWidth(kKeywordBoxWidth);
    browser_->setMinimumHeight(300);
    left->addWidget(browser_, 1);
    bottomLabel_ = new QLabel(window);
    // Text from the controller is shown as it stands, even if it looks like markup.
    bottomLabel_->setTextFormat(Qt::PlainText);
    bottomLabel_->setObjectName(QStringLiteral("bottomlabel"));
    poweredLabel_ = new QLabel(window);
    poweredLabel_->setWordWrap(true);
    spinner_ = makeStatusSpinner(window);
    spinner_->hide();
    auto* statusRow = new QHBoxLayout;
    statusRow->addWidget(spinner_);
    statusRow->addWidget(bottomLabel_, 1);
    left->addLayout(statusRow);
    left->addWidget(poweredLabel_);
    columns->addLayout(left);

    auto* right = new QVBoxLayout;
    imageView_ = new CBCropImageView(window);
    imageView_->showPlaceholder();
    right->addWidget(imageView_, 1);
    auto* buttons = new QHBoxLayout;
    cropButton_ = new QPushButton(QStringLiteral("Crop"), window);
    cropButton_->setObjectName(QStringLiteral("cropButton"));
    useButton_ = new QPushButton(QStringLiteral("Use"), window);
    useButton_->setObjectName(QStringLiteral("useButton"));
    useButton_->setDefault(true);
    buttons->addStretch(1);
    buttons->addWidget(cropButton_);
    buttons->addWidget(useButton_);
    right->addLayout(buttons);
    columns->addLayout(right, 1);

    // textEdited comes from typing but not from setText, so filling the field from the controller
    // does not send the text back to it.
    QObject::connect(searchField_, &QLineEdit::textEdited, context(),
                     [this](const QString& text) { controller_->setSearchText(text.toStdString()); });
    // The filter is a child of the field and is deleted with it, so the pointer need not be kept.
    new ReturnSearches(searchField_, [this] { controller_->search(); });
    QObject::connect(searchButton_, &QPushButton::clicked, context(), [this] { controller_->search(); });
    QObject::connect(browser_, &QListWidget::itemSelectionChanged, context(), [this] { selectionChanged(); });
    QObject::connect(browser_, &QListWidget::itemDoubleClicked, context(), [this] { use(); });
    QObject::connect(cropButton_, &QPushButton::clicked, context(), [this] { crop(); });
    QObject::connect(useButton_, &QPushButton::clicked, context(), [this] { use(); });
    return window;
}

void CBSearchImagesWindow::awakeFromNib() {
    poweredLabel_->setText(QString::fromStdString(controller_->poweredString()));
    // Taken before windowDidLoad, so only keywords present by then count towards the automatic
    // search below.
    const bool withKeywords = !controller_->keywords().empty();
    controller_->windowDidLoad(false);
    makeCheckBoxes();
    if (withKeywords && platform::UserDefaults::standard().integerForKey(kPreferencesAutoStartSearchImages) != 0)
        controller_->search();
}

// Rebuilds the boxes from the controller's keywords. A box's index is its tag, so keywords, layout
// frames and check states must stay in the same order.
void CBSearchImagesWindow::makeCheckBoxes() {
    for (QCheckBox* box : checkBoxes_) delete box;
    checkBoxes_.clear();
    const CBImageKeywords& keywords = controller_->keywords();
    CBKeywordBoxLayout layout =
        CBSearchImagesController::checkBoxLayout(static_cast<int64_t>(keywords.size()), kKeywordBoxWidth);
    const int boxHeight = 30 + static_cast<int>(layout.heightGrowth);
    keywordBox_->setFixedHeight(boxHeight);
    keywordBox_->setVisible(!controller_->hideSearchPanel());
    for (size_t i = 0; i < keywords.size(); ++i) {
        auto* box = new QCheckBox(QString::fromStdString(keywords[i]->keywordValue().value_or("")), keywordBox_);
        // In a box 80 high, a frame with y 10 and height 18 is placed at 80 - 28 - 4 = 48 from the
        // top.
        const CBRect& frame = layout.boxes[i];
        // The layout counts y upwards from the box's bottom edge.
        box->setGeometry(static_cast<int>(frame.x), boxHeight - static_cast<int>(frame.y + frame.height) - 4,
                         static_cast<int>(frame.width), static_cast<int>(frame.height));
        // Set before the signal is connected, so restoring a state is not reported to the
        // controller as a click.
        box->setChecked(controller_->checkBoxStates()[i]);
        const int64_t tag = static_cast<int64_t>(i);
        QObject::connect(box, &QCheckBox::toggled, context(), [this, tag](bool checked) {
            controller_->checkClicked(tag, checked);
            // The controller's search text is read again after the click, so the field shows what
            // a search would now use.
            searchField_->setText(QString::fromStdString(controller_->searchText()));
        });
        // A child added to a parent that is already visible stays hidden until it is shown.
        box->show();
        checkBoxes_.push_back(box);
    }
    searchField_->setText(QString::fromStdString(controller_->searchText()));
}

void CBSearchImagesWindow::searchStateChanged() {
    if (!searchButton_) return;
    searchButton_->setText(QString::fromStdString(controller_->searchButtonTitle()));
    spinner_->setVisible(controller_->isSearching());
    // The state of the last call is kept so that the steps below run only when a search starts or
    // ends; a repeated call in the same state just refreshes the button title and spinner.
    const bool wasSearching = searching_;
    searching_ = controller_->isSearching();
    if (searching_ && !wasSearching) {
        // The picture from before the search is no longer the one to use; Use now waits for the new results.
        ++pictureRequest_;
        // The fetch itself is not cancelled here. Its answer carries the old request number and
        // will be ignored, so it no longer counts as loading.
        pictureLoading_ = false;
        shownImage_.reset();
        imageLoaded_ = false;
        imageView_->showPlaceholder();
    } else if (!searching_ && wasSearching && !imageLoaded_ && !pictureLoading_) {
        // The search brought no new picture (stopped, failed or found none): a Use waiting for one is dropped, so
        // nothing the person did not choose since is used, and the picture selected among those shown comes back.
        if (useWhenLoaded_) {
            // Cleared before selectionChanged, which can reach showImage at once, and showImage
            // would act on the flag.
            useWhenLoaded_ = false;
            endProgressSheet();
        }
        selectionChanged();
    }
}

void CBSearchImagesWindow::reloadBrowser() {
    for (const auto& task : tasks_)
        if (task) task->cancel();
    tasks_.clear();
    // A thumbnail's callback knows its target by row number alone, so the old requests are cleared
    // before new rows take the same numbers.
    thumbnails_->clear();
    browser_->clear();
    const auto& results = controller_->currentResults();
    for (size_t i = 0; i < results.size(); ++i) {
        auto* item = new QListWidgetItem(QString::fromStdString(results[i]->imageTitle()), browser_);
        item->setSizeHint(QSize(kThumbnailSize + 16, kThumbnailSize + 32));
        loadThumbnail(static_cast<int>(i));
    }
    bottomLabel_->setText(QString::fromStdString(controller_->bottomLabel()));
    // With no results there is no row to choose; the end of a search without a new picture is
    // dealt with in searchStateChanged.
    if (browser_->count() == 0) return;
    {
        // The first new result is loaded even when the row selected before was row 0 too.
        QSignalBlocker quiet(browser_);
        // Without the blocker, a change of row would start the load twice: once through the signal
        // and once through the call below.
        browser_->setCurrentRow(0);
    }
    selectionChanged();
}

// A web thumbnail is queued and delivered to show later, while a local file is decoded and scaled
// during this call. A result with neither keeps its title and gets no icon.
void CBSearchImagesWindow::loadThumbnail(int row) {
    const auto& image = controller_->currentResults()[static_cast<size_t>(row)];
    QPointer<QListWidget> browser = browser_;
    auto show = [browser, row](std::optional<platform::Image> picture) {
        // By the time an answer comes, the list may be gone or shorter, or the picture may have
        // failed to load.
        if (!browser || !picture || row >= browser->count()) return;
        browser->item(row)->setIcon(CBImageFetch::iconOf(*picture, browser->devicePixelRatioF()));
    };
    if (image->imageRepresentationIsURL()) {
        if (isWebAddress(image->thumbURL())) thumbnails_->add(image->thumbURL(), show);
    } else if (!image->thumbFile().empty()) {
        const qreal ratio = browser_->devicePixelRatioF();
        std::optional<platform::Image> picture = platform::decodeImageFile(image->thumbFile());
        if (picture)
            picture = platform::Scaling::imageScaledToFitSize(*picture, static_cast<float>(kThumbnailSize * ratio),
                                                              static_cast<float>(kThumbnailSize * ratio));
        show(std::move(picture));
    }
}

void CBSearchImagesWindow::selectionChanged() {
    const int row = browser_->currentRow();
    if (row < 0) return;
    // Has to come before currentImage is read, both below and later in use.
    controller_->selectImage(row);
    spinner_->show();
    // The previous picture goes at once: nothing else can be cropped or used while the chosen one loads.
    const uint64_t request = ++pictureRequest_;
    imageLoaded_ = false;
    shownImage_.reset();
    imageView_->showPlaceholder();
    const auto& image = controller_->currentImage();
    if (!image || !isWebAddress(image->fullURL())) {
        // Counts as a finished load without a picture: the not-found image appears, and a Use that
        // was waiting is settled instead of waiting on.
        showImage(std::nullopt);
        return;
    }
    pictureLoading_ = true;
    QPointer<QWidget> alive = window();
    std::shared_ptr<CBSearchImagesController> controller = controller_;
    // Earlier fetches stay in tasks_ until reloadBrowser or the destructor cancels them, so
    // several can be under way. If requests 4 and 5 both answer, only 5 is shown. The callback
    // tests alive before it touches this window's members.
    tasks_.push_back(
        fetch(image->fullURL(), [this, alive, controller, image, request](std::optional<platform::Image> picture) {
            if (!alive || controller->currentImage() != image || request != pictureRequest_) return;
            showImage(std::move(picture));
        }));
}

void CBSearchImagesWindow::use() {
    const auto& image = controller_->currentImage();
    // Use waits while a search runs or while the chosen web picture is still to come. Once a load
    // has ended, it goes straight on, with a null pointer if the load failed.
    if (!imageLoaded_ && (searching_ || (image && isWebAddress(image->fullURL())))) {
        // The picture chosen is the one used: Use waits for it behind the sheet, whose Cancel gives up.
        useWhenLoaded_ = true;
        beginProgressSheet();
        return;
    }
    controller_->useImage(shownImage_ ? &*shownImage_ : nullptr);
}

void CBSearchImagesWindow::beginProgressSheet() {
    // Pressing Use again while it waits keeps the sheet already up.
    if (progress_) return;
    // A range from 0 to 0 gives a busy bar without a percentage, as the length of the wait is not
    // known.
    progress_ = new QProgressDialog(QStringLiteral("Writing the picture…"), QStringLiteral("Cancel"), 0, 0, window());
    progress_->setObjectName(QStringLiteral("progressView"));
    progress_->setWindowModality(Qt::WindowModal);
    // By default the dialog would hold back for a few seconds before it appears.
    progress_->setMinimumDuration(0);
    progress_->setAutoClose(false);
    progress_->setAutoReset(false);
    QObject::connect(progress_, &QProgressDialog::canceled, context(), [this] {
        // Cancel gives up the use but not the fetch: the picture still appears when it arrives.
        useWhenLoaded_ = false;
        endProgressSheet();
    });
    progress_->show();
}

void CBSearchImagesWindow::endProgressSheet() {
    if (!progress_) return;
    QProgressDialog* sheet = progress_;
    // Emptied before the dialog is hidden, so a nested call finds no sheet. Deletion is deferred
    // because this can run inside the dialog's own canceled signal.
    progress_ = nullptr;
    sheet->hide();
    sheet->deleteLater();
}

void CBSearchImagesWindow::showImage(std::optional<platform::Image> image) {
    shownImage_ = std::move(image);
    imageLoaded_ = true;
    pictureLoading_ = false;
    // The picture has settled, but the spinner is shared with the search and stays while that
    // runs.
    spinner_->setVisible(controller_->isSearching());
    if (shownImage_)
        imageView_->setImage(toQImage(*shownImage_));
    else
        imageView_->showNotFound();
    if (useWhenLoaded_) {
        // Cleared first, so that a later showImage, such as the one from crop, does not use a
        // picture by itself.
        useWhenLoaded_ = false;
        // A picture that could not be loaded is not written: the placeholder is no cover.
        controller_->useImage(shownImage_ ? &*shownImage_ : nullptr);
    }
}

void CBSearchImagesWindow::crop() {
    if (!shownImage_) return;
    const QRect r = imageView_->selection();
    // In a picture 600 high, a selection starting 100 from the top and 200 high gets y 600 - 100 -
    // 200 = 300.
    const double height = shownImage_->height();
    // The controller counts the selection's y upwards from the bottom edge.
    CBRect selection{static_cast<double>(r.x()), height - r.y() - r.height(), static_cast<double>(r.width()),
                     static_cast<double>(r.height())};
    // The controller may refuse the selection, and the picture then stays as it was.
    if (!controller_->cropImage(selection, height)) return;
    // The pixels are copied with r, which still counts from the top, and not with the flipped
    // selection.
    platform::Image part(static_cast<uint32_t>(r.width()), static_cast<uint32_t>(r.height()));
    for (int y = 0; y < r.height(); ++y)
        for (int x = 0; x < r.width(); ++x)
            part.setPixel(static_cast<uint32_t>(x), static_cast<uint32_t>(y),
                          shownImage_->pixel(static_cast<uint32_t>(r.x() + x), static_cast<uint32_t>(r.y() + y)));
    // Passing the part through showImage makes it the current picture and clears the selection, so
    // a further Crop works on the part and Use hands it over.
    showImage(std::move(part));
}

void CBSearchImagesWindow::closeWindow() {
    // The sheet is a child of the window, so it is taken down before the window is closed.
    endProgressSheet();
    commitWindow();
}

}  // namespace trovex::ui
