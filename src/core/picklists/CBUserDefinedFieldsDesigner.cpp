/*
 * Edits user-defined fields on copies and writes them to the database in one undoable step.
 * loadDefinitions fills the list of copies; the row methods then change it, and reload restores
 * its order and numbering after fields are added, removed or moved. okClicked sorts the changes
 * with classify, asks when data could be lost, and calls saveUserDefinedFields, which runs
 * applyDesign and then saves. When either fails, the undo stack, the presets and the copies go
 * back to what they were before the apply. Row numbers count only the visible definitions, so they
 * are not positions in userDefinedFields_.
 */
#include "core/picklists/CBUserDefinedFieldsDesigner.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>

#include "core/document/CBApplication.h"
#include "core/document/CBApplicationDelegate.h"
#include "core/document/CBDocument.h"
#include "core/model/CBCollectible.h"
#include "core/model/CBTypedValues.h"
#include "core/model/transformers/CBNumberDecimalTransformer.h"
#include "core/support/CBDebugger.h"
#include "core/support/CBMessageService.h"
#include "platform/UndoManager.h"
#include "platform/UserDefaults.h"

namespace trovex {

using platform::Value;

namespace {

constexpr int32_t kLastTableViewType = 9;

// Separators plus one, so "1;4" counts 2, and an empty list counts 1 just as "1" does.
size_t entryCount(const std::string& types) {
    return static_cast<size_t>(std::count(types.begin(), types.end(), ';')) + 1;
}

bool preferenceSet(CBDocument& document, const std::string& key) {
    return document.applicationPreferenceForKey(key).boolValue();
}

// The stored presets a field removal rewrites: kept so that an apply whose save fails can put them back.
std::vector<std::string> presetKeys() {
    std::vector<std::string> keys{CBApplicationDelegate::preferencesColumnsSet(),
                                  CBApplicationDelegate::preferencesSortFieldSet(),
                                  CBApplicationDelegate::preferencesFolderGroupSets()};
    // Adds one folder-group key for each table-view type, ending in "_1" to "_9", to the three
    // general keys.
    for (int32_t type = 1; type <= kLastTableViewType; ++type)
        keys.push_back(CBApplicationDelegate::preferencesFolderGroupSets() + "_" + std::to_string(type));
    return keys;
}

}  // namespace

CBUserDefinedFieldsDesigner::CBUserDefinedFieldsDesigner(CBDocument& document) : document_(document) {}

CBApplicationDelegate& CBUserDefinedFieldsDesigner::delegate() const { return *document_.application().delegate(); }

// Fields on more table-view types come first, so "1;2" precedes "1". Two single-type lists order
// by type number, "1" before "2". Whatever is still equal orders by index, which also decides
// between longer lists of the same length, such as "1;2" and "1;3".
bool CBUserDefinedFieldsDesigner::ordersBefore(const std::string& typesA, int64_t indexA, const std::string& typesB,
                                               int64_t indexB) {
    size_t countA = entryCount(typesA), countB = entryCount(typesB);
    if (countA != countB) return countA > countB;
    if (countA == 1) {
        int64_t a = platform::integerFromText(typesA), b = platform::integerFromText(typesB);
        if (a != b) return a < b;
    }
    return indexA < indexB;
}

void CBUserDefinedFieldsDesigner::loadDefinitions() {
    userDefinedFields_.clear();
    // A copy of the list is sorted, which leaves the delegate's own order alone.
    std::vector<std::shared_ptr<CBUserDefinedField>> fields = delegate().userDefinedFields().fields();
    std::stable_sort(fields.begin(), fields.end(), [](const auto& a, const auto& b) {
        return ordersBefore(a->tableViewTypes(), a->fieldIndex(), b->tableViewTypes(), b->fieldIndex());
    });
    for (size_t i = 0; i < fields.size(); ++i)
        userDefinedFields_.push_back(Definition::fromField(fields[i], static_cast<int64_t>(i)));
    reload();
}

// The new positions become the tie-breakers of the next sort, so a caller can move a definition by
// changing its index first. A removed definition with index -1 sorts ahead of its equals and then
// gets an ordinary position like the rest.
void CBUserDefinedFieldsDesigner::reload() {
    std::stable_sort(userDefinedFields_.begin(), userDefinedFields_.end(), [](const auto& a, const auto& b) {
        return ordersBefore(a->tableViewTypes, a->fieldIndex, b->tableViewTypes, b->fieldIndex);
    });
    for (size_t i = 0; i < userDefinedFields_.size(); ++i) userDefinedFields_[i]->fieldIndex = static_cast<int64_t>(i);
}

std::vector<CBUserDefinedFieldsDesigner::DefinitionPtr> CBUserDefinedFieldsDesigner::rows() const {
    std::vector<DefinitionPtr> out;
    // Only a list of exactly "1" is shown. With the lists "1;2", "1" and "1", row 0 is the second
    // definition.
    for (const DefinitionPtr& d : userDefinedFields_)
        if (!d->deleted && d->tableViewTypes == "1") out.push_back(d);
    return out;
}

CBUserDefinedFieldsDesigner::DefinitionPtr CBUserDefinedFieldsDesigner::definitionAtRow(int64_t row) const {
    std::vector<DefinitionPtr> all = rows();
    return row >= 0 && row < static_cast<int64_t>(all.size()) ? all[static_cast<size_t>(row)] : nullptr;
}

// Compares pointers, not names, so two fields both called "New Field" are told apart. Gives -1 for
// a definition that is removed or not shown.
int64_t CBUserDefinedFieldsDesigner::rowOfDefinition(const DefinitionPtr& definition) const {
    std::vector<DefinitionPtr> all = rows();
    auto it = std::find(all.begin(), all.end(), definition);
    return it == all.end() ? -1 : it - all.begin();
}

// A column other than the two named ones is taken as the default. For a date, editing gives the
// stored "05-03-2024" and display gives the full date; for a checkbox, "1" and "yes".
std::string CBUserDefinedFieldsDesigner::cellValue(int64_t row, const std::string& column, bool editing) const {
    DefinitionPtr d = definitionAtRow(row);
    if (!d) return {};
    if (column == "fieldName") return d->fieldName;
    if (column == "fieldTypeString") return d->fieldTypeString();
    // A decimal is edited as it is shown, in the person's form.
    return editing && d->fieldType != 3 ? d->defaultValue : d->defaultStringValue();
}

bool CBUserDefinedFieldsDesigner::askCheckbox(const std::string& title, const std::string& message,
                                              const std::string& preference) const {
    CBCheckboxAnswer answer =
        CBMessageService::shared().runCheckboxMessage({.title = title,
                                                       .message = message,
                                                       .checkboxTitle = "Do not show this message again",
                                                       .checkboxState = false,
                                                       .yesTitle = {},
                                                       .noTitle = {}});
    // Stored the other way round: a ticked box saves false, which preferenceSet later reads as "do
    // not ask". It is saved whatever the answer, so ticking the box and then declining also
    // silences the question.
    document_.setApplicationPreference(Value(!answer.checked), preference);
    return answer.returnCode == 1;
}

// Gives the text to store, an empty one for a blank entry, or nullopt after telling the person why
// the entry was refused. Callers must keep empty and nullopt apart: the first clears the default,
// the second means there is no usable number.
std::optional<std::string> CBUserDefinedFieldsDesigner::storedNumberDefault(const Definition& definition,
                                                                            const std::string& typed) const {
    // Typed the person's way ("1,5" where the decimal point is a comma, "1.500" for 1500 in Germany), read as the
    // edit window's box reads it; kept in the stored form every new item reads it in ("1.5", "1500"), whatever the
    // locale.
    const bool whole = definition.fieldType == 2;
    const CBTypedValues::Reading reading =
        CBTypedValues::read(whole ? CBTypedValues::Kind::Whole : CBTypedValues::Kind::Decimal, typed);
    if (reading.state == CBTypedValues::Reading::State::Blank) return std::string();
    std::optional<std::string> stored;
    if (reading.accepted())
        stored = whole ? std::to_string(reading.value.integerValue())
                       : CBNumberDecimalTransformer::numberToInternalString(reading.value);
    if (stored && !stored->empty()) return stored;
    CBAlert refused;
    refused.message = "The default value cannot be used.";
    refused.informativeText =
        definition.fieldName + ": " + (reading.refused() ? reading.reason : "\"" + typed + "\" is not a number.");
    refused.style = CBAlertStyle::Warning;
    refused.buttons = {"OK"};
    (void)CBMessageService::shared().runAlert(refused);
    return std::nullopt;
}

// Returns false when the row does not exist, a number is refused or the type warning is declined;
// the name, default or type then keeps its earlier value.
bool CBUserDefinedFieldsDesigner::commitCell(int64_t row, const std::string& column, const std::string& value) {
    DefinitionPtr d = definitionAtRow(row);
    if (!d) return false;
    d->modified = true;
    if (column == "fieldName") {
        d->changeFieldName(value);
    } else if (column == "defaultStringValue") {
        if (d->fieldType == 2 || d->fieldType == 3) {
            std::optional<std::string> stored = storedNumberDefault(*d, value);
            if (!stored) return false;
            d->defaultValue = *stored;
        } else if (d->fieldType != 4) {
            // Text and date defaults are taken as given, without a check.
            d->defaultValue = value;
        } else if (int64_t checked = platform::integerFromText(value); checked == 0) {
            d->defaultValue = "0";
        } else if (checked == 1) {
            d->defaultValue = "1";
        }
    } else if (column == "fieldTypeString") {
        int32_t to = CBUserDefinedField::fieldTypeFromFullString(value);
        // A field added in this session has no stored values to lose, so its type changes without
        // a question.
        if (!d->added && preferenceSet(document_, "kPreferencesShowUDFChangeFieldTypeWarning") &&
            CBUserDefinedField::shouldWarnForChangeFieldType(d->fieldType, to)) {
            std::string message = "Changing the Field Type from " + d->fieldTypeString() + " to " + value +
                                  " could cause data loss. Continue?";
            if (!askCheckbox("Change Field Type", message, "kPreferencesShowUDFChangeFieldTypeWarning")) return false;
        }
        // The old type must be read before the change, because keepDefaultReadable needs it to
        // know how the default was written.
        const int32_t from = d->fieldType;
        d->changeFieldTypeFromString(value);
        keepDefaultReadable(*d, from);
    }
    return true;
}

// Called after the type has changed, and acts only when the new type is whole or decimal. From
// decimal to whole, "2.0" becomes "2" while "1.5" is cleared. From whole to decimal nothing needs
// converting, since "1500" is already a valid stored decimal.
void CBUserDefinedFieldsDesigner::keepDefaultReadable(Definition& definition, int32_t fromType) const {
    const bool toWhole = definition.fieldType == 2, toDecimal = definition.fieldType == 3;
    if ((!toWhole && !toDecimal) || definition.defaultValue.empty() || fromType == definition.fieldType) return;
    // A decimal default is kept in the stored form ("1.5"), whatever the locale: a whole number only when it is one.
    if (fromType == 3 || fromType == 2) {
        if (toDecimal) return;
        double number = 0;
        const std::string& kept = definition.defaultValue;
        const auto [end, failed] = std::from_chars(kept.data(), kept.data() + kept.size(), number);
        // The whole text must be consumed, so trailing characters disqualify it. The bound lies
        // below 2^53 (about 9.007e15), where a double still holds every whole number exactly, so
        // the cast loses nothing.
        if (failed == std::errc() && end == kept.data() + kept.size() && std::isfinite(number) &&
            number == std::trunc(number) && std::fabs(number) < 9.0e15) {
            definition.defaultValue = std::to_string(static_cast<int64_t>(number));
            return;
        }
        definition.defaultValue.clear();
        CBAlert refused;
        refused.message = "The default value cannot be used.";
        refused.informativeText = definition.fieldName + ": \"" + kept + "\" is not a whole number.";
        refused.style = CBAlertStyle::Warning;
        refused.buttons = {"OK"};
        (void)CBMessageService::shared().runAlert(refused);
        return;
    }
    // Any other default was typed as text, the person's way: read as the number box reads it, or refused (with the
    // field named) and cleared, never kept for new items to take its leading digits.
    std::optional<std::string> stored = storedNumberDefault(definition, definition.defaultValue);
    definition.defaultValue = stored ? *stored : std::string();
}

// Without a date the default becomes empty; day 5, month 3, year 2024 is stored as "05-03-2024".
void CBUserDefinedFieldsDesigner::setDateDefault(int64_t row, const std::optional<Definition::DayMonthYear>& date) {
    DefinitionPtr d = definitionAtRow(row);
    if (!d) return;
    d->defaultValue.clear();
    if (date) d->defaultValue = Definition::dateDefault(date->day, date->month, date->year);
}

int64_t CBUserDefinedFieldsDesigner::addField(int32_t fieldType, int64_t selectedRow) {
    auto d = std::make_shared<Definition>(fieldType);
    // The highest index so far plus one, so reload places the new field last among its equals.
    // With definitions 0 to 2 it gets 3.
    d->fieldIndex = static_cast<int64_t>(userDefinedFields_.size());
    DefinitionPtr selected = definitionAtRow(selectedRow);
    d->tableViewTypes = selected ? selected->tableViewTypes : "1";
    d->fieldName = "New Field";
    d->added = true;
    userDefinedFields_.push_back(d);
    reload();
    return rowOfDefinition(d);
}

// Marks the definition but leaves it in the list, since the stored field is deleted only by
// applyDesign. Clearing added keeps a field that was never stored from being created then; having
// no stored field, it is not classified as removed either. Only fields not added in this session
// bring up the warning.
bool CBUserDefinedFieldsDesigner::removeField(int64_t row) {
    DefinitionPtr d = definitionAtRow(row);
    bool remove = d != nullptr;
    if (d && !d->added && preferenceSet(document_, "kPreferencesShowUDFDeleteWarning"))
        remove = askCheckbox("Delete Field", "Deleting a field could cause data loss. Continue?",
                             "kPreferencesShowUDFDeleteWarning");
    if (remove) {
        d->deleted = true;
        d->added = false;
        d->fieldIndex = -1;
    }
    reload();
    return remove;
}

int64_t CBUserDefinedFieldsDesigner::moveFieldUp(int64_t row) {
    DefinitionPtr d = definitionAtRow(row), neighbour = definitionAtRow(row - 1);
    if (!d || !neighbour) return row;
    // Both rows have the list "1", so the index alone decides their order and swapping the two
    // indexes swaps the rows. Hidden definitions between them keep their places.
    std::swap(d->fieldIndex, neighbour->fieldIndex);
    reload();
    return rowOfDefinition(d);
}

// Mirrors moveFieldUp; the last row has no neighbour below and stays where it is.
int64_t CBUserDefinedFieldsDesigner::moveFieldDown(int64_t row) {
    DefinitionPtr d = definitionAtRow(row), neighbour = definitionAtRow(row + 1);
    if (!d || !neighbour) return row;
    std::swap(d->fieldIndex, neighbour->fieldIndex);
    reload();
    return rowOfDefinition(d);
}

// childIndex is the gap to drop into, from 0 to the number of rows, counted while the moved row is
// still in place. With rows A, B, C, dropping row 0 at 2 puts A before C, giving B, A, C and the
// result 1. A bad row or gap gives -1.
int64_t CBUserDefinedFieldsDesigner::dropRow(int64_t row, int64_t childIndex) {
    std::vector<DefinitionPtr> shown = rows();
    DefinitionPtr moved = definitionAtRow(row);
    if (!moved || childIndex < 0 || childIndex > static_cast<int64_t>(shown.size())) return -1;
    DefinitionPtr before =
        childIndex < static_cast<int64_t>(shown.size()) ? shown[static_cast<size_t>(childIndex)] : nullptr;
    if (before != moved) {
        userDefinedFields_.erase(std::find(userDefinedFields_.begin(), userDefinedFields_.end(), moved));
        // Looked up after the erase, which invalidates earlier iterators. A drop below the last
        // row goes to the end of the full list, and reload then sorts it back behind the other "1"
        // definitions.
        auto at =
            before ? std::find(userDefinedFields_.begin(), userDefinedFields_.end(), before) : userDefinedFields_.end();
        userDefinedFields_.insert(at, moved);
    }
    moved->modified = true;
    // The indexes must follow the new order before reload, which sorts by them and would otherwise
    // undo the move.
    for (size_t i = 0; i < userDefinedFields_.size(); ++i) userDefinedFields_[i]->fieldIndex = static_cast<int64_t>(i);
    reload();
    return rowOfDefinition(moved);
}

bool CBUserDefinedFieldsDesigner::hasChanges() const {
    return std::any_of(userDefinedFields_.begin(), userDefinedFields_.end(),
                       [](const DefinitionPtr& d) { return d->modified || d->deleted || d->added; });
}

bool CBUserDefinedFieldsDesigner::shouldCancel() const {
    if (!hasChanges()) return true;
    CBAlert question;
    question.message = "Discard field changes?";
    question.informativeText = "You have made changes to the fields. Cancelling will lose these changes. Continue?";
    question.buttons = {"No", "Yes"};
    question.closeAnswer = 0;
    question.sheet = true;
    // The buttons are "No" and "Yes", so 1 means discard; closing the question counts as 0 and
    // keeps the designer open.
    return CBMessageService::shared().runAlert(question) == 1;
}

std::string CBUserDefinedFieldsDesigner::tabTitle() const {
    std::string title = platform::UserDefaults::standard().stringForKey("kPreferencesUDFHeaderTitle").value_or("");
    return title.empty() ? "User Defined" : title;
}

std::string CBUserDefinedFieldsDesigner::previewTitle() const { return "Preview of \"" + tabTitle() + "\" tab"; }

// Compares the copies with the stored fields, so it must run before applyDesign writes to them.
// One definition can be both retyped and relisted. A removed one counts only while the delegate
// still finds its field, and added ones are left out because no item holds values for them yet.
CBUserDefinedFieldsDesigner::Classification CBUserDefinedFieldsDesigner::classify() const {
    Classification c;
    for (const DefinitionPtr& d : userDefinedFields_) {
        if (d->deleted) {
            if (d->field && delegate().findUserDefinedFieldByMetaKey(d->field->metaKey())) c.removed.push_back(d);
            continue;
        }
        if (d->added || !d->field) continue;
        if (d->fieldType != d->field->fieldType()) c.retyped.push_back(d);
        if (d->hasTableViewTypeChanges()) c.relisted.push_back(d);
        if (d->field->fieldName() != d->fieldName) c.nameChanged = true;
    }
    return c;
}

bool CBUserDefinedFieldsDesigner::okClicked(const Save& save) {
    Classification c = classify();
    // A new name alone does not ask, as no values are lost by it, though applyDesign still
    // rewrites the items for it.
    if (!c.removed.empty() || !c.retyped.empty() || !c.relisted.empty()) {
        CBAlert question;
        question.message = "Changes found";
        question.informativeText = "You have made changes to fields that could result in data loss. Continue?";
        question.buttons = {"Yes", "No"};
        question.sheet = true;
        // Here "Yes" is the first button, so 0 means continue, unlike the question in
        // shouldCancel.
        if (CBMessageService::shared().runAlert(question) != 0) return false;
    }
    std::string reason;
    if (saveUserDefinedFields(save, &reason)) return true;
    CBAlert failed;
    failed.message = "The field changes could not be saved.";
    failed.informativeText = reason;
    failed.style = CBAlertStyle::Warning;
    CBMessageService::shared().runAlert(failed);
    return false;
}

// Can return false halfway with part of the design already written; saveUserDefinedFields takes
// that back. The order matters: item values are converted while the fields still have their old
// types and lists, then the fields change, and last the items are written again.
bool CBUserDefinedFieldsDesigner::applyDesign() {
    CBApplicationDelegate& fields = delegate();
    platform::ManagedObjectContext& context = *document_.managedObjectContext();
    // Must come before the loop below, which copies the new names into the fields and would hide a
    // rename.
    Classification c = classify();
    reload();
    int64_t index = 0;
    for (const DefinitionPtr& d : userDefinedFields_) {
        if (d->deleted) continue;
        if (d->added) {
            std::optional<std::string> key = CBUserDefinedField::generateMetaKey(context);
            // Without a key the field cannot be created, and the whole apply fails.
            if (!key) return false;
            d->metaKey = *key;
            d->field = fields.userDefinedFields().addUserDefinedField(*key, d->fieldName, d->fieldType,
                                                                      d->tableViewTypes, index, context);
            if (!d->field) return false;
            d->field->setDefaultValue(d->defaultValue);
        } else if (d->field) {
            // Counts only the definitions that stay: with three stored fields and the middle one
            // removed, the others get 0 and 1.
            d->field->setFieldIndex(index);
            d->field->setFieldName(d->fieldName);
            d->field->setDefaultValue(d->defaultValue);
        }
        ++index;
    }
    bool itemsChange = !c.removed.empty() || !c.retyped.empty() || !c.relisted.empty() || c.nameChanged;
    std::vector<platform::ManagedObjectPtr> items;
    // Reading every item is costly, so it is skipped when fields were only added, reordered or
    // given new defaults.
    if (itemsChange) {
        items = document_.allRootObjects();
        std::vector<std::shared_ptr<CBUserDefinedField>> removedFields;
        for (const DefinitionPtr& d : c.removed) removedFields.push_back(d->field);
        for (const platform::ManagedObjectPtr& object : items) {
            auto* item = dynamic_cast<CBCollectible*>(object.get());
            if (!item) continue;
            // Runs while the removed fields still exist; they are deleted only after every item
            // has dropped their values.
            if (!removedFields.empty()) item->removeUserDefinedValuesFromFieldList(removedFields);
            for (const DefinitionPtr& d : c.relisted) item->changeTableViewType(d->tableViewTypes, d->field->metaKey());
            // The field still has its old type here, so the value is read in its old form.
            for (const DefinitionPtr& d : c.retyped) item->changeFieldType(d->fieldType, d->field->metaKey());
        }
    }
    for (const DefinitionPtr& d : c.removed) {
        platform::StoreError error;
        if (!fields.removeUserDefinedField(d->field, &error)) return false;
        context.deleteObject(*d->field);
        // The loop runs over c.removed, which holds its own pointers, so erasing here neither
        // disturbs it nor frees d early.
        userDefinedFields_.erase(std::find(userDefinedFields_.begin(), userDefinedFields_.end(), d));
    }
    for (const DefinitionPtr& d : c.retyped)
        if (!d->field->changeFieldType(d->fieldType)) return false;
    for (const DefinitionPtr& d : c.relisted) d->field->changeTableViewType(d->tableViewTypes);
    // A second pass, because the items have to be written from the fields as they are after the
    // changes above.
    for (const platform::ManagedObjectPtr& object : items) {
        if (auto* item = dynamic_cast<CBCollectible*>(object.get())) {
            // Written again in the fields' new names, types and lists, and searchable by them.
            item->setUDFXML(false);
            item->updateSearchField();
        }
    }
    return true;
}

bool CBUserDefinedFieldsDesigner::saveUserDefinedFields(const Save& save, std::string* reason) {
    std::map<std::string, Value> presets;
    for (const std::string& key : presetKeys()) presets[key] = document_.applicationPreferenceForKey(key);
    // Copies of the contents as well as of the list: applyDesign sets keys and fields inside the
    // definitions and erases the removed ones from the list.
    std::vector<Definition> definitions;
    for (const DefinitionPtr& d : userDefinedFields_) definitions.push_back(*d);
    std::vector<DefinitionPtr> listed = userDefinedFields_;

    platform::UndoManager& undo = document_.undoManager();
    // The apply is one step of its own, recorded even where registration is off.
    int enabled = 0;
    // Counts how many calls it took to turn registration on, so that the end of the method can
    // turn it off equally often.
    for (; !undo.isUndoRegistrationEnabled(); ++enabled) undo.enableUndoRegistration();
    // Marks the height of the undo stack before the apply; on failure only steps above it are
    // undone, and earlier work stays.
    size_t depth = undo.undoCount();
    undo.beginUndoGrouping();
    bool applied = applyDesign();
    undo.endUndoGrouping();
    std::string why = applied ? std::string() : std::string("The fields could not be read from the database.");
    bool saved = applied;
    if (saved) {
        // A save function from the caller takes the place of the context's own save and may fill
        // in the reason for a failure.
        if (save) {
            saved = save(&why);
        } else {
            platform::StoreError error;
            saved = document_.managedObjectContext()->save(&error);
            why = error.message;
        }
    }
    // Each undone step is also dropped from the redo stack, so the failed apply cannot be brought
    // back by Redo. The presets are put back separately from the copies taken at the start.
    if (!saved) {
        CB_DEBUG("Save error: " + why);
        while (undo.undoCount() > depth && undo.undo()) undo.popRedo();
        for (const auto& [key, value] : presets) document_.setApplicationPreference(value, key);
        userDefinedFields_ = listed;
        // Writes the old contents into the same objects, so pointers to definitions held elsewhere
        // stay valid and the person's edits are still there for another try.
        for (size_t i = 0; i < listed.size(); ++i) *listed[i] = definitions[i];
        (void)delegate().loadUserDefinedFields();
        if (reason) *reason = why;
    }
    // Reached after success and failure alike, so the caller finds undo registration as it was.
    for (; enabled > 0; --enabled) undo.disableUndoRegistration();
    return saved;
}

}  // namespace trovex
