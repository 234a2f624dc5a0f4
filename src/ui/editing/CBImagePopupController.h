#pragma once

#include <QPointer>
#include <QSize>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "ui/document/QtWindowController.h"

class QImage;
class QLabel;

namespace trovex::platform {
class OperationQueue;
namespace net {
class HttpTask;
}
}  // namespace trovex::platform

namespace trovex::ui {

// One image shown large, fitted to the screen; closing the window ends it. A web image is fetched (bounded in
// time and size) and decoded off the main thread while the window says it is loading; a picture that cannot be
// shown is said so in the window, with the reason.
class CBImagePopupController : public QtWindowController {
public:
    CBImagePopupController();
    ~CBImagePopupController() override;

    std::string windowNibName() const override { return "ImagePopup"; }

    // Shows the image of a file path (or a "file://" address, "%20" read as a blank) or of a web address.
    void showImage(const std::string& pathOrURL);

    // The file a text names; nullopt for an empty text or a web address.
    static std::optional<std::string> imageFilePath(const std::string& pathOrURL);
    // The image's pixel size fitted to the screen: by height when the screen is lower than the image, else by
    // width when it is narrower, else unchanged (only one fit applies).
    static QSize fittedSize(QSize image, QSize screen);
    // The sentence the window shows for a picture that cannot be shown.
    static std::string cannotShowText(const std::string& reason);

    QLabel* imageView() const { return imageView_; }
    // A web image is being fetched or decoded.
    bool isLoading() const { return loading_; }

    // A fetch under way ends with the window.
    void windowWillClose() override;

protected:
    QWidget* buildWindow() override;

private:
    void showPicture(const QImage& image);
    void showMessage(const std::string& text);
    void fetch(const std::string& url);
    void stopFetching();

    QPointer<QLabel> imageView_;
    std::shared_ptr<platform::net::HttpTask> task_;
    std::unique_ptr<platform::OperationQueue> decoder_;
    // Tells a late answer from the one the window waits for.
    uint64_t generation_ = 0;
    bool loading_ = false;
};

}  // namespace trovex::ui
