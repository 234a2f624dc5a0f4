#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/Value.h"

namespace trovex {

// Enters the twenty-one value transformers into the class table, so that tables and bindings can make
// them by class name. Called once at start-up (and by tests); calling it again does nothing more.
void registerValueTransformers();

// What the transformers share.
namespace CBValueTransformers {

// The text unchanged when it is non-empty and its integer value lies in [low, high]; null otherwise
// (null, not a text, empty, out of range).
platform::Value textInRange(const platform::Value& value, int64_t low, int64_t high);

// An icon of the application's resources, by file name: the full path of the image file, looked up
// once per process; null when the resources hold no such image.
platform::Value iconImage(std::string_view fileName);
// The quick-look icon of the read-it and seen-it marks, looked up now; writes "Make icon" to the system log.
// Each of those transformers keeps its own copy, so each writes the line once.
platform::Value makeMarkIcon();

// Transformers over a fixed list of names: the name at the value's integer index (null outside the list), and
// back, the index of a text in the list (null for anything else).
platform::Value nameAtIndex(const platform::Value& value, std::span<const char* const> names);
platform::Value indexOfName(const platform::Value& value, std::span<const char* const> names);

// Number texts of a locale; an empty locale ID means the current locale.
std::string decimalText(double number, std::string_view localeID = {});
std::string currencyText(double number, std::string_view localeID = {});

// Running times: "%i:%02i" of minutes / 60 and minutes mod 60, or "%i hr %02i min.", or "%i mins".
std::string hoursMinutesText(int minutes);
std::string hoursMinutesLongText(int minutes);
std::string minutesText(int minutes);

// The user default that chooses hours and minutes (2) over minutes for running times.
inline constexpr const char* kTimeFormatPreference = "kPreferencesTimeFormatHoursMins";

}  // namespace CBValueTransformers

}  // namespace trovex
