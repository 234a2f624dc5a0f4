/*
 * Tells which code points XML 1.0 may hold and filters a text down to them, one code point at a
 * time.
 */
#include "platform/xml/XmlText.h"

#include "platform/Text.h"

namespace trovex::platform::xml {

bool isXmlCharacter(char32_t cp) {
    return cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) || (cp >= 0xE000 && cp <= 0xFFFD) ||
           (cp >= 0x10000 && cp <= 0x10FFFF);
}

std::string xmlCharacters(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    size_t pos = 0;
    while (pos < text.size()) {
        size_t start = pos;
        // Moves pos past what it read, so start to pos spans the character's own bytes, which are
        // copied unchanged below.
        char32_t cp = Text::nextCodePoint(text, pos);
        // nextCodePoint reads an invalid sequence as U+FFFD, which XML carries.
        if (cp == 0xFFFD)
            out.append("\xEF\xBF\xBD");
        else if (isXmlCharacter(cp))
            out.append(text.substr(start, pos - start));
    }
    return out;
}

}  // namespace trovex::platform::xml
