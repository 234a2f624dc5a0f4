#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Object.h"

namespace trovex {

// The item list's column rules that need no window: which column may move where, and when a click in the rating
// column changes the rating. Main thread only.
namespace CBListColumns {

// How a column's cells show their value; only text cells may hold the outline column's main content.
enum class CellKind { Text, Rating, Image, Badge };

// Whether the column at visual position from may move to position to. Column 0 is the outline column: a column
// that is not a text cell never becomes it, and it may only move away when the column after it is a text cell.
// movedKind is the kind of the moving column, nextKind that of the column at position 1.
bool outlineColumnMayMove(int from, int to, CellKind movedKind, CellKind nextKind);

// The rating (0-10) a click at x points into a rating cell of the given width sets: five stars, each half a
// step; a click on the left half of a star gives the half star.
int64_t ratingLevelAt(double x, double cellWidth);

// A click that selects a row never changes its rating; later clicks on the selected row do.
class CBRatingClicks {
public:
    // Asked when the rating cell of a row is clicked (the rows given by their objects): yes only on the selected
    // row once a click has been seen since the selection changed; a click that is refused arms the next one.
    bool levelIndicatorCellIsEditable(const platform::Object* cellRow, const platform::Object* selectedRow);
    void selectionDidChange() { shouldChangeIndicator_ = false; }
    bool shouldChangeIndicator() const { return shouldChangeIndicator_; }

private:
    bool shouldChangeIndicator_ = false;
};

// Stores a clicked rating in the row's item at the column's key path and dates the item's edit (its main item
// for a disc or episode). False when the row is not an item.
bool setRating(platform::Object& row, const std::string& keyPath, int64_t level);

// The titles of the folder rows the person has expanded in the list, expanded again whenever a folder fills the
// list. Kept for the window's life, not stored. While locked (the list expanding them itself) nothing changes.
class CBExpandedFolders {
public:
    void addExpandedFolder(const std::string& title);
    void removeExpandedFolder(const std::string& title);
    bool isExpanded(const std::string& title) const;
    const std::vector<std::string>& expandedFolders() const { return titles_; }
    void setLocked(bool locked) { locked_ = locked; }

private:
    std::vector<std::string> titles_;
    bool locked_ = false;
};

// Printing the list: rows of 21 points at 60 per cent, landscape, the header 4 points taller, pages broken only
// between rows.
constexpr double kPrintRowHeight = 21;
constexpr double kPrintScale = 0.6;
constexpr double kPrintHeaderExtra = 4;
constexpr double kPrintFontSize = 13;
// A page's bottom moved up so the page from top holds a whole number of rows.
double adjustPageBottom(double top, double bottom);
// How many rows a page of pageHeight points (on paper) holds below the header, at least one.
int64_t printRowsPerPage(double pageHeight);

}  // namespace CBListColumns

}  // namespace trovex
