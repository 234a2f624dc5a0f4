/*
 * Two registered classes, a base and a subclass, are driven by text alone to pin down how keys,
 * selectors and class names are resolved. Each staticClassInfo() hands ClassInfo::define a block
 * that registers getters, setters and operations, and the tests reach them through valueForKey,
 * setValueForKey, perform and makeObject. Arguments travel as Value and are converted to the C++
 * parameter types on the way in, and results are converted back. The expectations therefore fix
 * the conversions, the fallbacks for null or unknown input, and the lookup order from subclass to
 * superclass.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/Exception.h"
#include "platform/KeyValueCoding.h"
#include "platform/NamedOperations.h"

namespace trovex::platform {
namespace {

// A handle type that is no Object, like an XML node handle.
struct Handle {
    std::string path;
};

class Shape : public Object {
    TROVEX_CLASS_INFO
public:
    const std::string& title() const { return title_; }
    void setTitle(const std::string& t) { title_ = t; }
    int64_t rank() const { return rank_; }
    void setRank(int64_t r) { rank_ = r; }
    virtual std::string kind() const { return "shape"; }
    // Takes a text, an integer and a boolean, so one perform() call shows three argument
    // conversions in a single result.
    std::string joined(const std::string& a, int64_t n, bool flag) const {
        return a + "/" + std::to_string(n) + "/" + (flag ? "yes" : "no");
    }
    std::optional<std::string> maybe() const { return maybe_; }
    std::shared_ptr<Shape> child;
    std::optional<std::string> maybe_;

private:
    std::string title_;
    int64_t rank_ = 0;
};

class Circle : public Shape {
    TROVEX_CLASS_INFO
public:
    std::string kind() const override { return "circle"; }
    double radius = 1.5;
};

const ClassInfo& Shape::staticClassInfo() {
    // A function-local static is initialised once even when several threads arrive together, which
    // the concurrency test at the end relies on.
    static const ClassInfo& info = ClassInfo::define("TestShape", &Object::staticClassInfo(), [](ClassInfo& c) {
        c.factory<Shape>();
        c.property("Title", &Shape::title, &Shape::setTitle);
        // A property brings both directions: reading goes by the key rank, and the setter also
        // answers to the selector setRank:.
        c.property("rank", &Shape::rank, &Shape::setRank);
        c.getter("kind", &Shape::kind);
        c.getter("maybe", &Shape::maybe);
        c.getter("child", [](const Shape& s) { return s.child; });
        // Registered under the full selector, yet setValueForKey reaches it with the plain key
        // "child".
        c.setter("setChild:", [](Shape& s, std::shared_ptr<Shape> v) { s.child = std::move(v); });
        c.operation("join:count:flag:", &Shape::joined);
        // This form receives the argument vector as passed, without conversion, so two arguments
        // on a shape titled T give "T:2".
        c.operation("describe:", [](Shape& self, const std::vector<Value>& args) -> Value {
            return self.title() + ":" + std::to_string(args.size());
        });
        // Taking Object& keeps the operation independent of the class that registered it:
        // className() answers TestCircle when a Circle inherits it.
        c.operation("untyped", [](Object& self, const std::vector<Value>&) -> Value { return self.className(); });
        // A reference parameter needs a real object behind the Value; text in its place makes
        // perform() throw an Exception.
        c.operation("adopt:", [](Shape& self, Shape& other) { self.setTitle("adopted " + other.title()); });
        c.operation("parseHandle:", [](Shape& self, const Handle& h) { self.setTitle(h.path); });
        c.getter("handle", [](const Shape& self) { return Handle{"from " + self.title()}; });
    });
    return info;
}

const ClassInfo& Circle::staticClassInfo() {
    // Calling Shape::staticClassInfo() as an argument defines the superclass before the subclass
    // that refers to it.
    static const ClassInfo& info = ClassInfo::define("TestCircle", &Shape::staticClassInfo(), [](ClassInfo& c) {
        c.factory<Circle>();
        c.getter("radius", [](const Circle& s) { return s.radius; });
        // Reuses a selector of the superclass; for a Circle this one wins, whatever the arguments.
        c.operation("describe:", [](Circle&, const std::vector<Value>&) -> Value { return "circle"; });
    });
    return info;
}

TEST(NamedOperations, GettersAndSettersByKeyText) {
    auto s = std::make_shared<Shape>();
    s->setValueForKey(Value("Alien"), "Title");
    // The leading digits count and the rest is dropped, so "12abc" is stored as 12.
    s->setValueForKey(Value("12abc"), "rank");  // text read as an integer
    EXPECT_EQ(s->title(), "Alien");
    EXPECT_EQ(s->rank(), 12);
    EXPECT_EQ(s->valueForKey("Title"), Value("Alien"));
    EXPECT_EQ(s->valueForKey("rank"), Value(12));
    EXPECT_TRUE(s->respondsToSelector("setRank:"));
    EXPECT_TRUE(s->valueForKey("maybe").isNull());
    s->maybe_ = "x";
    EXPECT_EQ(s->valueForKey("maybe"), Value("x"));
}

TEST(NamedOperations, UnknownKeysAnswerNullAndNeverThrow) {
    Shape s;  // not owned by a shared pointer: key-value coding must still work
    EXPECT_TRUE(s.valueForKey("nothing").isNull());
    EXPECT_NO_THROW(s.setValueForKey(Value(1), "nothing"));
    // The child pointer is null here, so the path ends in null at its first step.
    EXPECT_TRUE(s.valueForKeyPath("child.Title").isNull());
    EXPECT_TRUE(s.valueForKey("self").isNull());
    EXPECT_TRUE(s.valueForKey("describe:").isNull());  // operations with arguments are not keys
}

TEST(NamedOperations, OperationsConvertArgumentsAndResults) {
    auto s = std::make_shared<Shape>();
    s->setTitle("T");
    // "7" becomes the integer 7 and "Yes" becomes true before joined() runs.
    EXPECT_EQ(s->perform("join:count:flag:", {Value("a"), Value("7"), Value("Yes")}), Value("a/7/yes"));
    // Missing arguments arrive as null.
    EXPECT_EQ(s->perform("join:count:flag:", {Value("a")}), Value("a/0/no"));
    EXPECT_EQ(s->perform("describe:", {Value(1), Value(2)}), Value("T:2"));
    EXPECT_EQ(s->perform("untyped"), Value("TestShape"));
    auto other = std::make_shared<Shape>();
    other->setTitle("O");
    s->perform("adopt:", {Value(other)});
    EXPECT_EQ(s->title(), "adopted O");
    EXPECT_THROW(s->perform("adopt:", {Value("not an object")}), Exception);
    try {
        // If this call returned normally, FAIL() would end the test; the expected path goes
        // through the catch block.
        s->perform("noSuch:");
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.name(), "UnrecognizedSelector");
    }
}

TEST(NamedOperations, OtherTypesTravelBoxed) {
    auto s = std::make_shared<Shape>();
    s->perform("parseHandle:", {box(Handle{"movie/title"})});
    EXPECT_EQ(s->title(), "movie/title");
    EXPECT_EQ(valueCast<Handle>(s->valueForKey("handle")).path, "from movie/title");
    // A Value that holds no Handle is turned into a default one, whose path is empty, so the title
    // is cleared and nothing is thrown.
    s->perform("parseHandle:", {Value("not boxed")});  // a default handle
    EXPECT_EQ(s->title(), "");
}

TEST(NamedOperations, SubclassInheritsAndOverrides) {
    auto c = std::make_shared<Circle>();
    c->setValueForKey(Value("Round"), "Title");
    EXPECT_EQ(c->valueForKey("Title"), Value("Round"));
    EXPECT_EQ(c->valueForKey("kind"), Value("circle"));  // member pointer dispatches virtually
    EXPECT_EQ(c->valueForKey("radius"), Value(1.5));
    EXPECT_EQ(c->perform("describe:"), Value("circle"));
    EXPECT_EQ(c->perform("untyped"), Value("TestCircle"));
    EXPECT_FALSE(Shape().respondsToSelector("radius"));
    EXPECT_TRUE(c->isKindOf("TestShape"));
    EXPECT_TRUE(c->isKindOf("Object"));
    EXPECT_FALSE(Shape().isKindOf("TestCircle"));
    // Compares addresses: there is one ClassInfo per class, so identity is enough.
    EXPECT_EQ(Circle::staticClassInfo().superclass(), &Shape::staticClassInfo());
}

TEST(NamedOperations, ObjectsThroughObjectSetter) {
    auto s = std::make_shared<Shape>();
    auto c = std::make_shared<Circle>();
    c->setTitle("inner");
    // The setter expects a Shape, and a Circle held in the Value is accepted and stored as the
    // same object.
    s->setValueForKey(Value(c), "child");
    EXPECT_EQ(s->child, c);
    EXPECT_EQ(s->valueForKeyPath("child.Title"), Value("inner"));
    // The path reads child first and then sets Title on it, so the change lands in c itself and
    // not in a copy.
    s->setValueForKeyPath(Value("changed"), "child.Title");
    EXPECT_EQ(c->title(), "changed");
    // A null Value becomes a null shared_ptr, which is how a to-one reference is cleared.
    s->setValueForKey(Value(), "child");
    EXPECT_EQ(s->child, nullptr);
}

TEST(NamedOperations, ClassTableMakesObjectsByName) {
    // Makes sure the class is registered before it is looked up by name, since the text
    // "TestCircle" alone cannot trigger its definition.
    Circle::staticClassInfo();
    ObjectPtr o = makeObject("TestCircle");
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->className(), "TestCircle");
    EXPECT_NE(std::dynamic_pointer_cast<Circle>(o), nullptr);
    EXPECT_EQ(classNamed("TestShape"), &Shape::staticClassInfo());
    EXPECT_EQ(makeObject("NoSuchClass"), nullptr);
    EXPECT_EQ(makeObject("Object"), nullptr);  // no factory
}

TEST(NamedOperations, ConcurrentFirstUseDefinesOnce) {
    std::atomic<int> ok{0};
    std::vector<std::thread> threads;
    // Each thread works on its own Shape, so the class registration and the counter are what they
    // share.
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&] {
            auto s = std::make_shared<Shape>();
            s->setValueForKey(Value("x"), "Title");
            if (s->valueForKey("Title") == Value("x") && classNamed("TestShape")) ++ok;
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(ok, 8);
}

}  // namespace
}  // namespace trovex::platform
