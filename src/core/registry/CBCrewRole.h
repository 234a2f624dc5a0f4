#pragma once

#include <cstdint>
#include <string>

namespace trovex {

// One role of a credit: its numeric ID, its identifier (the meta key of its caption field), the
// identifier its settings are named after, and the field whose caption names it.
struct CBCrewRole {
    int64_t roleID = 0;
    std::string roleIdentifier{};
    std::string preferenceIdentifier{};
    std::string fieldID{};
    std::string defaultCaption{};
};

}  // namespace trovex
