#pragma once

#include "platform/Date.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace trovex::platform {

// Formats and parses dates with ICU date patterns ("yyyy-MM-dd HH:mm:ss", "yyyy", "MM", ...).
// By default the local time zone and a fixed POSIX locale are used, so fixed-format
// patterns read the same whatever the user's language.
// One formatter must not be used from several threads at once; the free functions
// below keep one formatter per thread and pattern.
class DateFormatter {
public:
    struct Options {
        std::string timeZone;  // an ICU zone id ("UTC", "Europe/Paris"); empty: local zone
        std::string locale = "en_US_POSIX";
        bool lenient = false;  // parsing only
    };

    explicit DateFormatter(std::string_view pattern);
    DateFormatter(std::string_view pattern, const Options& options);
    ~DateFormatter();
    DateFormatter(const DateFormatter&) = delete;
    DateFormatter& operator=(const DateFormatter&) = delete;
    DateFormatter(DateFormatter&&) noexcept;
    DateFormatter& operator=(DateFormatter&&) noexcept;

    bool isValid() const;  // false when the pattern or options were refused
    std::string format(const Date& date) const;
    // nullopt unless the whole text reads as a date in the pattern.
    [[nodiscard]] std::optional<Date> parse(std::string_view text) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// One-off helpers, local time zone, POSIX locale.
std::string formatDate(const Date& date, std::string_view pattern);
[[nodiscard]] std::optional<Date> parseDate(std::string_view text, std::string_view pattern);

}  // namespace trovex::platform
