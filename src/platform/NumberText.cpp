#include "platform/NumberText.h"

#include <algorithm>
#include <charconv>

namespace trovex::platform {

std::string fixedText(double value, int decimals) {
    // Room for the largest double's 309 whole digits, a sign, the point and up to 60 decimals.
    char buffer[400];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, std::clamp(decimals, 0, 60));
    return std::string(buffer, result.ptr);
}

}  // namespace trovex::platform
