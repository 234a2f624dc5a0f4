/*
 * Holds an item's value for one user-defined field as a single stored text and converts it to and
 * from shown text, typed values and XML. The field is looked up through the meta key, and its type
 * decides how the text is read: as plain text, a number, a day-month-year date or pick-list ids. A
 * choice has two halves that must change together, the id in the text and the link from the
 * pick-list value to the item. Reading XML copies nodes into a plain XMLElement first; loading
 * then finds or makes the field and stores the value.
 */
#include "core/model/CBUserDefinedValue.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <memory>
#include <utility>

#include "core/model/CBDateText.h"
#include "core/model/CBFoundHints.h"
#include "core/model/CBItem.h"
#include "core/model/CBItemSupport.h"
#include "core/model/CBModelEnvironment.h"
#include "core/model/CBString.h"
#include "core/model/CBUserDefinedField.h"
#include "core/model/CBUserDefinedFields.h"
#include "core/model/CBUserDefinedLookupItem.h"
#include "core/model/CBXMLReadText.h"
#include "core/model/EscapedStrings.h"
#include "core/model/transformers/CBNumberDecimalTransformer.h"
#include "core/support/CBDebugger.h"
#include "platform/CalendarDay.h"

namespace trovex {

using platform::Value;
using Lookup = CBUserDefinedValue::Lookup;

namespace {

std::string trimmedSpaces(std::string_view text) {
    return CBString::stringByTrimmingEndingWhitespace(CBString::stringByTrimmingLeadingWhitespace(text));
}

bool allDigits(std::string_view text) {
    // all_of answers true for an empty text, hence the separate check. The unsigned char parameter
    // matters because isdigit is undefined for negative char values.
    return !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
}

// The month number of an abbreviated (or full) English month name, 0 for none.
int64_t monthFromName(std::string_view name) {
    static const char* const months[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                         "jul", "aug", "sep", "oct", "nov", "dec"};
    if (name.size() < 3) return 0;
    std::string lower;
    for (char c : name) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Three letters decide, so "Mar", "MARCH" and "march" all give 3. The length check above
    // guarantees that there are three to compare.
    for (int i = 0; i < 12; ++i)
        if (lower.compare(0, 3, months[i]) == 0) return i + 1;
    return 0;
}

CBUserDefinedFields::FieldPtr findField(std::string_view metaKey, platform::ManagedObjectContext* context) {
    if (CBUserDefinedFields* fields = CBModelEnvironment::userDefinedFields())
        return fields->findUserDefinedFieldByMetaKey(metaKey, context);
    // With no installed list an empty temporary one does the work: its scan finds nothing, so the
    // answer comes from the context.
    return CBUserDefinedFields().findUserDefinedFieldByMetaKey(metaKey, context);
}

// 0 stands for no value, which fits getUserDefinedLookupItem: it looks up ids above 0 only.
int64_t lookupID(const Lookup& value) { return value ? value->uniqueIDValue() : 0; }

// The stored form of a decimal value a file gives ("12.5", "-3"), read whatever the locale; nullopt for any
// other text.
std::optional<std::string> decimalOfFileText(std::string_view text) {
    const std::string trimmed = trimmedSpaces(text);
    double number = 0;
    const char* end = trimmed.data() + trimmed.size();
    // from_chars reads with a point whatever the locale, and the fixed format takes no exponent.
    // The reading of "12,5" stops at the comma and that of "1e5" at the e.
    const auto [stop, error] = std::from_chars(trimmed.data(), end, number, std::chars_format::fixed);
    // The whole trimmed text has to be used up, so "12.5 kg" is refused instead of becoming 12.5.
    // from_chars also accepts words such as "inf" and "nan", which the isfinite test turns away.
    if (trimmed.empty() || error != std::errc() || stop != end || !std::isfinite(number)) return std::nullopt;
    return CBNumberDecimalTransformer::numberToInternalString(Value(number));
}

std::string idList(const std::vector<Lookup>& values) {
    std::vector<std::string> ids;
    for (const Lookup& value : values) ids.push_back(std::to_string(lookupID(value)));
    return CBString::componentsJoinedByString(ids, ";");
}

}  // namespace

std::shared_ptr<CBUserDefinedField> CBUserDefinedValue::field() const {
    // The field is looked up again at every call instead of being held, so a changed type counts
    // from the next read. Callers have to expect null, for an empty meta key as well as for a key
    // that finds no field.
    if (fieldMetaKey_.empty()) return nullptr;
    return findField(fieldMetaKey_, context_);
}

int64_t CBUserDefinedValue::getFieldIndex() const {
    auto f = field();
    // -1 tells a value without a field from one whose field stands at the first position, 0.
    return f ? f->fieldIndex() : -1;
}

std::string CBUserDefinedValue::stringValue() const {
    auto f = field();
    // Without a field the type is unknown, so the stored text is shown as it is; for a pick-list
    // value that would be the id, not the name.
    if (!f) return strValue_;
    switch (f->fieldType()) {
        case 1: {
            Lookup chosen = getUserDefinedLookupItem();
            return chosen ? chosen->displayName() : std::string();
        }
        case 4: return strValue_.empty() ? "0" : strValue_;
        case 5: {
            auto text = getDateString();
            return text && !text->empty() ? *text : "00-00-0000";
        }
        case 6: return getUserDefinedLookupItemsDisplayNames();
        default: return strValue_;
    }
}

std::string CBUserDefinedValue::unformattedStringValue() const {
    auto f = field();
    // Dates are the one type that differs from stringValue: the stored text, such as "5-3-2010",
    // is given in place of the text getDateString builds.
    if (f && f->fieldType() == 5) return strValue_.empty() ? "00-00-0000" : strValue_;
    return stringValue();
}

Value CBUserDefinedValue::getValue() const {
    auto f = field();
    // A missing field is read as type 0, text. An empty number gives null, so that no value and 0
    // stay apart; a checkbox has no such third state, and every text but "1" reads as false.
    // Choices and dates reach the default and answer with their shown text.
    switch (f ? f->fieldType() : 0) {
        case 2: return strValue_.empty() ? Value() : Value(platform::integerFromText(strValue_));
        case 3: {
            if (strValue_.empty()) return Value();
            auto number = CBNumberDecimalTransformer::internalStringToNumber(strValue_);
            return number ? *number : Value();
        }
        case 4: return Value(strValue_ == "1");
        default: return Value(stringValue());
    }
}

Value CBUserDefinedValue::getSortValue() const {
    auto f = field();
    if (f && f->fieldType() == 5) return Value(getDateSortString());
    return getValue();
}

void CBUserDefinedValue::setValue(const Value& value, CBItem& item) {
    auto f = field();
    if (!f) return;
    switch (f->fieldType()) {
        case 1: {
            // When the shown name is already the wanted one, the unlinking, the search by name and
            // the new link are all spared.
            if (value.stringValue() == stringValue()) return;
            chooseByDisplayName(value.stringValue(), item);
            return;
        }
        case 2:
        case 4:
            // Clearing first lets null empty the value. A checkbox set to null thus stores no text
            // and reads as unchecked, the same as one never set.
            strValue_.clear();
            if (!value.isNull()) strValue_ = std::to_string(value.integerValue());
            return;
        case 3:
            // Emptied before the conversion, so a null or a value that cannot be converted leaves
            // no old number behind.
            strValue_.clear();
            if (!value.isNull())
                if (auto text = CBNumberDecimalTransformer::numberToInternalString(value); text && !text->empty())
                    strValue_ = *text;
            return;
        case 6: strValue_ = setUserDefinedLookupItemsByDisplayNames(value.stringValue(), item); return;
        // Dates come this way too: their text is stored as given, whereas setValueFromString takes
        // a date apart and puts it together again.
        default: strValue_ = value.isNull() ? std::string() : value.stringValue(); return;
    }
}

void CBUserDefinedValue::setValueFromString(std::string_view text, CBItem& item, int32_t fieldType) {
    switch (fieldType) {
        case 1: chooseByDisplayName(text, item); return;
        case 2: strValue_ = std::to_string(platform::integerFromText(text)); return;
        case 3: {
            // The text is parsed and written back, so what is stored has the transformer's
            // internal form. A text that gives no number leaves the value empty.
            strValue_.clear();
            if (auto number = CBNumberDecimalTransformer::internalStringToNumber(std::string(text)))
                if (auto internal = CBNumberDecimalTransformer::numberToInternalString(*number);
                    internal && !internal->empty())
                    strValue_ = *internal;
            return;
        }
        case 4: strValue_ = platform::boolFromText(text) ? "1" : "0"; return;
        case 5: {
            // Written whatever the field's type is now: a value converted to a date (while its field still
            // has the old type) must hold the date's stored form, not the old text.
            std::vector<std::string> parts = getDatePartsFromString(text);
            // Missing parts become empty texts, which storedDate fills in. "2010-03-05" is stored
            // as "05-03-2010", and a text with no readable parts as "0-0-0000".
            auto part = [&](size_t i) { return i < parts.size() ? parts[i] : std::string(); };
            strValue_ = storedDate(part(2), part(1), part(0));
            return;
        }
        case 6: strValue_ = setUserDefinedLookupItemsByDisplayNames(text, item); return;
        default: strValue_ = std::string(text); return;
    }
}

void CBUserDefinedValue::changeFieldType(int32_t newType, CBItem& item) {
    auto f = field();
    // An empty value has nothing to carry over and stays empty under the new type.
    if (!f || strValue_.empty()) return;
    // Nothing to convert; going through the text would keep only the first choice of a checkbox list.
    if (f->fieldType() == newType) return;
    std::string text;
    switch (f->fieldType()) {
        case 6: {
            // The choices are collected while strValue_ still holds their ids, because the links
            // to remove are found through those ids. The first choice gives the text to convert,
            // yet the item is unlinked from all of them.
            std::vector<Lookup> chosen = getUserDefinedLookupItems();
            if (!chosen.empty()) text = chosen.front()->displayName();
            for (const Lookup& value : chosen) value->removeItemsObject(&item);
            break;
        }
        case 1: {
            if (Lookup chosen = getUserDefinedLookupItem()) {
                text = chosen->displayName();
                chosen->removeItemsObject(&item);
            }
            break;
        }
        // The other types hand over their stored form, so a checked box turned into text becomes
        // "1".
        default: text = strValue_; break;
    }
    // The type argument decides; the stored form of the new type is written whatever the field says.
    setValueFromString(text, item, newType);
}

namespace {

// Reading the stored values of every item of a collection names the same few pick-list values again and again.
thread_local CBFoundHints<std::pair<std::string, int64_t>, CBUserDefinedLookupItem> tLookupItemsByID;

}  // namespace

Lookup CBUserDefinedValue::getUserDefinedLookupItemByID(std::optional<int64_t> uniqueID) const {
    if (!uniqueID || !context_) return nullptr;
    // The meta key belongs in the hint's key: id 3 of one field and id 3 of another name different
    // values.
    const std::pair<std::string, int64_t> key{fieldMetaKey_, *uniqueID};
    // Both halves of the key are compared again on the held object, as its field key or id may
    // have changed since it was remembered.
    if (Lookup item = tLookupItemsByID.find(*context_, key, [&](const CBUserDefinedLookupItem& held) {
            return held.valueForKey("FieldMetaKey").stringValue() == key.first &&
                   held.valueForKeyPath("ItemDelegate.UniqueID").integerValue() == key.second;
        }))
        return item;
    auto found =
        CBItemSupport::fetch(*context_, "UserDefinedLookupItem", "ItemDelegate.UniqueID = %d AND FieldMetaKey = %@",
                             {Value(*uniqueID), Value(fieldMetaKey_)});
    if (!found || found->empty()) return nullptr;
    Lookup item = std::dynamic_pointer_cast<CBUserDefinedLookupItem>(found->front());
    // Ids are unique within a field: only a single match is remembered.
    if (found->size() == 1) tLookupItemsByID.remember(*context_, key, item);
    return item;
}

Lookup CBUserDefinedValue::getUserDefinedLookupItem() const {
    if (strValue_.empty()) return nullptr;
    int64_t id = platform::integerFromText(strValue_);
    return id > 0 ? getUserDefinedLookupItemByID(id) : nullptr;
}

std::vector<Lookup> CBUserDefinedValue::getUserDefinedLookupItemsByIDString(std::string_view ids) const {
    std::vector<Lookup> values;
    if (ids.empty()) return values;
    for (const std::string& id : CBString::componentsSeparatedByCharacter(ids, ';')) {
        // Empty pieces are skipped and ids without a value are dropped, so the result can be
        // shorter than the text. "3;;9" gives the values 3 and 9 in that order, or just one of
        // them when the other no longer exists.
        if (id.empty()) continue;
        if (Lookup value = getUserDefinedLookupItemByID(platform::integerFromText(id))) values.push_back(value);
    }
    return values;
}

std::string CBUserDefinedValue::getUserDefinedLookupItemsDisplayNames() const {
    std::vector<Lookup> values = getUserDefinedLookupItems();
    // The order by name is for showing; the order of the ids in strValue_ stays as it was.
    std::stable_sort(values.begin(), values.end(),
                     [](const Lookup& a, const Lookup& b) { return a->displayName() < b->displayName(); });
    std::vector<std::string> names;
    for (const Lookup& value : values) names.push_back(value->displayNameOrFirstLastName());
    return CBString::componentsJoinedByString(names, ";");
}

Lookup CBUserDefinedValue::setUserDefinedLookupItemByDisplayName(std::string_view name, CBItem& item) {
    // The old choice is found through strValue_, so it has to be unlinked before the caller writes
    // the new id. This method changes links and leaves strValue_ alone.
    if (Lookup current = getUserDefinedLookupItem()) current->removeItemsObject(&item);
    // An empty name ends here, after the unlinking: this is how a choice is cleared.
    if (name.empty() || !context_) return nullptr;
    // The field's meta key is one of the properties, so that a value of the same name in another
    // field's pick list is not taken for this one.
    Value::Dictionary properties{{"Delegate.DisplayName", Value(name)}, {"FieldMetaKey", Value(fieldMetaKey_)}};
    auto value = std::dynamic_pointer_cast<CBUserDefinedLookupItem>(
        CBItem::objectWithEntityName("UserDefinedLookupItem", properties, context_));
    if (value) value->addItemsObject(&item);
    return value;
}

void CBUserDefinedValue::chooseByDisplayName(std::string_view name, CBItem& item) {
    Lookup chosen = setUserDefinedLookupItemByDisplayName(name, item);
    // Written after the links have moved. Without a chosen value the text is emptied, so no id
    // stays behind for a link that is gone.
    strValue_ = chosen ? std::to_string(lookupID(chosen)) : std::string();
}

std::string CBUserDefinedValue::setUserDefinedLookupItemsByDisplayNames(std::string_view names, CBItem& item) {
    // Unlinks the values strValue_ names at this moment. A caller that wants to keep existing
    // links has to empty strValue_ before the call, as loading a checkbox list does.
    for (const Lookup& current : getUserDefinedLookupItems()) current->removeItemsObject(&item);
    std::vector<std::string> ids;
    if (!context_) return std::string();
    for (const std::string& piece : CBString::componentsSeparatedByCharacter(names, ';')) {
        // Spaces around a name do not count: "Red; Blue;" gives "Red" and "Blue", and the empty
        // last piece is skipped. The ids found come back joined, for example "4;9", and storing
        // them is left to the caller.
        std::string name = trimmedSpaces(piece);
        if (name.empty()) continue;
        Value::Dictionary properties{{"Delegate.DisplayName", Value(name)}, {"FieldMetaKey", Value(fieldMetaKey_)}};
        auto value = std::dynamic_pointer_cast<CBUserDefinedLookupItem>(
            CBItem::objectWithEntityName("UserDefinedLookupItem", properties, context_));
        if (!value) continue;
        value->addItemsObject(&item);
        ids.push_back(std::to_string(lookupID(value)));
    }
    return CBString::componentsJoinedByString(ids, ";");
}

std::string CBUserDefinedValue::setUserDefinedLookupItemsByArray(const std::vector<Lookup>& values, CBItem& item) {
    // All old links go before any new one is made. In the other order, a value that is both held
    // and wanted would lose the link it had just been given.
    for (const Lookup& current : getUserDefinedLookupItems()) current->removeItemsObject(&item);
    for (const Lookup& value : values)
        if (value) value->addItemsObject(&item);
    return idList(values);
}

void CBUserDefinedValue::addUserDefinedLookupItem(const Lookup& value, CBItem& item) {
    if (!value) return;
    // A single choice holds one id: the added value takes the place of the one held.
    auto f = field();
    std::vector<Lookup> chosen = f && f->fieldType() == 1 ? std::vector<Lookup>{} : getUserDefinedLookupItems();
    // Values are compared as objects, and one already held is not listed twice. Adding value 9 to
    // a checkbox list "4;7" gives "4;7;9"; adding it to a single choice "4" gives "9".
    if (std::find(chosen.begin(), chosen.end(), value) == chosen.end()) chosen.push_back(value);
    strValue_ = setUserDefinedLookupItemsByArray(chosen, item);
}

void CBUserDefinedValue::removeUserDefinedLookupItem(const Lookup& value, CBItem& item) {
    std::vector<Lookup> chosen = getUserDefinedLookupItems();
    // The text is rebuilt from the values that remain: taking 7 out of "4;7;9" gives "4;9". The
    // item is unlinked from all of them first and then linked again to 4 and 9.
    std::erase(chosen, value);
    strValue_ = setUserDefinedLookupItemsByArray(chosen, item);
}

void CBUserDefinedValue::addUserDefinedLookupItems(const std::vector<Lookup>& values, CBItem& item) {
    // Each call rewrites strValue_, so for a single choice the last value of the list that is not
    // null remains.
    for (const Lookup& value : values) addUserDefinedLookupItem(value, item);
}

void CBUserDefinedValue::removeUserDefinedLookupItems(const std::vector<Lookup>& values, CBItem& item) {
    for (const Lookup& value : values) removeUserDefinedLookupItem(value, item);
}

void CBUserDefinedValue::addItemsToCheckListByIDs(std::string_view ids, CBItem& item) {
    // The ids are resolved within this field first, so an id that names no value of the field does
    // not get into the text.
    addUserDefinedLookupItems(getUserDefinedLookupItemsByIDString(ids), item);
}

void CBUserDefinedValue::removeItemsFromCheckListByIDs(std::string_view ids, CBItem& item) {
    removeUserDefinedLookupItems(getUserDefinedLookupItemsByIDString(ids), item);
}

bool CBUserDefinedValue::holdsAnyID(std::string_view ids) const {
    std::vector<std::string> held = CBString::componentsSeparatedByCharacter(strValue_, ';');
    for (const std::string& id : CBString::componentsSeparatedByCharacter(ids, ';')) {
        if (id.empty()) continue;
        // Whole ids are compared as numbers, so 1 is not found in "12;31", as it would be by a
        // search in the text. No pick-list value has to be fetched for this.
        int64_t number = platform::integerFromText(id);
        for (const std::string& h : held)
            if (!h.empty() && platform::integerFromText(h) == number) return true;
    }
    return false;
}

std::vector<std::string> CBUserDefinedValue::getDatePartsFromString(std::string_view text) {
    if (text.find('-') != std::string_view::npos) {
        // Three parts with a four-digit first one and a short last one mark the year-first form.
        // "2010-03-05" is turned into 05, 03, 2010, while "05-03-2010" keeps its order.
        std::vector<std::string> parts = CBString::componentsSeparatedByCharacter(text, '-');
        // An ISO text ("2010-03-05") names the year first; the stored form names the day first.
        if (parts.size() == 3 && parts[0].size() == 4 && allDigits(parts[0]) && parts[2].size() <= 2)
            std::swap(parts[0], parts[2]);
        return parts;
    }
    // Without a dash the text is read as day, month name and year: "5 March 2010" gives 5, 3 and
    // 2010. Two words or fewer give no parts.
    std::vector<std::string> pieces = CBString::componentsSeparatedByCharacter(text, ' ');
    if (pieces.size() <= 2) return {};
    std::vector<std::string> parts{pieces[0]};
    if (int64_t month = monthFromName(pieces[1])) parts.push_back(std::to_string(month));
    parts.push_back(pieces[2]);
    return parts;
}

std::optional<std::vector<std::string>> CBUserDefinedValue::getDateParts() const {
    auto f = field();
    // nullopt says that this is no date field; an empty list says that it is one, but without
    // readable parts.
    if (!f || f->fieldType() != 5) return std::nullopt;
    return getDatePartsFromString(strValue_);
}

void CBUserDefinedValue::getDateStringParts(std::string& day, std::string& month, std::string& year) const {
    auto parts = getDateParts();
    // Outputs are written just for the parts that exist. Callers therefore pass in empty strings
    // and read one that is still empty as a missing part.
    if (!parts) return;
    if (parts->size() > 0) day = (*parts)[0];
    if (parts->size() > 1) month = (*parts)[1];
    if (parts->size() > 2) year = (*parts)[2];
}

std::string CBUserDefinedValue::storedDate(std::string_view year, std::string_view month, std::string_view day) {
    // The arguments come year first, the stored text day first. Year 2010 and month 3 without a
    // day give "0-3-2010", and a missing year is written as "0000".
    return std::string(day.empty() ? "0" : day) + "-" + std::string(month.empty() ? "0" : month) + "-" +
           std::string(year.empty() ? "0000" : year);
}

void CBUserDefinedValue::setDateFromYear(std::string_view year, std::string_view month, std::string_view day) {
    auto f = field();
    // Other types are left alone, so a number or a list of ids is not overwritten by a date.
    if (!f || f->fieldType() != 5) return;
    strValue_ = storedDate(year, month, day);
}

std::optional<std::string> CBUserDefinedValue::getDateString() const {
    std::string day, month, year;
    getDateStringParts(day, month, year);
    return getDateStringFromYear(year, month, day);
}

std::string CBUserDefinedValue::getDateSortString() const {
    std::string day, month, year;
    getDateStringParts(day, month, year);
    return std::to_string(platform::integerFromText(year)) + "-" + std::to_string(platform::integerFromText(month)) +
           "-" + std::to_string(platform::integerFromText(day));
}

std::optional<std::string> CBUserDefinedValue::getDateStringFromYear(std::string_view year, std::string_view month,
                                                                     std::string_view day) {
    return CBItem::getDateStringFromYear(Value(year), Value(month), Value(day));
}

std::string CBUserDefinedValue::exportYMDToXMLString(std::string_view year, std::string_view month,
                                                     std::string_view day,
                                                     const std::optional<std::string>& dateFormat) {
    int64_t y = platform::integerFromText(year), m = platform::integerFromText(month),
            d = platform::integerFromText(day);
    // A leap year stands in for a missing year, so that 29 February without a year is a day.
    auto shown = platform::CalendarDay::of(y ? y : 2000, m ? m : 12, d ? d : 10);
    // Parts that make no calendar day give an empty string, so the whole value element is left out
    // and not just its text.
    if (!shown) return std::string();
    std::string text;
    if (dateFormat) {
        text = CBDateText::localizedString(*shown, *dateFormat);
    } else if (d && m && y) {
        text = CBDateText::longDateString(*shown);
    } else if (y && m) {
        text = CBDateText::localizedString(*shown, "MMMM y");
    } else if (d && m) {
        text = CBDateText::localizedString(*shown, "d MMMM");
    } else if (y) {
        text = CBDateText::localizedString(*shown, "y");
    } else {
        // Reached without a format for a lone day or a lone month, which is not written.
        return std::string();
    }
    // The text is the writer's language; the parts beside it read back the same in every other one.
    std::string parts;
    // A missing part gets no attribute instead of a 0. For 5 March 2010 the attributes are day 5,
    // month 3 and year 2010, which storedDateOfParts puts together again as "5-3-2010".
    for (auto [name, part] : {std::pair{"day", d}, std::pair{"month", m}, std::pair{"year", y}})
        if (part > 0) parts += std::string(" ") + name + "=\"" + std::to_string(part) + "\"";
    return "<value" + parts + ">" + text + "</value>";
}

void CBUserDefinedValue::exportXMLToString(std::string& out, bool forTemplate) const {
    // A value's text comes back as typed, carriage returns included.
    auto escaped = [](std::string_view text) { return EscapedStrings::exactlyEscapedXMLStringKeepingReturns(text); };
    out += "<userdefinedvalue>";
    // Without a field the element stays empty. Loading skips such an element, because it needs the
    // definition written here to find or make the field.
    if (auto f = field()) {
        f->exportXMLToString(out);
        switch (f->fieldType()) {
            case 1:
                if (!strValue_.empty() && platform::integerFromText(strValue_) >= 1)
                    out += "<value id=\"" + std::to_string(platform::integerFromText(strValue_)) + "\">" +
                           escaped(stringValue()) + "</value>";
                break;
            case 2:
                if (Value v = getValue(); !v.isNull()) out += "<value>" + std::to_string(v.integerValue()) + "</value>";
                break;
            case 3:
                // The stored text goes out, not a number formatted for the reader's language;
                // decimalOfFileText is what reads it back.
                if (std::string text = stringValue(); !text.empty()) out += "<value>" + escaped(text) + "</value>";
                break;
            case 4: {
                // An unchecked box is written as well, not left out. Loading takes the attribute
                // and does not look at the word beside it.
                bool on = getValue().boolValue();
                out += std::string("<value boolvalue=\"") + (on ? "1" : "0") + "\">" + (on ? "Yes" : "No") + "</value>";
                break;
            }
            case 5:
                if (strValue_.empty()) break;
                // A template gets the readable date with its parts as attributes, and nothing when
                // fewer than three parts can be read. Otherwise the stored text is written.
                if (forTemplate) {
                    std::vector<std::string> parts = getDatePartsFromString(strValue_);
                    if (parts.size() >= 3) out += exportYMDToXMLString(parts[2], parts[1], parts[0], std::nullopt);
                } else {
                    out += "<value>" + escaped(strValue_) + "</value>";
                }
                break;
            case 6:
                // Checkbox-list choices get an element of their own around them, which elementOf
                // reads into choices, apart from the single value. It is written even when nothing
                // is chosen.
                out += "<values>";
                for (const Lookup& value : getUserDefinedLookupItems())
                    out += "<value id=\"" + std::to_string(lookupID(value)) + "\">" + escaped(value->displayName()) +
                           "</value>";
                out += "</values>";
                break;
            default:
                if (std::string text = stringValue(); !text.empty()) out += "<value>" + escaped(text) + "</value>";
                break;
        }
    }
    out += "</userdefinedvalue>";
}

namespace {

// The reading of a "userdefinedvalue" element, the same for both trees.
template <class Node>
Node lastChildNamed(const Node& parent, std::string_view name) {
    Node found;
    // An empty node in gives an empty node out, so calls can be nested without a check between
    // them, as for the list types. When a name is repeated, the last child counts.
    if (!parent) return found;
    for (const Node& child : parent.childElements())
        if (child.name() == name) found = child;
    return found;
}

template <class Node>
std::vector<Node> childrenNamed(const Node& parent, std::string_view name) {
    std::vector<Node> found;
    if (!parent) return found;
    for (const Node& child : parent.childElements())
        if (child.name() == name) found.push_back(child);
    return found;
}

template <class Node>
CBUserDefinedValue::XMLElement::Choice choiceOf(const Node& node) {
    // Filled by position, so the order here has to follow that of Choice. A missing attribute has
    // to stay apart from an empty one, since loading passes over choices without an id.
    return {node.attribute("id"),  node.attribute("boolvalue"), node.text(),
            node.attribute("day"), node.attribute("month"),     node.attribute("year")};
}

// The stored form of a date value's "day", "month" and "year" attributes: a part that is no number above 0 is
// missing. nullopt when the value gives no part.
std::optional<std::string> storedDateOfParts(const CBUserDefinedValue::XMLElement::Choice& value) {
    auto part = [](const std::optional<std::string>& text) {
        const int64_t number = text ? platform::integerFromText(*text) : 0;
        return number > 0 ? std::to_string(number) : std::string();
    };
    std::string day = part(value.day), month = part(value.month), year = part(value.year);
    if (day.empty() && month.empty() && year.empty()) return std::nullopt;
    // Month 3 and year 2010 alone give "0-3-2010".
    return CBUserDefinedValue::storedDate(year, month, day);
}

template <class Node>
CBUserDefinedValue::XMLElement elementOf(const Node& node) {
    CBUserDefinedValue::XMLElement element;
    Node definition = lastChildNamed(node, "userdefinedfield");
    // Kept as a flag because a definition with an empty label is still a definition, which the
    // texts alone could not show.
    element.hasDefinition = static_cast<bool>(definition);
    if (definition) {
        if (Node label = lastChildNamed(definition, "label")) element.label = label.text();
        if (Node type = lastChildNamed(definition, "type")) element.type = type.text();
        if (Node index = lastChildNamed(definition, "index")) element.index = index.text();
        for (const Node& listType : childrenNamed(lastChildNamed(definition, "listtypes"), "listtype"))
            element.listTypes.push_back(listType.text());
    }
    if (Node value = lastChildNamed(node, "value")) element.value = choiceOf(value);
    for (const Node& choice : childrenNamed(lastChildNamed(node, "values"), "value"))
        element.choices.push_back(choiceOf(choice));
    return element;
}

template <class Node>
std::vector<CBUserDefinedValue::XMLElement> elementsOf(const Node& parent) {
    std::vector<CBUserDefinedValue::XMLElement> elements;
    for (const Node& child : childrenNamed(parent, "userdefinedvalue")) elements.push_back(elementOf(child));
    return elements;
}

// The name, type and list types of the field an element defines, as loading reads them.
struct ElementDefinition {
    std::string name;
    int32_t fieldType;
    std::string tableTypes;
};

ElementDefinition definitionOf(const CBUserDefinedValue::XMLElement& element, const CBItem& item) {
    ElementDefinition definition;
    definition.name = CBXMLReadText::readText(element.label, item.loadQueryType());
    std::vector<std::string> tableTypes;
    // The numbers keep the order of the file. That matters because the store fetch compares the
    // joined text as a whole, where "1;2" and "2;1" are different.
    for (const std::string& listType : element.listTypes)
        tableTypes.push_back(std::to_string(CBUserDefinedField::listTypeToTableViewType(listType)));
    definition.tableTypes = CBString::componentsJoinedByString(tableTypes, ";");
    // An element without a type gets the unknown type, 99, so that it is not taken for a text
    // field, whose number is 0.
    definition.fieldType = element.type ? CBUserDefinedField::fieldTypeFromInternalString(*element.type)
                                        : CBUserDefinedField::kUnknownType;
    return definition;
}

}  // namespace

CBUserDefinedValue::XMLElement CBUserDefinedValue::readXMLElement(const platform::xml::XmlNode& node) {
    return elementOf(node);
}
CBUserDefinedValue::XMLElement CBUserDefinedValue::readXMLElement(const platform::xml::XmlPlainTree::Node& node) {
    return elementOf(node);
}
std::vector<CBUserDefinedValue::XMLElement> CBUserDefinedValue::readXMLElements(const platform::xml::XmlNode& parent) {
    return elementsOf(parent);
}
std::vector<CBUserDefinedValue::XMLElement> CBUserDefinedValue::readXMLElements(
    const platform::xml::XmlPlainTree::Node& parent) {
    return elementsOf(parent);
}

void CBUserDefinedValue::loadValueFromXMLElement(const XMLElement& element, CBItem& item) {
    // A file from another database numbers its values its own way: an id is taken only when this database's
    // value of that id has the name the file gives it; otherwise the value is found or made by its name.
    auto valueWithIDAndName = [this](const std::string& id, const std::string& name) -> Lookup {
        Lookup existing = getUserDefinedLookupItemByID(platform::integerFromText(id));
        return existing && existing->displayName() == name ? existing : nullptr;
    };
    // A definition and a context are both needed to find or make the field; without them the value
    // stays as it was.
    if (!element.hasDefinition || !context_) return;
    ElementDefinition definition = definitionOf(element, item);
    CBUserDefinedFields* installed = CBModelEnvironment::userDefinedFields();
    // Used while no list is installed. The field found or made through it is a shared pointer, so
    // it does not depend on this temporary list.
    CBUserDefinedFields local;
    CBUserDefinedFields& fields = installed ? *installed : local;
    auto f =
        fields.findUserDefinedFieldByFieldName(definition.name, definition.fieldType, definition.tableTypes, context_);
    if (!f) {
        auto metaKey = CBUserDefinedField::generateMetaKey(*context_);
        if (!metaKey) return;
        const std::string& indexText = element.index;
        // The text is tested, not the number, so an index of 0 in the file counts as given.
        // Without one the field goes behind those known so far.
        const int64_t position =
            !indexText.empty() ? platform::integerFromText(indexText) : fields.nextFieldIndex(*context_);
        f = fields.addUserDefinedField(*metaKey, definition.name, definition.fieldType, definition.tableTypes, position,
                                       *context_);
        if (!f) return;
    }
    // Has to be set before the cases below, since the searches by id and by name look under this
    // meta key.
    fieldMetaKey_ = f->metaKey();

    const std::optional<XMLElement::Choice>& value = element.value;
    switch (f->fieldType()) {
        case 1: {
            if (!value) return;
            const std::optional<std::string>& id = value->id;
            if (!id) return;
            strValue_ = *id;
            // Linked as a checkbox list links its existing choices: an item read from a file (not only the
            // item's own stored values) must show under the pick-list value it names.
            if (Lookup existing = valueWithIDAndName(*id, value->text)) {
                existing->addItemsObject(&item);
                return;
            }
            // One choice, one name: a ";" in it is part of the name (only checkbox lists are split).
            chooseByDisplayName(value->text, item);
            return;
        }
        case 6: {
            // Example: the file names 3 "Red" and 8 "Blue", and this database has "Red" as 3 but
            // "Blue" as 5. The first id is taken, the second value is found by its name, and the
            // stored text becomes "3;5".
            std::vector<std::string> ids;
            for (const XMLElement::Choice& choice : element.choices) {
                const std::optional<std::string>& id = choice.id;
                if (!id) continue;
                std::string chosen;
                if (Lookup existing = valueWithIDAndName(*id, choice.text)) {
                    existing->addItemsObject(&item);
                    chosen = *id;
                } else {
                    std::string saved = strValue_;
                    strValue_.clear();  // keep the choices made so far linked
                    chosen = setUserDefinedLookupItemsByDisplayNames(choice.text, item);
                    // The ids came back as the result and strValue_ gets its old text again; the
                    // new list is written once, after the loop.
                    strValue_ = saved;
                }
                if (!chosen.empty()) ids.push_back(chosen);
            }
            strValue_ = CBString::componentsJoinedByString(ids, ";");
            return;
        }
        case 3:
            // The conversion is tried here just for the debug line. The call below repeats it and
            // stores an empty text for such a value.
            if (value && !value->text.empty() && !decimalOfFileText(value->text))
                CB_DEBUG("The decimal value \"" + value->text + "\" of the field \"" + f->fieldName() +
                         "\" is no number; it is left out");
            strValue_ = storedTextOfPlainElement(element, 3);
            return;
        default: strValue_ = storedTextOfPlainElement(element, f->fieldType()); return;
    }
}

std::string CBUserDefinedValue::storedTextOfPlainElement(const XMLElement& element, int32_t fieldType) {
    const std::optional<XMLElement::Choice>& value = element.value;
    // Works out the text alone and changes no value and no link, which suffices for types without
    // choices. Pick lists and checkbox lists have storedTextOfChoiceElement.
    switch (fieldType) {
        case 3: {
            if (!value || value->text.empty()) return {};
            return decimalOfFileText(value->text).value_or(std::string());
        }
        case 4: return value && value->boolValue ? *value->boolValue : std::string();
        case 5: {
            if (!value) return {};
            // The parts a template-form value carries beside its text; a file without them (written before they
            // were) is read by its text.
            if (std::optional<std::string> stored = storedDateOfParts(*value)) return *stored;
            const std::string& text = value->text;
            // A file written from the templates holds the date as the user reads it.
            if (text.find('-') == std::string::npos)
                if (auto shown = CBDateText::partsFromLocalizedString(text)) {
                    // A part the shown text does not name arrives empty at storedDate: March 2010
                    // without a day is stored as "0-3-2010".
                    auto part = [](int64_t n) { return n > 0 ? std::to_string(n) : std::string(); };
                    return storedDate(part(shown->year), part(shown->month), part(shown->day));
                }
            // The last resort. "2010-03-05" comes out as "05-03-2010", and "5 March 2010" as
            // "5-3-2010" should the reading above fail. A dashed text that does not split into
            // three parts is kept as it is, and one without a dash of two words or fewer becomes
            // empty.
            std::vector<std::string> parts = getDatePartsFromString(text);
            if (text.find('-') == std::string::npos || parts.size() == 3)
                return CBString::componentsJoinedByString(parts, "-");
            return text;
        }
        default: return value ? value->text : std::string();
    }
}

std::string CBUserDefinedValue::fieldLookupKeyOfXMLElement(const XMLElement& element, const CBItem& item) {
    // The zero characters keep the parts apart: label "ab" with type "c" gives another key than
    // label "a" with type "bc". The "t" before a given type keeps a type text of "-" from looking
    // like a missing type.
    std::string key = element.label + '\0' + (element.type ? "t" + *element.type : std::string("-")) + '\0';
    for (const std::string& listType : element.listTypes) key += listType + '\0';
    // The query type is part of the key because definitionOf passes it along when it reads the
    // label, so the same label need not mean the same field name.
    if (std::optional<CBQueryType> type = item.loadQueryType()) key += std::to_string(static_cast<int>(*type));
    return key;
}

std::shared_ptr<CBUserDefinedField> CBUserDefinedValue::existingFieldOfXMLElement(
    const XMLElement& element, const CBItem& item, platform::ManagedObjectContext* context) {
    // Uses the same definition and finder as loading but makes nothing: a field that does not
    // exist yet gives null. The item merely supplies its query type.
    if (!element.hasDefinition || !context) return nullptr;
    ElementDefinition definition = definitionOf(element, item);
    CBUserDefinedFields* installed = CBModelEnvironment::userDefinedFields();
    CBUserDefinedFields local;
    CBUserDefinedFields& fields = installed ? *installed : local;
    return fields.findUserDefinedFieldByFieldName(definition.name, definition.fieldType, definition.tableTypes,
                                                  context);
}

// Follows the pick-list and checkbox-list cases of loadValueFromXMLElement, without their links.
std::optional<std::string> CBUserDefinedValue::storedTextOfChoiceElement(
    const XMLElement& element, int32_t fieldType,
    const std::function<const std::string*(int64_t id)>& nameOfValueWithID) {
    auto namedByID = [&](const XMLElement::Choice& choice) {
        // The id is read without a check, so each caller first makes sure that the choice has one.
        // As in loading, an id counts when its value has the name the file gives it.
        const int64_t id = platform::integerFromText(*choice.id);
        if (id <= 0) return false;
        const std::string* name = nameOfValueWithID(id);
        return name && *name == choice.text;
    };
    // An empty string means that there is nothing to store. nullopt means that the text cannot be
    // told from the ids, because a value has to be found or made by name or because the type has
    // no choices.
    switch (fieldType) {
        case 1:
            if (!element.value || !element.value->id) return std::string();
            if (!namedByID(*element.value)) return std::nullopt;
            return *element.value->id;
        case 6: {
            std::vector<std::string> ids;
            for (const XMLElement::Choice& choice : element.choices) {
                if (!choice.id) continue;
                // One unconfirmed choice leaves the whole list undecided; a text made of the
                // others would silently lose it.
                if (!namedByID(choice)) return std::nullopt;
                ids.push_back(*choice.id);
            }
            return CBString::componentsJoinedByString(ids, ";");
        }
        default: return std::nullopt;
    }
}

}  // namespace trovex
