// The main list showing a few saved changes in place: an edit with OK, Add Manually and Remove change one item,
// and building the whole list again would read every item of a large collection for it.
#include <QItemSelectionModel>
#include <QTimer>
#include <QTreeView>

#include "core/browse/CBDetailsPane.h"
#include "core/browse/CBFolderTree.h"
#include "core/browse/CBLayouts.h"
#include "core/browse/CBMainWindowCore.h"
#include "core/browse/CBMainWindowView.h"
#include "core/browse/CBOutlineReload.h"
#include "core/document/CBDocument.h"
#include "core/document/CBListChanges.h"
#include "platform/UserDefaults.h"
#include "ui/browse/CBFolderPanelModel.h"
#include "ui/browse/CBItemListModel.h"
#include "ui/browse/CBLayoutWindowBrowsing.h"
#include "ui/browse/CBLayoutWindowController.h"

namespace trovex::ui {

using platform::ObjectPtr;
using platform::Value;

bool CBLayoutWindowController::showChangesInList(const CBListChanges& changes) {
    std::shared_ptr<CBDocument> open = document();
    CBFolderTree* folders = tree();
    if (!open || open->isListLoadingPending() || !core_ || !outlineReload_ || !folders || !folderPanel_) return false;
    // A reload under way builds the list anyway; a grouped or one-pane list, or the statistics, are built again.
    if (!outlineReload_->sessionRestored() || CBLayouts::is2Layout(layout_) || !currentFolderStructure().empty() ||
        currentFolder_ != &folders->root() || !listModel_->canPlaceRows() || folderPanel_->showsStatistics())
        return false;
    CBFolder::Items placedHere;
    if (!folders->applyItemChanges(changes, placedHere)) return false;

    core_->alphabetBar.takeChangedCollectibles(folders->root().rootItems(), placedHere, changes.formerLetters);

    std::vector<ObjectPtr> remembered;
    for (const Value& row : selectedRowValues()) remembered.push_back(row.object());
    std::vector<ObjectPtr> leaving(changes.removed.begin(), changes.removed.end());
    leaving.insert(leaving.end(), changes.placed.begin(), changes.placed.end());
    listModel_->placeRows(leaving, std::vector<ObjectPtr>(placedHere.begin(), placedHere.end()));
    // The collection row's count follows.
    folderModel_->folderChanged(&folders->root());

    // What the reload's second half does for the same rows: the selection kept, the pending items selected.
    if (!remembered.empty()) selectListObjects(remembered);
    const std::vector<ObjectPtr> pending = open->lastCollectiblesToSelect();
    if (!pending.empty() && platform::UserDefaults::standard().integerForKey("kPreferencesAfterEditing") != 2)
        selectListObjects(pending);
    if (!listTableView_->selectionModel()->hasSelection()) selectItemByIdx(0);
    CBMainWindowView* view = mainWindowView();
    if (view) view->restoreSelection();
    // As after a reload, the items the caller names next (Remove's neighbour) are selected a moment later.
    QTimer::singleShot(static_cast<int>(CBOutlineReload::kSelectionDelay * 1000), this, [this] {
        if (CBMainWindowView* view = mainWindowView()) view->restoreSelection();
    });
    if (outlineReload_->reloadStatistics) outlineReload_->reloadStatistics(false);
    updateStatusText();
    markImagesNeedReload();
    if (detailsPane_) detailsPane_->refreshTemplate();
    return true;
}

}  // namespace trovex::ui
