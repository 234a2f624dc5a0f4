#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace trovex::platform::TextFolding {

// Brings a UTF-8 text into the form in which texts compare without regard to case and/or diacritics:
// caseless applies full Unicode case folding ("Straße" -> "strasse"); diacriticless decomposes (NFD), drops
// non-spacing marks ("Café" -> "Cafe") and composes again, so that only the marks go and a Hangul syllable stays
// one character. Every result is composed (NFC), so canonically equivalent spellings compare equal.
// With neither option the text is only composed, so that an exact comparison holds the two forms of one text
// ("Ame\u0301lie" and "Am\u00e9lie") for the same. Answers text itself when nothing changes (a composed text,
// pure ASCII), otherwise a view of buffer, which is overwritten. ASCII texts take a fast path without ICU.
std::string_view prepare(std::string_view text, bool caseless, bool diacriticless, std::string& buffer);

// The text composed (NFC): the one form of every canonically equivalent spelling. Text that is no valid UTF-8
// comes back as it is.
std::string composed(std::string_view text);

// The text as given, composed and decomposed (NFD), each once: the spellings of it that stores hold, which an
// exact look-up by bytes (an index) can ask for together.
std::vector<std::string> usualSpellings(std::string_view text);

// The same into a new string.
std::string prepared(std::string_view text, bool caseless, bool diacriticless);

}  // namespace trovex::platform::TextFolding
