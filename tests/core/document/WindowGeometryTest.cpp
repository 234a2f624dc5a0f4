/*
 * Checks the pure geometry behind window and dialog placement, fitting to a screen, the link
 * panel's button row and the shelf tiles. Most tests walk a table of rows, passing plain
 * rectangles or sizes in and comparing the result exactly. No window is opened and no state passes
 * between tests, so a failure points at the arithmetic; the streamed label or scale tells which
 * row failed.
 */
#include <gtest/gtest.h>

#include "core/document/CBWindowGeometry.h"

namespace trovex {
namespace {

using namespace CBWindowGeometry;

TEST(WindowGeometryTest, DialogsAreCentredOnTheMainWindowWithTheTopEdgesTogether) {
    struct Case {
        const char* what;
        CBRect main, dialog;
        double drop;
        CBRect expected;
    };
    // The dialog's own origin is ignored: x is main x plus half the width difference, so a wider
    // dialog gets 100 + (300 - 500) / 2 = 0. The drop is added to the main window's y, here 50 to
    // 250.
    const Case cases[] = {
        {"centred", {100, 50, 800, 600}, {0, 0, 300, 200}, 0, {350, 50, 300, 200}},
        {"odd difference rounds", {0, 0, 801, 600}, {10, 20, 300, 200}, 0, {251, 0, 300, 200}},  // 250.5
        {"taller than the main window", {100, 50, 800, 300}, {0, 0, 400, 500}, 0, {300, 50, 400, 500}},
        {"wider than the main window", {100, 50, 300, 300}, {0, 0, 500, 100}, 0, {0, 50, 500, 100}},
        {"centred lower", {100, 50, 800, 600}, {0, 0, 300, 200}, kCenterBottomDrop, {350, 250, 300, 200}},
    };
    for (const Case& c : cases) EXPECT_EQ(centeredOn(c.main, c.dialog, c.drop), c.expected) << c.what;
}

TEST(WindowGeometryTest, APaneSwitchResizesAboutTheTopEdgeAndStopsAtTheMinimumSize) {
    struct Case {
        const char* what;
        CBRect window;
        CBSize oldPane, newPane, minimum;
        CBRect expected;
    };
    // The window changes by the difference between the panes, half of it on each side: 400 + (600
    // - 400) = 600 wide, x 200 - 100 = 100. The minimum limits the window, not the pane, and x is
    // centred from the limited width: 200 + (400 - 350) / 2 = 225.
    const Case cases[] = {
        {"grows", {200, 100, 400, 300}, {400, 250}, {600, 350}, {100, 100}, {100, 100, 600, 400}},
        {"shrinks", {200, 100, 400, 300}, {400, 250}, {300, 150}, {100, 100}, {250, 100, 300, 200}},
        {"stops at the minimum", {200, 100, 400, 300}, {400, 250}, {100, 50}, {350, 250}, {225, 100, 350, 250}},
        {"same size", {200, 100, 400, 300}, {400, 250}, {400, 250}, {100, 100}, {200, 100, 400, 300}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(frameForPaneSwitch(c.window, c.oldPane, c.newPane, c.minimum), c.expected) << c.what;
}

TEST(WindowGeometryTest, AWindowIsFittedIntoTheScreensUsableArea) {
    struct Case {
        const char* what;
        CBRect window, available;
        CBRect expected;
    };
    const CBRect screen{0, 0, 1440, 900};
    // Size is cut to the area before the position is corrected, so 2000 wide at x 1500 becomes
    // 1920 at 1440. An empty area leaves the window untouched.
    const Case cases[] = {
        {"fits already", {100, 50, 1290, 600}, screen, {100, 50, 1290, 600}},
        {"larger than the screen", {-259, 0, 1958, 1032}, screen, {0, 0, 1440, 900}},
        {"reaches past the right and bottom edges", {600, 500, 1000, 500}, screen, {440, 400, 1000, 500}},
        {"left of and above the area", {-50, -20, 300, 200}, {0, 30, 1440, 870}, {0, 30, 300, 200}},
        {"on a second screen", {1500, 100, 2000, 600}, {1440, 0, 1920, 1080}, {1440, 100, 1920, 600}},
        {"no screen known", {-50, -20, 3000, 2000}, {}, {-50, -20, 3000, 2000}},
    };
    for (const Case& c : cases) EXPECT_EQ(fittedToScreen(c.window, c.available), c.expected) << c.what;
}

TEST(WindowGeometryTest, LinkPanelButtonSetsAndTheirPlaces) {
    // In order: panel, link, OK, Cancel, Yes and No widths. A lone item is centred, so the link is
    // at (460 - 120) / 2 = 170 and OK at (460 - 96) / 2 = 182.
    URLMessageWidths widths{460, 120, 96, 100, 90, 80};

    URLMessageButtons onlyOK = urlMessageButtons(true, false, false);
    EXPECT_TRUE(onlyOK.ok);
    EXPECT_FALSE(onlyOK.cancel || onlyOK.yes || onlyOK.no);
    URLMessageLayout one = layoutURLMessage(onlyOK, widths);
    EXPECT_EQ(one.link, 170);
    EXPECT_EQ(one.ok, 182);
    EXPECT_FALSE(one.cancel || one.yes || one.no);

    URLMessageButtons okCancel = urlMessageButtons(false, true, false);
    EXPECT_TRUE(okCancel.ok && okCancel.cancel);
    EXPECT_FALSE(okCancel.yes || okCancel.no);
    URLMessageLayout pair = layoutURLMessage(okCancel, widths);
    // (460 - 96 - 100 - 10) / 2 = 127: Cancel on the left, OK 10 points right of it.
    EXPECT_EQ(pair.cancel, 127);
    EXPECT_EQ(pair.ok, 127 + 100 + 10);

    URLMessageButtons yesNo = urlMessageButtons(false, false, true);
    EXPECT_TRUE(yesNo.yes && yesNo.no);
    EXPECT_FALSE(yesNo.ok || yesNo.cancel);
    URLMessageLayout question = layoutURLMessage(yesNo, widths);
    // (460 - 90 - 80 - 10) / 2 = 140: No on the left.
    EXPECT_EQ(question.no, 140);
    EXPECT_EQ(question.yes, 140 + 80 + 10);
    EXPECT_FALSE(question.ok);

    // Nothing visible: no button moves, the link is still centred.
    URLMessageLayout none = layoutURLMessage(urlMessageButtons(false, false, false), widths);
    EXPECT_FALSE(none.ok || none.cancel || none.yes || none.no);
    EXPECT_EQ(none.link, 170);
}

TEST(WindowGeometryTest, ShelfTilesFollowTheZoom) {
    struct Case {
        double scale, width, height;
    };
    // Width scales exactly and stays fractional, but height does not scale in proportion: the rows
    // fit 20 + 100 * scale without its fraction, so 1.337 gives 153.7, then 153.
    for (const Case& c : {Case{1.0, 458, 120}, Case{0.5, 229, 70}, Case{1.337, 458 * 1.337, 153}}) {
        CBSize tile = backgroundTileSize(c.scale);
        EXPECT_DOUBLE_EQ(tile.width, c.width) << c.scale;
        EXPECT_DOUBLE_EQ(tile.height, c.height) << c.scale;
    }
}

}  // namespace
}  // namespace trovex
