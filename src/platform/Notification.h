#pragma once

#include <string>

#include "platform/Value.h"

namespace trovex::platform {

// One posted notification: its name, the object it is about (a number, a text, an Object...; null when
// none) and its user information (a dictionary, or null).
struct Notification {
    std::string name;
    Value object;
    Value userInfo;
};

}  // namespace trovex::platform
