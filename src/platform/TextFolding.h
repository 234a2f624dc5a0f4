#pragma once

#include <string>
#include <string_view>

namespace trovex::platform::TextFolding {

// Brings a UTF-8 text into the form in which texts compare without regard to case and/or diacritics:
// caseless applies full Unicode case folding ("Straße" -> "strasse"); diacriticless decomposes (NFD), drops
// non-spacing marks ("Café" -> "Cafe") and composes again, so that only the marks go and a Hangul syllable stays
// one character. Every result is composed (NFC), so canonically equivalent spellings compare equal.
// Answers text itself when neither option is set (or nothing changes for pure ASCII), otherwise a view of
// buffer, which is overwritten. ASCII texts take a fast path without ICU.
std::string_view prepare(std::string_view text, bool caseless, bool diacriticless, std::string& buffer);

// The same into a new string.
std::string prepared(std::string_view text, bool caseless, bool diacriticless);

}  // namespace trovex::platform::TextFolding
