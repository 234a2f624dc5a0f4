#pragma once

#include <cstdint>
#include <optional>

#include "core/browse/CBLayouts.h"

namespace trovex {

class CBDocument;

// Which detail view (0 details, 1 statistics) the main window shows, and what a switch of it or a divider
// adjustment must redo. The window carries the steps out. Main thread only.
class CBViewSwitch {
public:
    // What the window does after setSelectedDetailView.
    struct DetailViewSteps {
        bool changed = false;
        // The statistics are built: the first time they are chosen after set-up or after a saved grouping was
        // picked.
        bool buildStatistics = false;
    };
    DetailViewSteps setSelectedDetailView(int64_t view);
    int64_t selectedDetailView() const { return selectedDetailView_; }
    // A saved grouping was picked: the statistics are built again when next chosen.
    void groupingWasPicked() { justBuiltNewStats_ = false; }

    // adjustViews: the fractions to apply to the inner and the outer split view (0 leaves one as it is),
    // nullopt when the layout has no stored entry; widenFirstColumn when the list's first column is to be
    // at least 100 points wide. The first two passes in layouts 0-4 after an upgrade from the earlier main
    // window put both dividers at half and show the folders.
    struct Adjustment {
        std::optional<CBLayoutSizes::Fractions> fractions;
        bool widenFirstColumn = false;
        bool showFolders = false;
    };
    Adjustment adjustViews(CBDocument& document, int64_t layout, const CBLayoutSizes& sizes);
    // Set before the hand-over when the database still holds the earlier main window's folder list.
    bool afterUpgradingNewMainScreenWithCol = false;
    // At a database's hand-over: whether it still holds the earlier main window's folder list
    // (kPreferencesFolderArray_0, removed once the database has loaded), which starts the two upgrade passes.
    static bool holdsEarlierFolderList(const CBDocument& document);
    void documentHandedOver(const CBDocument& document);
    // The folder pane is shown (a grouping is chosen) or collapsed; each layout switch applies it.
    bool shouldAutoShowFolders = true;

private:
    int64_t selectedDetailView_ = 0;
    bool justBuiltNewStats_ = false;
    bool secondTime_ = false;
};

}  // namespace trovex
