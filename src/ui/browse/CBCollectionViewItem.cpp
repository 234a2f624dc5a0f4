/*
 * Turns a collectible into a painted card. itemForObject picks the card class and stores the
 * object, updateItem copies title, cover path, cover key and status icon out of it, and paint
 * works from those copies alone. A card therefore stays blank until updateItem has run, and shows
 * old values until it runs again after the object changes.
 */
#include "ui/browse/CBCollectionViewItem.h"

#include <QFileInfo>
#include <QHash>
#include <QPainter>

#include <optional>
#include <vector>

#include "core/model/CBCollectible.h"
#include "core/moviemodel/CBMovie.h"
#include "core/support/CBResources.h"
#include "platform/ValueTransformer.h"
#include "ui/WholeFileImage.h"
#include "ui/browse/CBCollectionViewItemMovie.h"
#include "ui/browse/CBCoverImages.h"

namespace trovex::ui {

namespace {

constexpr int kPadding = 8;
constexpr int kStatusSide = 16;

// A relative name is looked up in the resources folder. The result is empty for an empty name or a
// file that doesn't exist, which paint takes as no icon.
QString resourceFile(const std::string& value) {
    if (value.empty()) return {};
    QString path = QString::fromStdString(value);
    if (!QFileInfo(path).isAbsolute()) path = QString::fromStdString(CBResources::resourcePath(value));
    return QFileInfo::exists(path) ? path : QString();
}

// The cover column: as high as the card less its padding, 7 wide for 10 high.
QRect coverRect(const QRect& card) {
    int height = card.height() - 2 * kPadding;
    // Multiplied before dividing, as 7 / 10 alone is 0 in whole numbers. A box 122 high gives a
    // height of 106 and a width of 742 / 10 = 74.
    return {card.x() + kPadding, card.y() + kPadding, height * 7 / 10, height};
}

}  // namespace

std::unique_ptr<CBCollectionViewItem> CBCollectionViewItem::itemForObject(const platform::ObjectPtr& object) {
    std::unique_ptr<CBCollectionViewItem> item;
    // A null object fails the cast as well and gets the plain card.
    if (dynamic_cast<const CBMovie*>(object.get()))
        item = std::make_unique<CBCollectionViewItemMovie>();
    else
        item = std::make_unique<CBCollectionViewItem>();
    item->setCollectible(object);
    return item;
}

CBCollectionViewItem::~CBCollectionViewItem() = default;

void CBCollectionViewItem::setCollectible(platform::ObjectPtr collectible) { collectible_ = std::move(collectible); }

std::optional<std::string> CBCollectionViewItem::getCoverPath() const {
    auto* collectible = dynamic_cast<const CBCollectible*>(collectible_.get());
    return collectible ? collectible->frontCoverImageLocationForUpload() : std::nullopt;
}

void CBCollectionViewItem::updateItem() {
    auto* collectible = dynamic_cast<const CBCollectible*>(collectible_.get());
    // An object of another kind leaves the outlets as they were, which on a new card means empty.
    if (!collectible) return;
    titleLabel = QString::fromStdString(collectible->title());
    // getCoverPath is virtual, so a subclass can choose another file and still get the placeholder
    // when it returns none.
    std::optional<std::string> path = getCoverPath();
    coverPath = path ? *path : CBResources::resourcePath("emptyplaceholderlarge.png");
    coverKey = collectible->imageUID() + "#card";
    // Cleared first, so that status 0 or a transformer that is not found leaves no icon from an
    // earlier update.
    collectionStatusView.clear();
    if (int64_t status = collectible->collectionStatus(); status != 0)
        if (auto transformer = platform::ValueTransformer::named("CBNumberCollectionStatusIconTransformer"))
            collectionStatusView = resourceFile(transformer->transformedValue(platform::Value(status)).stringValue());
}

QColor CBCollectionViewItem::boxColor() const {
    double white = selected_ ? 0.7 : 0.9;
    return QColor::fromRgbF(float(white), float(white), float(white));
}

// A failed read is kept as a null image and not tried again while the program runs. The hash has
// no lock, so calls must stay on one thread.
QImage CBCollectionViewItem::icon(const QString& path) {
    // Status and format icons are few: each is read from its file once.
    static QHash<QString, QImage> icons;
    auto found = icons.find(path);
    if (found == icons.end()) {
        // A file that cannot be read whole shows no icon, as a missing one.
        found = icons.insert(path, readWholeFileImage(path.toStdString()));
    }
    return *found;
}

QRect CBCollectionViewItem::textArea(const QRect& card) {
    QRect cover = coverRect(card);
    // QRect::right() is the last pixel inside, hence the + 1. In a box 272 wide at x 4, the
    // cover's right is 85, so the text starts at 94, is 174 wide and ends at 267, 8 short of the
    // box's right of 275.
    return QRect(cover.right() + 1 + kPadding, card.y() + kPadding, card.right() - cover.right() - 2 * kPadding,
                 card.height() - 2 * kPadding);
}

void CBCollectionViewItem::paint(QPainter& painter, const QRect& card, CBCoverImages* covers) const {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The grid has no spacing of its own; 4 off each side leaves 8 between the boxes of
    // neighbouring cards.
    QRect box = card.adjusted(4, 4, -4, -4);
    painter.setPen(QColor(0, 0, 0, 40));
    painter.setBrush(boxColor());
    painter.drawRoundedRect(box, 6, 6);
    QRect cover = coverRect(box);
    QImage image = covers ? covers->cover(coverKey, coverPath, cover.size()) : QImage();
    if (!image.isNull()) {
        // Fitted whole and centred, small pictures being enlarged: one of 60 by 90 in a 74 by 106
        // column becomes 70 by 106, moved right by 2.
        QSize size = image.size().scaled(cover.size(), Qt::KeepAspectRatio);
        painter.drawImage(QRect(cover.x() + (cover.width() - size.width()) / 2,
                                cover.y() + (cover.height() - size.height()) / 2, size.width(), size.height()),
                          image);
    }
    QRect text = textArea(box);
    QFont bold = painter.font();
    bold.setBold(true);
    painter.setFont(bold);
    painter.setPen(Qt::black);
    // The title gives up the icon's 16 and a gap of 2 even when there is no icon, so it wraps the
    // same way on every card of this size.
    painter.drawText(text.adjusted(0, 0, -kStatusSide - 2, 0), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                     titleLabel);
    if (!collectionStatusView.isEmpty())
        painter.drawImage(QRect(text.right() + 1 - kStatusSide, text.y(), kStatusSide, kStatusSide),
                          icon(collectionStatusView));
    // The view's painter goes on to other cards, so the bold font, pen, brush and hints must not
    // stay on it.
    painter.restore();
}

}  // namespace trovex::ui
