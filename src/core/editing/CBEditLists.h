#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/editing/CBProxyItem.h"

namespace trovex {

class CBDocument;
class CBEditItemWithOutlets;

// The pick-list check lists of the movie edit window: a value typed into a list's add field, and the pick-list
// manager opened on a list's kind. Main thread.
namespace CBEditLists {

// One list: its key, the add field's outlet, the pick-list kind the manager shows and the proxy registry key.
struct PickList {
    const char* listKey;
    const char* addField;
    const char* kind;
    const char* registryKey;
};
const std::vector<PickList>& pickLists();
const PickList* pickList(std::string_view listKey);

// A typed value of a list: the proxy of the value named so (found among the list, else the pick-list value
// found or created in the store and a new proxy of it added to the list), checked; the list is then sorted
// with checked values first. In a single edit the value joins the movie (features: the chosen disc) at once,
// in a multiple edit every movie at the end. Null for blank text, a list without a kind or outside an edit.
CBProxyPtr addValue(CBEditItemWithOutlets& window, const std::string& listKey, const std::string& text);

// Opens the pick-list manager on the list's kind, pointed at value when given, merging forbidden; false when
// no manager is installed (the list's button is then hidden).
bool canOpenEditLookup();
// The opener every field of the edit window shares: the manager on a kind (a list's, or a user-defined field's
// key), pointed at value when it is not empty, merging forbidden. Answers once the manager has closed; false
// when no manager is installed.
bool openEditLookupOnKind(CBDocument& document, const std::string& kind, const std::string& value);
bool openEditLookup(CBEditItemWithOutlets& window, const std::string& listKey, const std::optional<std::string>& value);

// A combo-box field whose values the pick-list manager keeps: the box's outlet and the list's kind.
struct ComboList {
    const char* outlet;
    const char* kind;
};
const std::vector<ComboList>& comboLists();
const ComboList* comboList(std::string_view outlet);

// Opens the pick-list manager on the box's list, pointed at the box's text, merging forbidden. Once it has
// closed the box offers the list as it now is, and shows the value at the text's old place again when the
// list kept its length (a value renamed there). False when no manager is installed (the box's button is then
// hidden) or the outlet names no such box.
bool openEditLookupWithComboBox(CBEditItemWithOutlets& window, const std::string& outlet);

}  // namespace CBEditLists

}  // namespace trovex
