/*
 * Builds the parts of a main window around one document, delegate and view, and runs the work that
 * needs several of them together. Selected items pass through the document to be picked up again
 * after a sync, and the sort descriptors held here feed the shared sort lookup.
 */
#include "core/browse/CBMainWindowCore.h"

#include "core/browse/CBSortDescriptor.h"
#include "core/document/CBDocument.h"
#include "core/model/CBItemSupport.h"
#include "platform/UserDefaults.h"

namespace trovex {

// Members are built in declaration order, whatever this list says: quickSearch must stay declared
// before pickedSuggestion, and spinner before autoSync, which receive them.
CBMainWindowCore::CBMainWindowCore(CBDocument& document, CBApplicationDelegate& delegate, CBMainWindowView& view,
                                   std::function<uint32_t()> random)
    : document(document),
      delegate(delegate),
      view(view),
      quickSearch(document, delegate, view),
      pickedSuggestion(document, delegate, quickSearch, view),
      alphabetBar(document, view),
      collectionTabs(document, delegate, view),
      spinner(view),
      autoSync(view, spinner, [] { return platform::UserDefaults::standard().integerForKey("kPreferencesAutoSync"); }),
      services(document, view, std::move(random)),
      details(view) {}

void CBMainWindowCore::openCloudSyncWindow(const std::vector<platform::ObjectPtr>& selected,
                                           const std::function<void()>& runModal) {
    if (platform::UserDefaults::standard().integerForKey("kPreferencesAfterEditing") != 2) {
        // Appends without clearing, so entries already waiting stay; two selected children of one
        // parent add it twice.
        std::vector<platform::ObjectPtr>& pending = document.lastCollectiblesToSelect();
        for (const platform::ObjectPtr& object : selected) pending.push_back(CBItemSupport::mainParent(object));
    }
    autoSync.runSyncWindow([&] {
        runModal();
        view.reloadOutlineView();
        collectionTabs.updateCollectionsMenu();
        collectionTabs.updateMoveToCollectionMenu();
    });
}

std::optional<std::vector<platform::SortDescriptor>> CBMainWindowCore::currentSortDescriptors(int32_t type) {
    return CBListSort::currentSortDescriptors(type, document, delegate, listSortDescriptors);
}

}  // namespace trovex
