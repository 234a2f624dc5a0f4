#pragma once

#include <string_view>

#include "platform/xml/XmlDocument.h"

// The small path look-up the sync replies are read with: "a/b/c" walks first children by name; a
// component "name?attribute=value" picks the first so-named child whose attribute has that value and ends
// the walk; a component holding "@" ends it at the current element.
namespace trovex::KWOXPath {

platform::xml::XmlNode firstNodeForXPath(std::string_view path, platform::xml::XmlNode parentElement);
platform::xml::XmlNode nextSameNamedSibling(platform::xml::XmlNode element);

}  // namespace trovex::KWOXPath
