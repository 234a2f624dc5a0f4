#pragma once

#include <QPointer>
#include <QSize>

#include <optional>
#include <string>

#include "ui/document/QtWindowController.h"

class QLabel;

namespace trovex::ui {

// One image shown large, fitted to the screen; closing the window ends it.
class CBImagePopupController : public QtWindowController {
public:
    std::string windowNibName() const override { return "ImagePopup"; }

    // Shows the image of a file path (or a "file://" address, "%20" read as a blank). Web addresses are not
    // fetched here: nothing is shown for them.
    void showImage(const std::string& pathOrURL);

    // The file a text names; nullopt for an empty text or a web address.
    static std::optional<std::string> imageFilePath(const std::string& pathOrURL);
    // The image's pixel size fitted to the screen: by height when the screen is lower than the image, else by
    // width when it is narrower, else unchanged (only one fit applies).
    static QSize fittedSize(QSize image, QSize screen);

    QLabel* imageView() const { return imageView_; }

protected:
    QWidget* buildWindow() override;

private:
    QPointer<QLabel> imageView_;
};

}  // namespace trovex::ui
