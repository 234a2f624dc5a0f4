#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/model/CBUserDefinedField.h"

namespace trovex {

class CBCollectible;
class CBDocument;

// What one generated control of the user-defined tab holds, by the field's type: the text (text, pick list,
// numbers, a checkbox list's entry field), the switch (1 on, 0 off, -1 mixed), the date boxes, and the
// clear-all flags that Delete on an empty control sets in a multiple edit.
struct CBUserDefinedControlState {
    std::string text;
    // A decimal's text as it was shown for the item's value (two fraction digits at most): left so, it is no edit and
    // the value stays as stored.
    std::string shownText;
    int checkState = 0;
    bool allowsMixedState = false;
    bool clearMultipleValues = false;
    std::string year, month, day;
    bool clearYear = false, clearMonth = false, clearDay = false;
    int64_t stepperValue = 0;
};

// One check row of a checkbox-list field: the edit proxy of one pick-list value across the edited items, read
// and set by key-value coding. Its state is 1 on, 0 off, -1 undecided (a multiple edit); in a single edit
// ticking it links the edited item to the value at once.
struct CBCheckRow {
    platform::ObjectPtr proxy;
    platform::ManagedObjectPtr value;

    int isChecked() const;
    void setIsChecked(int state) const;
    std::string displayName() const;
};

// One generated field of the tab: its field, its tag (1-based position), its control and its check rows.
struct CBUserDefinedControlRecord {
    std::shared_ptr<CBUserDefinedField> field;
    int64_t tag = 0;
    CBUserDefinedControlState control;
    std::vector<CBCheckRow> itemProxy;
};

// The user-defined tab of the edit window without its widgets: one record per field of the collectible list,
// and the rules by which the items' values are shown in the controls and written back, for one item or for
// several at once (an entered value goes to every item, an empty control keeps each item's value, the clear-all
// flag removes it). Main thread only.
class CBUserDefinedTabModel {
public:
    explicit CBUserDefinedTabModel(CBDocument& document) : document_(document) {}

    // kPreferencesUDFHeaderTitle when not empty, else "User Defined".
    static std::string userDefinedTitle();
    // Whole records, one per field of the collectible list by FieldIndex.
    void showUserDefinedFields();
    std::vector<CBUserDefinedControlRecord>& userDefinedFields() { return records_; }
    CBUserDefinedControlRecord* findUserDefinedControlByTag(int64_t tag);

    // The items being edited (the last one is the item of a single edit) and whether it is a multiple edit.
    void setEditedItems(std::vector<CBCollectible*> items, bool multiple);
    const std::vector<CBCollectible*>& selectedCollectibles() const { return items_; }
    bool isEditingMultiple() const { return multiple_; }

    // The edit window's four moments.
    void prepareItemForBeginEdit();
    void loadUserDefinedFieldsFromItem();
    void saveUserDefinedFieldsToItem();
    void prepareItemForEndEdit();
    // The add button (or Return) of a checkbox list's entry field: ticks the row of the typed name, made when new.
    void addCheckboxListItem(int64_t tag);
    // A checkbox list after the pick-list manager ran: values made there get rows (beginning their edit, as
    // the others did), values removed there lose theirs.
    void refreshCheckboxListRows(int64_t tag);

    // Two fraction digits at most, rounded toward negative infinity, in the person's locale's form ("1.234,5").
    static std::string formatDecimal(double value);
    // Why a number field's text cannot be kept (not a number of the field's type), naming the field; nullopt
    // for a text it can keep (a blank one too) and for the other types.
    static std::optional<std::string> refusalOf(const CBUserDefinedField& field, const std::string& text);
    // Why a date field's year, month or day box (0, 1, 2) cannot be kept, naming the field: a part that is no number
    // in its range, a day its month does not have, and in a multiple edit a day that an edited item's date would not
    // have with the parts the item keeps (that item named too). typed holds the boxes' texts and clear flags;
    // nullopt when all can be kept.
    struct DateRefusal {
        size_t part = 0;
        std::string message;
    };
    std::optional<DateRefusal> refusalOfDate(const CBUserDefinedField& field,
                                             const CBUserDefinedControlState& typed) const;

    // The edit proxies' keys of the document for single and multiple edit.
    static constexpr const char* kProxyKey = "UserDefinedLookupItem";
    static constexpr const char* kMultipleEditProxyKey = "UserDefinedLookupItemMultipleEdit";

private:
    void sortChecked(CBUserDefinedControlRecord& record);
    // The document's proxies of the field's values (of one value when given), by display name.
    std::vector<CBCheckRow> checkRows(const std::string& metaKey, const platform::ManagedObjectPtr& only = nullptr);
    // A new row begins its edit over the edited items.
    void beginRow(const CBCheckRow& row);
    platform::Value editedItems() const;
    void saveSingle(CBUserDefinedControlRecord& record, CBCollectible& item);
    void saveMultiple(CBUserDefinedControlRecord& record, CBCollectible& item);

    CBDocument& document_;
    std::vector<CBUserDefinedControlRecord> records_;
    std::vector<CBCollectible*> items_;
    bool multiple_ = false;
};

}  // namespace trovex
