#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/registry/CBQueryType.h"
#include "platform/xml/XmlDocument.h"

// The text of the XML the program reads. The on-line service's replies carry HTML entities inside the
// XML text, so their text is decoded once more after the XML parser. The program's own movie files and
// cloud items are escaped exactly once by the writers: their text is taken as the parser gives it, so a
// value the user typed as "&lt;" or "&#233;" comes back as typed. The load's own query type decides, never
// a process-wide setting, so loads at the same time do not change each other's text.
namespace trovex::CBXMLReadText {

// Whether text read under this query type is decoded from HTML entities after parsing. Text read outside
// any load (nullopt) is decoded.
bool decodesEntities(std::optional<CBQueryType> loadType);

// text as a load of loadType reads it.
std::string readText(std::string_view text, std::optional<CBQueryType> loadType);
// The node's text as a load of loadType reads it; the empty text for a null node.
std::string readText(const platform::xml::XmlNode& node, std::optional<CBQueryType> loadType);

}  // namespace trovex::CBXMLReadText
