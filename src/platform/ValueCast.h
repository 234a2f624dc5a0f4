#pragma once

#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/Exception.h"
#include "platform/Object.h"
#include "platform/Value.h"

namespace trovex::platform {

// Conversions between Value and typed C++ values, used where typed getters, setters and operations are
// reached by key text.
//   toValue(x):       anything Value can hold; std::optional (nullopt -> null); std::vector<T> -> list;
//                     shared pointers and raw pointers to Object subclasses.
//   valueCast<T>(v):  std::string, bool, any integer or floating type, Date, Bytes, Value::Array,
//                     Value::Dictionary, Value, std::optional<T> (null -> nullopt), std::shared_ptr<T>,
//                     T* (borrowed) for Object subclasses, std::vector<T>.
// Any other type (an XML node handle, a record) travels boxed: box(x) wraps a copy in an Object, valueCast<T>
// unwraps it (a default T when the value holds no box of that type), and toValue boxes such types itself.
// So a named operation can take `const xml::XmlNode&` and be performed with {box(node)}.

template <class T>
class Boxed : public Object {
public:
    explicit Boxed(T v) : value(std::move(v)) {}
    T value;
};

template <class T>
Value box(T v) {
    return Value(ObjectPtr(std::make_shared<Boxed<T>>(std::move(v))));
}

namespace detail {
template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <class T>
struct IsSharedPtr : std::false_type {};
template <class T>
struct IsSharedPtr<std::shared_ptr<T>> : std::true_type {};
template <class T>
struct IsVector : std::false_type {};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {};
}  // namespace detail

template <class T>
Value toValue(T&& x) {
    using D = std::decay_t<T>;
    if constexpr (std::is_same_v<D, Value>) {
        return std::forward<T>(x);
    } else if constexpr (detail::IsOptional<D>::value) {
        if (!x) return Value();
        return toValue(*std::forward<T>(x));
    } else if constexpr (std::is_pointer_v<D> &&
                         std::is_base_of_v<Object, std::remove_cv_t<std::remove_pointer_t<D>>>) {
        if (!x) return Value();
        return Value(std::const_pointer_cast<Object>(std::shared_ptr<const Object>(x->weak_from_this().lock())));
    } else if constexpr (std::is_same_v<D, Bytes> || std::is_same_v<D, Value::Array>) {
        return Value(std::forward<T>(x));
    } else if constexpr (detail::IsVector<D>::value) {
        Value::Array a;
        a.reserve(x.size());
        for (auto& e : x) a.push_back(toValue(e));
        return Value(std::move(a));
    } else if constexpr (std::is_enum_v<D>) {
        return Value(static_cast<int64_t>(x));
    } else if constexpr (std::is_constructible_v<Value, T&&>) {
        return Value(std::forward<T>(x));
    } else {
        return box<D>(std::forward<T>(x));
    }
}

template <class T>
T valueCast(const Value& v) {
    using D = std::remove_cv_t<T>;
    if constexpr (std::is_same_v<D, Value>) {
        return v;
    } else if constexpr (std::is_same_v<D, bool>) {
        return v.boolValue();
    } else if constexpr (std::is_enum_v<D>) {
        return static_cast<D>(v.integerValue());
    } else if constexpr (std::is_integral_v<D>) {
        return static_cast<D>(v.integerValue());
    } else if constexpr (std::is_floating_point_v<D>) {
        return static_cast<D>(v.doubleValue());
    } else if constexpr (std::is_same_v<D, std::string>) {
        return v.stringValue();
    } else if constexpr (std::is_same_v<D, Date>) {
        return v.date();
    } else if constexpr (std::is_same_v<D, Bytes>) {
        return v.data();
    } else if constexpr (std::is_same_v<D, Value::Array>) {
        return v.array();
    } else if constexpr (std::is_same_v<D, Value::Dictionary>) {
        return v.dictionary();
    } else if constexpr (detail::IsOptional<D>::value) {
        if (v.isNull()) return std::nullopt;
        return valueCast<typename D::value_type>(v);
    } else if constexpr (detail::IsSharedPtr<D>::value) {
        return std::dynamic_pointer_cast<typename D::element_type>(v.object());
    } else if constexpr (std::is_pointer_v<D>) {
        return dynamic_cast<D>(v.object().get());
    } else if constexpr (detail::IsVector<D>::value) {
        D out;
        for (const auto& e : v.array()) out.push_back(valueCast<typename D::value_type>(e));
        return out;
    } else {
        if (auto* b = dynamic_cast<const Boxed<D>*>(v.object().get())) return b->value;
        return D{};
    }
}

// Argument conversion for bound operations: a reference to an Object subclass must be present.
template <class P>
decltype(auto) argumentCast(const Value& v) {
    using D = std::remove_cv_t<std::remove_reference_t<P>>;
    if constexpr (std::is_reference_v<P> && std::is_base_of_v<Object, D>) {
        auto* o = dynamic_cast<D*>(v.object().get());
        if (!o) throw Exception("InvalidArgument", "argument is not an object of the expected class");
        return static_cast<P>(*o);
    } else {
        return valueCast<D>(v);
    }
}

}  // namespace trovex::platform
