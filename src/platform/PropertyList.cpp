/*
 * Turns Value trees into XML property list text and back, and reads and replaces files on disk.
 * Writing walks the tree with writeValue, then writeFileAtomically puts the finished text in a
 * temporary file beside the target and renames it over the target. Reading loads the file in full,
 * lets libxml2 build a document and copies it into Values with readValue. Both walks recurse under
 * the same depth limit and stop at the first error. A writer's lock on its temporary file and that
 * file's age tell removeStaleTemporaryFiles which leftovers it may delete, so locking, naming and
 * clean-up must change together.
 */
#include "platform/PropertyList.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>
#include <ctime>
#include <memory>
#include <random>
#include <string_view>
#include <vector>

#include "platform/FileAccess.h"

namespace trovex::platform {

namespace {

// Shared by writeValue and readValue, so text the writer accepts is not refused for depth by
// readValue. The outermost value has depth 0: depth 200 still passes and 201 is refused, which
// also bounds the recursion on the stack.
constexpr int kMaxDepth = 200;
// 512 MiB, inclusive. It lies below INT_MAX, the limit readFromText has to keep for libxml2.
constexpr size_t kMaxFileSize = size_t(512) * 1024 * 1024;

// ---------- Base64 ----------

constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Every three bytes become four characters of six bits each. A rest of one or two bytes is filled
// up with zero bits and padded with "=": the single byte 0x4D gives the digits 19 and 16, so
// "TQ==", while 0x4D 0x61 gives "TWE=".
std::string base64Encode(const Bytes& bytes) {
    std::string out;
    // Rounds up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        uint32_t n = (uint32_t(bytes[i]) << 16) | (uint32_t(bytes[i + 1]) << 8) | bytes[i + 2];
        out += kBase64Alphabet[(n >> 18) & 63];
        out += kBase64Alphabet[(n >> 12) & 63];
        out += kBase64Alphabet[(n >> 6) & 63];
        out += kBase64Alphabet[n & 63];
    }
    size_t rest = bytes.size() - i;
    if (rest == 1) {
        uint32_t n = uint32_t(bytes[i]) << 16;
        out += kBase64Alphabet[(n >> 18) & 63];
        out += kBase64Alphabet[(n >> 12) & 63];
        out += "==";
    } else if (rest == 2) {
        uint32_t n = (uint32_t(bytes[i]) << 16) | (uint32_t(bytes[i + 1]) << 8);
        out += kBase64Alphabet[(n >> 18) & 63];
        out += kBase64Alphabet[(n >> 12) & 63];
        out += kBase64Alphabet[(n >> 6) & 63];
        out += '=';
    }
    return out;
}

// The inverse of kBase64Alphabet, so the two must agree. Answers -1 for a character outside the
// alphabet, "=" included, which base64Decode handles before it calls this.
int base64Digit(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

bool isXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// White space anywhere is ignored; padding is optional but nothing may follow it.
bool base64Decode(std::string_view text, Bytes& out) {
    // Digits are gathered in acc, and a byte is taken from the top whenever at least 8 bits wait.
    // For "TQ==", 19 and 16 make 0x4D0 with 12 bits; shifting by 4 yields 0x4D and leaves 4 filler
    // bits, which are dropped. On failure out may hold the bytes decoded so far.
    out.clear();
    uint32_t acc = 0;
    int bits = 0;
    bool padded = false;
    for (char c : text) {
        if (isXmlSpace(c)) continue;
        if (c == '=') {
            padded = true;
            continue;
        }
        int d = base64Digit(c);
        if (d < 0 || padded) return false;
        // Older bits run off the top of acc without harm, as at most 12 bits are still waiting at
        // any time.
        acc = (acc << 6) | uint32_t(d);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(uint8_t((acc >> bits) & 0xFF));
        }
    }
    return bits < 6;  // a lone 6-bit group cannot be the end of valid input
}

// ---------- dates ----------

int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
    // Counts the days from 1970-01-01 in the Gregorian calendar. January and February are moved to
    // the end of the previous year, so a leap day is the last day of its year and needs no special
    // case. The input is not checked: a day past the end of its month runs on into the next, which
    // parseDate relies on.
    y -= m <= 2;
    // An era is 400 years, always 146097 days. The correction for negative years makes the
    // division round down, so yoe stays within 0..399.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    // March counts as month 0, and (153 * month + 2) / 5 gives the days before each month. The -3
    // is added to an unsigned m and wraps around to the right result.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // The constant moves day 0 to 1970-01-01. That date has era 4, yoe 369 and doy 306, hence doe
    // 135080, and 4 * 146097 + 135080 - 719468 = 0.
    return era * 146097 + int64_t(doe) - 719468;
}

// The exact inverse of daysFromCivil, with the same years beginning in March. formatDate uses it
// to find the calendar date, parseDate to check one.
void civilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = unsigned(z - era * 146097);
    // Takes out the leap days counted so far before dividing by 365, so the last day of a leap
    // year does not spill into the next year.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = int64_t(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    // Back from months counted from March: 0..9 are March to December, 10 and 11 are January and
    // February, which belong to the following calendar year.
    m = mp < 10 ? mp + 3 : mp - 9;
    y += m <= 2;
}

// Needs exactly count digits and takes neither sign nor blank. pos moves only on success; on
// failure value may hold a partial number.
bool readDigits(std::string_view text, size_t& pos, size_t count, int& value) {
    if (pos + count > text.size()) return false;
    value = 0;
    for (size_t i = 0; i < count; ++i) {
        char c = text[pos + i];
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    pos += count;
    return true;
}

// ---------- writing ----------

// Appends text with XML escaping; invalid UTF-8 becomes U+FFFD, characters XML 1.0 cannot hold are dropped.
void appendEscaped(std::string& out, std::string_view s) {
    // Quotes need no escape because the result is only placed between tags, never in an attribute.
    // ">" is escaped since "]]>" may not stand in XML text.
    size_t i = 0;
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            switch (c) {
                case '&': out += "&amp;"; break;
                case '<': out += "&lt;"; break;
                case '>': out += "&gt;"; break;
                case '\r': out += "&#13;"; break;  // a literal CR would be read back as LF
                case '\t':
                case '\n': out += char(c); break;
                default:
                    if (c >= 0x20) out += char(c);  // other C0 controls are not XML characters
                    break;
            }
            ++i;
            continue;
        }
        // The lead byte gives the length and the first bits, and each following byte adds six. E2
        // 82 AC starts with 2 and becomes 0x82, then 0x20AC. A length of 0 means a byte that
        // cannot start a character.
        size_t len = 0;
        char32_t cp = 0;
        if ((c & 0xE0) == 0xC0) {
            len = 2;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4;
            cp = c & 0x07;
        }
        // A sequence cut off by the end of the text is invalid; the length test also keeps the
        // loop from reading past the end.
        bool valid = len != 0 && i + len <= s.size();
        for (size_t k = 1; valid && k < len; ++k) {
            unsigned char cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80)
                valid = false;
            else
                cp = (cp << 6) | (cc & 0x3F);
        }
        if (valid) {
            // overlong forms, surrogates and values past U+10FFFF are invalid UTF-8
            if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) ||
                (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)
                valid = false;
        }
        if (!valid) {
            out += "\xEF\xBF\xBD";
            // Only one byte is skipped, so reading resumes at the very next one. E2 82 followed by
            // "A" gives two replacement characters and keeps the "A".
            ++i;
            continue;
        }
        if (cp == 0xFFFE || cp == 0xFFFF) {  // not XML characters
            i += len;
            continue;
        }
        out.append(s.substr(i, len));
        i += len;
    }
}

// parseReal reads each of these spellings back. A whole number loses its point (5.0 becomes "5"),
// but the <real> element around it keeps the type.
std::string formatReal(double d) {
    if (std::isnan(d)) return "nan";
    if (std::isinf(d)) return d > 0 ? "+infinity" : "-infinity";
    char buf[64];
    // The shortest form needs at most 24 characters, so the buffer cannot be too small and the
    // result's error code is not looked at.
    auto res = std::to_chars(buf, buf + sizeof buf, d);  // shortest text that reads back exactly
    return std::string(buf, res.ptr);
}

// Appends one value, indented by its depth, and recurses for arrays and dictionaries. On failure
// out is left with a partial element, so the caller must discard it, as writeToText does.
bool writeValue(std::string& out, const Value& v, int depth, std::string& error) {
    if (depth > kMaxDepth) {
        error = "The value is nested too deeply for a property list.";
        return false;
    }
    std::string indent(size_t(depth), '\t');
    switch (v.type()) {
        case Value::Type::Null: error = "A null value cannot be stored in a property list."; return false;
        case Value::Type::Object: error = "An object reference cannot be stored in a property list."; return false;
        case Value::Type::Bool: out += indent + (v.boolValue() ? "<true/>\n" : "<false/>\n"); return true;
        case Value::Type::Integer:
            out += indent + "<integer>" + std::to_string(v.integerValue()) + "</integer>\n";
            return true;
        case Value::Type::Double: out += indent + "<real>" + formatReal(v.doubleValue()) + "</real>\n"; return true;
        case Value::Type::String:
            // No line break or indent may go inside the element, because readValue keeps a
            // string's white space as part of its text.
            out += indent + "<string>";
            appendEscaped(out, v.string());
            out += "</string>\n";
            return true;
        case Value::Type::Date:
            out += indent + "<date>" + PropertyList::formatDate(v.date()) + "</date>\n";
            return true;
        case Value::Type::Data: {
            const std::string encoded = base64Encode(v.data());
            out += indent + "<data>\n";
            // 76 characters are 19 whole groups of four, so each full line holds 57 bytes. The
            // tabs and line breaks added here are skipped by base64Decode. Empty data leaves just
            // the two tags.
            for (size_t i = 0; i < encoded.size(); i += 76) out += indent + encoded.substr(i, 76) + "\n";
            out += indent + "</data>\n";
            return true;
        }
        case Value::Type::Array:
            if (v.array().empty()) {
                out += indent + "<array/>\n";
                return true;
            }
            out += indent + "<array>\n";
            for (const Value& item : v.array())
                if (!writeValue(out, item, depth + 1, error)) return false;
            out += indent + "</array>\n";
            return true;
        case Value::Type::Dictionary:
            if (v.dictionary().empty()) {
                out += indent + "<dict/>\n";
                return true;
            }
            out += indent + "<dict>\n";
            for (const auto& [key, item] : v.dictionary()) {
                out += indent + "\t<key>";
                appendEscaped(out, key);
                out += "</key>\n";
                if (!writeValue(out, item, depth + 1, error)) {
                    // Each enclosing dictionary adds its key as the failure travels outwards,
                    // innermost first: a null under "b" inside "a" ends with (key "b") (key "a").
                    // Arrays add nothing.
                    error += " (key \"" + key + "\")";
                    return false;
                }
            }
            out += indent + "</dict>\n";
            return true;
    }
    // Reached only when the type matches none of the cases, as each of them returns.
    error = "Unknown value type.";
    return false;
}

// ---------- reading ----------

struct DocFree {
    // Frees the whole tree, so no node pointer may be used once the document's owner is gone.
    void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};
struct CtxtFree {
    void operator()(xmlParserCtxt* c) const { xmlFreeParserCtxt(c); }
};

std::string nodeName(const xmlNode* n) { return reinterpret_cast<const char*>(n->name); }

// Text and CDATA children joined; any element child is an error.
bool textContent(const xmlNode* node, std::string& text, std::string& error) {
    // Comments and processing instructions are passed over, so "ab<!-- x -->cd" reads as "abcd".
    // An empty element gives an empty text and succeeds.
    text.clear();
    for (const xmlNode* c = node->children; c; c = c->next) {
        if (c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE) {
            if (c->content) text += reinterpret_cast<const char*>(c->content);
        } else if (c->type == XML_ELEMENT_NODE) {
            error = "Unexpected element <" + nodeName(c) + "> inside <" + nodeName(node) + ">.";
            return false;
        } else if (c->type == XML_ENTITY_REF_NODE) {
            error = "Entity references are not allowed in a property list.";
            return false;
        }
    }
    return true;
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && isXmlSpace(s.front())) s.remove_prefix(1);
    while (!s.empty() && isXmlSpace(s.back())) s.remove_suffix(1);
    return s;
}

bool parseInteger(std::string_view s, int64_t& out) {
    s = trimmed(s);
    // std::from_chars takes a minus but not a leading plus, so the plus is removed by hand.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return false;
    auto res = std::from_chars(s.data(), s.data() + s.size(), out, 10);
    // The whole text must be used up: "12abc" and "0x1F" fail. A number outside the 64-bit range
    // fails too instead of being cut to the nearest limit.
    return res.ec == std::errc() && res.ptr == s.data() + s.size();
}

bool parseReal(std::string_view s, double& out) {
    s = trimmed(s);
    bool negative = false;
    // The sign is taken off here because std::from_chars refuses a plus. It is put back at the
    // end, so "-0" stays a negative zero and "-infinity" works.
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    // A second sign is refused here, since std::from_chars would accept the minus left over from
    // "+-5".
    if (s.empty() || s.front() == '+' || s.front() == '-') return false;
    double d = 0;
    auto res = std::from_chars(s.data(), s.data() + s.size(), d, std::chars_format::general);
    if (res.ec != std::errc() || res.ptr != s.data() + s.size()) return false;
    out = negative ? -d : d;
    return true;
}

// Decides whether a node between elements may be skipped. A false answer with error still empty
// means an unexpected kind of node, for which the caller supplies its own message, so error must
// be empty when this is called.
bool isIgnorable(const xmlNode* c, std::string& error) {
    switch (c->type) {
        case XML_COMMENT_NODE:
        case XML_PI_NODE: return true;
        case XML_TEXT_NODE:
        case XML_CDATA_SECTION_NODE:
            if (c->content && !trimmed(reinterpret_cast<const char*>(c->content)).empty()) {
                error = "Unexpected text in a property list.";
                return false;
            }
            return true;
        // Entity substitution is not among the parser options, so a reference other than the
        // predefined ones (such as &amp;) can stay in the tree as a node of its own.
        case XML_ENTITY_REF_NODE: error = "Entity references are not allowed in a property list."; return false;
        default: return false;
    }
}

// Converts one element and everything below it. It copies all text out of the nodes, so the result
// does not depend on the libxml2 document. On failure out is untouched and error is set; the first
// failure ends the whole reading.
bool readValue(const xmlNode* node, int depth, Value& out, std::string& error) {
    if (depth > kMaxDepth) {
        error = "The property list is nested too deeply.";
        return false;
    }
    const std::string name = nodeName(node);
    const long line = xmlGetLineNo(node);
    auto fail = [&](const std::string& why) {
        error = why + " (line " + std::to_string(line) + ")";
        return false;
    };
    std::string text;
    if (name == "dict") {
        Value::Dictionary dict;
        // Set while a key waits for its value. The child elements must alternate between <key> and
        // a value, and this tells which one is due.
        const xmlNode* pendingKey = nullptr;
        std::string key;
        for (const xmlNode* c = node->children; c; c = c->next) {
            if (c->type != XML_ELEMENT_NODE) {
                if (!isIgnorable(c, error)) return error.empty() ? fail("Unexpected content in <dict>.") : false;
                continue;
            }
            if (!pendingKey) {
                if (nodeName(c) != "key") return fail("Expected <key> in <dict>, found <" + nodeName(c) + ">.");
                if (!textContent(c, key, error)) return false;
                pendingKey = c;
                continue;
            }
            Value item;
            if (!readValue(c, depth + 1, item, error)) return false;
            // A key given twice keeps its last value: "a" with 1 and later "a" with 2 reads as 2.
            dict.insert_or_assign(key, std::move(item));
            pendingKey = nullptr;
        }
        if (pendingKey) return fail("The key \"" + key + "\" has no value.");
        out = Value(std::move(dict));
        return true;
    }
    if (name == "array") {
        Value::Array items;
        for (const xmlNode* c = node->children; c; c = c->next) {
            if (c->type != XML_ELEMENT_NODE) {
                if (!isIgnorable(c, error)) return error.empty() ? fail("Unexpected content in <array>.") : false;
                continue;
            }
            Value item;
            if (!readValue(c, depth + 1, item, error)) return false;
            items.push_back(std::move(item));
        }
        out = Value(std::move(items));
        return true;
    }
    if (name == "true" || name == "false") {
        if (!textContent(node, text, error)) return false;
        // White space is tolerated, so <true> </true> is accepted as well as <true/>.
        if (!trimmed(text).empty()) return fail("<" + name + "> must be empty.");
        out = Value(name == "true");
        return true;
    }
    // Everything from here on is a plain text element, so a child element is an error for all of
    // them, unknown names included.
    if (!textContent(node, text, error)) return false;
    if (name == "string") {
        // Taken without trimming, unlike numbers and dates: blanks at either end belong to the
        // string.
        out = Value(std::move(text));
        return true;
    }
    if (name == "integer") {
        int64_t n = 0;
        if (!parseInteger(text, n)) return fail("Invalid <integer> \"" + text + "\".");
        out = Value(n);
        return true;
    }
    if (name == "real") {
        double d = 0;
        if (!parseReal(text, d)) return fail("Invalid <real> \"" + text + "\".");
        out = Value(d);
        return true;
    }
    if (name == "date") {
        Date date;
        if (!PropertyList::parseDate(trimmed(text), date)) return fail("Invalid <date> \"" + text + "\".");
        out = Value(date);
        return true;
    }
    if (name == "data") {
        Bytes bytes;
        if (!base64Decode(text, bytes)) return fail("Invalid Base64 in <data>.");
        out = Value(std::move(bytes));
        return true;
    }
    // Two <key> elements in a row also end here, because the second one is read as the value of
    // the first.
    if (name == "key") return fail("<key> outside a <dict>.");
    return fail("Unknown element <" + name + ">.");
}

// Words the parser's last error for the reader. libxml2 ends its messages with a line break, which
// is removed so the line number can follow.
std::string libxmlMessage(xmlParserCtxt* ctxt) {
    const xmlError* e = xmlCtxtGetLastError(ctxt);
    if (!e || !e->message) return "The text is not well-formed XML.";
    std::string msg = e->message;
    while (!msg.empty() && (msg.back() == '\n' || msg.back() == ' ')) msg.pop_back();
    return "Not a valid XML document: " + msg + " (line " + std::to_string(e->line) + ")";
}

PropertyList::ReadResult malformed(std::string error) {
    PropertyList::ReadResult r;
    r.status = PropertyList::ReadStatus::Malformed;
    r.error = std::move(error);
    return r;
}

}  // namespace

std::string PropertyList::formatDate(Date date) {
    // Rounds towards the past, also before 1970: -0.5 becomes -1 and is written as
    // 1969-12-31T23:59:59Z. Fractions of a second are not written.
    double t = std::floor(date.timeIntervalSince1970());
    // NaN would pass through the clamp, and converting it to an integer is undefined. Infinities
    // become 1970-01-01 as well, not the nearest limit.
    if (!std::isfinite(t)) t = 0;
    // keep within years 0001..9999 so the text always has the fixed form
    t = std::clamp(t, -62135596800.0, 253402300799.0);
    int64_t secs = int64_t(t);
    // Division rounded down, so rem is always within 0..86399. For -1 second, days is -1 and rem
    // is 86399.
    int64_t days = secs >= 0 ? secs / 86400 : -((-secs + 86399) / 86400);
    int64_t rem = secs - days * 86400;
    int64_t y;
    unsigned m, d;
    civilFromDays(days, y, m, d);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04lld-%02u-%02uT%02lld:%02lld:%02lldZ", static_cast<long long>(y), m, d,
                  static_cast<long long>(rem / 3600), static_cast<long long>(rem / 60 % 60),
                  static_cast<long long>(rem % 60));
    return buf;
}

// Reads YYYY-MM-DD, then optionally Thh:mm:ss with a fraction, then a required "Z"; "2024-03-01Z"
// means midnight. Nothing may follow, so callers trim first. date is assigned only on success.
bool PropertyList::parseDate(std::string_view text, Date& date) {
    size_t pos = 0;
    int y, mo, d, h = 0, mi = 0, s = 0;
    if (!readDigits(text, pos, 4, y)) return false;
    auto expect = [&](char c) {
        if (pos < text.size() && text[pos] == c) {
            ++pos;
            return true;
        }
        return false;
    };
    if (!expect('-') || !readDigits(text, pos, 2, mo) || !expect('-') || !readDigits(text, pos, 2, d)) return false;
    double fraction = 0;
    if (expect('T')) {
        if (!readDigits(text, pos, 2, h) || !expect(':') || !readDigits(text, pos, 2, mi) || !expect(':') ||
            !readDigits(text, pos, 2, s))
            return false;
        if (expect('.')) {
            // Each digit weighs a tenth of the one before: ".25" gives 0.2 + 0.05. A point without
            // digits is refused.
            double scale = 0.1;
            size_t start = pos;
            while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
                fraction += (text[pos] - '0') * scale;
                scale /= 10;
                ++pos;
            }
            if (pos == start) return false;
        }
    }
    if (!expect('Z') || pos != text.size()) return false;
    // Second 60 is let through for leap seconds and counts as the next minute:
    // 2016-12-31T23:59:60Z equals 2017-01-01T00:00:00Z.
    if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 60) return false;
    int64_t days = daysFromCivil(y, unsigned(mo), unsigned(d));
    int64_t check_y;
    unsigned check_m, check_d;
    civilFromDays(days, check_y, check_m, check_d);
    // 2023-02-30 comes back as 2023-03-02 and so does not match. The year needs no comparison:
    // December has 31 days, so an excess day never crosses into another year.
    if (check_m != unsigned(mo) || check_d != unsigned(d)) return false;  // 2023-02-30 and the like
    date = Date(double(days * 86400 + h * 3600 + mi * 60 + s) + fraction);
    return true;
}

PropertyList::ReadResult PropertyList::readFromText(std::string_view xml) {
    // libxml2 takes the length as an int, so a longer text could not be passed on whole.
    if (xml.size() > size_t(INT_MAX)) return malformed("The property list is too large.");
    // Entity declarations are refused before parsing, so no expansion can blow up.
    if (xml.find("<!ENTITY") != std::string_view::npos)
        return malformed("Entity declarations are not allowed in a property list.");

    xmlInitParser();
    std::unique_ptr<xmlParserCtxt, CtxtFree> ctxt(xmlNewParserCtxt());
    if (!ctxt) return malformed("Out of memory while reading the property list.");
    // No network access, and errors are kept in the context for libxmlMessage instead of being
    // printed.
    const int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
    std::unique_ptr<xmlDoc, DocFree> doc(
        xmlCtxtReadMemory(ctxt.get(), xml.data(), int(xml.size()), nullptr, nullptr, options));
    if (!doc || !ctxt->wellFormed) return malformed(libxmlMessage(ctxt.get()));
    // The search above compares plain bytes, and in UTF-16 the letters of the declaration do not
    // stand next to each other. The parsed document's own list of entities is therefore checked
    // too.
    if (doc->intSubset && doc->intSubset->entities)
        return malformed("Entity declarations are not allowed in a property list.");

    const xmlNode* root = xmlDocGetRootElement(doc.get());
    if (!root) return malformed("The document has no root element.");
    ReadResult result;
    std::string error;
    const xmlNode* valueNode = root;
    // The <plist> wrapper is optional: a document whose root is itself a value, such as <dict>, is
    // read directly. Inside <plist> exactly one element is required.
    if (nodeName(root) == "plist") {
        valueNode = nullptr;
        for (const xmlNode* c = root->children; c; c = c->next) {
            if (c->type == XML_ELEMENT_NODE) {
                if (valueNode) return malformed("<plist> holds more than one value.");
                valueNode = c;
            } else if (!isIgnorable(c, error)) {
                return malformed(error.empty() ? "Unexpected content in <plist>." : error);
            }
        }
        if (!valueNode) return malformed("<plist> holds no value.");
    }
    if (!readValue(valueNode, 0, result.value, error)) return malformed(error);
    return result;
}

namespace {

// Closes a descriptor when it goes.
struct OpenFile {
    // Closed on every way out of readFromFile. Not to be copied: both copies would close the same
    // descriptor.
    int fd = -1;
    ~OpenFile() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

PropertyList::ReadResult PropertyList::readFromFile(const std::string& path) {
    ReadResult r;
    auto fail = [&](ReadStatus status, const std::string& why) {
        r.status = status;
        r.error = "Cannot read \"" + path + "\": " + why;
        return r;
    };
    // Not blocking: a named pipe put in the file's place must not hold the reader.
    OpenFile file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK)};
    if (file.fd < 0) {
        const int error = errno;
        // NotFound means that nothing has that path; any other reason, such as missing permission,
        // is Unreadable, so callers can tell an absent file from one they failed to read.
        return fail(error == ENOENT || error == ENOTDIR ? ReadStatus::NotFound : ReadStatus::Unreadable,
                    std::strerror(error));
    }
    struct stat st {};
    // Asks the open descriptor, not the path, so the file examined is the one read even if the
    // name is given to another file meanwhile.
    if (::fstat(file.fd, &st) != 0) return fail(ReadStatus::Unreadable, std::strerror(errno));
    // A folder is left to read(), which names the reason (EISDIR).
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return fail(ReadStatus::Unreadable, "not a regular file");
    if (size_t(st.st_size) > kMaxFileSize) {
        r.status = ReadStatus::Malformed;
        r.error = "\"" + path + "\" is too large for a property list";
        return r;
    }
    // Every read is checked: a read that fails (a disk error) is not the end of the file, and its text is not
    // a document, empty or cut short.
    std::string text;
    text.reserve(size_t(st.st_size));
    char chunk[64 * 1024];
    for (;;) {
        const ssize_t got = ::read(file.fd, chunk, sizeof chunk);
        if (got < 0) {
            if (errno == EINTR) continue;
            return fail(ReadStatus::Unreadable, std::strerror(errno));
        }
        if (got == 0) break;
        text.append(chunk, size_t(got));
        // Checked again because the file may grow after its size was taken.
        if (text.size() > kMaxFileSize) {
            r.status = ReadStatus::Malformed;
            r.error = "\"" + path + "\" is too large for a property list";
            return r;
        }
    }
    r = readFromText(text);
    if (!r.ok()) r.error = "\"" + path + "\": " + r.error;
    return r;
}

PropertyList::WriteResult PropertyList::writeToText(const Value& value) {
    WriteResult r;
    std::string body;
    // On failure only the error is returned; the partial body is dropped and text is not set.
    if (!writeValue(body, value, 0, r.error)) return r;
    r.text =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<plist version=\"1.0\">\n" +
        body + "</plist>\n";
    return r;
}

PropertyList::WriteResult PropertyList::writeToFile(const Value& value, const std::string& path) {
    // The text is complete before anything on disk is touched, so a value that cannot be stored
    // leaves the existing file alone.
    WriteResult r = writeToText(value);
    if (!r.ok()) return r;
    removeStaleTemporaryFiles(path);
    r.error = writeFileAtomically(path, r.text);
    // The caller of the file variant gets only the error, not a copy of the contents.
    r.text.clear();
    return r;
}

namespace {

// "a.plist" gives ".", "/a.plist" gives "/" and "/x/a.plist" gives "/x".
std::string folderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
}

// The start of the names of the temporary files writes of the file called name use.
std::string temporaryPrefix(const std::string& name) { return "." + name + ".tmp-"; }

// A writer's temporary file younger than this may still be on its way to its rename (the writer has closed it, or
// has only just made it), whatever its lock says.
constexpr std::time_t kFreshTemporarySeconds = 60;
// Where the file system cannot lock files, only age tells a write cut short from one under way.
constexpr std::time_t kUnlockableTemporarySeconds = 60 * 60;

// Whether the temporary file at path is left over from a write that ended without its rename: no writer holds it
// (every writer locks its temporary file while it writes; the system lets the lock go when the writer dies), and it
// is older than a write's last steps.
bool isLeftOver(const std::string& path) {
    // A link is not followed and a named pipe does not block. Whatever cannot be opened counts as
    // not left over and stays.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info {};
    bool leftOver = false;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        const std::time_t age = std::time(nullptr) - info.st_mtime;
        // Asks without waiting. A lock obtained here goes again with the close below. If a writer
        // holds it, errno is EWOULDBLOCK and the file stays, however old. With the lock, 10
        // seconds of age keep the file and 60 release it; without lock support, 10 minutes keep it
        // and an hour releases it.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            leftOver = age >= kFreshTemporarySeconds;
        else if (errno != EWOULDBLOCK)
            leftOver = age >= kUnlockableTemporarySeconds;
    }
    ::close(fd);
    return leftOver;
}

// Brings what is written to the file or folder at path to the disk: empty, or the system's words for why it could
// not be (an input/output error). Nothing there, or a link put there since (O_NOFOLLOW), is no failure: no file
// written there waits for the disk. Nor is a file system that cannot flush a folder.
std::string flushOpened(const std::string& path, int flags) {
    int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT || errno == ELOOP ? std::string() : std::strerror(errno);
    const bool directory = (flags & O_DIRECTORY) != 0;
    std::string failure;
    // fsync covers the file's data whichever descriptor wrote it, so one opened for reading will
    // do. The reason is taken from errno before the close can change it.
    if (::fsync(fd) != 0 && !(directory && (errno == EINVAL || errno == ENOTSUP))) failure = std::strerror(errno);
    ::close(fd);
    return failure;
}

}  // namespace

// Best effort: a folder that cannot be listed or a file that cannot be deleted is passed over
// silently. Only names made for this one target match, so temporary files of its neighbours stay.
void PropertyList::removeStaleTemporaryFiles(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty()) return;
    const std::string folder = folderOf(path);
    const std::string prefix = temporaryPrefix(name);
    DIR* listing = ::opendir(folder.c_str());
    if (!listing) return;
    std::vector<std::string> leftOver;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string_view entryName(entry->d_name);
        // For "a.plist" the prefix is ".a.plist.tmp-"; a name that is nothing but the prefix has
        // no suffix and is not taken.
        if (entryName.size() <= prefix.size() || !entryName.starts_with(prefix)) continue;
        const std::string candidate = folder + "/" + std::string(entryName);
        if (isLeftOver(candidate)) leftOver.push_back(candidate);
    }
    ::closedir(listing);
    // Deleted only after the listing is closed, so the folder does not change through this
    // function while it is being read.
    for (const std::string& file : leftOver) ::unlink(file.c_str());
}

std::string PropertyList::flushToDisk(const std::string& path, bool andItsFolder) {
    // The file goes first; its folder is flushed only when that succeeded, and the first failure
    // is the one reported.
    std::string failure = flushOpened(path, O_RDONLY | O_NOFOLLOW);
    if (failure.empty() && andItsFolder) failure = flushOpened(folderOf(path), O_RDONLY | O_DIRECTORY);
    return failure.empty() ? failure : "Cannot write \"" + path + "\" to the disk (fsync): " + failure;
}

// Answers an empty string on success, otherwise the reason. Until the rename, the target is
// untouched and each failure removes the temporary file, so other readers see either the old
// contents or the complete new ones.
std::string PropertyList::writeFileAtomically(const std::string& path, std::string_view contents, FlushToDisk flush,
                                              const struct stat* accessAsCopyOf) {
    if (path.empty()) return "No file path given.";
    const size_t slash = path.find_last_of('/');
    const std::string folder = folderOf(path);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty()) return "\"" + path + "\" names a folder, not a file.";

    struct stat existing {};
    // lstat looks at a link itself, not at its target. A link at path is therefore replaced by the
    // new file, and what it pointed to is left as it was.
    const bool exists = ::lstat(path.c_str(), &existing) == 0;
    if (exists && S_ISDIR(existing.st_mode)) return "\"" + path + "\" is a folder.";

    // One generator for each thread, so concurrent writers share no state and need no lock here.
    static thread_local std::mt19937_64 random{std::random_device{}()};
    std::string temp;
    int fd = -1;
    // O_EXCL makes open fail if the name is taken, and only then is another name tried. Any other
    // error would repeat, so it ends the loop. errno still belongs to the last open when it is
    // reported below.
    for (int attempt = 0; attempt < 20 && fd < 0; ++attempt) {
        char suffix[24];
        // 16 hexadecimal digits and the terminating zero take 17 of the 24 bytes.
        std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(random()));
        temp = folder + "/" + temporaryPrefix(name) + suffix;
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);  // umask applies
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) return "Cannot write \"" + path + "\": " + std::strerror(errno);
    // Held while the file is written, so removeStaleTemporaryFiles leaves it alone; a file system without locks
    // is written all the same.
    (void)::flock(fd, LOCK_EX | LOCK_NB);

    auto abandon = [&](const char* what) {
        // The message is built first because close and unlink may overwrite errno.
        std::string error = "Cannot write \"" + path + "\" (" + what + "): " + std::strerror(errno);
        ::close(fd);
        ::unlink(temp.c_str());
        return error;
    };
    // Done before any contents are written. A regular file being replaced takes precedence over
    // accessAsCopyOf; with neither, the new file keeps what the umask leaves of 0666, for example
    // 0644 with umask 022.
    if (exists && S_ISREG(existing.st_mode))
        FileAccess::takeAccessOfReplaced(fd, existing);
    else if (accessAsCopyOf)
        FileAccess::takeAccessAsCopyOf(fd, *accessAsCopyOf);
    const char* p = contents.data();
    size_t left = contents.size();
    while (left > 0) {
        // write may take less than asked: if 60 of 100 bytes go, p advances by 60 and the
        // remaining 40 are tried again.
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return abandon("write");
        }
        p += n;
        left -= size_t(n);
    }
    // A file that takes the place of another is on the disk before its name is, whenever its folder entry is
    // flushed: a name never holds less than a whole file.
    const bool replaces = exists && S_ISREG(existing.st_mode);
    if ((flush == FlushToDisk::BeforeAnswering || replaces) && ::fsync(fd) != 0) return abandon("fsync");
    // Some file systems report a failed write only at close. abandon cannot be used from here on,
    // as it would close the descriptor a second time.
    if (::close(fd) != 0) {
        std::string error = "Cannot write \"" + path + "\" (close): " + std::strerror(errno);
        ::unlink(temp.c_str());
        return error;
    }
    // Works as one step because the temporary file is in the target's own folder and so on the
    // same file system.
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        std::string error = "Cannot write \"" + path + "\" (rename): " + std::strerror(errno);
        ::unlink(temp.c_str());
        return error;
    }
    // The rename itself to the disk: the file holds the new contents, but until its folder is flushed a power cut may
    // take the name back, so a failure is reported.
    if (flush == FlushToDisk::BeforeAnswering) {
        // An error from here differs from the earlier ones: the new file already bears the name
        // and the old contents are gone from it.
        if (std::string failure = flushOpened(folder, O_RDONLY | O_DIRECTORY); !failure.empty())
            return "Cannot write \"" + path + "\" to the disk (fsync of its folder): " + failure;
    }
    return {};
}

}  // namespace trovex::platform
