#pragma once

#include <optional>
#include <vector>

#include "core/browse/CBAlphabetBar.h"
#include "core/browse/CBAutoSync.h"
#include "core/browse/CBCollectionTabs.h"
#include "core/browse/CBDetailsRefresh.h"
#include "core/browse/CBMainWindowView.h"
#include "core/browse/CBMenuValidation.h"
#include "core/browse/CBPickedSuggestion.h"
#include "core/browse/CBQuickSearch.h"
#include "core/browse/CBWindowServices.h"
#include "platform/SortDescriptor.h"

namespace trovex {

class CBApplicationDelegate;
class CBDocument;

// The decisions of one main window, without the window: its quick search, alphabet bar, collection tabs,
// automatic sync and command validation, all driving the same view. The window owns one per document it
// shows and hands it to CBBrowseSeams::installSeams at hand-over (clearSeams at tear-down). Main thread only.
struct CBMainWindowCore {
    // random: a uniformly random unsigned 32-bit number for the random row.
    CBMainWindowCore(CBDocument& document, CBApplicationDelegate& delegate, CBMainWindowView& view,
                     std::function<uint32_t()> random);

    CBDocument& document;
    CBApplicationDelegate& delegate;
    CBMainWindowView& view;
    CBQuickSearch quickSearch;
    CBPickedSuggestion pickedSuggestion;
    CBAlphabetBar alphabetBar;
    CBCollectionTabs collectionTabs;
    CBSpinner spinner;
    CBAutoSync autoSync;
    CBWindowServices services;
    CBMenuValidation validation;
    // The list's own sort descriptors (a clicked header), answered for list type 1 outside preset mode.
    std::vector<platform::SortDescriptor> listSortDescriptors;
    // The details pane's item (currentSelectedCollectible) and its debounce.
    CBDetailsRefresh details;

    // The modal sync window: the selected items (their top-level items) are selected again after it unless
    // kPreferencesAfterEditing is 2; when it has closed the folder panel and the collection menus are rebuilt
    // before automatic sync resumes. runModal runs the window.
    void openCloudSyncWindow(const std::vector<platform::ObjectPtr>& selected, const std::function<void()>& runModal);

    // The descriptors of a list type (see CBListSort::currentSortDescriptors).
    std::optional<std::vector<platform::SortDescriptor>> currentSortDescriptors(int32_t type);
};

}  // namespace trovex
