/*
 * Computes where the controls of user-defined fields go, two fields to a row, for the designer's
 * preview and for the edit window's tab. Each layout function hands inRows a placing function that
 * answers the rectangles and bottom edge of one field, and inRows turns those bottoms into row
 * tops and a total height. Both tab functions share placeTabField and differ in the widths they
 * give it. Nothing is kept between calls: the same arguments give the same layout.
 */
#include "core/picklists/CBUserDefinedLayout.h"

#include <algorithm>
#include <cmath>

namespace trovex::CBUserDefinedLayout {

namespace {

constexpr int kColumns = 2;

double right(const CBRect& r) { return r.x + r.width; }
double bottomOf(const CBRect& r) { return r.y + r.height; }

// The widths of the controls that follow the column width.
struct Widths {
    double text, combo, scroll, table, entry;
};

// Rows of two: the next row starts 10 points below the lowest bottom edge so far.
template <class Place>
CBFieldsLayout inRows(const std::vector<int32_t>& types, double firstTop, double viewHeight, double gap,
                      const Place& place) {
    CBFieldsLayout layout;
    layout.height = viewHeight;
    double top = firstTop, lowest = firstTop;
    for (size_t k = 0; k < types.size(); ++k) {
        int column = static_cast<int>(k % kColumns);
        // Both fields of a row share one top, so it moves only at the left column. In the preview
        // a type 6 field at top 20 ends at 20 + 19 + 130 + 3 + 22 = 194, so the next row starts at
        // 204 even if the neighbour ended at 64.
        if (k > 0 && column == 0) top = lowest + 10;
        CBFieldPlacement field = place(types[k], column, top);
        lowest = std::max(lowest, field.bottom);
        layout.height = std::max(layout.height, field.bottom + gap);
        layout.fields.push_back(std::move(field));
    }
    return layout;
}

// The widths that follow the column, narrowed by what a wide caption takes beyond the usual 100 points (a
// control keeps at least 40).
Widths narrowed(Widths w, double captionWidth) {
    const double extra = captionWidth - kCaptionWidth;
    if (extra <= 0) return w;
    // With a caption of 130 points the extra is 30: a width of 120 becomes 90, and one of 60 stops
    // at 40 instead of 30.
    for (double* width : {&w.text, &w.combo, &w.scroll, &w.table, &w.entry}) *width = std::max(40.0, *width - extra);
    return w;
}

CBFieldPlacement placeTabField(int32_t type, double left, double top, const Widths& w, double captionWidth) {
    CBFieldPlacement p;
    // A narrower caption still takes 100 points, so the controls start at left + 102 at the least.
    // This matches narrowed, which reacts only above 100.
    captionWidth = std::max(captionWidth, kCaptionWidth);
    if (type != 4) p.caption = CBRect{left, top + 4, captionWidth, 16};
    const double x = left + captionWidth + 2;
    // Controls are placed by their bottom edge, so heights from 21 to 25 all end at top + 25.
    auto main = [&](double width, double height) { return CBRect{x, top + 25 - height, width, height}; };
    switch (type) {
        case 1:
            p.control = main(w.combo, 25);
            p.others.push_back({right(p.control) + 3, p.control.y + 2, 23, 21});
            break;
        case 2:
            p.control = main(50, 22);
            p.others.push_back({right(p.control) + 3, p.control.y, 19, 22});
            break;
        case 3: p.control = main(50, 22); break;
        case 4: p.control = main(w.text, 22); break;
        case 5:
            p.control = main(62, 24);
            p.others.push_back({right(p.control) + 6, p.control.y, 45, 24});
            p.others.push_back({right(p.others[0]) + 6, p.control.y, 45, 24});
            break;
        case 6: {
            p.scrollView = CBRect{x, top, w.scroll, 130};
            p.control = CBRect{x, top, w.table, 130};
            CBRect entry{x, bottomOf(*p.scrollView) + 3, w.entry, 22};
            CBRect add{right(entry) + 3, entry.y, 23, 21};
            p.others = {entry, add, CBRect{right(add), entry.y, 23, 21}};
            p.bottom = bottomOf(entry);
            // Leaves early because the shared end below would take the table's bottom, top + 130,
            // while the entry row ends at top + 155.
            return p;
        }
        default: p.control = main(w.text, 21); break;
    }
    p.bottom = bottomOf(p.control);
    return p;
}

}  // namespace

CBFieldsLayout designerPreview(const std::vector<int32_t>& types, double viewHeight) {
    return inRows(types, 20, viewHeight, 0, [](int32_t type, int column, double top) {
        const double left = 10 + 190 * column;
        CBFieldPlacement p;
        if (type != 4) p.caption = CBRect{left, top, 180, 22};
        // Aligned by the bottom edge, here top + 44, below a caption that ends at top + 22.
        auto atBottom = [&](double width, double height) { return CBRect{left, top + 44 - height, width, height}; };
        switch (type) {
            case 1:
            case 2:
                p.control = atBottom(155, 22);
                p.others.push_back(type == 1 ? CBRect{right(p.control) + 3, p.control.y, 23, 21}
                                             : CBRect{right(p.control) + 3, p.control.y, 19, 22});
                break;
            case 5:
                p.control = atBottom(72, 25);
                p.others.push_back({right(p.control) + 3, p.control.y, 45, 25});
                p.others.push_back({right(p.others[0]) + 3, p.control.y, 45, 25});
                break;
            case 6: {
                p.scrollView = CBRect{left, top + 19, 180, 130};
                p.control = CBRect{left, top + 19, 166, 130};
                CBRect entry{left, bottomOf(*p.scrollView) + 3, 130, 22};
                CBRect add{right(entry) + 3, entry.y, 23, 21};
                p.others = {entry, add, CBRect{right(add), entry.y, 23, 21}};
                p.bottom = bottomOf(entry);
                return p;
            }
            default: p.control = atBottom(180, 22); break;
        }
        p.bottom = bottomOf(p.control);
        return p;
    });
}

// For a width of 700 this is 680 / 2 - 10 = 330, so the second column starts at 20 + 330 = 350.
double tabColumnWidth(double width) { return std::floor((width - 20) / kColumns - 10); }

CBFieldsLayout tabLayout(const std::vector<int32_t>& types, double viewWidth, double viewHeight, double captionWidth) {
    const double c = tabColumnWidth(viewWidth);
    const double a = std::trunc(std::floor((viewWidth - 20) / kColumns - 20) - 200);
    // The values follow the order of the Widths members. At a width of 700, a is 320 - 200 = 120,
    // which gives 120, 95, 120, 106 and 70; the table stays 14 points narrower than its scroll
    // view.
    const Widths widths = narrowed({a, a - 25, a, a - 14, a - 50}, captionWidth);
    return inRows(types, 5, viewHeight, 10, [&](int32_t type, int column, double top) {
        return placeTabField(type, 20 + column * c, top, widths, captionWidth);
    });
}

CBFieldsLayout tabRelayout(const std::vector<int32_t>& types, double frameWidth, double viewHeight,
                           double captionWidth) {
    const double c = tabColumnWidth(frameWidth);
    // The same width of 700 gives 180, 154, 180, 180 and 120 here, so placing again is not a
    // repeat of tabLayout: these controls are wider and the table is as wide as its scroll view.
    const Widths widths = narrowed({c - 150, c - 176, c - 150, c - 150, c - 210}, captionWidth);
    return inRows(types, 5, viewHeight, 10, [&](int32_t type, int column, double top) {
        return placeTabField(type, 20 + column * c, top, widths, captionWidth);
    });
}

}  // namespace trovex::CBUserDefinedLayout
