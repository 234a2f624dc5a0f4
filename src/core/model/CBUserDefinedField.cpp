/*
 * Describes a field that users define themselves: its type, its name and the table types it
 * appears in. The type lives twice, as a cached number and as the stored FieldTypeString, and the
 * number indexes the name tables near the end, so the switches, the XML export and the change
 * warnings all depend on that numbering. facts() copies a field into plain values, from which the
 * static builders make column, folder and lookup editor metadata without touching the managed
 * object. Creating a field and changing its type leave their changes pending in the context, for
 * the caller to save.
 */
#include "core/model/CBUserDefinedField.h"
#include "core/model/CBString.h"

#include <chrono>
#include <cstdio>
#include <mutex>

#include "core/model/CBItemSupport.h"
#include "core/model/CBUniqueIDAllocator.h"
#include "core/model/EscapedStrings.h"
#include "core/registry/CBRegistries.h"
#include "core/support/CBDebugger.h"
#include "platform/Digest.h"
#include "platform/NamedOperations.h"
#include "platform/Predicate.h"
#include "platform/store/FetchRequest.h"

namespace trovex {

using platform::FetchRequest;
using platform::ManagedObjectContext;
using platform::Predicate;
using platform::SortDescriptor;
using platform::StoreError;
using platform::Value;

namespace {

// Types 1 ("lookup") and 6 ("multilookup") are the ones whose values are UserDefinedLookupItem
// objects. Folders, the lookup editor and the clean-up in changeFieldType all hang on this test.
bool isPickListType(int32_t type) { return type == 1 || type == 6; }

}  // namespace

const platform::ClassInfo& CBUserDefinedField::staticClassInfo() {
    // The static reference makes the definition run once, on the first call. The operations let a
    // caller ask for the computed type and empty value by name.
    static const platform::ClassInfo& info = platform::ClassInfo::define(
        "CBUserDefinedField", &platform::ManagedObject::staticClassInfo(), [](platform::ClassInfo& c) {
            c.factory<CBUserDefinedField>();
            c.operation("FieldType", [](const CBUserDefinedField& self) { return int64_t{self.fieldType()}; });
            c.operation("emptyValue", [](const CBUserDefinedField& self) { return self.emptyValue(); });
        });
    return info;
}

// Fills the type number from the stored name as soon as the object is fetched, after the base
// class has done its part.
void CBUserDefinedField::awakeFromFetch() {
    ManagedObject::awakeFromFetch();
    setFieldType(fieldTypeFromInternalString(fieldTypeString()));
}

// Keeps the cached number in step when FieldTypeString is changed by key rather than through
// setFieldType. An empty name leaves the number as it was.
void CBUserDefinedField::didChangeValueForKey(std::string_view key) {
    ManagedObject::didChangeValueForKey(key);
    if (key != "FieldTypeString") return;
    if (std::string name = fieldTypeString(); !name.empty()) fieldType_ = fieldTypeFromInternalString(name);
}

// 0 is both the type "string" and the mark of a number not yet worked out, so at 0 the stored name
// is looked up again. For a text field this simply gives 0 each time.
int32_t CBUserDefinedField::fieldType() const {
    if (fieldType_ == 0) {
        std::string name = fieldTypeString();
        if (!name.empty()) fieldType_ = fieldTypeFromInternalString(name);
    }
    return fieldType_;
}

// Sets number and name together; setting one alone would let the list and the stored field
// disagree about the type.
void CBUserDefinedField::setFieldType(int32_t type) {
    fieldType_ = type;
    setFieldTypeString(internalTypeString(type));
}

bool CBUserDefinedField::hasTableViewType(int32_t type) const {
    for (const std::string& entry : getTableViewTypesArray())
        if (platform::integerFromText(entry) == type) return true;
    return false;
}

// No list at all means no restriction. Otherwise each type named must be among the field's own: a
// field with "1;4" passes for "4" and for "1;4", but not for "1;8".
bool CBUserDefinedField::hasTableViewTypes(const std::optional<std::string>& types) const {
    if (!types) return true;
    for (const std::string& entry : CBString::componentsSeparatedByCharacter(*types, ';'))
        if (!hasTableViewType(static_cast<int32_t>(platform::integerFromText(entry)))) return false;
    return true;
}

std::vector<std::string> CBUserDefinedField::getTableViewTypesArray() const {
    return CBString::componentsSeparatedByCharacter(tableViewTypes(), ';');
}

// Takes a copy, so later changes to the field do not reach facts already handed out.
CBUserDefinedFieldFacts CBUserDefinedField::facts() const {
    CBUserDefinedFieldFacts f;
    f.metaKey = metaKey();
    f.fieldName = fieldName();
    f.fieldType = fieldType();
    for (const std::string& entry : getTableViewTypesArray())
        f.tableViewTypes.push_back(static_cast<int32_t>(platform::integerFromText(entry)));
    return f;
}

// Builds the list column for a field. Showing and sorting use separate key paths, the meta key
// followed by its own marker for each, so the value shown can differ from the value sorted by.
CBTableColumnMetadata CBUserDefinedField::columnMetaData(const CBUserDefinedFieldFacts& field) {
    CBTableColumnMetadata m;
    m.columnKey = field.metaKey;
    m.columnHeader = field.fieldName;
    m.columnCellClassname = "NSTextFieldCell";
    m.columnBindingKeyPath = field.metaKey + std::string(kBindingMarker);
    m.columnSortKeyPath = field.metaKey + std::string(kSortMarker);
    m.minWidth = 10.0;
    m.maxWidth = 0.0;
    std::string alpha = "alphaNumericCompare:", plain = "compare:";
    switch (field.fieldType) {
        case 0:
            m.columnSortSelector = alpha;
            m.editableInList = CBRegistries::simpleString();
            break;
        case 1:
            m.columnSortSelector = alpha;
            m.editableInList = CBRegistries::comboString();
            m.editableAdditionalInfo = "UserDefinedLookupItem";
            break;
        case 2:
            m.columnSortSelector = plain;
            m.editableInList = CBRegistries::numericString();
            break;
        case 3:
            m.columnSortSelector = plain;
            m.valueTransformer = "CBNumberDecimalTransformer";
            m.editableInList = CBRegistries::decimalString();
            break;
        case 4:
            m.columnSortSelector = plain;
            m.valueTransformer = "CBNumberBoolTransformer";
            m.editableInList = CBRegistries::switchString();
            break;
        // A date sorts with the text comparison, in line with emptyValue, which gives a date field
        // a string.
        case 5:
            m.columnSortSelector = alpha;
            m.editableInList = CBRegistries::dateString();
            break;
        case 6:
            m.columnSortSelector = plain;
            m.editableInList = CBRegistries::multipleComboString();
            m.editableAdditionalInfo = "UserDefinedLookupItem, UserDefinedLookupItems";
            break;
        // A type outside 0 to 6 still gets a usable column, edited as simple text.
        default:
            m.columnSortSelector = plain;
            m.editableInList = CBRegistries::simpleString();
            break;
    }
    return m;
}

// Only pick lists can be shown as folders; the other types get the null metadata. Here the marker
// stands before the meta key, unlike in the column key paths.
CBFolderMetadata CBUserDefinedField::folderMetaData(const CBUserDefinedFieldFacts& field) {
    if (!isPickListType(field.fieldType)) return CBFolderMetadataNull;
    CBFolderMetadata m;
    std::string itemsKey = std::string(kItemsMarker) + field.metaKey;
    m.displayName = field.fieldName;
    m.className = "CBUserDefinedLookupItem";
    m.entityName = "UserDefinedLookupItem";
    m.folderTitleKeyPath = "DisplayName";
    m.sortKeyPath = "theSortName";
    m.lookupItemsKeyPath = itemsKey;
    m.collectiblesKeyPath = "Collectibles";
    m.unfolderedPredicate = itemsKey;
    m.categoryName = "User Defined";
    // editLookupMetaData builds the same key, so a change to the prefix has to be made in both.
    m.metadataKey = "df" + field.metaKey;
    return m;
}

CBEditLookupMetadata CBUserDefinedField::editLookupMetaData(const CBUserDefinedFieldFacts& field) {
    if (!isPickListType(field.fieldType)) return CBEditLookupMetadataNull;
    CBEditLookupMetadata m;
    // The meta key serves as display name here, whereas folderMetaData uses the field's name.
    m.displayName = field.metaKey;
    m.editorType = CBEditorType::Person;
    // These three lists run parallel to tableViewTypes and must stay the same length. For types 1
    // and 4 each gets two entries, the second only holding its position.
    std::vector<std::string> mergeKeyPaths, mergeSelectors, collectibleKeyPaths;
    // One entry per table type; only the list of collectibles (type 1) has something to merge.
    for (int32_t type : field.tableViewTypes) {
        bool collectibles = type == 1;
        mergeKeyPaths.push_back(collectibles ? "Collectibles" : "");
        mergeSelectors.push_back(collectibles ? "addCollectibles:" : "");
        collectibleKeyPaths.push_back(collectibles ? "Collectibles" : "");
    }
    m.getMergeKeyPaths = mergeKeyPaths;
    m.setMergeSelectors = mergeSelectors;
    m.getCollectibleKeyPath = collectibleKeyPaths;
    m.entityName = "UserDefinedLookupItem";
    m.className = "CBUserDefinedLookupItem";
    m.categoryName = "User Defined";
    m.metadataKey = "df" + field.metaKey;
    return m;
}

// Numbers start as a null value, so that "nothing entered" differs from 0. A checkbox has no such
// state and starts as false; the remaining types, pick lists included, start as an empty string.
Value CBUserDefinedField::emptyValue() const {
    switch (fieldType()) {
        case 2:
        case 3: return Value();
        case 4: return Value(false);
        default: return Value(std::string());
    }
}

// The items are removed before the type is set, because the old type decides whether there is
// anything to remove. If the removal fails, the field keeps its type and error holds the reason.
bool CBUserDefinedField::changeFieldType(int32_t type, StoreError* error) {
    // Only a change to a type without pick list deletes them: between 1 and 6, and to the same type, they stay.
    bool leavesPickLists = isPickListType(fieldType()) && !isPickListType(type);
    if (leavesPickLists && !removeUserDefinedLookupItems(error)) return false;
    setFieldType(type);
    return true;
}

// Finds the items by the field's meta key, so that key must still be the one they were stored
// with. A field without a context counts as done. After a failed fetch nothing has been deleted;
// error may be null.
bool CBUserDefinedField::removeUserDefinedLookupItems(StoreError* error) {
    ManagedObjectContext* context = managedObjectContext();
    if (!context) return true;
    StoreError fetchError;
    auto values = context->executeFetchRequest(
        FetchRequest("UserDefinedLookupItem", Predicate::parse("FieldMetaKey = %@", {Value(metaKey())})), &fetchError);
    if (fetchError.code != StoreError::None) {
        if (error) *error = fetchError;
        return false;
    }
    // Left pending: the caller saves them with the rest of its change, once.
    for (const platform::ManagedObjectPtr& value : values) context->deleteObject(*value);
    return true;
}

// Appends to out without clearing it. Label, type and meta key are left out when empty, while the
// index and the listtypes element are written in any case. Table types "1;4;5" give the list types
// 2 and 4, and nothing for 5.
void CBUserDefinedField::exportXMLToString(std::string& out) const {
    out += "<userdefinedfield>";
    if (std::string name = fieldName(); !name.empty())
        out += "<label>" + EscapedStrings::exactlyEscapedXMLString(name) + "</label>";
    if (std::string type = internalTypeString(fieldType()); !type.empty())
        out += "<type>" + EscapedStrings::exactlyEscapedXMLString(type) + "</type>";
    if (std::string key = metaKey(); !key.empty())
        out += "<metakey>" + EscapedStrings::exactlyEscapedXMLString(key) + "</metakey>";
    out += "<index>" + std::to_string(fieldIndex()) + "</index>";
    out += "<listtypes>";
    // A table type without a list type (0, 5, an empty list) is left out rather than written wrongly.
    for (const std::string& entry : getTableViewTypesArray())
        if (auto listType = tableViewTypeToListType(platform::integerFromText(entry)))
            out += "<listtype>" + *listType + "</listtype>";
    out += "</listtypes>";
    out += "</userdefinedfield>";
}

// Inserts a field and gives it the next free identifier, but sets no name, type or meta key.
// Returns null when the insertion or the fetch fails.
std::shared_ptr<CBUserDefinedField> CBUserDefinedField::newUserDefinedField(ManagedObjectContext& context) {
    auto start = CBItemSupport::Clock::now();
    auto field = context.insertNewObjectAs<CBUserDefinedField>("UserDefinedField");
    if (!field) return nullptr;
    {
        // Held from reading the highest identifier until the new one is set, so that no other
        // allocation under this lock comes in between.
        std::lock_guard<std::recursive_mutex> lock(CBUniqueIDAllocator::lock(context));
        StoreError fetchError;
        auto highest = context.executeFetchRequest(
            FetchRequest("UserDefinedField", std::nullopt, {SortDescriptor("UniqueID", false)}, 1), &fetchError);
        if (fetchError.code != StoreError::None) {
            // Takes the inserted field back out, or the caller's next save would store one without
            // an identifier.
            context.deleteObject(*field);
            return nullptr;
        }
        // With no other field the count starts at 1; if the highest identifier is 7, the new field
        // gets 8.
        int64_t next = 1;
        for (const platform::ManagedObjectPtr& object : highest) {
            // The new field is already in the context, so the fetch may return it; it must not
            // count as its own predecessor.
            if (object == field) continue;
            if (auto* other = dynamic_cast<CBUserDefinedField*>(object.get())) next = other->uniqueID() + 1;
        }
        field->setUniqueID(next);
    }
    CB_DEBUG("Adding UserDefinedField to Core data took: " + CBItemSupport::seconds(start) + " seconds");
    // Comes after the block, so that whatever this sets off does not run under the lock taken
    // above.
    context.processPendingChanges();
    return field;
}

// Draws random keys until no field has the one drawn. A failed count gives nullopt, as the key
// could then be a duplicate. The key is not reserved: it counts as taken only once a field carries
// it.
std::optional<std::string> CBUserDefinedField::generateMetaKey(ManagedObjectContext& context) {
    while (true) {
        std::vector<uint8_t> random = platform::Digest::randomBytes(10);
        std::string key(kMetaKeyMarker);
        // Maps each byte to a letter from a to y: 30 % 25 is 5, which gives "f". The key is the
        // marker followed by ten such letters.
        for (uint8_t byte : random) key += static_cast<char>('a' + byte % 25);
        StoreError error;
        size_t count = context.countForFetchRequest(
            FetchRequest("UserDefinedField", Predicate::parse("MetaKey = %@", {Value(key)})), &error);
        if (error.code != StoreError::None) return std::nullopt;
        if (count == 0) return key;
    }
}

// The position is the type number, and the names go into the stored field and the XML. Reordering
// them changes what existing numbers mean, and a renamed type is no longer recognised in fields
// already stored.
const std::vector<std::string>& CBUserDefinedField::internalTypeStringArray() {
    static const std::vector<std::string> names{"string", "lookup", "integer",     "float",
                                                "bool",   "date",   "multilookup", ""};
    return names;
}

// Must keep the order of internalTypeStringArray: 3 is "float" there and "Number (decimals)" here.
const std::vector<std::string>& CBUserDefinedField::fullTypeStringArray() {
    static const std::vector<std::string> names{"Text",     "Pick List", "Number (whole)", "Number (decimals)",
                                                "Checkbox", "Date",      "Checkbox List"};
    return names;
}

std::string CBUserDefinedField::internalTypeString(int64_t type) {
    const auto& names = internalTypeStringArray();
    // The sign is tested before the cast, since a negative number would turn into a huge index. A
    // number outside the table gives an empty string, which the export takes as no type.
    return type >= 0 && static_cast<size_t>(type) < names.size() ? names[static_cast<size_t>(type)] : std::string();
}

std::string CBUserDefinedField::fullTypeString(int64_t type) {
    const auto& names = fullTypeStringArray();
    return type >= 0 && static_cast<size_t>(type) < names.size() ? names[static_cast<size_t>(type)] : std::string();
}

// The match is exact, case included: "float" is 3, "Float" is kUnknownType.
int32_t CBUserDefinedField::fieldTypeFromInternalString(std::string_view name) {
    const auto& names = internalTypeStringArray();
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i] == name) return static_cast<int32_t>(i);
    return kUnknownType;
}

int32_t CBUserDefinedField::fieldTypeFromFullString(std::string_view name) {
    const auto& names = fullTypeStringArray();
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i] == name) return static_cast<int32_t>(i);
    return kUnknownType;
}

// Each row belongs to the present type and lists the new types that call for a warning. Whole
// number to decimals (2 to 3) passes quietly, decimals to whole number (3 to 2) warns. A checkbox
// list turned into a pick list (6 to 1) warns too, although changeFieldType keeps its items.
bool CBUserDefinedField::shouldWarnForChangeFieldType(int32_t from, int32_t to) {
    static const std::vector<std::vector<int32_t>> warnings{{2, 3, 4, 5}, {2, 3, 4, 5},    {4, 5},         {2, 4, 5},
                                                            {5},          {1, 2, 3, 4, 6}, {1, 2, 3, 4, 5}};
    // Guards the row index, so an unknown present type gives no warning. The new type is only
    // compared and needs no check.
    if (from < 0 || from > 6) return false;
    for (int32_t t : warnings[static_cast<size_t>(from)])
        if (t == to) return true;
    return false;
}

// Several table types share one list type, so the result does not tell which table type it came
// from.
std::optional<std::string> CBUserDefinedField::tableViewTypeToListType(int64_t tableViewType) {
    switch (tableViewType) {
        case 0:
        case 5:
            CB_DEBUG("tableViewTypeToListType: Cannot handle this type: " + std::to_string(tableViewType));
            return std::nullopt;
        case 4:
        case 8:
        case 9: return std::string("4");
        default: return std::string("2");
    }
}

// Answers 1, the list of collectibles, whatever the text; a value other than "2" is only logged. A
// table type 4 exported as "4" therefore comes back as 1.
int32_t CBUserDefinedField::listTypeToTableViewType(std::string_view listType) {
    if (listType != "2") CB_DEBUG("listTypeToTableViewType: Unknown list type value: " + std::string(listType));
    return 1;
}

}  // namespace trovex
