/*
 * Builds a two-level pane tree from a flat list by comparing ids alone. The items are shared, not
 * copied: buildPaneTree appends sub-panes to the very nodes it is given, so a second call on the
 * same items would add them again.
 */
#include "core/document/CBPrefItem.h"

#include <algorithm>
#include <utility>

#include "platform/Value.h"

namespace trovex {

CBPrefItem::CBPrefItem(std::string label, int32_t idNumber, std::vector<Ptr> children, bool isMainGroup)
    : label_(std::move(label)),
      idNumber_(std::to_string(idNumber)),
      children_(std::move(children)),
      isMainGroup_(isMainGroup) {}

int64_t CBPrefItem::idValue() const { return platform::Value(idNumber_).integerValue(); }

void CBPrefItem::addChild(Ptr child) { children_.push_back(std::move(child)); }

namespace {
void sortPrefItemsById(std::vector<CBPrefItem::Ptr>& items, bool ascending) {
    std::stable_sort(items.begin(), items.end(), [ascending](const auto& a, const auto& b) {
        return ascending ? a->idValue() < b->idValue() : a->idValue() > b->idValue();
    });
}
}  // namespace

void CBPrefItem::sortChildren() { sortPrefItemsById(children_, true); }

std::vector<CBPrefItem::Ptr> CBPrefItem::buildPaneTree(const std::vector<Ptr>& allItems) {
    std::vector<Ptr> roots;
    for (const Ptr& item : allItems)
        if (item->isMainGroup()) roots.push_back(item);
    // Highest id first, so the first top-level pane below a sub-pane's id is its parent.
    sortPrefItemsById(roots, false);
    // With top-level ids 40, 20, 10 in that order, sub-pane 12 skips 40 and 20 and lands under 10,
    // while 41 stops at 40 at once. The comparison is strict, so an equal id is no parent.
    for (const Ptr& item : allItems) {
        if (item->isMainGroup()) continue;
        for (const Ptr& root : roots)
            if (root->idValue() < item->idValue()) {
                root->addChild(item);
                break;
            }
    }
    sortPrefItemsById(roots, true);
    for (const Ptr& root : roots) root->sortChildren();
    return roots;
}

}  // namespace trovex
