#include "core/model/CBUserDefinedFields.h"

#include <algorithm>

#include "core/model/CBItemSupport.h"
#include "platform/Value.h"

namespace trovex {

using platform::ManagedObjectContext;
using platform::Value;

namespace {

using FieldPtr = CBUserDefinedFields::FieldPtr;

// The last object of a fetch, as the finders answer.
FieldPtr lastFetched(ManagedObjectContext& context, std::string_view format, const std::vector<Value>& arguments) {
    auto found = CBItemSupport::fetch(context, "UserDefinedField", format, arguments);
    if (!found || found->empty()) return nullptr;
    return std::dynamic_pointer_cast<CBUserDefinedField>(found->back());
}

std::vector<FieldPtr> sortedByIndex(std::vector<FieldPtr> fields) {
    std::stable_sort(fields.begin(), fields.end(),
                     [](const FieldPtr& a, const FieldPtr& b) { return a->fieldIndex() < b->fieldIndex(); });
    return fields;
}

}  // namespace

std::vector<FieldPtr> CBUserDefinedFields::fields() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return fields_;
}

size_t CBUserDefinedFields::count() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return fields_.size();
}

void CBUserDefinedFields::setFields(std::vector<FieldPtr> fields) {
    std::lock_guard<std::mutex> lock(mutex_);
    fields_ = std::move(fields);
}

FieldPtr CBUserDefinedFields::scan(const std::function<bool(CBUserDefinedField&)>& matches,
                                   ManagedObjectContext* context) const {
    for (const FieldPtr& field : fields()) {
        if (context && field->managedObjectContext() != context) continue;
        if (field->isDeleted()) continue;
        if (matches(*field)) return field;
    }
    return nullptr;
}

FieldPtr CBUserDefinedFields::findUserDefinedFieldByMetaKey(std::string_view metaKey,
                                                            ManagedObjectContext* context) const {
    if (metaKey.empty()) return nullptr;
    if (FieldPtr f = scan([&](CBUserDefinedField& field) { return field.metaKey() == metaKey; }, context)) return f;
    return context ? lastFetched(*context, "MetaKey = %@", {Value(metaKey)}) : nullptr;
}

FieldPtr CBUserDefinedFields::findUserDefinedFieldByFieldName(std::string_view fieldName,
                                                              ManagedObjectContext* context) const {
    if (FieldPtr f = scan([&](CBUserDefinedField& field) { return field.fieldName() == fieldName; }, context)) return f;
    return context ? lastFetched(*context, "FieldName = %@", {Value(fieldName)}) : nullptr;
}

FieldPtr CBUserDefinedFields::findUserDefinedFieldByFieldID(int64_t uniqueID, ManagedObjectContext* context) const {
    if (FieldPtr f = scan([&](CBUserDefinedField& field) { return field.uniqueID() == uniqueID; }, context)) return f;
    return context ? lastFetched(*context, "UniqueID = %d", {Value(uniqueID)}) : nullptr;
}

FieldPtr CBUserDefinedFields::findUserDefinedFieldByFieldName(std::string_view fieldName, int32_t fieldType,
                                                              const std::optional<std::string>& tableTypes,
                                                              ManagedObjectContext* context) const {
    FieldPtr f = scan(
        [&](CBUserDefinedField& field) {
            return field.fieldName() == fieldName && field.fieldType() == fieldType &&
                   field.hasTableViewTypes(tableTypes);
        },
        context);
    if (f || !context) return f;
    return lastFetched(*context, "FieldName = %@ AND FieldTypeString = %@ AND TableViewTypes = %@",
                       {Value(fieldName), Value(CBUserDefinedField::internalTypeString(fieldType)),
                        Value(tableTypes.value_or(std::string()))});
}

std::vector<FieldPtr> CBUserDefinedFields::getUDFFieldsForTableViewType(int32_t tableViewType) const {
    std::vector<FieldPtr> shown;
    for (const FieldPtr& field : fields())
        if (field->hasTableViewType(tableViewType)) shown.push_back(field);
    return sortedByIndex(std::move(shown));
}

std::vector<FieldPtr> CBUserDefinedFields::getUDFFields() const { return sortedByIndex(fields()); }

bool CBUserDefinedFields::loadUserDefinedFields(ManagedObjectContext& context) {
    platform::StoreError error;
    auto objects = context.objectsOfEntity("UserDefinedField", &error);
    if (error.code != platform::StoreError::None) return false;
    std::vector<FieldPtr> loaded;
    for (const platform::ManagedObjectPtr& object : objects)
        if (auto field = std::dynamic_pointer_cast<CBUserDefinedField>(object)) loaded.push_back(field);
    setFields(std::move(loaded));
    return true;
}

FieldPtr CBUserDefinedFields::addUserDefinedField(std::string_view metaKey, std::string_view fieldName,
                                                  int32_t fieldType, std::string_view tableViewTypes, int64_t index,
                                                  ManagedObjectContext& context) {
    FieldPtr field = CBUserDefinedField::newUserDefinedField(context);
    if (!field) return nullptr;
    field->setFieldIndex(index);
    field->setMetaKey(metaKey);
    field->setFieldType(fieldType);
    field->setFieldName(fieldName);
    field->setTableViewTypes(tableViewTypes);
    std::lock_guard<std::mutex> lock(mutex_);
    fields_.push_back(field);
    return field;
}

void CBUserDefinedFields::removeFromList(const CBUserDefinedField& field) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::erase_if(fields_, [&](const FieldPtr& f) { return f.get() == &field; });
}

std::optional<CBUserDefinedFieldFacts> CBUserDefinedFields::findUserDefinedFieldByMetaKey(
    std::string_view metaKey) const {
    if (FieldPtr f = findUserDefinedFieldByMetaKey(metaKey, nullptr)) return f->facts();
    return std::nullopt;
}

std::optional<CBUserDefinedFieldFacts> CBUserDefinedFields::findUserDefinedFieldByFieldName(
    std::string_view fieldName) const {
    if (FieldPtr f = findUserDefinedFieldByFieldName(fieldName, nullptr)) return f->facts();
    return std::nullopt;
}

std::vector<CBUserDefinedFieldFacts> CBUserDefinedFields::userDefinedFields() const {
    std::vector<CBUserDefinedFieldFacts> facts;
    for (const FieldPtr& field : fields()) facts.push_back(field->facts());
    return facts;
}

CBTableColumnMetadata CBUserDefinedFields::columnMetaData(const CBUserDefinedFieldFacts& field) const {
    return CBUserDefinedField::columnMetaData(field);
}

CBFolderMetadata CBUserDefinedFields::folderMetaData(const CBUserDefinedFieldFacts& field) const {
    return CBUserDefinedField::folderMetaData(field);
}

CBEditLookupMetadata CBUserDefinedFields::editLookupMetaData(const CBUserDefinedFieldFacts& field) const {
    return CBUserDefinedField::editLookupMetaData(field);
}

}  // namespace trovex
