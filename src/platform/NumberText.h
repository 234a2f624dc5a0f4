#pragma once

#include <string>

namespace trovex::platform {

// Numbers in the form the program's files, protocols, store and logs use: ASCII digits, "." as the decimal point,
// no grouping, whatever locale the C library was given at start ("%.2f" writes "12,50" under a German one, and
// strtod stops at the "." of "12.50"). doubleFromText (platform/Value.h) reads this form back.
// What a person types or is shown follows their own locale through ICU instead.

// value with exactly `decimals` (0 to 60) digits after the point (no point for 0), rounded as "%.*f" rounds in
// the "C" locale: fixedText(12.5, 2) is "12.50", fixedText(7.25, 1) is "7.2".
std::string fixedText(double value, int decimals);

}  // namespace trovex::platform
