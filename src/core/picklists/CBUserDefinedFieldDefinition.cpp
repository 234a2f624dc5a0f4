/*
 * Holds the text forms of a field design: copying a stored field, turning its default into display
 * text, and comparing its table-view types with the stored ones. Defaults are kept as
 * locale-independent text and converted only for display. Dates are written and read through one
 * "dd-MM-yyyy" form in GMT, so the day does not shift with the local time zone.
 */
#include "core/picklists/CBUserDefinedFieldDefinition.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "core/model/transformers/CBNumberDecimalTransformer.h"
#include "core/model/transformers/CBValueTransformers.h"
#include "platform/DateFormat.h"
#include "platform/Value.h"

namespace trovex {

namespace {

// Keeps empty entries: "1;3" gives "1" and "3", "1;" gives "1" and an empty text, and an empty
// list gives one empty entry.
std::vector<std::string> splitTypes(std::string_view list) {
    std::vector<std::string> out;
    size_t start = 0;
    while (true) {
        size_t end = list.find(';', start);
        out.emplace_back(list.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos) return out;
        start = end + 1;
    }
}

// Only "full" selects the long style; any other pattern gets the "dd-MM-yyyy" formatter.
platform::DateFormatter& gmtFormatter(std::string_view pattern) {
    // One per pattern, on the main thread only.
    static platform::DateFormatter dayMonthYear("dd-MM-yyyy", {.timeZone = "GMT"});
    static platform::DateFormatter full("EEEE, MMMM d, y", {.timeZone = "GMT"});
    return pattern == "full" ? full : dayMonthYear;
}

}  // namespace

// The index given becomes the copy's position, not the one stored in the field. The link to the
// field is kept so that later comparisons can find what changed.
std::shared_ptr<CBUserDefinedFieldDefinition> CBUserDefinedFieldDefinition::fromField(
    const std::shared_ptr<CBUserDefinedField>& field, int64_t index) {
    auto copy = std::make_shared<CBUserDefinedFieldDefinition>(field->fieldType());
    copy->field = field;
    copy->fieldIndex = index;
    copy->fieldName = field->fieldName();
    copy->tableViewTypes = field->tableViewTypes();
    copy->metaKey = field->metaKey();
    copy->defaultValue = field->defaultValue();
    return copy;
}

std::string CBUserDefinedFieldDefinition::defaultStringValue() const {
    if (fieldType == 5) {
        // A default that does not parse as a date is shown as empty text.
        auto date = gmtFormatter("dd-MM-yyyy").parse(defaultValue);
        return date ? gmtFormatter("full").format(*date) : std::string();
    }
    // Anything but "1" reads as "no", an empty default included.
    if (fieldType == 4) return defaultValue == "1" ? "yes" : "no";
    if (fieldType == 3 && !defaultValue.empty()) {
        // Stored with "." as the decimal point; shown as the person writes numbers.
        if (auto number = CBNumberDecimalTransformer::internalStringToNumber(defaultValue))
            return CBValueTransformers::decimalText(number->doubleValue());
    }
    return defaultValue;
}

// Entries are compared as numbers, so with "1;3" the types 1 and 3 match and 2 does not.
bool CBUserDefinedFieldDefinition::hasTableViewType(int64_t type) const {
    for (const std::string& entry : splitTypes(tableViewTypes))
        if (platform::integerFromText(entry) == type) return true;
    return false;
}

// Order does not count: "2;1" against a stored "1;2" is no change, while "1;3" is, because "3" is
// not in the stored list. Without a stored field there is nothing to differ from.
bool CBUserDefinedFieldDefinition::hasTableViewTypeChanges() const {
    if (!field) return false;
    std::vector<std::string> mine = splitTypes(tableViewTypes), stored = splitTypes(field->tableViewTypes());
    if (mine.size() != stored.size()) return true;
    return std::any_of(mine.begin(), mine.end(), [&](const std::string& e) {
        return std::find(stored.begin(), stored.end(), e) == stored.end();
    });
}

// Pads with zeros: day 5, month 3, year 2024 gives "05-03-2024". The buffer holds even three
// full-length 64-bit numbers with their dashes.
std::string CBUserDefinedFieldDefinition::dateDefault(int64_t day, int64_t month, int64_t year) {
    char text[64];
    std::snprintf(text, sizeof text, "%.2ld-%.2ld-%.4ld", static_cast<long>(day), static_cast<long>(month),
                  static_cast<long>(year));
    return text;
}

std::optional<CBUserDefinedFieldDefinition::DayMonthYear> CBUserDefinedFieldDefinition::parseDateDefault(
    std::string_view text) {
    auto date = gmtFormatter("dd-MM-yyyy").parse(text);
    if (!date) return std::nullopt;
    // The date is formatted again part by part in GMT, the zone it was parsed in; "05-03-2024"
    // comes back as 5, 3 and 2024.
    return DayMonthYear{platform::integerFromText(platform::DateFormatter("dd", {.timeZone = "GMT"}).format(*date)),
                        platform::integerFromText(platform::DateFormatter("MM", {.timeZone = "GMT"}).format(*date)),
                        platform::integerFromText(platform::DateFormatter("yyyy", {.timeZone = "GMT"}).format(*date))};
}

}  // namespace trovex
