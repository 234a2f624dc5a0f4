#include "ui/editing/CBImagePopupController.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPixmap>
#include <QScreen>
#include <QVBoxLayout>

#include <cmath>

#include "core/support/CBDebugger.h"

namespace trovex::ui {

QWidget* CBImagePopupController::buildWindow() {
    auto* w = new QWidget(nullptr, Qt::Dialog);
    w->setObjectName(QStringLiteral("imagePopup"));
    auto* layout = new QVBoxLayout(w);
    layout->setContentsMargins(0, 0, 0, 0);
    imageView_ = new QLabel(w);
    imageView_->setObjectName(QStringLiteral("imageView"));
    imageView_->setScaledContents(true);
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

void CBImagePopupController::showImage(const std::string& pathOrURL) {
    if (pathOrURL.empty()) return;
    QWidget* w = window();
    std::optional<std::string> path = imageFilePath(pathOrURL);
    if (!path) CB_DEBUG("Web images are not shown in the image window: " + pathOrURL);
    QPixmap image = path ? QPixmap(QString::fromStdString(*path)) : QPixmap();
    imageView_->setPixmap(image);
    if (image.isNull()) return;
    QScreen* screen = QGuiApplication::primaryScreen();
    QSize size = fittedSize(image.size(), screen ? screen->availableGeometry().size() : image.size());
    imageView_->setFixedSize(size);
    w->adjustSize();
}

}  // namespace trovex::ui
