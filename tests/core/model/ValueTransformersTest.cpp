/*
 * Checks the value transformers that turn stored values into shown text, icons or numbers, and for
 * some of them back again. Tests mostly look a transformer up by class name and compare what it
 * gives with tables of expected results, including null and out-of-range input. Number and date
 * texts depend on the ICU default locale and running times on a user preference, so the fixture
 * pins both before a test and puts the locale back afterwards. The locale-independent text for
 * decimals is tested by calling CBNumberDecimalTransformer's static functions directly.
 */
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unicode/locid.h>

#include "core/model/transformers/CBNumberDecimalTransformer.h"
#include "core/model/transformers/CBValueTransformers.h"
#include "platform/Date.h"
#include "platform/NamedOperations.h"
#include "platform/UserDefaults.h"
#include "platform/ValueTransformer.h"
#include "support/TestFiles.h"

namespace trovex {
namespace {

using platform::Value;
using platform::ValueTransformer;

// Tests may change the default locale and the preferences freely: the locale is restored in
// TearDown, and the next SetUp points the preferences at a new folder.
class ValueTransformersTest : public ::testing::Test {
protected:
    // Registration comes first because ValueTransformer::named finds nothing for an unknown name.
    // The preferences are moved to a temporary folder, so the time format starts unset whatever
    // the machine's user has chosen. The locale in force is saved before en_US replaces it.
    void SetUp() override {
        registerValueTransformers();
        ASSERT_TRUE(platform::UserDefaults::resetStandardForTesting(folder_.path()).ok);
        UErrorCode status = U_ZERO_ERROR;
        savedLocale_ = icu::Locale::getDefault();
        icu::Locale::setDefault(icu::Locale("en_US"), status);
    }
    // ICU's default locale belongs to the whole process, so one left changed would reach the tests
    // that run after this one.
    void TearDown() override {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(savedLocale_, status);
    }

    // A missing name is reported with EXPECT because the ASSERT macros work just in functions that
    // return void.
    static std::shared_ptr<ValueTransformer> make(const char* name) {
        auto transformer = ValueTransformer::named(name);
        EXPECT_NE(transformer, nullptr) << name;
        return transformer;
    }
    // These two keep the tables below short: a row needs a class name and an input, and the lookup
    // by name is exercised along the way.
    static Value forward(const char* name, const Value& v) { return make(name)->transformedValue(v); }
    static Value reverse(const char* name, const Value& v) { return make(name)->reverseTransformedValue(v); }

    testsupport::TemporaryFolder folder_{"trovex-transformers"};
    // A default-constructed ICU locale is the current default, so TearDown restores the right one
    // even if SetUp stops before saving it.
    icu::Locale savedLocale_;
};

// Pins the declared result class and direction of each listed transformer. The declaration is
// tested apart from the results: CBNumberBoolTransformer declares an image, yet further down it
// answers "Yes" and "No". Names are looked up letter for letter, CBRatingStringTranformer
// included, so a changed spelling in the code breaks this table.
TEST_F(ValueTransformersTest, EveryTransformerIsMadeByClassNameWithItsDeclaredDirection) {
    struct Row {
        const char* name;
        ValueTransformer::ResultClass resultClass;
        bool reversible;
    };
    using R = ValueTransformer::ResultClass;
    const std::vector<Row> rows = {
        {"CBDayTransformer", R::Number, false},
        {"CBMonthTransformer", R::Number, false},
        {"CBYearTransformer", R::Number, false},
        {"CBStringNumberTransformer", R::Number, false},
        {"CBRatingStringTranformer", R::Text, false},
        {"CBRatingValueArrayTransformer", R::Array, true},
        {"CBNumberReadItIconTransformer", R::Text, false},
        {"CBNumberSeenItIconTransformer", R::Text, false},
        {"CBNumberCollectionStatusIconTransformer", R::Image, false},
        {"CBNumberCollectionStatusTransformer", R::Text, true},
        {"CBNumberRPMTransformer", R::Text, true},
        {"CBNumberDecimalTransformer", R::Text, false},
        {"CBNumberCurrencyTransformer", R::Text, false},
        {"CBNumberDollarTransformer", R::Text, false},
        {"CBNumberBoolTransformer", R::Image, false},
        {"CBDateShortStringTransformer", R::Text, false},
        {"CBSyncChangeNumberTransformer", R::Image, false},
        {"CBMinutesHoursTransformer", R::Text, false},
        {"CBMinutesHoursTextTransformer", R::Text, false},
        {"CBMinutesSecsTransformer", R::Text, false},
        {"CBNumberColorTransformer", R::Text, true},
    };
    // Guards against a row lost in editing. It does not ask the registry how many there are, so a
    // new transformer needs its row and this number changed by hand.
    ASSERT_EQ(rows.size(), 21u);
    for (const Row& row : rows) {
        auto transformer = ValueTransformer::named(row.name);
        ASSERT_NE(transformer, nullptr) << row.name;
        EXPECT_EQ(transformer->className(), row.name);
        EXPECT_EQ(transformer->transformedValueClass(), row.resultClass) << row.name;
        EXPECT_EQ(transformer->allowsReverseTransformation(), row.reversible) << row.name;
        // Key-value coding reaches them by selector, as bindings do.
        EXPECT_TRUE(transformer->respondsToSelector("transformedValue:")) << row.name;
    }
    // An unknown name gives null rather than an error.
    EXPECT_EQ(ValueTransformer::named("CBNoSuchTransformer"), nullptr);
    EXPECT_EQ(ValueTransformer::named("Object"), nullptr);  // a class, but not a transformer
}

// A text in range comes back unchanged, and anything else becomes null. Days run from 1 to 31,
// months end at 12 and years run from 1 to 9999, with no need for four digits. The number 5 is
// refused as a day although it is in range, because it is not a text.
TEST_F(ValueTransformersTest, DayMonthAndYearPassOnlyTextsInRange) {
    struct Case {
        const char* name;
        Value in;
        bool passes;
    };
    const std::vector<Case> cases = {
        {"CBDayTransformer", Value("31"), true},    {"CBDayTransformer", Value("1"), true},
        {"CBDayTransformer", Value("32"), false},   {"CBDayTransformer", Value("0"), false},
        {"CBDayTransformer", Value(""), false},     {"CBDayTransformer", Value(5), false},
        {"CBDayTransformer", Value(), false},       {"CBDayTransformer", Value("abc"), false},
        {"CBMonthTransformer", Value("12"), true},  {"CBMonthTransformer", Value("13"), false},
        {"CBYearTransformer", Value("1000"), true}, {"CBYearTransformer", Value("9999"), true},
        {"CBYearTransformer", Value("999"), true},  {"CBYearTransformer", Value("1"), true},
        {"CBYearTransformer", Value("0"), false},   {"CBYearTransformer", Value("10000"), false},
    };
    // Passing is checked against the input itself, so a transformer that altered an accepted text
    // would fail too.
    for (const Case& c : cases) {
        Value out = forward(c.name, c.in);
        if (c.passes)
            EXPECT_EQ(out, c.in) << c.name << " " << c.in.description();
        else
            EXPECT_TRUE(out.isNull()) << c.name << " " << c.in.description();
    }
}

// "Yes" and "no" are read in any of the cases tried and become real booleans, which isBool checks
// apart from their truth. Other text is read as a decimal, and a number passes through. A missing
// value becomes 0, not null.
TEST_F(ValueTransformersTest, StringNumberReadsYesNoAndDecimals) {
    const char* n = "CBStringNumberTransformer";
    EXPECT_TRUE(forward(n, Value("Yes")).isBool());
    EXPECT_TRUE(forward(n, Value("Yes")).boolValue());
    EXPECT_TRUE(forward(n, Value("YES")).boolValue());
    EXPECT_TRUE(forward(n, Value("no")).isBool());
    EXPECT_FALSE(forward(n, Value("no")).boolValue());
    EXPECT_DOUBLE_EQ(forward(n, Value("7.5")).doubleValue(), 7.5);
    EXPECT_EQ(forward(n, Value()), Value(0));
    EXPECT_FALSE(forward(n, Value()).isNull());
    EXPECT_DOUBLE_EQ(forward(n, Value(3.25)).doubleValue(), 3.25);
}

// Covers the transformers that swap small numbers for words. Where a table is reversible, both
// directions are checked over its full length, then just past its ends.
TEST_F(ValueTransformersTest, WordTablesMapBothWays) {
    // Only exactly 1 takes the singular: 2 gives "2 Stars" and -1 gives "-1 Stars". A number held
    // as text, such as "3", is read as that number.
    EXPECT_EQ(forward("CBRatingStringTranformer", Value(0)), Value("Not Rated"));
    EXPECT_EQ(forward("CBRatingStringTranformer", Value(1)), Value("1 Star"));
    EXPECT_EQ(forward("CBRatingStringTranformer", Value(2)), Value("2 Stars"));
    EXPECT_EQ(forward("CBRatingStringTranformer", Value(-1)), Value("-1 Stars"));
    EXPECT_EQ(forward("CBRatingStringTranformer", Value("3")), Value("3 Stars"));

    // The position in the list is the stored number, so "In Collection" is 2 both ways. Reordering
    // the words would change the meaning of saved data.
    const std::vector<std::string> statuses = {"Not In Collection", "Wanted", "In Collection", "For Sale", "On Order"};
    for (size_t i = 0; i < statuses.size(); ++i) {
        EXPECT_EQ(forward("CBNumberCollectionStatusTransformer", Value(i)), Value(statuses[i]));
        EXPECT_EQ(reverse("CBNumberCollectionStatusTransformer", Value(statuses[i])), Value(i));
    }
    // With five words the valid numbers are 0 to 4, so 5 and -1 give null. The way back is
    // case-sensitive, hence null for "in collection".
    EXPECT_TRUE(forward("CBNumberCollectionStatusTransformer", Value(5)).isNull());
    EXPECT_TRUE(forward("CBNumberCollectionStatusTransformer", Value(-1)).isNull());
    EXPECT_TRUE(reverse("CBNumberCollectionStatusTransformer", Value("in collection")).isNull());

    // The stored number is again a position, not the speed: 2 stands for "45". A speed missing
    // from the table, such as "16", gives null.
    const std::vector<std::string> speeds = {"N/A", "33", "45", "78"};
    for (size_t i = 0; i < speeds.size(); ++i) {
        EXPECT_EQ(forward("CBNumberRPMTransformer", Value(i)), Value(speeds[i]));
        EXPECT_EQ(reverse("CBNumberRPMTransformer", Value(speeds[i])), Value(i));
    }
    EXPECT_TRUE(forward("CBNumberRPMTransformer", Value(4)).isNull());
    EXPECT_TRUE(reverse("CBNumberRPMTransformer", Value("16")).isNull());

    // Works as a flag: true gives "Black & White", while 0 and a missing value both give "Color".
    // The way back yields the numbers 1 and 0 and needs the exact spelling.
    EXPECT_EQ(forward("CBNumberColorTransformer", Value(true)), Value("Black & White"));
    EXPECT_EQ(forward("CBNumberColorTransformer", Value(0)), Value("Color"));
    EXPECT_EQ(forward("CBNumberColorTransformer", Value()), Value("Color"));
    EXPECT_EQ(reverse("CBNumberColorTransformer", Value("Black & White")), Value(1));
    EXPECT_EQ(reverse("CBNumberColorTransformer", Value("Color")), Value(0));
    EXPECT_TRUE(reverse("CBNumberColorTransformer", Value("Colour")).isNull());

    EXPECT_EQ(forward("CBNumberBoolTransformer", Value(1)), Value("Yes"));
    EXPECT_EQ(forward("CBNumberBoolTransformer", Value(0)), Value("No"));
    // A missing value counts as "No", so this transformer does not answer null going forward in
    // the cases tried.
    EXPECT_EQ(forward("CBNumberBoolTransformer", Value()), Value("No"));

    // Only the reversible tables map names back.
    EXPECT_TRUE(reverse("CBRatingStringTranformer", Value("1 Star")).isNull());
    EXPECT_TRUE(reverse("CBNumberBoolTransformer", Value("Yes")).isNull());
}

// The list mixes an integer, a text and a fraction to show that the archive keeps the kind of each
// element. Bytes that are not such an archive, and values that are not data at all, give null
// instead of an error.
TEST_F(ValueTransformersTest, RatingArrayRoundTripsThroughItsArchive) {
    Value list = Value::array({Value(3), Value("four"), Value(2.5)});
    Value archive = forward("CBRatingValueArrayTransformer", list);
    ASSERT_TRUE(archive.isData());
    EXPECT_EQ(reverse("CBRatingValueArrayTransformer", archive), list);
    EXPECT_TRUE(reverse("CBRatingValueArrayTransformer", Value(platform::Bytes{'x', 'y'})).isNull());
    EXPECT_TRUE(reverse("CBRatingValueArrayTransformer", Value("not data")).isNull());
}

// An icon is returned as the path of a file, and the tests check that the file exists. They
// therefore need the resource images to be reachable when they run, and a renamed image fails
// here.
TEST_F(ValueTransformersTest, IconsAreImagesOfTheResourcesOrNothing) {
    for (int status = 0; status <= 4; ++status) {
        Value icon = forward("CBNumberCollectionStatusIconTransformer", Value(status));
        ASSERT_TRUE(icon.isString()) << status;
        EXPECT_TRUE(std::filesystem::is_regular_file(icon.string())) << icon.string();
        EXPECT_EQ(std::filesystem::path(icon.string()).filename(), "icon_status_" + std::to_string(status) + ".png");
    }
    EXPECT_TRUE(forward("CBNumberCollectionStatusIconTransformer", Value(5)).isNull());

    // Change numbers start at 1 while the array starts at 0, hence change - 1 below: 2 picks
    // icon_changes_update.png. The neighbours 0 and 4 have no icon.
    const char* changes[] = {"icon_changes_add.png", "icon_changes_update.png", "icon_changes_delete.png"};
    for (int change = 1; change <= 3; ++change) {
        Value icon = forward("CBSyncChangeNumberTransformer", Value(change));
        ASSERT_TRUE(icon.isString());
        EXPECT_EQ(std::filesystem::path(icon.string()).filename(), changes[change - 1]);
        EXPECT_TRUE(std::filesystem::is_regular_file(icon.string()));
    }
    EXPECT_TRUE(forward("CBSyncChangeNumberTransformer", Value(0)).isNull());
    EXPECT_TRUE(forward("CBSyncChangeNumberTransformer", Value(4)).isNull());

    // Exactly 1 shows the icon. 0 and 2 both give null, so these do not treat any non-zero number
    // as yes.
    for (const char* name : {"CBNumberReadItIconTransformer", "CBNumberSeenItIconTransformer"}) {
        Value icon = forward(name, Value(1));
        ASSERT_TRUE(icon.isString()) << name;
        EXPECT_TRUE(std::filesystem::is_regular_file(icon.string()));
        EXPECT_TRUE(forward(name, Value(0)).isNull());
        EXPECT_TRUE(forward(name, Value(2)).isNull());
    }
}

// Zero, negative and missing amounts give null instead of a formatted "0" or "$0.00". Positive
// ones get the grouping and decimals of the locale, so 1234.5 becomes "1,234.5" under en_US.
TEST_F(ValueTransformersTest, AmountsShowOnlyWhenPositive) {
    EXPECT_EQ(forward("CBNumberDecimalTransformer", Value(1234.5)), Value("1,234.5"));
    EXPECT_EQ(forward("CBNumberCurrencyTransformer", Value(12.5)), Value("$12.50"));
    EXPECT_EQ(forward("CBNumberDollarTransformer", Value(1234.5)), Value("$1,234.50"));
    for (const char* name :
         {"CBNumberDecimalTransformer", "CBNumberCurrencyTransformer", "CBNumberDollarTransformer"}) {
        EXPECT_TRUE(forward(name, Value(0)).isNull()) << name;
        EXPECT_TRUE(forward(name, Value(-3)).isNull()) << name;
        EXPECT_TRUE(forward(name, Value()).isNull()) << name;
    }

    // The same transformers have already formatted amounts under en_US, so a number format kept
    // from those calls would fail here. The locale has to be looked up when the value is
    // transformed.
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale("de_DE"), status);
    EXPECT_EQ(forward("CBNumberDecimalTransformer", Value(1234.5)), Value("1.234,5"));
    // The amount and the euro sign are searched for separately, which leaves the kind of space
    // between them open.
    Value euros = forward("CBNumberCurrencyTransformer", Value(12.5));
    ASSERT_TRUE(euros.isString());
    EXPECT_NE(euros.string().find("12,50"), std::string::npos) << euros.string();
    EXPECT_NE(euros.string().find("€"), std::string::npos) << euros.string();
    // The dollar transformer ignores the user's locale.
    EXPECT_EQ(forward("CBNumberDollarTransformer", Value(1234.5)), Value("$1,234.50"));
}

TEST_F(ValueTransformersTest, InternalDecimalTextIsTheSameInEveryLocale) {
    for (const char* locale : {"en_US", "de_DE", "fr_FR"}) {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale(locale), status);
        EXPECT_EQ(CBNumberDecimalTransformer::numberToInternalString(Value(1234.5)), "1234.5") << locale;
        std::optional<Value> back = CBNumberDecimalTransformer::internalStringToNumber("1234.5");
        ASSERT_TRUE(back) << locale;
        EXPECT_DOUBLE_EQ(back->doubleValue(), 1234.5) << locale;
    }
    EXPECT_EQ(CBNumberDecimalTransformer::numberToInternalString(Value(1234567)), "1234567");
    // Reading is more lenient than writing and accepts grouping commas. value_or turns a missing
    // result into a null value, so a failed parse shows up as a mismatch instead of reading an
    // empty optional.
    EXPECT_EQ(CBNumberDecimalTransformer::internalStringToNumber("1,234.5").value_or(Value()), Value(1234.5));
    // Empty, missing and non-numeric text give no number. The whole text has to be numeric:
    // "12abc" is refused, not read as 12.
    EXPECT_FALSE(CBNumberDecimalTransformer::internalStringToNumber(""));
    EXPECT_FALSE(CBNumberDecimalTransformer::internalStringToNumber(std::nullopt));
    EXPECT_FALSE(CBNumberDecimalTransformer::internalStringToNumber("abc"));
    EXPECT_FALSE(CBNumberDecimalTransformer::internalStringToNumber("12abc"));
}

// The storage text must not share the rule of the shown text, where zero and negative amounts
// become null. Whole values lose their fraction, so 0 and 0.0 are both written "0".
TEST_F(ValueTransformersTest, InternalDecimalTextKeepsZeroAndNegativeValues) {
    // A user-defined decimal of 0 or -2.5 is a value, not an absence: both must survive a save.
    EXPECT_EQ(CBNumberDecimalTransformer::numberToInternalString(Value(0)), "0");
    EXPECT_EQ(CBNumberDecimalTransformer::numberToInternalString(Value(0.0)), "0");
    EXPECT_EQ(CBNumberDecimalTransformer::numberToInternalString(Value(-2.5)), "-2.5");
    EXPECT_EQ(CBNumberDecimalTransformer::numberToInternalString(Value(-1234.5)), "-1234.5");
    EXPECT_EQ(CBNumberDecimalTransformer::internalStringToNumber("-2.5").value_or(Value()), Value(-2.5));
    EXPECT_EQ(CBNumberDecimalTransformer::internalStringToNumber("0").value_or(Value()), Value(0));
    // No text is made for a missing value, for a text even if it reads as a number, or for
    // infinity.
    EXPECT_FALSE(CBNumberDecimalTransformer::numberToInternalString(Value()));
    EXPECT_FALSE(CBNumberDecimalTransformer::numberToInternalString(Value("12")));
    EXPECT_FALSE(CBNumberDecimalTransformer::numberToInternalString(Value(std::numeric_limits<double>::infinity())));
}

// With no preference set, or with 1, times are shown in minutes; 2 switches to hours and minutes.
// The preference changes in mid-test, so it has to be read on each call rather than remembered.
TEST_F(ValueTransformersTest, RunningTimesFollowTheTimeFormatPreference) {
    auto& defaults = platform::UserDefaults::standard();
    EXPECT_EQ(forward("CBMinutesHoursTransformer", Value(65)), Value("65 mins"));
    EXPECT_EQ(forward("CBMinutesHoursTextTransformer", Value(65)), Value("65 mins"));
    // 65 minutes are 1 hour and 5 minutes, with the minutes padded to two digits: "1:05". Under an
    // hour the 0 stays, as in "0:59", and a number held as text works too: "125" is 2 × 60 + 5, or
    // "2:05".
    defaults.setObject(Value(2), "kPreferencesTimeFormatHoursMins");
    EXPECT_EQ(forward("CBMinutesHoursTransformer", Value(65)), Value("1:05"));
    EXPECT_EQ(forward("CBMinutesHoursTextTransformer", Value(65)), Value("1 hr 05 min."));
    EXPECT_EQ(forward("CBMinutesHoursTransformer", Value(59)), Value("0:59"));
    EXPECT_EQ(forward("CBMinutesHoursTransformer", Value("125")), Value("2:05"));
    defaults.setObject(Value(1), "kPreferencesTimeFormatHoursMins");
    EXPECT_EQ(forward("CBMinutesHoursTransformer", Value(65)), Value("65 mins"));
    for (const char* name : {"CBMinutesHoursTransformer", "CBMinutesHoursTextTransformer", "CBMinutesSecsTransformer"})
        EXPECT_EQ(forward(name, Value()), Value("")) << name;
    // Here the input is seconds, so 65 is 1 minute and 5 seconds. Minutes are not carried into
    // hours, which is why 3600 gives "60:00".
    EXPECT_EQ(forward("CBMinutesSecsTransformer", Value(65)), Value("1:05"));
    EXPECT_EQ(forward("CBMinutesSecsTransformer", Value(3600)), Value("60:00"));
}

// A missing date gives empty text, while a value that is not a date gives null. The English month
// name relies on the en_US locale set by the fixture.
TEST_F(ValueTransformersTest, DatesShowTheirLongDateOnly) {
    const char* n = "CBDateShortStringTransformer";
    EXPECT_EQ(forward(n, Value()), Value(""));
    // Noon UTC keeps the calendar day the same in every time zone a test machine is likely to use.
    Value text = forward(n, Value(platform::Date(1709294400)));  // 2024-03-01 12:00 UTC
    ASSERT_TRUE(text.isString());
    // The parts are searched for so that the exact layout of ICU's long date stays open. The
    // absence of a colon is what shows that no time of day was added.
    EXPECT_NE(text.string().find("March"), std::string::npos) << text.string();
    EXPECT_NE(text.string().find("2024"), std::string::npos) << text.string();
    EXPECT_EQ(text.string().find(":"), std::string::npos) << text.string();
    EXPECT_TRUE(forward(n, Value("2024")).isNull());
}

}  // namespace
}  // namespace trovex
