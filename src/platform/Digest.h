#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <istream>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace trovex::platform::Digest {

// The 16-byte MD5 digest (RFC 1321) of the bytes.
std::array<uint8_t, 16> MD5Digest(std::span<const uint8_t> bytes);
// MD5 of the bytes as 32 lower-case hexadecimal characters.
std::string MD5DigestHex(std::span<const uint8_t> bytes);
std::string MD5DigestHex(std::string_view text);
// MD5 of a file's contents; nullopt when the file cannot be read.
[[nodiscard]] std::optional<std::string> MD5DigestHexOfFile(const std::string& path);

// The MD5 digest of everything the stream delivers from where it stands to its end, read in blocks of
// 8192 bytes; nullopt when the stream is not readable or a read fails before the end.
[[nodiscard]] std::optional<std::array<uint8_t, 16>> MD5Digest(std::istream& stream);
[[nodiscard]] std::optional<std::string> MD5DigestHex(std::istream& stream);

// Cryptographically strong random bytes.
std::vector<uint8_t> randomBytes(size_t count);

// Lower-case hexadecimal text of the bytes.
std::string hex(std::span<const uint8_t> bytes);

}  // namespace trovex::platform::Digest
