/*
 * Checks that numbers are written and read with a decimal point and rounded like printf, whatever
 * locale the C library has been given. Fixed expectations are compared first, then the same values
 * go through snprintf under a temporary "C" locale. Further checks follow a number through Value,
 * Predicate and PropertyList, and the last test hands these suites to a helper for a comma locale.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include <locale.h>

#include "platform/NumberText.h"
#include "platform/Predicate.h"
#include "platform/PropertyList.h"
#include "platform/Value.h"
#include "support/CommaLocale.h"

namespace trovex::platform {
namespace {

TEST(NumberText, FixedTextRoundsAsTheCLocalesPrintfDoes) {
    // 7.25, 0.125 and 2.5 are exact in binary, so they are true ties and go to the even digit:
    // 7.2, 0.12 and 2, while 3.5 gives 4. 0.005 is stored slightly above its decimal value and
    // gives 0.01. A negative count of decimals acts as zero, so -1.5 gives -2.
    struct Case {
        double value;
        int decimals;
        const char* expected;
    } cases[] = {
        {12.5, 2, "12.50"},
        {7.0, 1, "7.0"},
        {7.25, 1, "7.2"},
        {7.35, 1, "7.3"},  // 7.35 is 7.3499...
        {0.125, 2, "0.12"},
        {0.005, 2, "0.01"},
        {-3.14159, 3, "-3.142"},
        {-0.001, 2, "-0.00"},
        {2.5, 0, "2"},
        {3.5, 0, "4"},
        {1e20, 2, "100000000000000000000.00"},
        {0.1, 6, "0.100000"},
        {-1.5, -1, "-2"},
        {std::numeric_limits<double>::infinity(), 2, "inf"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fixedText(c.value, c.decimals), c.expected) << c.value << " with " << c.decimals;
        // printf treats a negative precision as if none were given and prints six decimals, so
        // that case cannot be compared with it.
        if (c.decimals >= 0 && std::isfinite(c.value)) {
            // printf under the "C" locale, whatever the program's is.
            const locale_t cLocale = newlocale(LC_ALL_MASK, "C", nullptr);
            // uselocale changes the calling thread only. The former locale must be back in place
            // before the temporary one is freed.
            const locale_t before = uselocale(cLocale);
            char printed[400];
            std::snprintf(printed, sizeof printed, "%.*f", c.decimals, c.value);
            uselocale(before);
            freelocale(cLocale);
            EXPECT_EQ(fixedText(c.value, c.decimals), printed) << c.value;
        }
    }
    EXPECT_EQ(fixedText(-std::numeric_limits<double>::max(), 2).size(), 309u + 4u);  // sign, point, two decimals
}

// Numbers written and read below every subsystem, the same whatever locale the C library was given.
TEST(NumberText, TextInFilesAndSearchesHasADecimalPoint) {
    EXPECT_EQ(fixedText(12.5, 2), "12.50");
    EXPECT_EQ(doubleFromText("12.50"), 12.5);
    EXPECT_EQ(Value("7.5").doubleValue(), 7.5);
    EXPECT_EQ(Value(7.5).stringValue(), "7.5");

    // A saved search's decimal constant.
    std::string error;
    // The constant in the format is read by the predicate parser itself, and predicateFormat()
    // below has to write it back with the same point.
    const std::optional<Predicate> above = Predicate::parse("rating > 7.5", {}, &error);
    ASSERT_TRUE(above) << error;
    EXPECT_TRUE(above->evaluate(Value(Value::Dictionary{{"rating", Value(7.6)}})));
    EXPECT_FALSE(above->evaluate(Value(Value::Dictionary{{"rating", Value(7.4)}})));
    EXPECT_EQ(above->predicateFormat(), "rating > 7.5");

    // Settings files.
    const Value settings(Value::Dictionary{{"fraction", Value(0.25)}});
    const PropertyList::WriteResult written = PropertyList::writeToText(settings);
    // Stops here on failure, as the checks below need the written text.
    ASSERT_TRUE(written.ok()) << written.error;
    EXPECT_NE(written.text.find("<real>0.25</real>"), std::string::npos) << written.text;
    EXPECT_EQ(PropertyList::readFromText(written.text).value.objectForKey("fraction").doubleValue(), 0.25);
}

TEST(NumberText, SameUnderACommaLocale) {
    // The patterns follow gtest's filter syntax, separated by colons, and name four whole suites,
    // this one included.
    testsupport::runUnderCommaLocale("NumberText.*:Value.*:Predicate.*:PropertyList.*");
}

}  // namespace
}  // namespace trovex::platform
