#pragma once

#include <string>

namespace trovex::platform::NumberSymbols {

// How the person's locale (ICU's default) writes a number: its decimal and grouping signs ("," and "." in Germany,
// "," and a narrow no-break space in France, "٫" and "٬" in Egypt), the first of its ten digits ("٠" where the
// digits are Arabic-Indic) and the size of the groups before the last one (2 in India: "12,34,567"; 0 where every
// group has three digits).
struct Symbols {
    std::string decimal = ".";
    std::string grouping = ",";
    char32_t zeroDigit = U'0';
    int secondaryGrouping = 0;
};

Symbols current();

}  // namespace trovex::platform::NumberSymbols
