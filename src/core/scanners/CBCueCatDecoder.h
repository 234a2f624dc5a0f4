#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace trovex::CBCueCatDecoder {

// What the wand typed for one scan: ".<serial>.<type>.<code>." with each field XOR-ed with 0x43, written in
// Base64 without padding and with the case of every letter swapped.
struct CBCueCatScan {
    std::optional<std::string> serial;
    std::optional<std::string> type;
    std::optional<std::string> code;
};

// One field (1 serial, 2 type, 3 code) of a capture; nullopt when the capture is not exactly five pieces
// between its dots, the piece is empty or it decodes to nothing.
std::optional<std::string> extractString(std::string_view capture, int part);
CBCueCatScan extractScan(std::string_view capture);

// The barcode a decoded type and code stand for (an EAN-13 gets its check digit, a book code with an add-on
// loses the add-on). An unknown type hands the code on unchanged and says so in the debug log.
std::string barcodeForType(const std::string& type, const std::string& code);

// The barcode of a whole capture; nullopt (and a debug-log line) when its type or code is missing.
std::optional<std::string> extractBarcode(std::string_view capture);

// The EAN-13 check digit of a 12-digit code, read as a whole number from its leading digits.
char ean13CheckDigit(std::string_view code);

}  // namespace trovex::CBCueCatDecoder
