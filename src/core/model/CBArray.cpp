/*
 * Searches, renumbers and reorders lists of dynamic values by reading and writing each element
 * through a key path. The three searches share one matching test and differ in how they treat text
 * and a null object. Both reordering functions write new ranks into the elements first and then
 * sort the list by the ranks read back, so list order and stored rank agree afterwards. The
 * remaining helpers store dictionary entries only when key and object are present, and return
 * sorted or reversed copies.
 */
#include "core/model/CBArray.h"

#include <algorithm>

#include "platform/KeyValueCoding.h"
#include "platform/Object.h"

namespace trovex {

using platform::Value;

namespace {

// "The same object": one object for references; scalars are values, so the same kind and value.
bool isIdentical(const Value& a, const Value& b) {
    // An integer 1 and a double 1.0 differ in kind, so they do not count as identical.
    if (a.type() != b.type()) return false;
    switch (a.type()) {
        case Value::Type::Null: return true;
        case Value::Type::Object: return a.object() == b.object();
        case Value::Type::Bool:
        case Value::Type::Integer:
        case Value::Type::Double:
        case Value::Type::Date: return a.isEqual(b);
        // Text ends up here and is reported as not identical, which is why matches() compares
        // strings in a separate step.
        default: return false;
    }
}

// Whether value answers containsObject:, and if so whether it contains object.
bool answersContains(const Value& value, const Value& object, bool& contains) {
    // Members of a list are compared with isEqual, not with the stricter isIdentical used for a
    // single value.
    if (value.isArray()) {
        const auto& items = value.array();
        contains = std::any_of(items.begin(), items.end(), [&](const Value& v) { return v.isEqual(object); });
        return true;
    }
    if (value.isObject() && value.object()->respondsToSelector("containsObject:")) {
        contains = value.object()->perform("containsObject:", {object}).boolValue();
        return true;
    }
    return false;
}

// A container's answer is final: when the value at keyPath can be asked for membership, identity
// and text are not tried, even if the answer is no. textMatches is what lets
// objectContainingObject find equal strings while the other searches pass them by.
bool matches(const Value& element, const Value& object, std::string_view keyPath, bool textMatches) {
    Value value = platform::valueForKeyPath(element, keyPath);
    bool contains = false;
    if (answersContains(value, object, contains)) return contains;
    if (isIdentical(value, object)) return true;
    return textMatches && object.isString() && value.isString() && value.string() == object.string();
}

}  // namespace

namespace CBArray {

std::vector<Value> arrayOfObjectsContainingObject(const std::vector<Value>& array, const Value& object,
                                                  std::string_view keyPath) {
    std::vector<Value> out;
    // Only the key path is checked here. A null object goes on to matches(), where it selects
    // elements whose value is null.
    if (keyPath.empty()) return out;
    for (const auto& e : array)
        if (matches(e, object, keyPath, false)) out.push_back(e);
    return out;
}

Value objectContainingObject(const std::vector<Value>& array, const Value& object, std::string_view keyPath) {
    if (object.isNull() || keyPath.empty()) return Value();
    for (const auto& e : array)
        if (matches(e, object, keyPath, true)) return e;
    return Value();
}

int containsObject(const std::vector<Value>& array, const Value& object, std::string_view keyPath) {
    if (object.isNull() || keyPath.empty() || array.empty()) return 0;
    bool some = false, missing = false;
    for (const auto& e : array) {
        if (matches(e, object, keyPath, false))
            some = true;
        else
            missing = true;
        // Once both outcomes have been seen the result is settled, so the remaining elements are
        // not read.
        if (some && missing) return -1;
    }
    return some ? 1 : 0;
}

bool isEqualForKeyPath(const std::vector<Value>&, std::string_view) { return true; }

void reassignRankToObjectsAtKeyPath(std::vector<Value>& array, std::string_view key, int64_t start) {
    int64_t rank = start;
    for (auto& e : array) platform::setValueForKeyPath(e, Value(rank++), key);
}

Value anyObject(const std::vector<Value>& array) { return array.empty() ? Value() : array.front(); }

Value firstObject(const std::vector<Value>& array) { return array.empty() ? Value() : array.front(); }

std::vector<Value> reversedArray(const std::vector<Value>& array) { return {array.rbegin(), array.rend()}; }

}  // namespace CBArray

namespace CBMutableArray {

namespace {

// Ranks are numbers: order by value, so 100 follows 99.
void orderByRank(std::vector<Value>& array, std::string_view rankKeyPath) {
    // Each rank is read once and paired with its position, so the sort compares plain numbers
    // without key path lookups.
    std::vector<std::pair<double, size_t>> keys;
    keys.reserve(array.size());
    for (size_t i = 0; i < array.size(); ++i)
        keys.emplace_back(platform::valueForKeyPath(array[i], rankKeyPath).doubleValue(), i);
    // Being stable, the sort leaves elements of equal rank in their present order.
    std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Value> ordered;
    ordered.reserve(array.size());
    // Each position occurs once in keys, so no element is moved out twice.
    for (const auto& [rank, i] : keys) ordered.push_back(std::move(array[i]));
    array = std::move(ordered);
}

}  // namespace

// row counts positions in the list before anything is taken out. With [a, b, c, d], droppedIndexes
// {0}, row 2 and startRank 1, head is [b], moved [a] and tail [c, d], giving b, a, c, d with ranks
// 1 to 4.
void reorderItemsInMutableArray(std::vector<Value>& array, const std::set<int64_t>& droppedIndexes, int64_t row,
                                std::string_view rankKeyPath, int64_t startRank) {
    if (rankKeyPath.empty()) return;
    const int64_t n = static_cast<int64_t>(array.size());
    std::vector<Value> head, moved, tail;
    // The set iterates in ascending order, so the moved elements keep their relative order.
    for (int64_t i : droppedIndexes)
        if (i >= 0 && i < n) moved.push_back(array[i]);
    for (int64_t i = 0; i < n; ++i) {
        if (droppedIndexes.count(i)) continue;
        (i < row ? head : tail).push_back(array[i]);
    }
    std::vector<Value> ordered;
    ordered.reserve(array.size());
    for (auto* part : {&head, &moved, &tail})
        for (auto& e : *part) ordered.push_back(std::move(e));
    CBArray::reassignRankToObjectsAtKeyPath(ordered, rankKeyPath, startRank);
    array = std::move(ordered);
    orderByRank(array, rankKeyPath);
}

bool moveItemInMutableArray(std::vector<Value>& array, int64_t row, bool up, std::string_view rankKeyPath,
                            int64_t minimalRank) {
    const auto n = static_cast<int64_t>(array.size());
    if (rankKeyPath.empty() || n <= 1 || row < 0 || row >= n) return false;
    int64_t rank = platform::valueForKeyPath(array[static_cast<size_t>(row)], rankKeyPath).integerValue();
    int64_t neighbour = up ? row - 1 : row + 1;
    // With four elements and minimalRank 1, rank 1 cannot go up and rank 4 cannot go down, since 4
    // - 1 >= 3. The neighbour test also protects the array access below when a stored rank does
    // not agree with the row.
    if ((up && rank == minimalRank) || (!up && rank - minimalRank >= n - 1) || neighbour < 0 || neighbour >= n)
        return false;
    // The new ranks come from the row, not from the stored ranks, so the list must already be in
    // rank order and numbered without gaps from minimalRank. Moving row 2 up with minimalRank 1
    // gives the neighbour 3 and the element 2.
    platform::setValueForKeyPath(array[static_cast<size_t>(neighbour)], Value(row + minimalRank), rankKeyPath);
    platform::setValueForKeyPath(array[static_cast<size_t>(row)],
                                 Value(up ? row + minimalRank - 1 : row + minimalRank + 1), rankKeyPath);
    orderByRank(array, rankKeyPath);
    return true;
}

}  // namespace CBMutableArray

namespace CBDictionary {

void safeSetObject(Value::Dictionary& dictionary, const Value& object, const Value& key) {
    if (object.isNull() || key.isNull()) return;
    // The key is stored as its text, and an entry already under that text is replaced.
    dictionary.insert_or_assign(key.stringValue(), object);
}

void safeSetObject(Value& dictionary, const Value& object, const Value& key) {
    if (object.isNull() || key.isNull()) return;
    dictionary.setObjectForKey(object, key.stringValue());
}

}  // namespace CBDictionary

namespace CBSet {

std::vector<platform::Value> arraySortedByDescriptors(const std::vector<platform::Value>& set,
                                                      const std::vector<platform::SortDescriptor>& descriptors) {
    // Sorting a copy leaves the caller's list in its own order.
    std::vector<platform::Value> out = set;
    platform::sortValues(out, descriptors);
    return out;
}

std::vector<platform::Value> arraySortedByDescriptor(const std::vector<platform::Value>& set,
                                                     const platform::SortDescriptor& descriptor) {
    return arraySortedByDescriptors(set, {descriptor});
}

}  // namespace CBSet

}  // namespace trovex
