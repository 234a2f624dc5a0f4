#pragma once

#include <optional>
#include <string>
#include <string_view>

// Text prepared for the XML the program writes, cleaned of what XML cannot carry,
// made safe as a LIKE pattern, and decoded from the HTML entities of the XML it reads.
namespace trovex::EscapedStrings {

// The one step that makes text safe for the XML the program writes, whatever the user typed:
// invalid UTF-8 sequences become U+FFFD; characters XML 1.0 cannot carry (vertical tab, form
// feed, U+FFFE...) and control and format characters (direction marks...) are removed; tab, line
// feed, carriage return and the zero-width joiner and non-joiner stay. Every writer path below
// goes through it.
std::string xmlSafeString(std::string_view text);

// Element content: entities that arrived escaped are not escaped twice; "&", "<", ">",
// the double quote and "?" become entities; then xmlSafeString.
std::string escapedXMLString(std::string_view text);
// Element content or an attribute value for text from the user's own database, escaped exactly once:
// "&", "<", ">", the double quote and "?" become entities whatever follows them, so text that looks like
// an entity ("&lt;", "&#233;") is read back as typed; then xmlSafeString.
std::string exactlyEscapedXMLString(std::string_view text);
// A file's path or address (a link's, an episode's file) as element content: exactlyEscapedXMLString, except that an
// absolute path whose bytes are not all valid UTF-8 (a file name from another system's encoding) is written as its
// "file://" address, whose percent escapes carry every byte that XML cannot, so the file is still found from it.
std::string fileAddressXMLString(std::string_view path);
// "<name>" + exactlyEscapedXMLString(text) + "</name>", appended in place (an export writes many of them).
void appendExactlyEscapedXMLElement(std::string& out, std::string_view name, std::string_view text);
// exactlyEscapedXMLString with every carriage return written as "&#13;": a reader turns a literal one (and a
// CR LF pair) into a line feed, so text that must come back byte for byte needs the reference.
std::string exactlyEscapedXMLStringKeepingReturns(std::string_view text);
// "<![CDATA[...]]>" around cdataSafeString: the user's text as typed, entity-like text included.
std::string exactCDATAString(std::string_view text);
// The inside of a CDATA section: entities that arrived escaped become plain characters, then
// cdataSafeString.
std::string realEscapedXMLString(std::string_view text);
// "<![CDATA[...]]>" around realEscapedXMLString.
std::string cdataEscapedXMLString(std::string_view text);
// Text for the inside of a CDATA section as given: xmlSafeString, then (last) every "]]>" split
// across two sections so that a reader gets it back.
std::string cdataSafeString(std::string_view text);
// An attribute value between double quotes: xmlSafeString, then "<", the double quote and every
// "&" that does not start a reference XML reads ("&amp;", "&#63;") become entities. Values that
// were escaped already (escapedXMLString) come out unchanged.
std::string attributeSafeString(std::string_view text);

// A LIKE pattern that matches exactly this text (case-insensitively under LIKE[c]).
// The predicate engine's LIKE treats a backslash as the escape character, so "\" , "?"
// and "*" are escaped with a backslash here; quotes are kept, as the pattern is always
// passed as a substituted argument and never spliced into a format text.
std::string likePredicateString(std::string_view text);

// Only the characters XML 1.0 allows (tab, LF, CR, U+0020-U+D7FF, U+E000-U+FFFD,
// U+10000-U+10FFFF); invalid UTF-8 sequences become U+FFFD.
std::string validXMLString(std::string_view text);
// Every "%20" becomes a space, then removeControlCharacters.
std::string escapeWhiteSpaces(std::string_view text);
// Removes control and format characters (Cc, Cf) but keeps white space and line breaks and the
// zero-width joiner and non-joiner. Invalid UTF-8 sequences become U+FFFD.
std::string removeControlCharacters(std::string_view text);
// Decodes &amp; &apos; &quot; &lt; &gt; and numeric references; other entities stay.
std::string stringByDecodingHTMLEntities(std::string_view text);

// Repairs text that was UTF-8 encoded twice: the bytes read as UTF-8, turned into
// ISO Latin 1 bytes and read as UTF-8 again; nullopt when a step fails.
std::optional<std::string> getStringFromCString(const char* cString);

}  // namespace trovex::EscapedStrings
