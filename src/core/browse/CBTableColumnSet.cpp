/*
 * Keeps column and sort presets as dictionaries in the application preferences, keyed by UUID, and
 * edits the ordered columns of one preset. Both kinds share this class and differ in the
 * preference key they are stored under. Reading goes through decode, which drops columns that the
 * given registries do not know; writing goes through saveSetInDocument, which replaces one entry
 * of the stored dictionary. Reordering, resizing or removing columns changes the object in memory
 * and reaches the preferences only when the set is saved.
 */
#include "core/browse/CBTableColumnSet.h"

#include <algorithm>

#include "core/browse/CBDefaultPresets.h"
#include "core/document/CBApplicationDelegate.h"
#include "core/document/CBDocument.h"
#include "core/model/CBString.h"
#include "core/registry/CBRegistries.h"

namespace trovex {

using platform::Value;

CBTableColumnSet CBTableColumnSet::newColumnSet() {
    CBTableColumnSet set;
    set.uuid_ = CBString::UUID();
    return set;
}

namespace {

std::optional<CBTableColumnSet> storedColumnSet(const CBDocument& document, std::string_view prefKey,
                                                std::string_view uuid, const CBRegistries& registries) {
    if (uuid.empty()) return std::nullopt;
    Value stored = document.applicationPreferenceForKey(prefKey).objectForKey(uuid);
    return CBTableColumnSet::decode(stored, &registries);
}

}  // namespace

std::optional<CBTableColumnSet> CBTableColumnSet::columnSetInDocument(const CBDocument& document, std::string_view uuid,
                                                                      const CBRegistries& registries) {
    return storedColumnSet(document, CBApplicationDelegate::preferencesColumnsSet(), uuid, registries);
}

std::optional<CBTableColumnSet> CBTableColumnSet::sortFieldSetForType(int32_t type, CBDocument& document,
                                                                      std::string_view uuid,
                                                                      const CBRegistries& registries) {
    const std::string setsKey = CBApplicationDelegate::preferencesSortFieldSet();
    const std::string currentKey = CBApplicationDelegate::preferencesCurrentSortFieldSet();
    if (auto found = storedColumnSet(document, setsKey, uuid, registries)) return found;
    // Past this point preferences may be written, so a failed lookup for another type leaves the
    // document untouched.
    if (type != 0) return std::nullopt;
    // A caller still holding an older identifier gets the default made for an earlier call.
    std::string current = document.applicationPreferenceForKey(currentKey).stringValue();
    if (auto found = storedColumnSet(document, setsKey, current, registries)) return found;
    CBTableColumnSet made = CBDefaultPresets::defaultSortFieldSet(registries);
    // The set is stored before its UUID becomes the current one, so the current preference does
    // not name a set that is still absent. The next call then finds it through currentKey instead
    // of making another default.
    made.saveSetInDocument(document, setsKey);
    document.setApplicationPreference(Value(made.UUID()), currentKey);
    return made;
}

std::vector<CBTableColumnSet> CBTableColumnSet::setsInDictionary(const Value& stored, const CBRegistries* registries) {
    std::vector<CBTableColumnSet> sets;
    if (!stored.isDictionary()) return sets;
    // A set's UUID comes from its archive, not from the dictionary key beside it, and an entry
    // that does not decode is left out.
    for (const auto& [uuid, archive] : stored.dictionary())
        if (auto set = decode(archive, registries)) sets.push_back(std::move(*set));
    return sets;
}

void CBTableColumnSet::saveSetInDocument(CBDocument& document) const {
    saveSetInDocument(document, CBApplicationDelegate::preferencesColumnsSet());
}

void CBTableColumnSet::saveSetInDocument(CBDocument& document, std::string_view prefKey) const {
    Value stored = document.applicationPreferenceForKey(prefKey);
    // The whole dictionary is written back, so the other sets have to be carried over. They stay
    // in archived form, so columns the registries do not know are not lost from them.
    Value::Dictionary sets = stored.isDictionary() ? stored.dictionary() : Value::Dictionary{};
    sets[uuid_] = encode();
    document.setApplicationPreference(Value(std::move(sets)), prefKey);
}

CBTableColumnSet CBTableColumnSet::copy() const {
    CBTableColumnSet set = newColumnSet();
    set.columnSetType_ = columnSetType_;
    // Going through column.copy() means the new set starts with widths of 0. Its fresh UUID lets
    // it be stored beside the original instead of replacing it.
    for (const CBTableColumn& column : columns_) set.columns_.push_back(column.copy());
    set.columnSetName_ = columnSetName_.value_or("") + " copy";
    set.buildColumns();
    return set;
}

void CBTableColumnSet::updateColumnsSize(const std::vector<std::pair<std::string, double>>& shownWidths) {
    for (const auto& [identifier, width] : shownWidths)
        for (CBTableColumn& column : columns_)
            if (column.columnKey() == identifier) column.setWidth(width);
}

// No column is lost: unknown keys are ignored, and columns not named follow in their old order.
// Columns A, B, C, D with keys C, A become C, A, B, D. The taken flags keep a repeated key from
// adding a column twice.
void CBTableColumnSet::updateOrderWithArray(const std::vector<std::string>& keys) {
    std::vector<CBTableColumn> ordered;
    std::vector<bool> taken(columns_.size(), false);
    for (const std::string& key : keys) {
        for (size_t i = 0; i < columns_.size(); ++i) {
            if (taken[i] || columns_[i].columnKey() != key) continue;
            ordered.push_back(columns_[i]);
            taken[i] = true;
        }
    }
    for (size_t i = 0; i < columns_.size(); ++i)
        if (!taken[i]) ordered.push_back(columns_[i]);
    columns_ = std::move(ordered);
}

// The pointer leads into columns_, so adding, removing or reordering columns can make it invalid.
CBTableColumn* CBTableColumnSet::tableColumnForKey(std::string_view key) {
    auto it =
        std::find_if(columns_.begin(), columns_.end(), [&](const CBTableColumn& c) { return c.columnKey() == key; });
    return it == columns_.end() ? nullptr : &*it;
}

const CBTableColumn* CBTableColumnSet::tableColumnForKey(std::string_view key) const {
    return const_cast<CBTableColumnSet*>(this)->tableColumnForKey(key);
}

void CBTableColumnSet::removeColumnForKey(std::string_view key) {
    if (CBTableColumn* column = tableColumnForKey(key)) columns_.erase(columns_.begin() + (column - columns_.data()));
}

std::string CBTableColumnSet::description() const {
    std::string out = "CBTableColumnSet - " + columnSetName_.value_or("") + "\n";
    for (const CBTableColumn& column : columns_) out += column.description() + "\n";
    return out;
}

Value CBTableColumnSet::encode() const {
    Value::Array columns;
    for (const CBTableColumn& column : columns_) columns.push_back(column.encode());
    Value::Dictionary stored{{"UUID", Value(uuid_)},
                             {"shouldShowStatusIndicator", Value(shouldShowStatusIndicator_)},
                             {"columnSetType", Value(columnSetType_)},
                             {"columns", Value(std::move(columns))}};
    // A set without a name stores no entry, so decode gives nullopt again rather than an empty
    // name.
    if (columnSetName_) stored["columnSetName"] = Value(*columnSetName_);
    return Value(std::move(stored));
}

std::optional<CBTableColumnSet> CBTableColumnSet::decode(const Value& stored, const CBRegistries* registries) {
    if (!stored.isDictionary() || !stored.objectForKey("columns").isArray()) return std::nullopt;
    CBTableColumnSet set;
    if (Value name = stored.objectForKey("columnSetName"); name.isString()) set.columnSetName_ = name.string();
    set.uuid_ = stored.objectForKey("UUID").stringValue();
    for (const Value& archived : stored.objectForKey("columns").array()) {
        std::optional<CBTableColumn> column = CBTableColumn::decode(archived);
        if (!column) continue;
        // Without registries this test is skipped and unknown keys are kept. A set whose columns
        // are all unknown still decodes, with no columns, and saving a set after such a drop
        // stores it without the dropped ones.
        if (registries && CBTableColumnMetadataIsNull(registries->tableColumnMetadataForKey(column->columnKey())))
            continue;
        set.columns_.push_back(std::move(*column));
    }
    set.shouldShowStatusIndicator_ = stored.objectForKey("shouldShowStatusIndicator").boolValue();
    set.columnSetType_ = static_cast<int32_t>(stored.objectForKey("columnSetType").integerValue());
    set.buildColumns();
    return set;
}

}  // namespace trovex
