#pragma once

#include <cstdint>
#include <string>

namespace trovex {

// What the edit window's two link panels edit: a local link (file, description, link type) or an online link
// (address, description). The caller fills the values before a panel shows and reads them after OK.
struct CBLinkPanelValues {
    std::string linkURL;
    std::string linkDescription;
    int32_t linkTypeID = 0;

    // OK needs both the file or address and the description.
    bool linkPanelOKEnabled() const { return !linkURL.empty() && !linkDescription.empty(); }
};

// Where a panel goes: centred across the window it belongs to, top edges level. Coordinates with y growing
// downwards (the window system's); the answer is the panel's top-left corner.
struct CBPanelPlacement {
    int x = 0;
    int y = 0;
    bool operator==(const CBPanelPlacement&) const = default;
};
inline CBPanelPlacement placePanel(int windowX, int windowY, int windowWidth, int panelWidth) {
    return CBPanelPlacement{windowX + windowWidth / 2 - panelWidth / 2, windowY};
}

}  // namespace trovex
