/*
 * Exercises the array, dictionary and set helpers on small in-memory values, with no store
 * involved. A test-only object class exposes its fields to key-value coding, so the helpers reach
 * them by string key in the same way they reach dictionary entries. The reordering tests read back
 * both the order of the names and the ranks, because a move has to keep the two in step. Each test
 * builds its own list, so the tests can run in any order.
 */
#include <gtest/gtest.h>

#include "core/model/CBArray.h"
#include "platform/KeyValueCoding.h"
#include "platform/NamedOperations.h"

namespace trovex {
namespace {

using platform::ClassInfo;
using platform::Object;
using platform::Value;

// Rank alone is registered with a setter, because the rank helpers write through that key. The
// tests set the other fields directly and the helpers just read them.
class Item : public Object {
    TROVEX_CLASS_INFO
public:
    std::string name;
    // Starts as an empty array rather than null, so an item without tags still answers the key
    // with a list.
    Value tags = Value::emptyArray();
    Value owner;
    Value rank;
};

const ClassInfo& Item::staticClassInfo() {
    // The function-local static runs the definition on the first call; later calls return the same
    // registration, so the class name is defined a single time.
    static const ClassInfo& info = ClassInfo::define("TestArrayItem", &Object::staticClassInfo(), [](ClassInfo& c) {
        c.getter("Name", [](const Item& i) { return i.name; });
        c.getter("Tags", [](const Item& i) { return i.tags; });
        c.getter("Owner", [](const Item& i) { return i.owner; });
        c.property(
            "Rank", [](const Item& i) { return i.rank; }, [](Item& i, const Value& v) { i.rank = v; });
    });
    return info;
}

std::shared_ptr<Item> item(std::string name) {
    auto i = std::make_shared<Item>();
    i->name = std::move(name);
    return i;
}

std::vector<std::string> names(const std::vector<Value>& items) {
    std::vector<std::string> out;
    // Keeps the list order, so one comparison checks both which items are present and where they
    // stand.
    for (const auto& v : items) out.push_back(platform::valueForKey(v, "Name").stringValue());
    return out;
}

// The answer has three values: 1 when the lists of all items hold the object, 0 when none does and
// -1 when some do. With the tag on a, b and c it is 1; once c carries another tag, two of three
// match and it is -1.
TEST(CBArray, TriStateContainmentOverTagLists) {
    auto tag = item("tag");
    auto other = item("other");
    auto a = item("a"), b = item("b"), c = item("c");
    std::vector<Value> items{Value(a), Value(b), Value(c)};
    for (auto& i : {a, b, c}) i->tags = Value::array({Value(tag)});
    EXPECT_EQ(CBArray::containsObject(items, Value(tag), "Tags"), 1);
    c->tags = Value::array({Value(other)});
    EXPECT_EQ(CBArray::containsObject(items, Value(tag), "Tags"), -1);
    EXPECT_EQ(names(CBArray::arrayOfObjectsContainingObject(items, Value(tag), "Tags")),
              (std::vector<std::string>{"a", "b"}));
    // Nothing to match gives 0: an object on no list, a null object, an empty key or an empty item
    // list. An empty list therefore does not count as all items matching.
    EXPECT_EQ(CBArray::containsObject(items, Value(item("none")), "Tags"), 0);
    EXPECT_EQ(CBArray::containsObject(items, Value(), "Tags"), 0);
    EXPECT_EQ(CBArray::containsObject(items, Value(tag), ""), 0);
    EXPECT_EQ(CBArray::containsObject({}, Value(tag), "Tags"), 0);
}

TEST(CBArray, SearchByIdentityAndText) {
    auto owner = item("owner");
    auto twin = item("owner");  // equal name, another object
    auto a = item("a"), b = item("b");
    a->owner = Value(twin);
    b->owner = Value(owner);
    std::vector<Value> items{Value(a), Value(b)};
    // Objects match by identity, not by name: a comes first and its owner is also called "owner",
    // yet the search passes over it and returns b.
    EXPECT_EQ(CBArray::objectContainingObject(items, Value(owner), "Owner"), Value(b));
    EXPECT_EQ(names(CBArray::arrayOfObjectsContainingObject(items, Value(owner), "Owner")),
              (std::vector<std::string>{"b"}));
    // Text matches equal text only in objectContainingObject.
    EXPECT_EQ(CBArray::objectContainingObject(items, Value("b"), "Name"), Value(b));
    EXPECT_TRUE(CBArray::arrayOfObjectsContainingObject(items, Value("b"), "Name").empty());
    // A null object, an empty key and an unmatched text each give a null value, so a caller has to
    // test isNull before using the result.
    EXPECT_TRUE(CBArray::objectContainingObject(items, Value(), "Name").isNull());
    EXPECT_TRUE(CBArray::objectContainingObject(items, Value("b"), "").isNull());
    EXPECT_TRUE(CBArray::objectContainingObject(items, Value("zz"), "Name").isNull());
}

TEST(CBArray, SmallConveniences) {
    std::vector<Value> items{Value(1), Value(2), Value(3)};
    EXPECT_EQ(CBArray::reversedArray(items), (std::vector<Value>{Value(3), Value(2), Value(1)}));
    EXPECT_EQ(CBArray::firstObject(items), Value(1));
    EXPECT_EQ(CBArray::anyObject(items), Value(1));
    EXPECT_TRUE(CBArray::firstObject({}).isNull());
    EXPECT_TRUE(CBArray::anyObject({}).isNull());
    EXPECT_TRUE(CBArray::isEqualForKeyPath(items, "anything"));

    Value dict = Value::emptyDictionary();
    CBDictionary::safeSetObject(dict, Value("v"), Value("k"));
    CBDictionary::safeSetObject(dict, Value(), Value("k"));  // a missing object leaves the entry alone
    CBDictionary::safeSetObject(dict, Value("w"), Value());
    // Of the three calls the first alone changes the dictionary: the null object neither
    // overwrites nor removes "v", and the null key adds no entry.
    EXPECT_EQ(dict.count(), 1u);
    EXPECT_EQ(dict.objectForKey("k"), Value("v"));
}

TEST(CBArray, RanksAreIntegersFromStart) {
    std::vector<Value> items;
    for (const char* n : {"a", "b", "c"}) items.push_back(Value(item(n)));
    // The last argument is the first rank, so three items from 1 get 1, 2 and 3.
    CBArray::reassignRankToObjectsAtKeyPath(items, "Rank", 1);
    EXPECT_EQ(platform::valueForKeyPath(Value(items), "Rank"), Value::array({1, 2, 3}));
    EXPECT_TRUE(platform::valueForKeyPath(items[0], "Rank").isInteger());
    // Dictionaries in the list are numbered too.
    std::vector<Value> dicts(2, Value::emptyDictionary());
    // Without a start the numbering begins at 0, so the second dictionary gets 1.
    CBArray::reassignRankToObjectsAtKeyPath(dicts, "Rank");
    EXPECT_EQ(dicts[1].objectForKey("Rank"), Value(1));
}

TEST(CBMutableArray, DropReordering) {
    std::vector<Value> items;
    for (const char* n : {"A", "B", "C", "D", "E"}) items.push_back(Value(item(n)));
    // The drop position counts in the list before the move: rows 3 and 4 (D, E) go in front of row
    // 1 (B). The moved rows keep their own order, and all five ranks are written from 0.
    CBMutableArray::reorderItemsInMutableArray(items, {3, 4}, 1, "Rank", 0);
    EXPECT_EQ(names(items), (std::vector<std::string>{"A", "D", "E", "B", "C"}));
    EXPECT_EQ(platform::valueForKeyPath(Value(items), "Rank"), Value::array({0, 1, 2, 3, 4}));

    // Drop at the end, indexes past the end ignored.
    CBMutableArray::reorderItemsInMutableArray(items, {0, 9}, 5, "Rank", 1);
    EXPECT_EQ(names(items), (std::vector<std::string>{"D", "E", "B", "C", "A"}));
    // No key: nothing happens.
    CBMutableArray::reorderItemsInMutableArray(items, {0}, 3, "", 1);
    EXPECT_EQ(names(items), (std::vector<std::string>{"D", "E", "B", "C", "A"}));
}

TEST(CBMutableArray, OneRowMovesSwapRanksWithinTheirBounds) {
    for (int64_t minimal : {0, 1}) {
        std::vector<Value> items;
        for (const char* n : {"A", "B", "C"}) items.push_back(Value(item(n)));
        CBArray::reassignRankToObjectsAtKeyPath(items, "Rank", minimal);
        EXPECT_FALSE(CBMutableArray::moveItemInMutableArray(items, 0, true, "Rank", minimal));   // first up
        EXPECT_FALSE(CBMutableArray::moveItemInMutableArray(items, 2, false, "Rank", minimal));  // last down
        // Row 2 up turns A, B, C into A, C, B; row 0 down then gives C, A, B. The ranks still
        // ascend from the start number, so they follow the positions and not the items.
        EXPECT_TRUE(CBMutableArray::moveItemInMutableArray(items, 2, true, "Rank", minimal));
        EXPECT_EQ(names(items), (std::vector<std::string>{"A", "C", "B"})) << minimal;
        EXPECT_TRUE(CBMutableArray::moveItemInMutableArray(items, 0, false, "Rank", minimal));
        EXPECT_EQ(names(items), (std::vector<std::string>{"C", "A", "B"})) << minimal;
        EXPECT_EQ(platform::valueForKeyPath(Value(items), "Rank"), Value::array({minimal, minimal + 1, minimal + 2}));
    }
    std::vector<Value> one{Value(item("A"))};
    EXPECT_FALSE(CBMutableArray::moveItemInMutableArray(one, 0, false, "Rank"));
}

// Guards against ranks being ordered as text, where "10" sorts before "2". After n0 moves to the
// end, row 9 holds n10 with rank 10, and n0 closes the list with rank 120.
TEST(CBMutableArray, MoreThanHundredElementsKeepNumericOrder) {
    std::vector<Value> items;
    for (int i = 0; i < 120; ++i) items.push_back(Value(item("n" + std::to_string(i))));
    // Move the first element to the end.
    CBMutableArray::reorderItemsInMutableArray(items, {0}, 120, "Rank", 1);
    ASSERT_EQ(items.size(), 120u);
    for (int i = 0; i < 119; ++i) {
        EXPECT_EQ(platform::valueForKey(items[i], "Name"), Value("n" + std::to_string(i + 1)));
        EXPECT_EQ(platform::valueForKey(items[i], "Rank"), Value(i + 1));
    }
    EXPECT_EQ(platform::valueForKey(items[119], "Name"), Value("n0"));
    EXPECT_EQ(platform::valueForKey(items[119], "Rank"), Value(120));
}

TEST(CBSet, SortedCopyLeavesTheInputAlone) {
    std::vector<Value> set;
    for (int n : {2, 4, 1, 5, 3}) set.push_back(Value(Value::Dictionary{{"n", Value(n)}}));
    // The false asks for descending order.
    auto sorted = CBSet::arraySortedByDescriptor(set, platform::SortDescriptor("n", false));
    std::vector<int64_t> order;
    for (const auto& v : sorted) order.push_back(v.objectForKey("n").integerValue());
    EXPECT_EQ(order, (std::vector<int64_t>{5, 4, 3, 2, 1}));
    EXPECT_EQ(set.front().objectForKey("n").integerValue(), 2);
}

}  // namespace
}  // namespace trovex
