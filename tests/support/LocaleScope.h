#pragma once

#include <unicode/locid.h>

namespace trovex::testsupport {

// The person's locale (ICU's default, which the number readers and formatters follow) while it lives; the one
// before comes back after.
class LocaleScope {
public:
    explicit LocaleScope(const char* id) : saved_(icu::Locale::getDefault()) { set(icu::Locale(id)); }
    ~LocaleScope() { set(saved_); }
    LocaleScope(const LocaleScope&) = delete;
    LocaleScope& operator=(const LocaleScope&) = delete;

private:
    static void set(const icu::Locale& locale) {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(locale, status);
    }
    icu::Locale saved_;
};

}  // namespace trovex::testsupport
