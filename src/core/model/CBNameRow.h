#pragma once

#include "core/model/CBItem.h"

namespace trovex {

// The row a pick-list value or a person keeps its names in (the owner's to-one "Delegate"): the names both
// kinds share. CBLookupItemDelegate adds Name, CBPersonDelegate FirstName and LastName. A row has no
// identity of its own, and a to-one back to its owner named after the owner's entity.
class CBNameRow : public CBItem {
    TROVEX_CLASS_INFO
public:
    CB_TEXT_PROPERTY(displayName, setDisplayName, "DisplayName")
    CB_TEXT_PROPERTY(the, setThe, "The")
    CB_TEXT_PROPERTY(sortName, setSortName, "SortName")
    CB_TEXT_PROPERTY(image, setImage, "Image")
    CB_TEXT_PROPERTY(templateImage, setTemplateImage, "TemplateImage")
    CB_TEXT_PROPERTY(imageUrl, setImageUrl, "ImageUrl")
    CB_TEXT_PROPERTY(url, setURL, "URL")
};

}  // namespace trovex
