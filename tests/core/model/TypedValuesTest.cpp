// Every box and cell a number or date part is typed into reads it the same way: what each kind accepts, stores and
// refuses (and why).
#include <gtest/gtest.h>

#include "core/model/CBTypedValues.h"

namespace trovex {
namespace {

using platform::Value;

TEST(TypedValuesTest, EachKindAcceptsItsValuesAndRefusesTheRestWithTheReason) {
    using Kind = CBTypedValues::Kind;
    using State = CBTypedValues::Reading::State;
    struct Case {
        Kind kind;
        const char* text;
        State state;
        Value value;  // accepted: what is stored; refused: the reason
    };
    const Case cases[] = {
        {Kind::Count, "", State::Blank, Value()},
        {Kind::Count, " 105 ", State::Accepted, Value(int64_t{105})},
        {Kind::Count, "0", State::Accepted, Value(int64_t{0})},
        {Kind::Count, "-5", State::Refused, Value("\"-5\" is negative; it must be 0 or more.")},
        {Kind::Count, "1h45", State::Refused, Value("\"1h45\" is not a whole number.")},
        {Kind::Whole, "-5", State::Accepted, Value(int64_t{-5})},
        {Kind::Amount, "12.50", State::Accepted, Value(12.5)},
        {Kind::Amount, "-3.50", State::Refused, Value("\"-3.50\" is negative; it must be 0 or more.")},
        {Kind::Amount, "abc", State::Refused, Value("\"abc\" is not an amount.")},
        {Kind::Rating, "7.5", State::Accepted, Value("7.5")},
        {Kind::Rating, "-1", State::Accepted, Value("-1")},
        {Kind::Rating, "abc", State::Refused, Value("\"abc\" is not a number.")},
        {Kind::Rating, "7.5/10", State::Refused, Value("\"7.5/10\" is not a number.")},
        {Kind::Decimal, "1e3", State::Refused, Value("\"1e3\" is not a number.")},
        {Kind::Year, "1999", State::Accepted, Value(int64_t{1999})},
        {Kind::Year, " 0042", State::Accepted, Value(int64_t{42})},
        {Kind::Year, "12345", State::Refused, Value("Year must be in range 1 to 9999")},
        {Kind::Year, "-5", State::Refused, Value("Year must be in range 1 to 9999")},
        {Kind::Year, "19x9", State::Refused, Value("\"19x9\" is not a whole number.")},
        {Kind::Year, "0", State::NoValue, Value()},
        {Kind::Year, "abc", State::Refused, Value("\"abc\" is not a whole number.")},
        {Kind::Month, "13", State::Refused, Value("Month must be in range 1 to 12")},
        {Kind::Day, "31", State::Accepted, Value(int64_t{31})},
        {Kind::Day, "32", State::Refused, Value("Day must be in range 1 to 31")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const CBTypedValues::Reading reading = CBTypedValues::read(c.kind, c.text);
        EXPECT_EQ(reading.state, c.state);
        if (c.state == State::Accepted) {
            EXPECT_EQ(reading.value, c.value);
        }
        if (c.state == State::Refused) {
            EXPECT_EQ(reading.reason, c.value.stringValue());
        }
    }
    // Date parts and ratings are stored in the form they are read back in.
    EXPECT_EQ(CBTypedValues::storedText(CBTypedValues::read(Kind::Month, "07")), "7");
    EXPECT_EQ(CBTypedValues::storedText(CBTypedValues::read(Kind::Rating, "+8.0")), "8.0");
}

// A date box takes blank or 0 for no part and a whole number in the part's range, with blanks of every kind around
// it; any other text is refused, never read as no part (which would empty the stored part). A list's year cell
// alone takes a text without a leading number as no change.
TEST(TypedValuesTest, ADatePartIsBlankZeroOrANumberInRangeAndAnyOtherTextIsRefused) {
    using Kind = CBTypedValues::Kind;
    using State = CBTypedValues::Reading::State;
    using Input = CBTypedValues::DateInput;
    struct Case {
        Kind kind;
        const char* text;
        State box;
        Value value;  // accepted: the part; refused: the reason
        State cell;
    };
    const Case cases[] = {
        {Kind::Year, "", State::Blank, Value(), State::Blank},
        {Kind::Year, "\u00a0\u2003\t", State::Blank, Value(), State::Blank},
        {Kind::Year, "0", State::NoValue, Value(), State::NoValue},
        {Kind::Year, " 0000 ", State::NoValue, Value(), State::NoValue},
        {Kind::Day, "\u00a00", State::NoValue, Value(), State::NoValue},
        {Kind::Year, "\u00a02000", State::Accepted, Value(int64_t{2000}), State::Accepted},
        {Kind::Year, "\t1999\u202f", State::Accepted, Value(int64_t{1999}), State::Accepted},
        {Kind::Year, "+1987", State::Accepted, Value(int64_t{1987}), State::Accepted},
        {Kind::Month, "03", State::Accepted, Value(int64_t{3}), State::Accepted},
        {Kind::Year, "abc", State::Refused, Value("\"abc\" is not a whole number."), State::NoValue},
        {Kind::Year, "x1999", State::Refused, Value("\"x1999\" is not a whole number."), State::NoValue},
        {Kind::Month, "0x3", State::Refused, Value("\"0x3\" is not a whole number."), State::NoValue},
        {Kind::Year, "1h45", State::Refused, Value("\"1h45\" is not a whole number."), State::Refused},
        {Kind::Day, "12abc", State::Refused, Value("\"12abc\" is not a whole number."), State::Refused},
        {Kind::Year, "19 99", State::Refused, Value("\"19 99\" is not a whole number."), State::Refused},
        {Kind::Year, "1999.0", State::Refused, Value("\"1999.0\" is not a whole number."), State::Refused},
        {Kind::Year, "10000", State::Refused, Value("Year must be in range 1 to 9999"), State::Refused},
        {Kind::Year, "99999999999999999999999", State::Refused, Value("Year must be in range 1 to 9999"),
         State::Refused},
        {Kind::Month, "-1", State::Refused, Value("Month must be in range 1 to 12"), State::Refused},
        {Kind::Day, "32", State::Refused, Value("Day must be in range 1 to 31"), State::Refused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const CBTypedValues::Reading box = CBTypedValues::read(c.kind, c.text);
        EXPECT_EQ(box.state, c.box);
        if (c.box == State::Accepted) EXPECT_EQ(box.value, c.value);
        if (c.box == State::Refused) EXPECT_EQ(box.reason, c.value.stringValue());
        const CBTypedValues::Reading inBox = CBTypedValues::readDatePart(c.kind, c.text, nullptr, "", Input::Box);
        EXPECT_EQ(inBox.state, box.state);
        EXPECT_EQ(inBox.reason, box.reason);
        EXPECT_EQ(CBTypedValues::readDatePart(c.kind, c.text, nullptr, "", Input::Cell).state, c.cell);
    }
}

// A day is refused where its month has no such day, in the year when there is one (February has 29 days without);
// a part that is missing, 0 or no part on its own leaves the day to the part's own reading.
TEST(TypedValuesTest, ADayItsMonthDoesNotHaveIsRefusedWithTheMonthNamed) {
    struct Case {
        const char* year;
        const char* month;
        const char* day;
        const char* refusal;  // empty: none
    };
    const Case cases[] = {
        {"2019", "2", "31", "February 2019 has no day 31."},
        {"2019", "2", "29", "February 2019 has no day 29."},
        {"2020", "2", "29", ""},
        {"1900", "2", "29", "February 1900 has no day 29."},
        {"2000", "2", "29", ""},
        {"", "2", "29", ""},
        {"0", "2", "30", "February has no day 30."},
        {"\u00a02019", " 04", "31", "April 2019 has no day 31."},
        {"2019", "12", "31", ""},
        {"2019", "", "31", ""},
        {"2019", "2", "", ""},
        {"2019", "13", "31", ""},
        {"abc", "2", "30", "February has no day 30."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.year) + "/" + c.month + "/" + c.day);
        EXPECT_EQ(CBTypedValues::refusalOfDay(c.year, c.month, c.day).value_or(""), c.refusal);
    }
}

TEST(TypedValuesTest, TheKeysOfTypedNumbersAndDatePartsHaveTheirKinds) {
    using Kind = CBTypedValues::Kind;
    const std::pair<const char*, std::optional<Kind>> keys[] = {
        {"RunningTime", Kind::Count},      {"imdbVotes", Kind::Count},   {"PurchasePrice", Kind::Amount},
        {"ImdbRating", Kind::Rating},      {"ViewingYear", Kind::Year},  {"ReleaseMonth", Kind::Month},
        {"FirstAirDay", Kind::Day},        {"Index", Kind::Whole},       {"Title", std::nullopt},
        {"ViewingYearText", std::nullopt}, {"ImdbNumber", std::nullopt},
    };
    for (const auto& [key, kind] : keys) EXPECT_EQ(CBTypedValues::kindOfKey(key), kind) << key;
}

// The amounts a person types in any locale read as they mean them; a text that is no amount as a whole does not.
TEST(TypedValuesTest, AnAmountReadsAsAWholeOrNotAtAll) {
    using Kind = CBTypedValues::NumberReading::Kind;
    struct Case {
        const char* text;
        Kind kind;
        double value;
    };
    const Case cases[] = {
        {"", Kind::Blank, 0},
        {"12.50", Kind::Number, 12.5},
        {"19,99", Kind::Number, 19.99},
        {"1 250,50", Kind::Number, 1250.5},
        {"1.234,56 €", Kind::Number, 1234.56},
        {"$1,000", Kind::Number, 1000},
        {"-12.50", Kind::Number, -12.5},
        {"abc", Kind::NotANumber, 0},
        {"1h45", Kind::NotANumber, 0},
        {"12.5.6", Kind::NotANumber, 0},
        {".50", Kind::NotANumber, 0},
        {"12,50,1", Kind::NotANumber, 0},
    };
    for (const Case& c : cases) {
        CBTypedValues::NumberReading reading = CBTypedValues::readAmount(c.text);
        EXPECT_EQ(reading.kind, c.kind) << c.text;
        if (c.kind == Kind::Number) {
            EXPECT_DOUBLE_EQ(reading.value, c.value) << c.text;
        }
    }
    const Case whole[] = {{" 12 ", Kind::Number, 12},    {"-3", Kind::Number, -3},     {"1h45", Kind::NotANumber, 0},
                          {"deux", Kind::NotANumber, 0}, {"1.5", Kind::NotANumber, 0}, {"", Kind::Blank, 0}};
    for (const Case& c : whole) {
        CBTypedValues::NumberReading reading = CBTypedValues::readWholeNumber(c.text);
        EXPECT_EQ(reading.kind, c.kind) << c.text;
        if (c.kind == Kind::Number) {
            EXPECT_DOUBLE_EQ(reading.value, c.value) << c.text;
        }
    }
}

}  // namespace
}  // namespace trovex
