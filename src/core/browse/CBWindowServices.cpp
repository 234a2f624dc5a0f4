/*
 * Carries out the commands on the selected items and the list's status filter, and makes the
 * status bar's texts. The commands share one order: change the items or the preference, save where
 * items changed, then reload the list through the view so that it shows the new state. The spinner
 * is a separate counter over the same view interface.
 */
#include "core/browse/CBWindowServices.h"

#include <algorithm>

#include "core/document/CBDocument.h"
#include "core/document/CBFailureAlerts.h"
#include "core/model/CBCollectible.h"
#include "core/support/CBDebugger.h"
#include "core/support/CBMessageService.h"
#include "platform/KeyValueCoding.h"
#include "platform/Text.h"

namespace trovex {

using platform::Value;

void CBSpinner::startLoadingSpinner() {
    ++started_;
    view_.setSpinnerShown(true);
}

void CBSpinner::stopLoadingSpinner() {
    // Two starts need two stops: the first stop leaves 1 and returns. A stop without a start
    // reaches -1, and the reset to 0 below keeps later overlapping users counted correctly.
    if (--started_ > 0) return;
    started_ = 0;
    view_.setSpinnerShown(false);
}

CBWindowServices::CBWindowServices(CBDocument& document, CBMainWindowView& view, std::function<uint32_t()> random)
    : document_(document), view_(view), random_(std::move(random)) {}

bool CBWindowServices::setCollectionStatus(int64_t status, const std::vector<Value>& selectedRows) {
    std::vector<CBCollectible*> items;
    for (const Value& row : selectedRows) {
        auto collectible = platform::valueForKey(row, "mainParent").objectAs<CBCollectible>();
        // Several selected rows can share one mainParent, so an item already collected is skipped
        // and is edited once.
        if (collectible && std::find(items.begin(), items.end(), collectible.get()) == items.end())
            items.push_back(collectible.get());
    }
    if (items.empty()) return false;
    for (CBCollectible* item : items) {
        item->setCollectionStatus(status);
        item->updateLastEditDate();
    }
    bool saved = CBFailureAlerts::saveDocument(document_);
    // The list is reloaded even after a failed save, since the items already carry the new status
    // in memory.
    view_.reloadOutlineView();
    return saved;
}

platform::ObjectPtr CBWindowServices::duplicateItem(const Value& item) {
    auto source = item.isObject() ? item.objectAs<CBCollectible>() : nullptr;
    std::shared_ptr<platform::ManagedObjectContext> context = document_.managedObjectContext();
    if (!source || !context) return nullptr;
    CBCollectible* copy = CBCollectible::duplicate(*source, context.get());
    if (!copy) return nullptr;
    copy->updateSearchField();
    platform::ObjectPtr made = copy->self();
    (void)CBFailureAlerts::saveDocument(document_);
    // Queued before the reload, which is what selects the copy.
    document_.lastCollectiblesToSelect().push_back(made);
    view_.reloadOutlineView();
    if (!copy->coverCopyFailures().empty()) {
        // The duplicate was made without the pictures that did not copy (a full disk): the person must know.
        CBAlert alert;
        alert.message = "The duplicate was made without some of its pictures.";
        for (const std::string& failure : copy->coverCopyFailures())
            alert.informativeText += (alert.informativeText.empty() ? "" : "\n") + failure;
        alert.style = CBAlertStyle::Warning;
        (void)CBMessageService::shared().runAlert(alert);
    }
    return made;
}

int64_t CBWindowServices::collectionStatusGroup() const {
    return document_.applicationPreferenceForKey("kPreferencesCollectionStatusGroup").integerValue();
}

bool CBWindowServices::setCollectionStatusGroup(int64_t group) {
    if (group == collectionStatusGroup()) return false;
    document_.setApplicationPreference(Value(group), "kPreferencesCollectionStatusGroup");
    view_.reloadOutlineView();
    return true;
}

std::string CBWindowServices::statusText(int64_t total, const std::string& itemsName, int64_t selected, int64_t shown,
                                         const std::string& itemName) {
    return "Total: " + std::to_string(total) + " " + (total == 1 ? itemName : itemsName) +
           "      Selected: " + std::to_string(selected) + " of " + std::to_string(shown);
}

std::string CBWindowServices::loadingText(int64_t count, const std::string& itemsName) {
    std::string digits = std::to_string(count < 0 ? 0 : count);
    std::string grouped;
    for (size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in where the number of digits left is a multiple of three: for 100000 that
        // is at i = 3, giving 100,000. At i = 0 six digits are left too, so the i > 0 test
        // prevents a leading comma.
        if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
        grouped += digits[i];
    }
    return "Loading " + grouped + " " + platform::Text::toLower(itemsName) + "\u2026";
}

std::optional<int64_t> CBWindowServices::randomRow(int64_t childCount) const {
    if (childCount <= 0 || !random_) return std::nullopt;
    // The remainder lies in 0 to childCount - 1, so 7 with five rows gives row 2; the check above
    // also keeps the divisor from being 0.
    return static_cast<int64_t>(random_() % static_cast<uint64_t>(childCount));
}

}  // namespace trovex
