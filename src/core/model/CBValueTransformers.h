#pragma once

#include <cstdint>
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
