#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace trovex::platform::Digest {

// MD5 of the bytes as 32 lower-case hexadecimal characters.
std::string MD5DigestHex(std::span<const uint8_t> bytes);
std::string MD5DigestHex(std::string_view text);
// MD5 of a file's contents; nullopt when the file cannot be read.
std::optional<std::string> MD5DigestHexOfFile(const std::string& path);

// Cryptographically strong random bytes.
std::vector<uint8_t> randomBytes(size_t count);

// Lower-case hexadecimal text of the bytes.
std::string hex(std::span<const uint8_t> bytes);

}  // namespace trovex::platform::Digest
