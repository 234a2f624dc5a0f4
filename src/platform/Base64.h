#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace trovex::platform {

// Base64 with the standard alphabet, "=" padding and no line breaks.
// Decoding is forgiving by design: characters outside the alphabet count as zero
// bits and nothing is skipped, so the input must be one unbroken Base64 string.
class Base64 {
public:
    static std::string encode(std::span<const uint8_t> bytes);
    static std::string encode(const uint8_t* bytes, size_t length);

    static std::vector<uint8_t> decode(std::string_view text);
    // nullopt for a null text.
    [[nodiscard]] static std::optional<std::vector<uint8_t>> decode(const char* text, size_t length);

    // For text from outside (service replies): CR, LF, blanks and tabs are skipped; any other byte
    // outside the alphabet, a length that is not a whole number of groups once padded, or padding
    // anywhere but at the end gives nullopt.
    [[nodiscard]] static std::optional<std::vector<uint8_t>> decodeStrict(std::string_view text);
};

}  // namespace trovex::platform
