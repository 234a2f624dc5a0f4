#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/SortDescriptor.h"
#include "platform/store/ManagedObject.h"

namespace trovex {

class CBApplicationDelegate;
class CBDocument;
class CBFolder;
class CBMainWindowView;
class CBQuickSearch;

// A suggestion picked in the quick-search popup: the window jumps to it instead of filtering by text. A picked
// item is selected (after its folder when the list is grouped); a picked pick-list value selects its folder when
// the list is grouped by the field searched, else its name becomes the search. Main thread only.
class CBPickedSuggestion {
public:
    CBPickedSuggestion(CBDocument& document, CBApplicationDelegate& delegate, CBQuickSearch& quickSearch,
                       CBMainWindowView& view);

    // The popup's choice: the UniqueID (decimal text) of the picked item or value's name record; empty for no
    // particular suggestion (the typed text is searched). structure: the list's grouping keys; listDescriptors:
    // the list's order (type 1). The list restores its selection 0.2 s later.
    void resultSelected(const std::string& uniqueID, const std::vector<std::string>& structure,
                        const std::vector<platform::SortDescriptor>& listDescriptors);

    // The folder identifier that holds the item for the grouping key: the value's UniqueID when one is given;
    // "0" (the "[None]" folder) without a folder record or a value.
    std::string folderIDForCollectible(const std::string& groupingKey, const platform::ManagedObjectPtr& item,
                                       const platform::ManagedObjectPtr& value) const;
    // The first row, from the top, whose folder is "[None]" for "0" or stands for a value of that UniqueID.
    static std::optional<size_t> getFolderByID(const std::vector<const CBFolder*>& panelRows, const std::string& id);

private:
    void selectFolderByCollectible(const std::string& groupingKey, const platform::ManagedObjectPtr& item,
                                   const platform::ManagedObjectPtr& value);

    CBDocument& document_;
    CBApplicationDelegate& delegate_;
    CBQuickSearch& quickSearch_;
    CBMainWindowView& view_;
};

}  // namespace trovex
