#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/CBStoredValues.h"
#include "core/registry/CBEditLookupMetadata.h"
#include "core/registry/CBFolderMetadata.h"
#include "core/registry/CBTableColumnMetadata.h"
#include "core/registry/CBUserDefinedFieldResolver.h"
#include "platform/Value.h"
#include "platform/store/ManagedObject.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/StoreError.h"

namespace trovex {

// The stored definition of a user-defined field (entity "UserDefinedField", not an item): caption, type
// name, meta key, the lists it shows in, default value, position and its own stored identifier.
//
// Types: 0 text, 1 pick list, 2 whole number, 3 decimal number, 4 checkbox, 5 date, 6 checkbox list. The
// number is kept in memory beside its stored internal name (FieldTypeString). The field answers the
// registries' questions about its own keys (list column, folder grouping, pick-list kind).
class CBUserDefinedField : public platform::ManagedObject {
    TROVEX_CLASS_INFO
public:
    static constexpr std::string_view kMetaKeyMarker = "UDFxUDFx";
    static constexpr std::string_view kBindingMarker = "xUDFxstring";
    static constexpr std::string_view kSortMarker = "xUDFxsortString";
    static constexpr std::string_view kItemsMarker = "UDFItemsxUDFx";
    static constexpr std::string_view kItemMarker = "UDFItemxUDFx";
    static constexpr int32_t kUnknownType = 99;

    CB_TEXT_PROPERTY(fieldName, setFieldName, "FieldName")
    CB_TEXT_PROPERTY(fieldTypeString, setFieldTypeString, "FieldTypeString")
    CB_TEXT_PROPERTY(metaKey, setMetaKey, "MetaKey")
    CB_TEXT_PROPERTY(tableViewTypes, setTableViewTypes, "TableViewTypes")
    CB_TEXT_PROPERTY(defaultValue, setDefaultValue, "DefaultValue")
    CB_INTEGER_PROPERTY(fieldIndex, setFieldIndex, "FieldIndex")
    CB_INTEGER_PROPERTY(uniqueID, setUniqueID, "UniqueID")

    void awakeFromFetch() override;
    // The type number follows its stored name however that changes (an undo included).
    void didChangeValueForKey(std::string_view key) override;
    // The type number; a field whose number is still 0 takes it from a non-empty FieldTypeString first.
    int32_t fieldType() const;
    // Sets the number and the internal name with it.
    void setFieldType(int32_t type);

    bool hasTableViewType(int32_t type) const;
    // Every entry of the ";"-separated list passes hasTableViewType; true for nullopt.
    bool hasTableViewTypes(const std::optional<std::string>& types) const;
    // TableViewTypes split at ";" (an empty text gives one empty entry).
    std::vector<std::string> getTableViewTypesArray() const;

    // What the registries know of this field.
    CBUserDefinedFieldFacts facts() const;
    CBTableColumnMetadata getColumnMetaData() const { return columnMetaData(facts()); }
    CBFolderMetadata getFolderMetaData() const { return folderMetaData(facts()); }
    CBEditLookupMetadata getEditLookupMetaData() const { return editLookupMetaData(facts()); }
    // The same records for a field known by its facts.
    static CBTableColumnMetadata columnMetaData(const CBUserDefinedFieldFacts& field);
    static CBFolderMetadata folderMetaData(const CBUserDefinedFieldFacts& field);
    static CBEditLookupMetadata editLookupMetaData(const CBUserDefinedFieldFacts& field);

    // The empty form of a value of this type: "" for text-like types, null for numbers, false for a checkbox.
    platform::Value emptyValue() const;

    // Sets a new type; leaving the pick-list types (1 and 6) deletes the field's pick-list values first. When
    // they cannot be read (false, error filled) the type is left unchanged.
    [[nodiscard]] bool changeFieldType(int32_t type, platform::StoreError* error = nullptr);
    void changeTableViewType(std::string_view types) { setTableViewTypes(types); }
    // Deletes every pick-list value of the field in the field's context, unsaved: the caller saves. False (with
    // the reason) when they cannot be fetched; nothing is deleted then.
    [[nodiscard]] bool removeUserDefinedLookupItems(platform::StoreError* error = nullptr);

    // Appends the definition element that opens every written value.
    void exportXMLToString(std::string& out) const;

    // Key forms of the field.
    std::string bindingKey() const { return metaKey() + std::string(kBindingMarker); }
    std::string sortKey() const { return metaKey() + std::string(kSortMarker); }
    std::string itemsKey() const { return std::string(kItemsMarker) + metaKey(); }
    std::string fieldKey() const { return "df" + metaKey(); }

    // ---- Class operations ----
    // Inserts a new field into context with the next UniqueID (allocated under the database's identifier
    // lock). Null when the insert fails or the highest identifier could not be read.
    static std::shared_ptr<CBUserDefinedField> newUserDefinedField(platform::ManagedObjectContext& context);
    // A meta key no field of context uses: "UDFxUDFx" and ten letters from 'a' to 'y'. nullopt when the
    // store cannot be asked.
    [[nodiscard]] static std::optional<std::string> generateMetaKey(platform::ManagedObjectContext& context);

    static const std::vector<std::string>& internalTypeStringArray();
    static const std::vector<std::string>& fullTypeStringArray();
    static std::string internalTypeString(int64_t type);
    static std::string fullTypeString(int64_t type);
    static int32_t fieldTypeFromInternalString(std::string_view name);
    static int32_t fieldTypeFromFullString(std::string_view name);
    static bool shouldWarnForChangeFieldType(int32_t from, int32_t to);
    // Table type -> list type of the XML; nullopt (and a debug line) for the table types without one.
    static std::optional<std::string> tableViewTypeToListType(int64_t tableViewType);
    static int32_t listTypeToTableViewType(std::string_view listType);

private:
    mutable int32_t fieldType_ = 0;
};

}  // namespace trovex
