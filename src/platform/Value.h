#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/Date.h"

namespace trovex::platform {

class Object;
using ObjectPtr = std::shared_ptr<Object>;
using Bytes = std::vector<uint8_t>;

// The dynamic value that stands for an untyped object reference: null, a number (bool, integer, double),
// text, a date, bytes, a list, a keyed dictionary or a reference to an Object.
// Lists, dictionaries and bytes are shared until written (copy on write), so copying a Value is cheap.
class Value {
public:
    using Array = std::vector<Value>;
    using Dictionary = std::map<std::string, Value, std::less<>>;

    enum class Type { Null, Bool, Integer, Double, String, Date, Data, Array, Dictionary, Object };

    Value() = default;
    Value(std::nullptr_t) {}
    Value(bool b) : v_(b) {}
    Value(int i) : v_(static_cast<int64_t>(i)) {}
    Value(unsigned i) : v_(static_cast<int64_t>(i)) {}
    Value(long i) : v_(static_cast<int64_t>(i)) {}
    Value(long long i) : v_(static_cast<int64_t>(i)) {}
    Value(unsigned long i) : v_(static_cast<int64_t>(i)) {}
    Value(unsigned long long i) : v_(static_cast<int64_t>(i)) {}
    Value(double d) : v_(d) {}
    Value(float d) : v_(static_cast<double>(d)) {}
    Value(const char* s) : v_(std::string(s ? s : "")) {}
    Value(char* s) : Value(static_cast<const char*>(s)) {}
    // Any other pointer would silently become a bool; hold objects through ObjectPtr.
    template <class T>
    Value(T*) = delete;
    Value(std::string s) : v_(std::move(s)) {}
    Value(std::string_view s) : v_(std::string(s)) {}
    Value(Date d) : v_(d) {}
    Value(Bytes b) : v_(std::make_shared<Bytes>(std::move(b))) {}
    Value(Array a) : v_(std::make_shared<Array>(std::move(a))) {}
    Value(Dictionary d) : v_(std::make_shared<Dictionary>(std::move(d))) {}
    Value(ObjectPtr o);
    template <class T, class = std::enable_if_t<std::is_base_of_v<Object, T> && !std::is_same_v<T, Object>>>
    Value(std::shared_ptr<T> o) : Value(std::static_pointer_cast<Object>(std::move(o))) {}

    static Value array(std::initializer_list<Value> items) { return Value(Array(items)); }
    static Value emptyArray() { return Value(Array{}); }
    static Value emptyDictionary() { return Value(Dictionary{}); }

    Type type() const { return static_cast<Type>(v_.index()); }
    bool isNull() const { return type() == Type::Null; }
    bool isBool() const { return type() == Type::Bool; }
    bool isInteger() const { return type() == Type::Integer; }
    bool isDouble() const { return type() == Type::Double; }
    bool isNumber() const { return isBool() || isInteger() || isDouble(); }
    bool isString() const { return type() == Type::String; }
    bool isDate() const { return type() == Type::Date; }
    bool isData() const { return type() == Type::Data; }
    bool isArray() const { return type() == Type::Array; }
    bool isDictionary() const { return type() == Type::Dictionary; }
    bool isObject() const { return type() == Type::Object; }
    explicit operator bool() const = delete;  // say isNull() or boolValue()

    // Conversions, the same for every caller (preferences, stored values, parsed texts).
    // boolValue: numbers are true when non-zero; text after white space, sign and leading zeros begins with
    // Y, y, T, t or 1-9; an object, list, dictionary or bytes is true; null is false.
    bool boolValue() const;
    // integerValue: text reads leading white space, an optional sign and leading digits (0 when none).
    int64_t integerValue() const;
    double doubleValue() const;
    // Text form: text itself, integers in decimal, doubles in the shortest form that reads back the same,
    // booleans as 1/0, dates as seconds; null gives "".
    std::string stringValue() const;

    // Typed access; calling the wrong one on another type answers an empty/zero default.
    const std::string& string() const;
    Date date() const;
    const Bytes& data() const;
    const Array& array() const;
    const Dictionary& dictionary() const;
    const ObjectPtr& object() const;
    template <class T>
    std::shared_ptr<T> objectAs() const {
        return std::dynamic_pointer_cast<T>(object());
    }

    // Writable access for lists and dictionaries (copies the shared storage first when needed).
    // Turns a null value into an empty list / dictionary.
    Array& mutableArray();
    Dictionary& mutableDictionary();

    // Dictionary look-up; null when the key is absent or this is not a dictionary.
    Value objectForKey(std::string_view key) const;
    void setObjectForKey(const Value& value, std::string_view key);
    // Number of elements of a list or dictionary, bytes of data, 0 otherwise.
    size_t count() const;

    // Equality: numbers by value across kinds, text by code units, lists and dictionaries element by
    // element, objects through Object::isEqualTo.
    bool isEqual(const Value& other) const;
    // The order of two numbers, exact across integers and doubles (a large integer is not rounded
    // through double): -1, 0 or 1; nullopt when either is not a number or is NaN.
    static std::optional<int> compareNumbers(const Value& a, const Value& b);
    bool operator==(const Value& other) const { return isEqual(other); }

    // Human-readable form for logs and tests.
    std::string description() const;

private:
    std::variant<std::monostate, bool, int64_t, double, std::string, Date, std::shared_ptr<Bytes>,
                 std::shared_ptr<Array>, std::shared_ptr<Dictionary>, ObjectPtr>
        v_;
};

// Reads text as integerValue does: leading white space, optional sign, leading digits.
int64_t integerFromText(std::string_view text);
// Reads text as boolValue does.
bool boolFromText(std::string_view text);
// Reads a leading decimal number (like strtod), 0 when none.
double doubleFromText(std::string_view text);

}  // namespace trovex::platform
