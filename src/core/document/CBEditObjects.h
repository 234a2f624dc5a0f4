#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include "platform/Object.h"

namespace trovex {

// The document's edit set: the items the edit window can step through (content) and the ones it edits
// (selection, ascending indices into the content). Whoever watches the selection hears of every change.
// Main thread only.
class CBEditObjects {
public:
    using Objects = std::vector<platform::ObjectPtr>;

    const Objects& content() const { return content_; }
    // New content selects nothing.
    void setContent(Objects content);
    void addObject(platform::ObjectPtr object) { content_.push_back(std::move(object)); }
    Objects selectedObjects() const;
    const std::vector<size_t>& selectionIndexes() const { return selection_; }
    // Selects those of the objects that are in the content.
    void setSelectedObjects(const Objects& objects);
    bool canSelectNext() const { return !selection_.empty() && selection_.back() + 1 < content_.size(); }
    bool canSelectPrevious() const { return !selection_.empty() && selection_.front() > 0; }
    void selectNext();
    void selectPrevious();

    // Called after every change of the selection; empty to stop watching.
    void setSelectionObserver(std::function<void()> observer) { observer_ = std::move(observer); }

private:
    void select(std::vector<size_t> indexes);

    Objects content_;
    std::vector<size_t> selection_;
    std::function<void()> observer_;
};

}  // namespace trovex
