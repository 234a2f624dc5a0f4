/*
 * Checks, through tables of inputs and expected results, how prices and image paths are cleaned
 * up, and that the main-thread assertion raises its named exception only on another thread.
 */
#include "core/support/AssertIsMainThread.h"
#include "core/online/CBKwoUtils.h"
#include "platform/Exception.h"

#include <gtest/gtest.h>

#include <thread>

using namespace trovex;

// Characters other than digits and separators are dropped, a comma counts as a point, and reading
// stops at a second point: "EUR 1.234,56" becomes 1.234. The minus sign and a leading point are
// lost too, so "-3" gives 3 and ".5" gives 5.
TEST(CBKwoUtils, ParseCurrency) {
    struct Case {
        const char* text;
        double value;
    } cases[] = {
        {"$ 12,50", 12.5}, {"EUR 1.234,56", 1.234}, {"", 0.0},       {"abc", 0.0},   {"12 USD 3", 123.0},
        {"19.99", 19.99},  {"€9", 9.0},             {".5", 5.0},     {"1.2.3", 1.2}, {"  7 ", 7.0},
        {"-3", 3.0},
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
    // The exception is caught inside the thread, since one that escaped would end the program. The
    // join makes both strings ready to read.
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
