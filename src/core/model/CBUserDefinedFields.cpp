/*
 * Keeps the user-defined fields in memory behind a mutex and answers lookups from them by meta
 * key, name, type or identifier. A lookup walks a copy of the list through scan and, when the
 * caller gives a context and the list has no match, asks that context's store; two of the lookups
 * also keep per-thread hints of what such a fetch found. Loading replaces the list and records
 * which context it belongs to, and adding a field consults that record to decide whether the new
 * field is listed. The resolver overrides at the end reuse the lookups without a context and hand
 * out facts instead of objects.
 */
#include "core/model/CBUserDefinedFields.h"

#include <algorithm>
#include <optional>
#include <string>
#include <tuple>

#include "core/model/CBFoundHints.h"
#include "core/model/CBItemSupport.h"
#include "platform/Thread.h"
#include "platform/Value.h"

namespace trovex {

using platform::ManagedObjectContext;
using platform::Value;

namespace {

using FieldPtr = CBUserDefinedFields::FieldPtr;

// The last object of a fetch, as the finders answer.
FieldPtr lastFetched(ManagedObjectContext& context, std::string_view format, const std::vector<Value>& arguments) {
    // A failed fetch and an empty result both come out as null, so a caller cannot tell them
    // apart.
    auto found = CBItemSupport::fetch(context, "UserDefinedField", format, arguments);
    if (!found || found->empty()) return nullptr;
    return std::dynamic_pointer_cast<CBUserDefinedField>(found->back());
}

std::vector<FieldPtr> sortedByIndex(std::vector<FieldPtr> fields) {
    // The stable sort keeps list order between equal indexes: 2, 0, 2 comes out as 0 and then the
    // two 2s in the order they stood.
    std::stable_sort(fields.begin(), fields.end(),
                     [](const FieldPtr& a, const FieldPtr& b) { return a->fieldIndex() < b->fieldIndex(); });
    return fields;
}

}  // namespace

std::vector<FieldPtr> CBUserDefinedFields::fields() const {
    // The copy is made under the lock, so a caller can walk it while another thread adds or
    // removes fields. The mutex covers the list itself, not the properties of the fields in it.
    std::lock_guard<std::mutex> lock(mutex_);
    return fields_;
}

size_t CBUserDefinedFields::count() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return fields_.size();
}

void CBUserDefinedFields::setFields(std::vector<FieldPtr> fields) {
    // Replaces the list alone: listedContext_ keeps its value, so addUserDefinedField goes on
    // judging new fields by the context loaded last.
    std::lock_guard<std::mutex> lock(mutex_);
    fields_ = std::move(fields);
}

FieldPtr CBUserDefinedFields::scan(const std::function<bool(CBUserDefinedField&)>& matches,
                                   ManagedObjectContext* context) const {
    // The test runs on the copy, outside the lock: std::mutex is not recursive, so a test that
    // came back into this class would otherwise deadlock. The first match in list order wins,
    // while the fetches of the finders answer the last one.
    for (const FieldPtr& field : fields()) {
        if (context && field->managedObjectContext() != context) continue;
        // A deleted field can still stand in the list until removeFromList takes it out.
        if (field->isDeleted()) continue;
        if (matches(*field)) return field;
    }
    return nullptr;
}

FieldPtr CBUserDefinedFields::findUserDefinedFieldByMetaKey(std::string_view metaKey,
                                                            ManagedObjectContext* context) const {
    // Refused before the scan, since a field whose MetaKey is still empty would match an empty
    // key.
    if (metaKey.empty()) return nullptr;
    if (FieldPtr f = scan([&](CBUserDefinedField& field) { return field.metaKey() == metaKey; }, context)) return f;
    if (!context) return nullptr;
    // A context other than the list's (an import's chunk) asks for the same few fields for every value it reads.
    thread_local CBFoundHints<std::string, CBUserDefinedField> fetchedByMetaKey;
    const std::string key(metaKey);
    // The test compares the present MetaKey of the held field, which may have changed since it was
    // remembered.
    if (FieldPtr f = fetchedByMetaKey.find(*context, key,
                                           [&](const CBUserDefinedField& field) { return field.metaKey() == key; }))
        return f;
    auto found = CBItemSupport::fetch(*context, "UserDefinedField", "MetaKey = %@", {Value(metaKey)});
    if (!found || found->empty()) return nullptr;
    FieldPtr f = std::dynamic_pointer_cast<CBUserDefinedField>(found->back());
    // With several matches the answer depends on fetch order, so it is not kept as a hint.
    if (found->size() == 1) fetchedByMetaKey.remember(*context, key, f);
    return f;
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
            // This test and the fetch below differ: here each entry of tableTypes must be shown by
            // the field, there the whole TableViewTypes text must be equal.
            return field.fieldName() == fieldName && field.fieldType() == fieldType &&
                   field.hasTableViewTypes(tableTypes);
        },
        context);
    if (f || !context) return f;
    // An import's chunk asks this for every value of every item it reads.
    thread_local CBFoundHints<std::tuple<std::string, int32_t, std::optional<std::string>>, CBUserDefinedField>
        fetchedByName;
    const auto key = std::make_tuple(std::string(fieldName), fieldType, tableTypes);
    auto stillMatches = [&](const CBUserDefinedField& field) {
        return field.fieldName() == fieldName && field.fieldType() == fieldType && field.hasTableViewTypes(tableTypes);
    };
    if ((f = fetchedByName.find(*context, key, stillMatches))) return f;
    // The store holds the type by its internal name, so the number is translated before it is
    // compared.
    auto found = CBItemSupport::fetch(*context, "UserDefinedField",
                                      "FieldName = %@ AND FieldTypeString = %@ AND TableViewTypes = %@",
                                      {Value(fieldName), Value(CBUserDefinedField::internalTypeString(fieldType)),
                                       Value(tableTypes.value_or(std::string()))});
    if (!found || found->empty()) return nullptr;
    f = std::dynamic_pointer_cast<CBUserDefinedField>(found->back());
    // A single match that the scan's own test also accepts is remembered.
    if (f && found->size() == 1 && stillMatches(*f)) fetchedByName.remember(*context, key, f);
    return f;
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
    // The error code decides, not an empty result: a database without user-defined fields is valid
    // and must empty the list.
    if (error.code != platform::StoreError::None) return false;
    std::vector<FieldPtr> loaded;
    for (const platform::ManagedObjectPtr& object : objects)
        if (auto field = std::dynamic_pointer_cast<CBUserDefinedField>(object)) loaded.push_back(field);
    // The fetch is finished before the lock is taken, so readers wait only for the swap. List and
    // listedContext_ change under one lock, so addUserDefinedField cannot meet a new list with the
    // old context.
    std::lock_guard<std::mutex> lock(mutex_);
    fields_ = std::move(loaded);
    listedContext_ = context.notificationObject();
    return true;
}

FieldPtr CBUserDefinedFields::addUserDefinedField(std::string_view metaKey, std::string_view fieldName,
                                                  int32_t fieldType, std::string_view tableViewTypes, int64_t index,
                                                  ManagedObjectContext& context) {
    FieldPtr field = CBUserDefinedField::newUserDefinedField(context);
    if (!field) return nullptr;
    // The object is already inserted in context here, whether or not it joins the list later. Its
    // settings are made first, so that other threads do not find a half-filled field in the list.
    field->setFieldIndex(index);
    field->setMetaKey(metaKey);
    field->setFieldType(fieldType);
    field->setFieldName(fieldName);
    field->setTableViewTypes(tableViewTypes);
    std::lock_guard<std::mutex> lock(mutex_);
    // Another context's field is used and changed on that context's thread, while the main thread reads the list.
    // Before any list is loaded only a field made on the main thread joins it: one an import makes on its own
    // thread comes in when the list is loaded after that import.
    const bool listed = listedContext_ ? *listedContext_ == context.notificationObject() : platform::isMainThread();
    if (listed) fields_.push_back(field);
    return field;
}

int64_t CBUserDefinedFields::nextFieldIndex(ManagedObjectContext& context) const {
    // The larger count wins: with 4 fields listed and 6 held by the context, the new field takes
    // index 6, the next place when indexes run from 0.
    const size_t held = context.countForFetchRequest(platform::FetchRequest("UserDefinedField"));
    return static_cast<int64_t>(std::max(count(), held));
}

void CBUserDefinedFields::removeFromList(const CBUserDefinedField& field) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Compared by address, so another object with the same meta key stays listed.
    std::erase_if(fields_, [&](const FieldPtr& f) { return f.get() == &field; });
}

std::optional<CBUserDefinedFieldFacts> CBUserDefinedFields::findUserDefinedFieldByMetaKey(
    std::string_view metaKey) const {
    // The explicit null context selects the overload that returns the object and keeps the search
    // to the list, so a registry's question causes no fetch.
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
