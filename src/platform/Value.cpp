/*
 * Carries out the conversions, comparisons and copy-on-write access of the dynamic value. The
 * scalar conversions switch on type(), which is the variant's index cast to the enum, so the enum
 * and the variant's alternatives must keep the same order or std::get throws. Text goes through
 * the three free readers, which saturate or fall back to zero or false instead of failing. Lists,
 * dictionaries and bytes are read by reference into shared storage, and the two mutable accessors
 * detach that storage before a write. Comparison and equality keep integers apart from doubles so
 * that large numbers stay exact.
 */
#include "platform/Value.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "platform/Object.h"

namespace trovex::platform {

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// The typed accessors return references, so a value of another kind needs something to refer to
// that outlives the call.
const std::string kEmptyString;
const Bytes kEmptyBytes;
const Value::Array kEmptyArray;
const Value::Dictionary kEmptyDictionary;
const ObjectPtr kNullObject;

std::string formatDouble(double d) {
    if (std::isnan(d)) return "nan";
    if (std::isinf(d)) return d > 0 ? "inf" : "-inf";
    // Whole numbers print without a fraction or exponent: 3.0 gives "3". The bound also keeps the
    // cast well inside the range of int64_t.
    if (d == std::floor(d) && std::fabs(d) < 1e15) {
        return std::to_string(static_cast<int64_t>(d));
    }
    // The shortest form of a double takes at most 24 characters, so the buffer cannot run out.
    // to_chars writes no terminator, hence the end pointer.
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, d);
    return std::string(buf, res.ptr);
}

// Moves past leading white space and one sign; true when the sign is a minus.
bool skipSpaceAndSign(std::string_view text, size_t& i) {
    while (i < text.size() && isSpace(text[i])) ++i;
    // The increment steps past either sign, though the answer is true for a minus alone. One sign
    // is taken: "--5" leaves the second in place and then reads as 0.
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) return text[i++] == '-';
    return false;
}

// The power of ten of the first significant digit of number (digits, an optional point and fraction, an optional
// exponent): 2 for "123.4", -3 for "0.00123", 1 for "0.5e2"; only its sign matters, so it saturates.
int64_t decimalExponent(std::string_view number) {
    const size_t e = number.find_first_of("eE");
    const std::string_view mantissa = number.substr(0, e);
    // Without a point find answers npos, and the minimum puts the point just after the last digit.
    const size_t point = std::min(mantissa.find('.'), mantissa.size());
    const size_t first = mantissa.find_first_of("123456789");
    if (first == std::string_view::npos) return 0;
    // For "123.4" point is 3 and first is 0, giving 2; for "0.00123" they are 1 and 4, giving -3.
    int64_t exponent = first < point ? static_cast<int64_t>(point - first) - 1 : -static_cast<int64_t>(first - point);
    if (e != std::string_view::npos) {
        // The written exponent may itself have been cut to the int64_t limits, so the addition
        // below checks for room first.
        const int64_t written = integerFromText(number.substr(e + 1));
        exponent = written > 0 ? (exponent > INT64_MAX - written ? INT64_MAX : exponent + written)
                               : (exponent < INT64_MIN - written ? INT64_MIN : exponent + written);
    }
    return exponent;
}

}  // namespace

// Stops at the first character that is no digit: "12abc" gives 12, "2.5" gives 2 and "YES" gives
// 0. Numbers too large are cut to the nearest limit.
int64_t integerFromText(std::string_view text) {
    size_t i = 0;
    bool negative = skipSpaceAndSign(text, i);
    int64_t result = 0;
    bool overflow = false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        int digit = text[i] - '0';
        // Tested before multiplying, since signed overflow is undefined. With result at
        // 922337203685477580 a digit 7 still fits and gives INT64_MAX, while 8 does not.
        if (result > (INT64_MAX - digit) / 10) {
            overflow = true;
            break;
        }
        result = result * 10 + digit;
    }
    // The text of INT64_MIN also arrives here, its magnitude being one above INT64_MAX, and still
    // gets its exact value.
    if (overflow) return negative ? INT64_MIN : INT64_MAX;
    return negative ? -result : result;
}

// The sign is skipped and ignored, so "-1" is true. One character after the zeros decides: "007"
// is true, while "0.5" stops at the point and is false.
bool boolFromText(std::string_view text) {
    size_t i = 0;
    skipSpaceAndSign(text, i);
    while (i < text.size() && text[i] == '0') ++i;
    if (i >= text.size()) return false;
    char c = text[i];
    return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

double doubleFromText(std::string_view text) {
    // Our own scan, so the reading does not follow the process locale's decimal separator and takes no
    // hexadecimal, "inf" or "nan" forms.
    size_t i = 0;
    bool negative = skipSpaceAndSign(text, i);
    size_t start = i;
    size_t digits = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
    }
    // Counts digits on both sides of the point, so ".5" is a number but "." and "-" are not.
    if (digits == 0) return 0.0;
    // The exponent belongs to the number only if a digit follows it. For "5em" i stays at the "e"
    // and the result is 5.
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        size_t j = i + 1;
        if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
        if (j < text.size() && text[j] >= '0' && text[j] <= '9') {
            while (j < text.size() && text[j] >= '0' && text[j] <= '9') ++j;
            i = j;
        }
    }
    double d = 0.0;
    // The span begins after the sign because from_chars accepts no leading plus; the minus is put
    // back at the end.
    auto res = std::from_chars(text.data() + start, text.data() + i, d);
    if (res.ec == std::errc::result_out_of_range) {
        // from_chars leaves d untouched; answer the overflow or underflow limit.
        d = decimalExponent(text.substr(start, i - start)) < 0 ? 0.0 : HUGE_VAL;
    }
    return negative ? -d : d;
}

// An empty pointer leaves the value Null rather than an Object without a target. description()
// calls through the pointer unchecked and relies on this.
Value::Value(ObjectPtr o) {
    if (o) v_ = std::move(o);
}

bool Value::boolValue() const {
    switch (type()) {
        case Type::Null: return false;
        case Type::Bool: return std::get<bool>(v_);
        case Type::Integer: return std::get<int64_t>(v_) != 0;
        // NaN differs from zero and so counts as true.
        case Type::Double: return std::get<double>(v_) != 0.0;
        case Type::String: return boolFromText(std::get<std::string>(v_));
        case Type::Date: return true;
        // True even when empty: the contents are not looked at.
        case Type::Data:
        case Type::Array:
        case Type::Dictionary:
        case Type::Object: return true;
    }
    return false;
}

int64_t Value::integerValue() const {
    switch (type()) {
        case Type::Bool: return std::get<bool>(v_) ? 1 : 0;
        case Type::Integer: return std::get<int64_t>(v_);
        case Type::Double: {
            double d = std::get<double>(v_);
            // Casting NaN or a double beyond int64_t is undefined, so these cases are answered
            // first. The limits lie slightly inside 2^63 (about 9.223e18), so 9.21e18 already
            // gives INT64_MAX. Other values lose their fraction toward zero: -2.7 gives -2.
            if (std::isnan(d)) return 0;
            if (d >= 9.2e18) return INT64_MAX;
            if (d <= -9.2e18) return INT64_MIN;
            return static_cast<int64_t>(d);
        }
        case Type::String: return integerFromText(std::get<std::string>(v_));
        case Type::Date: return static_cast<int64_t>(std::get<Date>(v_).timeIntervalSince1970());
        default: return 0;
    }
}

double Value::doubleValue() const {
    switch (type()) {
        case Type::Bool: return std::get<bool>(v_) ? 1.0 : 0.0;
        // Integers beyond 2^53 may be rounded here, which is why mixed comparisons do not go
        // through this conversion.
        case Type::Integer: return static_cast<double>(std::get<int64_t>(v_));
        case Type::Double: return std::get<double>(v_);
        case Type::String: return doubleFromText(std::get<std::string>(v_));
        case Type::Date: return std::get<Date>(v_).timeIntervalSince1970();
        default: return 0.0;
    }
}

std::string Value::stringValue() const {
    switch (type()) {
        case Type::Null: return {};
        case Type::Bool: return std::get<bool>(v_) ? "1" : "0";
        case Type::Integer: return std::to_string(std::get<int64_t>(v_));
        case Type::Double: return formatDouble(std::get<double>(v_));
        case Type::String: return std::get<std::string>(v_);
        case Type::Date: return formatDouble(std::get<Date>(v_).timeIntervalSince1970());
        // Bytes, lists, dictionaries and objects. description() hands the scalar kinds back to
        // this method, so the two must keep separate sets of kinds or they would call each other
        // without end.
        default: return description();
    }
}

const std::string& Value::string() const {
    if (auto* s = std::get_if<std::string>(&v_)) return *s;
    return kEmptyString;
}

Date Value::date() const {
    if (auto* d = std::get_if<Date>(&v_)) return *d;
    return Date();
}

const Bytes& Value::data() const {
    if (auto* b = std::get_if<std::shared_ptr<Bytes>>(&v_)) return **b;
    return kEmptyBytes;
}

// The reference points into the shared storage without copying it, so it must not outlive the
// storage.
const Value::Array& Value::array() const {
    if (auto* a = std::get_if<std::shared_ptr<Array>>(&v_)) return **a;
    return kEmptyArray;
}

const Value::Dictionary& Value::dictionary() const {
    if (auto* d = std::get_if<std::shared_ptr<Dictionary>>(&v_)) return **d;
    return kEmptyDictionary;
}

const ObjectPtr& Value::object() const {
    if (auto* o = std::get_if<ObjectPtr>(&v_)) return *o;
    return kNullObject;
}

namespace {

// The storage of kind T that v holds, made empty when v holds another kind and copied first when shared.
template <class T, class Variant>
T& writableStorage(Variant& v) {
    // Whatever other kind was held is discarded, text as well as null. The pointer is fetched
    // again after the assignment because the variant then holds a different alternative. Copying
    // shared storage is shallow: nested lists stay shared until they are written themselves.
    auto* p = std::get_if<std::shared_ptr<T>>(&v);
    if (!p) {
        v = std::make_shared<T>();
        p = std::get_if<std::shared_ptr<T>>(&v);
    } else if (p->use_count() > 1) {
        *p = std::make_shared<T>(**p);
    }
    return **p;
}

}  // namespace

// Fetch the reference again after copying the Value: a write through an older reference would show
// up in the copy too, since the sharing check happens only here.
Value::Array& Value::mutableArray() { return writableStorage<Array>(v_); }

Value::Dictionary& Value::mutableDictionary() { return writableStorage<Dictionary>(v_); }

Value Value::objectForKey(std::string_view key) const {
    const auto& d = dictionary();
    auto it = d.find(key);
    return it == d.end() ? Value() : it->second;
}

void Value::setObjectForKey(const Value& value, std::string_view key) {
    // Runs before the null check, so removing a key from a value that is no dictionary still turns
    // it into an empty one.
    auto& d = mutableDictionary();
    if (value.isNull()) {
        auto it = d.find(key);
        if (it != d.end()) d.erase(it);
    } else {
        d.insert_or_assign(std::string(key), value);
    }
}

size_t Value::count() const {
    switch (type()) {
        case Type::Array: return array().size();
        case Type::Dictionary: return dictionary().size();
        case Type::Data: return data().size();
        default: return 0;
    }
}

namespace {

// An integer against a double, exactly: through double, large integers would round onto their
// neighbours and order differently from the exact equality of isEqual.
std::optional<int> orderIntegerAgainstDouble(int64_t n, double d) {
    if (std::isnan(d)) return std::nullopt;
    // The two range checks settle the order and also make the cast below defined. -2^63 itself
    // fits int64_t, hence the strict comparison on that side.
    if (d >= 9223372036854775808.0) return -1;  // 2^63 and above, +inf included
    if (d < -9223372036854775808.0) return 1;   // below -2^63, -inf included
    double whole = std::trunc(d);
    auto w = static_cast<int64_t>(whole);  // exact: |whole| < 2^63
    if (n != w) return n < w ? -1 : 1;
    // With equal whole parts the fraction decides: 3 against 3.5 gives -1, and -3 against -3.5
    // gives 1.
    return d > whole ? -1 : (d < whole ? 1 : 0);
}

}  // namespace

std::optional<int> Value::compareNumbers(const Value& l, const Value& r) {
    if (!l.isNumber() || !r.isNumber()) return std::nullopt;
    if (l.isDouble() && r.isDouble()) {
        double a = l.doubleValue(), b = r.doubleValue();
        if (std::isnan(a) || std::isnan(b)) return std::nullopt;
        return a < b ? -1 : (a > b ? 1 : 0);
    }
    if (l.isDouble()) {
        auto c = orderIntegerAgainstDouble(r.integerValue(), l.doubleValue());
        // The helper takes the integer first, so the operands were swapped and the sign is turned
        // back. NaN stays without an order.
        if (c) *c = -*c;
        return c;
    }
    if (r.isDouble()) return orderIntegerAgainstDouble(l.integerValue(), r.doubleValue());
    // Booleans take part as 1 and 0, so true and 1 compare as equal.
    int64_t a = l.integerValue(), b = r.integerValue();
    return a < b ? -1 : (a > b ? 1 : 0);
}

bool Value::isEqual(const Value& other) const {
    if (isNumber() && other.isNumber()) {
        if (isDouble() && other.isDouble()) return std::get<double>(v_) == std::get<double>(other.v_);
        if (isDouble() || other.isDouble()) {
            // Compare an integer with a double exactly: converting the integer to double would round
            // large integers onto neighbouring ones.
            double d = isDouble() ? std::get<double>(v_) : std::get<double>(other.v_);
            int64_t n = isDouble() ? other.integerValue() : integerValue();
            // Written as a negated range so that NaN fails it too; what passes can be cast.
            if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0)) return false;
            if (d != std::trunc(d)) return false;
            return static_cast<int64_t>(d) == n;
        }
        return integerValue() == other.integerValue();
    }
    // Outside numbers the kinds must match: the text "1" does not equal the number 1.
    if (type() != other.type()) return false;
    switch (type()) {
        case Type::Null: return true;
        case Type::String: return string() == other.string();
        case Type::Date: return date() == other.date();
        case Type::Data: return data() == other.data();
        case Type::Array: {
            const auto& a = array();
            const auto& b = other.array();
            // Copies that still share storage are equal without a walk through the elements.
            if (&a == &b) return true;
            if (a.size() != b.size()) return false;
            for (size_t i = 0; i < a.size(); ++i)
                if (!a[i].isEqual(b[i])) return false;
            return true;
        }
        case Type::Dictionary: {
            const auto& a = dictionary();
            const auto& b = other.dictionary();
            if (&a == &b) return true;
            if (a.size() != b.size()) return false;
            // Both maps are sorted by the same key order, so equal ones step through matching keys
            // together. The size check keeps ib from running past its end.
            for (auto ia = a.begin(), ib = b.begin(); ia != a.end(); ++ia, ++ib)
                if (ia->first != ib->first || !ia->second.isEqual(ib->second)) return false;
            return true;
        }
        case Type::Object: {
            const auto& a = object();
            const auto& b = other.object();
            if (a == b) return true;
            return a && b && a->isEqualTo(*b);
        }
        default: return false;
    }
}

std::string Value::description() const {
    switch (type()) {
        // Differs from stringValue(), which gives empty text, so a null stays visible inside a
        // printed list.
        case Type::Null: return "(null)";
        case Type::Bool:
        case Type::Integer:
        case Type::Double:
        case Type::String:
        case Type::Date: return stringValue();
        case Type::Data: {
            static const char* hex = "0123456789abcdef";
            std::string s = "<";
            for (uint8_t b : data()) {
                // High half first, two digits a byte: 10 and 255 print as "<0aff>".
                s += hex[b >> 4];
                s += hex[b & 15];
            }
            return s + ">";
        }
        case Type::Array: {
            std::string s = "(";
            bool first = true;
            for (const auto& v : array()) {
                if (!first) s += ", ";
                first = false;
                s += v.description();
            }
            return s + ")";
        }
        case Type::Dictionary: {
            std::string s = "{";
            bool first = true;
            // Keys come out in sorted order, so equal contents list them alike. Texts are neither
            // quoted nor escaped, so the result cannot be reliably parsed back.
            for (const auto& [k, v] : dictionary()) {
                if (!first) s += "; ";
                first = false;
                s += k + " = " + v.description();
            }
            return s + "}";
        }
        case Type::Object: return object()->description();
    }
    return {};
}

}  // namespace trovex::platform
