/*
 * Keeps a set of field presets in memory while a dialog edits them. The constructor reads them
 * from the application preferences, and folder groupings are turned into column sets so that one
 * set of editing code serves all three kinds. The fields of the current preset live in a separate
 * working list, with newly picked sort directions beside it, and go back into the preset only
 * through storeSelectedSet. Switching presets runs that step before the next preset is loaded, so
 * edits to several presets add up. ok() runs it once more, then encodes the presets and writes
 * them along with the UUID of the chosen one.
 */
#include "core/browse/CBFieldSelectionModel.h"

#include <algorithm>
#include <cmath>

#include "core/browse/CBDefaultPresets.h"
#include "core/browse/CBFolderGroupSet.h"
#include "core/document/CBDocument.h"
#include "core/model/CBString.h"
#include "core/model/CBUserDefinedField.h"
#include "core/registry/CBRegistries.h"
#include "platform/Text.h"

namespace trovex {

using platform::Value;

namespace {

bool isFieldSelectionUserDefinedKey(const std::string& key) {
    return key.find(CBUserDefinedField::kMetaKeyMarker) != std::string::npos;
}

}  // namespace

// Expects application preferences that can be read and written, since folder presets are already
// written back here. It leaves no preset current, so awake() has to run before fields can be
// edited.
CBFieldSelectionModel::CBFieldSelectionModel(CBDocument& document, const CBRegistries& registries, int32_t type,
                                             std::optional<std::string> postfix)
    : document_(document), registries_(registries), fieldSetType_(type) {
    static const char* const kSetKeys[] = {"kPreferencesColumnsSet", "kPreferencesSortFieldSet",
                                           "kPreferencesFolderGroupSets"};
    static const char* const kChosenKeys[] = {"kPreferencesCurrentColumnSet", "kPreferencesCurrentSortFieldSet",
                                              "kPreferencesCurrentFolderSet"};
    // A type other than 1 or 2 counts as 0, which keeps the index inside the two key tables.
    const size_t kind = type == 1 ? 1 : type == 2 ? 2 : 0;
    if (postfix) {
        fieldSetPrefKey_ = std::string(kSetKeys[kind]) + "_" + *postfix;
        selectedSetPrefKey_ = std::string(kChosenKeys[kind]) + "_" + *postfix;
        // Folder presets keep table type 1 whatever the postfix says. For the other kinds a
        // postfix "3" gives table type 3, which later decides the fields on offer.
        if (kind != 2) tableViewType_ = static_cast<int32_t>(platform::integerFromText(*postfix));
    } else if (kind == 2) {
        fieldSetPrefKey_ = kSetKeys[kind];
        selectedSetPrefKey_ = std::string(kChosenKeys[kind]) + "_0";
    } else {
        fieldSetPrefKey_ = std::string(kSetKeys[kind]) + "_1";
        selectedSetPrefKey_ = std::string(kChosenKeys[kind]) + "_1";
    }

    Value stored = document_.applicationPreferenceForKey(fieldSetPrefKey_);
    if (kind != 2) {
        fieldSets_ = CBTableColumnSet::setsInDictionary(stored, &registries_);
        if (fieldSets_.empty()) {
            // The main list's presets start from the fields a new collection shows.
            CBTableColumnSet made = tableViewType_ != 1 ? CBTableColumnSet::newColumnSet()
                                    : kind == 0         ? CBDefaultPresets::defaultColumnSet(registries_)
                                                        : CBDefaultPresets::defaultSortFieldSet(registries_);
            made.setColumnSetType(tableViewType_);
            made.setColumnSetName("Default");
            fieldSets_.push_back(std::move(made));
        }
    } else if (auto groupSets = CBFolderGroupSet::setsInArray(stored, &registries_)) {
        for (const CBFolderGroupSet& groupSet : *groupSets) {
            CBTableColumnSet set;
            set.setColumnSetType(tableViewType_);
            set.setColumnSetName(groupSet.folderSetName());
            // The UUID has to survive the conversion, because the stored choice is matched by UUID
            // and ok() writes it back into the grouping.
            set.setUUID(groupSet.UUID());
            for (const CBFolderGroup& group : groupSet.selectedFolders())
                set.columns().push_back(CBTableColumn::tableColumnWithKey(group.folderKey, true, true));
            fieldSets_.push_back(std::move(set));
        }
        document_.setApplicationPreference(CBFolderGroupSet::encodeArray(*groupSets), fieldSetPrefKey_);
    }
    // Without any grouping the fields moved to the right would belong to no preset and OK would keep none:
    // the first grouping is made here, and stored only by OK.
    if (kind == 2 && fieldSets_.empty()) {
        CBTableColumnSet made = CBTableColumnSet::newColumnSet();
        made.setColumnSetType(tableViewType_);
        made.setColumnSetName("Default");
        fieldSets_.push_back(std::move(made));
    }
    // Names that differ only in case keep the order in which they were read. Sorting happens only
    // here, before any index is handed out; presets added later stay at the end until the model is
    // built again.
    std::stable_sort(fieldSets_.begin(), fieldSets_.end(), [](const CBTableColumnSet& a, const CBTableColumnSet& b) {
        return platform::Text::toLower(a.columnSetName().value_or("")) <
               platform::Text::toLower(b.columnSetName().value_or(""));
    });
    selectFieldSet(-1);  // the base title
}

void CBFieldSelectionModel::awake() {
    int64_t chosen = getStoredSelectedSetIdx();
    // Covers a first use as well as a stored UUID whose preset no longer exists.
    if (chosen < 0 && !fieldSets_.empty()) chosen = 0;
    selectFieldSet(chosen);
    // Needed even though selectFieldSet fills the list itself: without any preset that call
    // changes nothing, and the available fields would stay empty.
    showAvailableFields();
}

int64_t CBFieldSelectionModel::getStoredSelectedSetIdx() const {
    std::string chosen = document_.applicationPreferenceForKey(selectedSetPrefKey_).stringValue();
    for (size_t i = 0; i < fieldSets_.size(); ++i)
        if (fieldSets_[i].UUID() == chosen) return static_cast<int64_t>(i);
    return -1;
}

void CBFieldSelectionModel::selectFieldSet(int64_t index) {
    std::string title = fieldSetType_ == 1   ? "Select Sort Fields"
                        : fieldSetType_ == 2 ? "Select Folder Fields"
                                             : "Select Column Fields";
    // Asking for the current preset again skips the reload, so unsaved moves in the working list
    // are kept and only the title is rebuilt.
    if (index >= 0 && index < numberOfItems() && index != currentSetIdx_) {
        // Must come before the clearing below and before the index changes, as it reads the
        // working list, the picked directions and the old index.
        storeSelectedSet();
        chosenDirections_.clear();
        selectedFieldsArray_.clear();
        for (const CBTableColumn& column : fieldSets_[static_cast<size_t>(index)].columns())
            selectedFieldsArray_.push_back(column.columnKey());
        currentSetIdx_ = index;
        // The available list depends on the selected one, so it is rebuilt only after the new
        // fields are in place.
        showAvailableFields();
    }
    if (const CBTableColumnSet* set = selectedFieldSet()) title += " - " + set->columnSetName().value_or("");
    windowTitle_ = title;
}

const CBTableColumnSet* CBFieldSelectionModel::selectedFieldSet() const {
    if (currentSetIdx_ < 0 || currentSetIdx_ >= numberOfItems()) return nullptr;
    return &fieldSets_[static_cast<size_t>(currentSetIdx_)];
}

// The cast is sound because the preset belongs to this non-const object. The pointer goes into the
// vector, so adding or erasing a preset can invalidate it; fetch it again afterwards.
CBTableColumnSet* CBFieldSelectionModel::currentSet() { return const_cast<CBTableColumnSet*>(selectedFieldSet()); }

std::string CBFieldSelectionModel::displayNameForKey(const std::string& key) const {
    CBFieldNameMetadata field = registries_.fieldNameMetadataForColumnKey(key);
    CBTableColumnMetadata column = registries_.tableColumnMetadataForKey(key);
    if (!CBFieldNameMetadataIsNull(field) && field.fieldName) return column.prefix.value_or("") + *field.fieldName;
    if (isFieldSelectionUserDefinedKey(key)) return column.columnHeader.value_or(key);
    return key;
}

void CBFieldSelectionModel::showAvailableFields() {
    std::vector<std::string> keys =
        fieldSetType_ == 2 ? registries_.availableFolders() : registries_.availableColumnsForTableType(tableViewType_);
    std::erase_if(keys, [&](const std::string& key) {
        return std::find(selectedFieldsArray_.begin(), selectedFieldsArray_.end(), key) != selectedFieldsArray_.end();
    });
    const CBUserDefinedFieldResolver* resolver = registries_.userDefinedFieldResolver();
    std::vector<std::pair<std::string, std::string>> named;
    for (std::string& key : keys) {
        std::string name = displayNameForKey(key);
        // Tests the caption, not the key: a marker still in it usually means that
        // displayNameForKey fell back to the raw key, so the field's own name is looked up
        // instead.
        if (resolver && isFieldSelectionUserDefinedKey(name))
            if (auto field = resolver->findUserDefinedFieldByMetaKey(key)) name = field->fieldName;
        // The caption is worked out once per field and paired with its key, so the sort need not
        // look it up for each comparison.
        named.emplace_back(std::move(name), std::move(key));
    }
    std::stable_sort(named.begin(), named.end(),
                     [](const auto& a, const auto& b) { return CBString::alphaNumericCompare(a.first, b.first) < 0; });
    availableFieldsArray_.clear();
    for (auto& [name, key] : named) availableFieldsArray_.push_back(std::move(key));
}

void CBFieldSelectionModel::sortAvailableByKey() {
    std::stable_sort(availableFieldsArray_.begin(), availableFieldsArray_.end(),
                     [](const std::string& a, const std::string& b) {
                         return platform::Text::compareCaseInsensitiveNumeric(a, b) < 0;
                     });
}

std::optional<CBFieldSelectionModel::Selection> CBFieldSelectionModel::moveField(Table source, Table destination,
                                                                                 int64_t sourceRow, int64_t destRow) {
    std::vector<std::string>& from = list(source);
    if (sourceRow < 0 || sourceRow >= static_cast<int64_t>(from.size())) return std::nullopt;
    // A copy is taken because the erase below destroys the element.
    std::string key = from[static_cast<size_t>(sourceRow)];
    from.erase(from.begin() + sourceRow);
    std::vector<std::string>& to = list(destination);
    if (destRow < 0) {
        to.push_back(key);
    } else {
        // The erase has shifted later rows up by one. Moving row 0 of A, B, C to row 2 leaves B,
        // C, and inserting at 1 gives B, A, C.
        if (source == destination && sourceRow < destRow) --destRow;
        // A row past the end is cut back to the end, so the insert position stays valid.
        to.insert(to.begin() + std::min<int64_t>(destRow, static_cast<int64_t>(to.size())), key);
    }
    sortAvailableByKey();
    Selection selection;
    // Looked up after the sort, which may have carried the field away from where it was inserted.
    selection.destinationRow = std::find(to.begin(), to.end(), key) - to.begin();
    if (source != destination) {
        // Moving row 3 selects row 2; moving row 0 selects the new row 0. When the source table is
        // now empty, no row is selected there.
        int64_t above = sourceRow > 0 ? sourceRow - 1 : 0;
        if (above < static_cast<int64_t>(from.size())) selection.sourceRow = above;
    }
    return selection;
}

std::optional<std::string> CBFieldSelectionModel::sortOrderForRow(int64_t row) const {
    const CBTableColumnSet* set = selectedFieldSet();
    if (fieldSetType_ != 1 || !set || row < 0 || row >= static_cast<int64_t>(selectedFieldsArray_.size()))
        return std::nullopt;
    const std::string& key = selectedFieldsArray_[static_cast<size_t>(row)];
    bool ascending = true;
    // A direction picked since the last store wins over the preset's column; a field found in
    // neither counts as ascending.
    if (auto chosen = chosenDirections_.find(key); chosen != chosenDirections_.end())
        ascending = chosen->second;
    else if (const CBTableColumn* column = set->tableColumnForKey(key))
        ascending = column->ascending();
    return ascending ? "ascending" : "descending";
}

void CBFieldSelectionModel::setSortOrderForRow(int64_t row, const std::string& value) {
    if (!selectedFieldSet() || row < 0 || row >= static_cast<int64_t>(selectedFieldsArray_.size())) return;
    // Recorded by key rather than by row, so the direction follows the field when it is moved. It
    // reaches the preset only in storeSelectedSet.
    chosenDirections_[selectedFieldsArray_[static_cast<size_t>(row)]] = value == "ascending";
}

void CBFieldSelectionModel::storeSelectedSet() {
    CBTableColumnSet* set = currentSet();
    if (!set) return;
    std::vector<CBTableColumn> columns;
    for (const std::string& key : selectedFieldsArray_) {
        CBTableColumn column = CBTableColumn::tableColumnWithKey(key, true, true);
        // The old columns are still in the set at this point, as setColumns replaces them only
        // after the loop.
        if (const CBTableColumn* old = set->tableColumnForKey(key)) {
            column.setAscending(old->ascending());
            // A width of 120.7 becomes 120; a width of 0 leaves the new column with the one it was
            // made with.
            if (old->width() != 0) column.setWidth(std::trunc(old->width()));
        }
        if (auto chosen = chosenDirections_.find(key); chosen != chosenDirections_.end())
            column.setAscending(chosen->second);
        columns.push_back(std::move(column));
    }
    set->setColumns(std::move(columns));
    // The directions are now part of the columns, and leftovers would override the next preset's
    // fields that share a key.
    chosenDirections_.clear();
}

void CBFieldSelectionModel::addFieldSet() {
    CBTableColumnSet made = CBTableColumnSet::newColumnSet();
    made.setColumnSetType(tableViewType_);
    made.setColumnSetName("New field set");
    fieldSets_.push_back(std::move(made));
    // Relies on the new preset being last. The preset left behind is stored on the way.
    selectFieldSet(numberOfItems() - 1);
}

void CBFieldSelectionModel::removeFieldSet() {
    if (!selectedFieldSet()) return;
    int64_t removed = currentSetIdx_;
    fieldSets_.erase(fieldSets_.begin() + removed);
    currentSetIdx_ = -1;  // nothing is stored into the next preset
    selectedFieldsArray_.clear();
    chosenDirections_.clear();
    // Removing index 2 selects 1; removing index 0 selects the preset that moved into its place.
    // If none is left, only the title is reset.
    selectFieldSet(removed > 0 ? removed - 1 : 0);
    // With no preset left nothing is selected, so the removed preset's fields have to be offered
    // again.
    if (!selectedFieldSet()) showAvailableFields();
}

void CBFieldSelectionModel::copyFieldSet() {
    const CBTableColumnSet* set = selectedFieldSet();
    if (!set) return;
    fieldSets_.push_back(set->copy());
    selectFieldSet(numberOfItems() - 1);
}

void CBFieldSelectionModel::renameFieldSet(const std::string& name) {
    CBTableColumnSet* set = currentSet();
    if (!set) return;
    set->setColumnSetName(name);
    // The preset keeps its place in the list after a rename, so its index still holds.
    int64_t current = currentSetIdx_;
    selectFieldSet(current);  // the title shows the new name
}

std::optional<std::string> CBFieldSelectionModel::objectValueForItemAtIndex(int64_t index) const {
    if (index < 0 || index >= numberOfItems()) return std::nullopt;
    return fieldSets_[static_cast<size_t>(index)].columnSetName();
}

int64_t CBFieldSelectionModel::indexOfItemWithStringValue(const std::string& name) const {
    // The comparison is exact, including case. Among presets with equal names the first one
    // answers, and one without a name never matches.
    for (size_t i = 0; i < fieldSets_.size(); ++i)
        if (fieldSets_[i].columnSetName() == name) return static_cast<int64_t>(i);
    return -1;
}

void CBFieldSelectionModel::ok() {
    // Presets left earlier were stored on switching; only the current one can still have edits
    // outside the list.
    storeSelectedSet();
    if (fieldSetType_ == 2) {
        std::vector<CBFolderGroupSet> groupSets;
        for (const CBTableColumnSet& set : fieldSets_) {
            CBFolderGroupSet groupSet;
            groupSet.setFolderSetName(set.columnSetName().value_or(""));
            groupSet.setUUID(set.UUID());
            // Only the key of each column goes into the grouping, which is rebuilt from the
            // registries; direction and width are not carried over.
            for (const CBTableColumn& column : set.columns())
                groupSet.selectedFolders().push_back(
                    CBFolderGroup::folderGroupWithKey(column.columnKey(), registries_));
            groupSets.push_back(std::move(groupSet));
        }
        document_.setApplicationPreference(CBFolderGroupSet::encodeArray(groupSets), fieldSetPrefKey_);
    } else {
        Value::Dictionary stored;
        // Presets are keyed by UUID here, so their list position is not written; the constructor
        // orders them by name on the next read.
        for (const CBTableColumnSet& set : fieldSets_) stored[set.UUID()] = set.encode();
        document_.setApplicationPreference(Value(std::move(stored)), fieldSetPrefKey_);
    }
    // Without a current preset the stored choice is left as it was.
    if (const CBTableColumnSet* set = selectedFieldSet())
        document_.setApplicationPreference(Value(set->UUID()), selectedSetPrefKey_);
}

}  // namespace trovex
