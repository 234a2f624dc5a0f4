#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/Object.h"

namespace trovex {

class CBDocument;
class CBFolder;

// Items dragged from the list onto a folder (in the folder panel or a folder row of the list) take the value the
// folder stands for: a pick-list value is added to a to-many grouping and replaces a to-one one, a person goes
// through the grouping's drop operation (updateDirector:), a user-defined value is stored (appended after ";" in a
// checkbox list), and the "[None]" folder removes the value. Main thread only.
//
// A drop is all or nothing: it runs in one undo group of the document's undo manager and is saved; when the save
// fails that group is undone, so the context is as it was before the drop, other unsaved changes included.
namespace CBFolderDrop {

// The internal drag type of the list: the data is empty, the window keeps the dragged rows.
inline constexpr const char* kMainViewPboardType = "MainViewPboardType";

// Of the dragged rows, the movies (a movie may be dropped; folders, discs and episodes may not).
std::vector<platform::ObjectPtr> approvedItems(const std::vector<platform::ObjectPtr>& dragged);

// Saves the main context; false when it could not (already logged).
using Save = std::function<bool()>;

// Gives items the value of target; source is the folder the items were dragged from (the grouping a "[None]" drop
// removes). Nothing happens (false) when target is null or there is nothing to drop; false when the save failed
// and the drop was undone. collectiblesName: the items' plural name ("Movies"), the relationship from a pick-list
// value back to its items.
bool acceptDropToFolder(CBDocument& document, const std::vector<platform::ObjectPtr>& items, const CBFolder* target,
                        const CBFolder* source, const std::string& collectiblesName, const Save& save);

// The document's main context saved; a failure is written to the debug log ("Save error: ...") and told with its
// reason.
bool saveMainContext(CBDocument& document);

}  // namespace CBFolderDrop

}  // namespace trovex
