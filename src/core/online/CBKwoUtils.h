#pragma once

#include <string>
#include <string_view>

namespace trovex {

// Small readers of on-line data.
class CBKwoUtils {
public:
    // Reads a price text: currency signs and letters before the first digit are
    // dropped, later letters skipped, "," read as "."; the digits and points taken are
    // read as a number up to the first character that cannot continue it
    // ("EUR 1.234,56" gives 1.234). An empty text gives 0.
    static double parseCurrency(std::string_view text);

    // Drops a query ("?...") from an image path, unless a "." follows the last "?"
    // or the "?" is the first character.
    static std::string processKwoImagePath(std::string_view path);
};

}  // namespace trovex
