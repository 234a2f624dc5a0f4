#pragma once

#include <cstddef>
#include <typeinfo>

namespace trovex::platform {

// dynamic_cast for long passes over many objects of few classes (an edit of every movie): the answer for the
// last exact class seen is kept per thread, so each pass checks the class tree once instead of once an object.
// The kept answer is an offset from the whole object, which is the same for every object of one exact class.
template <class To, class From>
To* kindCast(From* object) {
    if (!object) return nullptr;
    struct Known {
        const std::type_info* type = nullptr;
        std::ptrdiff_t offset = 0;
        bool matches = false;
    };
    thread_local Known known;
    const std::type_info* type = &typeid(*object);
    const char* whole = static_cast<const char*>(dynamic_cast<const void*>(object));
    if (type != known.type) {
        To* cast = dynamic_cast<To*>(object);
        known = {type, cast ? reinterpret_cast<const char*>(cast) - whole : 0, cast != nullptr};
        return cast;
    }
    return known.matches ? reinterpret_cast<To*>(const_cast<char*>(whole + known.offset)) : nullptr;
}

}  // namespace trovex::platform
