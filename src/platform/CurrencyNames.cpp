#include "platform/CurrencyNames.h"

#include <unicode/uchar.h>
#include <unicode/ucurr.h>
#include <unicode/uenum.h>
#include <unicode/uloc.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <set>
#include <string>

#include "platform/Text.h"

namespace trovex::platform::CurrencyNames {

namespace {

struct Known {
    std::set<std::string> codes;    // upper case
    std::set<std::string> letters;  // the letter runs of the symbols, as written
};

void addLetterRuns(const UChar* symbol, int32_t length, std::set<std::string>& letters) {
    std::string run;
    const std::string text = [&] {
        std::string out;
        icu::UnicodeString(symbol, length).toUTF8String(out);
        return out;
    }();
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

// Every ISO code, its symbols in the root locale and in English, and the symbols every locale writes for its own
// currency: read once from ICU's data, the same whatever the person's locale (which shows amounts in its own).
const Known& known() {
    static const Known data = [] {
        Known out;
        UErrorCode status = U_ZERO_ERROR;
        UEnumeration* codes = ucurr_openISOCurrencies(UCURR_ALL, &status);
        int32_t length = 0;
        while (U_SUCCESS(status) && codes) {
            const char* code = uenum_next(codes, &length, &status);
            if (!code) break;
            out.codes.insert(code);
            UChar wide[4] = {};
            u_charsToUChars(code, wide, std::min<int32_t>(length, 3));
            for (const char* locale : {"root", "en"}) addSymbols(wide, locale, out.letters);
        }
        if (codes) uenum_close(codes);
        for (int32_t i = 0; i < uloc_countAvailable(); ++i) {
            const char* locale = uloc_getAvailable(i);
            UChar code[4] = {};
            UErrorCode found = U_ZERO_ERROR;
            ucurr_forLocale(locale, code, 4, &found);
            if (U_SUCCESS(found) && code[0]) addSymbols(code, locale, out.letters);
        }
        return out;
    }();
    return data;
}

}  // namespace

bool isCurrencyLetters(std::string_view letters) {
    if (letters.empty()) return false;
    const Known& data = known();
    if (data.letters.contains(std::string(letters))) return true;
    return letters.size() == 3 && data.codes.contains(Text::toUpper(letters));
}

}  // namespace trovex::platform::CurrencyNames
