#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/document/CBWindowGeometry.h"

namespace trovex::CBUserDefinedLayout {

// Where one user-defined field's controls go, in a flipped view (y downwards): its caption (none for a
// checkbox), its main control (a checkbox list's table), a checkbox list's scroll view, and the companions in
// their order (edit-list button; stepper; month and day boxes; entry field, add and edit-list buttons).
struct CBFieldPlacement {
    std::optional<CBRect> caption;
    CBRect control;
    std::optional<CBRect> scrollView;
    std::vector<CBRect> others;
    double bottom = 0;
    bool operator==(const CBFieldPlacement&) const = default;
};

struct CBFieldsLayout {
    std::vector<CBFieldPlacement> fields;
    // The document view's height: it grows to hold every control and never shrinks below what it was.
    double height = 0;
};

// The designer's preview of the fields of those types (0 to 6) in two columns 190 points apart.
CBFieldsLayout designerPreview(const std::vector<int32_t>& types, double viewHeight);

// The captions' width when every caption fits it.
constexpr double kCaptionWidth = 100;

// The edit window's user-defined tab, built in a document view of that width: column width
// c = floor((W − 20) / 2 − 10), creation width a = floor((W − 20) / 2 − 20) − 200. A caption wider than 100
// points (captionWidth, the widest caption) moves the controls right by what it needs more and narrows the
// controls that follow the column width by as much, so every caption shows whole.
CBFieldsLayout tabLayout(const std::vector<int32_t>& types, double viewWidth, double viewHeight,
                         double captionWidth = kCaptionWidth);
// Placed again for a window or tab frame of that width: the text, pick-list, checkbox and checkbox-list controls
// follow the new column width; numbers and dates keep theirs.
CBFieldsLayout tabRelayout(const std::vector<int32_t>& types, double frameWidth, double viewHeight,
                           double captionWidth = kCaptionWidth);
double tabColumnWidth(double width);

}  // namespace trovex::CBUserDefinedLayout
