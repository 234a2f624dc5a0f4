#include "platform/FileURL.h"

namespace trovex::platform::FileURL {

namespace {

// The characters a URL path carries as they are (RFC 3986: unreserved, sub-delimiters, ":", "@" and "/").
constexpr std::string_view kPathCharacters = "-._~/!$&'()*+,;=:@";

// Takes both letter cases, though percentEncoded writes upper case only; -1 lets toPath refuse a
// malformed escape.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The ranges are spelled out because std::isalnum depends on the locale.
bool isAsciiAlphanumeric(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

}  // namespace

std::string percentEncoded(std::string_view text, std::string_view kept) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    // The bytes must be unsigned: a negative char shifted right by 4 would index kHex out of
    // bounds.
    for (unsigned char c : text) {
        if (isAsciiAlphanumeric(c) || (c < 0x80 && kept.find(static_cast<char>(c)) != std::string_view::npos)) {
            out.push_back(static_cast<char>(c));
        } else {
            // A space (0x20) becomes "%20": the high four bits give the first digit, the low four
            // the second.
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0xF]);
        }
    }
    return out;
}

std::string fromPath(std::string_view path) {
    static constexpr std::string_view kRoot = "file:///";
    std::string out = "file://" + percentEncoded(path, kPathCharacters);
    // The root folder keeps its one "/": "file:" alone names no path.
    while (out.size() > kRoot.size() && out.back() == '/') out.pop_back();
    return out;
}

std::optional<std::string> toPath(std::string_view text) {
    std::string_view rest = text;
    const bool address = rest.rfind("file://", 0) == 0;
    if (address) {
        rest.remove_prefix(7);
        // Drops nine of the ten characters matched, so that the "/" after the host stays as the
        // start of the path.
        if (rest.rfind("localhost/", 0) == 0) rest.remove_prefix(9);
    }
    if (rest.empty() || rest.front() != '/') return std::nullopt;
    std::string path;
    if (!address) {
        // A path names its file with every "%" in it ("100% Wolf.mkv").
        path = rest;
        while (path.size() > 1 && path.back() == '/') path.pop_back();
        return path;
    }
    path.reserve(rest.size());
    for (size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] != '%') {
            path.push_back(rest[i]);
            continue;
        }
        // Both digits must lie inside the text: in "/a%4" the "%" is at 2 and the size is 4, so it
        // is refused.
        if (i + 2 >= rest.size()) return std::nullopt;
        int hi = hexValue(rest[i + 1]), lo = hexValue(rest[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        path.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
    }
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

}  // namespace trovex::platform::FileURL
