/*
 * Picks, by the load's query type, between XML text as parsed and text decoded once more from HTML
 * entities.
 */
#include "core/model/CBXMLReadText.h"

#include "core/model/EscapedStrings.h"

namespace trovex::CBXMLReadText {

bool decodesEntities(std::optional<CBQueryType> loadType) {
    // An empty optional is unequal to both values, so text outside a load is decoded without a
    // separate test.
    return loadType != CBQueryType::ImportFile && loadType != CBQueryType::CloudItem;
}

std::string readText(std::string_view text, std::optional<CBQueryType> loadType) {
    if (!decodesEntities(loadType)) return std::string(text);
    return EscapedStrings::stringByDecodingHTMLEntities(text);
}

std::string readText(const platform::xml::XmlNode& node, std::optional<CBQueryType> loadType) {
    return node ? readText(node.text(), loadType) : std::string();
}

}  // namespace trovex::CBXMLReadText
