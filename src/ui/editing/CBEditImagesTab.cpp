/*
 * Builds the page of four picture wells with their buttons, and turns clicks, drops, cuts and
 * deletions into calls on the images object of the movie being edited. One number per well ties it
 * together: it comes from the table below, is stored on the view and captured by the buttons, and
 * goes along with the calls. The handlers do not redraw a well themselves; imagesChanged() reads
 * the state back from the images object and fills label and picture. A dropped file that is not
 * settled at once opens a pop-up, whose answer goes back to the same images object. The movie
 * window is fetched anew for each action and may be null.
 */
#include "ui/editing/CBEditImagesTab.h"

#include "ui/CBFieldNames.h"

#include <QBuffer>
#include <QCheckBox>
#include <QFileDialog>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <optional>
#include <vector>

#include "core/document/CBDocument.h"
#include "core/document/CBSubsystemSeams.h"
#include "core/editing/CBEditImages.h"
#include "core/editing/CBEditItemWithOutlets.h"
#include "core/support/CBMessageService.h"
#include "platform/UserDefaults.h"
#include "ui/CBFieldNames.h"
#include "ui/WholeFileImage.h"
#include "ui/editing/CBEditItemWindow.h"

namespace trovex::ui {

namespace {

// Written in build() and read in tagOf(); under a differing name the read would give 0, which is
// no well.
constexpr const char* kTagProperty = "imageTag";
// Side of a square well in pixels; the label below may grow to twice this, 360.
constexpr int kWellSize = 180;
// On Qt's scale of 0 to 100; used for pictures dropped as raw data, which are encoded before they
// are handed on.
constexpr int kJpegQuality = 50;

// One well: its number, its texts and the object names of its widgets.
struct WellRow {
    int64_t tag;
    const char* caption;
    const char* columnKey;  // whose caption the person may have changed
    const char* view;
    const char* label;
};
// The order here is the order on the page, two to a row. The numbers have a gap at 3, so a tag is
// not an index into this table.
const WellRow kWells[] = {
    {1, "Front Cover", "FrontCover", "frontImageView", "frontLabel"},
    {2, "Back Cover", "BackCover", "backImageView", "backLabel"},
    {4, "Movie Poster", "MoviePoster", "moviePosterView", "moviePosterLabel"},
    {5, "Backdrop", "Backdrop", "backdropView", "backdropLabel"},
};

}  // namespace

// The page is created without a parent, so the caller has to give it one. The button handlers
// capture this object and are tied to context_, so neither may be used by a click after it is
// gone.
QWidget* CBEditImagesTab::build() {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    auto* grid = new QGridLayout;
    int at = 0;
    for (const WellRow& row : kWells) {
        auto* box = new QVBoxLayout;
        auto* caption = new QLabel(QString::fromUtf8(row.caption), page);
        caption->setObjectName(QString::fromUtf8(row.view) + QStringLiteral("Caption"));
        CBFieldNames::setFieldTag(caption, row.columnKey);
        box->addWidget(caption);
        Well well;
        well.view = new CBImageView(page);
        // Plain text keeps a message or path containing markup characters from being rendered as
        // rich text.
        well.view->setTextFormat(Qt::PlainText);
        well.view->setObjectName(QString::fromUtf8(row.view));
        well.view->setProperty(kTagProperty, QVariant::fromValue<qlonglong>(row.tag));
        well.view->setFixedSize(kWellSize, kWellSize);
        well.view->setFrameShape(QFrame::StyledPanel);
        // Drops, cuts and deletions on the view come back to the did... methods, which find the
        // well through the property set above.
        well.view->setDelegate(this);
        box->addWidget(well.view, 0, Qt::AlignHCenter);
        well.label = new QLabel(page);
        well.label->setTextFormat(Qt::PlainText);
        well.label->setObjectName(QString::fromUtf8(row.label));
        well.label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        well.label->setMaximumWidth(2 * kWellSize);
        box->addWidget(well.label);
        auto* buttons = new QHBoxLayout;
        const QString suffix = QString::number(row.tag);
        const int64_t tag = row.tag;
        struct Action {
            const char* title;
            const char* name;
            std::function<void()> run;
        };
        // The tag is appended to each name, so the poster's buttons become "browseCover4",
        // "clearCover4" and "findCover4".
        for (const Action& action : {Action{"Browse…", "browseCover", [this, tag] { browseForCover(tag); }},
                                     Action{"Clear", "clearCover", [this, tag] { clearCover(tag); }},
                                     Action{"Find Cover…", "findCover", [this, tag] { findCover(tag); }}}) {
            auto* button = new QPushButton(QString::fromUtf8(action.title), page);
            button->setObjectName(QString::fromUtf8(action.name) + suffix);
            // In a dialog a push button would otherwise become the default on focus and take
            // Return.
            button->setAutoDefault(false);
            // The view compares the characters; comparing the bare pointers would compare
            // addresses. Whether the search exists is asked once, here, so one installed later
            // does not enable the button.
            if (std::string_view(action.name) == "findCover")
                button->setEnabled(static_cast<bool>(CBSubsystemSeams::shared().findCover));
            QObject::connect(button, &QPushButton::clicked, context_, action.run);
            buttons->addWidget(button);
        }
        box->addLayout(buttons);
        box->addStretch();
        // Only the pointers are copied; the widgets belong to the page.
        wells_[row.tag] = well;
        // The counter 0, 1, 2, 3 gives the cells (0,0), (0,1), (1,0), (1,1), so the backdrop ends
        // up at the bottom right.
        grid->addLayout(box, at / 2, at % 2);
        ++at;
    }
    layout->addLayout(grid, 1);
    auto* services = new QHBoxLayout;
    uploadButton_ = new QPushButton(QStringLiteral("Upload Cover"), page);
    uploadButton_->setObjectName(QStringLiteral("uploadCoverButton"));
    uploadButton_->setAutoDefault(false);
    // Waits for the cloud account.
    uploadButton_->setEnabled(static_cast<bool>(CBSubsystemSeams::shared().uploadCover));
    submitButton_ = new QPushButton(QStringLiteral("Submit to Online Database…"), page);
    submitButton_->setObjectName(QStringLiteral("submitButton"));
    submitButton_->setAutoDefault(false);
    submitButton_->setEnabled(static_cast<bool>(CBSubsystemSeams::shared().submitMovie));
    services->addWidget(uploadButton_);
    services->addStretch();
    services->addWidget(submitButton_);
    layout->addLayout(services);
    QObject::connect(uploadButton_, &QPushButton::clicked, context_, [this] { uploadCover(); });
    QObject::connect(submitButton_, &QPushButton::clicked, context_, [this] { submitMovieToCore(); });
    return page;
}

// The tag goes through kindForTag() before the lookup, while the map is keyed by the table's
// numbers; a result outside them gives null.
CBImageView* CBEditImagesTab::well(int64_t tag) const {
    auto found = wells_.find(CBEditImages::kindForTag(tag));
    return found == wells_.end() ? nullptr : found->second.view;
}

QLabel* CBEditImagesTab::pathLabel(int64_t tag) const {
    auto found = wells_.find(CBEditImages::kindForTag(tag));
    return found == wells_.end() ? nullptr : found->second.label;
}

int64_t CBEditImagesTab::tagOf(const CBImageView& view) { return view.property(kTagProperty).toLongLong(); }

void CBEditImagesTab::setEditingMultipleValues(bool multiple) {
    // A submission is of one movie.
    if (submitButton_) submitButton_->setVisible(!multiple);
}

// Takes the kind as the map's key directly, without the conversion well() makes. With an unknown
// kind or no movie window the well keeps what it showed.
void CBEditImagesTab::imagesChanged(int64_t kind) {
    auto found = wells_.find(kind);
    CBEditItemWithOutlets* window = window_.movieWindow();
    if (found == wells_.end() || !window) return;
    const Well& shown = found->second;
    const std::string folder = window->rootDocument() ? window->rootDocument()->internalCoverDirectory() : "";
    CBEditImages::Shown what = window->images().shown(kind, folder);
    shown.label->setText(QString::fromStdString(what.label));
    // Removes the old picture first, so that an early return below leaves only the message.
    shown.view->clear();
    QImage image;
    if (!what.file.empty()) {
        // Never shown cut short: a picture shown here could be copied from here into another well.
        image = readWholeFileImage(what.file, true);
        // A file that is named but cannot be read replaces the message; with no file at all the
        // one from shown() stays.
        if (image.isNull()) what.message = CBEditImages::messageForUnreadable();
    }
    if (image.isNull()) {
        shown.view->setText(QString::fromStdString(what.message));
        return;
    }
    // Fits the picture into 176 by 176, leaving 2 pixels on each side: 400 by 200 becomes 176 by
    // 88. Smaller pictures are enlarged.
    shown.view->setPixmap(QPixmap::fromImage(
        image.scaled(shown.view->size() - QSize(4, 4), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

// ---- Actions ----

void CBEditImagesTab::browseForCover(int64_t tag) {
    CBEditItemWithOutlets* window = window_.movieWindow();
    if (!window || tag == 0) return;
    // A chooser that has been set stands in for the file dialog. Cancelling the dialog gives an
    // empty name, which leaves the cover alone.
    const QString file = chooser_
                             ? chooser_()
                             : QFileDialog::getOpenFileName(window_.window(), QStringLiteral("Choose an Image"),
                                                            QString(), QStringLiteral("Images (*.jpg *.jpeg *.png)"));
    if (!file.isEmpty()) (void)window->images().setChosenFile(tag, file.toStdString());
}

void CBEditImagesTab::clearCover(int64_t tag) {
    if (CBEditItemWithOutlets* window = window_.movieWindow()) window->images().clearCover(tag);
}

void CBEditImagesTab::findCover(int64_t tag) {
    CBEditItemWithOutlets* window = window_.movieWindow();
    const auto& find = CBSubsystemSeams::shared().findCover;
    if (!window || !find || !window->lastSelected()) return;
    std::optional<std::string> chosen = find(window->lastSelected(), tag);
    // No result and an empty one both leave the cover as it is.
    if (chosen && !chosen->empty()) window->images().setCover(tag, *chosen);
}

void CBEditImagesTab::uploadCover() {
    CBEditItemWithOutlets* window = window_.movieWindow();
    const auto& upload = CBSubsystemSeams::shared().uploadCover;
    if (!window || !upload || !window->lastSelected()) return;
    // The picture chosen in the window goes up as it is; the item's stored cover is not touched.
    const std::string folder = window->rootDocument() ? window->rootDocument()->internalCoverDirectory() : "";
    // Tag 1 is the front cover; the other wells are not uploaded.
    const std::string path = window->images().shown(1, folder).file;
    std::string error;
    const bool uploaded = upload(window->lastSelected(), path, &error);
    CBAlert alert;
    alert.message = "Cover Upload to KWO Cloud";
    alert.informativeText = uploaded ? "Cover uploaded successfully." : "Error while uploading cover. " + error;
    alert.buttons = {"OK"};
    alert.sheet = true;
    (void)CBMessageService::shared().runAlert(alert);
}

void CBEditImagesTab::submitMovieToCore() {
    CBEditItemWithOutlets* window = window_.movieWindow();
    const auto& submit = CBSubsystemSeams::shared().submitMovie;
    // Checked here as well as by hiding the button, since a submission needs exactly one movie.
    if (window && submit && window->isEditingSingleItem()) submit(window->lastSelected());
}

// ---- The wells ----

bool CBEditImagesTab::didDroppedFile(const std::string& path, CBImageView& view) {
    CBEditItemWithOutlets* window = window_.movieWindow();
    if (!window) return false;
    const int64_t preference = platform::UserDefaults::standard().integerForKey("kPreferencesDroppingCoverImage");
    // The preference is the one the pop-up's answer may have stored. If the images object does not
    // settle the drop with it, the user is asked, and false is returned while the answer is
    // pending.
    if (window->images().didDroppedFile(path, tagOf(view), preference)) return true;
    showDropActionPopup(view);
    return false;
}

bool CBEditImagesTab::didDroppedURL(const std::string& url, CBImageView& view) {
    CBEditItemWithOutlets* window = window_.movieWindow();
    if (!window) return false;
    std::string error;
    if (window->images().didDroppedURL(url, tagOf(view), &error)) return true;
    // A refusal without an error text stays silent.
    if (!error.empty()) CBMessageService::showAlertWithMsg(error);
    return false;
}

bool CBEditImagesTab::didDroppedData(const QImage& image, CBImageView& view) {
    CBEditItemWithOutlets* window = window_.movieWindow();
    // True is returned even when nothing is taken over: here, and below when the encoding fails.
    if (!window || image.isNull()) return true;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "JPEG", kJpegQuality)) return true;
    // Points into the byte array, which must stay alive and unchanged until the call below
    // returns.
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.constData());
    (void)window->images().processDroppedImageData({data, static_cast<size_t>(bytes.size())}, tagOf(view));
    return true;
}

bool CBEditImagesTab::didCutDataOnImageView(CBImageView& view) {
    clearCover(tagOf(view));
    return true;
}

bool CBEditImagesTab::didDeleteDataOnImageView(CBImageView& view) {
    clearCover(tagOf(view));
    return true;
}

// ---- The copy-or-link pop-up ----

void CBEditImagesTab::showDropActionPopup(CBImageView& view) {
    // Built on the first need and then reused; the edit window owns it as its parent.
    if (!popup_) {
        // A pop-up: clicking anywhere else closes it and leaves the drop undone.
        auto* popup = new QFrame(window_.window(), Qt::Popup);
        popup->setObjectName(QStringLiteral("ImageDroppedAction"));
        popup->setFrameShape(QFrame::StyledPanel);
        auto* layout = new QVBoxLayout(popup);
        layout->addWidget(new QLabel(QStringLiteral("Use the dropped image:"), popup));
        auto* buttons = new QHBoxLayout;
        for (const auto& [title, choice] : {std::pair{"Copy to Image Folder", 1}, std::pair{"Link to File", 2}}) {
            auto* button = new QPushButton(QString::fromUtf8(title), popup);
            button->setObjectName(choice == 1 ? QStringLiteral("copyDroppedImage")
                                              : QStringLiteral("linkDroppedImage"));
            // The choice is copied by an initialiser because a structured binding cannot be
            // captured by its bare name before C++20.
            QObject::connect(button, &QPushButton::clicked, context_,
                             [this, choice = choice] { processDroppedImageFile(choice); });
            buttons->addWidget(button);
        }
        layout->addLayout(buttons);
        dontAskAgain_ = new QCheckBox(QStringLiteral("Do not ask again"), popup);
        dontAskAgain_->setObjectName(QStringLiteral("dontAskAgainForDropFileAction"));
        layout->addWidget(dontAskAgain_);
        popup_ = popup;
    }
    // The pop-up is reused, so a tick left from an earlier drop would otherwise carry over.
    dontAskAgain_->setChecked(false);
    // The width must be settled before it is used for centring below.
    popup_->adjustSize();
    // Below the middle of the well, 8 points down.
    const QPoint centre = view.mapToGlobal(view.rect().center());
    // With the centre at (500, 300) and a width of 200, the top left corner goes to (400, 308).
    popup_->move(centre.x() - popup_->width() / 2, centre.y() + 8);
    popup_->show();
}

void CBEditImagesTab::closeDropActionPopup() {
    // Hidden, not deleted, so the next drop can show it again.
    if (popup_) popup_->hide();
}

// Gets only the choice, 1 to copy or 2 to link. The file and its well are not passed, so the
// images object must still hold them from the drop.
void CBEditImagesTab::processDroppedImageFile(int64_t choice) {
    const bool dontAsk = dontAskAgain_ && dontAskAgain_->isChecked();
    closeDropActionPopup();
    CBEditItemWithOutlets* window = window_.movieWindow();
    if (!window) return;
    // The callback stores the value under the key didDroppedFile() reads, so later drops are
    // handed it as their preference.
    window->images().processDroppedImageFile(choice, dontAsk, [](int64_t kept) {
        (void)platform::UserDefaults::standard().setObject(platform::Value(kept), "kPreferencesDroppingCoverImage");
    });
}

}  // namespace trovex::ui
