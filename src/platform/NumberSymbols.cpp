/*
 * Reads the number signs of ICU's default locale and caches them for repeated calls. Each call
 * compares the current default locale's name with the cached one and reads the signs again when
 * they differ, so a changed default takes effect at the next call.
 */
#include "platform/NumberSymbols.h"

#include <unicode/dcfmtsym.h>
#include <unicode/decimfmt.h>
#include <unicode/locid.h>
#include <unicode/numfmt.h>

#include <algorithm>
#include <memory>
#include <mutex>

namespace trovex::platform::NumberSymbols {

namespace {

Symbols symbolsOf(const icu::Locale& locale) {
    Symbols symbols;
    UErrorCode status = U_ZERO_ERROR;
    const icu::DecimalFormatSymbols signs(locale, status);
    // On failure the caller gets Symbols with its initial values.
    if (U_FAILURE(status)) return symbols;
    auto text = [&](icu::DecimalFormatSymbols::ENumberFormatSymbol which) {
        std::string out;
        signs.getConstSymbol(which).toUTF8String(out);
        return out;
    };
    symbols.decimal = text(icu::DecimalFormatSymbols::kDecimalSeparatorSymbol);
    symbols.grouping = text(icu::DecimalFormatSymbols::kGroupingSeparatorSymbol);
    const icu::UnicodeString& zero = signs.getConstSymbol(icu::DecimalFormatSymbols::kZeroDigitSymbol);
    // Reads a whole code point, since some scripts' digits take two UTF-16 units.
    if (zero.length() > 0) symbols.zeroDigit = static_cast<char32_t>(zero.char32At(0));
    std::unique_ptr<icu::NumberFormat> format(icu::NumberFormat::createInstance(locale, UNUM_DECIMAL, status));
    // Secondary grouping is the size of the groups beyond the first: 2 in 12,34,567, where the
    // first has 3.
    if (auto* decimal = dynamic_cast<icu::DecimalFormat*>(format.get()); U_SUCCESS(status) && decimal)
        symbols.secondaryGrouping = std::max(0, static_cast<int>(decimal->getSecondaryGroupingSize()));
    return symbols;
}

}  // namespace

Symbols current() {
    // Looked up once per locale: the readers ask for every typed number.
    static std::mutex lock;
    static std::string lastLocale;
    static Symbols last;
    const icu::Locale locale = icu::Locale::getDefault();
    const std::lock_guard<std::mutex> guard(lock);
    if (lastLocale != locale.getName() || lastLocale.empty()) {
        last = symbolsOf(locale);
        lastLocale = locale.getName();
    }
    // The copy is made before the guard releases the lock, so another thread cannot change it
    // midway.
    return last;
}

}  // namespace trovex::platform::NumberSymbols
