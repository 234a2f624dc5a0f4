#include "platform/CurrencyNames.h"

#include <unicode/locid.h>
#include <unicode/ucurr.h>
#include <unicode/uenum.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <set>
#include <string>

#include "platform/Text.h"

namespace trovex::platform::CurrencyNames {

namespace {

// The currencies people type by their symbol wherever they live.
constexpr const char* kCommonCurrencies[] = {"USD", "EUR", "GBP", "JPY"};

void addLetterRuns(const UChar* symbol, int32_t length, std::set<std::string>& letters) {
    std::string text;
    icu::UnicodeString(symbol, length).toUTF8String(text);
    std::string run;
    for (size_t pos = 0; pos < text.size();) {
        const size_t start = pos;
        const char32_t cp = Text::nextCodePoint(text, pos);
        if (Text::isLetterOrMark(cp)) {
            run.append(text, start, pos - start);
            continue;
        }
        if (!run.empty()) letters.insert(run);
        run.clear();
    }
    if (!run.empty()) letters.insert(run);
}

void addSymbols(const UChar* code, const char* locale, std::set<std::string>& letters) {
    for (UCurrNameStyle style : {UCURR_SYMBOL_NAME, UCURR_NARROW_SYMBOL_NAME}) {
        UErrorCode status = U_ZERO_ERROR;
        UBool isChoiceFormat = false;
        int32_t length = 0;
        const UChar* symbol = ucurr_getName(code, locale, style, &isChoiceFormat, &length, &status);
        if (U_SUCCESS(status) && symbol) addLetterRuns(symbol, length, letters);
    }
}

void addCurrency(const char* code, const char* locale, std::set<std::string>& letters) {
    UChar wide[4] = {};
    u_charsToUChars(code, wide, 3);
    for (const char* in : {locale, "root"}) addSymbols(wide, in, letters);
}

// The letter runs of the symbols a person of the locale writes: the locale's own currency and the common ones.
std::set<std::string> symbolLetters(const char* locale) {
    std::set<std::string> letters;
    UChar own[4] = {};
    UErrorCode status = U_ZERO_ERROR;
    ucurr_forLocale(locale, own, 4, &status);
    if (U_SUCCESS(status) && own[0]) {
        for (const char* in : {locale, "root"}) addSymbols(own, in, letters);
    }
    for (const char* code : kCommonCurrencies) addCurrency(code, locale, letters);
    return letters;
}

// Every ISO 4217 code, in capitals: read once from ICU's data.
const std::set<std::string>& isoCodes() {
    static const std::set<std::string> codes = [] {
        std::set<std::string> out;
        UErrorCode status = U_ZERO_ERROR;
        UEnumeration* all = ucurr_openISOCurrencies(UCURR_ALL, &status);
        int32_t length = 0;
        while (U_SUCCESS(status) && all) {
            const char* code = uenum_next(all, &length, &status);
            if (!code) break;
            out.insert(std::string(code, static_cast<size_t>(length)));
        }
        if (all) uenum_close(all);
        return out;
    }();
    return codes;
}

}  // namespace

bool isCurrencyLetters(std::string_view letters) {
    if (letters.empty()) return false;
    if (isoCodes().contains(std::string(letters))) return true;
    return symbolLetters(icu::Locale::getDefault().getName()).contains(std::string(letters));
}

}  // namespace trovex::platform::CurrencyNames
