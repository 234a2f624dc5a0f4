#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <unicode/uversion.h>

U_NAMESPACE_BEGIN
class RegexPattern;
U_NAMESPACE_END

namespace trovex::platform::Text {

// UTF-8 text helpers over ICU. Invalid UTF-8 sequences are read as U+FFFD.

// Case mapping, locale independent (root locale).
std::string toLower(std::string_view text);
std::string toUpper(std::string_view text);

// Every word (a run between white space or line breaks) gets its first character
// in upper case and the rest in lower case.
std::string capitalized(std::string_view text);

// text after its first character (ending at firstEnd) in lower case, lowered as part of the whole text, so that a
// letter whose small form depends on its neighbours gets the right one ("ΟΣ" gives "ς", not "σ").
std::string loweredAfterFirst(std::string_view text, size_t firstEnd);

// Title case of a single code point ("a" -> "A", "ǆ" -> "ǅ"), as UTF-8.
std::string titlecaseCodePoint(char32_t cp);

// The program's text order: case-insensitive, accent-sensitive, runs of digits compared
// by their numeric value ("Disc 9" < "Disc 10"). Answers -1, 0 or 1.
int compareCaseInsensitiveNumeric(std::string_view a, std::string_view b);

// Code points.
bool isValidUtf8(std::string_view text);
// The text with every invalid UTF-8 sequence replaced by U+FFFD, as the readers above see it.
std::string replacingInvalidUtf8(std::string_view text);
std::u32string toUtf32(std::string_view text);
std::string fromUtf32(std::u32string_view text);
void appendCodePoint(std::string& out, char32_t cp);
// Decodes the code point starting at text[pos], advancing pos past it.
char32_t nextCodePoint(std::string_view text, size_t& pos);
size_t codePointCount(std::string_view text);

// Character classes.
bool isControlOrFormat(char32_t cp);  // general category Cc or Cf
bool isWhitespace(char32_t cp);       // Zs and tab
bool isNewline(char32_t cp);          // U+000A-U+000D, U+0085, U+2028, U+2029
bool isWhitespaceOrNewline(char32_t cp);
bool isDecimalDigit(char32_t cp);    // general category Nd
bool isCurrencySymbol(char32_t cp);  // general category Sc
// A character with a numeric value: the digits of every script, and fractions ("½"), superscripts ("²"), circled
// ("①") and Roman numerals, Han numerals.
bool hasNumericValue(char32_t cp);
// A letter of any script, or a mark that belongs to one ("č" written as "c" and its caron).
bool isLetterOrMark(char32_t cp);
// A character of a regular expression's \w: alphabetic, a mark, a decimal digit, connector punctuation, or a
// zero-width (non-)joiner.
bool isWordCharacter(char32_t cp);

// Whether word occurs in text where a regular expression's \b allows it to begin: where the character before it
// (none at the start, which counts as not a word character) and its own first character differ in being word
// characters. Both texts are compared byte for byte, so fold them alike beforehand.
bool containsAtWordBoundary(std::string_view text, std::string_view word);

// Trims white space and line breaks at both ends.
std::string trimWhitespaceAndNewlines(std::string_view text);

// The text as a regular-expression literal: every character ICU gives a meaning outside a set is escaped.
std::string escapedPatternForString(std::string_view text);

// A compiled ICU regular expression (ICU syntax). Copies share the compiled pattern;
// using one from several threads is safe.
class Regex {
public:
    struct Options {
        bool caseInsensitive = false;
        bool multiline = false;  // ^ and $ at line boundaries
        bool dotAll = false;     // . matches line breaks
    };

    // nullopt when the pattern does not compile.
    [[nodiscard]] static std::optional<Regex> compile(std::string_view pattern, Options options);
    [[nodiscard]] static std::optional<Regex> compile(std::string_view pattern) { return compile(pattern, Options{}); }

    bool matches(std::string_view text) const;  // the whole text matches
    bool search(std::string_view text) const;   // some part of the text matches
    // Capture groups of the first match (group 0 is the whole match; an unmatched group is "").
    std::optional<std::vector<std::string>> firstMatch(std::string_view text) const;
    // Every match's group 0.
    std::vector<std::string> allMatches(std::string_view text) const;
    // Replacement text may refer to groups as $1.
    std::string replaceAll(std::string_view text, std::string_view replacement) const;
    std::string replaceFirst(std::string_view text, std::string_view replacement) const;
    std::vector<std::string> split(std::string_view text) const;

private:
    explicit Regex(std::shared_ptr<const icu::RegexPattern> p) : pattern_(std::move(p)) {}
    std::shared_ptr<const icu::RegexPattern> pattern_;
};

}  // namespace trovex::platform::Text
