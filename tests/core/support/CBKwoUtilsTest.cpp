#include "core/support/AssertIsMainThread.h"
#include "core/support/CBKwoUtils.h"
#include "platform/Exception.h"

#include <gtest/gtest.h>

#include <thread>

using namespace trovex;

// The number is the first run of digits with ".", ",", blanks or apostrophes between them; a last "." or ","
// before one or two closing digits is the decimal separator, the other separators group thousands.
TEST(CBKwoUtils, ParseCurrency) {
    struct Case {
        const char* text;
        double value;
    } cases[] = {
        {"$ 12,50", 12.5},
        {"EUR 1.234,56", 1234.56},
        {"1 234,56", 1234.56},
        {"1\u00a0234,56 \u20ac", 1234.56},  // no-break space groups too
        {"1\u202f234,5", 1234.5},           // narrow no-break space
        {"CHF 1\u2019234.50", 1234.5},      // Swiss grouping
        {"1'234'567.05", 1234567.05},
        {"\uffe51,234", 1234.0},
        {"1,234.56", 1234.56},
        {"1,000", 1000.0},
        {"1.000.000", 1000000.0},
        {"1,234,567.8", 1234567.8},
        {"12 USD 3", 12.0},  // reading stops after the run
        {"", 0.0},
        {"abc", 0.0},
        {"19.99", 19.99},
        {"\u20ac9", 9.0},
        {".5", 5.0},  // no digit before the point: not part of the run
        {"1.2.3", 12.3},
        {"  7 ", 7.0},
        {"-3", 3.0},
        {"12,", 12.0},  // a separator must stand between digits
        {"1,,5", 1.0},
        {"1, 5", 1.0},
        {"Price: 24.90 (was 30)", 24.9},
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(CBKwoUtils::parseCurrency(c.text), c.value) << c.text;
}

TEST(CBKwoUtils, ProcessKwoImagePath) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"covers/front.jpg?v=3", "covers/front.jpg"},
        {"covers/front.jpg", "covers/front.jpg"},
        {"?x", "?x"},
        {"a?b.jpg", "a?b.jpg"},
        {"", ""},
        {"a?b?c", "a?b"},
    };
    for (const auto& c : cases) EXPECT_EQ(CBKwoUtils::processKwoImagePath(c.in), c.out) << c.in;
}

TEST(AssertIsMainThread, RaisesOnlyOffTheMainThread) {
    EXPECT_NO_THROW(assertIsMainThread());
    std::string name, reason;
    std::thread([&] {
        try {
            assertIsMainThread();
        } catch (const platform::Exception& e) {
            name = e.name();
            reason = e.reason();
        }
    }).join();
    EXPECT_EQ(name, "IsNotMainThread");
    EXPECT_EQ(reason, "Needs to be run in the main thread!");
}
