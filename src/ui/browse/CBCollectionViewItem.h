#pragma once

#include <QColor>
#include <QImage>
#include <QRect>
#include <QString>

#include <memory>
#include <optional>
#include <string>

#include "platform/Object.h"

class QPainter;

namespace trovex::ui {

class CBCoverImages;

// A card of the card grid: the collectible's title, cover and collection-status icon in a box. updateItem fills the
// outlets from the collectible; paint draws them.
class CBCollectionViewItem {
public:
    // The card for the object: a movie card for a movie.
    static std::unique_ptr<CBCollectionViewItem> itemForObject(const platform::ObjectPtr& object);
    virtual ~CBCollectionViewItem();

    void setCollectible(platform::ObjectPtr collectible);
    const platform::ObjectPtr& collectible() const { return collectible_; }
    // Fills the outlets from a CBCollectible; anything else leaves them empty.
    virtual void updateItem();
    // The cover file: the item's front cover.
    virtual std::optional<std::string> getCoverPath() const;

    void setSelected(bool selected) { selected_ = selected; }
    bool isSelected() const { return selected_; }
    // White 0.7 when selected, else 0.9.
    QColor boxColor() const;

    virtual void paint(QPainter& painter, const QRect& card, CBCoverImages* covers) const;

    // The outlets.
    QString titleLabel;
    std::string coverPath;         // the file, or the placeholder image's when the item has none
    std::string coverKey;          // names the cover in the cache
    QString collectionStatusView;  // the status icon's file, empty for status 0

protected:
    // The area right of the cover that subclasses write into.
    static QRect textArea(const QRect& card);
    // A small icon file, read once.
    static QImage icon(const QString& path);

private:
    platform::ObjectPtr collectible_;
    bool selected_ = false;
};

}  // namespace trovex::ui
