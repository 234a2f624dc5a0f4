/*
 * Turns bytes into Base64 text and back, four characters for three bytes, each group gathered in a
 * 24-bit number. Both ways of decoding share one table built from the encoder's alphabet: the
 * forgiving one sizes its result from the text length, while the strict one checks each character
 * and the final group, and gives no partial result.
 */
#include "platform/Base64.h"

#include <array>

namespace trovex::platform {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// 128 entries; anything outside the alphabet decodes as zero.
constexpr std::array<uint8_t, 128> kDecodeTable = [] {
    std::array<uint8_t, 128> t{};
    for (uint8_t i = 0; i < 64; ++i) t[static_cast<uint8_t>(kAlphabet[i])] = i;
    return t;
}();

// The cast to unsigned keeps bytes above 127 from becoming negative indexes; they fail the bound
// and count as zero.
uint8_t sextet(char c) {
    auto u = static_cast<unsigned char>(c);
    return u < 128 ? kDecodeTable[u] : 0;
}

}  // namespace

std::string Base64::encode(std::span<const uint8_t> bytes) { return encode(bytes.data(), bytes.size()); }

std::string Base64::encode(const uint8_t* bytes, size_t length) {
    std::string out;
    if (bytes == nullptr || length == 0) return out;
    // Rounds up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
    out.reserve((length + 2) / 3 * 4);
    for (size_t i = 0; i < length; i += 3) {
        size_t real = std::min<size_t>(3, length - i);
        uint32_t group = static_cast<uint32_t>(bytes[i]) << 16;
        // Absent bytes stay zero bits: the single byte 77 gives sextets 19 and 16, so "TQ==".
        if (real > 1) group |= static_cast<uint32_t>(bytes[i + 1]) << 8;
        if (real > 2) group |= bytes[i + 2];
        out.push_back(kAlphabet[(group >> 18) & 0x3F]);
        out.push_back(kAlphabet[(group >> 12) & 0x3F]);
        out.push_back(real > 1 ? kAlphabet[(group >> 6) & 0x3F] : '=');
        out.push_back(real > 2 ? kAlphabet[group & 0x3F] : '=');
    }
    return out;
}

std::vector<uint8_t> Base64::decode(std::string_view text) {
    size_t fullLength = text.size();
    size_t stripped = 0;
    while (!text.empty() && text.back() == '=') {
        text.remove_suffix(1);
        ++stripped;
    }
    // "TQ==" gives (12 - 6) / 4 = 1 byte; without its padding, 6 / 4 is 1 too.
    size_t outLength = (3 * fullLength - 3 * stripped) / 4;
    std::vector<uint8_t> out;
    // The loop writes whole triples, so up to three bytes beyond outLength exist until the resize
    // cuts them off.
    out.reserve(outLength + 3);
    for (size_t i = 0; i < text.size(); i += 4) {
        uint32_t group = 0;
        for (size_t k = 0; k < 4; ++k) {
            // Missing trailing characters count as "A", that is zero.
            group = (group << 6) | (i + k < text.size() ? sextet(text[i + k]) : 0);
        }
        out.push_back(static_cast<uint8_t>(group >> 16));
        out.push_back(static_cast<uint8_t>(group >> 8));
        out.push_back(static_cast<uint8_t>(group));
    }
    out.resize(outLength);
    return out;
}

std::optional<std::vector<uint8_t>> Base64::decode(const char* text, size_t length) {
    if (text == nullptr) return std::nullopt;
    return decode(std::string_view(text, length));
}

std::optional<std::vector<uint8_t>> Base64::decodeStrict(std::string_view text) {
    std::vector<uint8_t> out;
    out.reserve(text.size() / 4 * 3);
    uint32_t group = 0;
    size_t inGroup = 0;
    size_t padding = 0;
    for (char c : text) {
        if (c == '\r' || c == '\n' || c == ' ' || c == '\t') continue;
        if (c == '=') {
            ++padding;
            continue;
        }
        auto u = static_cast<unsigned char>(c);
        // Zero in the table means either "A" or a foreign byte, so "A" is told apart by name.
        bool inAlphabet = u < 128 && (kDecodeTable[u] != 0 || c == 'A');
        if (!inAlphabet || padding > 0) return std::nullopt;  // a foreign byte, or data after padding
        group = (group << 6) | kDecodeTable[u];
        if (++inGroup == 4) {
            out.push_back(static_cast<uint8_t>(group >> 16));
            out.push_back(static_cast<uint8_t>(group >> 8));
            out.push_back(static_cast<uint8_t>(group));
            group = 0;
            inGroup = 0;
        }
    }
    // What is left must be a group that the padding fills exactly: 2 characters and "==", or 3 and "=".
    if (inGroup == 0) {
        // Text that ends on a whole group takes no padding, so "TWFu=" is refused; empty text
        // gives an empty vector.
        if (padding != 0) return std::nullopt;
    } else if (inGroup + padding != 4 || inGroup < 2) {
        // A lone character carries 6 bits, too few for a byte, so "T===" fails although it adds up
        // to four.
        return std::nullopt;
    } else {
        // Moves the bits to where a full group has them: "TQ" is 1232, shifted by 12 its top byte
        // is 77.
        group <<= 6 * (4 - inGroup);
        out.push_back(static_cast<uint8_t>(group >> 16));
        if (inGroup == 3) out.push_back(static_cast<uint8_t>(group >> 8));
    }
    return out;
}

}  // namespace trovex::platform
