#pragma once

#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/Object.h"

class QAbstractButton;
class QButtonGroup;
class QComboBox;
class QSlider;
class QStackedWidget;
class QWidget;

namespace trovex::ui {

class CBCollectionView;
class CBCoverFlowView;
class CBCoverImages;
class CBImageBrowserView;
class CBImageContentModel;
class CBImageItemView;

// The item-views pane of the main window: the list and the three image views on one stack, chosen with the
// item-view control (0 list, 1 thumbnails, 2 cover flow, 3 card grid), with the thumbnail size slider and the shelf
// pop-up under it. The image views share one content and one cover cache.
class CBImageViews {
public:
    using IndexSet = std::vector<int64_t>;
    static constexpr int kItemViewCount = 4;
    static constexpr double kMaxThumbnailSize = 4.0;

    // The pane holds the list as item view 0.
    explicit CBImageViews(QWidget* list);
    ~CBImageViews();
    CBImageViews(const CBImageViews&) = delete;
    CBImageViews& operator=(const CBImageViews&) = delete;

    QWidget* pane() const { return pane_; }
    QStackedWidget* itemViews() const { return itemViews_; }
    QButtonGroup* itemViewControl() const { return control_; }
    QSlider* slider() const { return slider_; }
    QComboBox* shelfButton() const { return shelfButton_; }
    CBImageBrowserView* imageBrowser() const { return imageBrowser_; }
    CBCoverFlowView* coverFlow() const { return coverFlow_; }
    CBCollectionView* collectionView() const { return collectionView_; }
    // The image view 1-3, nullptr for the list and beyond.
    CBImageItemView* imageView(int itemView) const;
    CBImageContentModel& content() const { return *content_; }
    CBCoverImages& covers() const { return *covers_; }

    // Shows the item view and ticks its segment; the size slider shows with the thumbnails only.
    void showItemView(int itemView);
    int shownItemView() const;
    // New content for the thumbnails and the cover strip, and a refilled card grid.
    void setContent(std::vector<platform::ObjectPtr> content);
    void setThumbnailSize(double size);
    // The shelf picture "shelf<index>.png" behind the thumbnails, with shadows on.
    void setShelf(int index, double thumbnailSize);

    // The followers: thumbnails select and scroll to the last; the cover strip moves to the index; cards select.
    void selectThumbnails(const IndexSet& indexes);
    void selectCoverFlowIndex(int64_t index);
    void selectCards(const IndexSet& indexes);

    // The user's choices.
    std::function<void(int itemView)> itemViewChosen;
    std::function<void(double size)> thumbnailSizeChosen;
    std::function<void(int shelf)> shelfChosen;

private:
    QWidget* pane_ = nullptr;
    QStackedWidget* itemViews_ = nullptr;
    QButtonGroup* control_ = nullptr;
    QSlider* slider_ = nullptr;
    QComboBox* shelfButton_ = nullptr;
    std::unique_ptr<CBCoverImages> covers_;
    CBImageContentModel* content_ = nullptr;
    CBImageBrowserView* imageBrowser_ = nullptr;
    CBCoverFlowView* coverFlow_ = nullptr;
    CBCollectionView* collectionView_ = nullptr;
};

}  // namespace trovex::ui
