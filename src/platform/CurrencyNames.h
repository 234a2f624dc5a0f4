#pragma once

#include <string_view>

namespace trovex::platform::CurrencyNames {

// Whether a run of letters (UTF-8) names a currency where a person of the current locale (ICU's default) writes an
// amount: an ISO 4217 code in capitals ("EUR", "CHF"); a name this locale gives its own currency: its symbols as
// this locale or the root locale writes them ("kr" in Sweden, "zł" in Poland, "TL" in Turkey), its display names
// ("kronor", "円" in Japan), what its currency formats print and the short forms people write ("Fr" in
// Switzerland, "Rs" in India); or the letters of a symbol of one of the common currencies (the dollar, euro, pound
// and yen: "US" of "US$"). Another currency's name ("euros" in the United States), a code in small letters ("eur",
// "all", "top") and another currency's symbol ("K" for five thousand) are none.
bool isCurrencyLetters(std::string_view letters);

}  // namespace trovex::platform::CurrencyNames
