#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "core/model/CBUserDefinedValue.h"
#include "platform/Value.h"
#include "platform/store/ManagedObjectContext.h"

namespace trovex {

class CBItem;
class CBUserDefinedField;

// The sort value of one user-defined field (what an item answers for "<MetaKey>xUDFxsortString") that an item's
// stored form gives, read from that form alone for an item not read: nothing is loaded, linked or made. The value is
// worked out by the value object's own getSortValue, so it is the one the item gives once read. Where loading the
// form would do more than read it (a form only the full parser reads or that does not unzip, a pick-list value it
// would find or make by name), there is no answer, and the item is for reading.
class CBStoredSortValueReader {
public:
    CBStoredSortValueReader(std::shared_ptr<CBUserDefinedField> field, platform::ManagedObjectContext& context);
    // The reader of a sort key ("<MetaKey>xUDFxsortString") in context; nullopt for another key, or one whose field
    // is gone (an item answers that with its identifier).
    static std::optional<CBStoredSortValueReader> forSortKey(std::string_view key,
                                                             platform::ManagedObjectContext& context);

    // stored: the item's userDefinedValuesXML as saved; item: the item it is of (not read).
    std::optional<platform::Value> sortValue(const std::string& stored, const CBItem& item);

private:
    enum class FieldOfElement { None, Level, Other };
    FieldOfElement fieldOf(const CBUserDefinedValue::XMLElement& element, const CBItem& item);
    const std::string* nameOfValueWithID(int64_t id);

    std::shared_ptr<CBUserDefinedField> field_;
    platform::ManagedObjectContext& context_;
    // Items repeat the same few definitions, pick-list values and texts: each is worked out once.
    std::unordered_map<std::string, FieldOfElement> fieldOfDefinition_;
    std::unordered_map<int64_t, std::optional<std::string>> namesByID_;
    std::unordered_map<std::string, platform::Value> sortValueOfText_;
};

}  // namespace trovex
