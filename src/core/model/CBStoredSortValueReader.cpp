/*
 * Works out the value an item sorts by for one user-defined field from its stored form, without
 * loading the item's values. forSortKey() turns a sort key into a reader bound to a field and a
 * context; sortValue() then picks the field's text out of one stored form and has a temporary
 * CBUserDefinedValue turn it into the sort value. The reader remembers fields by definition, names
 * by id and sort values by text, so repeated content is looked up once.
 */
#include "core/model/CBStoredSortValueReader.h"

#include <utility>

#include "core/model/CBCollectible.h"
#include "core/model/CBModelEnvironment.h"
#include "core/model/CBUserDefinedField.h"
#include "core/model/CBUserDefinedFields.h"
#include "core/model/CBUserDefinedLookupItem.h"

namespace trovex {

CBStoredSortValueReader::CBStoredSortValueReader(std::shared_ptr<CBUserDefinedField> field,
                                                 platform::ManagedObjectContext& context)
    : field_(std::move(field)), context_(context) {}

std::optional<CBStoredSortValueReader> CBStoredSortValueReader::forSortKey(std::string_view key,
                                                                           platform::ManagedObjectContext& context) {
    // The key forms an item tells apart, in the order it tells them apart.
    if (key.find(CBUserDefinedField::kBindingMarker) != std::string_view::npos ||
        key.find(CBUserDefinedField::kSortMarker) == std::string_view::npos)
        return std::nullopt;
    std::string metaKey(key);
    // Each pass searches from the front again, so a marker that an erasure brings together is
    // removed too.
    for (size_t at; (at = metaKey.find(CBUserDefinedField::kSortMarker)) != std::string::npos;)
        metaKey.erase(at, CBUserDefinedField::kSortMarker.size());
    // With no installed set a temporary one does the lookup, and the shared pointer keeps the
    // field once that is gone.
    CBUserDefinedFields* installed = CBModelEnvironment::userDefinedFields();
    std::shared_ptr<CBUserDefinedField> field =
        installed ? installed->findUserDefinedFieldByMetaKey(metaKey, &context)
                  : CBUserDefinedFields().findUserDefinedFieldByMetaKey(metaKey, &context);
    if (!field) return std::nullopt;
    return CBStoredSortValueReader(std::move(field), context);
}

CBStoredSortValueReader::FieldOfElement CBStoredSortValueReader::fieldOf(const CBUserDefinedValue::XMLElement& element,
                                                                         const CBItem& item) {
    // Loading takes nothing of an element without a definition.
    if (!element.hasDefinition) return FieldOfElement::None;
    auto [it, added] = fieldOfDefinition_.try_emplace(CBUserDefinedValue::fieldLookupKeyOfXMLElement(element, item),
                                                      FieldOfElement::Other);
    if (added) {
        // A definition no field has is made into a new field by loading: not this one.
        std::shared_ptr<CBUserDefinedField> found =
            CBUserDefinedValue::existingFieldOfXMLElement(element, item, &context_);
        if (found && found->metaKey() == field_->metaKey()) it->second = FieldOfElement::Level;
    }
    return it->second;
}

const std::string* CBStoredSortValueReader::nameOfValueWithID(int64_t id) {
    // The entry is made before the search, so an id that finds nothing is remembered as nameless
    // and not searched for again.
    auto [it, added] = namesByID_.try_emplace(id);
    if (added) {
        // Found as loading finds it.
        CBUserDefinedValue probe;
        probe.setFieldMetaKey(field_->metaKey());
        probe.setContext(&context_);
        if (CBUserDefinedValue::Lookup value = probe.getUserDefinedLookupItemByID(id))
            it->second = value->displayName();
    }
    return it->second ? &*it->second : nullptr;
}

std::optional<platform::Value> CBStoredSortValueReader::sortValue(const std::string& stored, const CBItem& item) {
    // Here nullopt means that the stored form cannot answer, which differs from the field's empty
    // value returned further down.
    if (!field_ || item.userDefinedValuesRead() || item.managedObjectContext() != &context_) return std::nullopt;
    std::optional<std::vector<CBUserDefinedValue::XMLElement>> elements =
        CBCollectible::storedValueElementsOfForm(stored);
    if (!elements) return std::nullopt;
    const int32_t type = field_->fieldType();
    // Texts "A", "" and "B" in that order leave "B" here; "A" and then "" leave "A".
    std::optional<std::string> kept;
    for (const CBUserDefinedValue::XMLElement& element : *elements) {
        if (fieldOf(element, item) != FieldOfElement::Level) continue;
        std::optional<std::string> text;
        if (type == 1 || type == 6)
            text = CBUserDefinedValue::storedTextOfChoiceElement(element, type,
                                                                 [this](int64_t id) { return nameOfValueWithID(id); });
        else
            text = CBUserDefinedValue::storedTextOfPlainElement(element, type);
        // One element of the field that gives no text drops the whole answer, even if an earlier
        // one gave a text.
        if (!text) return std::nullopt;
        // Loading keeps no value with an empty text; a later value for the field replaces an earlier one.
        if (!text->empty()) kept = std::move(text);
    }
    if (!kept) return field_->emptyValue();
    // The text alone is enough as the key because one reader serves one field and one context.
    auto [it, added] = sortValueOfText_.try_emplace(*kept);
    if (added) {
        CBUserDefinedValue value;
        value.setFieldMetaKey(field_->metaKey());
        value.setContext(&context_);
        value.setStrValue(*kept);
        it->second = value.getSortValue();
    }
    return it->second;
}

}  // namespace trovex
