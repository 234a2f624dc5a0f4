#pragma once

#include <cstdint>
#include <set>
#include <string_view>
#include <vector>

#include "platform/SortDescriptor.h"
#include "platform/Value.h"

// Key-path search, rank renumbering, drop reordering and small conveniences on lists and dictionaries of
// dynamic values. Elements are usually objects reached through key-value coding.
namespace trovex::CBArray {

using platform::Value;

// The elements whose value at keyPath contains object (when the value is a list, or an object answering
// "containsObject:") or otherwise is object itself (the same object; for numbers, booleans and dates the same
// kind and value).
std::vector<Value> arrayOfObjectsContainingObject(const std::vector<Value>& array, const Value& object,
                                                  std::string_view keyPath);

// The first element that matches as above, where equal text also matches text; null for a null object or an
// empty key path.
Value objectContainingObject(const std::vector<Value>& array, const Value& object, std::string_view keyPath);

// 1 when every element matches as in arrayOfObjectsContainingObject, 0 when none does (and for a null object,
// an empty key path or an empty list), -1 when some do and some do not.
int containsObject(const std::vector<Value>& array, const Value& object, std::string_view keyPath);

// Always true.
bool isEqualForKeyPath(const std::vector<Value>& array, std::string_view keyPath);

// In list order the element at position i receives the integer start + i under key.
void reassignRankToObjectsAtKeyPath(std::vector<Value>& array, std::string_view key, int64_t start = 0);

// The first element, or null when the list is empty.
Value anyObject(const std::vector<Value>& array);
Value firstObject(const std::vector<Value>& array);

std::vector<Value> reversedArray(const std::vector<Value>& array);

}  // namespace trovex::CBArray

namespace trovex::CBMutableArray {

using platform::Value;

// After a drop of the elements at droppedIndexes onto row: the elements before row that were not moved, then
// the moved ones in index order, then the rest are numbered from startRank upwards under rankKeyPath (integers),
// and the list is ordered by that number. Indexes past the end are ignored; nothing happens for an empty key.
void reorderItemsInMutableArray(std::vector<Value>& array, const std::set<int64_t>& droppedIndexes, int64_t row,
                                std::string_view rankKeyPath, int64_t startRank);

// Moves the element at row one place up or down by swapping its rank with its neighbour's: the neighbour gets
// row + minimalRank, the element row + minimalRank -/+ 1; the list is then ordered by rank. Ranks start at
// minimalRank (1 for discs and episodes), so the first element (rank minimalRank) never moves up and the last
// never down. False when nothing moved (an empty key, one element or less, a row outside the list).
bool moveItemInMutableArray(std::vector<Value>& array, int64_t row, bool up, std::string_view rankKeyPath,
                            int64_t minimalRank = 0);

}  // namespace trovex::CBMutableArray

namespace trovex::CBDictionary {

using platform::Value;

// Stores object under key only when both are present (not null); otherwise leaves the dictionary alone.
void safeSetObject(Value::Dictionary& dictionary, const Value& object, const Value& key);
void safeSetObject(Value& dictionary, const Value& object, const Value& key);

}  // namespace trovex::CBDictionary

namespace trovex::CBSet {

// A set's objects as a list sorted by the descriptors (ties keep the given order).
std::vector<platform::Value> arraySortedByDescriptors(const std::vector<platform::Value>& set,
                                                      const std::vector<platform::SortDescriptor>& descriptors);
std::vector<platform::Value> arraySortedByDescriptor(const std::vector<platform::Value>& set,
                                                     const platform::SortDescriptor& descriptor);

}  // namespace trovex::CBSet
