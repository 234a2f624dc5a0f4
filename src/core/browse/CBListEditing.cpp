/*
 * Decides which cells of the item list can be edited in place and writes the results back to the
 * row's object. The column's metadata drives it: an edit type, a key path and a comma-separated
 * list whose parts mean something different for each type. shouldEditCell picks the editor; typed
 * text then passes through readTyped into commitText, while switches, dates and check-box tables
 * have commit methods of their own. The mode gates the text and switch paths, and entering and
 * leaving it runs the hooks that block and release the sync.
 */
#include "core/browse/CBListEditing.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "core/document/CBApplicationDelegate.h"
#include "core/document/CBDocument.h"
#include "core/model/CBArray.h"
#include "core/model/CBCollectible.h"
#include "core/model/CBLookupItem.h"
#include "core/model/CBString.h"
#include "core/model/CBTypedValues.h"
#include "core/model/CBUserDefinedField.h"
#include "core/model/CBUserDefinedLookupItem.h"
#include "core/model/CBUserDefinedValue.h"
#include "core/registry/CBRegistries.h"
#include "platform/Predicate.h"
#include "platform/SortDescriptor.h"
#include "platform/Text.h"
#include "platform/ValueTransformer.h"
#include "platform/store/FetchRequest.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/ManagedObjectModel.h"

namespace trovex {

using platform::ManagedObject;
using platform::Object;
using platform::ObjectPtr;
using platform::Value;

namespace {

// The first marker is looked for in a column's key path, the second in its column key.
constexpr std::string_view kEditBindingMarker = "xUDFxstring";
constexpr std::string_view kEditUserFieldMarker = "UDFxUDFx";

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// Strips spaces and tabs only, so line breaks stay; a text of nothing but blanks becomes empty.
std::string trimmed(std::string_view text) {
    size_t begin = text.find_first_not_of(" \t");
    if (begin == std::string_view::npos) return {};
    size_t end = text.find_last_not_of(" \t");
    return std::string(text.substr(begin, end - begin + 1));
}

// A missing edit type reads as an empty string, which the callers take to mean that the column has
// no editor of its own.
std::string editType(const CBTableColumnMetadata& column) { return column.editableInList.value_or(""); }
std::string bindingKeyPath(const CBTableColumnMetadata& column) { return column.columnBindingKeyPath.value_or(""); }

// The leading whole number of a text ("1987abc" 1987), as the text's integer value; nullopt without digits.
std::optional<int64_t> leadingInteger(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    bool negative = i < text.size() && text[i] == '-';
    // The sign is noted before it is skipped, so "-5 mins" gives -5 and "+5" gives 5. A sign with
    // no digit behind it gives nullopt.
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
    // The cast is needed because isdigit is undefined for negative values, which bytes of
    // non-ASCII characters have where char is signed.
    if (i >= text.size() || !std::isdigit(static_cast<unsigned char>(text[i]))) return std::nullopt;
    int64_t value = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i)
        value = value * 10 + (text[i] - '0');
    return negative ? -value : value;
}

// Line breaks are dropped without a space in their place, so "a", break, "b" becomes "ab".
// refusalOf and commitText both use this, so they judge the same text.
std::string withoutLineBreaks(std::string_view typed) {
    std::string text;
    for (char c : typed)
        if (c != '\n' && c != '\r') text.push_back(c);
    return text;
}

ManagedObject* managed(Object& object) { return dynamic_cast<ManagedObject*>(&object); }
const ManagedObject* managed(const Object& object) { return dynamic_cast<const ManagedObject*>(&object); }
// Null both for a value that holds no object and for an object that is not a stored one, so
// callers need one test only.
ManagedObject* managed(const Value& value) {
    return value.isObject() ? dynamic_cast<ManagedObject*>(value.object().get()) : nullptr;
}

// The relationship an item class names its users by: "Collectibles" when the value has it, else the item
// class's plural ("Movies").
std::string itemsKeyOf(const ManagedObject& value, const ManagedObject& item) {
    if (value.entity().relationship("Collectibles")) return "Collectibles";
    std::string name = item.className();
    // The length test keeps a class named just "CB" from being cut to nothing. "CBMovie" becomes
    // "Movie" and then "Movies".
    if (name.size() > 2 && name.starts_with("CB")) name = name.substr(2);
    return name + "s";
}

// The item class without its prefix ("Movie"): the key by which a join row points back to its item.
std::string backReferenceKey(const ManagedObject& item) {
    std::string name = item.className();
    return name.size() > 2 && name.starts_with("CB") ? name.substr(2) : name;
}

std::string displayName(const ManagedObject& object) { return object.valueForKey("DisplayName").stringValue(); }

// Anything that is not an array counts as an empty list, so loops over a relationship need no null
// test. The result is a copy, which callers may sort.
std::vector<Value> listOf(const Value& value) { return value.isArray() ? value.array() : std::vector<Value>{}; }

// Empty parts are kept, so "a,,b" gives three parts and an empty text gives one empty part.
// Callers address the parts by position and depend on that.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t end; (end = text.find(separator, start)) != std::string::npos; start = end + 1)
        parts.push_back(text.substr(start, end - start));
    parts.push_back(text.substr(start));
    return parts;
}

// Compares by identity: another object with the same contents does not count.
bool containsObject(const Value& list, const ManagedObject* object) {
    if (!list.isArray()) return false;
    for (const Value& element : list.array())
        if (element.isObject() && element.object().get() == object) return true;
    return false;
}

}  // namespace

CBListEditing::CBListEditing(CBDocument& document, CBApplicationDelegate& delegate, Hooks hooks)
    : document_(document), delegate_(delegate), hooks_(std::move(hooks)) {}

CBListEditing::~CBListEditing() {
    // A window torn down in the mode still gives the sync back.
    if (mode_ != 0 && hooks_.unblockAutoSync) hooks_.unblockAutoSync(false);
}

std::string CBListEditing::buttonTitle(int64_t mode) { return mode != 0 ? "Editing..." : "Edit in List"; }

bool CBListEditing::setEditingListMode(int64_t mode) {
    // Setting the current mode again stops before the hooks run, so a repeated 0 neither saves nor
    // releases the sync twice.
    if (mode == mode_) return false;
    if (mode != 0 && hooks_.blockAutoSync) hooks_.blockAutoSync();
    mode_ = mode;
    // The save runs while the sync is still blocked, and the sync is released only afterwards.
    // mode_ is already 0 by then, so a save hook that asks shouldEditCell is refused.
    if (mode == 0) {
        if (hooks_.save) hooks_.save();
        if (hooks_.unblockAutoSync) hooks_.unblockAutoSync(false);
    }
    return true;
}

// A column without the info gives an empty list, but one whose info is an empty string gives a
// single empty part. "Format, Formats" gives "Format" and "Formats", the blank trimmed.
std::vector<std::string> CBListEditing::additionalInfo(const CBTableColumnMetadata& column) const {
    std::vector<std::string> parts;
    if (!column.editableAdditionalInfo) return parts;
    for (const std::string& part : split(*column.editableAdditionalInfo, ',')) parts.push_back(trimmed(part));
    return parts;
}

// False also when the document has no context, so a caller that got true may use the context
// without testing it.
bool CBListEditing::entityExists(const std::string& name) const {
    auto context = const_cast<CBDocument&>(document_).managedObjectContext();
    return context && context->model().entity(name) != nullptr;
}

// Null for a column whose key lacks the user-field marker; the date and check-box methods take
// that as the sign to work on the item's own keys.
std::shared_ptr<CBUserDefinedField> CBListEditing::userDefinedField(const CBTableColumnMetadata& column) const {
    if (!contains(column.columnKey, kEditUserFieldMarker)) return nullptr;
    return delegate_.userDefinedFields().findUserDefinedFieldByMetaKey(
        column.columnKey, const_cast<CBDocument&>(document_).managedObjectContext().get());
}

bool CBListEditing::allowsRow(const CBTableColumnMetadata& column, const Object& row) const {
    std::vector<std::string> parts = additionalInfo(column);
    if (parts.empty()) return true;
    const std::string& first = parts[0];
    std::string second = parts.size() > 1 ? parts[1] : std::string();
    const auto* item = dynamic_cast<const CBCollectible*>(&row);
    // The restriction applies only to items, and only when the first part names an entity of the
    // model. Other rows and other kinds of info pass here and are judged by the callers.
    if (!item || !entityExists(first)) return true;
    const auto& entity = item->entity();
    // One matching relationship is enough. For "Format,Formats" the keys tried are "Format",
    // "Formats", "Formates" and again "Formats" from the second part; an absent second part is
    // empty and skipped.
    for (const std::string& key : {first, first + "s", first + "es", second})
        if (!key.empty() && entity.hasRelationship(key)) return true;
    return false;
}

CBListEditing::EditAction CBListEditing::shouldEditCell(const CBTableColumnMetadata& column,
                                                        const std::string& columnHeader, const Object& row) const {
    if (mode_ == 0) return EditAction::Refuse;
    std::string type = editType(column);
    // A column without an edit type is refused, with the one exception of the column headed Title.
    if (type.empty()) return columnHeader == "Title" ? EditAction::Text : EditAction::Refuse;
    if (!allowsRow(column, row)) return EditAction::Refuse;
    if (!managed(row)) return EditAction::Refuse;  // folder rows hold no fields
    if (type == CBRegistries::switchString()) return EditAction::Toggle;
    if (type == CBRegistries::dateString()) return EditAction::DatePanel;
    if (type == CBRegistries::multipleComboString()) return EditAction::CheckboxTablePanel;
    // Whatever type is left, combo and number columns among them, is edited as text.
    return EditAction::Text;
}

CBListEditing::CellColour CBListEditing::cellColour(const CBTableColumnMetadata& column, const Object& row) const {
    if (mode_ == 0) return CellColour::Normal;
    if (!managed(row)) return CellColour::FolderGray;
    if (!column.editableAdditionalInfo) return CellColour::Normal;
    if (!dynamic_cast<const CBCollectible*>(&row)) return CellColour::Normal;
    std::vector<std::string> parts = additionalInfo(column);
    // When the first part is no entity there is no relationship to look for, so the row counts as
    // having the field if it responds to the key path or yields a value there. Otherwise the test
    // is the one shouldEditCell uses.
    bool allowed = !parts.empty() && !entityExists(parts[0]) ? row.respondsToSelector(bindingKeyPath(column)) ||
                                                                   !row.valueForKeyPath(bindingKeyPath(column)).isNull()
                                                             : allowsRow(column, row);
    // A column that carries extra info but no edit type is gray even on a row that has the field.
    return allowed && column.editableInList ? CellColour::Normal : CellColour::Gray;
}

// Dates the main parent in place of the item when there is one, and otherwise the item. A row that
// is neither a collectible nor has such a parent is left alone.
void CBListEditing::markEdited(Object& item) {
    Value parent = item.valueForKey("mainParent");
    auto* top = parent.isObject() ? dynamic_cast<CBCollectible*>(parent.object().get()) : nullptr;
    if (!top) top = dynamic_cast<CBCollectible*>(&item);
    if (top) top->updateLastEditDate();
}

void CBListEditing::toggleSwitch(const CBTableColumnMetadata& column, Object& row) {
    if (mode_ == 0 || editType(column) != CBRegistries::switchString()) return;
    std::string key = bindingKeyPath(column);
    Value current = row.valueForKeyPath(key);
    // 0 becomes 1 and any other whole number becomes 0. The result is stored as an integer, not as
    // a boolean.
    row.setValueForKey(Value(static_cast<int64_t>(current.integerValue() == 0 ? 1 : 0)), key);
    // Told after the store, so the item finds the new value under the key.
    if (auto* item = dynamic_cast<CBCollectible*>(&row)) item->valueChangedByEditInListForKey(key);
    markEdited(row);
}

bool CBListEditing::shouldEndEditing(const CBTableColumnMetadata& column, const std::string& text) const {
    // Only a column whose info is exactly the not-empty marker can hold the editor open; a column
    // without info never equals it. For such a column a text of spaces counts as empty.
    if (column.editableAdditionalInfo != CBRegistries::notEmptyString()) return true;
    return !trimmed(text).empty();
}

// Chooses the number reader for a column, or nullopt when its text is stored as typed. The edit
// type decides first, and the kind known for the key only refines it.
std::optional<CBTypedValues::Kind> CBListEditing::typedKind(const CBTableColumnMetadata& column) const {
    using Kind = CBTypedValues::Kind;
    const std::string type = editType(column);
    const std::optional<Kind> ofKey = CBTypedValues::kindOfKey(bindingKeyPath(column));
    if (type == CBRegistries::yearDateString()) return Kind::Year;
    if (type == CBRegistries::numericString()) {
        // A numeric user-defined column takes whole numbers whatever its key path; a numeric
        // column of the item takes its key's kind, and Decimal when the key has none.
        if (contains(column.columnKey, kEditUserFieldMarker)) return Kind::Whole;
        return ofKey.value_or(Kind::Decimal);
    }
    if (type == CBRegistries::decimalString()) return Kind::Decimal;
    if (type == CBRegistries::simpleString() && ofKey == Kind::Rating) return Kind::Rating;
    return std::nullopt;
}

CBTypedValues::Reading CBListEditing::readTyped(const CBTableColumnMetadata& column, const Object& row,
                                                const std::string& text) const {
    const std::optional<CBTypedValues::Kind> kind = typedKind(column);
    // commitText relies on this default reading being neither refused nor accepted: it then goes
    // on with the typed text itself.
    if (!kind) return {};
    // A rating is a text column: it takes a number as a whole. The number columns take the number the text begins
    // with ("110 mins"), refusing only a text whose digits it would drop or a value out of range.
    if (*kind == CBTypedValues::Kind::Rating) return CBTypedValues::read(*kind, text);
    const std::string key = bindingKeyPath(column);
    CBTypedValues::Reading reading =
        CBTypedValues::readLeading(*kind, text, dynamic_cast<const CBCollectible*>(&row), key);
    // A year cell keeps the item's month and day: a year that has no such day (2019 for 29 February) is refused, as
    // the edit window refuses it.
    if (*kind == CBTypedValues::Kind::Year && reading.accepted() && key.ends_with("Year")) {
        // Four characters are the length of "Year": the key "ReleaseYear" gives "Release", and so
        // the sibling keys "ReleaseMonth" and "ReleaseDay". The ends_with test above makes the
        // subtraction sound.
        const std::string date = key.substr(0, key.size() - 4);
        if (std::optional<std::string> refusal = CBTypedValues::refusalOfDay(
                CBTypedValues::storedText(reading), row.valueForKeyPath(date + "Month").stringValue(),
                row.valueForKeyPath(date + "Day").stringValue())) {
            // The accepted reading is reset first, so no value of it stays behind in the refused
            // one.
            reading = {};
            reading.state = CBTypedValues::Reading::State::Refused;
            reading.reason = *refusal;
        }
    }
    return reading;
}

std::optional<std::string> CBListEditing::refusalOf(const CBTableColumnMetadata& column, const Object& row,
                                                    const std::string& typed) const {
    // Nullopt means there is nothing to object to, which covers an empty cell and a column without
    // a reader. The text is prepared and read just as in commitText, so both come to the same
    // verdict for an unchanged row.
    if (mode_ == 0) return std::nullopt;
    const CBTypedValues::Reading reading = readTyped(column, row, withoutLineBreaks(typed));
    if (!reading.refused()) return std::nullopt;
    return reading.reason;
}

void CBListEditing::commitText(const CBTableColumnMetadata& column, Object& object, const std::string& typed) {
    std::string type = editType(column);
    if (mode_ == 0 || type.empty()) return;
    const std::string text = withoutLineBreaks(typed);
    std::string key = bindingKeyPath(column);
    auto* item = dynamic_cast<CBCollectible*>(&object);
    // What is stored is what the column's reader accepted; a text it refuses never gets here.
    const CBTypedValues::Reading reading = readTyped(column, object, text);
    // Returning before markEdited leaves the edit date alone as well as the value.
    if (reading.refused()) return;
    using State = CBTypedValues::Reading::State;
    markEdited(object);
    // Called by the numeric and the lookup branch only, after their store. A row that is not a
    // collectible has nobody to tell.
    auto changed = [&] {
        if (item) item->valueChangedByEditInListForKey(key);
    };
    // An emptied number cell holds 0.
    auto number = [&] {
        // Amount and Decimal columns fall back to a floating 0.0 and the other kinds to an integer
        // 0, so the zero has the number type of its kind.
        if (reading.accepted()) return reading.value;
        const std::optional<CBTypedValues::Kind> kind = typedKind(column);
        return kind == CBTypedValues::Kind::Amount || kind == CBTypedValues::Kind::Decimal ? Value(0.0)
                                                                                           : Value(int64_t{0});
    };
    if (type == CBRegistries::yearDateString()) {
        // A text that is no year at all changes nothing.
        if (reading.state == State::Blank)
            object.setValueForKey(Value(), key);
        else if (reading.accepted())
            object.setValueForKey(Value(CBTypedValues::storedText(reading)), key);
    } else if (type == CBRegistries::simpleString()) {
        // An accepted rating is stored in the reader's own spelling. Simple columns without a kind
        // never have an accepted reading and keep the typed text, less its line breaks.
        object.setValueForKey(Value(reading.accepted() ? CBTypedValues::storedText(reading) : text), key);
    } else if (type == CBRegistries::numericString()) {
        object.setValueForKey(number(), key);
        changed();
    } else if (type == CBRegistries::decimalString()) {
        object.setValueForKey(number(), key);
    } else if (type == CBRegistries::comboString()) {
        std::vector<std::string> parts = additionalInfo(column);
        // Such a key holds plain text, so the typed text goes straight in and no lookup object is
        // involved.
        if (contains(key, kEditBindingMarker)) {
            object.setValueForKey(Value(text), key);
        } else if (!parts.empty() && (parts[0] == "CollectionStatus" || parts[0] == "Color")) {
            // Status and colour are stored as numbers under the key named by the first part, not
            // under the column's key path. An empty text, or a name the transformer turns into
            // null, leaves the stored number as it was.
            if (!text.empty()) {
                auto transformer = platform::ValueTransformer::named(
                    parts[0] == "Color" ? "CBNumberColorTransformer" : "CBNumberCollectionStatusTransformer");
                Value number = transformer ? transformer->reverseTransformedValue(Value(text)) : Value();
                if (!number.isNull()) object.setValueForKey(number, parts[0]);
            }
        } else if (!parts.empty()) {
            // The first part names the entity of the value, the last one the relationship to set.
            // With a single part the same name serves for both.
            const std::string& relationship = parts.back();
            if (text.empty()) {
                object.setValueForKey(Value(), relationship);
            } else if (auto* stored = managed(object)) {
                // The value is asked for in the row's own context. When none comes back, the
                // relationship keeps its old value.
                platform::ManagedObjectPtr value =
                    CBItem::objectWithEntityName(parts[0], "DisplayName", Value(text), stored->managedObjectContext());
                if (value) {
                    object.setValueForKey(Value(value), relationship);
                    changed();
                }
            }
        }
    }
    if (item) {
        // This has to follow the branches above, so that whatever is loaded again is built from
        // the values just stored.
        item->unloadTransients();
        item->loadTransients();
    }
}

std::vector<std::string> CBListEditing::yearsArray() {
    std::vector<std::string> years;
    // Newest first, 121 entries from 2020 to 1900. They are suggestions only: readTyped does not
    // consult the list, so typing another year is not ruled out here.
    for (int year = 2020; year >= 1900; --year) years.push_back(std::to_string(year));
    return years;
}

std::vector<std::string> CBListEditing::completions(const CBTableColumnMetadata& column,
                                                    const std::string& partial) const {
    std::string type = editType(column);
    std::vector<std::string> entries;
    if (mode_ == 0 || type.empty()) return entries;
    if (type == CBRegistries::yearDateString()) {
        entries = yearsArray();
    } else if (type == CBRegistries::comboString()) {
        std::vector<std::string> parts = additionalInfo(column);
        if (parts.empty()) return entries;
        if (parts[0] == "CollectionStatus" || parts[0] == "Color") {
            auto transformer = platform::ValueTransformer::named(
                parts[0] == "Color" ? "CBNumberColorTransformer" : "CBNumberCollectionStatusTransformer");
            // The number of codes is not known here, so they are asked for from 0 upwards until
            // one gives no text. Stopping at a repeated text also ends the loop for a transformer
            // that answers every unknown code with the same name.
            for (int64_t i = 0; transformer; ++i) {
                Value text = transformer->transformedValue(Value(i));
                if (!text.isString() || text.string().empty()) break;
                if (std::find(entries.begin(), entries.end(), text.string()) != entries.end()) break;
                entries.push_back(text.string());
            }
        } else if (entityExists(parts[0])) {
            std::optional<platform::Predicate> predicate;
            // Only the values belonging to this user-defined column are fetched; for other columns
            // the predicate stays empty and the entity's values are all offered.
            if (contains(column.columnKey, kEditUserFieldMarker))
                predicate = platform::Predicate::parse("FieldMetaKey = %@", {Value(column.columnKey)});
            platform::FetchRequest request(parts[0], predicate, {platform::SortDescriptor("DisplayName")});
            auto context = const_cast<CBDocument&>(document_).managedObjectContext();
            // The context needs no test, since entityExists returned true only because there was
            // one.
            for (const auto& object : context->executeFetchRequest(request)) entries.push_back(displayName(*object));
        }
    }
    // Nothing is filtered out: matches move to the front and both groups keep their order. "ed"
    // turns Blue, Green, Red into Red, Blue, Green. A text of one byte or none leaves the list as
    // it is.
    if (partial.size() > 1) {
        std::string needle = platform::Text::toLower(partial);
        std::stable_partition(entries.begin(), entries.end(), [&](const std::string& entry) {
            return contains(platform::Text::toLower(entry), needle);
        });
    }
    return entries;
}

// ---- Calendar ----

std::optional<CBListEditing::CivilDate> CBListEditing::panelDate(const CBTableColumnMetadata& column,
                                                                 const Object& item) const {
    std::string day, month, year;
    // A field of type 5 keeps its date inside its value object. If the item has no such value the
    // three texts stay empty, and the year test below ends in nullopt.
    if (auto field = userDefinedField(column); field && field->fieldType() == 5) {
        auto* stored = const_cast<CBItem*>(dynamic_cast<const CBItem*>(&item));
        if (CBUserDefinedValue* value = stored ? stored->getUserDefinedValueForField(*field) : nullptr)
            value->getDateStringParts(day, month, year);
    } else {
        std::vector<std::string> keys = additionalInfo(column);
        // The first three parts are the keys of the day, the month and the year, in that order;
        // commitDate writes them by the same positions.
        if (keys.size() < 3) return std::nullopt;
        day = item.valueForKey(keys[0]).stringValue();
        month = item.valueForKey(keys[1]).stringValue();
        year = item.valueForKey(keys[2]).stringValue();
    }
    auto number = [](const std::string& text) { return leadingInteger(text).value_or(0); };
    if (number(year) <= 0) return std::nullopt;
    CivilDate date{static_cast<int>(number(year)), static_cast<int>(number(month)), static_cast<int>(number(day))};
    // Only the year is required. An unusable month or day falls back to 1, so 1987 with no month
    // and day 45 opens the panel on 1 January 1987.
    if (date.month < 1 || date.month > 12) date.month = 1;
    if (date.day < 1 || date.day > 31) date.day = 1;
    return date;
}

void CBListEditing::commitDate(const CBTableColumnMetadata& column, Object& object,
                               const std::optional<CivilDate>& date) {
    std::string key = bindingKeyPath(column);
    auto* item = dynamic_cast<CBCollectible*>(&object);
    if (auto field = userDefinedField(column); field && field->fieldType() == 5) {
        if (!item) return;
        if (date) {
            // The value is added with a fixed starting text and given the chosen date straight
            // afterwards by setDateFromYear.
            CBUserDefinedValue* value = item->addUserDefinedValue(Value("01-01-2014"), *field);
            if (value)
                value->setDateFromYear(std::to_string(date->year), std::to_string(date->month),
                                       std::to_string(date->day));
            item->setUDFXML(false);
        } else {
            // Clearing the date removes the whole value, where the branch below sets its three
            // keys to null.
            item->removeUserDefinedValuesFromFieldList({field});
        }
    } else {
        std::vector<std::string> keys = additionalInfo(column);
        if (keys.size() < 3) return;
        auto text = [](int part) { return Value(std::to_string(part)); };
        // The parts are stored as texts without leading zeros: 5 March 1987 becomes "5", "3" and
        // "1987".
        object.setValueForKey(date ? text(date->day) : Value(), keys[0]);
        object.setValueForKey(date ? text(date->month) : Value(), keys[1]);
        object.setValueForKey(date ? text(date->year) : Value(), keys[2]);
        // One notice under the column's key path, given once all three parts are in place, so the
        // item does not see a half-written date.
        if (item) item->valueChangedByEditInListForKey(key);
    }
    markEdited(object);
}

// ---- Check-box table ----

std::vector<CBListEditing::CheckboxEntry> CBListEditing::checkboxEntries(const CBTableColumnMetadata& column,
                                                                         const Object& object) const {
    std::vector<CheckboxEntry> entries;
    std::vector<std::string> parts = additionalInfo(column);
    const ManagedObject* item = managed(object);
    if (parts.size() < 2 || !item) return entries;
    // Two parts name an entity and the item's relationship to it. Four describe people linked
    // through join rows: the join entity, the item's relationship to the joins, the person entity
    // and the role. The first and third names also serve as keys on the person and on the join
    // row.
    bool persons = parts.size() >= 4;
    std::string entity = persons ? parts[2] : parts[0];
    if (!entityExists(entity)) return entries;
    std::optional<platform::Predicate> predicate;
    if (contains(column.columnKey, kEditUserFieldMarker))
        predicate = platform::Predicate::parse("FieldMetaKey = %@", {Value(column.columnKey)});
    platform::FetchRequest request(entity, predicate, {platform::SortDescriptor("DisplayName")});
    auto context = item->managedObjectContext();
    if (!context) return entries;
    std::optional<int64_t> role = persons ? delegate_.roleIDForRole(parts[3]) : std::nullopt;
    std::string back = backReferenceKey(*item);
    for (const auto& value : context->executeFetchRequest(request)) {
        CheckboxEntry entry{displayName(*value), value, false};
        if (persons) {
            // Ticked only when a join row ties this person to this item in this very role; the
            // same person in another role stays unticked. If the role has no ID, nobody is ticked.
            for (const Value& join : listOf(value->valueForKey(parts[0]))) {
                ManagedObject* row = managed(join);
                if (row && row->valueForKey(back).isObject() && row->valueForKey(back).object().get() == item && role &&
                    row->valueForKey("RoleID").integerValue() == *role)
                    entry.ticked = true;
            }
        } else {
            // Looked up from the value's side: the value is ticked when its own list of items
            // contains this one.
            entry.ticked = containsObject(value->valueForKey(itemsKeyOf(*value, *item)), item);
        }
        // Of several values with one name only the first is offered, ticked when any of them is the item's.
        if (!entries.empty() && entries.back().name == entry.name) {
            // Comparing with the last entry alone suffices because the fetch is sorted by
            // DisplayName, which puts equal names side by side.
            entries.back().ticked = entries.back().ticked || entry.ticked;
            continue;
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

void CBListEditing::commitCheckboxTable(const CBTableColumnMetadata& column, Object& object,
                                        const std::vector<CheckboxEntry>& entries) {
    std::vector<std::string> parts = additionalInfo(column);
    auto* item = dynamic_cast<CBCollectible*>(&object);
    if (parts.size() < 2 || !item) return;
    auto context = item->managedObjectContext();
    auto field = userDefinedField(column);
    bool persons = parts.size() >= 4;
    // The old links are removed and the ticked ones added anew, so the ranks are remembered here
    // first; otherwise each commit would lose the order of the people.
    std::map<std::pair<const ManagedObject*, int64_t>, int64_t> ranks;  // (person, role) -> rank
    int64_t nextRank = 0;
    std::optional<int64_t> role = persons ? delegate_.roleIDForRole(parts[3]) : std::nullopt;

    if (field) {
        item->removeAllUserLookupItemsForKey(column.columnKey);
        item->removeUserDefinedValuesFromFieldList({field});
    } else if (!persons) {
        // Empties the relationship, so that after the loop below it holds the ticked values and
        // nothing else.
        item->setValueForKey(Value(), parts[1]);
    } else {
        // The rows are gathered before any of them is removed, so the removal does not alter the
        // list being walked.
        std::vector<ManagedObject*> rows;
        for (const Value& join : listOf(item->valueForKey(parts[1])))
            if (ManagedObject* row = managed(join)) rows.push_back(row);
        for (ManagedObject* row : rows) {
            // Rows of other roles stay untouched. Without a role ID nothing is removed here, and
            // the loop below adds nothing either.
            if (!role || row->valueForKey("RoleID").integerValue() != *role) continue;
            int64_t rank = row->valueForKey("Rank").integerValue();
            ranks[{managed(row->valueForKey(parts[2])), *role}] = rank;
            // One past the highest rank found: with old ranks 0 and 3, the first newly ticked
            // person gets 4 and lands behind the others.
            nextRank = std::max(nextRank, rank + 1);
            // The row is taken out of the relationship before it is deleted, so the item is not
            // left holding a deleted row.
            item->removeRelatedObject(row, parts[1]);
            context->deleteObject(*row);
        }
    }

    std::vector<std::shared_ptr<CBUserDefinedLookupItem>> chosen;
    for (const CheckboxEntry& entry : entries) {
        auto* value = dynamic_cast<ManagedObject*>(entry.value.get());
        // An unticked entry needs no work of its own, as its old link is already gone.
        if (!entry.ticked || !value) continue;
        if (field) {
            if (auto lookup = std::dynamic_pointer_cast<CBUserDefinedLookupItem>(entry.value)) chosen.push_back(lookup);
        } else if (!persons) {
            item->addRelatedObject(value, parts[1]);
        } else if (role) {
            auto row = context->insertNewObject(parts[0]);
            if (!row) continue;
            row->setValueForKey(Value(entry.value), parts[2]);
            row->setValueForKey(Value(item->as<ManagedObject>()), backReferenceKey(*item));
            row->setValueForKey(Value(*role), "RoleID");
            auto kept = ranks.find({value, *role});
            // A person who was there before gets the old rank back. nextRank moves on only for a
            // new one, so newcomers follow in the order of the entries.
            row->setValueForKey(Value(kept != ranks.end() ? kept->second : nextRank++), "Rank");
            // Loaded once the row's fields are all set and before the item takes the row in.
            if (auto* joined = dynamic_cast<CBItem*>(row.get())) joined->loadTransients();
            item->addRelatedObject(row.get(), parts[1]);
        }
    }
    if (field) {
        // Stored by the values themselves, so a value never turns into another one of the same name.
        if (!chosen.empty()) {
            std::string names;
            // Red and Blue give "Red;Blue". That text only starts the value off: the text returned
            // for the chosen objects replaces it below.
            for (const auto& value : chosen) names += (names.empty() ? "" : ";") + displayName(*value);
            if (CBUserDefinedValue* value = item->addUserDefinedValue(Value(names), *field)) {
                value->setStrValue(value->setUserDefinedLookupItemsByArray(
                    std::vector<CBUserDefinedValue::Lookup>(chosen.begin(), chosen.end()), *item));
                item->setUDFXML(false);
            }
        }
    } else {
        std::vector<Value> related = listOf(item->valueForKey(parts[1]));
        // The first object stands for the whole list, and the empty test has to come first because
        // front() needs an element.
        bool ranked =
            !related.empty() && managed(related.front()) && managed(related.front())->entity().hasAttribute("Rank");
        if (ranked) {
            // A stable sort, so rows of equal rank keep their present order before the list goes
            // on to be ranked anew.
            std::stable_sort(related.begin(), related.end(), [](const Value& a, const Value& b) {
                return managed(a)->valueForKey("Rank").integerValue() < managed(b)->valueForKey("Rank").integerValue();
            });
            CBArray::reassignRankToObjectsAtKeyPath(related, "Rank", 0);
        } else if (column.editableAdditionalInfo == std::string("Format,Formats")) {
            std::vector<CBLookupItem*> formats;
            // The order of formats lives in one data value on the item, not in the formats
            // themselves, so it is updated after the relationship has its final contents. An item
            // without that data starts from empty bytes.
            Value rank = item->valueForKey("FormatRank");
            for (const Value& value : related)
                if (auto* format = dynamic_cast<CBLookupItem*>(managed(value))) formats.push_back(format);
            item->setValueForKey(
                Value(CBCollectible::updateDataRank(rank.isData() ? rank.data() : platform::Bytes(), formats)),
                "FormatRank");
        }
    }
    markEdited(object);
}

// ---- Placement ----

CBListEditing::Point CBListEditing::datePanelOrigin(Point mouse, double panelHeight) {
    // Subtracting the height keeps the edge opposite the origin 184 above the mouse for a panel of
    // any height. A mouse at (300, 400) and a height of 200 give (240, 384).
    return {mouse.x - 60, mouse.y + 184 - panelHeight};
}

CBListEditing::Point CBListEditing::checkboxPanelOrigin(Point mouse, double windowRightEdge, double panelHeight) {
    // With less than 240 left to the window's edge, the panel is placed from that edge instead of
    // the mouse. For an edge at 1000, a mouse at 900 gives 756, while one at 700 gives 640.
    double x = windowRightEdge - mouse.x < 240 ? windowRightEdge - 244 : std::floor(mouse.x - 60);
    return {x, std::floor(mouse.y + 218 - panelHeight)};
}

}  // namespace trovex
