#pragma once

#include <string>
#include <string_view>

namespace trovex::platform::xml {

// Whether XML 1.0 can carry the character: tab, line feed, carriage return, U+0020-U+D7FF,
// U+E000-U+FFFD and U+10000-U+10FFFF (the Char production).
bool isXmlCharacter(char32_t cp);

// The text as XML 1.0 can carry it: every invalid UTF-8 sequence becomes U+FFFD (as the program's
// text readers show it) and every character outside the Char production is removed.
std::string xmlCharacters(std::string_view text);

}  // namespace trovex::platform::xml
