/*
 * Turns dates into text and back through an ICU SimpleDateFormat held behind a pointer, so that
 * ICU's types stay out of the header. The constructor sets that pointer only once ICU has accepted
 * the pattern; format and parse check it first and give an empty string or nullopt without it. The
 * free functions go through a per-thread cache of formatters with default options.
 */
#include "platform/DateFormat.h"

#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <map>

namespace trovex::platform {

struct DateFormatter::Impl {
    std::unique_ptr<icu::SimpleDateFormat> fmt;
};

DateFormatter::DateFormatter(std::string_view pattern) : DateFormatter(pattern, Options{}) {}

DateFormatter::DateFormatter(std::string_view pattern, const Options& options) : impl_(std::make_unique<Impl>()) {
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString p =
        icu::UnicodeString::fromUTF8(icu::StringPiece(pattern.data(), static_cast<int32_t>(pattern.size())));
    auto fmt = std::make_unique<icu::SimpleDateFormat>(p, icu::Locale(options.locale.c_str()), status);
    if (U_FAILURE(status)) return;
    if (!options.timeZone.empty()) {
        fmt->adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(options.timeZone)));
    }
    fmt->setLenient(options.lenient);
    impl_->fmt = std::move(fmt);
}

DateFormatter::~DateFormatter() = default;
DateFormatter::DateFormatter(DateFormatter&&) noexcept = default;
DateFormatter& DateFormatter::operator=(DateFormatter&&) noexcept = default;

// A moved-from formatter has no impl_ at all, a refused pattern leaves fmt null; both count as
// invalid.
bool DateFormatter::isValid() const { return impl_ && impl_->fmt; }

std::string DateFormatter::format(const Date& date) const {
    if (!isValid()) return {};
    icu::UnicodeString out;
    // ICU counts milliseconds where Date counts seconds: 1.5 becomes 1500 here, and parse divides
    // by 1000 again.
    impl_->fmt->format(static_cast<UDate>(date.timeIntervalSince1970() * 1000.0), out);
    std::string s;
    out.toUTF8String(s);
    return s;
}

std::optional<Date> DateFormatter::parse(std::string_view text) const {
    if (!isValid()) return std::nullopt;
    icu::UnicodeString in =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    icu::ParsePosition pos(0);
    UDate d = impl_->fmt->parse(in, pos);
    // ICU stops quietly at the first character the pattern does not cover: "2024-05-01x" read with
    // "yyyy-MM-dd" ends at index 10 of 11 and is refused.
    if (pos.getErrorIndex() >= 0 || pos.getIndex() != in.length() || in.isEmpty()) return std::nullopt;
    return Date(d / 1000.0);
}

namespace {

const DateFormatter& cachedFormatter(std::string_view pattern) {
    // Map nodes never move, so a returned reference outlives later insertions; std::less<> finds a
    // string_view without building a string.
    thread_local std::map<std::string, DateFormatter, std::less<>> cache;
    auto it = cache.find(pattern);
    if (it == cache.end()) it = cache.emplace(std::string(pattern), DateFormatter(pattern)).first;
    return it->second;
}

}  // namespace

std::string formatDate(const Date& date, std::string_view pattern) { return cachedFormatter(pattern).format(date); }

std::optional<Date> parseDate(std::string_view text, std::string_view pattern) {
    return cachedFormatter(pattern).parse(text);
}

}  // namespace trovex::platform
