#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The web-traffic encoding shared by the program and the services it talks to
// (and the stand-in servers under tools/). A request is:
//   rotate(Base64(prefix letters + raw deflate(UTF-8 text)))
// where the prefix is kPrefixLength random letters from kPrefixLetters and rotate
// moves the first kRotation characters of the Base64 text to its end.
// Replies are plain Base64 of the raw deflate, without prefix or rotation.
// Client and services must agree on these values; change them only together.
namespace trovex::WebTrafficEncoding {

inline constexpr std::size_t kPrefixLength = 6;
inline constexpr std::string_view kPrefixLetters = "BCDFGHJKLMNPQRSTVWXZ";
inline constexpr std::size_t kRotation = 7;

// Moves the first kRotation characters to the end (a text not longer than that is kept).
inline std::string rotate(std::string_view text) {
    if (text.size() <= kRotation) return std::string(text);
    return std::string(text.substr(kRotation)) + std::string(text.substr(0, kRotation));
}

// Undoes rotate().
inline std::string unrotate(std::string_view text) {
    if (text.size() <= kRotation) return std::string(text);
    std::size_t cut = text.size() - kRotation;
    return std::string(text.substr(cut)) + std::string(text.substr(0, cut));
}

}  // namespace trovex::WebTrafficEncoding
