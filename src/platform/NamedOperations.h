#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/Object.h"
#include "platform/Value.h"
#include "platform/ValueCast.h"

namespace trovex::platform {

// A named operation: the receiver and the arguments in selector order; answers null when it has no result.
using Operation = std::function<Value(Object& self, const std::vector<Value>& arguments)>;
using Factory = std::function<ObjectPtr()>;

// The description of one class: its name, its superclass, the operations it registers under their selector
// text and how to make a new instance. Key-value coding reads a key through the operation named exactly like
// the key ("Title") and writes it through "set" + key with its first letter upper-cased + ":" ("setTitle:").
//
// A class builds its ClassInfo once, at first use, in a function-local static through ClassInfo::define
// (thread-safe by the language), and only reads it afterwards:
//
//   const ClassInfo& CBMovie::staticClassInfo() {
//       static const ClassInfo& info = ClassInfo::define("CBMovie", &CBCollectible::staticClassInfo(),
//           [](ClassInfo& c) {
//               c.factory<CBMovie>();
//               c.getter("Title", &CBMovie::title);
//               c.setter("setTitle:", &CBMovie::setTitle);
//               c.property("Rank", &CBMovie::rank, &CBMovie::setRank);   // "Rank" and "setRank:"
//               c.operation("parseGenres:", &CBMovie::parseGenres);      // typed arguments are converted
//               c.operation("toXMLYesNo:", [](CBMovie& self, const std::vector<Value>& args) -> Value {...});
//           });
//       return info;
//   }
//
// A subclass starts with every operation of its superclass and may replace any of them.
class ClassInfo {
public:
    ClassInfo(std::string name, const ClassInfo* superclass);
    ClassInfo(const ClassInfo&) = delete;
    ClassInfo& operator=(const ClassInfo&) = delete;

    // Makes a class description, runs build on it and enters it into the class table by name.
    // The table owns it for the life of the program.
    static const ClassInfo& define(std::string name, const ClassInfo* superclass,
                                   const std::function<void(ClassInfo&)>& build);

    const std::string& name() const { return name_; }
    const ClassInfo* superclass() const { return superclass_; }
    // True for this class and every class that derives from it.
    bool isKindOf(const ClassInfo& other) const;
    bool isKindOf(std::string_view className) const;

    // The operation registered under selector by this class or the nearest superclass; null when none.
    const Operation* find(std::string_view selector) const;
    bool responds(std::string_view selector) const { return find(selector) != nullptr; }
    // Every selector this class answers (its own and inherited).
    std::vector<std::string> selectors() const;

    // A new instance; null when the class has no factory.
    ObjectPtr make() const { return factory_ ? factory_() : nullptr; }
    bool canMake() const { return static_cast<bool>(factory_); }

    // ---- Registration (only while the class is being defined) ----

    ClassInfo& addOperation(std::string selector, Operation op);

    // fn is one of: a member function of C (typed arguments and result are converted from and to Value);
    // a callable (C& self, const std::vector<Value>& args) -> R; a callable (C& self, A1, A2...) -> R;
    // a callable (Object& self, const std::vector<Value>& args) -> Value.
    template <class F>
    ClassInfo& operation(std::string selector, F fn) {
        return addOperation(std::move(selector), bind(std::move(fn)));
    }
    // A getter: a member function C::f() [const] or a callable (const C&) -> R.
    template <class F>
    ClassInfo& getter(std::string key, F fn) {
        return addOperation(std::move(key), bind(std::move(fn)));
    }
    // A setter: a member function C::f(A) or a callable (C&, A).
    template <class F>
    ClassInfo& setter(std::string selector, F fn) {
        return addOperation(std::move(selector), bind(std::move(fn)));
    }
    // Getter under key and setter under "setKey:".
    template <class G, class S>
    ClassInfo& property(std::string key, G get, S set) {
        std::string sel = setterSelector(key);
        getter(std::move(key), std::move(get));
        return setter(std::move(sel), std::move(set));
    }

    template <class C>
    ClassInfo& factory() {
        factory_ = [] { return ObjectPtr(std::make_shared<C>()); };
        return *this;
    }
    ClassInfo& factory(Factory f) {
        factory_ = std::move(f);
        return *this;
    }

    // "Title" -> "setTitle:".
    static std::string setterSelector(std::string_view key);

private:
    struct Hash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };

    template <class T>
    struct CallableTraits : CallableTraits<decltype(&T::operator())> {};
    template <class L, class R, class... A>
    struct CallableTraits<R (L::*)(A...) const> {
        using Result = R;
        using Args = std::tuple<A...>;
    };
    template <class L, class R, class... A>
    struct CallableTraits<R (L::*)(A...)> {
        using Result = R;
        using Args = std::tuple<A...>;
    };
    template <class R, class... A>
    struct CallableTraits<R (*)(A...)> {
        using Result = R;
        using Args = std::tuple<A...>;
    };

    // Calls fn(self, converted arguments...) and converts the result.
    template <class Self, class Fn, class... A, size_t... I>
    static Value invoke(Fn& fn, Self& self, const std::vector<Value>& args, std::index_sequence<I...>) {
        static const Value kNull;
        using R = decltype(std::invoke(fn, self, argumentCast<A>(I < args.size() ? args[I] : kNull)...));
        if constexpr (std::is_void_v<R>) {
            std::invoke(fn, self, argumentCast<A>(I < args.size() ? args[I] : kNull)...);
            return Value();
        } else {
            return toValue(std::invoke(fn, self, argumentCast<A>(I < args.size() ? args[I] : kNull)...));
        }
    }

    template <class C, class Fn, class... A>
    static Operation bindTyped(Fn fn) {
        using Self = std::remove_reference_t<C>;
        using Plain = std::remove_cv_t<Self>;
        static_assert(std::is_base_of_v<Object, Plain>, "the receiver must be an Object");
        constexpr bool generic = sizeof...(A) == 1 && (std::is_same_v<std::decay_t<A>, std::vector<Value>> && ...);
        return [fn = std::move(fn)](Object& object, const std::vector<Value>& args) mutable -> Value {
            Plain* self;
            if constexpr (std::is_same_v<Plain, Object>) {
                self = &object;
            } else {
                self = dynamic_cast<Plain*>(&object);
                if (!self) return Value();
            }
            if constexpr (generic) {
                if constexpr (std::is_void_v<decltype(std::invoke(fn, *self, args))>) {
                    std::invoke(fn, *self, args);
                    return Value();
                } else {
                    return toValue(std::invoke(fn, *self, args));
                }
            } else {
                return invoke<Plain, Fn, A...>(fn, *self, args, std::index_sequence_for<A...>{});
            }
        };
    }

    template <class Fn, class Tuple>
    struct Binder;
    template <class Fn, class C, class... A>
    struct Binder<Fn, std::tuple<C, A...>> {
        static Operation make(Fn fn) { return bindTyped<C, Fn, A...>(std::move(fn)); }
    };

    template <class F>
    static Operation bind(F fn) {
        if constexpr (std::is_member_function_pointer_v<F>) {
            return bindMember(fn);
        } else {
            using Args = typename CallableTraits<F>::Args;
            return Binder<F, Args>::make(std::move(fn));
        }
    }

    template <class C, class R, class... A>
    static Operation bindMember(R (C::*m)(A...)) {
        return bindTyped<C&, R (C::*)(A...), A...>(m);
    }
    template <class C, class R, class... A>
    static Operation bindMember(R (C::*m)(A...) const) {
        return bindTyped<const C&, R (C::*)(A...) const, A...>(m);
    }

    std::string name_;
    const ClassInfo* superclass_;
    std::unordered_map<std::string, std::shared_ptr<const Operation>, Hash, std::equal_to<>> operations_;
    Factory factory_;
};

// The class table: every class defined through ClassInfo::define, by name. A class is entered the first time
// its staticClassInfo() runs, so code that creates classes by text makes sure those classes were defined first
// (a subsystem's start-up calls their staticClassInfo()).
const ClassInfo* classNamed(std::string_view name);
// A new instance of the class named name; null when the class is unknown or cannot be made.
ObjectPtr makeObject(std::string_view name);
// Names of every class in the table, sorted.
std::vector<std::string> classNames();

}  // namespace trovex::platform
