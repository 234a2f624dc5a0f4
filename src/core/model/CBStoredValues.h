#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Date.h"
#include "platform/Value.h"
#include "platform/store/ManagedObject.h"

// Typed access to the stored attributes and relationships of the model's classes, straight through the
// managed object's value array and links (no key-value coding detour, so a typed setter can also be the
// registered "set...:" operation of its key without calling itself).
namespace trovex::CBStoredValues {

// The stored value of an attribute (null when the entity has no such attribute).
const platform::Value& get(const platform::ManagedObject& object, std::string_view key);
// Writes an attribute with change tracking and undo; ignored when the entity has no such attribute.
void set(platform::ManagedObject& object, const platform::Value& value, std::string_view key);

std::string text(const platform::ManagedObject& object, std::string_view key);
std::optional<platform::Date> date(const platform::ManagedObject& object, std::string_view key);

// To-many destinations of a relationship, cast to T (objects of another class are left out).
template <class T>
std::vector<T*> related(const platform::ManagedObject& object, std::string_view relationship) {
    std::vector<T*> out;
    for (platform::ManagedObject* o : object.relatedObjects(relationship)) {
        if (T* t = dynamic_cast<T*>(o)) out.push_back(t);
    }
    return out;
}

}  // namespace trovex::CBStoredValues

// Accessor pairs over stored attributes, for use inside a class body.
#define CB_TEXT_PROPERTY(getter, setter, key)                                         \
    std::string getter() const { return ::trovex::CBStoredValues::text(*this, key); } \
    void setter(std::string_view value) { ::trovex::CBStoredValues::set(*this, ::trovex::platform::Value(value), key); }

#define CB_INTEGER_PROPERTY(getter, setter, key)                                                \
    int64_t getter() const { return ::trovex::CBStoredValues::get(*this, key).integerValue(); } \
    void setter(int64_t value) { ::trovex::CBStoredValues::set(*this, ::trovex::platform::Value(value), key); }

#define CB_DOUBLE_PROPERTY(getter, setter, key)                                               \
    double getter() const { return ::trovex::CBStoredValues::get(*this, key).doubleValue(); } \
    void setter(double value) { ::trovex::CBStoredValues::set(*this, ::trovex::platform::Value(value), key); }

#define CB_BOOL_PROPERTY(getter, setter, key)                                             \
    bool getter() const { return ::trovex::CBStoredValues::get(*this, key).boolValue(); } \
    void setter(bool value) { ::trovex::CBStoredValues::set(*this, ::trovex::platform::Value(value), key); }

#define CB_DATE_PROPERTY(getter, setter, key)                                                                         \
    std::optional<::trovex::platform::Date> getter() const { return ::trovex::CBStoredValues::date(*this, key); }     \
    void setter(std::optional<::trovex::platform::Date> value) {                                                      \
        ::trovex::CBStoredValues::set(*this, value ? ::trovex::platform::Value(*value) : ::trovex::platform::Value(), \
                                      key);                                                                           \
    }

#define CB_DATA_PROPERTY(getter, setter, key)                                        \
    ::trovex::platform::Bytes getter() const {                                       \
        const auto& v = ::trovex::CBStoredValues::get(*this, key);                   \
        return v.isData() ? v.data() : ::trovex::platform::Bytes();                  \
    }                                                                                \
    void setter(const ::trovex::platform::Bytes& value) {                            \
        ::trovex::CBStoredValues::set(*this, ::trovex::platform::Value(value), key); \
    }

// Relationships: declared in the header (the destination class may be incomplete there) ...
#define CB_TO_ONE_DECL(Type, getter, setter) \
    Type* getter() const;                    \
    void setter(Type* value);
#define CB_TO_MANY_DECL(Type, getter) std::vector<Type*> getter() const;

// ... and defined in the class's .cpp.
#define CB_TO_ONE_DEF(Class, Type, getter, setter, key)                \
    Type* Class::getter() const { return relatedObjectAs<Type>(key); } \
    void Class::setter(Type* value) { setRelatedObject(value, key); }
#define CB_TO_MANY_DEF(Class, Type, getter, key) \
    std::vector<Type*> Class::getter() const { return ::trovex::CBStoredValues::related<Type>(*this, key); }
