#include "platform/CurrencyNames.h"

#include <unicode/locid.h>
#include <unicode/numfmt.h>
#include <unicode/ucurr.h>
#include <unicode/uenum.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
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

// Short forms people write for their own currency that the locale's data does not name: "Fr. 12.50" in
// Switzerland, "Rs 1250" in India.
struct ShortForm {
    const char* code;
    const char* letters;
};
constexpr ShortForm kShortForms[] = {{"CHF", "Fr"}, {"CHF", "SFr"}, {"INR", "Rs"}};

void addText(const icu::UnicodeString& text, std::set<std::string>& letters) {
    addLetterRuns(text.getBuffer(), text.length(), letters);
}

// Every name the locale gives its own currency: the symbols, the display name and its plural forms ("円" of
// "1,234 円" in Japan, "TL" in Turkey, "kronor" in Sweden), and what its currency formats print around a number.
void addOwnNames(const UChar* code, const char* locale, std::set<std::string>& letters) {
    for (UCurrNameStyle style : {UCURR_LONG_NAME, UCURR_FORMAL_SYMBOL_NAME, UCURR_VARIANT_SYMBOL_NAME}) {
        UErrorCode status = U_ZERO_ERROR;
        UBool isChoiceFormat = false;
        int32_t length = 0;
        const UChar* name = ucurr_getName(code, locale, style, &isChoiceFormat, &length, &status);
        if (U_SUCCESS(status) && name) addLetterRuns(name, length, letters);
    }
    for (const char* count : {"zero", "one", "two", "few", "many", "other"}) {
        UErrorCode status = U_ZERO_ERROR;
        UBool isChoiceFormat = false;
        int32_t length = 0;
        const UChar* name = ucurr_getPluralName(code, locale, &isChoiceFormat, count, &length, &status);
        if (U_SUCCESS(status) && name) addLetterRuns(name, length, letters);
    }
    for (UNumberFormatStyle style :
         {UNUM_CURRENCY, UNUM_CURRENCY_ISO, UNUM_CURRENCY_PLURAL, UNUM_CASH_CURRENCY, UNUM_CURRENCY_ACCOUNTING}) {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::NumberFormat> format(
            icu::NumberFormat::createInstance(icu::Locale(locale), style, status));
        if (U_FAILURE(status) || !format) continue;
        for (double amount : {1.0, 1234.5}) {
            icu::UnicodeString printed;
            format->format(amount, printed);
            addText(printed, letters);
        }
    }
    char ascii[4] = {};
    u_UCharsToChars(code, ascii, 3);
    for (const ShortForm& form : kShortForms)
        if (std::string_view(form.code) == ascii) letters.insert(form.letters);
}

// The letter runs of the names a person of the locale writes: the locale's own currency's and the symbols of the
// common ones.
std::set<std::string> symbolLetters(const char* locale) {
    std::set<std::string> letters;
    UChar own[4] = {};
    UErrorCode status = U_ZERO_ERROR;
    ucurr_forLocale(locale, own, 4, &status);
    if (U_SUCCESS(status) && own[0]) {
        for (const char* in : {locale, "root"}) addSymbols(own, in, letters);
        addOwnNames(own, locale, letters);
    }
    for (const char* code : kCommonCurrencies) addCurrency(code, locale, letters);
    return letters;
}

// symbolLetters of the locale, looked up once per locale: every typed amount asks.
const std::set<std::string>& lettersOf(const char* locale) {
    static std::mutex lock;
    static std::map<std::string, std::set<std::string>> known;
    const std::lock_guard<std::mutex> guard(lock);
    auto found = known.find(locale);
    if (found == known.end()) found = known.emplace(locale, symbolLetters(locale)).first;
    return found->second;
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
    return lettersOf(icu::Locale::getDefault().getName()).contains(std::string(letters));
}

}  // namespace trovex::platform::CurrencyNames
