/*
 * Translates between the stored collection status and its rank in the pop-up. awakeFromNib reads
 * the setting as a rank, the window changes that rank, and storeCollectionStatus turns it back
 * into a status and writes the settings.
 */
#include "core/picklists/CBFieldDefaultsModel.h"

#include "core/document/CBApplicationDelegate.h"
#include "core/document/CBFailureAlerts.h"
#include "core/support/CBDebugger.h"
#include "platform/UserDefaults.h"

namespace trovex {

namespace {
constexpr const char* kCollectionStatusKey = "kFieldDefaultCollectionStatus";
}

// Status and rank differ: "In Collection" has status 2 but rank 0, so one cannot stand in for the
// other.
std::vector<CBCollectionStatusEntry> CBFieldDefaultsModel::collectionStatusArray() {
    return {{"In Collection", 2, 2, 0},
            {"Not In Collection", 0, 0, 1},
            {"On Wish List", 1, 1, 2},
            {"For Sale", 3, 3, 3},
            {"On Order", 4, 4, 4}};
}

std::vector<platform::SortDescriptor> CBFieldDefaultsModel::displayNameSortDescriptors() {
    return {platform::SortDescriptor("Delegate.DisplayName", true)};
}

std::vector<platform::SortDescriptor> CBFieldDefaultsModel::sortNameSortDescriptors() {
    return {platform::SortDescriptor("Delegate.SortName", true)};
}

void CBFieldDefaultsModel::awakeFromNib() {
    localCollectionStatus_ = CBApplicationDelegate::rankForCollectionStatus(
        platform::UserDefaults::standard().integerForKey(kCollectionStatusKey));
}

void CBFieldDefaultsModel::storeCollectionStatus() const {
    int64_t status = CBApplicationDelegate::collectionStatusForRank(localCollectionStatus_);
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    // A status outside 0 to 4 is not stored and the earlier setting stays; the settings are
    // synchronized either way.
    if (status >= 0 && status <= 4) defaults.setObject(platform::Value(status), kCollectionStatusKey);
    (void)CBFailureAlerts::synchronizeProgramSettings();
}

}  // namespace trovex
