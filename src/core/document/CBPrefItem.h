#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace trovex {

// One node of the preferences window's pane tree: a pane's name, its id (the decimal text of an integer,
// which the rows name their pane by) and its sub-panes.
class CBPrefItem {
public:
    using Ptr = std::shared_ptr<CBPrefItem>;

    CBPrefItem(std::string label, int32_t idNumber, std::vector<Ptr> children, bool isMainGroup);

    const std::string& label() const { return label_; }
    const std::string& idNumber() const { return idNumber_; }
    int64_t idValue() const;
    const std::vector<Ptr>& children() const { return children_; }
    bool isMainGroup() const { return isMainGroup_; }
    void addChild(Ptr child);
    // Children ascending by the integer value of their ids.
    void sortChildren();

    // The tree of the items, in their creation order: the top-level items ascending by id, each sub-pane under
    // the top-level pane with the highest id below its own (a sub-pane with no such pane is left out).
    static std::vector<Ptr> buildPaneTree(const std::vector<Ptr>& allItems);

private:
    std::string label_;
    std::string idNumber_;
    std::vector<Ptr> children_;
    bool isMainGroup_;
};

}  // namespace trovex
