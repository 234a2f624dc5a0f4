#pragma once

#include <string>

namespace trovex::platform {

// A new random (version 4) UUID in the standard dashed form with upper-case
// hexadecimal digits: "8-4-4-4-12", 36 characters.
std::string newUUIDString();

}  // namespace trovex::platform
