#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/picklists/CBLookupItemListView.h"

namespace trovex {

class CBDocument;
class CBLookupItemList;

namespace CBPickLists {

using ViewMaker = std::function<std::shared_ptr<CBLookupItemListView>()>;

// Installs the pick-list manager: the editLookupLists seam (the edit window's list buttons, the loan editor, the
// folder grouping's "Edit %@" and "Manage %@ List", the details pane's box-set link) and the main window's
// "editItemLookupLists:" command, both on the main window's database and on views that makeView supplies.
void installSeams(ViewMaker makeView);
void removeSeams();

// Opens the manager on the document and runs it modally, unless one is open already. key: the kind to show
// (nullopt: the last one). The document's hand-over fields (value to edit, merging, box-set tab) go to the
// manager and are reset. The main window's list and details are refreshed afterwards.
void editLookupLists(CBDocument& document, const std::optional<std::string>& key);
// The manager that is open; null when none is.
std::shared_ptr<CBLookupItemList> openManager();

}  // namespace CBPickLists

}  // namespace trovex
