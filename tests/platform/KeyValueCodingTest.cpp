/*
 * Checks reading and writing of values by key path over a small graph of objects, arrays and
 * dictionaries. Node registers its properties with ClassInfo, and a path reaches them by name one
 * step at a time, spreading over the members of an array; keys that are not registered go to
 * Node's undefined-key hooks. The fixture builds a new graph for each test, so what one test
 * writes does not reach another. Paths that lead nowhere are expected to answer null or an empty
 * array, not to throw.
 */
#include <gtest/gtest.h>

#include "platform/KeyValueCoding.h"
#include "platform/NamedOperations.h"

namespace trovex::platform {
namespace {

// A disc with a to-one storage device and a movie with a to-many list of discs, as stored objects are reached.
class Node : public Object {
    // Declares staticClassInfo, which is defined below the class.
    TROVEX_CLASS_INFO
public:
    std::string name;
    double price = 0;
    Value children = Value::emptyArray();
    Value device;  // null or an object
    // Holds values set under unregistered keys. The transparent comparator lets find take a
    // string_view without building a string.
    std::map<std::string, Value, std::less<>> extra;

    Value valueForUndefinedKey(std::string_view key) const override {
        auto it = extra.find(key);
        return it == extra.end() ? Value() : it->second;
    }
    void setValueForUndefinedKey(const Value& v, std::string_view key) override { extra[std::string(key)] = v; }
};

const ClassInfo& Node::staticClassInfo() {
    // The static reference makes the definition run once, on the first call. The parent's class
    // info is an argument, so it is obtained before this class is defined.
    static const ClassInfo& info = ClassInfo::define("TestNode", &Object::staticClassInfo(), [](ClassInfo& c) {
        c.factory<Node>();
        c.property(
            "Name", [](const Node& n) { return n.name; }, [](Node& n, std::string v) { n.name = v; });
        c.property(
            "Price", [](const Node& n) { return n.price; }, [](Node& n, double v) { n.price = v; });
        // Children and Device are registered without a setter, so the fixture fills these fields
        // directly.
        c.getter("Children", [](const Node& n) { return n.children; });
        c.getter("Device", [](const Node& n) { return n.device; });
    });
    return info;
}

std::shared_ptr<Node> node(std::string name, double price = 0) {
    auto n = std::make_shared<Node>();
    n->name = std::move(name);
    n->price = price;
    return n;
}

class KeyValueCodingTest : public ::testing::Test {
protected:
    void SetUp() override {
        movie = node("movie");
        d1 = node("d1", 2);
        d2 = node("d2", 3.5);
        d3 = node("d3", 2);
        dev = node("shelf");
        // d1 and d3 share one device and d2 has none, so paths through Device meet both a
        // duplicate and a null. d1 and d3 also share the price 2, which the distinct operators
        // rely on.
        d1->device = Value(dev);
        d3->device = Value(dev);
        movie->children = Value::array({Value(d1), Value(d2), Value(d3)});
    }
    std::shared_ptr<Node> movie, d1, d2, d3, dev;
};

TEST_F(KeyValueCodingTest, PathsThroughObjectsListsAndDictionaries) {
    Value m(movie);
    EXPECT_EQ(valueForKeyPath(m, "Name"), Value("movie"));
    EXPECT_EQ(valueForKeyPath(m, "Children.Name"), Value::array({"d1", "d2", "d3"}));
    // A to-many path answers the union, without the nulls of members that have no value.
    EXPECT_EQ(valueForKeyPath(m, "Children.Device.Name"), Value::array({"shelf", "shelf"}));
    EXPECT_EQ(valueForKeyPath(m, "self"), m);
    EXPECT_EQ(valueForKeyPath(m, "Children.self"), movie->children);

    Value dict;
    // A default Value is null; setting a key turns it into a dictionary.
    dict.setObjectForKey(m, "item");
    dict.setObjectForKey(Value::array({Value(d1), Value(d2)}), "list");
    EXPECT_EQ(valueForKeyPath(dict, "item.Children.Name"), Value::array({"d1", "d2", "d3"}));
    EXPECT_EQ(valueForKeyPath(dict, "list.Price"), Value::array({2.0, 3.5}));
    EXPECT_EQ(valueForKeyPath(dict, "@count"), Value(2));
}

TEST_F(KeyValueCodingTest, UnknownKeysAnswerNull) {
    Value m(movie);
    // The last three paths have empty parts; for them the test asks only that nothing is thrown.
    for (const char* path : {"Missing", "Name.Missing", "Missing.Name", "Children.Missing", "", ".", "Name."}) {
        EXPECT_NO_THROW(valueForKeyPath(m, path)) << path;
    }
    EXPECT_TRUE(valueForKeyPath(m, "Missing").isNull());
    EXPECT_TRUE(valueForKeyPath(m, "Name.Missing").isNull());
    // Each disc answers null and nulls are dropped, so a to-many path ends in an empty array, not
    // in null.
    EXPECT_EQ(valueForKeyPath(m, "Children.Missing"), Value::emptyArray());
    EXPECT_TRUE(valueForKeyPath(Value(5), "x").isNull());
    EXPECT_TRUE(valueForKeyPath(Value(), "x.y").isNull());
}

TEST_F(KeyValueCodingTest, UndefinedKeyHookAnswersComputedKeys) {
    movie->setValueForKey(Value(7), "dfGenrexUDFxstring");
    EXPECT_EQ(movie->extra["dfGenrexUDFxstring"], Value(7));
    EXPECT_EQ(valueForKeyPath(Value(movie), "dfGenrexUDFxstring"), Value(7));
}

TEST_F(KeyValueCodingTest, Operators) {
    Value m(movie);
    // The prices are 2, 3.5 and 2, so the sum is 7.5 and the average 7.5 / 3 = 2.5. Device.@count
    // is 2 because the null of d2 is dropped before counting. @count ignores a path to its right,
    // and an unknown operator answers null.
    struct Case {
        const char* path;
        Value expected;
    } cases[] = {
        {"Children.@count", Value(3)},
        {"Children.Device.@count", Value(2)},
        {"Children.@sum.Price", Value(7.5)},
        {"Children.@avg.Price", Value(2.5)},
        {"Children.@max.Price", Value(3.5)},
        {"Children.@min.Name", Value("d1")},
        {"Children.@max.Name", Value("d3")},
        {"Children.@firstObject.Name", Value("d1")},
        {"Children.@lastObject.Name", Value("d3")},
        {"Children.@distinctUnionOfObjects.Price", Value::array({2.0, 3.5})},
        {"Children.@unionOfObjects.Price", Value::array({2.0, 3.5, 2.0})},
        {"Children.@distinctUnionOfObjects.Device.Name", Value::array({"shelf"})},
        {"Children.@count.anything", Value(3)},
        {"Children.@noSuchOperator.Name", Value()},
    };
    for (const auto& c : cases) EXPECT_EQ(valueForKeyPath(m, c.path), c.expected) << c.path;

    Value empty = Value::emptyArray();
    EXPECT_EQ(valueForKeyPath(empty, "@count"), Value(0));
    EXPECT_EQ(valueForKeyPath(empty, "@sum.Price"), Value(0));
    // With no elements there is no largest value and no average, so these answer null, whereas
    // count and sum answer 0.
    EXPECT_TRUE(valueForKeyPath(empty, "@max.Price").isNull());
    EXPECT_TRUE(valueForKeyPath(empty, "@avg.Price").isNull());
    // Integers sum to an integer; operators without a right path work on the elements themselves.
    EXPECT_EQ(valueForKeyPath(Value::array({1, 2, 3}), "@sum").type(), Value::Type::Integer);
    EXPECT_EQ(valueForKeyPath(Value::array({1, 2, 3}), "@sum"), Value(6));
    EXPECT_EQ(
        valueForKeyPath(Value::array({Value::array({1, 2}), Value::array({2, 3})}), "@distinctUnionOfArrays.self"),
        Value::array({1, 2, 3}));
    // An object has no @count of its own.
    EXPECT_TRUE(valueForKeyPath(m, "@count").isNull());
}

TEST_F(KeyValueCodingTest, SettingThroughPaths) {
    Value m(movie);
    // The path reaches the shared device through d1 and d3 and has to pass over the null device of
    // d2.
    setValueForKeyPath(m, Value("renamed"), "Children.Device.Name");
    EXPECT_EQ(dev->name, "renamed");
    // The property's setter takes a double, so the string is converted on the way in: three discs
    // at 9.25 add up to 27.75.
    setValueForKeyPath(m, Value("9.25"), "Children.Price");  // every member of the to-many
    EXPECT_EQ(valueForKeyPath(m, "Children.@sum.Price"), Value(27.75));

    Value dict;
    Value inner;
    inner.setObjectForKey(Value(1), "a");
    dict.setObjectForKey(inner, "inner");
    // The copy is taken before the writes. A write into the nested dictionary must leave both
    // levels of this copy alone.
    Value before = dict;
    setValueForKeyPath(dict, Value(2), "inner.a");
    setValueForKeyPath(dict, Value(3), "inner.b");
    EXPECT_EQ(valueForKeyPath(dict, "inner.a"), Value(2));
    EXPECT_EQ(valueForKeyPath(dict, "inner.b"), Value(3));
    EXPECT_EQ(valueForKeyPath(before, "inner.a"), Value(1));  // copies are not changed
    setValueForKeyPath(dict, Value(), "inner.a");             // null removes the entry
    EXPECT_EQ(valueForKeyPath(dict, "inner.@count"), Value(1));
    setValueForKeyPath(dict, Value(5), "missing.x");  // no intermediate is invented
    EXPECT_TRUE(dict.objectForKey("missing").isNull());
    Value number(5);
    // A number has no keys to set, so the write is dropped and the value stays 5.
    EXPECT_NO_THROW(setValueForKey(number, Value(1), "x"));
    EXPECT_EQ(number, Value(5));
}

}  // namespace
}  // namespace trovex::platform
