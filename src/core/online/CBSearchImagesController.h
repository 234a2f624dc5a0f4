#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/document/CBWindowGeometry.h"
#include "core/online/CBImageSearch.h"
#include "core/online/CBSearchResultImage.h"
#include "platform/image/Image.h"

namespace trovex {

// What the find-cover controller asks of its window. The window layer implements it; tests record it.
class CBSearchImagesView {
public:
    virtual ~CBSearchImagesView() = default;
    // The spinner, the Search/Stop title or the download progress changed.
    virtual void searchStateChanged() {}
    // New results: the browser reloads and selects its first item; the bottom label follows.
    virtual void reloadBrowser() = 0;
    // The progress sheet while the chosen image is written.
    virtual void beginProgressSheet() {}
    virtual void endProgressSheet() {}
    // The window goes (filePath tells the opener what was chosen).
    virtual void closeWindow() = 0;
};

// Where one keyword's check box sits in the keyword box (y upwards from the box's bottom edge, as the layout
// counts), and how much the box grows.
struct CBKeywordBoxLayout {
    int64_t columns = 0;
    int64_t rows = 0;
    double heightGrowth = 0;
    std::vector<CBRect> boxes;
};

// The find-cover window without its window: the keywords as check boxes and as editable search text, the
// image search, the crop rectangle, and the chosen image written as a temporary JPEG file that the opener
// reads afterwards; optionally it tells the image service which picture was used. Main thread only; hold it
// through std::shared_ptr (the search keeps it as a weak delegate).
class CBSearchImagesController : public CBSearchDelegate,
                                 public std::enable_shared_from_this<CBSearchImagesController> {
public:
    static constexpr float kJPEGCompressionFactor = 0.9f;

    CBSearchImagesController();
    ~CBSearchImagesController() override;

    void setView(CBSearchImagesView* view) { view_ = view; }

    // ---- Set by the opener ----
    const CBImageKeywords& keywords() const { return keywords_; }
    void setKeywords(CBImageKeywords keywords) { keywords_ = std::move(keywords); }
    const CBImageParams& imageParams() const { return imageParams_; }
    void setImageParams(CBImageParams params) { imageParams_ = std::move(params); }
    const CBImageParams& notificationParams() const { return notificationParams_; }
    void setNotificationParams(CBImageParams params) { notificationParams_ = std::move(params); }
    const std::string& poweredString() const { return poweredString_; }
    void setPoweredString(std::string text) { poweredString_ = std::move(text); }
    bool hideSearchPanel() const { return hideSearchPanel_; }
    void setHideSearchPanel(bool hide) { hideSearchPanel_ = hide; }
    bool doNotifyServer() const { return doNotifyServer_; }
    void setDoNotifyServer(bool on) { doNotifyServer_ = on; }

    // ---- The window's steps ----
    // After the window has loaded: with keywords, the search text and the check boxes are made, and the search
    // starts when autoStart (the user default kPreferencesAutoStartSearchImages) is set.
    void windowDidLoad(bool autoStart);
    // The search text from the keywords checked by default: each lower-cased and trimmed, followed by a space.
    void setSearchString();
    // The request's keywords from the search text (before every search).
    void generateKeywords();
    // Drops the keywords without type or value; the boxes start in their keywords' default state.
    void generateCheckBoxes();
    static CBKeywordBoxLayout checkBoxLayout(int64_t count, double boxWidth);
    // A box was (un)checked: its word goes into or out of the search text.
    void checkClicked(int64_t tag, bool checked);
    // Search, or Stop while a search runs.
    void search();
    // The image the browser selected becomes the current one.
    void selectImage(int64_t index);
    // A crop of the selection (x, y up from the bottom edge, width, height) in an image of that height: the
    // crop rectangle becomes (x, top, width, height) counted from the top-left; false for an empty selection.
    bool cropImage(const CBRect& selection, double imageHeight);
    static CBRect cropRectFor(const CBRect& selection, double imageHeight);
    // "left top right bottom", each rounded.
    static std::string cropArea(const CBRect& cropRect);
    // Use: the shown image (cropped or not; none when the view holds none) is written as a JPEG, the service
    // told when asked, and the window closes.
    void useImage(const platform::Image* shownImage);

    // ---- State ----
    const std::string& searchText() const { return searchText_; }
    void setSearchText(std::string text) { searchText_ = std::move(text); }
    const std::vector<bool>& checkBoxStates() const { return checkStates_; }
    bool isSearching() const { return isSearching_; }
    const std::shared_ptr<CBImageSearch>& currentSearch() const { return currentSearch_; }
    const std::vector<CBSearchResultImage::ImagePtr>& currentResults() const { return currentResults_; }
    const CBSearchResultImage::ImagePtr& currentImage() const { return currentImage_; }
    void setCurrentImage(CBSearchResultImage::ImagePtr image) { currentImage_ = std::move(image); }
    double sizeProgress() const { return sizeProgress_; }
    const std::optional<std::string>& filePath() const { return filePath_; }
    const CBRect& cropRect() const { return cropRect_; }
    // "Search" or "Stop Search".
    const std::string& searchButtonTitle() const { return searchButtonTitle_; }
    // "No images found" after a search without images, else empty.
    const std::string& bottomLabel() const { return bottomLabel_; }

    // CBSearchDelegate
    void searchDidStartSearching(const std::string& description, const std::shared_ptr<CBSearch>& search) override;
    void searchDidFinish(const std::shared_ptr<CBSearch>& search, int32_t returnCode) override;
    bool wantsProgress() const override { return true; }
    void searchDidUpdate(double progress) override;

private:
    CBSearchImagesView* view_ = nullptr;
    CBImageKeywords keywords_;
    CBImageParams imageParams_;
    CBImageParams notificationParams_;
    std::string poweredString_;
    bool hideSearchPanel_ = false;
    bool doNotifyServer_ = true;
    std::string searchText_;
    std::vector<bool> checkStates_;
    bool isSearching_ = false;
    std::shared_ptr<CBImageSearch> currentSearch_;
    std::vector<CBSearchResultImage::ImagePtr> currentResults_;
    CBSearchResultImage::ImagePtr currentImage_;
    double sizeProgress_ = 0;
    std::optional<std::string> filePath_;
    CBRect cropRect_;
    std::string searchButtonTitle_ = "Search";
    std::string bottomLabel_;
};

}  // namespace trovex
