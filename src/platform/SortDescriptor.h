#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Value.h"

namespace trovex::platform {

// One sort criterion: the key path whose values are compared, the direction, and how values compare.
//
// Selectors:
//   "compare:"                          the default order (compareDefault); objects that answer "compare:"
//                                       are asked themselves
//   "caseInsensitiveCompare:"           texts after full case folding, by code point
//   "localizedCaseInsensitiveCompare:"  texts by the collation of the user's locale, ignoring case
//   "alphaNumericCompare:"              the program's text order (alphaNumericCompare below)
//   any other selector text             sent to Object values that answer it (result -1/0/1);
//                                       other values use the default order
// Text selectors fall back to the default order when either value is not text (so null sorts first).
class SortDescriptor {
public:
    // Negative, zero or positive, like strcmp.
    using Comparator = std::function<int(const Value& a, const Value& b)>;

    explicit SortDescriptor(std::string keyPath, bool ascending = true, std::string_view selector = "compare:");
    SortDescriptor(std::string keyPath, bool ascending, Comparator comparator);

    // An empty key path or "self" compares the objects themselves.
    const std::string& key() const { return key_; }
    bool ascending() const { return ascending_; }
    // The selector text; empty for a comparator given as a function.
    const std::string& selector() const { return selector_; }
    SortDescriptor reversedSortDescriptor() const;

    // The values at the key path of two objects, compared and turned for a descending order.
    int compareObjects(const Value& a, const Value& b) const;
    // As compareObjects, but an object without a value at presenceKeyPath sorts after every object with one when
    // ascending and before them when descending; two objects without one are equal.
    int compareObjectsMissingLast(const Value& a, const Value& b, std::string_view presenceKeyPath) const;
    // Two key values compared by the selector or comparator (not turned for the direction).
    int compareValues(const Value& a, const Value& b) const;

    // The value the descriptor compares for one object.
    Value keyValue(const Value& object) const;

    enum class Kind : uint8_t { Compare, CaseInsensitive, LocalizedCaseInsensitive, AlphaNumeric, Named, Function };
    Kind kind() const { return kind_; }

private:
    std::string key_;
    bool ascending_ = true;
    std::string selector_;
    Kind kind_ = Kind::Compare;
    Comparator comparator_;
};

// The default order: null, then numbers by value, then texts by code point, then dates by time;
// other values (lists, dictionaries, objects, bytes) compare equal among themselves and sort last.
int compareDefault(const Value& a, const Value& b);

// The program's text order: the exact text "[None]" before every other text; otherwise case-insensitive,
// accent-sensitive, runs of digits by their numeric value ("Disc 9" < "Disc 10"). Negative, zero or positive.
int alphaNumericCompare(std::string_view a, std::string_view b);

// Two texts compared as a descriptor of this kind compares them (Compare, Named and Function: by code point).
// The store's SQL collations call it, so a sort done there orders texts as a sort in memory does.
int compareTextsAs(SortDescriptor::Kind kind, std::string_view a, std::string_view b);
// A byte string whose plain byte order is compareTextsAs's order for the kinds a sort compares by keys
// (CaseInsensitive, LocalizedCaseInsensitive, AlphaNumeric): equal keys exactly where the texts compare equal.
// nullopt for the other kinds.
std::optional<std::string> textSortKey(SortDescriptor::Kind kind, std::string_view text);

// Stable sort by several descriptors, the first deciding first. Each key value is read once per object and
// texts are turned into collation keys once, so large lists sort fast.
void sortValues(std::vector<Value>& objects, const std::vector<SortDescriptor>& descriptors);
void sortObjects(std::vector<ObjectPtr>& objects, const std::vector<SortDescriptor>& descriptors);

}  // namespace trovex::platform
