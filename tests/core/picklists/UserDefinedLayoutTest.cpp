#include <gtest/gtest.h>

#include "core/picklists/CBUserDefinedLayout.h"

namespace trovex {
namespace {

using namespace CBUserDefinedLayout;

TEST(UserDefinedLayoutTest, FiveTabFieldsFillRowsOfTwoTwoAndOne) {
    // W = 640: c = floor(620 / 2 - 10) = 300, a = floor(620 / 2 - 20) - 200 = 90.
    CBFieldsLayout layout = tabLayout({0, 1, 2, 6, 4}, 640, 100);
    ASSERT_EQ(layout.fields.size(), 5u);
    const auto& f = layout.fields;
    struct Case {
        size_t field;
        CBRect control;
        std::optional<CBRect> caption;
    };
    for (const Case& c : {Case{0, {122, 9, 90, 21}, CBRect{20, 9, 100, 16}},      // Text, row 1
                          Case{1, {422, 5, 65, 25}, CBRect{320, 9, 100, 16}},     // Pick List, second column
                          Case{2, {122, 43, 50, 22}, CBRect{20, 44, 100, 16}},    // row 2 starts 10 below 30
                          Case{3, {422, 40, 76, 130}, CBRect{320, 44, 100, 16}},  // Checkbox List's table
                          Case{4, {122, 208, 90, 22}, std::nullopt}}) {           // row 3, no caption
        SCOPED_TRACE(c.field);
        EXPECT_EQ(f[c.field].control, c.control);
        EXPECT_EQ(f[c.field].caption, c.caption);
    }
    // Companions: the edit-list button 3 right of the combo box, the stepper beside the number, and under the
    // checkbox list its entry field with the add and edit-list buttons.
    EXPECT_EQ(f[1].others, (std::vector<CBRect>{{490, 7, 23, 21}}));
    EXPECT_EQ(f[2].others, (std::vector<CBRect>{{175, 43, 19, 22}}));
    EXPECT_EQ(f[3].scrollView, (CBRect{422, 40, 90, 130}));
    EXPECT_EQ(f[3].others, (std::vector<CBRect>{{422, 173, 40, 22}, {465, 173, 23, 21}, {488, 173, 23, 21}}));
    EXPECT_EQ(layout.height, 240);
}

TEST(UserDefinedLayoutTest, AWiderWindowWidensTextPickListCheckboxAndCheckboxListOnly) {
    // R = 840: c = 400.
    CBFieldsLayout layout = tabRelayout({0, 1, 4, 6, 2, 3, 5}, 840, 0);
    const auto& f = layout.fields;
    EXPECT_EQ(f[0].control.width, 250);
    EXPECT_EQ(f[1].control.width, 224);
    EXPECT_EQ(f[1].others[0].x, f[1].control.x + 224 + 3);
    EXPECT_EQ(f[2].control.width, 250);
    EXPECT_EQ(f[3].scrollView->width, 250);
    EXPECT_EQ(f[3].others[0].width, 190);
    EXPECT_EQ(f[3].others[1].x, f[3].others[0].x + 190 + 3);
    EXPECT_EQ(f[4].control.width, 50);
    EXPECT_EQ(f[5].control.width, 50);
    EXPECT_EQ(f[6].control.width, 62);
    EXPECT_EQ(f[6].others[1].x, f[6].others[0].x + 45 + 6);
    EXPECT_EQ(f[1].control.x - f[0].control.x, 400);
    EXPECT_TRUE(tabLayout({}, 640, 50).fields.empty());
}

TEST(UserDefinedLayoutTest, TheDesignerPreviewPlacesColumns190PointsApart) {
    CBFieldsLayout layout = designerPreview({5, 4, 6}, 100);
    const auto& f = layout.fields;
    EXPECT_EQ(f[0].caption, (CBRect{10, 20, 180, 22}));
    EXPECT_EQ(f[0].control, (CBRect{10, 39, 72, 25}));
    EXPECT_EQ(f[0].others, (std::vector<CBRect>{{85, 39, 45, 25}, {133, 39, 45, 25}}));
    EXPECT_FALSE(f[1].caption);
    EXPECT_EQ(f[1].control, (CBRect{200, 42, 180, 22}));
    // The next row starts 10 below the lowest control (64).
    EXPECT_EQ(f[2].scrollView, (CBRect{10, 93, 180, 130}));
    EXPECT_EQ(f[2].others[0], (CBRect{10, 226, 130, 22}));
    EXPECT_EQ(layout.height, 248);
    EXPECT_EQ(designerPreview({0}, 500).height, 500);
}

}  // namespace
}  // namespace trovex
