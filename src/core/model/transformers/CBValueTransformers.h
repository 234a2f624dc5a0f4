#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/NamedOperations.h"
#include "platform/Value.h"
#include "platform/ValueTransformer.h"

namespace trovex {

// Enters the twenty-one value transformers into the class table, so that tables and bindings can make
// them by class name. Called once at start-up (and by tests); calling it again does nothing more.
void registerValueTransformers();

// What the transformers share.
namespace CBValueTransformers {

// The class-table entry of transformer class C, made by its name.
template <class C>
const platform::ClassInfo& defineClass(const char* className) {
    return platform::ClassInfo::define(className, &platform::ValueTransformer::staticClassInfo(),
                                       [](platform::ClassInfo& c) { c.factory<C>(); });
}

// The text unchanged when it is non-empty and its integer value lies in [low, high]; null otherwise
// (null, not a text, empty, out of range).
platform::Value textInRange(const platform::Value& value, int64_t low, int64_t high);

// Number texts of a locale; an empty locale ID means the current locale.
std::string decimalText(double number, std::string_view localeID = {});
std::string currencyText(double number, std::string_view localeID = {});
// An amount of money without its currency: the decimal style of the current locale with exactly two fraction
// digits ("2,500.50", "2.500,50"), as the price boxes show one.
std::string amountText(double number);
// A decimal number as the user-defined decimal boxes show one: the decimal style of the current locale with at most
// two fraction digits, rounded toward negative infinity ("2,99" for 2.999 in Germany).
std::string flooredDecimalText(double number);

// Running times: "%i:%02i" of minutes / 60 and minutes mod 60, or "%i hr %02i min.", or "%i mins".
std::string hoursMinutesText(int minutes);
std::string hoursMinutesLongText(int minutes);
std::string minutesText(int minutes);

// The user default that chooses hours and minutes (2) over minutes for running times.
inline constexpr const char* kTimeFormatPreference = "kPreferencesTimeFormatHoursMins";

}  // namespace CBValueTransformers

}  // namespace trovex
