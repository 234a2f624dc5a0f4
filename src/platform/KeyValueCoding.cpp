/*
 * Reads and writes values through dotted key paths over nested objects, dictionaries and lists.
 * valueForKeyPath takes one key off the front and calls itself on the result with the rest, except
 * that an object or a list operator receives the remaining path whole. Operators come back to
 * valueForKeyPath through elementValue, so the path after an operator may hold further operators.
 * The setters descend in the same way, and store a changed dictionary or list back into its parent
 * dictionary on the way out.
 */
#include "platform/KeyValueCoding.h"

#include <string>

#include "platform/Object.h"

namespace trovex::platform {

// Both results are views into path and last only as long as its characters do. "a." gives the same
// answer as "a", since its rest is empty as well.
void splitFirstKey(std::string_view path, std::string_view& first, std::string_view& rest) {
    size_t dot = path.find('.');
    if (dot == std::string_view::npos) {
        first = path;
        rest = {};
    } else {
        first = path.substr(0, dot);
        rest = path.substr(dot + 1);
    }
}

namespace {

// Order for @max and @min: numbers by value, texts by code units, dates by time; other kinds not ordered.
// Answers <0, 0, >0, or 2 when the two cannot be compared.
int orderOf(const Value& a, const Value& b) {
    if (a.isNumber() && b.isNumber()) {
        if (a.isDouble() || b.isDouble()) {
            double x = a.doubleValue(), y = b.doubleValue();
            return x < y ? -1 : (x > y ? 1 : 0);
        }
        // Two integers are compared as integers, because a double cannot tell neighbouring values
        // beyond 2^53 apart.
        int64_t x = a.integerValue(), y = b.integerValue();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    if (a.isString() && b.isString()) {
        // compare may return any positive number, so it is reduced to 1; a plain 2 would read as
        // "cannot be compared".
        int c = a.string().compare(b.string());
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    if (a.isDate() && b.isDate()) return a.date() < b.date() ? -1 : (b.date() < a.date() ? 1 : 0);
    return 2;
}

// The value of rest for one element; the element itself when rest is empty.
Value elementValue(const Value& element, std::string_view rest) {
    return rest.empty() ? element : valueForKeyPath(element, rest);
}

// Keeps the first of equal values and the order of arrival. Each call scans the whole list, so a
// distinct union takes time quadratic in its number of different values.
void appendUnique(Value::Array& out, const Value& v) {
    for (const auto& e : out)
        if (e.isEqual(v)) return;
    out.push_back(v);
}

// Applies one operator to a list, with rest as the path to read from each element. The order of
// the tests does not matter, as the names are compared whole until the union prefixes.
Value arrayOperator(const Value::Array& items, std::string_view op, std::string_view rest) {
    if (op == "@count") return Value(static_cast<int64_t>(items.size()));
    if (op == "@firstObject" || op == "@lastObject") {
        if (items.empty()) return Value();
        const Value& e = op == "@firstObject" ? items.front() : items.back();
        return elementValue(e, rest);
    }
    if (op == "@sum" || op == "@avg") {
        // The sum stays an integer until the first value that is neither integer nor boolean, then
        // moves to dsum for good: 1, 2, 0.5 reaches isum 3, carries over 3.0 and ends at 3.5.
        int64_t isum = 0;
        double dsum = 0;
        bool integral = true;
        size_t n = 0;
        for (const auto& e : items) {
            Value v = elementValue(e, rest);
            // Nulls do not count towards n either, so the average of 4, null and 6 is 5.
            if (v.isNull()) continue;
            ++n;
            if (integral && (v.isInteger() || v.isBool())) {
                isum += v.integerValue();
            } else {
                if (integral) dsum = static_cast<double>(isum);
                integral = false;
                dsum += v.doubleValue();
            }
        }
        if (op == "@sum") return integral ? Value(isum) : Value(dsum);
        // With nothing to average the answer is null, which also avoids dividing by zero; @sum has
        // already answered 0 above.
        if (n == 0) return Value();
        return Value((integral ? static_cast<double>(isum) : dsum) / static_cast<double>(n));
    }
    if (op == "@max" || op == "@min") {
        Value best;
        for (const auto& e : items) {
            Value v = elementValue(e, rest);
            if (v.isNull()) continue;
            if (best.isNull()) {
                best = v;
                continue;
            }
            int c = orderOf(v, best);
            // The first non-null value sets the kind to compare with, and values that do not fit
            // it are passed over: @max of 3, "x", 5 is 5.
            if (c == 2) continue;
            // The comparison is strict, so the earliest of equal values stays.
            if (op == "@max" ? c > 0 : c < 0) best = v;
        }
        return best;
    }
    bool distinct = false;
    std::string_view kind = op;
    if (kind.starts_with("@distinctUnionOf")) {
        distinct = true;
        // The prefix is 16 characters long, and the 8 below is the length of "@unionOf"; what
        // remains is "Objects", "Arrays" or "Sets".
        kind.remove_prefix(16);
    } else if (kind.starts_with("@unionOf")) {
        kind.remove_prefix(8);
    } else {
        return Value();
    }
    Value::Array out;
    auto add = [&](const Value& v) {
        if (v.isNull()) return;
        if (distinct)
            appendUnique(out, v);
        else
            out.push_back(v);
    };
    if (kind == "Objects") {
        // A value that is itself a list goes in as one entry here, unlike in the next branch.
        for (const auto& e : items) add(elementValue(e, rest));
    } else if (kind == "Arrays" || kind == "Sets") {
        for (const auto& e : items) {
            Value v = elementValue(e, rest);
            // Opens one level only: [[1, 2], [2, 3]] gives 1, 2, 2, 3, or 1, 2, 3 when distinct.
            if (v.isArray())
                for (const auto& x : v.array()) add(x);
            else
                add(v);
        }
    } else {
        return Value();
    }
    return Value(std::move(out));
}

}  // namespace

Value valueForKey(const Value& target, std::string_view key) {
    // Tested before the type, so a dictionary entry named "self" cannot be read through this
    // function.
    if (key == "self") return target;
    switch (target.type()) {
        case Value::Type::Object: return target.object()->valueForKey(key);
        case Value::Type::Dictionary:
            if (key == "@count") return Value(static_cast<int64_t>(target.count()));
            return target.objectForKey(key);
        case Value::Type::Array: {
            const auto& items = target.array();
            if (!key.empty() && key[0] == '@') return arrayOperator(items, key, {});
            Value::Array out;
            out.reserve(items.size());
            for (const auto& e : items) {
                // Dropped nulls and opened lists mean that positions in the result need not match
                // those in items.
                Value v = valueForKey(e, key);
                if (v.isNull()) continue;
                if (v.isArray()) {
                    for (const auto& x : v.array()) out.push_back(x);
                } else {
                    out.push_back(std::move(v));
                }
            }
            return Value(std::move(out));
        }
        default: return Value();
    }
}

Value valueForKeyPath(const Value& target, std::string_view keyPath) {
    if (keyPath.empty()) return target;
    std::string_view first, rest;
    splitFirstKey(keyPath, first, rest);
    // The operator must take rest with it: "@max.year" compares the year of each element, while
    // going on step by step would pick an element first.
    if (target.isArray() && !first.empty() && first[0] == '@') return arrayOperator(target.array(), first, rest);
    if (target.isObject()) {
        // Let the object answer its own paths (a class may resolve whole paths itself).
        return target.object()->valueForKeyPath(keyPath);
    }
    Value v = valueForKey(target, first);
    if (rest.empty()) return v;
    // A null met on the way yields null for the remaining keys, so a path may run past a missing
    // entry.
    return valueForKeyPath(v, rest);
}

void setValueForKey(Value& target, const Value& value, std::string_view key) {
    switch (target.type()) {
        case Value::Type::Object: target.object()->setValueForKey(value, key); break;
        case Value::Type::Dictionary: target.setObjectForKey(value, key); break;
        case Value::Type::Array:
            // The recursion also reaches the elements of lists inside the list.
            for (auto& e : target.mutableArray()) setValueForKey(e, value, key);
            break;
        default: break;
    }
}

void setValueForKeyPath(Value& target, const Value& value, std::string_view keyPath) {
    std::string_view first, rest;
    splitFirstKey(keyPath, first, rest);
    if (rest.empty()) {
        setValueForKey(target, value, first);
        return;
    }
    switch (target.type()) {
        // The object gets the full path, not rest, so that it can resolve the first key itself.
        case Value::Type::Object: target.object()->setValueForKeyPath(value, keyPath); break;
        case Value::Type::Dictionary: {
            Value sub = target.objectForKey(first);
            // A missing or plain value cannot be descended into, so the dictionary stays
            // unchanged.
            if (!sub.isDictionary() && !sub.isArray() && !sub.isObject()) return;
            setValueForKeyPath(sub, value, rest);
            // sub is a local value, so the change must be stored back: setting "a.b" to 2 in {"a":
            // {"b": 1}} makes sub {"b": 2}, which then replaces the entry "a". An object was
            // changed through its own setter and needs no storing.
            if (!sub.isObject()) target.setObjectForKey(sub, first);
            break;
        }
        case Value::Type::Array:
            // The list has used up no key, so each element gets the whole path.
            for (auto& e : target.mutableArray()) setValueForKeyPath(e, value, keyPath);
            break;
        default: break;
    }
}

}  // namespace trovex::platform
