/*
 * Builds one pane that stacks the list and three image views above a bar with the view segments,
 * the shelf pop-up and the size slider. The user's actions only go out through the callbacks: a
 * clicked segment does not switch the stack by itself, the owner has to answer with showItemView,
 * and likewise with setThumbnailSize and setShelf. Those setters bring the controls in line
 * without calling back, so no loop arises. The image views draw from one content model, a child of
 * the pane, and one cover cache owned by this object.
 */
#include "ui/browse/CBImageViews.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QHBoxLayout>
#include <QPixmap>
#include <QSlider>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

#include "core/support/CBResources.h"
#include "ui/browse/CBCollectionView.h"
#include "ui/browse/CBCoverFlowView.h"
#include "ui/browse/CBCoverImages.h"
#include "ui/browse/CBImageBrowserView.h"
#include "ui/browse/CBImageContentModel.h"

namespace trovex::ui {

namespace {

// The slider moves in hundredths of a size.
constexpr int kSliderScale = 100;
// The smallest thumbnail size is 0.5: 50 / kSliderScale.
constexpr int kMinSliderValue = 50;

}  // namespace

CBImageViews::CBImageViews(QWidget* list) : covers_(std::make_unique<CBCoverImages>()) {
    pane_ = new QWidget;
    pane_->setObjectName(QStringLiteral("itemViews"));
    content_ = new CBImageContentModel(pane_);
    imageBrowser_ = new CBImageBrowserView;
    coverFlow_ = new CBCoverFlowView;
    collectionView_ = new CBCollectionView;
    // The casts give the braced list one element type; three different pointer types would not
    // deduce.
    for (CBImageItemView* view :
         {static_cast<CBImageItemView*>(imageBrowser_), static_cast<CBImageItemView*>(coverFlow_),
          static_cast<CBImageItemView*>(collectionView_)}) {
        view->setContentModel(content_);
        view->setCovers(covers_.get());
    }
    itemViews_ = new QStackedWidget;
    // The order of adding sets the stack indexes, which must agree with the button ids below and
    // the cases of imageView().
    itemViews_->addWidget(list);
    itemViews_->addWidget(imageBrowser_);
    itemViews_->addWidget(coverFlow_);
    itemViews_->addWidget(collectionView_);

    auto* bar = new QWidget;
    auto* barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(6, 2, 6, 2);
    control_ = new QButtonGroup(pane_);
    control_->setExclusive(true);
    const char* const titles[kItemViewCount] = {"List", "Thumbnails", "Cover Flow", "Cards"};
    for (int i = 0; i < kItemViewCount; ++i) {
        auto* segment = new QToolButton;
        segment->setText(QString::fromUtf8(titles[i]));
        // View 0 is the list, for which imageView() returns nullptr.
        if (i > 0) imageView(i)->setAccessibleName(QString::fromUtf8(titles[i]));
        segment->setCheckable(true);
        segment->setAutoRaise(true);
        control_->addButton(segment, i);
        barLayout->addWidget(segment);
    }
    // idClicked comes from clicks only, so the setChecked in showItemView does not end up here.
    QObject::connect(control_, &QButtonGroup::idClicked, pane_, [this](int id) {
        if (itemViewChosen) itemViewChosen(id);
    });
    barLayout->addStretch(1);
    shelfButton_ = new QComboBox;
    shelfButton_->setObjectName(QStringLiteral("shelfButton"));
    shelfButton_->setAccessibleName(QStringLiteral("Shelf"));
    // One item per picture "shelf<index>.png", in the order of their indexes.
    for (const char* shelf : {"Wooden Shelf", "Light Wooden Shelf", "Dark Wooden Shelf", "Glass Shelf", "Metal Shelf"})
        shelfButton_->addItem(QString::fromUtf8(shelf));
    QObject::connect(shelfButton_, &QComboBox::activated, pane_, [this](int index) {
        if (shelfChosen) shelfChosen(index);
    });
    barLayout->addWidget(shelfButton_);
    slider_ = new QSlider(Qt::Horizontal);
    slider_->setObjectName(QStringLiteral("slider"));
    slider_->setAccessibleName(QStringLiteral("Picture Size"));
    slider_->setRange(kMinSliderValue, int(kMaxThumbnailSize * kSliderScale));
    slider_->setFixedWidth(140);
    // valueChanged also fires when code moves the slider, hence the blocker in setThumbnailSize. A
    // value of 250 is passed on as 2.5.
    QObject::connect(slider_, &QSlider::valueChanged, pane_, [this](int value) {
        if (thumbnailSizeChosen) thumbnailSizeChosen(double(value) / kSliderScale);
    });
    barLayout->addWidget(slider_);

    auto* layout = new QVBoxLayout(pane_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(itemViews_, 1);
    layout->addWidget(bar);
    // Comes last because it uses the stack, the segments, the slider and the shelf pop-up.
    showItemView(0);
}

// The pane must still exist at this point, as the loop calls into its views. Members are destroyed
// after this body, so the covers outlive the detaching.
CBImageViews::~CBImageViews() {
    // The views go with the pane's owner; they must stop drawing from the covers first.
    for (int i = 1; i < kItemViewCount; ++i) imageView(i)->setCovers(nullptr);
}

CBImageItemView* CBImageViews::imageView(int itemView) const {
    switch (itemView) {
        case 1: return imageBrowser_;
        case 2: return coverFlow_;
        case 3: return collectionView_;
        default: return nullptr;
    }
}

void CBImageViews::showItemView(int itemView) {
    if (itemView < 0 || itemView >= kItemViewCount) return;
    itemViews_->setCurrentIndex(itemView);
    if (QAbstractButton* segment = control_->button(itemView)) segment->setChecked(true);
    slider_->setVisible(itemView == 1);
    shelfButton_->setVisible(itemView == 1);
}

int CBImageViews::shownItemView() const { return itemViews_->currentIndex(); }

void CBImageViews::setContent(std::vector<platform::ObjectPtr> content) { content_->setContent(std::move(content)); }

void CBImageViews::setThumbnailSize(double size) {
    imageBrowser_->setCellSize(size);
    imageBrowser_->setBgImageSize(size);
    const QSignalBlocker quiet(slider_);
    // Rounded, not cut: 1.15 * 100 is slightly below 115 in binary and would become 114. The
    // slider clamps to 50-400, while the browser gets the size as given.
    slider_->setValue(int(std::lround(size * kSliderScale)));
    imageBrowser_->scrollToTop();
}

void CBImageViews::setShelf(int index, double thumbnailSize) {
    QPixmap shelf(QString::fromStdString(CBResources::resourcePath("shelf" + std::to_string(index) + ".png")));
    imageBrowser_->setBackgroundImage(shelf);
    imageBrowser_->setShadowsOn(true);
    imageBrowser_->setBgImageSize(thumbnailSize);
    const QSignalBlocker quiet(shelfButton_);
    // An index outside the pop-up leaves its choice as it was; passing -1 on would clear it.
    if (index >= 0 && index < shelfButton_->count()) shelfButton_->setCurrentIndex(index);
}

void CBImageViews::selectThumbnails(const IndexSet& indexes) { imageBrowser_->selectIndexes(indexes, true); }

void CBImageViews::selectCoverFlowIndex(int64_t index) { coverFlow_->selectIndexes({index}, true); }

void CBImageViews::selectCards(const IndexSet& indexes) { collectionView_->selectIndexes(indexes, false); }

}  // namespace trovex::ui
