#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace trovex::platform::FileURL {

// The "file://" form of an absolute path: every byte that may not stand in a URL path is percent-encoded
// (upper-case hex), and trailing "/" are dropped, so the text ends in "/" only for the root folder ("file:///").
std::string fromPath(std::string_view path);

// Back from that form; a plain absolute path is accepted too and taken as it is (a "%" in it is part of a name),
// and "file://localhost/..." is read as a local path. Trailing "/" are dropped. nullopt for any other scheme, a
// relative path or a broken "%" escape in a file URL.
[[nodiscard]] std::optional<std::string> toPath(std::string_view text);

// Percent-encodes (as "%XX", upper-case hex) every byte that is not an ASCII letter or digit and not one
// of kept. Bytes of multi-byte UTF-8 characters are always encoded.
std::string percentEncoded(std::string_view text, std::string_view kept);

}  // namespace trovex::platform::FileURL
