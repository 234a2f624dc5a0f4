// Every box and cell a number or date part is typed into reads it the same way: what each kind accepts, stores and
// refuses (and why).
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

#include "core/model/CBTypedValues.h"
#include "core/model/transformers/CBValueTransformers.h"
#include "support/LocaleScope.h"

namespace trovex::typedvaluestest {
namespace {

using platform::Value;
using testsupport::LocaleScope;
using Kind = CBTypedValues::Kind;
using State = CBTypedValues::Reading::State;

// What a reading holds: the value stored when accepted, the reason when refused.
void expectReading(const CBTypedValues::Reading& reading, State state, const Value& value) {
    EXPECT_EQ(reading.state, state);
    if (state == State::Accepted && value.isDouble()) {
        EXPECT_DOUBLE_EQ(reading.value.doubleValue(), value.doubleValue());
    } else if (state == State::Accepted) {
        EXPECT_EQ(reading.value, value);
    }
    if (state == State::Refused) {
        EXPECT_EQ(reading.reason, value.stringValue());
    }
}

TEST(TypedValuesTest, EachKindAcceptsItsValuesAndRefusesTheRestWithTheReason) {
    const LocaleScope locale("en_US");
    struct Case {
        Kind kind;
        std::string text;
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
        // Whole numbers are shown and exported in 32 bits: one beyond is refused, never rounded or cut.
        {Kind::Count, "2147483647", State::Accepted, Value(int64_t{2147483647})},
        {Kind::Count, "2147483648", State::Refused,
         Value("\"2147483648\" is too large; it must be 2147483647 or less.")},
        {Kind::Count, "9007199254740993", State::Refused,
         Value("\"9007199254740993\" is too large; it must be 2147483647 or less.")},
        {Kind::Count, "123456789012345678901234567890", State::Refused,
         Value("\"123456789012345678901234567890\" is too large; it must be 2147483647 or less.")},
        {Kind::Whole, "-2147483648", State::Accepted, Value(int64_t{-2147483648})},
        {Kind::Whole, "-2147483649", State::Refused,
         Value("\"-2147483649\" is out of range; it must be from -2147483648 to 2147483647.")},
        {Kind::Amount, "12.50", State::Accepted, Value(12.5)},
        {Kind::Amount, "-3.50", State::Refused, Value("\"-3.50\" is negative; it must be 0 or more.")},
        {Kind::Amount, "abc", State::Refused, Value("\"abc\" is not an amount.")},
        {Kind::Amount, "1" + std::string(400, '0'), State::Refused,
         Value("\"1" + std::string(400, '0') + "\" is too large to be an amount.")},
        {Kind::Amount, "-1" + std::string(400, '0'), State::Refused,
         Value("\"-1" + std::string(400, '0') + "\" is too large to be an amount.")},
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
        expectReading(CBTypedValues::read(c.kind, c.text), c.state, c.value);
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
        if (c.box == State::Accepted) {
            EXPECT_EQ(box.value, c.value);
        }
        if (c.box == State::Refused) {
            EXPECT_EQ(box.reason, c.value.stringValue());
        }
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

// An item of several edited at once gets the parts typed, keeps its own for the boxes left blank and has none where a
// box was cleared; its day is checked in that date. With no part typed or cleared the item keeps its whole date, so
// even a day its own month lacks is no refusal of this edit.
TEST(TypedValuesTest, AnEditedDayIsCheckedWithThePartsTheItemKeeps) {
    using Part = CBTypedValues::EditedPart;
    struct Case {
        Part year, month, day;
        const char* refusal;  // empty: none
    };
    const Case cases[] = {
        {{"", false, "2019"}, {"", false, "2"}, {"31", false, "5"}, "February 2019 has no day 31."},
        {{"2020", false, "2019"}, {"", false, "2"}, {"29", false, "5"}, ""},
        {{"", false, "2018"}, {"2", false, "1"}, {"", false, "30"}, "February 2018 has no day 30."},
        {{"", false, "2019"}, {"", true, "2"}, {"31", false, "5"}, ""},
        {{"", true, "2019"}, {"", false, "2"}, {"29", false, "5"}, ""},
        {{"\u00a0", false, "2019"}, {" ", false, "2"}, {"\u2003", false, "31"}, ""},
        {{"2019", false, "2019"}, {"", false, "2"}, {"", false, "31"}, "February 2019 has no day 31."},
        {{"", false, "2019"}, {"4", false, "2"}, {"0", false, "31"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.year.typed) + "/" + std::string(c.month.typed) + "/" + std::string(c.day.typed));
        EXPECT_EQ(CBTypedValues::refusalOfEditedDay(c.year, c.month, c.day).value_or(""), c.refusal);
    }
}

TEST(TypedValuesTest, TheKeysOfTypedNumbersAndDatePartsHaveTheirKinds) {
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
    const LocaleScope locale("en_US");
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
        {".50", Kind::Number, 0.5},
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

// A separator reads as the person's locale means it, in an amount, a decimal and a rating alike: a last separator
// before one or two digits is the decimal point, and so is the locale's own decimal separator before three ("1.250"
// is 1250 in Germany, as "1.600" in the field designer is 1600); a grouping separator out of place is refused rather
// than read as another number.
TEST(TypedValuesTest, SeparatorsReadAsTheLocaleMeansThem) {
    struct Case {
        const char* locale;
        Kind kind;
        const char* text;
        State state;
        Value value;
    };
    const Case cases[] = {
        {"en_US", Kind::Amount, "0.500", State::Accepted, Value(0.5)},
        {"en_US", Kind::Amount, "1,234.567", State::Accepted, Value(1234.57)},
        {"en_US", Kind::Amount, "7,5", State::Accepted, Value(7.5)},
        {"en_US", Kind::Amount, "12,50", State::Accepted, Value(12.5)},
        {"en_US", Kind::Amount, "1,234", State::Accepted, Value(1234.0)},
        {"en_US", Kind::Amount, "1.234.567", State::Accepted, Value(1234567.0)},
        {"en_US", Kind::Amount, "1.234,56", State::Accepted, Value(123456 / 100.0)},
        {"en_US", Kind::Amount, "1.2345", State::Accepted, Value(1.23)},
        {"en_US", Kind::Amount, "1,2345", State::Refused, Value("\"1,2345\" is not an amount.")},
        // A first group longer than three digits groups nothing: the text may be meant with a decimal point.
        {"en_US", Kind::Amount, "143299,999", State::Refused, Value("\"143299,999\" is not an amount.")},
        {"en_US", Kind::Amount, "1234,567.89", State::Refused, Value("\"1234,567.89\" is not an amount.")},
        {"en_US", Kind::Amount, "1234 567", State::Refused, Value("\"1234 567\" is not an amount.")},
        {"en_US", Kind::Amount, "143299.999", State::Accepted, Value(143300.0)},
        {"en_US", Kind::Amount, "143299,99", State::Accepted, Value(143299.99)},
        {"de_DE", Kind::Amount, "0,500", State::Accepted, Value(0.5)},
        {"de_DE", Kind::Amount, "1.234,567", State::Accepted, Value(1234.57)},
        {"de_DE", Kind::Amount, "0.500", State::Accepted, Value(0.5)},
        {"de_DE", Kind::Amount, "7,5", State::Accepted, Value(7.5)},
        {"de_DE", Kind::Amount, "12.50", State::Accepted, Value(12.5)},
        {"de_DE", Kind::Amount, "143299,999", State::Accepted, Value(143300.0)},
        {"de_DE", Kind::Amount, "143299.999", State::Refused, Value("\"143299.999\" is not an amount.")},
        {"en_US", Kind::Decimal, "-,123", State::Refused, Value("\"-,123\" is not a number.")},
        {"en_US", Kind::Decimal, "1.5,000", State::Refused, Value("\"1.5,000\" is not a number.")},
        {"en_US", Kind::Decimal, "143299,999", State::Refused, Value("\"143299,999\" is not a number.")},
        {"en_US", Kind::Decimal, "12,50", State::Accepted, Value(12.5)},
        {"en_US", Kind::Decimal, "1,234,567.25", State::Accepted, Value(1234567.25)},
        {"en_US", Kind::Decimal, "-1,250", State::Accepted, Value(-1250.0)},
        {"en_US", Kind::Decimal, ".5", State::Accepted, Value(0.5)},
        {"en_US", Kind::Decimal, "1.250", State::Accepted, Value(1.25)},
        {"de_DE", Kind::Decimal, "1.5,000", State::Refused, Value("\"1.5,000\" is not a number.")},
        {"de_DE", Kind::Decimal, "12.50,5", State::Refused, Value("\"12.50,5\" is not a number.")},
        {"de_DE", Kind::Decimal, "1,5.0", State::Refused, Value("\"1,5.0\" is not a number.")},
        {"de_DE", Kind::Decimal, "143299,999", State::Accepted, Value(143299.999)},
        {"de_DE", Kind::Decimal, "1.250,5", State::Accepted, Value(1250.5)},
        {"de_DE", Kind::Decimal, "-,123", State::Accepted, Value(-0.123)},
        {"de_DE", Kind::Decimal, "1.250", State::Accepted, Value(1250.0)},
        {"en_US", Kind::Rating, "-,123", State::Refused, Value("\"-,123\" is not a number.")},
        {"en_US", Kind::Rating, "1.5,000", State::Refused, Value("\"1.5,000\" is not a number.")},
        {"en_US", Kind::Rating, "+7.5", State::Accepted, Value("7.5")},
        {"de_DE", Kind::Rating, "7,5", State::Accepted, Value("7.5")},
        {"de_DE", Kind::Rating, "1.5,000", State::Refused, Value("\"1.5,000\" is not a number.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.locale) + ": " + c.text);
        const LocaleScope locale(c.locale);
        ASSERT_EQ(CBTypedValues::localeDecimalSeparator(), std::string_view(c.locale) == "de_DE" ? ',' : '.');
        expectReading(CBTypedValues::read(c.kind, c.text), c.state, c.value);
    }
}

// Every number box reads the forms the locale itself writes: its blanks and apostrophes between groups ("1 500",
// "1’500"), India's groups of two ("12,34,567"), the Arabic-Indic digits and signs ("١٢٫٥٠") and the minus sign
// "−". A separator that is neither the locale's decimal nor its grouping separator, standing once before three
// digits, could mean two numbers ("1.234" in France: 1234 or 1.234) and is refused, never read as one of them.
TEST(TypedValuesTest, EveryBoxReadsTheLocalesOwnFormsAndRefusesATextMeaningTwoNumbers) {
    struct Case {
        const char* locale;
        const char* text;
        std::optional<double> value;  // nullopt: refused in an amount box and a decimal box alike
    };
    const Case cases[] = {
        {"de_DE", "1.600", 1600.0},
        {"de_DE", "1.234.567", 1234567.0},
        {"de_DE", "1.234,5", 1234.5},
        {"fr_FR", "1\u202f500", 1500.0},
        {"fr_FR", "1\u00a0500", 1500.0},
        {"fr_FR", "1\u202f234,5", 1234.5},
        {"fr_FR", "1.234", std::nullopt},
        {"fr_FR", "1,234", 1.234},
        {"sv_SE", "1\u00a0500", 1500.0},
        {"sv_SE", "1.234", std::nullopt},
        {"de_CH", "1\u2019500", 1500.0},
        {"de_CH", "1'500", 1500.0},
        {"de_CH", "1\u2019234.5", 1234.5},
        {"de_CH", "1,234", std::nullopt},
        {"de_CH", "1.234", 1.234},
        {"en_IN", "12,34,567", 1234567.0},
        {"en_IN", "1,25,000.00", 125000.0},
        {"en_IN", "1,234,567", 1234567.0},
        {"en_IN", "12,345,67", std::nullopt},
        {"en_US", "12,34,567", std::nullopt},
        {"tr_TR", "1.234", 1234.0},
        {"tr_TR", "1,234", 1.234},
        {"ja_JP", "1,234.5", 1234.5},
        {"ar_EG", "\u0661\u0662\u066b\u0665\u0660", 12.5},
        {"ar_EG", "\u0661\u066c\u0662\u0663\u0664\u066b\u0665", 1234.5},
        {"ar_EG", "\u200f\u0661\u066c\u0665\u0660\u0660", 1500.0},
        {"ar_EG", "1.234", std::nullopt},
        {"en_US", "1 234.567", 1234.567},
        {"en_US", "1,234,56", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.locale) + ": " + c.text);
        const LocaleScope locale(c.locale);
        for (Kind kind : {Kind::Amount, Kind::Decimal}) {
            const CBTypedValues::Reading reading = CBTypedValues::read(kind, c.text);
            if (c.value) {
                ASSERT_TRUE(reading.accepted()) << reading.reason;
                // An amount is kept in whole cents.
                EXPECT_DOUBLE_EQ(reading.value.doubleValue(),
                                 kind == Kind::Amount ? std::round(*c.value * 100) / 100 : *c.value);
            } else {
                EXPECT_EQ(reading.reason, "\"" + std::string(c.text) + "\"" +
                                              (kind == Kind::Amount ? " is not an amount." : " is not a number."));
            }
        }
    }
    // A negative decimal as the locale shows it, its minus sign included.
    for (const char* id : {"sv_SE", "ar_EG", "de_DE", "fr_FR"}) {
        const LocaleScope locale(id);
        const std::string shown = CBValueTransformers::decimalText(-1234.5);
        const CBTypedValues::Reading reading = CBTypedValues::read(Kind::Decimal, shown);
        ASSERT_TRUE(reading.accepted()) << id << ": " << reading.reason;
        EXPECT_DOUBLE_EQ(reading.value.doubleValue(), -1234.5) << id;
    }
    // What the price boxes and the field designer show reads back as the value shown, in every locale.
    for (const char* id : {"en_US", "de_DE", "fr_FR", "de_CH", "en_IN", "tr_TR", "ja_JP", "sv_SE", "ar_EG", "hi_IN",
                           "fa_IR", "bn_BD", "pt_PT", "es_ES", "it_CH", "nl_NL", "ru_RU", "pl_PL"}) {
        const LocaleScope locale(id);
        for (double value : {1234.5, 1500.0, 1234567.25, 0.126, 12.5}) {
            const std::string price = CBValueTransformers::amountText(value);
            const CBTypedValues::Reading amount = CBTypedValues::read(Kind::Amount, price);
            ASSERT_TRUE(amount.accepted()) << id << ": " << price << ": " << amount.reason;
            EXPECT_DOUBLE_EQ(amount.value.doubleValue(), std::round(value * 100) / 100) << id << ": " << price;
            const std::string decimal = CBValueTransformers::decimalText(value);
            const CBTypedValues::Reading number = CBTypedValues::read(Kind::Decimal, decimal);
            ASSERT_TRUE(number.accepted()) << id << ": " << decimal << ": " << number.reason;
            EXPECT_DOUBLE_EQ(number.value.doubleValue(), value) << id << ": " << decimal;
        }
    }
}

// A whole-number or year cell takes the number its text begins with when nothing after it holds a digit; a price or
// decimal cell reads its text as its box does, the currency around an amount included. A text whose digits would be
// dropped and a value out of range are refused, and a year cell without digits reads as no part.
TEST(TypedValuesTest, ACellTakesTheNumberItsTextBeginsWith) {
    const LocaleScope locale("en_US");
    struct Case {
        Kind kind;
        const char* text;
        State state;
        Value value;
    };
    const Case cases[] = {
        {Kind::Count, "110 mins", State::Accepted, Value(int64_t{110})},
        {Kind::Count, " 95 min ", State::Accepted, Value(int64_t{95})},
        {Kind::Count, "95,", State::Accepted, Value(int64_t{95})},
        {Kind::Count, "", State::Blank, Value()},
        {Kind::Count, "1h45", State::Refused, Value("\"1h45\" is not a whole number.")},
        {Kind::Count, "95.5", State::Refused, Value("\"95.5\" is not a whole number.")},
        {Kind::Count, "abc", State::Refused, Value("\"abc\" is not a whole number.")},
        {Kind::Count, "-5 mins", State::Refused, Value("\"-5 mins\" is negative; it must be 0 or more.")},
        {Kind::Count, "9007199254740993 mins", State::Refused,
         Value("\"9007199254740993 mins\" is too large; it must be 2147483647 or less.")},
        {Kind::Whole, "-12 boxes", State::Accepted, Value(int64_t{-12})},
        {Kind::Amount, "$.99", State::Accepted, Value(0.99)},
        {Kind::Amount, "$12.50", State::Accepted, Value(12.5)},
        {Kind::Amount, "12.50 EUR.", State::Accepted, Value(12.5)},
        {Kind::Amount, "1.234,56 €", State::Accepted, Value(1234.56)},
        {Kind::Amount, "0.500", State::Accepted, Value(0.5)},
        {Kind::Amount, "-$3.50", State::Refused, Value("\"-$3.50\" is negative; it must be 0 or more.")},
        {Kind::Amount, "12 USD 3", State::Refused, Value("\"12 USD 3\" is not an amount.")},
        {Kind::Amount, "Rs.5", State::Refused, Value("\"Rs.5\" is not an amount.")},
        {Kind::Amount, "abc", State::Refused, Value("\"abc\" is not an amount.")},
        {Kind::Amount, "143299,999", State::Refused, Value("\"143299,999\" is not an amount.")},
        {Kind::Amount, "$143299,999", State::Refused, Value("\"$143299,999\" is not an amount.")},
        // A dash after the separator writes a whole amount; a minus elsewhere is still one.
        {Kind::Amount, "12,-", State::Accepted, Value(12.0)},
        {Kind::Amount, "€ 12,-", State::Accepted, Value(12.0)},
        {Kind::Amount, "12.-- EUR", State::Accepted, Value(12.0)},
        {Kind::Amount, "-12,-", State::Refused, Value("\"-12,-\" is negative; it must be 0 or more.")},
        {Kind::Amount, "12,- -", State::Refused, Value("\"12,- -\" is negative; it must be 0 or more.")},
        {Kind::Decimal, "7.5 kg", State::Refused, Value("\"7.5 kg\" is not a number.")},
        {Kind::Decimal, "7.5.", State::Accepted, Value(7.5)},
        {Kind::Decimal, "7.5/10", State::Refused, Value("\"7.5/10\" is not a number.")},
        {Kind::Decimal, "1.5,000 kg", State::Refused, Value("\"1.5,000 kg\" is not a number.")},
        {Kind::Year, "1999ab", State::Accepted, Value(int64_t{1999})},
        {Kind::Year, "12345", State::Refused, Value("Year must be in range 1 to 9999")},
        {Kind::Year, "-12", State::Refused, Value("Year must be in range 1 to 9999")},
        {Kind::Year, "19 99", State::Refused, Value("\"19 99\" is not a whole number.")},
        {Kind::Year, "x1999", State::Refused, Value("\"x1999\" is not a whole number.")},
        {Kind::Year, "abc", State::NoValue, Value()},
        {Kind::Year, "0", State::NoValue, Value()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        expectReading(CBTypedValues::readLeading(c.kind, c.text), c.state, c.value);
    }
}

// A separator right after a decimal or price cell's digits reads as the same text does in a box: where "," is the
// decimal point, "1.250," is 1250, not 1.25. Where the box refuses it there and it could still be the decimal point,
// making the digits another number ("1.250," where "." is the point: 1.25 or 1250), the cell refuses the text as the
// box does; a separator that cannot be the decimal point there ("7.5.", "12.50,") is dropped.
TEST(TypedValuesTest, ACellReadsASeparatorAfterItsDigitsAsTheBoxDoes) {
    struct Case {
        const char* locale;
        Kind kind;
        const char* text;
        double value;         // when accepted
        const char* refusal;  // empty: accepted
    };
    const Case cases[] = {
        {"de_DE", Kind::Decimal, "1.250,", 1250.0, ""},
        {"fr_FR", Kind::Decimal, "1.250,", 1250.0, ""},
        {"de_DE", Kind::Decimal, "1.250, kg", 0, "\"1.250, kg\" is not a number."},
        {"de_DE", Kind::Decimal, "-1.250,", -1250.0, ""},
        {"de_DE", Kind::Decimal, "7,5.", 7.5, ""},
        {"de_DE", Kind::Decimal, "1.250", 1250.0, ""},
        {"en_US", Kind::Decimal, "1,250.", 1250.0, ""},
        {"en_US", Kind::Decimal, "7.5.", 7.5, ""},
        {"en_US", Kind::Decimal, "12,", 12.0, ""},
        {"en_US", Kind::Decimal, "1.250,", 0, "\"1.250,\" is not a number."},
        {"en_US", Kind::Decimal, "-1.250, kg", 0, "\"-1.250, kg\" is not a number."},
        {"de_DE", Kind::Decimal, "1,250.", 0, "\"1,250.\" is not a number."},
        {"en_US", Kind::Amount, "1.250,", 0, "\"1.250,\" is not an amount."},
        {"en_US", Kind::Amount, "$1.250, cash", 0, "\"$1.250, cash\" is not an amount."},
        {"de_DE", Kind::Amount, "1,250.", 0, "\"1,250.\" is not an amount."},
        {"de_DE", Kind::Amount, "1.250,", 1250.0, ""},
        {"en_US", Kind::Amount, "1,250.", 1250.0, ""},
        {"en_US", Kind::Amount, "12.50,", 12.5, ""},
        {"de_DE", Kind::Amount, "12,50.", 12.5, ""},
        {"en_US", Kind::Amount, "12,", 12.0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.locale) + ": " + c.text);
        const LocaleScope locale(c.locale);
        const CBTypedValues::Reading cell = CBTypedValues::readLeading(c.kind, c.text);
        const CBTypedValues::Reading box = CBTypedValues::read(c.kind, c.text);
        if (*c.refusal) {
            expectReading(cell, State::Refused, Value(c.refusal));
            EXPECT_TRUE(box.refused());
            continue;
        }
        ASSERT_TRUE(cell.accepted()) << cell.reason;
        EXPECT_DOUBLE_EQ(cell.value.doubleValue(), c.value);
        // The box agrees wherever it takes the text whole.
        if (box.accepted()) {
            EXPECT_DOUBLE_EQ(box.value.doubleValue(), c.value);
        }
    }
}

// A digit of another script ("٣" where the locale writes 0 to 9, "२") is never passed over, which would keep the
// digits around it as a smaller number: box and cell refuse the text, and the plain readers read none.
TEST(TypedValuesTest, ADigitOtherThan0To9IsRefusedNeverDropped) {
    const LocaleScope locale("en_US");
    enum class Reader { Box, Cell };
    struct Case {
        Reader reader;
        Kind kind;
        const char* text;
    };
    const Case cases[] = {
        {Reader::Box, Kind::Amount, "1\u0968"},   {Reader::Box, Kind::Amount, "12\u0663"},
        {Reader::Cell, Kind::Amount, "$1\u0968"}, {Reader::Cell, Kind::Amount, "\u0967\u0968 \u20ac"},
        {Reader::Cell, Kind::Year, "199\u096f"},  {Reader::Cell, Kind::Year, "\u0967\u096f\u096f\u096f"},
        {Reader::Box, Kind::Year, "199\u096f"},   {Reader::Cell, Kind::Count, "11\u0966 mins"},
        {Reader::Box, Kind::Count, "11\u0966"},   {Reader::Cell, Kind::Decimal, "7.\u0665"},
        {Reader::Box, Kind::Rating, "\u0667.5"},  {Reader::Cell, Kind::Whole, "-1\u0968"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const CBTypedValues::Reading reading =
            c.reader == Reader::Box ? CBTypedValues::read(c.kind, c.text) : CBTypedValues::readLeading(c.kind, c.text);
        expectReading(reading, State::Refused, Value("\"" + std::string(c.text) + "\" has a digit other than 0 to 9."));
    }
    EXPECT_EQ(CBTypedValues::readDatePart(Kind::Year, "199\u096f", nullptr, "", CBTypedValues::DateInput::Box).reason,
              "\"199\u096f\" has a digit other than 0 to 9.");
    EXPECT_EQ(CBTypedValues::readAmount("1\u0968").kind, CBTypedValues::NumberReading::Kind::NotANumber);
    EXPECT_FALSE(CBTypedValues::readPrice("12\u0663 \u20ac"));
    EXPECT_FALSE(CBTypedValues::readDecimal("1\u0968"));
}

// The full-width digits an East Asian input method types by default ("１２００") are the digits 0 to 9: every box,
// cell and plain reader reads them as it reads those, in every locale.
TEST(TypedValuesTest, FullWidthDigitsReadAsTheDigits) {
    enum class Reader { Box, Cell };
    struct Case {
        Reader reader;
        Kind kind;
        const char* text;
        Value value;
    };
    const Case cases[] = {
        {Reader::Box, Kind::Amount, "\uff11\uff12\uff10\uff10", Value(1200.0)},
        {Reader::Cell, Kind::Amount, "\uffe5\uff11\uff12\uff10\uff10", Value(1200.0)},
        {Reader::Box, Kind::Whole, "\uff11\uff12\uff10\uff10", Value(int64_t{1200})},
        {Reader::Cell, Kind::Whole, "-\uff11\uff12", Value(int64_t{-12})},
        {Reader::Box, Kind::Count, "1\uff12", Value(int64_t{12})},
        {Reader::Cell, Kind::Count, "\uff11\uff11\uff10 mins", Value(int64_t{110})},
        {Reader::Box, Kind::Decimal, "\uff11\uff12.\uff15", Value(12.5)},
        {Reader::Box, Kind::Rating, "\uff17.\uff15", Value("7.5")},
        {Reader::Box, Kind::Year, "\uff11\uff19\uff19\uff19", Value(int64_t{1999})},
        {Reader::Cell, Kind::Year, "199\uff19", Value(int64_t{1999})},
    };
    for (const char* id : {"ja_JP", "en_US"}) {
        const LocaleScope locale(id);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(id) + ": " + c.text);
            const CBTypedValues::Reading reading = c.reader == Reader::Box ? CBTypedValues::read(c.kind, c.text)
                                                                           : CBTypedValues::readLeading(c.kind, c.text);
            expectReading(reading, State::Accepted, c.value);
        }
        EXPECT_EQ(CBTypedValues::readPrice("\uff11\uff12.\uff15\uff10"), 12.5);
        EXPECT_EQ(CBTypedValues::readDecimal("\uff11\uff12.\uff15"), 12.5);
    }
}

// A numeral that is no digit ("½", "¼", "²", "①", "Ⅻ") is never passed over either, which would keep the digits
// before it as a smaller number ("12½" as 12, "12²" as 12): box and cell refuse the text, and the plain readers read
// none. A cell still takes a leading number followed by a word.
TEST(TypedValuesTest, ANumeralThatIsNoDigitIsRefusedNeverDropped) {
    const LocaleScope locale("en_US");
    enum class Reader { Box, Cell };
    struct Case {
        Reader reader;
        Kind kind;
        const char* text;
    };
    const Case cases[] = {
        {Reader::Box, Kind::Amount, "12\u00bd"},         {Reader::Box, Kind::Amount, "12 \u00bd"},
        {Reader::Box, Kind::Amount, "3\u00bc"},          {Reader::Box, Kind::Amount, "12\u00b2"},
        {Reader::Box, Kind::Amount, "\u2460 12 \u20ac"}, {Reader::Box, Kind::Count, "12\u00bd"},
        {Reader::Box, Kind::Decimal, "1.5\u00b3"},       {Reader::Box, Kind::Whole, "\u216b"},
        {Reader::Box, Kind::Year, "199\u2468"},          {Reader::Cell, Kind::Amount, "12\u00bd"},
        {Reader::Cell, Kind::Amount, "$12 \u00bd"},      {Reader::Cell, Kind::Year, "19\u00bd"},
        {Reader::Cell, Kind::Count, "110\u00bd mins"},   {Reader::Cell, Kind::Decimal, "7.5\u00b2 kg"},
        {Reader::Cell, Kind::Whole, "5\u4e07"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const CBTypedValues::Reading reading =
            c.reader == Reader::Box ? CBTypedValues::read(c.kind, c.text) : CBTypedValues::readLeading(c.kind, c.text);
        expectReading(reading, State::Refused,
                      Value("\"" + std::string(c.text) + "\" has a numeral other than the digits 0 to 9."));
    }
    EXPECT_EQ(CBTypedValues::readAmount("12\u00bd").kind, CBTypedValues::NumberReading::Kind::NotANumber);
    EXPECT_FALSE(CBTypedValues::readPrice("3\u00bc \u20ac"));
    EXPECT_FALSE(CBTypedValues::readDecimal("1\u00b2"));
    expectReading(CBTypedValues::readLeading(Kind::Count, "110 mins"), State::Accepted, Value(int64_t{110}));
}

// An amount box takes the currency letters a person of the locale types around the amount: an ISO code in
// capitals, the names of the locale's own currency ("kr" in Sweden, "dollars" in the United States) and the symbols
// of the common ones ("US$"). Any other letter is refused, which the box would pass over and keep only the digits of
// ("5K" for five thousand as 5, "1O" with a letter O as 1), even where some other country's currency is written so
// ("K", "L", "all", "top"). A price cell of the list reads the text as the box does.
TEST(TypedValuesTest, AnAmountBoxTakesThePersonsCurrencyLettersAndRefusesOthers) {
    struct Case {
        const char* locale;
        const char* text;
        double value;  // 0 when refused
    };
    const Case cases[] = {
        {"en_US", "$5", 5},
        {"en_US", "5 \u20ac", 5},
        {"en_US", "\u00a312", 12},
        {"en_US", "\u00a5 12", 12},
        {"en_US", "EUR 5", 5},
        {"en_US", "USD 12.50", 12.5},
        {"en_US", "CHF 1\u2019234.50", 1234.5},
        {"en_US", "US$12", 12},
        {"en_US", "12 MOP", 12},
        {"sv_SE", "12 kr", 12},
        {"sv_SE", "kr 12,50", 12.5},
        {"da_DK", "12 kr", 12},
        {"nb_NO", "kr 12", 12},
        {"pt_BR", "R$ 12,50", 12.5},
        {"pl_PL", "12,50 z\u0142", 12.5},
        {"cs_CZ", "12 K\u010d", 12},
        {"de_DE", "5 \u20ac", 5},
        {"de_DE", "$5", 5},
        // The everyday forms of the locale's own currency: its symbols, names and short forms, a whole amount.
        {"en_US", "12 dollars", 12},
        {"ja_JP", "1200\u5186", 1200},
        {"ja_JP", "1,200\u5186", 1200},
        {"ja_JP", "\uffe51,234", 1234},
        {"tr_TR", "12,50 TL", 12.5},
        {"tr_TR", "\u20ba1.234,50", 1234.5},
        {"de_CH", "Fr. 12.50", 12.5},
        {"de_CH", "12.\u2013 CHF", 12},
        {"de_CH", "Fr. 12.-", 12},
        {"en_IN", "Rs 1250", 1250},
        {"en_IN", "Rs. 1,25,000", 125000},
        {"sv_SE", "12:-", 12},
        {"sv_SE", "12:- kr", 12},
        {"fr_FR", "12,50 euros", 12.5},
        {"ar_EG", "\u0661\u0662\u066b\u0665\u0660 \u062c.\u0645.", 12.5},
        // Letters of another country's symbol, a code in small letters, a word.
        {"en_US", "5K", 0},
        {"en_US", "5k", 0},
        {"en_US", "10 L", 0},
        {"en_US", "3 B", 0},
        {"en_US", "12 all", 0},
        {"en_US", "9 top", 0},
        {"en_US", "7 cup", 0},
        {"en_US", "20 mop", 0},
        {"en_US", "12.50 eur", 0},
        {"en_US", "12 kr", 0},
        {"en_US", "R$ 12,50", 0},
        {"de_DE", "5K", 0},
        {"de_DE", "12 kr", 0},
        {"sv_SE", "10 L", 0},
        {"en_US", "1O", 0},
        {"en_US", "12 euros", 0},
        {"en_US", "2,5 Mio", 0},
        {"en_US", "x12", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.locale) + ": " + c.text);
        const LocaleScope locale(c.locale);
        const CBTypedValues::Reading box = CBTypedValues::read(Kind::Amount, c.text);
        if (c.value != 0) {
            ASSERT_TRUE(box.accepted()) << box.reason;
            EXPECT_DOUBLE_EQ(box.value.doubleValue(), c.value);
            EXPECT_EQ(CBTypedValues::readPrice(c.text), c.value);
        } else {
            EXPECT_EQ(box.reason, "\"" + std::string(c.text) + "\" is not an amount.");
            EXPECT_FALSE(CBTypedValues::readPrice(c.text));
        }
        const CBTypedValues::Reading cell = CBTypedValues::readLeading(Kind::Amount, c.text);
        EXPECT_EQ(cell.state, box.state);
        EXPECT_EQ(cell.value, box.value);
        EXPECT_EQ(cell.reason, box.reason);
    }
    // A price as the program shows it in the person's locale, with its currency's symbol or code, reads back whole.
    for (const char* id :
         {"en_US", "de_DE", "de_CH", "fr_CH", "sv_SE", "nb_NO", "pl_PL", "cs_CZ", "hu_HU", "pt_BR", "en_IN",
          "ro_RO", "id_ID", "en_ZA", "es_PE", "ms_MY", "tr_TR", "en_GB", "fr_FR", "ar_EG", "hi_IN"}) {
        const LocaleScope shownIn(id);
        const std::string shown = CBValueTransformers::currencyText(1234.5);
        SCOPED_TRACE(std::string(id) + ": " + shown);
        const CBTypedValues::Reading box = CBTypedValues::read(Kind::Amount, shown);
        ASSERT_TRUE(box.accepted()) << box.reason;
        EXPECT_DOUBLE_EQ(box.value.doubleValue(), 1234.5);
    }
}

// A zero typed with a minus ("-0.00") is stored as 0, never as a negative zero, which would be shown with its sign.
TEST(TypedValuesTest, AZeroTypedWithAMinusIsStoredWithoutASign) {
    const LocaleScope locale("en_US");
    struct Case {
        bool cell;
        Kind kind;
        const char* text;
    };
    const Case cases[] = {
        {false, Kind::Amount, "-0"},    {false, Kind::Amount, "-0.00"}, {true, Kind::Amount, "-$0.00"},
        {true, Kind::Amount, "0,00 -"}, {false, Kind::Decimal, "-0"},   {true, Kind::Decimal, "-0.0"},
        {false, Kind::Decimal, "-.0"},  {false, Kind::Rating, "-0.0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const CBTypedValues::Reading reading =
            c.cell ? CBTypedValues::readLeading(c.kind, c.text) : CBTypedValues::read(c.kind, c.text);
        ASSERT_TRUE(reading.accepted()) << reading.reason;
        if (c.kind == Kind::Rating) {
            EXPECT_EQ(CBTypedValues::storedText(reading), "0.0");
        } else {
            EXPECT_EQ(reading.value.doubleValue(), 0.0);
            EXPECT_FALSE(std::signbit(reading.value.doubleValue()));
        }
    }
    for (const char* text : {"-0", "-0.00", "(0.00)"}) {
        const std::optional<double> price = CBTypedValues::readPrice(text);
        ASSERT_TRUE(price) << text;
        EXPECT_FALSE(std::signbit(*price)) << text;
    }
    const std::optional<double> decimal = CBTypedValues::readDecimal("-0.00");
    ASSERT_TRUE(decimal);
    EXPECT_FALSE(std::signbit(*decimal));
}

constexpr const char* kEightLocales[] = {"de_DE", "fr_FR", "de_CH", "en_IN", "tr_TR",
                                         "ja_JP", "sv_SE", "ar_EG", "en_US"};

// No locale writes a group before a leading zero: "0.500" and "0,125" are decimals in every locale, in every kind
// that takes one, never a thousandfold value; a run that is two numbers ("0.125.000", "0 500") is refused.
TEST(TypedValuesTest, ALeadingZeroGroupIsNeverThousands) {
    struct Case {
        const char* text;
        std::optional<double> value;  // nullopt: refused
    };
    const Case cases[] = {
        {"0.500", 0.5},
        {"0,500", 0.5},
        {"0.125", 0.125},
        {"0,125", 0.125},
        {"-0.125", -0.125},
        {"00.250", 0.25},
        {"0.125.000", std::nullopt},
        {"0,125,000", std::nullopt},
        {"0 500", std::nullopt},
        {"0'500", std::nullopt},
    };
    for (const char* id : kEightLocales) {
        const LocaleScope locale(id);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(id) + ": " + c.text);
            const CBTypedValues::Reading decimal = CBTypedValues::read(Kind::Decimal, c.text);
            const CBTypedValues::Reading rating = CBTypedValues::read(Kind::Rating, c.text);
            const CBTypedValues::Reading amount = CBTypedValues::read(Kind::Amount, c.text);
            const CBTypedValues::Reading whole = CBTypedValues::read(Kind::Whole, c.text);
            EXPECT_TRUE(whole.refused());
            if (!c.value) {
                EXPECT_EQ(decimal.reason, "\"" + std::string(c.text) + "\" is not a number.");
                EXPECT_TRUE(rating.refused());
                EXPECT_EQ(amount.reason, "\"" + std::string(c.text) + "\" is not an amount.");
                continue;
            }
            ASSERT_TRUE(decimal.accepted()) << decimal.reason;
            EXPECT_DOUBLE_EQ(decimal.value.doubleValue(), *c.value);
            ASSERT_TRUE(rating.accepted()) << rating.reason;
            EXPECT_DOUBLE_EQ(platform::doubleFromText(rating.value.stringValue()), *c.value);
            if (*c.value < 0) {
                EXPECT_EQ(amount.reason, "\"" + std::string(c.text) + "\" is negative; it must be 0 or more.");
            } else {
                ASSERT_TRUE(amount.accepted()) << amount.reason;
                EXPECT_DOUBLE_EQ(amount.value.doubleValue(), std::round(*c.value * 100) / 100);
            }
        }
    }
}

// A whole-number box and cell take the number as the locale groups it ("1,500", "1.500" in Germany, "1 500" in
// France, India's "1,50,000"), and refuse a decimal ("1.5", "1,5" in Germany) as no whole number.
TEST(TypedValuesTest, AWholeNumberReadsTheLocalesGrouping) {
    struct Case {
        const char* locale;
        const char* text;
        std::optional<int64_t> value;  // nullopt: refused
    };
    const Case cases[] = {
        {"en_US", "1,500", 1500},
        {"en_US", "-1,500", -1500},
        {"en_US", "1,234,567", 1234567},
        {"en_US", "1.500", std::nullopt},
        {"en_US", "1,5", std::nullopt},
        {"en_US", "12-", std::nullopt},
        {"de_DE", "1.500", 1500},
        {"de_DE", "1,5", std::nullopt},
        {"de_DE", "1,500", std::nullopt},
        {"fr_FR", "1\u202f500", 1500},
        {"de_CH", "1\u2019500", 1500},
        {"en_IN", "1,50,000", 150000},
        {"ar_EG", "\u0661\u066c\u0665\u0660\u0660", 1500},
        {"sv_SE", "1\u00a0500", 1500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.locale) + ": " + c.text);
        const LocaleScope locale(c.locale);
        for (Kind kind : {Kind::Whole, Kind::Count}) {
            for (const CBTypedValues::Reading& reading :
                 {CBTypedValues::read(kind, c.text), CBTypedValues::readLeading(kind, c.text)}) {
                if (!c.value) {
                    EXPECT_EQ(reading.reason, "\"" + std::string(c.text) + "\" is not a whole number.");
                } else if (kind == Kind::Count && *c.value < 0) {
                    EXPECT_TRUE(reading.refused());
                } else {
                    expectReading(reading, State::Accepted, Value(*c.value));
                }
            }
        }
    }
}

// A decimal cell reads its text as the decimal box does: the locale's own grouping ("1 600" in France, "1'600") is
// read, and a text the box refuses ("12-", "12%", "12 EUR") is refused, never read as the number it begins with. A
// whole-number cell still takes a leading number before a word, but never drops a minus sign after it.
TEST(TypedValuesTest, ADecimalCellReadsAsItsBox) {
    struct Case {
        const char* locale;
        Kind kind;
        const char* text;
        std::optional<double> value;  // nullopt: refused
    };
    const Case cases[] = {
        {"fr_FR", Kind::Decimal, "1\u202f600", 1600.0},   {"fr_FR", Kind::Decimal, "1 600", 1600.0},
        {"sv_SE", Kind::Decimal, "1 600,5", 1600.5},      {"de_CH", Kind::Decimal, "1'600", 1600.0},
        {"en_US", Kind::Decimal, "1 500", 1500.0},        {"en_US", Kind::Decimal, "1'500", 1500.0},
        {"en_US", Kind::Decimal, "12-", std::nullopt},    {"en_US", Kind::Decimal, "12%", std::nullopt},
        {"de_DE", Kind::Decimal, "12 EUR", std::nullopt}, {"en_US", Kind::Whole, "12-", std::nullopt},
        {"en_US", Kind::Count, "12 -", std::nullopt},     {"en_US", Kind::Count, "110 mins", 110.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.locale) + ": " + c.text);
        const LocaleScope locale(c.locale);
        const CBTypedValues::Reading cell = CBTypedValues::readLeading(c.kind, c.text);
        if (!c.value) {
            EXPECT_EQ(cell.reason, "\"" + std::string(c.text) + "\"" +
                                       (c.kind == Kind::Decimal ? " is not a number." : " is not a whole number."));
            EXPECT_TRUE(CBTypedValues::read(c.kind, c.text).refused());
            continue;
        }
        ASSERT_TRUE(cell.accepted()) << cell.reason;
        EXPECT_DOUBLE_EQ(cell.value.doubleValue(), *c.value);
    }
}

// An amount is kept in whole cents, half a cent away from zero, as every file, the phone and the cloud carry it.
TEST(TypedValuesTest, AnAmountIsKeptInWholeCents) {
    struct Case {
        const char* locale;
        const char* text;
        double value;
    };
    const Case cases[] = {
        {"ja_JP", "12.345", 12.35},       {"de_DE", "12,345", 12.35},      {"en_US", "12.344", 12.34},
        {"en_US", "0.125", 0.13},         {"en_US", "0.004", 0.0},         {"en_US", "9.995", 10.0},
        {"en_US", "$1,234.567", 1234.57}, {"fr_FR", "0,005 \u20ac", 0.01},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.locale) + ": " + c.text);
        const LocaleScope locale(c.locale);
        expectReading(CBTypedValues::read(Kind::Amount, c.text), State::Accepted, Value(c.value));
        expectReading(CBTypedValues::readLeading(Kind::Amount, c.text), State::Accepted, Value(c.value));
        EXPECT_EQ(CBTypedValues::readPrice(c.text), c.value);
    }
    const LocaleScope locale("en_US");
    EXPECT_FALSE(std::signbit(CBTypedValues::read(Kind::Amount, "-0.001").value.doubleValue()));
}

}  // namespace
}  // namespace trovex::typedvaluestest
