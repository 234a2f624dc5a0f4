/*
 * Holds the state of the user-defined controls while one or several items are edited, and carries
 * values between items and controls. showUserDefinedFields builds one record per field and
 * setEditedItems names the items; loading then fills the controls, the refusal checks judge what
 * was typed, and saving writes it back. Checkbox lists (type 6) take a path of their own:
 * prepareItemForBeginEdit lists their rows and prepareItemForEndEdit writes them. In a single edit
 * values are loaded from and saved to the last item; in a multiple edit only what the user decided
 * reaches the items.
 */
#include "core/picklists/CBUserDefinedTabModel.h"

#include <algorithm>
#include <cmath>

#include "core/document/CBApplication.h"
#include "core/document/CBApplicationDelegate.h"
#include "core/document/CBDocument.h"
#include "core/model/CBCollectible.h"
#include "core/model/CBString.h"
#include "core/model/CBTypedValues.h"
#include "core/model/CBUserDefinedLookupItem.h"
#include "core/model/CBUserDefinedValue.h"
#include "core/model/transformers/CBValueTransformers.h"
#include "platform/NumberText.h"
#include "platform/UserDefaults.h"

namespace trovex {

using platform::Value;

namespace {

// A control's text read as a date part (year, month or day): blank or 0 gives an empty part. A text that is no part
// was refused before the save.
std::string datePart(CBTypedValues::Kind kind, const std::string& text) {
    return CBTypedValues::storedText(CBTypedValues::read(kind, text));
}

void removeValue(CBCollectible& item, const std::shared_ptr<CBUserDefinedField>& field) {
    // The lookup comes first, so an item without a value for the field is left untouched.
    if (item.getUserDefinedValueForField(*field)) item.removeUserDefinedValuesFromFieldList({field});
}

// The item's value for a date field, made with a placeholder when it has none.
CBUserDefinedValue* dateValue(CBCollectible& item, const CBUserDefinedField& field, const std::string& placeholder) {
    // The placeholder only serves to create the value; callers set the real date right after. They
    // also test the answer for null before using it.
    if (CBUserDefinedValue* value = item.getUserDefinedValueForField(field)) return value;
    return item.addUserDefinedValue(Value(placeholder), field);
}

struct DateParts {
    std::string year, month, day;
};

// The parts of the item's own date for the field, each empty when it has none.
DateParts ownDate(CBCollectible& item, const CBUserDefinedField& field) {
    DateParts own;
    if (const CBUserDefinedValue* value = item.getUserDefinedValueForField(field))
        value->getDateStringParts(own.day, own.month, own.year);
    return own;
}

// How a number field's text reads; nullopt for the fields of other types.
std::optional<CBTypedValues::Reading> numberReading(const CBUserDefinedField& field, const std::string& text) {
    const int32_t type = field.fieldType();
    // Type 2 is read as a whole number and type 3 as a decimal. The refusal check and both save
    // paths read through here, so a text is judged and stored by the same reading.
    if (type != 2 && type != 3) return std::nullopt;
    return CBTypedValues::read(type == 2 ? CBTypedValues::Kind::Whole : CBTypedValues::Kind::Decimal, text);
}

int64_t uniqueIDOf(const platform::ManagedObjectPtr& value) { return value->valueForKey("UniqueID").integerValue(); }

// The pick-list value a proxy stands for: the last of its managed items.
platform::ManagedObjectPtr valueOf(const platform::ObjectPtr& proxy) {
    Value items = proxy->valueForKey("managedItems");
    // Answers null when there is no list, the list is empty or its last entry is no object;
    // checkRows leaves such proxies out.
    if (!items.isArray() || items.array().empty() || !items.array().back().isObject()) return nullptr;
    return std::dynamic_pointer_cast<platform::ManagedObject>(items.array().back().object());
}

}  // namespace

int CBCheckRow::isChecked() const {
    // Callers tell three states apart: 1 is checked, 0 is unchecked and anything else, such as -1,
    // is undecided. A row without a proxy counts as unchecked.
    return proxy ? static_cast<int>(proxy->valueForKey("isChecked").integerValue()) : 0;
}

void CBCheckRow::setIsChecked(int state) const {
    // The state lives in the proxy and not in the row, which is why this can be const and why
    // copies of a row show the same state.
    if (proxy) proxy->setValueForKey(Value(int64_t{state}), "isChecked");
}

std::string CBCheckRow::displayName() const { return proxy ? proxy->valueForKey("DisplayName").stringValue() : ""; }

std::string CBUserDefinedTabModel::userDefinedTitle() {
    std::string title = platform::UserDefaults::standard().stringForKey("kPreferencesUDFHeaderTitle").value_or("");
    // An unset preference and an empty one both fall back to the default title.
    return title.empty() ? "User Defined" : title;
}

void CBUserDefinedTabModel::showUserDefinedFields() {
    // Rebuilding drops the old records with everything typed in them and their checkbox rows.
    // Without a delegate the list stays empty.
    records_.clear();
    CBApplicationDelegate* delegate = document_.application().delegate();
    if (!delegate) return;
    for (const auto& field : delegate->userDefinedFields().getUDFFieldsForTableViewType(1)) {
        CBUserDefinedControlRecord record;
        record.field = field;
        // Tags start at 1, since the size is taken before the record is added: the first record
        // gets 1, the second 2.
        record.tag = static_cast<int64_t>(records_.size()) + 1;
        records_.push_back(std::move(record));
    }
}

CBUserDefinedControlRecord* CBUserDefinedTabModel::findUserDefinedControlByTag(int64_t tag) {
    // The answer points into records_, so it must not be kept across showUserDefinedFields. An
    // unknown tag gives null, which callers have to test.
    for (CBUserDefinedControlRecord& record : records_)
        if (record.tag == tag) return &record;
    return nullptr;
}

void CBUserDefinedTabModel::setEditedItems(std::vector<CBCollectible*> items, bool multiple) {
    // The items are plain pointers that this class does not own, so they must stay alive until the
    // edit has ended or other items are set. The multiple flag is taken from the caller and not
    // worked out from the number of items.
    items_ = std::move(items);
    multiple_ = multiple;
}

std::string CBUserDefinedTabModel::formatDecimal(double value) {
    const std::string shown = CBValueTransformers::flooredDecimalText(value);
    // A value just below zero floors to no sign.
    const CBTypedValues::Reading reading = CBTypedValues::read(CBTypedValues::Kind::Decimal, shown);
    // The text is read back instead of testing the value, because a tiny negative value is not
    // zero itself although its shortened text may be.
    if (reading.accepted() && reading.value.doubleValue() == 0) return CBValueTransformers::flooredDecimalText(0);
    return shown;
}

std::optional<std::string> CBUserDefinedTabModel::refusalOf(const CBUserDefinedField& field, const std::string& text) {
    const std::optional<CBTypedValues::Reading> reading = numberReading(field, text);
    // Fields that are not numbers have no reading and are never refused here; dates have their own
    // check in refusalOfDate.
    if (!reading || !reading->refused()) return std::nullopt;
    return field.fieldName() + ": " + reading->reason;
}

std::optional<CBUserDefinedTabModel::DateRefusal> CBUserDefinedTabModel::refusalOfDate(
    const CBUserDefinedField& field, const CBUserDefinedControlState& typed) const {
    using Kind = CBTypedValues::Kind;
    // The order of this array gives the part number in the answer: 0 for year, 1 for month, 2 for
    // day. A day that does not fit its month is reported as part 2 as well.
    const std::pair<Kind, const std::string*> parts[] = {
        {Kind::Year, &typed.year}, {Kind::Month, &typed.month}, {Kind::Day, &typed.day}};
    for (size_t part = 0; part < std::size(parts); ++part) {
        const CBTypedValues::Reading reading = CBTypedValues::read(parts[part].first, *parts[part].second);
        if (reading.refused()) return DateRefusal{part, field.fieldName() + ": " + reading.reason};
    }
    // The details could not show a day its month does not have.
    if (std::optional<std::string> reason = CBTypedValues::refusalOfDay(typed.year, typed.month, typed.day))
        return DateRefusal{2, field.fieldName() + ": " + *reason};
    // The items' own dates matter only in a multiple edit where some part was typed or cleared.
    // Otherwise the save keeps each item's date, and there is nothing more to check.
    if (!multiple_ ||
        !CBTypedValues::isDateEdited({typed.year, typed.clearYear, {}}, {typed.month, typed.clearMonth, {}},
                                     {typed.day, typed.clearDay, {}}))
        return std::nullopt;
    // Sound on their own, the parts may still give an item, with the parts it keeps, a day its month does not have.
    for (CBCollectible* item : items_) {
        // For example, day 31 entered alone passes the checks above, but is refused for an item
        // whose own month is April. The message names that item, because the others may accept the
        // day.
        const DateParts own = ownDate(*item, field);
        if (std::optional<std::string> reason = CBTypedValues::refusalOfEditedDay(
                {typed.year, typed.clearYear, own.year}, {typed.month, typed.clearMonth, own.month},
                {typed.day, typed.clearDay, own.day}))
            return DateRefusal{2, field.fieldName() + " of \"" + item->title() + "\": " + *reason};
    }
    return std::nullopt;
}

void CBUserDefinedTabModel::sortChecked(CBUserDefinedControlRecord& record) {
    // Higher states come first and equal ones keep their order: rows A (0), B (1), C (0), D (1)
    // become B, D, A, C.
    std::stable_sort(record.itemProxy.begin(), record.itemProxy.end(),
                     [](const CBCheckRow& a, const CBCheckRow& b) { return a.isChecked() > b.isChecked(); });
}

Value CBUserDefinedTabModel::editedItems() const {
    Value::Array items;
    for (CBCollectible* item : items_) items.emplace_back(item->self());
    return Value(std::move(items));
}

std::vector<CBCheckRow> CBUserDefinedTabModel::checkRows(const std::string& metaKey,
                                                         const platform::ManagedObjectPtr& only) {
    std::vector<CBCheckRow> rows;
    // Single and multiple edits use different proxy lists, and a list that is not there gives no
    // rows. With "only" set, just the rows of that one value are answered.
    std::optional<CBDocument::ProxyList> proxies =
        document_.proxiesForKey(multiple_ ? kMultipleEditProxyKey : kProxyKey);
    for (const platform::ObjectPtr& proxy : proxies.value_or(CBDocument::ProxyList{})) {
        platform::ManagedObjectPtr value = proxy ? valueOf(proxy) : nullptr;
        if (!value || value->valueForKey("FieldMetaKey").stringValue() != metaKey || (only && value != only)) continue;
        rows.push_back({proxy, value});
    }
    return rows;
}

void CBUserDefinedTabModel::beginRow(const CBCheckRow& row) {
    // A multiple edit's row starts undecided and holds none of the items until the end applies it.
    if (multiple_)
        row.proxy->perform("resetProxyItem");
    else
        row.proxy->perform("setSelectedCollectibles:", {editedItems()});
    // Comes last in both cases, after the proxy was reset or given its items. Rows still listed at
    // the end get the matching prepareItemForEndEdit call.
    row.proxy->perform("prepareItemForBeginEdit");
}

void CBUserDefinedTabModel::prepareItemForBeginEdit() {
    for (CBUserDefinedControlRecord& record : records_) {
        if (record.field->fieldType() != 6) continue;
        record.itemProxy = checkRows(record.field->metaKey());
        for (const CBCheckRow& row : record.itemProxy) beginRow(row);
        // Sorting waits until the rows have begun, because beginRow works on the same proxies
        // whose check states the sort reads.
        sortChecked(record);
    }
}

void CBUserDefinedTabModel::refreshCheckboxListRows(int64_t tag) {
    CBUserDefinedControlRecord* record = findUserDefinedControlByTag(tag);
    if (!record || record->field->fieldType() != 6) return;
    // Lists the rows again without losing what the user has checked. With A, B and C listed, B
    // deleted and D new, A and C keep their proxies and states, B goes and only D is begun.
    std::erase_if(record->itemProxy, [](const CBCheckRow& row) { return !row.value || row.value->isDeleted(); });
    for (const CBCheckRow& row : checkRows(record->field->metaKey())) {
        if (row.value->isDeleted()) continue;
        auto listed = std::find_if(record->itemProxy.begin(), record->itemProxy.end(),
                                   [&](const CBCheckRow& r) { return r.value == row.value; });
        // Rows are matched by value. Beginning a listed row again would, in a multiple edit, put
        // it back to undecided.
        if (listed != record->itemProxy.end()) continue;
        beginRow(row);
        record->itemProxy.push_back(row);
    }
    sortChecked(*record);
}

void CBUserDefinedTabModel::addCheckboxListItem(int64_t tag) {
    CBUserDefinedControlRecord* record = findUserDefinedControlByTag(tag);
    if (!record) return;
    std::string name = record->control.text;
    if (!name.empty()) {
        // The name is looked up or created under this field's meta key, so the value belongs to
        // this list. The result may be a value that already has a row, and then that row is only
        // checked and keeps its place.
        platform::ManagedObjectPtr value = CBItem::objectWithEntityName(
            "UserDefinedLookupItem",
            Value::Dictionary{{"Delegate.DisplayName", Value(name)}, {"FieldMetaKey", Value(record->field->metaKey())}},
            document_.managedObjectContext().get());
        if (value) {
            auto row = std::find_if(record->itemProxy.begin(), record->itemProxy.end(),
                                    [&](const CBCheckRow& r) { return r.value == value; });
            if (row != record->itemProxy.end()) {
                row->setIsChecked(1);
            } else if (std::vector<CBCheckRow> made = checkRows(record->field->metaKey(), value); !made.empty()) {
                // Begun before it is checked, since beginRow resets the proxy in a multiple edit
                // and would undo the check. If the document has no proxy for the value, no row is
                // added.
                beginRow(made.front());
                made.front().setIsChecked(1);
                record->itemProxy.push_back(made.front());
                sortChecked(*record);
            }
        }
    }
    // The entry box is emptied whether or not a row was found or added.
    record->control.text.clear();
}

void CBUserDefinedTabModel::loadUserDefinedFieldsFromItem() {
    if (multiple_) {
        // The controls start empty and undecided: only what is entered now is applied.
        for (CBUserDefinedControlRecord& record : records_) {
            record.control = CBUserDefinedControlState{};
            if (record.field->fieldType() == 4) {
                record.control.allowsMixedState = true;
                record.control.checkState = -1;
            }
        }
        return;
    }
    // Without items the controls keep what they hold.
    if (items_.empty()) return;
    CBCollectible& item = *items_.back();
    for (CBUserDefinedControlRecord& record : records_) {
        CBUserDefinedControlState& c = record.control;
        CBUserDefinedValue* v = item.getUserDefinedValueForField(*record.field);
        // A value may exist with an empty text; numbers and checkboxes treat that like no value at
        // all.
        bool hasText = v && !v->stringValue().empty();
        switch (record.field->fieldType()) {
            case 0:
            case 1: c.text = v ? v->stringValue() : std::string(); break;
            case 2:
                c.text.clear();
                if (hasText) {
                    c.stepperValue = v->getValue().integerValue();
                    c.text = std::to_string(c.stepperValue);
                }
                break;
            case 3:
                c.text = hasText ? formatDecimal(v->getValue().doubleValue()) : std::string();
                // Remembers the text as first shown, so that saveSingle can tell an untouched
                // decimal from an edited one. Formatting can drop digits, and saving the shown
                // text would then lose them.
                c.shownText = c.text;
                break;
            case 4: c.checkState = hasText && v->getValue().integerValue() != 0 ? 1 : 0; break;
            case 5:
                c.year.clear(), c.month.clear(), c.day.clear();
                if (v) {
                    std::string day, month, year;
                    v->getDateStringParts(day, month, year);
                    c.day = day, c.month = month, c.year = year;
                }
                break;
            default: break;
        }
    }
}

void CBUserDefinedTabModel::saveSingle(CBUserDefinedControlRecord& record, CBCollectible& item) {
    CBUserDefinedControlState& c = record.control;
    const auto& field = record.field;
    switch (field->fieldType()) {
        case 0:
        // A blank text stores an empty value instead of removing it, unlike a blank number or
        // date. Other text is stored just as typed, with any blanks around it.
        case 1: item.addUserDefinedValue(CBString::isBlank(c.text) ? Value() : Value(c.text), *field); break;
        case 2:
        case 3:
            // A decimal left as shown keeps the stored value, which may have more fraction digits than it shows.
            if (field->fieldType() == 3 && !c.shownText.empty() && c.text == c.shownText) break;
            // The number as the check before the save read it (blanks of every kind around it dropped); a blank
            // field has none.
            if (const std::optional<CBTypedValues::Reading> reading = numberReading(*field, c.text);
                reading && reading->accepted())
                item.addUserDefinedValue(reading->value, *field);
            else
                removeValue(item, field);
            break;
        // An unchecked box is stored as 0 and not removed.
        case 4: item.addUserDefinedValue(Value(int64_t{c.checkState == 1 ? 1 : 0}), *field); break;
        case 5: {
            using Kind = CBTypedValues::Kind;
            // The parts are copied before the boxes are emptied. The controls must be loaded again
            // before another save, since three blank parts remove the item's date.
            std::string year = datePart(Kind::Year, c.year), month = datePart(Kind::Month, c.month),
                        day = datePart(Kind::Day, c.day);
            // Reading the boxes empties them.
            c.year.clear(), c.month.clear(), c.day.clear();
            // One part is enough for a date: a year with blank month and day is still saved, and
            // only three empty parts remove the value.
            if (year.empty() && month.empty() && day.empty()) {
                removeValue(item, field);
            } else if (CBUserDefinedValue* value = dateValue(item, *field, "01-01-2014")) {
                value->setDateFromYear(year, month, day);
            }
            break;
        }
        default: break;
    }
}

void CBUserDefinedTabModel::saveMultiple(CBUserDefinedControlRecord& record, CBCollectible& item) {
    CBUserDefinedControlState& c = record.control;
    const auto& field = record.field;
    const bool blank = CBString::isBlank(c.text);
    switch (field->fieldType()) {
        case 0:
        case 1:
            if (!blank) item.addUserDefinedValue(Value(c.text), *field);
            // Runs after the text was stored, so the clear flag wins when both are set.
            if (c.clearMultipleValues) removeValue(item, field);
            break;
        case 2:
        case 3:
            // Here too clearing wins over a typed number. With neither, a blank text leaves each
            // item's number as it is.
            if (c.clearMultipleValues) {
                removeValue(item, field);
            } else if (const std::optional<CBTypedValues::Reading> reading = numberReading(*field, c.text);
                       reading && reading->accepted()) {
                item.addUserDefinedValue(reading->value, *field);
            }
            break;
        case 4:
            // A box still at -1 was not decided, so each item keeps its own value.
            if (c.checkState != -1) item.addUserDefinedValue(Value(int64_t{c.checkState == 1 ? 1 : 0}), *field);
            break;
        case 5: {
            // A part is decided by a clear-all flag (empty) or by text; an undecided part keeps the item's own.
            using Kind = CBTypedValues::Kind;
            // Answers one of three things: nullopt for undecided, an empty string for cleared, or
            // the part as typed.
            auto decided = [](Kind kind, const std::string& text, bool cleared) -> std::optional<std::string> {
                if (cleared) return std::string();
                if (CBTypedValues::read(kind, text).state == CBTypedValues::Reading::State::Blank) return std::nullopt;
                return datePart(kind, text);
            };
            std::optional<std::string> year = decided(Kind::Year, c.year, c.clearYear),
                                       month = decided(Kind::Month, c.month, c.clearMonth),
                                       day = decided(Kind::Day, c.day, c.clearDay);
            const DateParts own = ownDate(item, *field);
            // For an item dated 12 May 1998, typing the year 2001 and clearing the day gives year
            // 2001, month 5 and no day. The result can differ from item to item, so it is worked
            // out for each one.
            std::string y = year.value_or(own.year), m = month.value_or(own.month), d = day.value_or(own.day);
            if (y.empty() && m.empty() && d.empty()) {
                removeValue(item, field);
            } else if (CBUserDefinedValue* value = dateValue(item, *field, y + "-" + m + "-" + d)) {
                value->setDateFromYear(y, m, d);
            }
            break;
        }
        default: break;
    }
}

void CBUserDefinedTabModel::saveUserDefinedFieldsToItem() {
    if (items_.empty()) return;
    for (CBUserDefinedControlRecord& record : records_) {
        if (!multiple_) {
            // Checkbox lists fall through both save methods unchanged; prepareItemForEndEdit
            // writes them.
            saveSingle(record, *items_.back());
            continue;
        }
        for (CBCollectible* item : items_) saveMultiple(record, *item);
        // The date boxes are emptied only after the loop over the items, because saveMultiple
        // reads them again for each item.
        if (record.field->fieldType() == 5)
            record.control.year.clear(), record.control.month.clear(), record.control.day.clear();
    }
    // Follows the loop over the records, so it runs once per item with the new values of all its
    // fields in place.
    for (CBCollectible* item : items_) item->setUDFXML(false);
}

void CBUserDefinedTabModel::prepareItemForEndEdit() {
    for (CBUserDefinedControlRecord& record : records_) {
        // A field without rows is skipped, so its value on the items is not touched.
        if (record.itemProxy.empty()) continue;
        for (const CBCheckRow& row : record.itemProxy) {
            // In a multiple edit the items were held back at the start, so each proxy gets them
            // now, before its edit is ended.
            if (multiple_) row.proxy->perform("applyToSelectedCollectibles:", {editedItems()});
            row.proxy->perform("prepareItemForEndEdit");
        }
        std::string names, added, removed;
        auto join = [](std::string& list, const std::string& entry) { list += (list.empty() ? "" : ";") + entry; };
        for (const CBCheckRow& row : record.itemProxy) {
            // Take Red (ID 4, checked), Blue (ID 7, unchecked) and Green (ID 9, checked): names is
            // "Red;Green" and added is "4;9", while removed is "7" in a multiple edit only. An
            // undecided row enters no list, so the items keep what they had for it.
            const int state = row.isChecked();
            if (state == 1) {
                join(names, row.displayName());
                join(added, std::to_string(uniqueIDOf(row.value)));
            } else if (state == 0 && multiple_) {
                join(removed, std::to_string(uniqueIDOf(row.value)));
            }
        }
        if (!multiple_) {
            if (!items_.empty()) {
                // A single edit replaces the whole value with the checked names, and no checked
                // row stores an empty value. A multiple edit cannot do this, because items may
                // differ in the undecided rows; it adds and removes by ID instead.
                items_.back()->addUserDefinedValue(names.empty() ? Value() : Value(names), *record.field);
                items_.back()->setUDFXML(false);
            }
        } else {
            for (CBCollectible* item : items_) {
                // An item without a value has nothing to remove, and gets one made from the names
                // only if something is checked.
                CBUserDefinedValue* value = item->getUserDefinedValueForField(*record.field);
                if (!removed.empty() && value) value->removeItemsFromCheckListByIDs(removed, *item);
                if (!added.empty()) {
                    if (value)
                        value->addItemsToCheckListByIDs(added, *item);
                    else
                        item->addUserDefinedValue(Value(names), *record.field);
                }
                item->setUDFXML(false);
            }
        }
        // Ends the edit for this field: a second call would find no rows and skip it.
        // prepareItemForBeginEdit has to list them again for the next edit.
        record.itemProxy.clear();
    }
    // Waits until all records are done, so every setUDFXML call above has been made before an item
    // is loaded again.
    for (CBCollectible* item : items_) item->loadFromUDFXML();
}

}  // namespace trovex
