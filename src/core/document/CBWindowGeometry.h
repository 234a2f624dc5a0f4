#pragma once

#include <optional>

namespace trovex {

struct CBSize {
    double width = 0.0;
    double height = 0.0;
};

// A window or view frame in screen coordinates: x to the right, y downwards from the top-left corner.
struct CBRect {
    double x = 0.0;
    double y = 0.0;
    double width = 0.0;
    double height = 0.0;

    bool operator==(const CBRect&) const = default;
};

// The placement and resize arithmetic of the dialogs, kept apart from the windows so it can be checked
// without a display.
namespace CBWindowGeometry {

// How much lower centerBottomOnMainWindow places a window than centerOnMainWindow.
constexpr double kCenterBottomDrop = 200.0;

// The window moved so that it is horizontally centred on reference (rounded to whole points) with the
// two top edges together, then lowered by drop; its size stays. A window taller than the reference
// keeps its top edge on the reference's and reaches below it.
CBRect centeredOn(const CBRect& reference, const CBRect& window, double drop = 0.0);

// The window frame after its content pane of size oldPane is replaced by one of size newPane: the
// window grows or shrinks by the difference, equally left and right, its top edge staying in place,
// but never below its minimum size.
CBRect frameForPaneSwitch(const CBRect& window, CBSize oldPane, CBSize newPane, CBSize minimum);

// The window made to fit the screen's usable area: no larger than it, and moved inside it, so that no
// edge (and none of the buttons along it) lies off-screen. An empty area leaves the window as it is.
CBRect fittedToScreen(const CBRect& window, const CBRect& available);

// The link panel's controls: which buttons its three switches show, and where they go.
struct URLMessageButtons {
    bool ok = false;
    bool cancel = false;
    bool yes = false;
    bool no = false;
};
URLMessageButtons urlMessageButtons(bool onlyOK, bool okCancel, bool yesNo);

struct URLMessageWidths {
    double panel = 0.0;
    double link = 0.0;
    double ok = 0.0;
    double cancel = 0.0;
    double yes = 0.0;
    double no = 0.0;
};
// The x origin of each control that moves; a button that keeps its place has none. The link line is
// centred; one OK button is centred; OK with Cancel and Yes with No are centred as a pair, 10 points
// apart, with Cancel or No on the left.
struct URLMessageLayout {
    double link = 0.0;
    std::optional<double> ok, cancel, yes, no;
};
URLMessageLayout layoutURLMessage(const URLMessageButtons& visible, const URLMessageWidths& widths);
constexpr double kURLMessageButtonGap = 10.0;

// The tile of the thumbnail browser's shelf picture (458 points wide) at a zoom scale: 458 x scale
// wide and 100 x scale + 20 high, rounded down.
constexpr double kShelfImageWidth = 458.0;
CBSize backgroundTileSize(double scale);

}  // namespace CBWindowGeometry

}  // namespace trovex
