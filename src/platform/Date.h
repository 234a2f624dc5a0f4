#pragma once

#include <compare>
#include <cstdint>

namespace trovex::platform {

// A point in time: seconds since 1970-01-01 00:00:00 UTC, with fractions.
// Formatting and parsing live in DateFormat.h.
class Date {
public:
    constexpr Date() = default;
    constexpr explicit Date(double secondsSince1970) : seconds_(secondsSince1970) {}

    static Date now();
    static constexpr Date fromTimeIntervalSince1970(double s) { return Date(s); }

    constexpr double timeIntervalSince1970() const { return seconds_; }
    constexpr double timeIntervalSince(const Date& other) const { return seconds_ - other.seconds_; }
    constexpr Date addingTimeInterval(double s) const { return Date(seconds_ + s); }

    constexpr auto operator<=>(const Date&) const = default;

private:
    double seconds_ = 0.0;
};

}  // namespace trovex::platform
