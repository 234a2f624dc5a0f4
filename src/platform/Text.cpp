/*
 * Wraps ICU so that the rest of the program can keep its texts in UTF-8: case mapping, ordering,
 * decoding, character classes, trimming and regular expressions. Case mapping and regular
 * expressions convert to ICU's UTF-16 strings on the way in and back on the way out, so an invalid
 * byte sequence comes back as U+FFFD. Loops over code points instead walk the UTF-8 bytes through
 * nextCodePoint, which moves a byte position forward. The state shared between calls is one lazily
 * built collator and the compiled pattern that copies of a Regex hold in common; matchers are made
 * afresh for each call.
 */
#include "platform/Text.h"

#include <unicode/brkiter.h>
#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <mutex>

namespace trovex::platform::Text {

namespace {

icu::UnicodeString toUnicode(std::string_view text) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string toUtf8(const icu::UnicodeString& u) {
    std::string out;
    u.toUTF8String(out);
    return out;
}

// Built on the first call and kept for the life of the program; initialization of a local static
// is thread-safe. Secondary strength makes accents count and case not, and numeric collation reads
// a run of digits as one number. A failed creation is remembered as nullptr, so callers must check
// for it.
const icu::Collator* programCollator() {
    static const icu::Collator* collator = [] {
        UErrorCode status = U_ZERO_ERROR;
        icu::Collator* c = icu::Collator::createInstance(icu::Locale::getRoot(), status);
        if (U_FAILURE(status) || c == nullptr) return static_cast<icu::Collator*>(nullptr);
        c->setStrength(icu::Collator::SECONDARY);
        c->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
        return c;
    }();
    return collator;
}

}  // namespace

std::string toLower(std::string_view text) {
    icu::UnicodeString u = toUnicode(text);
    u.toLower(icu::Locale::getRoot());
    return toUtf8(u);
}

std::string toUpper(std::string_view text) {
    icu::UnicodeString u = toUnicode(text);
    u.toUpper(icu::Locale::getRoot());
    return toUtf8(u);
}

// The options keep ICU from lowering what follows the first character and from skipping ahead to a
// letter. The result can be longer than one character: "ß" becomes "Ss".
std::string titlecaseCodePoint(char32_t cp) {
    icu::UnicodeString u(static_cast<UChar32>(cp));
    u.toTitle(nullptr, icu::Locale::getRoot(), U_TITLECASE_NO_LOWERCASE | U_TITLECASE_NO_BREAK_ADJUSTMENT);
    return toUtf8(u);
}

std::string loweredAfterFirst(std::string_view text, size_t firstEnd) {
    // The small form of a letter can depend on the letters around it (a capital sigma at the end of a word is the
    // final sigma): the text is lowered whole, and what its first character became is taken off.
    const std::string whole = toLower(text);
    // The cut is made at the lowered length of the first character, not at firstEnd, because
    // lowering can change the byte count: "İ" takes 2 bytes, but its small form, "i" with a
    // combining dot, takes 3.
    const std::string head = toLower(text.substr(0, firstEnd));
    if (whole.compare(0, head.size(), head) == 0) return whole.substr(head.size());
    // Reached when the first character lowers differently alone than within the text, so there is
    // no known place to cut; the rest is then lowered without its left context.
    return toLower(text.substr(firstEnd));
}

// Copies white space unchanged and handles each word in two steps. For "hELLO you", "h" gives "H";
// the next character, at byte 1, starts a scan to the end of the word at byte 5, and "ello" is
// appended in one piece. The space then sets atWordStart again.
std::string capitalized(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    size_t pos = 0;
    bool atWordStart = true;
    size_t wordStart = 0;
    while (pos < text.size()) {
        size_t start = pos;
        char32_t cp = nextCodePoint(text, pos);
        if (isWhitespaceOrNewline(cp)) {
            out.append(text.substr(start, pos - start));
            atWordStart = true;
        } else if (atWordStart) {
            out += titlecaseCodePoint(cp);
            atWordStart = false;
            wordStart = start;
        } else {
            // Lower-case the rest of the word in one go.
            size_t end = pos;
            while (end < text.size()) {
                size_t next = end;
                char32_t c = nextCodePoint(text, next);
                if (isWhitespaceOrNewline(c)) break;
                end = next;
            }
            // The word is passed with its original first character, so that lowering sees the full
            // context; start - wordStart is that character's length in bytes.
            out += loweredAfterFirst(text.substr(wordStart, end - wordStart), start - wordStart);
            pos = end;
        }
    }
    return out;
}

// A result of 0 does not mean identical texts: "abc" and "ABC" compare equal. Code that needs a
// total order must break such ties itself.
int compareCaseInsensitiveNumeric(std::string_view a, std::string_view b) {
    const icu::Collator* c = programCollator();
    UErrorCode status = U_ZERO_ERROR;
    UCollationResult r = c ? c->compareUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size())),
                                            icu::StringPiece(b.data(), static_cast<int32_t>(b.size())), status)
                           : UCOL_EQUAL;
    // Without a usable collator the order falls back to plain bytes, which distinguishes case and
    // compares digits one by one, so "Disc 10" then comes before "Disc 9".
    if (!c || U_FAILURE(status)) {
        int r2 = a.compare(b);
        return r2 < 0 ? -1 : (r2 > 0 ? 1 : 0);
    }
    return r == UCOL_LESS ? -1 : (r == UCOL_GREATER ? 1 : 0);
}

bool isValidUtf8(std::string_view text) {
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    int32_t length = static_cast<int32_t>(text.size());
    int32_t i = 0;
    while (i < length) {
        UChar32 c;
        U8_NEXT(s, i, length, c);
        if (c < 0) return false;
    }
    return true;
}

std::string replacingInvalidUtf8(std::string_view text) {
    if (isValidUtf8(text)) return std::string(text);
    std::string out;
    // A single bad byte grows into the three bytes of U+FFFD; the spare 8 bytes cover four such
    // replacements before the string has to grow.
    out.reserve(text.size() + 8);
    size_t pos = 0;
    while (pos < text.size()) {
        size_t start = pos;
        char32_t cp = nextCodePoint(text, pos);
        // U+FFFD read from anything but its own three bytes stands for an invalid sequence.
        if (cp == 0xFFFD && text.substr(start, pos - start) != "\xEF\xBF\xBD")
            out.append("\xEF\xBF\xBD");
        else
            out.append(text.substr(start, pos - start));
    }
    return out;
}

// Requires pos < text.size(), since the first byte is read unchecked. It moves pos by at least one
// byte even on invalid input, which is what lets the loops built on it end. For "é" at position 0
// it returns 0xE9 and sets pos to 2.
char32_t nextCodePoint(std::string_view text, size_t& pos) {
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    int32_t i = static_cast<int32_t>(pos);
    UChar32 c;
    U8_NEXT_OR_FFFD(s, i, static_cast<int32_t>(text.size()), c);
    pos = static_cast<size_t>(i);
    return static_cast<char32_t>(c);
}

void appendCodePoint(std::string& out, char32_t cp) {
    // Surrogates and values above U+10FFFF have no UTF-8 form, and the unchecked ICU macro below
    // relies on their being replaced first. What remains fits the 4-byte buffer.
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
    uint8_t buf[4];
    int32_t n = 0;
    U8_APPEND_UNSAFE(buf, n, static_cast<UChar32>(cp));
    out.append(reinterpret_cast<const char*>(buf), static_cast<size_t>(n));
}

std::u32string toUtf32(std::string_view text) {
    std::u32string out;
    // The byte count is an upper bound, as each code point takes at least one byte.
    out.reserve(text.size());
    size_t pos = 0;
    while (pos < text.size()) out.push_back(nextCodePoint(text, pos));
    return out;
}

std::string fromUtf32(std::u32string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char32_t cp : text) appendCodePoint(out, cp);
    return out;
}

// Counts code points, not visible characters: "c" followed by a combining caron counts as 2.
size_t codePointCount(std::string_view text) {
    size_t pos = 0, n = 0;
    while (pos < text.size()) {
        nextCodePoint(text, pos);
        ++n;
    }
    return n;
}

bool isControlOrFormat(char32_t cp) {
    int8_t t = u_charType(static_cast<UChar32>(cp));
    return t == U_CONTROL_CHAR || t == U_FORMAT_CHAR;
}

// Tab is named separately because its general category is control character, not space separator.
// The no-break space U+00A0 is a space separator and so counts as white space.
bool isWhitespace(char32_t cp) { return cp == U'\t' || u_charType(static_cast<UChar32>(cp)) == U_SPACE_SEPARATOR; }

bool isNewline(char32_t cp) { return (cp >= 0x0A && cp <= 0x0D) || cp == 0x85 || cp == 0x2028 || cp == 0x2029; }

bool isWhitespaceOrNewline(char32_t cp) { return isWhitespace(cp) || isNewline(cp); }

bool isDecimalDigit(char32_t cp) { return u_charType(static_cast<UChar32>(cp)) == U_DECIMAL_DIGIT_NUMBER; }

bool isCurrencySymbol(char32_t cp) { return u_charType(static_cast<UChar32>(cp)) == U_CURRENCY_SYMBOL; }

bool hasNumericValue(char32_t cp) {
    return u_getIntPropertyValue(static_cast<UChar32>(cp), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

bool isLetterOrMark(char32_t cp) {
    const auto c = static_cast<UChar32>(cp);
    if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
    // Many combining marks, such as the caron U+030C, are not alphabetic and are recognized only
    // by their category.
    const int8_t type = u_charType(c);
    return type == U_NON_SPACING_MARK || type == U_COMBINING_SPACING_MARK || type == U_ENCLOSING_MARK;
}

bool isWordCharacter(char32_t cp) {
    if (cp < 0x80) return (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z') || (cp >= '0' && cp <= '9') || cp == '_';
    // The joiners have the category of format characters, so the checks below would reject them.
    if (cp == 0x200C || cp == 0x200D) return true;
    auto c = static_cast<UChar32>(cp);
    if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
    switch (u_charType(c)) {
        case U_NON_SPACING_MARK:
        case U_ENCLOSING_MARK:
        case U_COMBINING_SPACING_MARK:
        case U_DECIMAL_DIGIT_NUMBER:
        case U_CONNECTOR_PUNCTUATION: return true;
        default: return false;
    }
}

bool containsAtWordBoundary(std::string_view text, std::string_view word) {
    // Besides settling the result for an empty word, this keeps nextCodePoint below from reading
    // past its end.
    if (word.empty()) return true;
    size_t first = 0;
    const bool wordStartsWithWordCharacter = isWordCharacter(nextCodePoint(word, first));
    // A rejected occurrence does not end the search, and going on at at + 1 also finds overlapping
    // ones. With "art" in "start art", the match at 2 follows "t" and is rejected; the one at 6
    // follows a space and is accepted. Only the beginning is tested, so "art" is also found in
    // "artist".
    for (size_t at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1)) {
        bool before = false;
        if (at > 0) {
            // The code point ending just before the match: back over UTF-8 continuation bytes.
            size_t start = at - 1;
            while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
            size_t pos = start;
            before = isWordCharacter(nextCodePoint(text, pos));
        }
        if (before != wordStartsWithWordCharacter) return true;
    }
    return false;
}

std::string escapedPatternForString(std::string_view text) {
    constexpr std::string_view kSpecial = "\\^$.|?*+()[]{}";
    std::string out;
    out.reserve(text.size());
    // Going byte by byte cannot split a character: the special characters are ASCII, while the
    // bytes of a longer UTF-8 sequence are all 0x80 or above.
    for (char c : text) {
        if (kSpecial.find(c) != std::string_view::npos) out += '\\';
        out += c;
    }
    return out;
}

std::string trimWhitespaceAndNewlines(std::string_view text) {
    size_t start = 0;
    while (start < text.size()) {
        size_t next = start;
        if (!isWhitespaceOrNewline(nextCodePoint(text, next))) break;
        start = next;
    }
    // end moves only past characters that are not white space, so inner spaces stay and trailing
    // ones are left out. For " a b ", start is 1 and end goes to 2, then 4, giving "a b". A text
    // of white space alone leaves end equal to start and gives "".
    size_t end = start, pos = start;
    while (pos < text.size()) {
        char32_t cp = nextCodePoint(text, pos);
        if (!isWhitespaceOrNewline(cp)) end = pos;
    }
    return std::string(text.substr(start, end - start));
}

// --- Regex ---

std::optional<Regex> Regex::compile(std::string_view pattern, Options options) {
    uint32_t flags = 0;
    if (options.caseInsensitive) flags |= UREGEX_CASE_INSENSITIVE;
    if (options.multiline) flags |= UREGEX_MULTILINE;
    if (options.dotAll) flags |= UREGEX_DOTALL;
    UErrorCode status = U_ZERO_ERROR;
    UParseError pe;
    std::shared_ptr<const icu::RegexPattern> p(icu::RegexPattern::compile(toUnicode(pattern), flags, pe, status));
    if (U_FAILURE(status) || !p) return std::nullopt;
    return Regex(std::move(p));
}

namespace {

// The matcher refers to input without copying it, so the caller's string must outlive it and stay
// unchanged; callers therefore hold it in a local declared before the matcher. A matcher carries
// the search position, so each call needs its own, while the const pattern can be shared. Returns
// nullptr on failure.
std::unique_ptr<icu::RegexMatcher> matcherFor(const icu::RegexPattern& p, const icu::UnicodeString& input) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> m(p.matcher(input, status));
    if (U_FAILURE(status)) return nullptr;
    return m;
}

}  // namespace

bool Regex::matches(std::string_view text) const {
    icu::UnicodeString input = toUnicode(text);
    auto m = matcherFor(*pattern_, input);
    UErrorCode status = U_ZERO_ERROR;
    // An error during matching, such as exceeding ICU's limits, counts as no match.
    return m && m->matches(status) && U_SUCCESS(status);
}

bool Regex::search(std::string_view text) const {
    icu::UnicodeString input = toUnicode(text);
    auto m = matcherFor(*pattern_, input);
    return m && m->find();
}

std::optional<std::vector<std::string>> Regex::firstMatch(std::string_view text) const {
    icu::UnicodeString input = toUnicode(text);
    auto m = matcherFor(*pattern_, input);
    if (!m || !m->find()) return std::nullopt;
    std::vector<std::string> groups;
    // groupCount() leaves out group 0, hence the <=. "(a)|(b)" on "b" gives "b", "" and "b", so
    // indexes keep matching the group numbers.
    for (int32_t g = 0; g <= m->groupCount(); ++g) {
        UErrorCode status = U_ZERO_ERROR;
        icu::UnicodeString s = m->group(g, status);
        groups.push_back(U_SUCCESS(status) ? toUtf8(s) : std::string());
    }
    return groups;
}

std::vector<std::string> Regex::allMatches(std::string_view text) const {
    icu::UnicodeString input = toUnicode(text);
    std::vector<std::string> out;
    auto m = matcherFor(*pattern_, input);
    // Each find() resumes after the previous match, and ICU steps forward after an empty one, so
    // the loop ends.
    while (m && m->find()) {
        UErrorCode status = U_ZERO_ERROR;
        out.push_back(toUtf8(m->group(status)));
    }
    return out;
}

namespace {

using Replace = icu::UnicodeString (icu::RegexMatcher::*)(const icu::UnicodeString&, UErrorCode&);

// Shared by replaceAll and replaceFirst, which pass the ICU method to run. ICU interprets "$" and
// "\" in the replacement, so literal ones must be escaped by the caller. On an error, such as a
// reference to a group the pattern lacks, the text comes back unchanged.
std::string replaced(const icu::RegexPattern& pattern, std::string_view text, std::string_view replacement,
                     Replace replace) {
    icu::UnicodeString input = toUnicode(text);
    auto m = matcherFor(pattern, input);
    if (!m) return std::string(text);
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString r = ((*m).*replace)(toUnicode(replacement), status);
    return U_SUCCESS(status) ? toUtf8(r) : std::string(text);
}

}  // namespace

std::string Regex::replaceAll(std::string_view text, std::string_view replacement) const {
    return replaced(*pattern_, text, replacement, &icu::RegexMatcher::replaceAll);
}

std::string Regex::replaceFirst(std::string_view text, std::string_view replacement) const {
    return replaced(*pattern_, text, replacement, &icu::RegexMatcher::replaceFirst);
}

std::vector<std::string> Regex::split(std::string_view text) const {
    icu::UnicodeString input = toUnicode(text);
    std::vector<std::string> out;
    auto m = matcherFor(*pattern_, input);
    if (!m) return {std::string(text)};
    // Start of the next piece, in UTF-16 units of input rather than bytes of text.
    int32_t last = 0;
    while (m->find()) {
        UErrorCode status = U_ZERO_ERROR;
        int32_t s = m->start(status), e = m->end(status);
        // Pattern "x*" on "axb" matches "x" from 1 to 2 and then nothing at 2; that second match
        // would otherwise add an empty piece.
        if (e == s && s == last && s != 0) continue;  // empty match right after the previous one
        if (e == 0) continue;                         // empty match at the very start
        icu::UnicodeString piece;
        input.extract(last, s - last, piece);
        out.push_back(toUtf8(piece));
        last = e;
    }
    // The remainder is added even when empty, so the result has at least one piece: splitting "a,"
    // at "," gives "a" and "", and a text without a match comes back whole.
    icu::UnicodeString rest;
    input.extract(last, input.length() - last, rest);
    out.push_back(toUtf8(rest));
    return out;
}

}  // namespace trovex::platform::Text
