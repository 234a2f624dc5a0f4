/*
 * Pins down the predicate language: parsing a format with its arguments, evaluating it against
 * dictionaries and objects, and printing it again. The helpers parsed() and eval() carry a format
 * through parse and evaluate, and table-driven tests supply pairs of matching and rejected data.
 * Objects are reached by key path, so dictionaries can stand in for stored objects in the tables.
 * Text comparison is checked together with TextFolding, whose forms underlie the case and
 * diacritic options. The remaining tests cover malformed input, nesting depth, integer limits and
 * exact comparison of integers with reals.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <limits>

#include "platform/NamedOperations.h"
#include "platform/Predicate.h"
#include "platform/TextFolding.h"

namespace trovex::platform {
namespace {

using D = Value::Dictionary;
using A = Value::Array;

// These two give nested braces a definite type; a bare initializer list could be taken as either a
// dictionary or an array.
Value dict(D d) { return Value(std::move(d)); }
Value list(A a) { return Value(std::move(a)); }

// A failed parse is recorded as a test failure and replaced by the false predicate, so the caller
// can go on evaluating without touching an empty optional.
Predicate parsed(std::string_view format, const std::vector<Value>& args = {}) {
    std::string error;
    auto p = Predicate::parse(format, args, &error);
    EXPECT_TRUE(p.has_value()) << format << ": " << error;
    return p ? *p : Predicate::falsePredicate();
}

bool eval(std::string_view format, const std::vector<Value>& args, const Value& object) {
    return parsed(format, args).evaluate(object);
}

// A collection: compared by identity, as "(collection = %@)" compares an item's to-one with the chosen one.
class Collection : public Object {};

// An item reached through registered getters and a computed key, as stored objects answer.
class Item : public Object {
    TROVEX_CLASS_INFO
public:
    std::string title;
    // Starts as an empty list and not as null, so an item without crew answers an aggregate with
    // no elements.
    Value crew = Value::emptyArray();
    // Answers keys that have no registered getter. "The Road" gives 8 for titleLength; size()
    // counts bytes, so accented letters would count for more than one.
    Value valueForUndefinedKey(std::string_view key) const override {
        if (key == "titleLength") return Value(static_cast<int64_t>(title.size()));
        return Value();
    }
};

const ClassInfo& Item::staticClassInfo() {
    static const ClassInfo& info = ClassInfo::define("PredicateTestItem", &Object::staticClassInfo(), [](ClassInfo& c) {
        c.factory<Item>();
        // The keys are capitalised unlike the fields; predicates have to use the registered
        // spelling.
        c.getter("Title", [](const Item& i) { return i.title; });
        c.getter("Crew", [](const Item& i) { return i.crew; });
    });
    return info;
}

// A format with its arguments, one object it must accept and one it must reject; the second guards
// against a predicate that is simply always true.
struct Row {
    std::string format;
    std::vector<Value> args;
    Value matching;
    Value other;
};

// Every predicate the collection, movie and registry layers quote, on a matching and a non-matching object.
TEST(Predicate, QuotedModelPredicatesMatchAndReject) {
    auto c1 = std::make_shared<Collection>();
    auto c2 = std::make_shared<Collection>();
    // Three near neighbours: the plural shows that LIKE and == take the whole text, and the
    // lower-case one shows that = without options distinguishes case.
    Value road = dict({{"Delegate", dict({{"DisplayName", "The Road"}})}});
    Value roads = dict({{"Delegate", dict({{"DisplayName", "The Roads"}})}});
    Value lowerRoad = dict({{"Delegate", dict({{"DisplayName", "the road"}})}});
    // Builds a movie whose Crew is a list of dictionaries, so the path Crew.RoleID yields a list:
    // crew({2, 1}) gives 2 and 1.
    auto crew = [](std::vector<int> roles) {
        A a;
        for (int r : roles) a.push_back(dict({{"RoleID", r}}));
        return dict({{"Crew", list(a)}});
    };

    // Some rows fix less obvious rules. The number 2 does not equal the text "2", but 1 equals
    // 1.0. ALL holds for an empty list and for a missing key. Discs whose StorageDevice is absent
    // or null do not add to @count, so two such discs still count as 0. An empty DisplayName is
    // not nil.
    std::vector<Row> rows = {
        {"(collection = %@)", {c1}, dict({{"collection", c1}}), dict({{"collection", c2}})},
        {"Delegate.DisplayName LIKE[c] %@", {"THE ROAD"}, road, roads},
        {"%K = %@", {"Delegate.DisplayName", "The Road"}, road, lowerRoad},
        {"Delegate.%K = %@", {"DisplayName", "The Road"}, road, lowerRoad},
        {"Delegate.DisplayName == %@", {"The Road"}, road, roads},
        {"Delegate.DisplayName == %@ AND FieldMetaKey = %@",
         {"Red", "UDF1"},
         dict({{"Delegate", dict({{"DisplayName", "Red"}})}, {"FieldMetaKey", "UDF1"}}),
         dict({{"Delegate", dict({{"DisplayName", "Red"}})}, {"FieldMetaKey", "UDF2"}})},
        {"connectHash contains[cd] %@",
         {"ABC"},
         dict({{"connectHash", "x\u00e5BCx"}}),
         dict({{"connectHash", "xabxcx"}})},
        {"SearchString.SearchString CONTAINS[cd] %@",
         {"CAFE"},
         dict({{"SearchString", dict({{"SearchString", "Le Caf\u00e9 Noir"}})}}),
         dict({{"SearchString", dict({{"SearchString", "Le Cabaret"}})}})},
        {"Loaner.ItemDelegate.UniqueID = %d",
         {42},
         dict({{"Loaner", dict({{"ItemDelegate", dict({{"UniqueID", 42}})}})}}),
         dict({{"Loaner", dict({{"ItemDelegate", dict({{"UniqueID", 43}})}})}})},
        {"MetaKey = %@", {"UDF1"}, dict({{"MetaKey", "UDF1"}}), dict({{"MetaKey", "udf1"}})},
        {"FieldMetaKey = %@", {"UDF1"}, dict({{"FieldMetaKey", "UDF1"}}), dict({})},
        {"ItemDelegate.UniqueID = %ld AND FieldMetaKey=%@",
         {7, "UDF1"},
         dict({{"ItemDelegate", dict({{"UniqueID", 7}})}, {"FieldMetaKey", "UDF1"}}),
         dict({{"ItemDelegate", dict({{"UniqueID", 8}})}, {"FieldMetaKey", "UDF1"}})},
        {"connectHash = %@", {"abc"}, dict({{"connectHash", "abc"}}), dict({{"connectHash", "ABC"}})},
        {"Rank == %i", {2}, dict({{"Rank", 2}}), dict({{"Rank", 3}})},
        {"DisplayName != nil", {}, dict({{"DisplayName", ""}}), dict({})},
        {"theSortName != nil", {}, dict({{"theSortName", "Road, The"}}), dict({{"theSortName", nullptr}})},
        {"URL != nil", {}, dict({{"URL", "http://x"}}), dict({})},
        {"TypeID == %d", {2}, dict({{"TypeID", 2}}), dict({{"TypeID", "2"}})},
        {"TypeID == %i OR TypeID == %i", {2, 9}, dict({{"TypeID", 9}}), dict({{"TypeID", 3}})},
        {"RoleID == %d", {1}, dict({{"RoleID", 1.0}}), dict({{"RoleID", 2}})},
        {"FieldName = %@", {"Shelf"}, dict({{"FieldName", "Shelf"}}), dict({{"FieldName", "Shelf "}})},
        {"UniqueID = %i", {5}, dict({{"UniqueID", 5}}), dict({{"UniqueID", 6}})},
        {"FieldName = %@ AND FieldTypeString = %@ AND TableViewTypes = %@",
         {"Shelf", "text", 3},
         dict({{"FieldName", "Shelf"}, {"FieldTypeString", "text"}, {"TableViewTypes", 3}}),
         dict({{"FieldName", "Shelf"}, {"FieldTypeString", "text"}, {"TableViewTypes", 1}})},
        {"%K contains [cd]%@", {"Title", "ROAD"}, dict({{"Title", "The R\u00f4ad"}}), dict({{"Title", "The Rod"}})},
        {"%K == %@ or %K == %i", {"UPC", "0123", "UPC", 123}, dict({{"UPC", "0123"}}), dict({{"UPC", "123"}})},
        {"%K == %@ or %K == %i", {"UPC", "0123", "UPC", 123}, dict({{"UPC", 123}}), dict({{"UPC", 124}})},
        {"ANY Crew.RoleID == 1", {}, crew({2, 1}), crew({2, 3})},
        {"ALL Crew.RoleID != 1", {}, crew({}), crew({2, 1})},
        {"ALL Crew.RoleID != 1", {}, dict({}), crew({1})},
        {"Discs.StorageDevice.@count == 0",
         {},
         dict({{"Discs", list({dict({}), dict({{"StorageDevice", nullptr}})})}}),
         dict({{"Discs", list({dict({{"StorageDevice", dict({{"Name", "Shelf"}})}})})}})},
    };
    for (int role = 1; role <= 7; ++role) {
        std::string r = std::to_string(role);
        // Picks a neighbouring role that differs from the tested one, with 7 wrapping round to 1.
        // For role 3, the crew {4, 3} satisfies ANY == 3 and {4} does not; for ALL != 3 it is the
        // other way round.
        int other = role == 7 ? 1 : role + 1;
        rows.push_back({"ANY Crew.RoleID == " + r, {}, crew({other, role}), crew({other})});
        rows.push_back({"ALL Crew.RoleID != " + r, {}, crew({other}), crew({role, other})});
    }
    // An empty list counts 0, while a list with one entry must be rejected.
    for (const char* key : {"Genres", "Casts", "AudioTracks", "Extras", "Features", "Formats", "Regions",
                            "ScreenRatios", "Studios", "Subtitles", "Tags"}) {
        rows.push_back({std::string(key) + ".@count == 0",
                        {},
                        dict({{key, list({})}}),
                        dict({{key, list({dict({{"DisplayName", "x"}})})}})});
    }
    for (const char* key :
         {"AudienceRating", "Boxset",   "Condition", "Country", "Distributor", "Edition",      "ReleaseYear",
          "Language",       "LastLoan", "Location",  "Owner",   "Packaging",   "PurchaseYear", "MovieReleaseYear",
          "Series",         "Store",    "TapeLabel", "Title",   "ViewingYear", "SeenIt",       "isTVSeries"}) {
        // The rejected object holds 0, which shows that a zero is a value and is not taken for
        // nil.
        rows.push_back({std::string(key) + " == nil", {}, dict({}), dict({{key, 0}})});
    }

    for (const Row& row : rows) {
        // Adds the format to any failure message below, as the rows share the same lines of code.
        SCOPED_TRACE(row.format);
        Predicate p = parsed(row.format, row.args);
        EXPECT_TRUE(p.evaluate(row.matching)) << row.matching.description();
        EXPECT_FALSE(p.evaluate(row.other)) << row.other.description();
    }
}

// Every complete predicate text the program quotes parses (arguments made up per token).
TEST(Predicate, EveryQuotedFormatParses) {
    const char* formats[] = {
        "%@ != nil",
        "%K = %@",
        "%K == %@ or %K == %i",
        "%K contains [cd]%@",
        "%K MATCHES[cd] %@",
        "%K.ItemDelegate.UniqueID == %ld",
        "(collection = %@)",
        "(CollectionStatus == %ld)",
        "(CollectionStatus == 1 OR CollectionStatus == 4)",
        "(dynamicFirstLetter CONTAINS %@) OR (dynamicFirstLetter CONTAINS %@)",
        "(dynamicFirstLetter MATCHES %@)",
        " (KWOID != nil AND KWOID != '' AND KWOID != '0' AND KWOID != '-999') OR (KwoMediaID != nil AND "
        "KwoMediaID != '' AND KwoMediaID != '0') ",
        " (KwoMediaID == nil OR KwoMediaID == '' OR KwoMediaID == '0') AND (KWOID == nil OR KWOID == '' OR "
        "KWOID == '0' OR KWOID == '-999')",
        "CollectionStatus != 0",
        "Delegate.DisplayName  CONTAINS[c] %@",
        "Delegate.DisplayName contains[c] %@",
        "DisplayNameOrFirstLastName  CONTAINS[c] %@",
        "isChecked = YES",
        "isChecked == YES",
        "ItemDelegate.UniqueID IN %@",
        "KWOID = %@ AND (KwoMediaID = \"0\" OR KwoMediaID = \"-1\")",
        "quickSearchNrCollectiblesInCurrentCollection > 0",
        "ReturnDate <> nil",
        "ReturnDate = nil",
        "Title = %@ OR (UPC <> \"\" AND UPC = %@)",
        "Title contains[cd] %@",
        "used = 0",
        "(Title CONTAINS[cd] %@ OR Note CONTAINS[cd] %@ OR Loaner.Email CONTAINS[cd] %@ OR "
        "Loaner.Delegate.DisplayName CONTAINS[cd] %@ ) AND ReturnDate <> nil",
    };
    for (const char* format : formats) {
        std::vector<Value> args;
        std::string f = format;
        // Supplies one argument per percent sign, chosen by the character after it: a key for %K,
        // text for %@ and the number 1 for the rest, such as %ld. The formats are only parsed
        // here, so an argument need not suit its operator when evaluated. Searching again from i +
        // 1 moves past the sign just handled.
        for (size_t i = f.find('%'); i != std::string::npos; i = f.find('%', i + 1)) {
            char c = f[i + 1];
            args.push_back(c == 'K' ? Value("Title") : c == '@' ? Value("x") : Value(1));
        }
        std::string error;
        EXPECT_TRUE(Predicate::parse(format, args, &error).has_value()) << format << ": " << error;
    }
}

TEST(Predicate, ProgramPredicatesFromOtherLayers) {
    // Link state: nil, empty and "0" are all "not linked".
    Predicate unlinked = parsed("KWOID == nil OR KWOID == '' OR KWOID == '0'");
    // A missing key reads as nil, so the first term alone decides this case.
    EXPECT_TRUE(unlinked.evaluate(dict({})));
    EXPECT_TRUE(unlinked.evaluate(dict({{"KWOID", ""}})));
    EXPECT_TRUE(unlinked.evaluate(dict({{"KWOID", "0"}})));
    EXPECT_FALSE(unlinked.evaluate(dict({{"KWOID", "1234"}})));

    // Alphabet bar "#": a single non-letter, or a non-letter after a ";".
    Predicate hash = parsed("(dynamicFirstLetter MATCHES %@)", {"[^a-zA-Z]|.*;[^a-zA-Z].*"});
    // "9" fits the first alternative, one character that is no letter, and "T;1" below fits the
    // second.
    EXPECT_TRUE(hash.evaluate(dict({{"dynamicFirstLetter", "9"}})));
    EXPECT_TRUE(hash.evaluate(dict({{"dynamicFirstLetter", "T;1"}})));
    EXPECT_FALSE(hash.evaluate(dict({{"dynamicFirstLetter", "T"}})));
    EXPECT_FALSE(hash.evaluate(dict({{"dynamicFirstLetter", "12"}})));  // whole text must match
    // A missing key gives no text to match, and the result is false without an error.
    EXPECT_FALSE(hash.evaluate(dict({})));

    // Option-less CONTAINS distinguishes case, hence the two terms.
    Predicate letter = parsed("(dynamicFirstLetter CONTAINS %@) OR (dynamicFirstLetter CONTAINS %@)", {"t", "T"});
    EXPECT_TRUE(letter.evaluate(dict({{"dynamicFirstLetter", "T"}})));
    // The lower-case term alone misses "T", which is why the predicate above needs both.
    EXPECT_FALSE(parsed("dynamicFirstLetter CONTAINS %@", {"t"}).evaluate(dict({{"dynamicFirstLetter", "T"}})));

    // Popup word search: the word must start a word of the field, case and diacritics ignored.
    Predicate word = parsed("%K MATCHES[cd] %@", {"outlineTitle", ".*\\bete.*"});
    // Folding turns the text into "l'ete meurtrier", where a word begins after the apostrophe. In
    // "Comete" the letters ete follow an m, so there is no word boundary and the pattern fails.
    EXPECT_TRUE(word.evaluate(dict({{"outlineTitle", "L'\u00c9t\u00e9 meurtrier"}})));
    EXPECT_FALSE(word.evaluate(dict({{"outlineTitle", "Comete"}})));

    // Loan search: the halves joined into one text.
    Predicate loans = parsed(
        "(Title CONTAINS[cd] %@ OR Note CONTAINS[cd] %@ OR Loaner.Email CONTAINS[cd] %@ OR "
        "Loaner.Delegate.DisplayName CONTAINS[cd] %@ ) AND ReturnDate = nil",
        {"ann", "ann", "ann", "ann"});
    // Without a ReturnDate the loan is open, and "Anne" contains "ann" through the last of the
    // four terms. The missing Note and Email are nil and do no harm.
    Value open = dict({{"Title", "X"}, {"Loaner", dict({{"Delegate", dict({{"DisplayName", "Anne"}})}})}});
    // "Hannah" contains "ann" too, so this loan is turned down by its return date alone. That
    // works because the parentheses keep the OR terms together before the AND.
    Value returned = dict({{"Title", "Hannah"}, {"ReturnDate", Value(Date(1000.0))}});
    EXPECT_TRUE(loans.evaluate(open));
    EXPECT_FALSE(loans.evaluate(returned));

    // The test UPC <> "" keeps an empty search code from matching each item that has no code: with
    // "" as the argument, the item titled "Other" must be rejected.
    Predicate equivalent = parsed("Title = %@ OR (UPC <> \"\" AND UPC = %@)", {"Heat", ""});
    EXPECT_TRUE(equivalent.evaluate(dict({{"Title", "Heat"}, {"UPC", ""}})));
    EXPECT_FALSE(equivalent.evaluate(dict({{"Title", "Other"}, {"UPC", ""}})));

    // The right side is a list given as one argument, and IN asks whether the value equals one of
    // its elements.
    Predicate ids = parsed("ItemDelegate.UniqueID IN %@", {list({3, 5, 8})});
    EXPECT_TRUE(ids.evaluate(dict({{"ItemDelegate", dict({{"UniqueID", 5}})}})));
    EXPECT_FALSE(ids.evaluate(dict({{"ItemDelegate", dict({{"UniqueID", 4}})}})));
    EXPECT_TRUE(parsed("isChecked = YES").evaluate(dict({{"isChecked", true}})));
    // YES equals the integer 1 as well as a true boolean.
    EXPECT_TRUE(parsed("isChecked == YES").evaluate(dict({{"isChecked", 1}})));
    EXPECT_FALSE(parsed("isChecked == YES").evaluate(dict({{"isChecked", false}})));
}

TEST(Predicate, LikeWildcardsAndBackslashEscapes) {
    // The pattern is passed as an argument, so it skips the unescaping of quoted literals in the
    // format and only LIKE interprets its backslashes. In the C++ source each backslash is
    // doubled: "Who\\?" is the pattern Who\?.
    auto like = [](const char* pattern, const char* text, const char* op = "LIKE") {
        return eval(std::string("name ") + op + " %@", {pattern}, dict({{"name", text}}));
    };
    EXPECT_TRUE(like("T*d", "The Road"));
    // ? stands for the h and * for the rest. Without the star, in the next line, the pattern
    // covers three characters and the whole text does not fit.
    EXPECT_TRUE(like("T?e*", "The Road"));
    EXPECT_FALSE(like("T?e", "The Road"));
    EXPECT_TRUE(like("*", ""));
    EXPECT_FALSE(like("?", ""));
    // The first star has to leave a b for the pattern and the second has to run on to the final c;
    // the next text has no such c and fails.
    EXPECT_TRUE(like("a*b*c", "aXbYbZc"));
    EXPECT_FALSE(like("a*b*c", "aXbYbZ"));
    // ? is one character, not one byte.
    EXPECT_TRUE(like("caf?", "caf\u00e9"));
    // A backslash makes the next character literal.
    EXPECT_TRUE(like("Who\\?", "Who?"));
    EXPECT_FALSE(like("Who\\?", "Whom"));
    EXPECT_TRUE(like("a\\*b", "a*b"));
    EXPECT_FALSE(like("a\\*b", "axxb"));
    // The pattern holds two backslashes, the first making the second literal, so it fits a text
    // with exactly one.
    EXPECT_TRUE(like("C:\\\\x", "C:\\x"));
    EXPECT_FALSE(like("C:\\\\x", "C:x"));
    // Case and diacritics.
    EXPECT_FALSE(like("the road", "The Road"));
    EXPECT_TRUE(like("the road", "The Road", "LIKE[c]"));
    // Needs both options: c brings CAFE to lower case and d removes the accent. With c alone, in
    // the next line, the accented letter still differs.
    EXPECT_TRUE(like("CAFE*", "caf\u00e9 noir", "LIKE[cd]"));
    EXPECT_FALSE(like("CAFE*", "caf\u00e9 noir", "LIKE[c]"));
    // Without wildcards LIKE is whole-text equality under the same folding and decoding.
    EXPECT_TRUE(like("CAF\u00c9", "caf\u00e9", "LIKE[c]"));
    // Full case folding turns the German sharp s into ss, so texts of different length can be
    // equal.
    EXPECT_TRUE(like("STRASSE", "Stra\u00dfe", "LIKE[c]"));
    EXPECT_FALSE(like("the", "the road", "LIKE[c]"));
    EXPECT_FALSE(like("the road", "the", "LIKE[c]"));
    // Invalid bytes read as U+FFFD on both sides.
    EXPECT_TRUE(like("a\xff", "a\xfe"));
    // The pattern holds U+FFFD itself in UTF-8, and the text ends in a lead byte with nothing
    // after it, which is read as the same character.
    EXPECT_TRUE(like("a\xef\xbf\xbd", "a\xc3"));
    EXPECT_FALSE(like("a\xff", "ab"));
    // A pattern from a key path works too.
    EXPECT_TRUE(eval("name LIKE pattern", {}, dict({{"name", "abc"}, {"pattern", "a?c"}})));
    // A null pattern matches nothing and raises no error.
    EXPECT_FALSE(eval("name LIKE %@", {Value()}, dict({{"name", "abc"}})));
}

// A comparison of the text v with one argument, and whether it holds.
struct TextCase {
    const char* format;
    const char* value;
    const char* argument;
    bool expected;
};

// Taking the array by reference lets N be deduced, so the tables need no separate count.
template <size_t N>
void expectEach(const TextCase (&cases)[N]) {
    for (const TextCase& c : cases) {
        SCOPED_TRACE(std::string(c.format) + " / " + c.value + " / " + c.argument);
        // The value is stored under the key v, and the argument fills the %@ of the format.
        EXPECT_EQ(eval(c.format, {c.argument}, dict({{"v", c.value}})), c.expected);
    }
}

TEST(Predicate, CaseAndDiacriticOptions) {
    // Besides the options, the table fixes the order of texts: "apple" comes before "BANANA" only
    // under [c], since capitals sort before small letters otherwise. IN with a text on its right
    // side looks for a part of that text, so ROAD is found in "the road home".
    const TextCase cases[] = {
        {"v CONTAINS %@", "The Road", "road", false},
        {"v CONTAINS[c] %@", "The Road", "ROAD", true},
        {"v CONTAINS[c] %@", "Stra\u00dfe", "STRASSE", true},  // full case folding
        {"v CONTAINS[c] %@", "Caf\u00e9", "cafe", false},      // accents still count
        {"v CONTAINS[cd] %@", "Caf\u00e9", "CAFE", true},
        {"v CONTAINS[d] %@", "Caf\u00e9", "Cafe", true},
        {"v CONTAINS[d] %@", "Caf\u00e9", "cafe", false},
        {"v contains [cd]%@", "CAFE\u0301 NOIR", "caf\u00e9", true},  // decomposed against composed
        {"v CONTAINS[c] %@", "CAFE\u0301", "caf\u00e9", true},        // canonical equivalence under [c]
        {"v BEGINSWITH[c] %@", "The Road", "the", true},
        {"v BEGINSWITH %@", "The Road", "the", false},
        {"v ENDSWITH[cd] %@", "Na\u00efve", "IVE", true},
        {"v ==[c] %@", "The Road", "THE ROAD", true},
        {"v == %@", "The Road", "THE ROAD", false},
        {"v !=[cd] %@", "\u00c9t\u00e9", "ete", false},
        {"v <[c] %@", "apple", "BANANA", true},
        {"v < %@", "apple", "BANANA", false},
        {"v IN[c] %@", "ROAD", "the road home", true},
    };
    expectEach(cases);
    // Options on membership.
    EXPECT_TRUE(eval("tags CONTAINS[c] %@", {"ACTION"}, dict({{"tags", list({"Drama", "action"})}})));
    // On a list CONTAINS compares whole elements, and without options the capitals make them
    // differ.
    EXPECT_FALSE(eval("tags CONTAINS %@", {"ACTION"}, dict({{"tags", list({"Drama", "action"})}})));
    // Both the value and the elements of the list are folded, so the accented text finds "ETE".
    EXPECT_TRUE(eval("v IN[cd] %@", {list({"x", "ETE"})}, dict({{"v", "\u00e9t\u00e9"}})));
}

// Without options texts still compare under canonical equivalence: the composed and the decomposed form of one
// text are the same text, for equality, membership, order and the text operators; other letters still differ.
TEST(Predicate, TheTwoUnicodeFormsOfATextAreOneText) {
    // The accented letter is one code point here and an e followed by a combining accent in the
    // next text. In UTF-8 that is 7 bytes against 8, so a plain byte comparison would call them
    // different.
    const char* composed = "Am\u00e9lie";
    const char* decomposed = "Ame\u0301lie";
    // The <= and > rows make sure that order agrees with equality: the two forms rank as equal, so
    // neither is greater than the other. The "Amelie" row shows that the accent still counts
    // without [d].
    const TextCase cases[] = {
        {"v == %@", decomposed, composed, true},
        {"v == %@", composed, decomposed, true},
        {"v != %@", decomposed, composed, false},
        {"v == %@", decomposed, "Amelie", false},
        {"v <= %@", decomposed, composed, true},
        {"v > %@", composed, decomposed, false},
        {"v BEGINSWITH %@", decomposed, "Am\u00e9", true},
        {"v CONTAINS %@", composed, "e\u0301l", true},
        {"v ENDSWITH %@", "Com\u00e9die", "e\u0301die", true},
        {"v LIKE %@", decomposed, "Am\u00e9*", true},
        {"v IN %@", "e\u0301", "Am\u00e9lie", true},
    };
    expectEach(cases);
    // Membership follows the same rule, whichever side holds the decomposed form.
    EXPECT_TRUE(eval("v IN %@", {list({"x", composed})}, dict({{"v", decomposed}})));
    EXPECT_TRUE(eval("tags CONTAINS %@", {composed}, dict({{"tags", list({"Drama", decomposed})}})));
    EXPECT_EQ(TextFolding::composed(decomposed), composed);
    // Both spellings are listed, the composed one first; a text without accents has a single
    // spelling and is listed once.
    EXPECT_EQ(TextFolding::usualSpellings(composed), (std::vector<std::string>{composed, decomposed}));
    EXPECT_EQ(TextFolding::usualSpellings("Amelie"), (std::vector<std::string>{"Amelie"}));
}

// The character table (Basic Multilingual Plane) and the whole-text path give the same forms.
TEST(Predicate, TextFoldingForms) {
    // The two flags correspond to the options [c] and [d], and expected is the text after folding.
    struct Case {
        const char* text;
        bool caseless, diacriticless;
        const char* expected;
    } cases[] = {
        {"Stra\u00dfe Caf\u00e9", true, true, "strasse cafe"},
        {"\u00c9T\u00c9", true, true, "ete"},
        {"\u00c9T\u00c9", false, true, "ETE"},
        {"E\u0301TE\u0301", true, true, "ete"},             // decomposed input
        {"\u0386\u0388", true, true, "\u03b1\u03b5"},       // Greek with tonos
        {"\ufb03", true, true, "ffi"},                      // ligature folds to three letters
        {"\U0001F600 \u00e9", true, true, "\U0001F600 e"},  // outside the table: whole-text path
        {"E\u0301", true, false, "\u00e9"},                 // [c] alone composes
        {"ABC", false, false, "ABC"},
    };
    for (const Case& c : cases) {
        // With both flags off "ABC" comes back as it was. With caseless alone the accent is kept
        // but joined to its letter, as the decomposed E shows.
        EXPECT_EQ(TextFolding::prepared(c.text, c.caseless, c.diacriticless), c.expected) << c.text;
    }
}

TEST(Predicate, AggregatesAndCounts) {
    // Builds a movie with one crew entry per role, whose person is named after it (role 3 gives
    // "P3"), and the given number of genres.
    auto movie = [](std::vector<int> roles, int genres) {
        A crew, g;
        for (int r : roles)
            crew.push_back(dict({{"RoleID", r}, {"Person", dict({{"Name", "P" + std::to_string(r)}})}}));
        for (int i = 0; i < genres; ++i) g.push_back(dict({{"DisplayName", "G" + std::to_string(i)}}));
        return dict({{"Crew", list(crew)}, {"Genres", list(g)}});
    };
    EXPECT_TRUE(eval("ANY Crew.RoleID == 1", {}, movie({3, 1}, 0)));
    EXPECT_TRUE(eval("SOME Crew.RoleID == 1", {}, movie({3, 1}, 0)));
    // ANY needs at least one matching element, so an empty list and a missing key both give false,
    // whereas ALL would hold.
    EXPECT_FALSE(eval("ANY Crew.RoleID == 1", {}, movie({}, 0)));
    EXPECT_FALSE(eval("ANY Crew.RoleID == 1", {}, dict({})));
    EXPECT_TRUE(eval("NONE Crew.RoleID == 1", {}, movie({2, 3}, 0)));
    // One crew member with role 1 is enough to defeat NONE.
    EXPECT_FALSE(eval("NONE Crew.RoleID == 1", {}, movie({2, 1}, 0)));
    EXPECT_TRUE(eval("ALL Crew.RoleID > 1", {}, movie({2, 3}, 0)));
    // The path passes through the list into each Person, so the names P2 and P3 are compared one
    // by one.
    EXPECT_TRUE(eval("ANY Crew.Person.Name BEGINSWITH 'P3'", {}, movie({2, 3}, 0)));
    // Without a modifier a list equals only an equal list.
    EXPECT_FALSE(eval("Crew.RoleID == 1", {}, movie({1}, 0)));
    // Here both sides are lists with the same elements in the same order, so plain == holds.
    EXPECT_TRUE(eval("Crew.RoleID == %@", {list({1, 2})}, movie({1, 2}, 0)));
    // CONTAINS with the list on the left and IN with the list on the right ask the same question.
    EXPECT_TRUE(eval("Crew.RoleID CONTAINS 2", {}, movie({1, 2}, 0)));
    EXPECT_TRUE(eval("2 IN Crew.RoleID", {}, movie({1, 2}, 0)));
    EXPECT_TRUE(eval("Genres.@count == 2", {}, movie({}, 2)));
    // Two genres and an empty crew: @count can be used on both sides of AND, and gives 0 for an
    // empty list.
    EXPECT_TRUE(eval("Genres.@count > 1 AND Crew.@count == 0", {}, movie({}, 2)));
    EXPECT_FALSE(eval("Genres.@count == 0", {}, movie({}, 1)));
    // @max takes its place before the key it works on, and 7 is the larger of 7 and 2.
    EXPECT_TRUE(eval("Crew.@max.RoleID == 7", {}, movie({7, 2}, 0)));
}

TEST(Predicate, NullAndOrdering) {
    Value empty = dict({});
    EXPECT_TRUE(eval("x == nil", {}, empty));
    EXPECT_TRUE(eval("x == NULL", {}, empty));
    EXPECT_FALSE(eval("x != nil", {}, empty));
    // nil and the empty text are different values, so a missing key is unequal to ''.
    EXPECT_TRUE(eval("x != ''", {}, empty));
    // nil has no order against a number, so both < and > are false; one being false does not imply
    // the other is true.
    EXPECT_FALSE(eval("x < 5", {}, empty));
    EXPECT_FALSE(eval("x > 5", {}, empty));
    EXPECT_FALSE(eval("x >= 5", {}, dict({{"x", "9"}})));  // text against number: no order
    EXPECT_TRUE(eval("x >= 5", {}, dict({{"x", 5}})));
    // => and =< are accepted as other spellings of >= and <=, and the integer 5 meets the real
    // 5.0.
    EXPECT_TRUE(eval("x => 5 AND x =< 5.0", {}, dict({{"x", 5}})));
    EXPECT_TRUE(eval("x > -1.5e0", {}, dict({{"x", -1}})));
    // Both ends belong to the range, so 4 lies within {2, 4}.
    EXPECT_TRUE(eval("x BETWEEN {2, 4}", {}, dict({{"x", 4}})));
    EXPECT_FALSE(eval("x BETWEEN %@", {list({2, 4})}, dict({{"x", 5}})));
    EXPECT_TRUE(eval("d > %@", {Value(Date(10.0))}, dict({{"d", Value(Date(11.0))}})));
    EXPECT_FALSE(eval("d > %@", {Value(Date(10.0))}, dict({{"d", Value(Date(10.0))}})));
    EXPECT_TRUE(eval("price < %f", {2.5}, dict({{"price", 2.25}})));
    EXPECT_TRUE(eval("SELF == 3", {}, Value(3)));
    EXPECT_TRUE(eval("SELF.x == 3", {}, dict({{"x", 3}})));
    // The # marks the next word as a key, which makes it possible to use a reserved word such as
    // in.
    EXPECT_TRUE(eval("#in == 1", {}, dict({{"in", 1}})));
    EXPECT_TRUE(eval("TRUEPREDICATE", {}, empty));
    EXPECT_FALSE(eval("FALSEPREDICATE", {}, empty));
    // AND binds tighter than OR: the left part holds because b is 3, and c may be missing.
    EXPECT_TRUE(eval("a == 1 && !(b == 2) || c == 3", {}, dict({{"a", 1}, {"b", 3}})));
    // The object has only c, so the AND part fails and the last term decides. The words may be
    // written in small letters.
    EXPECT_TRUE(eval("a == 1 and not b == 2 OR c == 3", {}, dict({{"c", 3}})));
    // Two levels of escaping meet here: C++ removes one set of backslashes, and the predicate
    // parser then sees \' and \" inside its literals.
    EXPECT_TRUE(eval("name == 'it\\'s' AND other == \"say \\\"hi\\\"\"", {},
                     dict({{"name", "it's"}, {"other", "say \"hi\""}})));
}

TEST(Predicate, KeyPathSubstitution) {
    Value boxset = dict({{"Store", dict({{"ItemDelegate", dict({{"UniqueID", 5}})}})}});
    EXPECT_TRUE(eval("%K.ItemDelegate.UniqueID == %ld", {"Store", 5}, boxset));
    // The key Condition is missing, so the rest of the path is nil and does not equal 5.
    EXPECT_FALSE(eval("%K.ItemDelegate.UniqueID == %ld", {"Condition", 5}, boxset));
    EXPECT_TRUE(eval("Delegate.%K = %@", {"DisplayName", "A"}, dict({{"Delegate", dict({{"DisplayName", "A"}})}})));
    // A %K holding a keyword is a key, not a keyword.
    EXPECT_TRUE(eval("%K == 1", {"IN"}, dict({{"IN", 1}})));
    // The printed form puts # before the key, as plain IN would be read as the operator when
    // parsed again.
    EXPECT_EQ(parsed("%K == 1", {"IN"}).predicateFormat(), "#IN == 1");
    // Terms joined in code.
    Predicate both = Predicate::andPredicate(
        {parsed("%K = %@", {"Delegate.DisplayName", "A"}), parsed("%K = %@", {"FieldMetaKey", "UDF1"})});
    EXPECT_TRUE(both.evaluate(dict({{"Delegate", dict({{"DisplayName", "A"}})}, {"FieldMetaKey", "UDF1"}})));
    EXPECT_FALSE(both.evaluate(dict({{"Delegate", dict({{"DisplayName", "A"}})}, {"FieldMetaKey", "UDF2"}})));
    // Printing normalises the text: = becomes ==, and the arguments appear as quoted literals in
    // place of their tokens.
    EXPECT_EQ(both.predicateFormat(), "Delegate.DisplayName == \"A\" AND FieldMetaKey == \"UDF1\"");
    // Joining no terms gives the neutral element: true for AND and false for OR, so code that adds
    // terms in a loop needs to know which one it starts from.
    EXPECT_TRUE(Predicate::andPredicate({}).evaluate(dict({})));
    EXPECT_FALSE(Predicate::orPredicate({}).evaluate(dict({})));
    EXPECT_TRUE(Predicate::notPredicate(Predicate::falsePredicate()).evaluate(dict({})));
    Predicate either = Predicate::orPredicate({parsed("a == 1"), parsed("b == 2")});
    EXPECT_TRUE(either.evaluate(dict({{"b", 2}})));
    // The parentheses are needed in the output, because NOT would otherwise apply to a == 1 alone.
    EXPECT_EQ(Predicate::notPredicate(either).predicateFormat(), "NOT (a == 1 OR b == 2)");
}

TEST(Predicate, FormatReparsesToTheSameMeaning) {
    const char* formats[] = {
        "ANY Crew.RoleID == 1",       "(a == 1 OR b == 'x\\\"y') AND NOT c CONTAINS[cd] 'Caf\u00e9'",
        "ALL tags LIKE[c] 'a\\\\?*'", "x IN {1, 2, 3} AND y BETWEEN {1.5, 2}",
        "z == nil OR w == YES",
    };
    for (const char* f : formats) {
        Predicate p = parsed(f);
        std::string text = p.predicateFormat();
        auto again = Predicate::parse(text);
        ASSERT_TRUE(again.has_value()) << text;
        // The two printed texts are compared, not the original spelling, which printing may
        // normalise. Once printed, a format must no longer change.
        EXPECT_EQ(again->predicateFormat(), text);
    }
}

TEST(Predicate, MalformedFormatsAreErrorsNotCrashes) {
    // Each entry breaks one rule, from empty input and unbalanced quotes to unknown options and
    // wrong operand types. The last two nest 500 levels deep and are refused for their depth, not
    // for their syntax.
    struct Case {
        std::string format;
        std::vector<Value> args;
    } cases[] = {
        {"", {}},
        {"   ", {}},
        {"Title ==", {}},
        {"== 1", {}},
        {"Title = 'abc", {}},
        {"(Title == 1", {}},
        {"Title == 1)", {}},
        {"Title ~ 1", {}},
        {"Title == 1 AND", {}},
        {"ANY", {}},
        {"Title == %@", {}},          // missing argument
        {"%K == 1", {5}},             // %K needs text
        {"Title MATCHES %@", {"("}},  // invalid regular expression
        {"Title LIKE 5", {}},
        {"Title BETWEEN 3", {}},
        {"Title contains[z] 'a'", {}},
        {"Title contains[cd 'a'", {}},
        {"$x == 1", {}},
        {"Title == %s", {"a"}},
        {"UDFItemsxUDFx%@", {"Key"}},
        {"a == {1, b}", {}},
        {"a == 12abc", {}},
        {"a & b", {}},
        {std::string(500, '(') + "a == 1" + std::string(500, ')'), {}},
        {std::string(500, '!') + "a == 1", {}},
    };
    for (const Case& c : cases) {
        std::string error;
        auto p = Predicate::parse(c.format, c.args, &error);
        EXPECT_FALSE(p.has_value()) << c.format;
        // A caller can rely on both signals: no predicate and a message that says why.
        EXPECT_FALSE(error.empty()) << c.format;
    }
}

// A lexer that stops advancing loops for ever: fail loudly instead of hanging the suite.
template <class Fn>
void finishesWithin(std::chrono::seconds limit, Fn fn) {
    auto done = std::async(std::launch::async, fn);
    if (done.wait_for(limit) == std::future_status::timeout) {
        std::fprintf(stderr, "predicate parsing did not finish\n");
        // Aborting is necessary because the future returned by std::async waits in its destructor
        // for the task to end, so a plain failed assertion would still hang.
        std::abort();
    }
    // The task has ended by now; get() also passes on an exception thrown inside it.
    done.get();
}

TEST(Predicate, EveryMalformedNumberIsAnErrorAndTheLexerAlwaysAdvances) {
    const char* formats[] = {
        "a..1 == 2", "a == ..5", "..5 == a", "a == -..5", "a == +..5", "a == 1..2", "..",        ".",
        "a == .",    "a == -",   "a == +.",  "a == 1.",   "a == 0x",   "a == 1e",   "a == 1.5.", "a == 5 ..",
    };
    // The limit covers the whole list of formats, not each one separately.
    finishesWithin(std::chrono::seconds(5), [&] {
        for (const char* f : formats) {
            std::string error;
            auto p = Predicate::parse(f, {}, &error);
            // Formats with two points in a row matter most: the number reader must neither accept
            // them nor stay in place on a character it cannot use.
            EXPECT_FALSE(p.has_value()) << f;
            EXPECT_FALSE(error.empty()) << f;
        }
    });
    // Numbers that are well formed still read.
    EXPECT_TRUE(eval("a == .5 AND b == -.5 AND c == +2 AND d == 1e3 AND e == 0x1F", {},
                     dict({{"a", 0.5}, {"b", -0.5}, {"c", 2}, {"d", 1000}, {"e", 31}})));
}

TEST(Predicate, NumbersBeyondTheIntegerRangeAreAnErrorAndTheEdgesRead) {
    // The sign decides what fits: 0x8000000000000000 is one beyond the largest integer and an
    // error, yet with a minus it is the smallest integer and is accepted below. So the range can
    // only be checked once sign and digits are both known.
    for (const char* f :
         {"a == 0xFFFFFFFFFFFFFFFF", "a == 0x8000000000000000", "a == -0x8000000000000001", "a == 0x10000000000000000",
          "a == 9223372036854775808", "a == -9223372036854775809", "a == 1e400", "a == -1e400"}) {
        std::string error;
        EXPECT_FALSE(Predicate::parse(f, {}, &error).has_value()) << f;
        // Searching from position 0 backwards tests for a prefix, so further detail may follow in
        // the message.
        EXPECT_EQ(error.rfind("number out of range", 0), 0u) << f << ": " << error;
    }
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min(), kMax = std::numeric_limits<int64_t>::max();
    struct Case {
        const char* format;
        int64_t value;
    };
    for (const Case& c : {Case{"a == -0x8000000000000000", kMin}, Case{"a == 0x7FFFFFFFFFFFFFFF", kMax},
                          Case{"a == -0x7FFFFFFFFFFFFFFF", kMin + 1}, Case{"a == -9223372036854775808", kMin},
                          Case{"a == 9223372036854775807", kMax}, Case{"a == -0x1", -1}}) {
        // Each constant must equal its own value and differ from the neighbouring integer. The
        // neighbour is one higher, except for kMax, where adding 1 would overflow and one lower is
        // used.
        EXPECT_TRUE(eval(c.format, {}, dict({{"a", c.value}}))) << c.format;
        // Compared as integers, not as doubles that cannot tell neighbours apart.
        EXPECT_FALSE(eval(c.format, {}, dict({{"a", c.value == kMax ? kMax - 1 : c.value + 1}}))) << c.format;
    }
}

TEST(Predicate, OneDepthLimitForEveryRecursiveRule) {
    // Puts depth copies of open before inner and as many of close after it: depth 2 with "(" and
    // ")" gives "((a == 1))". An empty close suits prefix operators such as NOT.
    auto nested = [](size_t depth, std::string_view open, std::string_view inner, std::string_view close) {
        std::string s;
        for (size_t i = 0; i < depth; ++i) s += open;
        s += inner;
        for (size_t i = 0; i < depth; ++i) s += close;
        return s;
    };
    // Without a limit, 100000 levels could exhaust the stack of a recursive parser. The mixed
    // entry needs one count shared by parentheses and braces: 120 of either kind alone are
    // accepted below, but 120 of each together must fail.
    const std::string tooDeep[] = {
        "a IN " + nested(100000, "{", "1", "}"),
        "a == " + nested(100000, "{", "", "}"),
        nested(100000, "(", "a == 1", ")"),
        nested(100000, "NOT ", "a == 1", ""),
        nested(100000, "!(", "a == 1", ")"),
        // Each kind alone stays under the limit; together they pass it.
        nested(120, "(", "a IN " + nested(120, "{", "1", "}"), ")"),
    };
    for (const std::string& f : tooDeep) {
        std::string error;
        // Only the first 40 characters go into the message, as these formats are very long.
        EXPECT_FALSE(Predicate::parse(f, {}, &error).has_value()) << f.substr(0, 40);
        EXPECT_FALSE(error.empty());
    }
    // Ordinary nesting is untouched.
    EXPECT_TRUE(eval(nested(120, "(", "a == 1", ")"), {}, dict({{"a", 1}})));
    EXPECT_TRUE(Predicate::parse("a == " + nested(120, "{", "1", "}")).has_value());
    // The inner braces form one element of the outer list, so the value {2, 3} is found as a
    // whole.
    EXPECT_TRUE(eval("a IN {1, {2, 3}}", {}, dict({{"a", list({2, 3})}})));
}

// Folding diacritics removes combining marks only: a Hangul syllable stays one character.
TEST(Predicate, DiacriticFoldingNeverSplitsASyllable) {
    // Each syllable is a single code point here, while the next text spells the same word with six
    // letters, three to a syllable.
    const char* korea = "\ud55c\uad6d";                                 // two syllables
    const char* koreaLetters = "\u1112\u1161\u11ab\u1100\u116e\u11a8";  // the same spelled as letters
    // Decomposed, "han" is h, a and a final n, which begins with exactly the letters of "ha". A
    // comparison that stopped at the decomposed letters would find "ha" inside it, so the folded
    // text has to be composed again first.
    const TextCase cases[] = {
        {"v CONTAINS[cd] %@", korea, "\ud558", false},  // "ha" is not inside "han"
        {"v CONTAINS[d] %@", korea, "\ud558", false},
        {"v BEGINSWITH[d] %@", korea, "\ud558", false},
        {"v LIKE[d] %@", korea, "\ud558*", false},
        {"v CONTAINS[cd] %@", korea, "\ud55c", true},
        {"v ==[d] %@", korea, korea, true},
        {"v CONTAINS[d] %@", koreaLetters, "\ud55c", true},  // canonically equivalent spellings
        {"v ==[cd] %@", koreaLetters, korea, true},
        {"v CONTAINS[d] %@", koreaLetters, "\ud558", false},
        {"v CONTAINS[cd] %@", "Caf\u00e9 \ud55c", "CAFE \ud55c", true},  // marks still fold beside it
    };
    expectEach(cases);
    // The case option must make no difference to a script without case.
    for (bool caseless : {false, true}) {
        EXPECT_EQ(TextFolding::prepared(korea, caseless, true), korea);
        EXPECT_EQ(TextFolding::prepared(koreaLetters, caseless, true), korea);
        // A two-letter syllable followed by a separate final letter joins into the one syllable
        // "han".
        EXPECT_EQ(TextFolding::prepared(std::string("\ud558\u11ab"), caseless, true), "\ud55c");  // syllable + final
    }
}

// < <= > >= BETWEEN agree with the exact equality of an integer and a real: no rounding through double.
TEST(Predicate, IntegerAgainstRealOrdersExactly) {
    const int64_t big = (int64_t{1} << 53) + 1;  // rounds to 2^53 as a double
    const double twoTo53 = 9007199254740992.0;
    // As a double this would round up to 2^63 and seem equal to twoTo63, so x < 2^63 comes out
    // true only in an exact comparison.
    const int64_t maxInt = std::numeric_limits<int64_t>::max();
    const int64_t minInt = std::numeric_limits<int64_t>::min();
    // One more than the largest integer, so converting it to int64_t is not defined; the
    // comparison has to check the range before it converts. Its negative, on the other hand, is
    // exactly minInt.
    const double twoTo63 = 9223372036854775808.0;
    // NaN has no order against a number, so both < and >= must be false.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // x is stored under the key x and y is the argument. "%@ < x" puts the real on the left, so
    // both operand orders are covered. Negative values are there because cutting off the fraction
    // goes towards zero: -3.5 becomes -3, which would seem equal to -3.
    struct Case {
        const char* format;
        Value x;
        Value y;
        bool expected;
    } cases[] = {
        {"x > %@", big, twoTo53, true},
        {"x >= %@", big, twoTo53, true},
        {"x <= %@", big, twoTo53, false},
        {"x == %@", big, twoTo53, false},
        {"%@ < x", big, twoTo53, true},  // the real on the left
        {"x < %@", maxInt, twoTo63, true},
        {"x >= %@", maxInt, twoTo63, false},
        {"x > %@", minInt, -twoTo63, false},
        {"x >= %@", minInt, -twoTo63, true},
        {"x == %@", minInt, -twoTo63, true},
        {"x > %@", maxInt, -std::numeric_limits<double>::infinity(), true},
        {"x < %@", minInt, std::numeric_limits<double>::infinity(), true},
        {"x < %@", 3, 3.5, true},
        {"x > %@", -3, -3.5, true},
        {"x < %@", -3, -2.5, true},
        {"x <= %@", 3, 3.0, true},
        {"x < %@", 3, 3.0, false},
        {"x < %@", 1, nan, false},
        {"x >= %@", 1, nan, false},
        {"x < %@", true, 1.5, true},  // a boolean is the integer 1
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.format) + " / " + c.x.description() + " / " + c.y.description());
        EXPECT_EQ(eval(c.format, {c.y}, dict({{"x", c.x}})), c.expected);
    }
    // BETWEEN takes both ends the same way.
    EXPECT_FALSE(eval("x BETWEEN %@", {list({0.0, twoTo53})}, dict({{"x", big}})));
    // big lies strictly between 2^53 and 2^53 + 2, which are neighbouring doubles, so no real
    // could stand for it exactly.
    EXPECT_TRUE(eval("x BETWEEN %@", {list({twoTo53, twoTo53 + 2.0})}, dict({{"x", big}})));
    EXPECT_TRUE(eval("x BETWEEN {9007199254740992.0, 9007199254740992.0}", {}, dict({{"x", int64_t{1} << 53}})));
    // Both ends are 2^53 and big is 2^53 + 1; rounding it to a double would wrongly place it in
    // the range.
    EXPECT_FALSE(eval("x BETWEEN {9007199254740992.0, 9007199254740992.0}", {}, dict({{"x", big}})));
}

TEST(Predicate, EvaluatesObjectsThroughKeyValueCoding) {
    auto a = std::make_shared<Item>();
    a->title = "The Road";
    // The object holds a list of dictionaries, so the path Crew.RoleID crosses from a registered
    // getter into plain data.
    a->crew = list({dict({{"RoleID", 1}})});
    auto b = std::make_shared<Item>();
    b->title = "Heat";
    Predicate p = parsed("Title CONTAINS[c] 'road' AND ANY Crew.RoleID == 1");
    EXPECT_TRUE(p.evaluate(a));
    // "Heat" already fails the first term, and b has an empty crew, so the ANY term would fail as
    // well.
    EXPECT_FALSE(p.evaluate(b));
    // titleLength has no getter and is answered by valueForUndefinedKey(): 8 for "The Road"
    // passes, 4 for "Heat" does not. filter() returns the same objects, not copies.
    EXPECT_EQ(parsed("titleLength > 5").filter(std::vector<ObjectPtr>{a, b}), (std::vector<ObjectPtr>{a}));
    // Objects inside a list are reached too.
    EXPECT_TRUE(eval("ANY items.Title == 'Heat'", {}, dict({{"items", list({Value(a), Value(b)})}})));
    std::vector<Value> values{Value(a), Value(b), dict({{"Title", "Road House"}})};
    // "The Road" ends with Road and "Road House" begins with it, while "Heat" does neither, so 2
    // values remain. Objects and dictionaries may be mixed in one list.
    EXPECT_EQ(parsed("Title BEGINSWITH 'Road' OR Title ENDSWITH 'Road'").filter(values).size(), 2u);
}

}  // namespace
}  // namespace trovex::platform
