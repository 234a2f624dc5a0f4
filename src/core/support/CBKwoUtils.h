#pragma once

#include <string>
#include <string_view>

namespace trovex {

// Small readers of on-line data.
class CBKwoUtils {
public:
    // Reads a price text. The number is the first run of digits with ".", ",", blanks
    // (no-break spaces too) or apostrophes ("'", "’") between digits; everything before
    // and after it is ignored. In the run, the last "." or "," followed by one or two digits
    // that end the run is the decimal separator and the other separators group thousands:
    // "1,000" gives 1000, "EUR 1.234,56" and "1 234,56" give 1234.56, "CHF 1’234.50"
    // gives 1234.5, "12 USD 3" gives 12. A text without digits gives 0.
    static double parseCurrency(std::string_view text);

    // Drops a query ("?...") from an image path, unless a "." follows the last "?"
    // or the "?" is the first character.
    static std::string processKwoImagePath(std::string_view path);
};

}  // namespace trovex
