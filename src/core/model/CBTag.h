#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/CBItem.h"

namespace trovex {

class CBCollectible;

// A free label of items (entity "Tag"). Unlike pick-list values a tag keeps its DisplayName on itself;
// find-or-create by "DisplayName" addresses that attribute directly.
class CBTag : public CBItem {
    TROVEX_CLASS_INFO
public:
    CB_TEXT_PROPERTY(displayName, setDisplayName, "DisplayName")
    // A tag has no sort name of its own: the Tags folders sort on its name.
    std::string theSortName() const { return displayName(); }
    CB_TO_MANY_DECL(CBCollectible, collectibleList)
    platform::Value collectibles() const override { return valueForKey("Collectibles"); }

    // "CBTag (<name>) (Use Count: <items>)".
    std::string description() const override;
    // Appends "<nodeName>" + the escaped name, inside "<displayname>" when withDisplayElement + "</nodeName>".
    void exportXMLToString(std::string& out, std::string_view nodeName, bool withDisplayElement) const;
};

}  // namespace trovex
