/*
 * Stores the selection as positions in the content and turns them into objects, or objects into
 * positions, when asked. Each change of the selection ends in select(), which stores the indices
 * before it calls the observer.
 */
#include "core/document/CBEditObjects.h"

#include <algorithm>
#include <unordered_map>

namespace trovex {

void CBEditObjects::setContent(Objects content) {
    content_ = std::move(content);
    select({});
}

CBEditObjects::Objects CBEditObjects::selectedObjects() const {
    Objects out;
    out.reserve(selection_.size());
    for (size_t index : selection_) out.push_back(content_[index]);
    return out;
}

void CBEditObjects::setSelectedObjects(const Objects& objects) {
    // A selection in the content's order (the usual case) is found in one pass; any other through a table.
    std::vector<size_t> inOrder;
    inOrder.reserve(objects.size());
    for (size_t next = 0; const platform::ObjectPtr& object : objects) {
        while (next < content_.size() && content_[next].get() != object.get()) ++next;
        // With content A B C D, asking for B, D gives {1, 3} in this pass. For D, B the scan runs
        // out after D, so one index stands against two objects and the table below takes over.
        if (next == content_.size()) break;
        inOrder.push_back(next++);
    }
    if (inOrder.size() == objects.size()) {
        select(std::move(inOrder));
        return;
    }
    std::unordered_map<const platform::Object*, size_t> where;
    where.reserve(content_.size());
    for (size_t i = 0; i < content_.size(); ++i) where.emplace(content_[i].get(), i);
    std::vector<size_t> indexes;
    for (const platform::ObjectPtr& object : objects)
        if (auto it = where.find(object.get()); it != where.end()) indexes.push_back(it->second);
    // Stepping reads the lowest index at the front and the highest at the back, so the request's
    // own order is dropped.
    std::sort(indexes.begin(), indexes.end());
    indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
    select(std::move(indexes));
}

void CBEditObjects::selectNext() {
    // Several selected items collapse to one: {1, 3} becomes {4} if the content reaches that far.
    if (canSelectNext()) select({selection_.back() + 1});
}

void CBEditObjects::selectPrevious() {
    if (canSelectPrevious()) select({selection_.front() - 1});
}

void CBEditObjects::select(std::vector<size_t> indexes) {
    selection_ = std::move(indexes);
    if (observer_) observer_();
}

}  // namespace trovex
