#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <map>

#include "ui/document/CBImageView.h"

class QCheckBox;
class QFrame;
class QLabel;
class QPushButton;
class QWidget;

namespace trovex::ui {

class CBEditItemWindow;

// The images tab: wells for the front and back covers, the movie poster and the backdrop, each with its file
// path, Browse, Clear and Find Cover; the front cover's upload to the cloud account and the movie's submission
// to the on-line database. Files and web images dropped on a well, pasted pictures, Cut and Delete change what
// the edit will store; a dropped file asks copy or link unless the user chose once for all.
class CBEditImagesTab : public CBImageViewDelegate {
public:
    CBEditImagesTab(CBEditItemWindow& window, QObject* context) : window_(window), context_(context) {}

    QWidget* build();
    void imagesChanged(int64_t kind);
    void setEditingMultipleValues(bool multiple);

    CBImageView* well(int64_t tag) const;
    QLabel* pathLabel(int64_t tag) const;
    // The copy-or-link pop-up while it is shown; null otherwise.
    QFrame* dropActionPopup() const { return popup_; }
    // The file chooser of Browse in tests (an empty string: cancelled); unset, the real chooser runs.
    void setFileChooser(std::function<QString()> chooser) { chooser_ = std::move(chooser); }

    void browseForCover(int64_t tag);
    void clearCover(int64_t tag);
    void findCover(int64_t tag);
    void uploadCover();
    void submitMovieToCore();
    // The pop-up's buttons: 1 copy, 2 link.
    void processDroppedImageFile(int64_t choice);

    // The wells' reports.
    bool didDroppedFile(const std::string& path, CBImageView& view) override;
    bool didDroppedURL(const std::string& url, CBImageView& view) override;
    bool didDroppedData(const QImage& image, CBImageView& view) override;
    bool didCutDataOnImageView(CBImageView& view) override;
    bool didDeleteDataOnImageView(CBImageView& view) override;

private:
    struct Well {
        CBImageView* view = nullptr;
        QLabel* label = nullptr;
    };
    static int64_t tagOf(const CBImageView& view);
    void showDropActionPopup(CBImageView& view);
    void closeDropActionPopup();

    CBEditItemWindow& window_;
    QObject* context_;
    std::map<int64_t, Well> wells_;
    QPushButton* uploadButton_ = nullptr;
    QPushButton* submitButton_ = nullptr;
    QPointer<QFrame> popup_;
    QCheckBox* dontAskAgain_ = nullptr;
    std::function<QString()> chooser_;
};

}  // namespace trovex::ui
