/*
 * Turns the text a wand types for one scan back into a barcode. extractBarcode drives the path:
 * extractScan pulls three fields out through extractString, and barcodeForType then completes or
 * shortens the code according to the type. Nothing is kept between calls, and a field that cannot
 * be read travels as nullopt up to extractBarcode.
 */
#include "core/scanners/CBCueCatDecoder.h"

#include <cctype>
#include <cstdint>
#include <vector>

#include "core/support/CBDebugger.h"
#include "platform/Base64.h"

namespace trovex::CBCueCatDecoder {

namespace {

constexpr uint8_t kFieldMask = 0x43;

std::vector<std::string_view> splitAtDots(std::string_view text) {
    std::vector<std::string_view> pieces;
    size_t start = 0;
    while (true) {
        size_t dot = text.find('.', start);
        if (dot == std::string_view::npos) {
            pieces.push_back(text.substr(start));
            return pieces;
        }
        pieces.push_back(text.substr(start, dot - start));
        start = dot + 1;
    }
}

// The wand types only Base64 letters, so a byte-wise swap is the whole job.
std::string swapCase(std::string_view text) {
    std::string swapped(text);
    for (char& c : swapped) {
        auto u = static_cast<unsigned char>(c);
        if (u >= 0x80) continue;
        c = std::islower(u) ? static_cast<char>(std::toupper(u)) : static_cast<char>(std::tolower(u));
    }
    return swapped;
}

}  // namespace

std::optional<std::string> extractString(std::string_view capture, int part) {
    std::vector<std::string_view> pieces = splitAtDots(capture);
    if (pieces.size() != 5 || part < 1 || part > 3) return std::nullopt;
    // A capture starts with a dot, so piece 0 is the text before it and part doubles as the index:
    // ".s.t.c." splits into "", s, t, c and "".
    std::string_view piece = pieces[static_cast<size_t>(part)];
    if (piece.empty()) return std::nullopt;
    // The case swap is undone before Base64 and the mask after it: "bNjW" becomes "BnJw", decodes
    // to the bytes 06 72 70, and XOR with 0x43 gives "E13".
    std::string base64 = swapCase(piece);
    // Unpadded: a lone sixth-bit group carries no whole byte and is dropped.
    if (base64.size() % 4 == 1) base64.pop_back();
    while (base64.size() % 4 != 0) base64.push_back('=');
    std::optional<std::vector<uint8_t>> bytes = platform::Base64::decode(base64.data(), base64.size());
    if (!bytes || bytes->empty()) return std::nullopt;
    std::string text;
    text.reserve(bytes->size());
    for (uint8_t byte : *bytes) text.push_back(static_cast<char>(byte ^ kFieldMask));
    return text;
}

CBCueCatScan extractScan(std::string_view capture) {
    return {extractString(capture, 1), extractString(capture, 2), extractString(capture, 3)};
}

// Weights 3 and 1 alternate from the rightmost digit, so leading zeros lost in the number change
// nothing. For 978030640615 the sum is 93 and the digit 7; the outer % 10 turns 10 into 0 when the
// sum ends in 0.
char ean13CheckDigit(std::string_view code) {
    uint64_t number = 0;
    for (char c : code) {
        if (c < '0' || c > '9') break;
        number = number * 10 + static_cast<uint64_t>(c - '0');
    }
    if (number == 0) return '0';
    uint64_t sum = 0;
    for (int position = 1; number > 0; ++position, number /= 10) sum += (number % 10) * (position % 2 == 1 ? 3 : 1);
    return static_cast<char>('0' + (10 - sum % 10) % 10);
}

std::string barcodeForType(const std::string& type, const std::string& code) {
    // The length test keeps a code that already has 13 characters from gaining another digit.
    if (type == "E13" || type == "IBN") return code.size() == 12 ? code + ean13CheckDigit(code) : code;
    if (type == "IB5") return code.substr(0, 13);
    if (type == "UPA" || type == "ITF" || type == "C39") return code;
    CB_DEBUG("Barcode '" + type + ":" + code + "' not suported");
    return code;
}

std::optional<std::string> extractBarcode(std::string_view capture) {
    CBCueCatScan scan = extractScan(capture);
    if (!scan.type || !scan.code) {
        CB_DEBUG("Could not decode CueCat string: '" + std::string(capture) + "'");
        return std::nullopt;
    }
    return barcodeForType(*scan.type, *scan.code);
}

}  // namespace trovex::CBCueCatDecoder
