/*
 * Answers key-value coding and named operations for an object from the operation table of its
 * ClassInfo. A read finds the operation named like the key, a write the one under the key's setter
 * selector, and a call the one under the selector itself. Reads and writes that find none go to
 * the undefined-key methods, while perform throws. Key paths handle their first key here and pass
 * the rest to the free functions of the same name.
 */
#include "platform/Object.h"

#include <cstdio>

#include "platform/Exception.h"
#include "platform/KeyValueCoding.h"
#include "platform/NamedOperations.h"

namespace trovex::platform {

const ClassInfo& Object::staticClassInfo() {
    static const ClassInfo& info = ClassInfo::define("Object", nullptr, [](ClassInfo&) {});
    return info;
}

const ClassInfo& Object::classInfo() const { return staticClassInfo(); }

const std::string& Object::className() const { return classInfo().name(); }

bool Object::isKindOf(std::string_view name) const { return classInfo().isKindOf(name); }

Value Object::valueForKey(std::string_view key) const {
    // lock() gives an empty pointer for an object that no shared_ptr owns, where
    // shared_from_this() would throw.
    if (key == "self") return Value(std::const_pointer_cast<Object>(weak_from_this().lock()));
    // A selector with arguments is no key.
    if (key.find(':') != std::string_view::npos) return valueForUndefinedKey(key);
    if (const Operation* op = classInfo().find(key)) {
        static const std::vector<Value> kNoArguments;
        // Getters do not change the receiver; the operation table holds them beside mutating operations.
        return (*op)(const_cast<Object&>(*this), kNoArguments);
    }
    return valueForUndefinedKey(key);
}

void Object::setValueForKey(const Value& value, std::string_view key) {
    if (const Operation* op = classInfo().find(ClassInfo::setterSelector(key))) {
        (*op)(*this, std::vector<Value>{value});
        return;
    }
    setValueForUndefinedKey(value, key);
}

Value Object::valueForUndefinedKey(std::string_view) const { return Value(); }

void Object::setValueForUndefinedKey(const Value&, std::string_view) {}

Value Object::valueForKeyPath(std::string_view keyPath) const {
    std::string_view first, rest;
    splitFirstKey(keyPath, first, rest);
    Value v = valueForKey(first);
    if (rest.empty()) return v;
    return platform::valueForKeyPath(v, rest);
}

void Object::setValueForKeyPath(const Value& value, std::string_view keyPath) {
    std::string_view first, rest;
    splitFirstKey(keyPath, first, rest);
    if (rest.empty()) {
        setValueForKey(value, first);
        return;
    }
    // sub may hold a list or dictionary of its own: for "a.b" the getter of a answers one, b is
    // changed inside sub, and setValueForKey hands the result back under a. An object in sub is
    // reached through its pointer, so its change needs no write back.
    Value sub = valueForKey(first);
    platform::setValueForKeyPath(sub, value, rest);
    // Lists and dictionaries are values: write the changed copy back.
    if (sub.isDictionary() || sub.isArray()) setValueForKey(sub, first);
}

bool Object::respondsToSelector(std::string_view selector) const { return classInfo().responds(selector); }

Value Object::perform(std::string_view selector, const std::vector<Value>& arguments) {
    const Operation* op = classInfo().find(selector);
    if (!op) {
        throw Exception("UnrecognizedSelector",
                        "-[" + className() + " " + std::string(selector) + "]: unrecognized selector");
    }
    return (*op)(*this, arguments);
}

std::string Object::description() const {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%p", static_cast<const void*>(this));
    return "<" + className() + ": " + buf + ">";
}

}  // namespace trovex::platform
