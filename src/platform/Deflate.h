#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace trovex::platform::Deflate {

// Raw deflate streams (no zlib header or checksum): level 9, memory level 9,
// default strategy. nullopt when zlib reports an error.
[[nodiscard]] std::optional<std::vector<uint8_t>> rawDeflate(std::span<const uint8_t> input);

// The largest output rawInflate produces by default; a stream that would expand
// beyond it is refused rather than allowed to exhaust memory.
inline constexpr size_t kDefaultMaxInflatedSize = size_t{512} * 1024 * 1024;

// Inflates a complete raw deflate stream of at most maxOutput bytes. nullopt for a corrupt or truncated stream,
// or one that expands beyond maxOutput, refused as soon as it passes it. Memory is taken only for a good stream,
// once and for exactly its output (the stream is inflated twice: once to measure it).
[[nodiscard]] std::optional<std::vector<uint8_t>> rawInflate(std::span<const uint8_t> input,
                                                             size_t maxOutput = kDefaultMaxInflatedSize);

// As rawInflate, but the input must end where the stream ends: bytes after it give nullopt too.
[[nodiscard]] std::optional<std::vector<uint8_t>> rawInflateExact(std::span<const uint8_t> input, size_t maxOutput);

// As rawInflateExact, for a stream that must hold UTF-8 text: inflated straight into the text, never held twice.
// nullopt as rawInflateExact, or when the text is not UTF-8.
[[nodiscard]] std::optional<std::string> rawInflateExactText(std::span<const uint8_t> input, size_t maxOutput);

// Inflates a raw deflate stream that must hold UTF-8 text; nullopt when it is corrupt or not UTF-8.
[[nodiscard]] std::optional<std::string> rawInflateText(std::span<const uint8_t> input);

// The bytes of a text, for the deflate calls.
inline std::span<const uint8_t> bytesOf(std::string_view text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

}  // namespace trovex::platform::Deflate
