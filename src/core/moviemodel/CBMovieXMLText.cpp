/*
 * Prepares long texts and yes/no flags for the XML file form. A long text is split after its first
 * character, the line feeds in the remainder are turned into breaks, and the joined result is
 * wrapped as CDATA.
 */
#include "core/moviemodel/CBMovieXMLText.h"

#include <algorithm>
#include <cctype>

#include "core/model/EscapedStrings.h"

namespace trovex::CBMovieXMLText {

namespace {

// Byte length of the UTF-8 character that starts the text (1 for a stray continuation byte).
size_t firstCharacterLength(std::string_view text) {
    if (text.empty()) return 0;
    auto lead = static_cast<unsigned char>(text[0]);
    // The lead byte's high bits give the length; the caller splits here, so a multi-byte character
    // must stay whole.
    size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 1;
    return std::min(length, text.size());
}

bool matchesIgnoringCase(std::string_view text, size_t at, std::string_view pattern) {
    if (at + pattern.size() > text.size()) return false;
    for (size_t i = 0; i < pattern.size(); ++i) {
        // Only the text is lowered, so a pattern with capitals would never match.
        if (std::tolower(static_cast<unsigned char>(text[at + i])) != pattern[i]) return false;
    }
    return true;
}

// Every occurrence of pattern (lower case, matched in any case) becomes replacement.
std::string replacedIgnoringCase(std::string_view text, std::string_view pattern, std::string_view replacement) {
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        if (matchesIgnoringCase(text, i, pattern)) {
            out += replacement;
            i += pattern.size();
        } else {
            out += text[i++];
        }
    }
    return out;
}

}  // namespace

std::string lineBreakCDATA(std::string_view text) {
    size_t head = firstCharacterLength(text);
    std::string tail(text.substr(head));
    if (tail.find('\n') != std::string::npos) {
        // The two break forms go first; otherwise their line feed would become a second break.
        // "a<BR>\nb\nc" ends as "a<br>b<br>c".
        tail = replacedIgnoringCase(tail, "<br>\n", "<br>");
        tail = replacedIgnoringCase(tail, "<br/>\n", "<br>");
        tail = replacedIgnoringCase(tail, "\n", "<br>");
    }
    return EscapedStrings::exactCDATAString(std::string(text.substr(0, head)) + tail);
}

void appendYesNo(std::string& out, std::string_view name, bool value) {
    out += '<';
    out += name;
    out += value ? " boolvalue=\"1\">Yes</" : " boolvalue=\"0\">No</";
    out += name;
    out += '>';
}

}  // namespace trovex::CBMovieXMLText
