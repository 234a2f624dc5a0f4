/*
 * Sorts small lists of dictionaries and objects through sort descriptors and compares the
 * resulting order. Each descriptor names a key, a direction and either a selector or a comparator
 * function, and later descriptors decide only where earlier ones tie. Dictionary rows are built
 * and read back by small helpers, while a registered test class shows that objects can be sorted
 * by a getter or by their own compare operation.
 */
#include <gtest/gtest.h>

#include "platform/NamedOperations.h"
#include "platform/SortDescriptor.h"

namespace trovex::platform {
namespace {

using D = Value::Dictionary;

Value row(D d) { return Value(std::move(d)); }

// Reads one key from each row in order, so an expected order can be written as plain texts. A row
// without the key yields an empty text, and numbers come out in text form, such as 9.5 as "9.5".
std::vector<std::string> texts(const std::vector<Value>& values, const char* key) {
    std::vector<std::string> out;
    for (const Value& v : values) out.push_back(v.objectForKey(key).stringValue());
    return out;
}

std::vector<Value> named(std::initializer_list<const char*> names) {
    std::vector<Value> out;
    for (const char* n : names) out.push_back(row({{"name", n}}));
    return out;
}

TEST(SortDescriptor, AlphaNumericOrderPutsNoneFirst) {
    auto v = named({"b", "A", "10", "9", "[None]"});
    sortValues(v, {SortDescriptor("name", true, "alphaNumericCompare:")});
    EXPECT_EQ(texts(v, "name"), (std::vector<std::string>{"[None]", "9", "10", "A", "b"}));
    sortValues(v, {SortDescriptor("name", false, "alphaNumericCompare:")});
    // Descending order turns the whole list round, so "[None]" moves to the end and is not pinned
    // to the front.
    EXPECT_EQ(texts(v, "name"), (std::vector<std::string>{"b", "A", "10", "9", "[None]"}));

    // "[None]" precedes even the empty text. Digit runs compare as numbers and case is ignored, so
    // "disc 9" falls between "Disc 1" and "Disc 10".
    auto discs = named({"Disc 10", "disc 9", "Disc 1", "[None]", ""});
    sortValues(discs, {SortDescriptor("name", true, "alphaNumericCompare:")});
    EXPECT_EQ(texts(discs, "name"), (std::vector<std::string>{"[None]", "", "Disc 1", "disc 9", "Disc 10"}));

    // The pairwise form agrees with the sort.
    EXPECT_LT(alphaNumericCompare("[None]", ""), 0);
    EXPECT_EQ(alphaNumericCompare("[None]", "[None]"), 0);
    EXPECT_GT(alphaNumericCompare("Disc 10", "disc 9"), 0);
    EXPECT_EQ(alphaNumericCompare("ABC", "abc"), 0);
    EXPECT_NE(alphaNumericCompare("Caf\u00e9", "Cafe"), 0);  // accents count
}

TEST(SortDescriptor, SelectorsAndDefaultOrder) {
    // Default: null first, numbers by value, texts by code point.
    std::vector<Value> mixed{row({{"k", 10}}), row({{"k", "b"}}), row({}), row({{"k", 9.5}}), row({{"k", "B"}})};
    sortValues(mixed, {SortDescriptor("k")});
    // The leading empty text is the row that has no "k" at all.
    EXPECT_EQ(texts(mixed, "k"), (std::vector<std::string>{"", "9.5", "10", "B", "b"}));

    auto v = named({"b", "C", "a"});
    sortValues(v, {SortDescriptor("name", true, "compare:")});
    // Plain compare goes by code point: "C" is 67 and "a" is 97, so the capital comes first until
    // a selector that ignores case is used.
    EXPECT_EQ(texts(v, "name"), (std::vector<std::string>{"C", "a", "b"}));
    sortValues(v, {SortDescriptor("name", true, "caseInsensitiveCompare:")});
    EXPECT_EQ(texts(v, "name"), (std::vector<std::string>{"a", "b", "C"}));
    sortValues(v, {SortDescriptor("name", false, "localizedCaseInsensitiveCompare:")});
    EXPECT_EQ(texts(v, "name"), (std::vector<std::string>{"C", "b", "a"}));

    std::vector<Value> dates{row({{"d", Value(Date(30.0))}}), row({{"d", Value(Date(10.0))}})};
    sortValues(dates, {SortDescriptor("d")});
    EXPECT_EQ(dates[0].objectForKey("d").date(), Date(10.0));

    // A comparator given as a function: by text length.
    auto w = named({"ccc", "a", "bb"});
    // The function returns a negative, zero or positive number like a selector does; "a" against
    // "ccc" gives 1 - 3 = -2, so "a" goes first.
    sortValues(w, {SortDescriptor("name", true, [](const Value& a, const Value& b) {
                   return static_cast<int>(a.string().size()) - static_cast<int>(b.string().size());
               })});
    EXPECT_EQ(texts(w, "name"), (std::vector<std::string>{"a", "bb", "ccc"}));
}

TEST(SortDescriptor, LargeIntegersOrderExactlyAgainstDoubles) {
    // 2^53 + 1 rounds to 2^53 through double; the sort must still put 2^53 (as a double) first.
    const int64_t big = (int64_t{1} << 53) + 1;
    std::vector<Value> v{row({{"k", big}}), row({{"k", 9007199254740992.0}})};
    sortValues(v, {SortDescriptor("k")});
    // The value's type tells the two rows apart, since reading both as doubles would make them
    // look equal.
    EXPECT_TRUE(v[0].objectForKey("k").isDouble());
    EXPECT_EQ(v[1].objectForKey("k").integerValue(), big);
    sortValues(v, {SortDescriptor("k", false)});
    EXPECT_EQ(v[0].objectForKey("k").integerValue(), big);
}

TEST(SortDescriptor, StableAndMultiKey) {
    std::vector<Value> v{
        row({{"last", "Smith"}, {"first", "Ann"}, {"n", 1}}), row({{"last", "jones"}, {"first", "Bob"}, {"n", 2}}),
        row({{"last", "smith"}, {"first", "Al"}, {"n", 3}}),  row({{"last", "Jones"}, {"first", "Bob"}, {"n", 4}}),
        row({{"last", "Smith"}, {"first", "Ann"}, {"n", 5}}),
    };
    // "jones" and "Jones" tie on the first key, as do the Smiths. The second key runs descending,
    // so Ann (1, 5) comes before Al (3), and both Bobs stay tied.
    sortValues(v, {SortDescriptor("last", true, "alphaNumericCompare:"),
                   SortDescriptor("first", false, "alphaNumericCompare:")});
    // Equal keys keep their given order (2 before 4, 1 before 5).
    EXPECT_EQ(texts(v, "n"), (std::vector<std::string>{"2", "4", "1", "5", "3"}));

    // After the sort these rows hold 2 and 4, so reversing the direction must flip the sign of a
    // nonzero result.
    EXPECT_EQ(SortDescriptor("n").compareObjects(v[0], v[1]), -SortDescriptor("n", false).compareObjects(v[0], v[1]));
    EXPECT_FALSE(SortDescriptor("n").reversedSortDescriptor().ascending());
}

// A disc that orders itself by rank, as items that answer "compare:" do.
class Disc : public Object {
    TROVEX_CLASS_INFO
public:
    int64_t rank = 0;
};

// The class is defined once, on the first call, and later calls return the same reference. The
// names registered here are what descriptors look up: "Rank" as a key, "compare:" as a selector.
const ClassInfo& Disc::staticClassInfo() {
    static const ClassInfo& info = ClassInfo::define("SortTestDisc", &Object::staticClassInfo(), [](ClassInfo& c) {
        c.factory<Disc>();
        c.getter("Rank", [](const Disc& d) { return d.rank; });
        c.operation("compare:", [](Disc& self, const std::vector<Value>& args) -> Value {
            auto other = args.empty() ? nullptr : args[0].objectAs<Disc>();
            // With no argument, or one that is not a Disc, the receiver counts as the greater.
            if (!other) return Value(1);
            return Value(self.rank < other->rank ? -1 : (self.rank > other->rank ? 1 : 0));
        });
    });
    return info;
}

TEST(SortDescriptor, ObjectsByKeyPathAndOwnCompare) {
    std::vector<ObjectPtr> discs;
    for (int r : {3, 1, 2}) {
        auto d = std::make_shared<Disc>();
        d->rank = r;
        discs.push_back(d);
    }
    sortObjects(discs, {SortDescriptor("Rank", false)});
    EXPECT_EQ(std::static_pointer_cast<Disc>(discs[0])->rank, 3);
    // The key "self" hands over the object itself instead of one of its properties, so the Disc's
    // own operation decides. The list enters this sort in descending rank and must leave it as 1,
    // 2, 3.
    sortObjects(discs, {SortDescriptor("self", true, "compare:")});
    EXPECT_EQ(std::static_pointer_cast<Disc>(discs[0])->rank, 1);
    EXPECT_EQ(std::static_pointer_cast<Disc>(discs[2])->rank, 3);
}

}  // namespace
}  // namespace trovex::platform
