#pragma once

#include "ui/browse/CBCollectionViewItem.h"

namespace trovex::ui {

// A movie's card: the base card, its cover falling back to the poster, with release year, IMDb rating, format icon
// and running time.
class CBCollectionViewItemMovie : public CBCollectionViewItem {
public:
    void updateItem() override;
    std::optional<std::string> getCoverPath() const override;
    void paint(QPainter& painter, const QRect& card, CBCoverImages* covers) const override;

    QString yearLabel;
    QString imdbLabel;
    bool imdbViewHidden = true;
    QString formatView;  // the format icon's file
    QString lengthLabel;
};

}  // namespace trovex::ui
