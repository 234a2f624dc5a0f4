/*
 * Computes window frames, button positions and a tile size from plain numbers, keeping no state
 * and touching no window. Since y grows downwards, leaving y alone keeps a window's top edge in
 * place while its height changes.
 */
#include "core/document/CBWindowGeometry.h"

#include <algorithm>
#include <cmath>

namespace trovex::CBWindowGeometry {

CBRect centeredOn(const CBRect& reference, const CBRect& window, double drop) {
    CBRect moved = window;
    // A reference at x 100, 1000 wide, and a window 401 wide give 299.5, rounded to 300, so x
    // becomes 400. A wider window gets a negative offset and sticks out on both sides.
    moved.x = reference.x + std::round((reference.width - window.width) * 0.5);
    moved.y = reference.y + drop;
    return moved;
}

CBRect frameForPaneSwitch(const CBRect& window, CBSize oldPane, CBSize newPane, CBSize minimum) {
    double dw = newPane.width - oldPane.width;
    double dh = newPane.height - oldPane.height;
    // The change is limited rather than the result, so that the sideways shift matches it: a 500
    // wide window, a pane going from 400 to 200 and a minimum of 400 give dw -100, so x moves
    // right by 50.
    if (window.width + dw < minimum.width) dw = minimum.width - window.width;
    if (window.height + dh < minimum.height) dh = minimum.height - window.height;
    return CBRect{window.x - dw * 0.5, window.y, window.width + dw, window.height + dh};
}

CBRect fittedToScreen(const CBRect& window, const CBRect& available) {
    if (available.width <= 0 || available.height <= 0) return window;
    CBRect fitted = window;
    // The size is cut first: that keeps the upper bounds below from falling under the lower ones,
    // which std::clamp requires.
    fitted.width = std::min(window.width, available.width);
    fitted.height = std::min(window.height, available.height);
    fitted.x = std::clamp(window.x, available.x, available.x + available.width - fitted.width);
    fitted.y = std::clamp(window.y, available.y, available.y + available.height - fitted.height);
    return fitted;
}

URLMessageButtons urlMessageButtons(bool onlyOK, bool okCancel, bool yesNo) {
    URLMessageButtons visible;
    visible.ok = onlyOK || okCancel;
    visible.cancel = okCancel;
    visible.yes = yesNo;
    visible.no = yesNo;
    return visible;
}

URLMessageLayout layoutURLMessage(const URLMessageButtons& visible, const URLMessageWidths& w) {
    URLMessageLayout layout;
    layout.link = std::round((w.panel - w.link) * 0.5);
    // OK goes before Yes: if both are shown, only the OK branch places anything and yes and no
    // stay unset.
    if (visible.ok && !visible.cancel) {
        layout.ok = std::round((w.panel - w.ok) * 0.5);
    } else if (visible.ok && visible.cancel) {
        // With a panel of 400, OK 80 and Cancel 90, x0 is (400 - 180) / 2 = 110, so Cancel starts
        // at 110 and OK at 210.
        double x0 = std::trunc(std::round((w.panel - w.ok - w.cancel - kURLMessageButtonGap) * 0.5));
        layout.cancel = x0;
        layout.ok = x0 + w.cancel + kURLMessageButtonGap;
    } else if (!visible.ok && visible.yes) {
        double x0 = std::trunc(std::round((w.panel - w.yes - w.no - kURLMessageButtonGap) * 0.5));
        layout.no = x0;
        layout.yes = x0 + w.no + kURLMessageButtonGap;
    }
    return layout;
}

// Only the height is rounded down: a scale of 0.755 gives 345.79 by 95.
CBSize backgroundTileSize(double scale) { return CBSize{scale * kShelfImageWidth, std::floor(scale * 100.0 + 20.0)}; }

}  // namespace trovex::CBWindowGeometry
