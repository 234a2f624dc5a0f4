#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/model/CBPerson.h"

namespace trovex {

class CBCollectible;

// A value of a user-defined pick list (entity "UserDefinedLookupItem"), a person tagged with the MetaKey
// of its field, and the items that carry it.
class CBUserDefinedLookupItem : public CBPerson {
    TROVEX_CLASS_INFO
public:
    CB_TEXT_PROPERTY(fieldMetaKey, setFieldMetaKey, "FieldMetaKey")
    CB_TO_MANY_DECL(CBCollectible, collectibleList)

    platform::Value collectibles() const override { return valueForKey("Collectibles"); }
    // Adds or removes a collectible; other objects are ignored.
    void addItemsObject(platform::ManagedObject* object);
    void removeItemsObject(platform::ManagedObject* object);
};

}  // namespace trovex
