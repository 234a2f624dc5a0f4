#pragma once

#include "core/model/CBItem.h"

namespace trovex {

// The name row of a pick-list value (entity "LookupItemDelegate"): the names the owner's accessors read and write, and a to-one
// back to the owner named after the owner's entity. It has no identity of its own.
class CBLookupItemDelegate : public CBItem {
    TROVEX_CLASS_INFO
public:
    CB_TEXT_PROPERTY(displayName, setDisplayName, "DisplayName")
    CB_TEXT_PROPERTY(name, setName, "Name")
    CB_TEXT_PROPERTY(the, setThe, "The")
    CB_TEXT_PROPERTY(sortName, setSortName, "SortName")
    CB_TEXT_PROPERTY(image, setImage, "Image")
    CB_TEXT_PROPERTY(templateImage, setTemplateImage, "TemplateImage")
    CB_TEXT_PROPERTY(imageUrl, setImageUrl, "ImageUrl")
    CB_TEXT_PROPERTY(url, setURL, "URL")
};

}  // namespace trovex
