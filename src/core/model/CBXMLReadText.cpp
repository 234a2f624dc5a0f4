#include "core/model/CBXMLReadText.h"

#include "core/model/CBModelEnvironment.h"
#include "core/model/EscapedStrings.h"

namespace trovex::CBXMLReadText {

bool decodesEntities(CBQueryType type) { return type != CBQueryType::ImportFile && type != CBQueryType::CloudItem; }

std::string readText(std::string_view text) {
    if (!decodesEntities(CBModelEnvironment::currentQueryType())) return std::string(text);
    return EscapedStrings::stringByDecodingHTMLEntities(text);
}

std::string readText(const platform::xml::XmlNode& node) { return node ? readText(node.text()) : std::string(); }

}  // namespace trovex::CBXMLReadText
