#pragma once

#include <string_view>

namespace trovex::platform::CurrencyNames {

// Whether a run of letters (UTF-8) names a currency where a person of the current locale (ICU's default) writes an
// amount: an ISO 4217 code in capitals ("EUR", "CHF"), or the letters of a symbol as this locale, or the root
// locale, writes it for its own currency ("kr" in Sweden, "zł" in Poland, "Kč" in Czechia) or for one of the
// common currencies (the dollar, euro, pound and yen: "US" of "US$"). A word ("euros"), a code in small letters
// ("eur", "all", "top") and another currency's symbol ("K" for five thousand) are none.
bool isCurrencyLetters(std::string_view letters);

}  // namespace trovex::platform::CurrencyNames
