/*
 * Pins the text that the XML export helpers write for numbers, yes/no flags, prices, currency
 * amounts, strings and tags. The checks compare complete output strings, so a change in digits,
 * escaping or the self-closing form shows up; one reads the number text back instead. They share
 * no state apart from ICU's process-wide default locale, which the currency test switches and puts
 * back at its end.
 */
#include "core/model/XMLExport.h"

#include <gtest/gtest.h>

#include <unicode/locid.h>

#include <string>

#include "platform/Value.h"

using namespace trovex;
using namespace trovex::XMLExport;

TEST(XMLExport, NumberFormatters) {
    EXPECT_EQ(toXML(42, "index"), "<index>42</index>");
    EXPECT_EQ(toXML(0, "index"), "<index>0</index>");
    EXPECT_EQ(toXML(int64_t{-9000000000}, "n"), "<n>-9000000000</n>");
    EXPECT_EQ(toXML(12.5, "rating"), "<rating>12.5</rating>");
    EXPECT_EQ(toXML(3.0, "rating"), "<rating>3</rating>");
    // Whole values stored as floating point still read as plain digits.
    EXPECT_EQ(toXML(1000000.0, "price"), "<price>1000000</price>");
    EXPECT_EQ(toXML(-2e20, "n"), "<n>-200000000000000000000</n>");
    // The digits themselves are left open here; what counts is that the text reads back as the
    // same double.
    EXPECT_EQ(platform::doubleFromText(Number(2.5e-7).text()), 2.5e-7);

    EXPECT_EQ(toXMLYesNo(1, "seen"), "<seen>Yes</seen>");
    EXPECT_EQ(toXMLYesNo(0, "seen"), "<seen>No</seen>");
    EXPECT_EQ(toXMLYesNo(true, "seen"), "<seen>Yes</seen>");
    EXPECT_EQ(toXMLYesNoWithBool(2, "seenit"), "<seenit boolvalue=\"2\">Yes</seenit>");
    EXPECT_EQ(toXMLYesNoWithBool(0, "istvseries"), "<istvseries boolvalue=\"0\">No</istvseries>");

    // Zero, whole or floating, gives an empty element and not 0.00.
    EXPECT_EQ(toXMLDecimal(0, "price"), "<price/>");
    EXPECT_EQ(toXMLDecimal(0.0, "price"), "<price/>");
    EXPECT_EQ(toXMLDecimal(12.5, "price"), "<price>12.50</price>");
    EXPECT_EQ(toXMLDecimal(7, "price"), "<price>7.00</price>");
    // -0.125 is exact in binary, so this is a true tie between -0.12 and -0.13, and the even last
    // digit wins.
    EXPECT_EQ(toXMLDecimal(-0.125, "price"), "<price>-0.12</price>");
}

TEST(XMLExport, CurrencyUsesTheCurrentLocale) {
    icu::Locale saved = icu::Locale::getDefault();
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale("en_US"), status);
    EXPECT_EQ(toXMLCurrency(0, "value"), "<value/>");
    EXPECT_EQ(toXMLCurrency(12.5, "value"), "<value>$12.50</value>");
    icu::Locale::setDefault(icu::Locale("de_DE"), status);
    // The escaped bytes are UTF-8 for a no-break space (C2 A0) and the euro sign (E2 82 AC).
    EXPECT_EQ(toXMLCurrency(1234.5, "value"), "<value>1.234,50\xC2\xA0\xE2\x82\xAC</value>");
    icu::Locale::setDefault(saved, status);
}

TEST(XMLExport, StringFormattersAndTags) {
    EXPECT_EQ(toXML("", "title"), "<title/>");
    EXPECT_EQ(toXML(std::string("Tom & Jerry?"), "title"), "<title>Tom &amp; Jerry&#63;</title>");
    EXPECT_EQ(toXML(std::string_view("it's"), "title"), "<title>it's</title>");
    EXPECT_EQ(xmlStartTag("movie"), "<movie>");
    EXPECT_EQ(xmlStartTag("movie", {}), "<movie>");
    EXPECT_EQ(xmlStartTag("movie", {{"id", "1"}, {"note", "a&\"b"}}), "<movie id=\"1\" note=\"a&amp;&quot;b\">");
    // Values escaped already (as the callers escape captions) are written as they are.
    EXPECT_EQ(xmlStartTag("field", {{"name", "Tom &amp; &quot;Jerry&quot; &lt;3 &#63; &#x1F3AC;"}}),
              "<field name=\"Tom &amp; &quot;Jerry&quot; &lt;3 &#63; &#x1F3AC;\">");
    EXPECT_EQ(xmlEndTag("movie"), "</movie>");
}
