#pragma once

#include <string>
#include <string_view>

namespace trovex::platform {

// Where a file moved out of the way went.
struct KeptAside {
    std::string path;   // the file's new name; empty when it was not moved
    std::string error;  // why it was not moved; empty when it was
    bool ok() const { return error.empty(); }
};

// Moves the file at path out of the way, into the same folder, as "<path>.<label>-<yyyyMMdd-HHmmss>" with the
// time in UTC, or, when that name is taken, the same with "-1", "-2"… after it. It never replaces a file that
// is there already, whatever the clock says (two in one second, a clock put back), not even one made by
// another program at the same moment.
[[nodiscard]] KeptAside keepAside(const std::string& path, std::string_view label);

}  // namespace trovex::platform
