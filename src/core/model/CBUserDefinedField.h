#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/store/ManagedObject.h"
#include "core/model/CBStoredValues.h"

namespace trovex {

// The stored definition of a user-defined field (entity "UserDefinedField", not an item): caption, type
// name, meta key, the lists it shows in, default value, position and its own stored identifier. Its
// behaviour (types, keys, records) belongs to the field definitions; this class gives the typed access.
class CBUserDefinedField : public platform::ManagedObject {
    TROVEX_CLASS_INFO
public:
    CB_TEXT_PROPERTY(fieldName, setFieldName, "FieldName")
    CB_TEXT_PROPERTY(fieldTypeString, setFieldTypeString, "FieldTypeString")
    CB_TEXT_PROPERTY(metaKey, setMetaKey, "MetaKey")
    CB_TEXT_PROPERTY(tableViewTypes, setTableViewTypes, "TableViewTypes")
    CB_TEXT_PROPERTY(defaultValue, setDefaultValue, "DefaultValue")
    CB_INTEGER_PROPERTY(fieldIndex, setFieldIndex, "FieldIndex")
    CB_INTEGER_PROPERTY(uniqueID, setUniqueID, "UniqueID")
};

}  // namespace trovex
