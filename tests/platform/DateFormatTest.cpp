/*
 * Checks that dates are formatted and parsed by pattern, in a named zone or the local one. Fixed
 * instants are turned into text and back, and must return to the same second.
 */
#include "platform/DateFormat.h"

#include <gtest/gtest.h>

using namespace trovex::platform;

TEST(DateFormat, FormatsAndParsesInAGivenZone) {
    DateFormatter f("yyyy-MM-dd HH:mm:ss", {.timeZone = "UTC"});
    ASSERT_TRUE(f.isValid());
    Date d(1773479127.0);  // 2026-03-14 09:05:27 UTC
    EXPECT_EQ(f.format(d), "2026-03-14 09:05:27");
    auto back = f.parse("2026-03-14 09:05:27");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->timeIntervalSince1970(), 1773479127.0);

    // Paris is still on winter time on 14 March, one hour ahead of UTC, so 09:05 becomes 10:05.
    DateFormatter paris("dd.MM.yyyy HH:mm", {.timeZone = "Europe/Paris"});
    EXPECT_EQ(paris.format(d), "14.03.2026 10:05");
}

TEST(DateFormat, ParseRefusesPartialOrWrongText) {
    DateFormatter f("yyyy-MM-dd", {.timeZone = "UTC"});
    EXPECT_FALSE(f.parse(""));
    // A valid date at the start is not enough: the pattern has to use up the whole text.
    EXPECT_FALSE(f.parse("2026-03-14 trailing"));
    EXPECT_FALSE(f.parse("14/03/2026"));
    EXPECT_FALSE(f.parse("2026-13-40"));
}

TEST(DateFormat, LocalZoneHelpersRoundTrip) {
    Date d(1773479127.0);
    std::string text = formatDate(d, "yyyy-MM-dd HH:mm:ss");
    EXPECT_EQ(text.size(), 19u);
    auto back = parseDate(text, "yyyy-MM-dd HH:mm:ss");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->timeIntervalSince1970(), d.timeIntervalSince1970());
    EXPECT_EQ(formatDate(d, "yyyy").size(), 4u);
}
