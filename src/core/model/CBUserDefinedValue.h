#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Value.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/xml/XmlDocument.h"
#include "platform/xml/XmlPlainTree.h"

namespace trovex {

class CBItem;
class CBUserDefinedField;
class CBUserDefinedLookupItem;

// The value of one user-defined field on one item. Not stored by itself: the item keeps its values in a
// list and the collectible stores them as one XML text. strValue holds the stored form by field type:
// 0 text; 1 the UniqueID of the chosen pick-list value; 2 a whole number; 3 the decimal transformer's
// internal string; 4 "1" or "0"; 5 "day-month-year" (missing parts "0", "0", "0000"); 6 the UniqueIDs of
// the chosen pick-list values joined with ";". Without a field a value behaves as text.
class CBUserDefinedValue {
public:
    using Lookup = std::shared_ptr<CBUserDefinedLookupItem>;

    const std::string& strValue() const { return strValue_; }
    void setStrValue(std::string value) { strValue_ = std::move(value); }
    const std::string& fieldMetaKey() const { return fieldMetaKey_; }
    void setFieldMetaKey(std::string metaKey) { fieldMetaKey_ = std::move(metaKey); }
    platform::ManagedObjectContext* context() const { return context_; }
    void setContext(platform::ManagedObjectContext* context) { context_ = context; }

    std::shared_ptr<CBUserDefinedField> field() const;
    // The field's FieldIndex, -1 without field.
    int64_t getFieldIndex() const;

    // ---- Reading ----
    std::string stringValue() const;
    std::string unformattedStringValue() const;
    void setStringValue(std::string value) { strValue_ = std::move(value); }
    platform::Value getValue() const;
    platform::Value getSortValue() const;
    bool isEmptyValue() const { return stringValue().empty(); }

    // ---- Writing ----
    void setValue(const platform::Value& value, CBItem& item);
    void setValueFromString(std::string_view text, CBItem& item, int32_t fieldType);
    // Converts the value to a new type while the field still has its old one; nothing for the same type.
    void changeFieldType(int32_t newType, CBItem& item);

    // ---- Pick-list values ----
    Lookup getUserDefinedLookupItemByID(std::optional<int64_t> uniqueID) const;
    Lookup getUserDefinedLookupItem() const;
    std::vector<Lookup> getUserDefinedLookupItemsByIDString(std::string_view ids) const;
    std::vector<Lookup> getUserDefinedLookupItems() const { return getUserDefinedLookupItemsByIDString(strValue_); }
    std::string getUserDefinedLookupItemsDisplayNames() const;
    Lookup setUserDefinedLookupItemByDisplayName(std::string_view name, CBItem& item);
    // Names are separated by ";" and trimmed of surrounding spaces; empty names are skipped.
    std::string setUserDefinedLookupItemsByDisplayNames(std::string_view names, CBItem& item);
    std::string setUserDefinedLookupItemsByArray(const std::vector<Lookup>& values, CBItem& item);
    // Adds the value to the choice; on a single-choice field it replaces the value held.
    void addUserDefinedLookupItem(const Lookup& value, CBItem& item);
    void removeUserDefinedLookupItem(const Lookup& value, CBItem& item);
    void addUserDefinedLookupItems(const std::vector<Lookup>& values, CBItem& item);
    void removeUserDefinedLookupItems(const std::vector<Lookup>& values, CBItem& item);
    void addItemsToCheckListByIDs(std::string_view ids, CBItem& item);
    void removeItemsFromCheckListByIDs(std::string_view ids, CBItem& item);
    // Whether the value holds one of the ids (";"-separated).
    bool holdsAnyID(std::string_view ids) const;

    // ---- Dates (parts in the order day, month, year) ----
    // "d-m-y" pieces in order; a text that starts with a four-digit year ("2010-03-05") is read as
    // year-month-day. Without "-": "day MonthAbbreviation year" split at spaces.
    static std::vector<std::string> getDatePartsFromString(std::string_view text);
    std::optional<std::vector<std::string>> getDateParts() const;
    void getDateStringParts(std::string& day, std::string& month, std::string& year) const;
    void setDateFromYear(std::string_view year, std::string_view month, std::string_view day);
    // The stored form "day-month-year", an empty day or month written "0" and an empty year "0000".
    static std::string storedDate(std::string_view year, std::string_view month, std::string_view day);
    std::optional<std::string> getDateString() const;
    std::string getDateSortString() const;
    static std::optional<std::string> getDateStringFromYear(std::string_view year, std::string_view month,
                                                            std::string_view day);
    // "<value day=".." month=".." year="..">formatted</value>" (an attribute for each part above 0), or "" when
    // nothing is to be written.
    static std::string exportYMDToXMLString(std::string_view year, std::string_view month, std::string_view day,
                                            const std::optional<std::string>& dateFormat);

    // ---- XML ----
    void exportXMLToString(std::string& out, bool forTemplate) const;
    // What one "userdefinedvalue" element says, whichever reader read it.
    struct XMLElement {
        struct Choice {
            std::optional<std::string> id, boolValue;
            std::string text;
            std::optional<std::string> day, month, year;  // a date's parts, beside its text
        };
        bool hasDefinition = false;  // a "userdefinedfield" child
        std::string label;           // the definition's texts, "" for one it lacks
        std::optional<std::string> type;
        std::string index;
        std::vector<std::string> listTypes;
        std::optional<Choice> value;  // the last "value" child
        std::vector<Choice> choices;  // the "value"s of the last "values" child
    };
    static XMLElement readXMLElement(const platform::xml::XmlNode& node);
    static XMLElement readXMLElement(const platform::xml::XmlPlainTree::Node& node);
    // The "userdefinedvalue" children of a "userdefinedvalues" element, in order.
    static std::vector<XMLElement> readXMLElements(const platform::xml::XmlNode& parent);
    static std::vector<XMLElement> readXMLElements(const platform::xml::XmlPlainTree::Node& parent);
    // Fills the value from one "userdefinedvalue" element, finding or creating its field (in context) and its
    // pick-list values.
    void loadValueFromXMLNode(const platform::xml::XmlNode& node, CBItem& item) {
        loadValueFromXMLElement(readXMLElement(node), item);
    }
    void loadValueFromXMLElement(const XMLElement& element, CBItem& item);
    // The stored text (strValue) loading an element gives a value of a field of the type, for the types whose text
    // is the element's alone (all but pick lists, 1, and checkbox lists, 6); "" where loading keeps none.
    static std::string storedTextOfPlainElement(const XMLElement& element, int32_t fieldType);
    // The field an element names (by label, type and list types) as loading it into a value of item in context
    // finds it; nullptr when loading would make a new field, or for an element without a definition.
    static std::shared_ptr<CBUserDefinedField> existingFieldOfXMLElement(const XMLElement& element, const CBItem& item,
                                                                         platform::ManagedObjectContext* context);
    // Everything existingFieldOfXMLElement reads of an element and its item, as one text (each part ended by a byte
    // no text holds): elements of one key name the same field.
    static std::string fieldLookupKeyOfXMLElement(const XMLElement& element, const CBItem& item);
    // The stored text (strValue) loading an element of a pick-list (1) or checkbox-list (6) field gives, when
    // loading would only find the values it names by id: every id kept names the field's value of that id, which
    // nameOfValueWithID answers with its name (nullptr for no value, or for an id several values share), and that
    // name is the one the element gives. nullopt when loading would instead find or make a value by its name.
    static std::optional<std::string> storedTextOfChoiceElement(
        const XMLElement& element, int32_t fieldType,
        const std::function<const std::string*(int64_t id)>& nameOfValueWithID);

private:
    // The single choice of a pick list: the value of that name (found or made) holds the item, strValue its id.
    void chooseByDisplayName(std::string_view name, CBItem& item);

    std::string strValue_;
    std::string fieldMetaKey_;
    platform::ManagedObjectContext* context_ = nullptr;
};

}  // namespace trovex
