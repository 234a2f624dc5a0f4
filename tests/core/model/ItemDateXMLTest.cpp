/*
 * Runs the static date helpers of CBItem and CBDateText over tables of year, month and day values
 * and compares the results with exact texts. The fixture puts ICU's process-wide default locale to
 * en_US around each test, so month names and word order do not depend on the machine. The parts
 * travel as Value, because a part can be a number, a text or null. Date bodies are also parsed
 * again as XML, which catches broken markup apart from the literal comparison.
 */
#include <gtest/gtest.h>

#include <unicode/locid.h>

#include <optional>
#include <string>

#include "core/model/CBDateText.h"
#include "core/model/CBItem.h"
#include "platform/DateFormat.h"
#include "platform/xml/XmlDocument.h"

// Date display texts, date elements and the sync-compare text every XML writer of the model uses, and the
// decoding of image locations read from XML. Display texts are checked in US English.

namespace trovex {
namespace {

using platform::Value;

class ItemDateXMLTest : public ::testing::Test {
protected:
    // The old default must be read before it is replaced; in the other order TearDown would put
    // back en_US and leave it set for later tests in the same process.
    void SetUp() override {
        saved_ = icu::Locale::getDefault();
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale("en_US"), status);
    }
    void TearDown() override {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(saved_, status);
    }

private:
    icu::Locale saved_;
};

struct Parts {
    Value year, month, day;
};

// Zero and null both count as missing. The text shrinks from the right: no day gives "March 2010",
// no month gives the year even when a day of 15 is there, and no year gives no text at all.
TEST_F(ItemDateXMLTest, DisplayTextOfDateParts) {
    const std::optional<std::string> none;
    struct Case {
        Parts parts;
        std::optional<std::string> text;
    } cases[] = {
        {{Value(2010), Value(3), Value(5)}, "March 5, 2010"},
        {{Value("2010"), Value("03"), Value("5")}, "March 5, 2010"},
        {{Value(2010), Value(3), Value(0)}, "March 2010"},
        {{Value(2010), Value(3), Value()}, "March 2010"},
        {{Value(2010), Value(12), Value(0)}, "December 2010"},
        // Only the year: the argument itself, unchanged.
        {{Value(1999), Value(0), Value(15)}, "1999"},
        {{Value("1999"), Value(), Value()}, "1999"},
        {{Value(0), Value(3), Value(5)}, none},
        {{Value(), Value(), Value()}, none},
        // A day that does not exist has no text.
        {{Value(2010), Value(2), Value(30)}, none},
        {{Value(2010), Value(13), Value(0)}, none},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CBItem::getDateStringFromYear(c.parts.year, c.parts.month, c.parts.day), c.text)
            << c.parts.year.description() << "-" << c.parts.month.description() << "-" << c.parts.day.description();
    }
}

// Two results differ from getDateStringFromYear: a year without a month gives no text instead of
// "2010", and a month and day without a year give "5 March", day first.
TEST_F(ItemDateXMLTest, DisplayTextWithDefaultsForMissingParts) {
    const std::optional<std::string> none;
    struct Case {
        Parts parts;
        std::optional<std::string> text;
    } cases[] = {
        {{Value(2010), Value(3), Value(5)}, "March 5, 2010"},
        {{Value(2010), Value(3), Value(0)}, "March 2010"},
        {{Value(0), Value(3), Value(5)}, "5 March"},
        // A day without a year: any year's day, 29 February too.
        {{Value(0), Value(2), Value(29)}, "29 February"},
        {{Value(2010), Value(0), Value(0)}, none},
        {{Value(2010), Value(0), Value(5)}, none},
        {{Value(0), Value(0), Value(0)}, none},
        {{Value(2010), Value(2), Value(30)}, none},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CBItem::stringFromDateYear(c.parts.year, c.parts.month, c.parts.day), c.text)
            << c.parts.year.description() << "-" << c.parts.month.description() << "-" << c.parts.day.description();
    }
}

// The part elements repeat the parts as they came, so "03" stays "03" and 3 stays "3", while the
// date element is formatted from the values. For the year "2010 <&>" the year element holds the
// whole escaped text but the date shows 2010. In the format "'<'y" the quotes make "<" a literal,
// which must then be escaped.
TEST_F(ItemDateXMLTest, DateElementBody) {
    struct Case {
        Parts parts;
        std::optional<std::string> format;
        const char* xml;
    } cases[] = {
        {{Value(2010), Value(3), Value(5)},
         std::nullopt,
         "<year><displayname>2010</displayname></year><month>3</month><day>5</day><date>March 5, 2010</date>"},
        {{Value(2010), Value("03"), Value(0)},
         std::nullopt,
         "<year><displayname>2010</displayname></year><month>03</month><date>March 2010</date>"},
        {{Value(2010), Value(0), Value(0)},
         std::nullopt,
         "<year><displayname>2010</displayname></year><date>2010</date>"},
        // The year alone is the calendar year, also on the last days of December (day 31, month 12 by default),
        // which belong to the next year's first week.
        {{Value(2014), Value(0), Value(31)},
         std::nullopt,
         "<year><displayname>2014</displayname></year><day>31</day><date>2014</date>"},
        {{Value(0), Value(3), Value(5)}, std::nullopt, "<month>3</month><day>5</day>"},
        {{Value(), Value(), Value()}, std::nullopt, ""},
        {{Value(2010), Value(3), Value(5)},
         std::string("yyyy-MM-dd"),
         "<year><displayname>2010</displayname></year><month>3</month><day>5</day><date>2010-03-05</date>"},
        // Parts that make no date: the parts, no date.
        {{Value(2010), Value(2), Value(30)},
         std::nullopt,
         "<year><displayname>2010</displayname></year><month>2</month><day>30</day>"},
        // Every text is escaped.
        {{Value("2010 <&>"), Value(0), Value(0)},
         std::nullopt,
         "<year><displayname>2010 &lt;&amp;&gt;</displayname></year><date>2010</date>"},
        {{Value(2010), Value(0), Value(0)},
         std::string("'<'y"),
         "<year><displayname>2010</displayname></year>"
         "<date>&lt;2010</date>"},
    };
    for (const Case& c : cases) {
        std::string body = CBItem::exportYMDToXMLString(c.parts.year, c.parts.month, c.parts.day, c.format);
        EXPECT_EQ(body, c.xml);
        // A body can hold several elements side by side or none, and an XML document needs exactly
        // one root, so it is wrapped before parsing.
        auto parsed = platform::xml::XmlDocument::parse("<d>" + body + "</d>");
        EXPECT_TRUE(parsed) << body;
    }
    // Starting with "<m>" shows that the element is appended to the text and does not replace it.
    std::string out = "<m>";
    CBItem::exportDateToXMLString(out, Value(2010), Value(3), Value(0), "releasedate");
    EXPECT_EQ(out,
              "<m><releasedate><year><displayname>2010</displayname></year><month>3</month>"
              "<date>March 2010</date></releasedate>");
}

// Without a date the output stays as it was, with no empty element. With one, the layout differs
// from that of the parts: the date comes first, the year has no displayname, and month and day are
// padded, so 3 becomes "03".
TEST_F(ItemDateXMLTest, FullDateElement) {
    std::string out = "x";
    CBItem::exportDateToXMLString(out, std::nullopt, "loandate");
    EXPECT_EQ(out, "x");
    std::optional<platform::Date> date = CBDateText::localDate(2010, 3, 5);
    ASSERT_TRUE(date);
    CBItem::exportDateToXMLString(out, *date, "loandate");
    EXPECT_EQ(out, "x<loandate><date>2010-03-05</date><year>2010</year><month>03</month><day>05</day></loandate>");
}

// A day counts only together with a month: 2010, 0, 5 gives "2010", and 0, 0, 5 gives an empty
// text. A missing year leaves "03/05". Nothing to show is an empty string here, not a missing
// value.
TEST_F(ItemDateXMLTest, SyncCompareText) {
    struct Case {
        int year, month, day;
        const char* text;
    } cases[] = {
        {2010, 3, 5, "2010/03/05"}, {2010, 3, 0, "2010/03"}, {0, 3, 5, "03/05"}, {2010, 0, 5, "2010"},
        {2010, 0, 0, "2010"},       {0, 0, 5, ""},           {0, 0, 0, ""},      {2010, 11, 25, "2010/11/25"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CBItem::exportDateToConnectString(Value(c.year), Value(c.month), Value(c.day)), c.text)
            << c.year << "-" << c.month << "-" << c.day;
    }
    // Text parts are padded like numbers, "3" to "03", and a null day is dropped like a zero one.
    EXPECT_EQ(CBItem::exportDateToConnectString(Value("2010"), Value("3"), Value()), "2010/03");
}

TEST_F(ItemDateXMLTest, CurrentDateComponent) {
    EXPECT_EQ(CBItem::getCurrentDateComponent("yyyy"),
              Value(platform::formatDate(platform::Date::now(), "yyyy")).integerValue());
    // The month depends on the day of the run, so its range is checked instead of a value.
    int64_t month = CBItem::getCurrentDateComponent("MM");
    EXPECT_GE(month, 1);
    EXPECT_LE(month, 12);
}

// 2012 is a leap year and 2011 is not, so 29 February passes in the first and is refused in the
// second. Zero as year or month is refused too, although the display helpers accept it as a
// missing part.
TEST_F(ItemDateXMLTest, LocalDatesRefuseDaysThatDoNotExist) {
    EXPECT_TRUE(CBDateText::localDate(2012, 2, 29));
    EXPECT_FALSE(CBDateText::localDate(2011, 2, 29));
    EXPECT_FALSE(CBDateText::localDate(0, 1, 1));
    EXPECT_FALSE(CBDateText::localDate(2011, 0, 1));
    EXPECT_FALSE(CBDateText::localDate(2011, 1, 32));
    std::optional<platform::Date> date = CBDateText::localDate(2011, 7, 4);
    ASSERT_TRUE(date);
    // The date stands for the start of the local day, which is why other tests can add hours to it
    // and stay on that day.
    EXPECT_EQ(platform::formatDate(*date, "yyyy-MM-dd HH:mm"), "2011-07-04 00:00");
}

// The order of the two replacements decides the first case. "a%2523b" contains no "%23", so that
// step changes nothing, and "%25" then becomes "%", giving "a%23b". With "%25" first the result
// would be "a#b". An empty location gives no value instead of an empty text.
TEST_F(ItemDateXMLTest, ImageLocationsAreDecoded) {
    struct Case {
        const char* text;
        std::optional<std::string> decoded;
    } cases[] = {
        {"a%2523b", "a%23b"},  // "%23" is replaced first
        {"cover%23front.jpg", "cover#front.jpg"},
        {"100%25", "100%"},
        {"%23%25%23", "#%#"},
        {"plain/path.jpg", "plain/path.jpg"},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(CBItem::decodeBPString(c.text), c.decoded) << c.text;
}

}  // namespace
}  // namespace trovex
