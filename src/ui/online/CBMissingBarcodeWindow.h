#pragma once

#include <memory>
#include <vector>

#include "core/online/CBMovieMissingBarcodeController.h"
#include "ui/document/QtWindowController.h"

class QButtonGroup;
class QGridLayout;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QTreeWidget;

namespace trovex::platform::net {
class HttpTask;
}

namespace trovex::ui::CBImageFetch {
class ThumbnailQueue;
}

namespace trovex::ui {

class CBDetailsBrowser;

// The missing-barcode window ("MovieMissingBarcode"): the unknown barcode, a title search with its candidates,
// the database's formats as radio buttons, the covers found for the barcode, the chosen movie's preview as it
// would be stored, and Submit. Runs modally: 1 submitted, 0 not.
class CBMissingBarcodeWindow : public QtWindowController, public CBMissingBarcodeView {
public:
    explicit CBMissingBarcodeWindow(std::shared_ptr<CBMovieMissingBarcodeController> controller);
    ~CBMissingBarcodeWindow() override;

    // Opens the window for the search that found nothing, modally, over the open database; its return code.
    static int64_t run(CBDocument* document, const std::shared_ptr<CBSearchMovie>& search);

    std::string windowNibName() const override { return "MovieMissingBarcode"; }
    void awakeFromNib() override;
    const std::shared_ptr<CBMovieMissingBarcodeController>& controller() const { return controller_; }

    // CBMissingBarcodeView
    void formatsChanged() override;
    void endWindow(int64_t returnCode) override;
    void reloadResults() override;
    void previewChanged() override;
    void imagesChanged() override;
    void submitStateChanged() override;

protected:
    QWidget* buildWindow() override;

private:
    // Stops the large-cover fetches under way; none of their answers comes afterwards.
    void cancelTasks();

    std::shared_ptr<CBMovieMissingBarcodeController> controller_;
    QLineEdit* titleField_ = nullptr;
    QTreeWidget* outline_ = nullptr;
    QGridLayout* formatGrid_ = nullptr;
    QButtonGroup* formats_ = nullptr;
    QListWidget* thumbnails_ = nullptr;
    QLabel* fullImage_ = nullptr;
    // Busy while the cover search runs, and while the chosen cover loads.
    QProgressBar* progIndicatorThumbs_ = nullptr;
    QProgressBar* progIndicator_ = nullptr;
    CBDetailsBrowser* preview_ = nullptr;
    QPushButton* submit_ = nullptr;
    CBSearchResult::List rows_;
    std::vector<std::shared_ptr<platform::net::HttpTask>> tasks_;
    std::unique_ptr<CBImageFetch::ThumbnailQueue> thumbnailFetches_;
    bool reloading_ = false;
    int coverRequests_ = 0;
};

}  // namespace trovex::ui
