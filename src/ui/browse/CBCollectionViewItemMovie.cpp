/*
 * Fills and draws a movie's card. updateItem copies the movie's values into the label fields, and
 * the lines paint adds come from those fields, so a changed movie shows its new text after another
 * updateItem. Both call the base class first, and an item that is not a CBMovie keeps just what
 * the base class gives it.
 */
#include "ui/browse/CBCollectionViewItemMovie.h"

#include <QFileInfo>
#include <QPainter>

#include "core/moviemodel/CBMovie.h"
#include "core/support/CBDebugger.h"
#include "core/support/CBResources.h"
#include "platform/ValueTransformer.h"

namespace trovex::ui {

std::optional<std::string> CBCollectionViewItemMovie::getCoverPath() const {
    if (std::optional<std::string> front = CBCollectionViewItem::getCoverPath()) return front;
    auto* movie = dynamic_cast<const CBMovie*>(collectible().get());
    if (!movie) return std::nullopt;
    std::optional<std::string> poster = movie->moviePosterImageLocation();
    if (poster) CB_DEBUG("coverMoviePoster " + *poster);
    return poster;
}

void CBCollectionViewItemMovie::updateItem() {
    CBCollectionViewItem::updateItem();
    auto* movie = dynamic_cast<const CBMovie*>(collectible().get());
    if (!movie) return;
    yearLabel = QString::fromStdString(movie->movieReleaseYear());
    imdbLabel = QString::fromStdString(movie->imdbRating());
    imdbViewHidden = imdbLabel.isEmpty();
    std::string icon = movie->defaultItemSmallIcon().stringValue();
    formatView.clear();
    if (!icon.empty()) {
        QString path = QString::fromStdString(icon);
        // A relative icon name is looked up among the program's resources. A file that does not
        // exist leaves formatView empty, and paint then draws no icon.
        if (!QFileInfo(path).isAbsolute()) path = QString::fromStdString(CBResources::resourcePath(icon));
        if (QFileInfo::exists(path)) formatView = path;
    }
    lengthLabel.clear();
    if (auto transformer = platform::ValueTransformer::named("CBMinutesHoursTransformer"))
        lengthLabel =
            QString::fromStdString(transformer->transformedValue(movie->valueForKey("RunningTime")).stringValue());
}

void CBCollectionViewItemMovie::paint(QPainter& painter, const QRect& card, CBCoverImages* covers) const {
    CBCollectionViewItem::paint(painter, card, covers);
    painter.save();
    QRect text = textArea(card.adjusted(4, 4, -4, -4));
    const int line = painter.fontMetrics().height() + 2;
    // The lowest line ends on the area's last pixel row: with bottom 99 and a line of 16, y is 84
    // and the line covers 84 to 99.
    int y = text.bottom() + 1 - line;
    painter.setPen(QColor(60, 60, 60));
    // From the bottom up: the format icon and running time, the rating, the year.
    if (!formatView.isEmpty()) painter.drawImage(QRect(text.x(), y + (line - 16) / 2, 16, 16), icon(formatView));
    // The text moves 20 pixels right when there is an icon, 16 for the icon and 4 as a gap.
    painter.drawText(QRect(text.x() + (formatView.isEmpty() ? 0 : 20), y, text.width(), line), Qt::AlignVCenter,
                     lengthLabel);
    y -= line;
    if (!imdbViewHidden)
        painter.drawText(QRect(text.x(), y, text.width(), line), Qt::AlignVCenter, "IMDb " + imdbLabel);
    // The step up happens even when the rating is hidden, so the year keeps the same height on
    // every movie card.
    y -= line;
    painter.drawText(QRect(text.x(), y, text.width(), line), Qt::AlignVCenter, yearLabel);
    painter.restore();
}

}  // namespace trovex::ui
