#pragma once

#include <string_view>

namespace trovex::platform::CurrencyNames {

// Whether a run of letters (UTF-8) names a currency where an amount is written: an ISO 4217 code in either case
// ("EUR", "eur", "chf"), or the letters of a symbol some locale writes for a currency, as it writes them ("kr",
// "zł", "Kč", "Ft", "R" of "R$", "US" of "US$"). A word ("euros", "k", "O") is none.
bool isCurrencyLetters(std::string_view letters);

}  // namespace trovex::platform::CurrencyNames
