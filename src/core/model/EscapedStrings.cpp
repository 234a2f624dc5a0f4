/*
 * Escapes text for XML, CDATA, attributes and search patterns, and turns entities back into
 * characters. The writers come in two kinds: escapedXMLString and realEscapedXMLString first undo
 * entities already in the text, while the exact forms write it so that a typed "&lt;" reads back
 * as "&lt;". Most of them end in xmlSafeString, which drops what XML cannot carry. Order matters
 * throughout, because a replacement can create the very characters that a later step looks for.
 */
#include "core/model/EscapedStrings.h"

#include "platform/FileURL.h"
#include "platform/Text.h"
#include "platform/xml/XmlText.h"

#include <cstdint>
#include <cstdio>

namespace trovex::EscapedStrings {

namespace T = platform::Text;

namespace {

// Goes once from left to right and does not search the inserted text again, so replacing "&" by
// "&amp;" comes to an end. The string is left untouched when nothing matches.
void replaceAll(std::string& s, std::string_view from, std::string_view to) {
    // An empty pattern would match without moving forward, and the loop would never end.
    if (from.empty()) return;
    std::string out;
    size_t start = 0;
    bool changed = false;
    for (size_t pos; (pos = s.find(from, start)) != std::string::npos; start = pos + from.size()) {
        out.append(s, start, pos - start);
        out.append(to);
        changed = true;
    }
    if (!changed) return;
    out.append(s, start, std::string::npos);
    s = std::move(out);
}

constexpr char32_t kZeroWidthNonJoiner = 0x200C;
constexpr char32_t kZeroWidthJoiner = 0x200D;

// Control and format characters go, except white space and line breaks, and the zero-width joiner and
// non-joiner, which belong to words and emoji sequences.
bool isRemovedControl(char32_t cp) {
    return T::isControlOrFormat(cp) && !T::isWhitespaceOrNewline(cp) && cp != kZeroWidthJoiner &&
           cp != kZeroWidthNonJoiner;
}

// The characters of text for which keep(code point) holds. An invalid byte sequence is read as U+FFFD
// and, when kept, written as U+FFFD, so no output of these helpers holds bytes that are not UTF-8.
template <class Keep>
std::string keptCharacters(std::string_view text, Keep keep) {
    std::string out;
    out.reserve(text.size());
    size_t pos = 0;
    while (pos < text.size()) {
        // Printable ASCII is kept by every rule here; most text is nothing else.
        size_t start = pos;
        while (pos < text.size() && text[pos] >= 0x20 && text[pos] < 0x7F) ++pos;
        // Bytes from 0x80 up fail the test above whether char is signed or not, so they reach the
        // decoder below.
        if (pos > start) {
            out.append(text.substr(start, pos - start));
            continue;
        }
        // Moves pos past the character, so start to pos are the bytes it was read from.
        char32_t cp = T::nextCodePoint(text, pos);
        if (!keep(cp)) continue;
        if (cp == 0xFFFD)
            out.append("\xEF\xBF\xBD");
        else
            out.append(text.substr(start, pos - start));
    }
    return out;
}

// The length of the reference text starts with when it is one XML reads without a document type: one of the
// five predefined entities, or a numeric reference to a character XML can carry ("&#63;", "&#x1F3AC;");
// 0 otherwise.
size_t referenceLength(std::string_view text) {
    for (std::string_view entity : {"&amp;", "&lt;", "&gt;", "&quot;", "&apos;"})
        if (text.starts_with(entity)) return entity.size();
    if (!text.starts_with("&#")) return 0;
    size_t i = 2;
    // XML allows only a small x here, whereas stringByDecodingHTMLEntities takes a capital X too.
    const bool hex = i < text.size() && text[i] == 'x';
    if (hex) ++i;
    const size_t first = i;
    uint32_t value = 0;
    for (; i < text.size(); ++i) {
        char c = text[i];
        int d = (c >= '0' && c <= '9')          ? c - '0'
                : (hex && c >= 'a' && c <= 'f') ? c - 'a' + 10
                : (hex && c >= 'A' && c <= 'F') ? c - 'A' + 10
                                                : -1;
        if (d < 0) break;
        // Growth stops once the value is past the last code point, so a long row of digits cannot
        // wrap round to a valid character.
        if (value <= 0x10FFFF) value = value * (hex ? 16 : 10) + static_cast<uint32_t>(d);
    }
    // Refuses "&#;" for having no digits, "&#63" for its missing semicolon, and "&#0;" for naming
    // a character XML does not allow.
    if (i == first || i >= text.size() || text[i] != ';' || !platform::xml::isXmlCharacter(value)) return 0;
    return i + 1;
}

}  // namespace

std::string removeControlCharacters(std::string_view text) {
    return keptCharacters(text, [](char32_t cp) { return !isRemovedControl(cp); });
}

std::string xmlSafeString(std::string_view text) {
    return keptCharacters(text, [](char32_t cp) { return platform::xml::isXmlCharacter(cp) && !isRemovedControl(cp); });
}

std::string cdataSafeString(std::string_view text) {
    // Last, so that nothing removed afterwards can join the pieces into "]]>" again.
    std::string s = xmlSafeString(text);
    // Splits the terminator over two sections: "a]]>b" becomes "a]]]]><![CDATA[>b", where the
    // first section ends after "]]" and the second starts with ">". A parser joins them to the
    // original text.
    replaceAll(s, "]]>", "]]]]><![CDATA[>");
    return s;
}

// An "&" that starts a valid reference stays, so "a&amp;b" is unchanged while "a&b" becomes
// "a&amp;b". Apostrophes are not escaped, so the value must stand between double quotes.
std::string attributeSafeString(std::string_view text) {
    std::string s = xmlSafeString(text);
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (c == '<')
            out += "&lt;";
        else if (c == '"')
            out += "&quot;";
        else if (c == '&' && referenceLength(std::string_view(s).substr(i)) == 0)
            out += "&amp;";
        else
            out.push_back(c);
    }
    return out;
}

// Text that arrives already escaped is turned back into plain characters first, so it is not
// escaped twice.
static std::string unescapeArrivedEntities(std::string_view text) {
    std::string s(text);
    replaceAll(s, "&#151;", "-");
    // Runs before the three below, so "&amp;lt;" becomes "&lt;" here and "<" two steps on.
    replaceAll(s, "&amp;", "&");
    replaceAll(s, "&quot;", "\"");
    replaceAll(s, "&lt;", "<");
    replaceAll(s, "&gt;", ">");
    return s;
}

// Plain and already escaped text give the same result: "<" and "&lt;" both come out as "&lt;".
// Where the typed entity itself must survive, exactlyEscapedXMLString writes "&amp;lt;".
std::string escapedXMLString(std::string_view text) {
    if (text.empty()) return {};
    std::string s = unescapeArrivedEntities(text);
    // The ampersand has to go first; later it would also hit the entities made below and turn
    // "&lt;" into "&amp;lt;".
    replaceAll(s, "&", "&amp;");
    replaceAll(s, "<", "&lt;");
    replaceAll(s, ">", "&gt;");
    replaceAll(s, "\"", "&quot;");
    replaceAll(s, "?", "&#63;");
    // Every markup character is an entity by now, so removing characters cannot form markup.
    return xmlSafeString(s);
}

namespace {
std::string exactlyEscaped(std::string_view text, bool keepReturns) {
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    // Each input character is looked at once, so the order of the cases does not matter and no
    // entity is escaped again.
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '?': out += "&#63;"; break;
            case '\r':
                // XML parsers read a bare carriage return as a line feed; written as a reference,
                // it comes back unchanged.
                if (keepReturns) {
                    out += "&#13;";
                    break;
                }
                [[fallthrough]];
            default: out.push_back(c);
        }
    }
    // Every markup character is an entity by now, so removing characters cannot form markup.
    return xmlSafeString(out);
}
}  // namespace

std::string exactlyEscapedXMLString(std::string_view text) { return exactlyEscaped(text, false); }

std::string exactlyEscapedXMLStringKeepingReturns(std::string_view text) { return exactlyEscaped(text, true); }

std::string fileAddressXMLString(std::string_view path) {
    // Escaping would replace invalid bytes by U+FFFD and lose the file's real name, so an absolute
    // path that is not UTF-8 is written as a file URL. Other paths stay as plain text.
    if (!path.empty() && path.front() == '/' && !platform::Text::isValidUtf8(path))
        return exactlyEscapedXMLString(platform::FileURL::fromPath(path));
    return exactlyEscapedXMLString(path);
}

std::string exactCDATAString(std::string_view text) { return "<![CDATA[" + cdataSafeString(text) + "]]>"; }

// Entities are not decoded inside CDATA, so they are turned into plain characters here; "&lt;"
// would otherwise be read back as those four characters.
std::string realEscapedXMLString(std::string_view text) {
    if (text.empty()) return {};
    std::string s = unescapeArrivedEntities(text);
    // Undoes the form escapedXMLString gives a question mark, which unescapeArrivedEntities leaves
    // alone.
    replaceAll(s, "&#63;", "?");
    return cdataSafeString(s);
}

// Only the text is escaped; name is written as given and must already be a valid element name.
void appendExactlyEscapedXMLElement(std::string& out, std::string_view name, std::string_view text) {
    out += '<';
    out += name;
    out += '>';
    out += exactlyEscapedXMLString(text);
    out += "</";
    out += name;
    out += '>';
}

std::string cdataEscapedXMLString(std::string_view text) { return "<![CDATA[" + realEscapedXMLString(text) + "]]>"; }

std::string likePredicateString(std::string_view text) {
    if (text.empty()) return {};
    std::string out;
    out.reserve(text.size() + 4);
    for (char c : removeControlCharacters(text)) {
        // The backslash is escaped too, so one in the text is not taken for an escape of the next
        // character: "a*b\c" becomes "a\*b\\c".
        if (c == '\\' || c == '?' || c == '*') out.push_back('\\');
        out.push_back(c);
    }
    return out;
}

std::string validXMLString(std::string_view text) { return platform::xml::xmlCharacters(text); }

std::string escapeWhiteSpaces(std::string_view text) {
    std::string s(text);
    // Only this sequence is decoded; other percent escapes stay as they are.
    replaceAll(s, "%20", " ");
    return removeControlCharacters(s);
}

std::string stringByDecodingHTMLEntities(std::string_view text) {
    if (text.empty() || text.find('&') == std::string_view::npos) return std::string(text);
    std::string out;
    out.reserve(text.size() + text.size() / 4);
    size_t pos = 0;
    while (pos < text.size()) {
        size_t amp = text.find('&', pos);
        if (amp == std::string_view::npos) {
            out.append(text.substr(pos));
            break;
        }
        out.append(text.substr(pos, amp - pos));
        pos = amp;
        std::string_view rest = text.substr(pos);
        static constexpr std::pair<std::string_view, char> named[] = {
            {"&amp;", '&'}, {"&apos;", '\''}, {"&quot;", '"'}, {"&lt;", '<'}, {"&gt;", '>'}};
        bool done = false;
        // The decoded character goes to the output and is not read again, so exactly one level is
        // removed: "&amp;lt;" gives "&lt;".
        for (const auto& [entity, ch] : named) {
            if (rest.substr(0, entity.size()) == entity) {
                out.push_back(ch);
                pos += entity.size();
                done = true;
                break;
            }
        }
        if (done) continue;
        if (rest.substr(0, 2) == "&#") {
            pos += 2;
            std::string_view xForHex;
            if (pos < text.size() && (text[pos] == 'x' || text[pos] == 'X')) {
                xForHex = text.substr(pos, 1);
                ++pos;
            }
            const bool hex = !xForHex.empty();
            size_t digitsStart = pos;
            uint64_t value = 0;
            while (pos < text.size()) {
                char c = text[pos];
                int d = (c >= '0' && c <= '9')          ? c - '0'
                        : (hex && c >= 'a' && c <= 'f') ? c - 'a' + 10
                        : (hex && c >= 'A' && c <= 'F') ? c - 'A' + 10
                                                        : -1;
                if (d < 0) break;
                // Once past 0x10FFFF the value stops growing, so it cannot overflow and still ends
                // as U+FFFD below.
                if (value <= 0x10FFFF) value = value * (hex ? 16 : 10) + static_cast<uint64_t>(d);
                ++pos;
            }
            if (pos > digitsStart) {
                // A number that names no character becomes U+FFFD.
                char32_t cp = (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
                                  ? char32_t{0xFFFD}
                                  : static_cast<char32_t>(value);
                T::appendCodePoint(out, cp);
                // The semicolon is optional: "&#65 b" gives "A b", and "&#65;b" gives "Ab".
                if (pos < text.size() && text[pos] == ';') ++pos;
            } else {
                // No digits followed: the text is kept up to the next blank or semicolon. For
                // "&#zz; b", "&#zz" is copied here and the rest, starting with the semicolon, on
                // the next turn.
                size_t end = text.find_first_of(" \t\n\r;", pos);
                if (end == std::string_view::npos) end = text.size();
                std::string_view unknown = text.substr(pos, end - pos);
                out.append("&#").append(xForHex).append(unknown);
                std::fprintf(stderr, "Expected numeric character entity but got &#%.*s%.*s;\n",
                             static_cast<int>(xForHex.size()), xForHex.data(), static_cast<int>(unknown.size()),
                             unknown.data());
                pos = end;
            }
            continue;
        }
        // An entity this decoder does not know: keep it as it is.
        out.push_back('&');
        // Steps past the ampersand alone, so the text after it is read as usual and the loop moves
        // on.
        ++pos;
    }
    return out;
}

// Undoes a double encoding, where UTF-8 bytes were taken for Latin-1 and encoded again. The bytes
// C3 83 C2 A9 decode to U+00C3 and U+00A9, which as single bytes are C3 A9, the UTF-8 form of "é".
// ASCII text comes back unchanged.
std::optional<std::string> getStringFromCString(const char* cString) {
    if (cString == nullptr) return std::nullopt;
    std::string_view first(cString);
    if (!T::isValidUtf8(first)) return std::nullopt;
    std::string latin1;
    latin1.reserve(first.size());
    size_t pos = 0;
    while (pos < first.size()) {
        char32_t cp = T::nextCodePoint(first, pos);
        // A character above U+00FF does not fit in one byte, so the text cannot have come from
        // such a double encoding.
        if (cp > 0xFF) return std::nullopt;
        latin1.push_back(static_cast<char>(cp));
    }
    // Text encoded only once is refused here: "é" shrinks to the single byte E9, which is not
    // valid UTF-8.
    if (!T::isValidUtf8(latin1)) return std::nullopt;
    return latin1;
}

}  // namespace trovex::EscapedStrings
