/*
 * Runs a modal dialog in which the user searches for a movie by title, chooses a result, a format
 * and a cover, and submits the choice. Widget signals are passed to the controller, and the view
 * methods redraw the lists, preview and Submit button from the controller's state. While the code
 * itself changes a list, reloading_ keeps the resulting selection signals from reaching the
 * controller. Cover fetches are numbered, so that an answer overtaken by a newer choice is
 * dropped, and the fetches kept in tasks_ are cancelled when the image list changes or the window
 * goes.
 */
#include "ui/online/CBMissingBarcodeWindow.h"

#include <QButtonGroup>
#include <QDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "core/online/CBSearch.h"
#include "core/online/CBSearchMovie.h"
#include "core/online/CBSearchPreview.h"
#include "platform/image/ImageCodec.h"
#include "platform/image/Scaling.h"
#include "platform/net/HttpClient.h"
#include "ui/browse/CBDetailsBrowser.h"
#include "ui/online/CBImageFetch.h"
#include "ui/online/CBStatusSpinner.h"

namespace trovex::ui {

namespace {

constexpr int kThumbWidth = 70;
constexpr int kThumbHeight = 85;

}  // namespace

CBMissingBarcodeWindow::CBMissingBarcodeWindow(std::shared_ptr<CBMovieMissingBarcodeController> controller)
    : controller_(std::move(controller)) {
    // The controller is given a plain pointer and is shared, so it may outlive the window; the
    // destructor therefore takes the pointer back.
    controller_->setView(this);
}

CBMissingBarcodeWindow::~CBMissingBarcodeWindow() {
    // A cover still on its way answers into this window: it must not arrive after the window is gone.
    cancelTasks();
    controller_->setView(nullptr);
}

// Cancels the cover fetches and forgets their handles. It serves both the destructor and
// imagesChanged, and calling it with no fetch running does nothing. An entry may be null, because
// the result of CBImageFetch::fetch is stored unchecked.
void CBMissingBarcodeWindow::cancelTasks() {
    for (const auto& task : tasks_)
        if (task) task->cancel();
    tasks_.clear();
}

// Blocks until the window ends and passes its modal code on unchanged, so a caller compares it
// with values such as kModalCommitted.
int64_t CBMissingBarcodeWindow::run(CBDocument* document, const std::shared_ptr<CBSearchMovie>& search) {
    auto controller = std::make_shared<CBMovieMissingBarcodeController>(search);
    auto window = CBWindowController::modalWindowWithSubClass<CBMissingBarcodeWindow>(controller);
    window->setRootDocument(document);
    window->loadWindow();
    window->centerOnMainWindow();
    CBSearch::beginSearchRun();
    return window->showModal();
}

// Creates the widgets, connects them and then fills the result list and the Submit button from the
// controller's present state. The widgets end up as children of the dialog, which deletes them;
// the members are plain pointers that own nothing.
QWidget* CBMissingBarcodeWindow::buildWindow() {
    auto* window = new QDialog(nullptr, Qt::Dialog);
    window->setObjectName(QString::fromStdString(windowNibName()));
    window->setWindowTitle(QStringLiteral("Missing Barcode"));
    window->resize(900, 620);
    auto* columns = new QHBoxLayout(window);
    auto* left = new QVBoxLayout;
    auto* header = new QLabel(QString::fromStdString(controller_->missingHeader()), window);
    header->setTextFormat(Qt::PlainText);
    header->setObjectName(QStringLiteral("missingHeader"));
    QFont bold = header->font();
    bold.setBold(true);
    header->setFont(bold);
    left->addWidget(header);
    auto* boxTitle = new QLabel(QString::fromStdString(controller_->missingBoxTitle()), window);
    boxTitle->setTextFormat(Qt::PlainText);
    boxTitle->setObjectName(QStringLiteral("missingBoxTitle"));
    left->addWidget(boxTitle);

    auto* searchRow = new QHBoxLayout;
    titleField_ = new QLineEdit(window);
    titleField_->setObjectName(QStringLiteral("missingTitle"));
    titleField_->setPlaceholderText(QStringLiteral("Title"));
    auto* search = new QPushButton(QStringLiteral("Search"), window);
    search->setObjectName(QStringLiteral("searchButton"));
    searchRow->addWidget(titleField_, 1);
    searchRow->addWidget(search);
    left->addLayout(searchRow);
    outline_ = new QTreeWidget(window);
    outline_->setObjectName(QStringLiteral("resultOutlineView"));
    outline_->setHeaderLabels({QStringLiteral("Title"), QStringLiteral("Year")});
    // Results are a flat list of top-level items, so no space is kept for expand arrows.
    outline_->setRootIsDecorated(false);
    left->addWidget(outline_, 1);

    auto* formatBox = new QWidget(window);
    formatBox->setObjectName(QStringLiteral("formatMatrix"));
    formatBox->setFixedSize(335, 60 + 30);
    formatGrid_ = new QGridLayout(formatBox);
    formatGrid_->setContentsMargins(0, 0, 0, 0);
    formats_ = new QButtonGroup(formatBox);
    left->addWidget(formatBox);

    thumbnails_ = new QListWidget(window);
    thumbnails_->setObjectName(QStringLiteral("resultThumbnailImageBrowserView"));
    thumbnails_->setViewMode(QListView::IconMode);
    thumbnails_->setFlow(QListView::LeftToRight);
    thumbnails_->setWrapping(false);
    thumbnails_->setIconSize(QSize(kThumbWidth, kThumbHeight));
    // Thumbnails are fetched in device pixels: at a ratio of 2, the 70 by 85 icon is asked for as
    // 140 by 170, which keeps it sharp on a dense screen.
    const qreal ratio = thumbnails_->devicePixelRatioF();
    thumbnailFetches_ = std::make_unique<CBImageFetch::ThumbnailQueue>(static_cast<int>(kThumbWidth * ratio),
                                                                       static_cast<int>(kThumbHeight * ratio));
    thumbnails_->setSpacing(15);
    thumbnails_->setFixedHeight(kThumbHeight + 50);
    left->addWidget(thumbnails_);
    progIndicatorThumbs_ = makeStatusSpinner(window);
    progIndicatorThumbs_->setObjectName(QStringLiteral("progIndicatorThumbs"));
    progIndicatorThumbs_->hide();
    left->addWidget(progIndicatorThumbs_);

    auto* buttons = new QHBoxLayout;
    auto* report = new QLabel(QStringLiteral("<a href=\"#\">Report missing results</a>"), window);
    report->setObjectName(QStringLiteral("reportMissingResults"));
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), window);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    submit_ = new QPushButton(QStringLiteral("Submit"), window);
    submit_->setObjectName(QStringLiteral("submitButton"));
    buttons->addWidget(report);
    buttons->addStretch(1);
    buttons->addWidget(cancel);
    buttons->addWidget(submit_);
    left->addLayout(buttons);
    columns->addLayout(left, 1);

    auto* right = new QVBoxLayout;
    fullImage_ = new QLabel(window);
    fullImage_->setObjectName(QStringLiteral("fullImage"));
    fullImage_->setFixedHeight(160);
    fullImage_->setAlignment(Qt::AlignCenter);
    right->addWidget(fullImage_);
    progIndicator_ = makeStatusSpinner(window);
    progIndicator_->setObjectName(QStringLiteral("progIndicator"));
    progIndicator_->hide();
    right->addWidget(progIndicator_, 0, Qt::AlignHCenter);
    preview_ = new CBDetailsBrowser(window);
    preview_->setObjectName(QStringLiteral("previewWebView"));
    // The base folder is read from the property at each request instead of being captured once,
    // because previewChanged sets a new one with each page it shows.
    preview_->setResourceRule([this](std::string_view address) {
        return CBSearchPreview::localResource(address, {preview_->property("baseFolder").toString().toStdString()});
    });
    // A link click is ignored.
    preview_->setLinkHandler([](const std::string&) {});
    preview_->setNewWindowHandler([](const std::string&) {});
    right->addWidget(preview_, 1);
    columns->addLayout(right, 1);

    QObject::connect(search, &QPushButton::clicked, context(),
                     [this] { controller_->performSearch(titleField_->text().toStdString()); });
    QObject::connect(titleField_, &QLineEdit::returnPressed, context(),
                     [this] { controller_->performSearch(titleField_->text().toStdString()); });
    QObject::connect(submit_, &QPushButton::clicked, context(), [this] { controller_->submitMissingBarcode(); });
    QObject::connect(cancel, &QPushButton::clicked, context(), [this] { cancelWindow(); });
    QObject::connect(report, &QLabel::linkActivated, context(), [this] { controller_->reportMissingResults(); });
    QObject::connect(outline_, &QTreeWidget::itemSelectionChanged, context(), [this] {
        // reloadResults and previewChanged set the current item themselves; without this test
        // those changes would come back to the controller as if the user had chosen a result.
        if (reloading_) return;
        QTreeWidgetItem* item = outline_->currentItem();
        const int row = item ? outline_->indexOfTopLevelItem(item) : -1;
        // Outline row i stands for rows_[i]. No current item, or a row beyond rows_, is passed on
        // as nullptr.
        controller_->chooseResult(row >= 0 && static_cast<size_t>(row) < rows_.size() ? rows_[row] : nullptr);
    });
    // The button id is the format's own ID, given in formatsChanged, so it can be used as the tag
    // directly. idClicked comes from clicks and not from checking a button in code.
    QObject::connect(formats_, &QButtonGroup::idClicked, context(), [this](int id) {
        controller_->setSelectedFormatTag(id);
        previewChanged();
    });
    QObject::connect(thumbnails_, &QListWidget::currentRowChanged, context(), [this](int row) {
        // Emptying the list reports row -1, and imagesChanged selects row 0 itself; neither is a
        // choice by the user.
        if (reloading_ || row < 0) return;
        controller_->pickImage(static_cast<size_t>(row));
        const auto& images = controller_->currentImageResults();
        // The old cover is removed at once, so that it does not stand beside a different selection
        // while the new one loads or when the new one cannot be fetched.
        fullImage_->clear();
        progIndicator_->hide();
        if (static_cast<size_t>(row) >= images.size() || !CBImageFetch::isWebAddress(images[row]->fullURL())) return;
        progIndicator_->show();
        // A QPointer turns null when Qt deletes its widget, so the callback can tell that there is
        // nothing left to draw into.
        QPointer<QLabel> view = fullImage_;
        QPointer<QProgressBar> busy = progIndicator_;
        // Only the last cover chosen ends the indicator: an earlier one may still arrive.
        const int chosen = ++coverRequests_;
        tasks_.push_back(CBImageFetch::fetch(
            images[row]->fullURL(), [this, view, busy, chosen](std::optional<platform::Image> picture) {
                // If the count stands at 4, choosing two covers in a row numbers them 5 and 6;
                // when the answer for 5 arrives the count is 6, so it leaves both the picture and
                // the indicator alone.
                if (!view || !busy || chosen != coverRequests_) return;
                busy->hide();
                // A failed fetch ends the indicator but leaves the cover area empty.
                if (!picture) return;
                view->setPixmap(QPixmap::fromImage(CBImageFetch::toQImage(*picture))
                                    .scaled(view->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
            }));
    });
    reloadResults();
    submitStateChanged();
    return window;
}

// Asks for covers and formats, whose widgets are filled in imagesChanged and formatsChanged and
// not here. previewChanged then draws whatever page the controller already has.
void CBMissingBarcodeWindow::awakeFromNib() {
    controller_->searchImages();
    controller_->requestFormats();
    if (titleField_) titleField_->setFocus();
    previewChanged();
}

void CBMissingBarcodeWindow::formatsChanged() {
    if (!formatGrid_) return;
    // buttons() returns a list of its own, so taking buttons out of the group does not disturb the
    // loop. Deleting a button also removes it from the grid.
    for (QAbstractButton* button : formats_->buttons()) {
        formats_->removeButton(button);
        delete button;
    }
    const std::vector<CBKWOFormat>& list = controller_->formatList();
    const CBMovieMissingBarcodeController::FormatMatrix matrix =
        CBMovieMissingBarcodeController::formatMatrix(list.size());
    QWidget* box = formatGrid_->parentWidget();
    // The matrix can have more cells than there are formats. With 7 formats in 9 cells, cells 7
    // and 8 are created hidden and stay out of the button group, so they can never be chosen.
    for (size_t i = 0; i < static_cast<size_t>(matrix.rows * matrix.columns); ++i) {
        auto* cell = new QRadioButton(box);
        if (i < list.size()) {
            cell->setText(QString::fromStdString(list[i].Name));
            // The format's ID becomes the button id, which idClicked later hands to
            // setSelectedFormatTag.
            formats_->addButton(cell, static_cast<int>(platform::Value(list[i].ID).integerValue()));
        } else {
            cell->hide();
        }
        // Cells run three to a row: index 7 goes to row 2, column 1.
        formatGrid_->addWidget(cell, static_cast<int>(i / 3), static_cast<int>(i % 3));
    }
    previewChanged();
}

// Rebuilds the outline from the controller's rows and marks its current result again. Items are
// added in the order of rows_, and the selection handler relies on that to turn an item's index
// back into a result.
void CBMissingBarcodeWindow::reloadResults() {
    if (!outline_) return;
    // Has to be set before clear and setCurrentItem, as both can change the selection.
    reloading_ = true;
    outline_->clear();
    rows_ = controller_->rows();
    for (const CBSearchResult::Ptr& row : rows_) {
        auto* item = new QTreeWidgetItem(outline_);
        item->setText(0, QString::fromStdString(controller_->cellText(row.get(), "title")));
        item->setText(1, QString::fromStdString(controller_->cellText(row.get(), "year")));
        if (row && row == controller_->currentResult()) outline_->setCurrentItem(item);
    }
    outline_->scrollToTop();
    reloading_ = false;
}

void CBMissingBarcodeWindow::previewChanged() {
    if (!preview_) return;
    // With no page to show, the browser keeps the one it has.
    if (std::optional<CBDetailsPage> page = controller_->previewPage(rootDocument())) {
        // Set before the page is shown, because the resource rule reads this property when the
        // page asks for its images.
        preview_->setProperty("baseFolder", QString::fromStdString(page->baseFolder));
        preview_->showDetailsPage(*page);
    }
    // Brings the outline's selection in line with the controller's current result, found by
    // pointer; without a current result the selection stays as it is.
    if (outline_ && controller_->currentResult()) {
        reloading_ = true;
        for (int i = 0; i < outline_->topLevelItemCount(); ++i)
            if (static_cast<size_t>(i) < rows_.size() && rows_[i] == controller_->currentResult())
                outline_->setCurrentItem(outline_->topLevelItem(i));
        reloading_ = false;
    }
}

void CBMissingBarcodeWindow::imagesChanged() {
    if (!thumbnails_) return;
    progIndicatorThumbs_->setVisible(controller_->isSearchingImages());
    // A new list: a cover still loading from the old one is no longer awaited.
    ++coverRequests_;
    progIndicator_->hide();
    // Covers both clear and the setCurrentRow at the end, so replacing the list does not make the
    // controller pick an image.
    reloading_ = true;
    thumbnails_->clear();
    cancelTasks();
    // Thumbnail callbacks know their item only by row number, so one left from the old list could
    // put its icon on the wrong item in the new one.
    thumbnailFetches_->clear();
    const qreal ratio = thumbnails_->devicePixelRatioF();
    const auto& images = controller_->currentImageResults();
    for (size_t i = 0; i < images.size(); ++i) {
        // The item is added before its picture is known, and stays even if there is none, so that
        // list row i keeps matching images[i].
        auto* item = new QListWidgetItem(QString::fromStdString(images[i]->description()), thumbnails_);
        const auto& image = images[i];
        if (image->imageRepresentationIsURL()) {
            if (!CBImageFetch::isWebAddress(image->thumbURL())) continue;
            QPointer<QListWidget> list = thumbnails_;
            const int row = static_cast<int>(i);
            thumbnailFetches_->add(image->thumbURL(), [list, row](std::optional<platform::Image> picture) {
                // A failed fetch leaves the item with its description only.
                if (!list || !picture || row >= list->count()) return;
                list->item(row)->setIcon(CBImageFetch::iconOf(*picture, list->devicePixelRatioF()));
            });
        } else if (std::optional<platform::Image> picture = platform::decodeImageFile(image->thumbFile())) {
            // A local file is decoded here and now instead of being queued, then fitted into the
            // same device-pixel box as the fetched ones.
            if (auto fitted = platform::Scaling::imageScaledToFitSize(*picture, static_cast<float>(kThumbWidth * ratio),
                                                                      static_cast<float>(kThumbHeight * ratio)))
                item->setIcon(CBImageFetch::iconOf(*fitted, ratio));
        }
    }
    // Highlights the first thumbnail only: as reloading_ is still set, its full cover is not
    // fetched until the user changes the row.
    if (thumbnails_->count() > 0) thumbnails_->setCurrentRow(0);
    reloading_ = false;
}

// Does nothing until buildWindow has made the button, which is why buildWindow calls it again at
// its end.
void CBMissingBarcodeWindow::submitStateChanged() {
    if (submit_) submit_->setEnabled(controller_->isSubmitEnabled());
}

// Only code 1 commits; any other value cancels the window.
void CBMissingBarcodeWindow::endWindow(int64_t returnCode) {
    if (returnCode == 1)
        commitWindow();
    else
        cancelWindow();
}

}  // namespace trovex::ui
