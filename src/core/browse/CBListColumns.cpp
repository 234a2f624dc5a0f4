/*
 * Works out the item list's rules from plain numbers, cell kinds and row objects, without a view.
 * ratingLevelAt turns a click position into the level setRating stores. The two print functions
 * share adjustPageBottom, so page breaks and row counts round alike.
 */
#include "core/browse/CBListColumns.h"

#include <algorithm>
#include <cmath>

#include "core/model/CBCollectible.h"
#include "platform/Value.h"

namespace trovex::CBListColumns {

bool outlineColumnMayMove(int from, int to, CellKind movedKind, CellKind nextKind) {
    if (to == 0 && from != 0 && movedKind != CellKind::Text) return false;
    if (from == 0 && to != 0) return nextKind == CellKind::Text;
    return true;
}

int64_t ratingLevelAt(double x, double cellWidth) {
    if (cellWidth <= 0 || x <= 0) return 0;
    const double halfStar = cellWidth / 10;
    // Rounding up gives the half star under the pointer: in a cell 100 wide, x = 31 gives 4. Past
    // the right edge the clamp holds it at 10.
    return std::clamp<int64_t>(static_cast<int64_t>(std::ceil(x / halfStar)), 0, 10);
}

bool CBRatingClicks::levelIndicatorCellIsEditable(const platform::Object* cellRow,
                                                  const platform::Object* selectedRow) {
    // The null test keeps a missing cell row from matching a missing selection.
    if (cellRow && cellRow == selectedRow && shouldChangeIndicator_) return true;
    shouldChangeIndicator_ = true;
    return false;
}

bool setRating(platform::Object& row, const std::string& keyPath, int64_t level) {
    auto* collectible = dynamic_cast<CBCollectible*>(&row);
    if (!collectible || keyPath.empty()) return false;
    row.setValueForKeyPath(platform::Value(level), keyPath);
    // The date goes to the parent when there is one, otherwise to the item itself.
    platform::Value parent = row.valueForKey("mainParent");
    auto* top = parent.isObject() ? dynamic_cast<CBCollectible*>(parent.object().get()) : nullptr;
    (top ? top : collectible)->updateLastEditDate();
    return true;
}

void CBExpandedFolders::addExpandedFolder(const std::string& title) {
    if (locked_ || isExpanded(title)) return;
    titles_.push_back(title);
}

void CBExpandedFolders::removeExpandedFolder(const std::string& title) {
    if (locked_) return;
    if (auto it = std::find(titles_.begin(), titles_.end(), title); it != titles_.end()) titles_.erase(it);
}

bool CBExpandedFolders::isExpanded(const std::string& title) const {
    return std::find(titles_.begin(), titles_.end(), title) != titles_.end();
}

double adjustPageBottom(double top, double bottom) {
    return top + kPrintRowHeight * std::trunc((bottom - top) / kPrintRowHeight);
}

int64_t printRowsPerPage(double pageHeight) {
    // The header is taken off at unscaled size: 500 / 0.6 - 25 is about 808, which holds 38 rows.
    const double unscaled = pageHeight / kPrintScale - (kPrintRowHeight + kPrintHeaderExtra);
    const double bottom = adjustPageBottom(0, unscaled);
    return std::max<int64_t>(1, static_cast<int64_t>(bottom / kPrintRowHeight));
}

}  // namespace trovex::CBListColumns
