/*
 * Decides what the window must redo when the detail view changes or the dividers are adjusted, and
 * hands the answer back as plain values for the window to carry out. documentHandedOver arms the
 * upgrade state and adjustViews uses it up over two passes, so the hand-over has to come first.
 * The flag for building the statistics is separate and plays no part in the adjustment.
 */
#include "core/browse/CBViewSwitch.h"

#include "core/document/CBDocument.h"
#include "platform/UserDefaults.h"

namespace trovex {

using platform::Value;

CBViewSwitch::DetailViewSteps CBViewSwitch::setSelectedDetailView(int64_t view) {
    DetailViewSteps steps;
    if (view == selectedDetailView_) return steps;
    selectedDetailView_ = view;
    platform::UserDefaults::standard().setObject(Value(view), "kPreferencesSelectedDetailView");
    steps.changed = true;
    if (view == 1 && !justBuiltNewStats_) {
        steps.buildStatistics = true;
        justBuiltNewStats_ = true;
    }
    return steps;
}

bool CBViewSwitch::holdsEarlierFolderList(const CBDocument& document) {
    Value folders = document.applicationPreferenceForKey("kPreferencesFolderArray_0");
    return folders.isArray() && folders.count() > 0;
}

void CBViewSwitch::documentHandedOver(const CBDocument& document) {
    afterUpgradingNewMainScreenWithCol = holdsEarlierFolderList(document);
    // Without this reset, a database opened after another one's first pass would get one upgrade
    // pass instead of two.
    secondTime_ = false;
}

CBViewSwitch::Adjustment CBViewSwitch::adjustViews(CBDocument& document, int64_t layout, const CBLayoutSizes& sizes) {
    Adjustment adjustment;
    std::optional<CBLayoutSizes::Fractions> stored = sizes.storedFractions(layout);
    if (!stored) return adjustment;
    // Nothing ever stores a value here, so the widening runs at every adjustment unless one was put there.
    Value upgrading = document.applicationPreferenceForKey("kPreferencesUpgradingToMainScreen");
    if (upgrading.isNull() || (upgrading.isString() && upgrading.string().empty())) {
        document.setApplicationPreference(upgrading, "kPreferencesUpgradingToMainScreen");
        adjustment.widenFirstColumn = true;
    }
    if (layout >= 0 && layout <= 4 && afterUpgradingNewMainScreenWithCol) {
        stored = CBLayoutSizes::Fractions{0.5, 0.5};
        adjustment.showFolders = true;
        shouldAutoShowFolders = true;
        // The upgrade flag outlives the first pass and falls in the second: pass one sets
        // secondTime_, pass two clears the flag, and pass three keeps the stored fractions.
        if (secondTime_) afterUpgradingNewMainScreenWithCol = false;
        secondTime_ = true;
    }
    adjustment.fractions = stored;
    return adjustment;
}

}  // namespace trovex
