#include "ui/editing/CBImagePopupController.h"

#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QScreen>
#include <QVBoxLayout>

#include <cmath>

#include "core/online/CBReplyLimits.h"
#include "core/support/CBDebugger.h"
#include "platform/MainQueue.h"
#include "platform/OperationQueue.h"
#include "platform/image/ImageCodec.h"
#include "platform/net/HttpClient.h"
#include "ui/online/CBImageFetch.h"

namespace trovex::ui {

namespace {
// A picture that has not arrived by then is not coming.
constexpr double kFetchTimeoutSeconds = 30;
// Larger pictures than this are refused before their pixels take memory (a small file can declare any size).
constexpr uint64_t kMaxPicturePixels = 40'000'000;
}  // namespace

CBImagePopupController::CBImagePopupController() : decoder_(std::make_unique<platform::OperationQueue>(1)) {}

CBImagePopupController::~CBImagePopupController() { stopFetching(); }

QWidget* CBImagePopupController::buildWindow() {
    auto* w = new QWidget(nullptr, Qt::Dialog);
    w->setObjectName(QStringLiteral("imagePopup"));
    auto* layout = new QVBoxLayout(w);
    layout->setContentsMargins(0, 0, 0, 0);
    imageView_ = new QLabel(w);
    imageView_->setTextFormat(Qt::PlainText);
    imageView_->setObjectName(QStringLiteral("imageView"));
    imageView_->setAlignment(Qt::AlignCenter);
    imageView_->setWordWrap(true);
    layout->addWidget(imageView_);
    return w;
}

std::optional<std::string> CBImagePopupController::imageFilePath(const std::string& pathOrURL) {
    if (pathOrURL.empty()) return std::nullopt;
    if (pathOrURL.find("http://") != std::string::npos || pathOrURL.find("https://") != std::string::npos)
        return std::nullopt;
    std::string path = pathOrURL;
    for (size_t at = path.find("%20"); at != std::string::npos; at = path.find("%20", at)) path.replace(at, 3, " ");
    for (size_t at = path.find("file://"); at != std::string::npos; at = path.find("file://")) path.erase(at, 7);
    return path;
}

QSize CBImagePopupController::fittedSize(QSize image, QSize screen) {
    if (image.isEmpty()) return image;
    if (screen.height() < image.height())
        return {static_cast<int>(std::lround(double(image.width()) * screen.height() / image.height())),
                screen.height()};
    if (screen.width() < image.width())
        return {screen.width(), static_cast<int>(std::lround(double(image.height()) * screen.width() / image.width()))};
    return image;
}

std::string CBImagePopupController::cannotShowText(const std::string& reason) {
    return "The picture cannot be shown. " + reason;
}

void CBImagePopupController::showImage(const std::string& pathOrURL) {
    if (pathOrURL.empty()) return;
    window();
    stopFetching();
    std::optional<std::string> path = imageFilePath(pathOrURL);
    if (!path) {
        fetch(pathOrURL);
        return;
    }
    QImage image(QString::fromStdString(*path));
    if (image.isNull()) {
        showMessage(cannotShowText("The file \"" + *path + "\" is missing or is no picture."));
        return;
    }
    showPicture(image);
}

void CBImagePopupController::showPicture(const QImage& image) {
    QScreen* screen = QGuiApplication::primaryScreen();
    QSize size = fittedSize(image.size(), screen ? screen->availableGeometry().size() : image.size());
    imageView_->setScaledContents(true);
    imageView_->setPixmap(QPixmap::fromImage(image));
    imageView_->setFixedSize(size);
    window()->adjustSize();
}

void CBImagePopupController::showMessage(const std::string& text) {
    imageView_->setScaledContents(false);
    imageView_->setPixmap(QPixmap());
    imageView_->setText(QString::fromStdString(text));
    imageView_->setMinimumSize(0, 0);
    imageView_->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    imageView_->setFixedSize(360, 160);
    window()->adjustSize();
}

void CBImagePopupController::fetch(const std::string& url) {
    if (!CBImageFetch::isWebAddress(url)) {
        showMessage(cannotShowText("Only web (http or https) and local pictures are shown."));
        return;
    }
    loading_ = true;
    showMessage("Loading the picture…");
    const uint64_t generation = ++generation_;
    std::weak_ptr<CBWindowController> weak = weak_from_this();
    platform::net::HttpRequest request;
    request.url = url;
    request.timeoutSeconds = kFetchTimeoutSeconds;
    request.maxBodyBytes = CBReplyLimits::kImageBytes;
    platform::net::HttpCallbacks callbacks;
    // The answer comes on the main thread; the decoding goes to the window's own worker and its outcome back to
    // the main thread, to a window that still waits for it.
    callbacks.didFinish = [weak, generation, url](platform::net::HttpResult reply) {
        auto self = std::static_pointer_cast<CBImagePopupController>(weak.lock());
        if (!self || self->generation_ != generation) return;
        self->task_.reset();
        std::string failure;
        if (reply.error)
            failure = reply.error->message.empty() ? "The picture could not be fetched." : reply.error->message;
        else if (reply.response.status < 200 || reply.response.status > 299)
            failure = "The server answered " + std::to_string(reply.response.status) + ".";
        if (!failure.empty()) {
            CB_DEBUG("The picture " + url + " could not be fetched: " + failure);
            self->loading_ = false;
            self->showMessage(cannotShowText(failure));
            return;
        }
        auto body = std::make_shared<std::vector<uint8_t>>(std::move(reply.body));
        self->decoder_->addOperation([weak, generation, body] {
            platform::ImageError error;
            platform::ImageDecodeLimits limits;
            limits.maxPixels = kMaxPicturePixels;
            std::optional<platform::Image> decoded = platform::decodeImage(*body, &error, limits);
            auto image = std::make_shared<QImage>(decoded ? CBImageFetch::toQImage(*decoded) : QImage());
            std::string reason = decoded ? std::string() : error.message;
            platform::MainQueue::async([weak, generation, image, reason] {
                auto popup = std::static_pointer_cast<CBImagePopupController>(weak.lock());
                if (!popup || popup->generation_ != generation) return;
                popup->loading_ = false;
                if (image->isNull())
                    popup->showMessage(cannotShowText(reason.empty() ? "It is no picture." : reason));
                else
                    popup->showPicture(*image);
            });
        });
    };
    task_ = platform::net::HttpClient::start(std::move(request), std::move(callbacks));
}

void CBImagePopupController::stopFetching() {
    ++generation_;
    loading_ = false;
    if (task_) task_->cancel();
    task_.reset();
}

void CBImagePopupController::windowWillClose() {
    stopFetching();
    QtWindowController::windowWillClose();
}

}  // namespace trovex::ui
