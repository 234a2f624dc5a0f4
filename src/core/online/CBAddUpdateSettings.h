#pragma once

#include <string>
#include <vector>

#include "core/document/CBWindowGeometry.h"

namespace trovex {

// What adding from the on-line database and updating from it take over: the settings window's boxes, their
// user-defaults keys, and its two layouts, without a window.
namespace CBAddUpdateSettings {

// How a setting's control offers its values: on/off (0/1), or for updates never (0), only when the item's
// value is empty (1), always (2).
enum class Choice { OnOff, Update };

struct Setting {
    std::string key;
    std::string title;
    Choice choice = Choice::OnOff;
};

// The boxes: used when adding, when updating linked items, and the web-link sources kept.
const std::vector<Setting>& addSettings();
const std::vector<Setting>& updateSettings();
const std::vector<Setting>& linkSettings();

// The cast/crew image choices are offered only while cast or crew is taken at all.
struct CastCrewImages {
    bool add = false;
    bool update = false;
    bool operator==(const CastCrewImages&) const = default;
};
CastCrewImages castCrewImagesEnabled();

// The frames the update-only layout changes (window coordinates, y downwards).
struct Layout {
    CBRect window;
    CBRect updateBox;
    CBRect linksBox;
    CBRect message;
    // Where the add box stands in the full layout.
    CBRect addBox;
    bool operator==(const Layout&) const = default;
};
// The update box moved to the add box's left edge (the add box is hidden, and no empty band is left in its
// place), the links box 5 points right of it, the window as wide as the links box's right edge plus 5, the
// message line the window's width less 10; heights and vertical places unchanged.
Layout updateOnlyLayout(const Layout& full);

}  // namespace CBAddUpdateSettings

}  // namespace trovex
