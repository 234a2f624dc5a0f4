#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "platform/Value.h"

namespace trovex {

// Finding the list's rows for objects: the index path of the node that shows an object, looked up among the
// top-level rows first, then depth first. Rows match by identity, or by equal "Title" values (selection by
// title finds the folder of a rebuilt tree that shows the same value; titles are compared as values, never as
// text objects). Main thread only.
namespace CBTreeSearch {

// A row's child rows in the order the list shows them (sorted with the list's descriptors); none for a leaf.
using Children = std::function<std::vector<platform::Value>(const platform::Value& row)>;
using IndexPath = std::vector<size_t>;

std::optional<IndexPath> indexPathForObject(const std::vector<platform::Value>& topLevel, const platform::Value& object,
                                            const Children& children, bool byTitle);
// The paths of several objects, in order, skipping those not found; with mainParents set (the main list) an
// item, disc or episode stands for its top-level item ("mainParent"), so a disc selects its movie's row.
std::vector<IndexPath> indexPathsForObjects(const std::vector<platform::Value>& topLevel,
                                            const std::vector<platform::Value>& objects, const Children& children,
                                            bool byTitle, bool mainParents);

}  // namespace CBTreeSearch

}  // namespace trovex
