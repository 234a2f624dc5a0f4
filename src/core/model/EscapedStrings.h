#pragma once

#include <optional>
#include <string>
#include <string_view>

// Text prepared for the XML the program writes, cleaned of what XML cannot carry,
// made safe as a LIKE pattern, and decoded from the HTML entities of the XML it reads.
namespace trovex::EscapedStrings {

// Element content: entities that arrived escaped are not escaped twice; "&", "<", ">",
// the double quote and "?" become entities; control characters are removed.
std::string escapedXMLString(std::string_view text);
// The inside of a CDATA section: plain characters, "]]>" split across two sections.
std::string realEscapedXMLString(std::string_view text);
// "<![CDATA[...]]>" around realEscapedXMLString.
std::string cdataEscapedXMLString(std::string_view text);

// A LIKE pattern that matches exactly this text (case-insensitively under LIKE[c]).
// The predicate engine's LIKE treats a backslash as the escape character, so "\" , "?"
// and "*" are escaped with a backslash here; quotes are kept, as the pattern is always
// passed as a substituted argument and never spliced into a format text.
std::string likePredicateString(std::string_view text);

// Only the characters XML 1.0 allows (tab, LF, CR, U+0020-U+D7FF, U+E000-U+FFFD,
// U+10000-U+10FFFF).
std::string validXMLString(std::string_view text);
// Every "%20" becomes a space, then removeControlCharacters.
std::string escapeWhiteSpaces(std::string_view text);
// Removes control and format characters (Cc, Cf) but keeps white space and line breaks.
std::string removeControlCharacters(std::string_view text);
// Decodes &amp; &apos; &quot; &lt; &gt; and numeric references; other entities stay.
std::string stringByDecodingHTMLEntities(std::string_view text);

// Repairs text that was UTF-8 encoded twice: the bytes read as UTF-8, turned into
// ISO Latin 1 bytes and read as UTF-8 again; nullopt when a step fails.
std::optional<std::string> getStringFromCString(const char* cString);

}  // namespace trovex::EscapedStrings
