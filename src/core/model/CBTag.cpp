/*
 * Registers the tag class, links tags to their items, and writes a tag as descriptive text or as
 * an XML element.
 */
#include "core/model/CBTag.h"

#include "core/model/CBCollectible.h"
#include "core/model/EscapedStrings.h"
#include "platform/NamedOperations.h"

namespace trovex {

const platform::ClassInfo& CBTag::staticClassInfo() {
    static const platform::ClassInfo& info =
        platform::ClassInfo::define("CBTag", &CBItem::staticClassInfo(), [](platform::ClassInfo& c) {
            c.factory<CBTag>();
            // Makes the sort name readable by key, though it is computed from the display name.
            c.getter("theSortName", &CBTag::theSortName);
        });
    return info;
}

CB_TO_MANY_DEF(CBTag, CBCollectible, collectibleList, "Collectibles")

std::string CBTag::description() const {
    return className() + " (" + displayName() +
           ") (Use Count: " + std::to_string(relatedObjects("Collectibles").size()) + ")";
}

void CBTag::exportXMLToString(std::string& out, std::string_view nodeName, bool withDisplayElement) const {
    std::string name(nodeName);
    // Only the name is escaped, before the markup is added; nodeName is written as given, so it
    // must already be a valid element name.
    std::string text = EscapedStrings::exactlyEscapedXMLString(displayName());
    out += "<" + name + ">";
    out += withDisplayElement ? "<displayname>" + text + "</displayname>" : text;
    out += "</" + name + ">";
}

}  // namespace trovex
