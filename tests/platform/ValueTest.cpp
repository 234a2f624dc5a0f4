/*
 * Checks how a Value of one kind reads as another, how values compare and what copying shares. The
 * integer and boolean tables run each text through the free function and through a Value holding
 * it, so both routes must agree. The later tests cover number conversions, equality between kinds,
 * copy-on-write lists and dictionaries, and asking a Value for a type it does not hold.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "platform/Object.h"
#include "platform/Value.h"

namespace trovex::platform {
namespace {

// Blanks before the number are skipped, a sign must touch its digits, and reading stops at the
// first character that is no digit: "12.9" gives 12, "- 5" gives 0. Numbers beyond 64 bits stop at
// the nearest limit and do not wrap.
TEST(Value, IntegerReadingOfText) {
    struct Case {
        const char* text;
        int64_t expected;
    } cases[] = {
        {"42", 42},
        {"  \t\n42", 42},
        {"-17abc", -17},
        {"+8", 8},
        {"007", 7},
        {"", 0},
        {"abc", 0},
        {"- 5", 0},
        {"12.9", 12},
        {"  -0", 0},
        {"1e5", 1},
        {"99999999999999999999", INT64_MAX},
        {"-99999999999999999999", INT64_MIN},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(integerFromText(c.text), c.expected) << '"' << c.text << '"';
        EXPECT_EQ(Value(c.text).integerValue(), c.expected) << '"' << c.text << '"';
    }
}

// After blanks, a Y or T in either case means true, and so does a number whose first digit past
// its sign and leading zeros is 1 to 9. "0001" passes three zeros and meets 1; "0.5" meets the
// point and is false, although the number is not zero.
TEST(Value, BooleanReadingOfText) {
    struct Case {
        const char* text;
        bool expected;
    } cases[] = {
        {"YES", true}, {"yes", true},   {"True", true},   {"t", true},    {"1", true},    {"9", true},   {"  Y", true},
        {"-1", true},  {"+0003", true}, {"0001", true},   {"NO", false},  {"no", false},  {"0", false},  {"000", false},
        {"-0", false}, {"", false},     {"false", false}, {"0.5", false}, {"  n", false}, {"x1", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(boolFromText(c.text), c.expected) << '"' << c.text << '"';
        EXPECT_EQ(Value(c.text).boolValue(), c.expected) << '"' << c.text << '"';
    }
}

TEST(Value, DoubleReadingOfTextIgnoresLocaleAndForeignForms) {
    struct Case {
        const char* text;
        double expected;
    } cases[] = {
        {"3.25", 3.25}, {"  -2.5kg", -2.5}, {".5", 0.5},   {"5.", 5.0},  {"1e3", 1000.0}, {"1e", 1.0},  {"abc", 0.0},
        {"", 0.0},      {"-", 0.0},         {"0x10", 0.0}, {"inf", 0.0}, {"nan", 0.0},    {"1,5", 1.0},
    };
    // NumberText.SameUnderACommaLocale runs these again under a C library locale that writes a decimal comma.
    for (const auto& c : cases) EXPECT_EQ(doubleFromText(c.text), c.expected) << '"' << c.text << '"';
    // Past a double's range: the overflow limit for a large number, 0 for a small one, with or without exponent.
    EXPECT_TRUE(std::isinf(doubleFromText("1e999")));
    EXPECT_TRUE(std::isinf(doubleFromText("1" + std::string(400, '0') + ".5")));
    // The exponent counts together with the digits: 0.001e999 is 1e996, far over the largest
    // double of about 1.8e308.
    EXPECT_TRUE(std::isinf(doubleFromText("0.001e999")));
    EXPECT_EQ(doubleFromText("1e-999"), 0.0);
    EXPECT_EQ(doubleFromText("0." + std::string(400, '0') + "1"), 0.0);
    // -0.0 equals 0.0 in this comparison, so the sign of the zero is left open.
    EXPECT_EQ(doubleFromText("-0." + std::string(400, '0') + "1"), 0.0);
    EXPECT_EQ(doubleFromText("1000e-999"), 0.0);
}

TEST(Value, NumberConversions) {
    EXPECT_EQ(Value(2.9).integerValue(), 2);
    EXPECT_EQ(Value(-2.9).integerValue(), -2);
    EXPECT_EQ(Value(true).integerValue(), 1);
    EXPECT_FALSE(Value(0.0).boolValue());
    EXPECT_TRUE(Value(0.1).boolValue());
    EXPECT_EQ(Value(3.0).stringValue(), "3");
    EXPECT_EQ(Value(0.1).stringValue(), "0.1");
    EXPECT_EQ(Value(int64_t{-5}).stringValue(), "-5");
    EXPECT_EQ(Value(true).stringValue(), "1");
    EXPECT_EQ(Value().stringValue(), "");
    // A plain cast of NaN or 1e30 to int64_t is undefined in C++, so the conversion has to settle
    // both cases itself.
    EXPECT_EQ(Value(std::nan("")).integerValue(), 0);
    EXPECT_EQ(Value(1e30).integerValue(), INT64_MAX);
    EXPECT_TRUE(Value::emptyArray().boolValue());
    EXPECT_FALSE(Value().boolValue());
}

TEST(Value, EqualityAcrossNumberKinds) {
    EXPECT_EQ(Value(1), Value(1.0));
    EXPECT_EQ(Value(true), Value(1));
    EXPECT_EQ(Value(false), Value(0.0));
    EXPECT_NE(Value(1), Value(1.5));
    EXPECT_NE(Value(1), Value("1"));
    EXPECT_NE(Value(), Value(0));
    EXPECT_EQ(Value(), Value());
    // Large integers are not rounded onto their neighbours.
    EXPECT_NE(Value(int64_t{9007199254740993}), Value(9007199254740992.0));
    // 2^53 is exact as a double but 2^53 + 1, used just above, is not: comparing the two as
    // doubles would round it down and call them equal.
    EXPECT_EQ(Value(int64_t{9007199254740992}), Value(9007199254740992.0));
    EXPECT_NE(Value(INT64_MAX), Value(9223372036854775808.0));
    EXPECT_NE(Value(0), Value(std::nan("")));
    EXPECT_EQ(Value::array({1, "a"}), Value::array({1.0, "a"}));
    EXPECT_NE(Value::array({1, "a"}), Value::array({1}));
    Value d1, d2;
    d1.setObjectForKey(Value(2), "k");
    d2.setObjectForKey(Value(2.0), "k");
    EXPECT_EQ(d1, d2);
    d2.setObjectForKey(Value(3), "j");
    EXPECT_NE(d1, d2);
}

TEST(Value, ListsAndDictionariesCopyOnWrite) {
    Value a = Value::array({1, 2});
    Value b = a;
    b.mutableArray().push_back(Value(3));
    EXPECT_EQ(a.count(), 2u);
    EXPECT_EQ(b.count(), 3u);
    a.mutableArray()[0] = Value("x");
    EXPECT_EQ(b.array()[0], Value(1));

    Value d;
    d.setObjectForKey(Value("v"), "k");
    Value e = d;
    e.setObjectForKey(Value("w"), "k");
    // Setting null for an absent key adds nothing; the count of 0 further down depends on it.
    e.setObjectForKey(Value(), "gone");
    EXPECT_EQ(d.objectForKey("k"), Value("v"));
    EXPECT_EQ(e.objectForKey("k"), Value("w"));
    // Setting null removes the entry.
    e.setObjectForKey(Value(), "k");
    EXPECT_EQ(e.count(), 0u);
    EXPECT_EQ(d.count(), 1u);

    // Nested values are shared too: changing the inner list of a copy leaves the original alone.
    Value outer = Value::array({Value::array({1})});
    Value copy = outer;
    // Both calls must detach: the first gives copy its own outer list, whose element still shares
    // the inner list with outer, and the second separates that inner list.
    copy.mutableArray()[0].mutableArray().push_back(Value(2));
    EXPECT_EQ(outer.array()[0].count(), 1u);
    EXPECT_EQ(copy.array()[0].count(), 2u);
}

TEST(Value, TypedAccessOnWrongTypeAnswersEmpty) {
    Value s("text");
    EXPECT_TRUE(s.array().empty());
    EXPECT_TRUE(s.dictionary().empty());
    EXPECT_EQ(s.object(), nullptr);
    EXPECT_TRUE(s.objectForKey("k").isNull());
    EXPECT_EQ(Value(42).string(), "");
    EXPECT_EQ(Value(ObjectPtr()).type(), Value::Type::Null);
}

}  // namespace
}  // namespace trovex::platform
