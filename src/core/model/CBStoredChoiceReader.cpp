/*
 * Answers from an item's stored elements which text it holds for one choice field, and gives up as
 * soon as loading could answer otherwise. read() walks the elements and has fieldOf() sort each
 * one by its definition; the verdicts stay in fieldOfDefinition_, so later items with the same
 * definition skip the lookup. Only elements of the field itself go on to have their text worked
 * out, with ids resolved through namesByID_.
 */
#include "core/model/CBStoredChoiceReader.h"

#include <utility>

#include "core/model/CBCollectible.h"
#include "core/model/CBUserDefinedField.h"

namespace trovex {

CBStoredChoiceReader::CBStoredChoiceReader(std::shared_ptr<CBUserDefinedField> field,
                                           platform::ManagedObjectContext& context,
                                           std::unordered_map<int64_t, std::optional<std::string>> namesByID)
    : field_(std::move(field)), context_(context), namesByID_(std::move(namesByID)) {}

CBStoredChoiceReader::FieldOfElement CBStoredChoiceReader::fieldOf(const CBUserDefinedValue::XMLElement& element,
                                                                   const CBCollectible& item) {
    if (!element.hasDefinition) return FieldOfElement::None;
    // The entry stays Unknown when no field is found, or when the field found has the same metaKey
    // but another fieldType; read() then answers Unsure.
    auto [it, added] = fieldOfDefinition_.try_emplace(CBUserDefinedValue::fieldLookupKeyOfXMLElement(element, item),
                                                      FieldOfElement::Unknown);
    if (added) {
        std::shared_ptr<CBUserDefinedField> found =
            CBUserDefinedValue::existingFieldOfXMLElement(element, item, &context_);
        if (found && found->metaKey() != field_->metaKey())
            it->second = FieldOfElement::Other;
        else if (found && found->fieldType() == field_->fieldType())
            it->second = FieldOfElement::Level;
    }
    return it->second;
}

CBStoredChoiceReader::Choice CBStoredChoiceReader::read(const CBCollectible& item) {
    using Kind = Choice::Kind;
    if (!field_) return {};
    // The remembered verdicts were looked up in context_, so an item of another context cannot use
    // them.
    if (item.userDefinedValuesRead() || item.managedObjectContext() != &context_) return {};
    const std::vector<CBUserDefinedValue::XMLElement>* elements = item.storedValueElements();
    if (!elements) return {};
    // Null both for an id missing from the map and for one held as nullopt.
    auto nameOfValueWithID = [this](int64_t id) -> const std::string* {
        auto found = namesByID_.find(id);
        return found != namesByID_.end() && found->second ? &*found->second : nullptr;
    };
    std::optional<std::string> kept;
    for (const CBUserDefinedValue::XMLElement& element : *elements) {
        switch (fieldOf(element, item)) {
            case FieldOfElement::None:
            case FieldOfElement::Other: continue;
            case FieldOfElement::Unknown: return {};
            case FieldOfElement::Level: break;
        }
        std::optional<std::string> text =
            CBUserDefinedValue::storedTextOfChoiceElement(element, field_->fieldType(), nameOfValueWithID);
        if (!text) return {};
        // Loading keeps no value with an empty text; a second value for the field would replace the first and
        // unlink what only the first named.
        if (text->empty()) continue;
        if (kept) return {};
        kept = std::move(text);
    }
    // Reached only when no element was in doubt, so this is a definite answer, unlike the default
    // Choice.
    if (!kept) return {Kind::NoValue, {}};
    return {Kind::Value, std::move(*kept)};
}

}  // namespace trovex
