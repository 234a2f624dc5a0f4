#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "core/model/CBUserDefinedValue.h"
#include "platform/store/ManagedObjectContext.h"

namespace trovex {

class CBCollectible;
class CBUserDefinedField;

// What an item's stored values choose for one pick-list or checkbox-list field, read from the stored form alone for
// an item whose values are not in memory: nothing is loaded, linked or made, so a level of folders by the field
// need not load every item's values. The answer is what loading the values would give for the field wherever
// loading would only find the pick-list values named by id; elsewhere (a form only the full parser reads or that
// does not unzip, a field loading would make, a value it would find or make by name, two values for the field)
// it is Unsure, and the item's values are for loading.
class CBStoredChoiceReader {
public:
    struct Choice {
        enum class Kind { NoValue, Value, Unsure };
        Kind kind = Kind::Unsure;
        std::string storedText;  // for Value: the value's stored text (CBUserDefinedValue::strValue)
    };
    // namesByID: the names of the field's pick-list values by UniqueID, nullopt for an id that several share.
    CBStoredChoiceReader(std::shared_ptr<CBUserDefinedField> field, platform::ManagedObjectContext& context,
                         std::unordered_map<int64_t, std::optional<std::string>> namesByID);

    Choice read(const CBCollectible& item);

private:
    enum class FieldOfElement { None, Level, Other, Unknown };
    FieldOfElement fieldOf(const CBUserDefinedValue::XMLElement& element, const CBCollectible& item);

    std::shared_ptr<CBUserDefinedField> field_;
    platform::ManagedObjectContext& context_;
    std::unordered_map<int64_t, std::optional<std::string>> namesByID_;
    // The field each definition met names: items repeat the same few definitions.
    std::unordered_map<std::string, FieldOfElement> fieldOfDefinition_;
};

}  // namespace trovex
