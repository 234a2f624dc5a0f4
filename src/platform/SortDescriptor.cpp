/*
 * Orders values and objects by a list of sort descriptors, and offers the same comparisons one
 * pair at a time. sortValues and sortObjects read the key values once into a Column per
 * descriptor, sort a list of indices over these columns, then move the items into that order. For
 * the text kinds a Column holds byte keys whose plain order must agree with compareTextsAs, so a
 * change to one path needs the same change in the other. Pairs without byte keys go through
 * compareValues, which falls back on compareDefault.
 */
#include "platform/SortDescriptor.h"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <cstdint>
#include <numeric>

#include "platform/KeyValueCoding.h"
#include "platform/Object.h"
#include "platform/TextFolding.h"

namespace trovex::platform {

namespace {

// Special only to the AlphaNumeric kind, where this exact text sorts before every other text; the
// other kinds treat it as ordinary text.
constexpr std::string_view kNoneText = "[None]";

// Case-insensitive, accent-sensitive, digits by numeric value, in the root locale (the same settings as
// Text::compareCaseInsensitiveNumeric). Const use of a collator is thread-safe.
const icu::Collator* alphaNumericCollator() {
    // Built once, on first use. A null result is kept too, and collate and appendCollationKey then
    // both use byte order, so they still agree.
    static const icu::Collator* collator = [] {
        UErrorCode status = U_ZERO_ERROR;
        icu::Collator* c = icu::Collator::createInstance(icu::Locale::getRoot(), status);
        if (U_FAILURE(status) || !c) return static_cast<icu::Collator*>(nullptr);
        c->setStrength(icu::Collator::SECONDARY);
        // Runs of digits compare as numbers: "item 9" comes before "item 10", which plain text
        // order would reverse.
        c->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
        return c;
    }();
    return collator;
}

// The default locale is read on first use only; a later change of locale does not affect the
// order.
const icu::Collator* localizedCaseInsensitiveCollator() {
    static const icu::Collator* collator = [] {
        UErrorCode status = U_ZERO_ERROR;
        // The "C" locale reaches ICU as en_US_POSIX, whose collation is code-point order with case as a
        // primary difference; the root collation serves such a user better.
        icu::Locale locale = icu::Locale::getDefault();
        if (std::string_view(locale.getVariant()) == "POSIX") locale = icu::Locale::getRoot();
        icu::Collator* c = icu::Collator::createInstance(locale, status);
        if (U_FAILURE(status) || !c) return static_cast<icu::Collator*>(nullptr);
        c->setStrength(icu::Collator::SECONDARY);
        return c;
    }();
    return collator;
}

// Reduces a result to -1, 0 or 1, so that it can be negated. Taking 64 bits matters for answers
// from perform: 4294967296 gives 1, where narrowing it to int first would give 0.
int sign(int64_t v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

int collate(const icu::Collator* c, std::string_view a, std::string_view b) {
    if (!c) return sign(a.compare(b));
    UErrorCode status = U_ZERO_ERROR;
    UCollationResult r = c->compareUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size())),
                                        icu::StringPiece(b.data(), static_cast<int32_t>(b.size())), status);
    if (U_FAILURE(status)) return sign(a.compare(b));
    return r == UCOL_LESS ? -1 : (r == UCOL_GREATER ? 1 : 0);
}

// Appends a byte string whose plain order is the collator's order.
void appendCollationKey(const icu::Collator* c, std::string_view text, std::string& out) {
    // Raw bytes match the fallback in collate, which compares the texts' bytes when there is no
    // collator.
    if (!c) {
        out.append(text);
        return;
    }
    // Kept per thread and reused, so that building keys for many texts does not allocate for each
    // one.
    thread_local std::vector<UChar> utf16;
    thread_local std::vector<uint8_t> key(64);
    // UTF-16 never needs more units than UTF-8 has bytes: a two-byte letter becomes one unit, a
    // four-byte character two. The extra unit leaves room for the terminator.
    utf16.resize(text.size() + 1);
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(utf16.data(), static_cast<int32_t>(utf16.size()), &length, text.data(),
                         static_cast<int32_t>(text.size()), 0xFFFD, nullptr, &status);
    if (U_FAILURE(status)) {
        out.append(text);
        return;
    }
    int32_t needed = c->getSortKey(utf16.data(), length, key.data(), static_cast<int32_t>(key.size()));
    // getSortKey answers the full length even when the buffer is too small, so one retry with that
    // size is enough.
    if (needed > static_cast<int32_t>(key.size())) {
        key.resize(static_cast<size_t>(needed));
        needed = c->getSortKey(utf16.data(), length, key.data(), static_cast<int32_t>(key.size()));
    }
    // The length includes a closing zero byte, which is left out: for 12, 11 bytes are appended.
    if (needed > 1) out.append(reinterpret_cast<const char*>(key.data()), static_cast<size_t>(needed - 1));
}

// Fixes the order between types: null, numbers, strings, dates, then everything else. Bool,
// Integer and Double share a rank so that they compare by numeric value.
int typeRank(const Value& v) {
    switch (v.type()) {
        case Value::Type::Null: return 0;
        case Value::Type::Bool:
        case Value::Type::Integer:
        case Value::Type::Double: return 1;
        case Value::Type::String: return 2;
        case Value::Type::Date: return 3;
        default: return 4;
    }
}

// Each side has its own buffer because both folded texts are needed at once. The folding flags
// must stay the same as in textSortKey and Column::fill, or keys and direct comparison would
// disagree.
int caseInsensitiveCompare(std::string_view a, std::string_view b) {
    std::string ba, bb;
    return sign(TextFolding::prepare(a, true, false, ba).compare(TextFolding::prepare(b, true, false, bb)));
}

}  // namespace

// Different ranks settle the matter without looking at the contents: the number 5 comes before the
// string "1". Two nulls, or two values of the last rank, compare as equal, so a stable sort leaves
// them as they were.
int compareDefault(const Value& a, const Value& b) {
    int ra = typeRank(a), rb = typeRank(b);
    if (ra != rb) return ra < rb ? -1 : 1;
    switch (ra) {
        case 1:
            // NaN sorts as equal to everything, as it always has.
            return Value::compareNumbers(a, b).value_or(0);
        // Byte order, so "Z" comes before "a".
        case 2: return sign(a.string().compare(b.string()));
        case 3: {
            double x = a.date().timeIntervalSince1970(), y = b.date().timeIntervalSince1970();
            return x < y ? -1 : (x > y ? 1 : 0);
        }
        default: return 0;
    }
}

int alphaNumericCompare(std::string_view a, std::string_view b) {
    bool aNone = a == kNoneText, bNone = b == kNoneText;
    if (aNone || bNone) return aNone == bNone ? 0 : (aNone ? -1 : 1);
    return collate(alphaNumericCollator(), a, b);
}

// Compare, Named and Function have no text rule of their own here and get byte order.
int compareTextsAs(SortDescriptor::Kind kind, std::string_view a, std::string_view b) {
    switch (kind) {
        case SortDescriptor::Kind::CaseInsensitive: return caseInsensitiveCompare(a, b);
        case SortDescriptor::Kind::LocalizedCaseInsensitive: return collate(localizedCaseInsensitiveCollator(), a, b);
        case SortDescriptor::Kind::AlphaNumeric: return alphaNumericCompare(a, b);
        default: return sign(a.compare(b));
    }
}

// Gives a key that sorts by plain byte comparison, or nothing for kinds that have no such key.
// Keys are comparable only with keys made for the same kind.
std::optional<std::string> textSortKey(SortDescriptor::Kind kind, std::string_view text) {
    // A first byte keeps "[None]" before every other text, as alphaNumericCompare has it.
    std::string key(1, '\x01');
    switch (kind) {
        case SortDescriptor::Kind::CaseInsensitive: {
            std::string buffer;
            key.append(TextFolding::prepare(text, true, false, buffer));
            return key;
        }
        case SortDescriptor::Kind::LocalizedCaseInsensitive:
            appendCollationKey(localizedCaseInsensitiveCollator(), text, key);
            return key;
        case SortDescriptor::Kind::AlphaNumeric:
            // A lone zero byte is below the leading 1 of the other keys, so even an empty text
            // sorts after it.
            if (text == kNoneText) return std::string(1, '\x00');
            appendCollationKey(alphaNumericCollator(), text, key);
            return key;
        default: return std::nullopt;
    }
}

// Four selector names have built-in comparisons. Other names become Named and are sent to the
// object itself, which is why the selector text is kept.
SortDescriptor::SortDescriptor(std::string keyPath, bool ascending, std::string_view selector)
    : key_(std::move(keyPath)), ascending_(ascending), selector_(selector) {
    if (selector == "compare:")
        kind_ = Kind::Compare;
    else if (selector == "caseInsensitiveCompare:")
        kind_ = Kind::CaseInsensitive;
    else if (selector == "localizedCaseInsensitiveCompare:")
        kind_ = Kind::LocalizedCaseInsensitive;
    else if (selector == "alphaNumericCompare:")
        kind_ = Kind::AlphaNumeric;
    else
        kind_ = Kind::Named;
}

SortDescriptor::SortDescriptor(std::string keyPath, bool ascending, Comparator comparator)
    : key_(std::move(keyPath)), ascending_(ascending), kind_(Kind::Function), comparator_(std::move(comparator)) {}

SortDescriptor SortDescriptor::reversedSortDescriptor() const {
    SortDescriptor d = *this;
    d.ascending_ = !ascending_;
    return d;
}

// An empty path or "self" sorts by the object itself instead of one of its properties.
Value SortDescriptor::keyValue(const Value& object) const {
    if (key_.empty() || key_ == "self") return object;
    return valueForKeyPath(object, key_);
}

// Ignores the direction: compareObjects and sortedOrder apply ascending_ afterwards, and applying
// it here as well would cancel it out.
int SortDescriptor::compareValues(const Value& a, const Value& b) const {
    switch (kind_) {
        case Kind::Compare:
            // The object's own method is used only when both sides are objects, whereas a Named
            // selector asks just that the left side respond to it.
            if (a.isObject() && b.isObject() && a.object() && a.object()->respondsToSelector("compare:"))
                return sign(a.object()->perform("compare:", {b}).integerValue());
            return compareDefault(a, b);
        case Kind::CaseInsensitive:
        case Kind::LocalizedCaseInsensitive:
        case Kind::AlphaNumeric:
            // With a string on one side only, the type ranks decide, so a null key comes before
            // any text.
            if (a.isString() && b.isString()) return compareTextsAs(kind_, a.string(), b.string());
            return compareDefault(a, b);
        case Kind::Named:
            if (a.isObject() && a.object() && a.object()->respondsToSelector(selector_))
                return sign(a.object()->perform(selector_, {b}).integerValue());
            return compareDefault(a, b);
        case Kind::Function: return comparator_ ? comparator_(a, b) : 0;
    }
    return 0;
}

int SortDescriptor::compareObjects(const Value& a, const Value& b) const {
    int c = compareValues(keyValue(a), keyValue(b));
    return ascending_ ? c : -c;
}

// Presence is judged by presenceKeyPath, which may differ from the sort key. Two objects lacking
// it are equal. When only one has it, that one comes first in ascending order, and the descending
// direction turns this round as well.
int SortDescriptor::compareObjectsMissingLast(const Value& a, const Value& b, std::string_view presenceKeyPath) const {
    bool hasA = !valueForKeyPath(a, presenceKeyPath).isNull();
    bool hasB = !valueForKeyPath(b, presenceKeyPath).isNull();
    if (hasA && hasB) return compareObjects(a, b);
    if (hasA == hasB) return 0;
    int c = hasA ? -1 : 1;
    return ascending_ ? c : -c;
}

namespace {

// The key values of one descriptor for every object, with texts turned into byte keys where the selector
// allows (folded text, collation key), so the sort itself only compares bytes.
struct Column {
    // Points into the caller's descriptor list, which must outlive the column.
    const SortDescriptor* descriptor = nullptr;
    // Kept even when there are byte keys, since a pair with a non-text member is compared by
    // value.
    std::vector<Value> values;
    std::string arena;               // every text key, back to back
    std::vector<uint32_t> keyStart;  // n + 1 offsets into arena
    std::vector<uint64_t> prefix;    // the first 8 key bytes, big-endian: most comparisons end here
    std::vector<uint8_t> textKind;   // 0: compare the values, 1: compare keys, 2: the "[None]" text
    bool keyed = false;

    // keyOf(descriptor, i) answers the descriptor's key value for object i.
    template <class KeyOf>
    void fill(const SortDescriptor& d, size_t n, const KeyOf& keyOf) {
        descriptor = &d;
        values.reserve(n);
        // Key paths are followed here once per object, rather than again in each comparison of the
        // sort.
        for (size_t i = 0; i < n; ++i) values.push_back(keyOf(d, i));
        const icu::Collator* collator = nullptr;
        switch (d.kind()) {
            case SortDescriptor::Kind::CaseInsensitive: keyed = true; break;
            case SortDescriptor::Kind::LocalizedCaseInsensitive:
                keyed = true;
                collator = localizedCaseInsensitiveCollator();
                break;
            case SortDescriptor::Kind::AlphaNumeric:
                keyed = true;
                collator = alphaNumericCollator();
                break;
            default: break;
        }
        if (!keyed) return;
        keyStart.resize(n + 1);
        textKind.assign(n, 0);
        arena.reserve(n * 24);
        std::string buffer;
        for (size_t i = 0; i < n; ++i) {
            // Set before the type check, so a value that is not a string gets an empty range and
            // the offsets stay unbroken.
            keyStart[i] = static_cast<uint32_t>(arena.size());
            if (!values[i].isString()) continue;
            const std::string& s = values[i].string();
            if (d.kind() == SortDescriptor::Kind::AlphaNumeric && s == kNoneText) {
                textKind[i] = 2;
            } else if (d.kind() == SortDescriptor::Kind::CaseInsensitive) {
                textKind[i] = 1;
                arena.append(TextFolding::prepare(s, true, false, buffer));
            } else {
                textKind[i] = 1;
                appendCollationKey(collator, s, arena);
            }
            if (arena.size() > UINT32_MAX) {  // too much text for 32-bit offsets: compare pairwise instead
                // prefix and the rest of keyStart are still unfilled at this point; compare tests
                // keyed first and so does not read them.
                keyed = false;
                return;
            }
        }
        // The closing offset gives the last key its end, as key(i) reads keyStart[i + 1].
        keyStart[n] = static_cast<uint32_t>(arena.size());
        prefix.assign(n, 0);
        for (size_t i = 0; i < n; ++i) {
            std::string_view k = key(i);
            uint64_t p = 0;
            // The first byte lands in the highest position, so comparing the numbers agrees with
            // comparing the bytes: "ab" gives 0x6162000000000000. Short keys are padded with
            // zeros, which can tie with real zero bytes.
            for (size_t b = 0; b < 8; ++b) p = (p << 8) | (b < k.size() ? static_cast<uint8_t>(k[b]) : 0);
            prefix[i] = p;
        }
    }

    std::string_view key(size_t i) const {
        return std::string_view(arena.data() + keyStart[i], keyStart[i + 1] - keyStart[i]);
    }

    int compare(size_t i, size_t j) const {
        // Both sides must be texts; otherwise the byte key of one has nothing comparable on the
        // other side.
        if (keyed && textKind[i] && textKind[j]) {
            if (textKind[i] == 2 || textKind[j] == 2)
                return textKind[i] == textKind[j] ? 0 : (textKind[i] == 2 ? -1 : 1);
            if (prefix[i] != prefix[j]) return prefix[i] < prefix[j] ? -1 : 1;
            // Equal prefixes may hide a difference in length or in later bytes, so the whole keys
            // decide.
            return sign(key(i).compare(key(j)));
        }
        return descriptor->compareValues(values[i], values[j]);
    }
};

// Answers a permutation: the entry at position p is the present index of the item that belongs at
// p. The items themselves are not touched.
template <class KeyOf>
std::vector<size_t> sortedOrder(size_t n, const std::vector<SortDescriptor>& descriptors, const KeyOf& keyOf) {
    std::vector<Column> columns(descriptors.size());
    for (size_t k = 0; k < descriptors.size(); ++k) columns[k].fill(descriptors[k], n, keyOf);
    std::vector<size_t> order(n);
    std::iota(order.begin(), order.end(), size_t{0});
    // Later descriptors are consulted only on a tie. Items equal under all of them answer false
    // both ways, and the stable sort then keeps their earlier order.
    std::stable_sort(order.begin(), order.end(), [&](size_t i, size_t j) {
        for (const Column& c : columns) {
            int r = c.compare(i, j);
            if (r != 0) return c.descriptor->ascending() ? r < 0 : r > 0;
        }
        return false;
    });
    return order;
}

// Each index must occur exactly once, because its item is moved from. Items c, a, b with order 1,
// 2, 0 become a, b, c.
template <class T>
void applyOrder(std::vector<T>& items, const std::vector<size_t>& order) {
    std::vector<T> sorted;
    sorted.reserve(items.size());
    for (size_t i : order) sorted.push_back(std::move(items[i]));
    items = std::move(sorted);
}

}  // namespace

void sortValues(std::vector<Value>& objects, const std::vector<SortDescriptor>& descriptors) {
    // With nothing to reorder, no key value is read at all.
    if (objects.size() < 2 || descriptors.empty()) return;
    auto order = sortedOrder(objects.size(), descriptors,
                             [&](const SortDescriptor& d, size_t i) { return d.keyValue(objects[i]); });
    applyOrder(objects, order);
}

void sortObjects(std::vector<ObjectPtr>& objects, const std::vector<SortDescriptor>& descriptors) {
    if (objects.size() < 2 || descriptors.empty()) return;
    auto order = sortedOrder(objects.size(), descriptors, [&](const SortDescriptor& d, size_t i) {
        const std::string& key = d.key();
        // A null pointer is wrapped as a Value like the object itself, so it is never dereferenced
        // for its key path.
        if (key.empty() || key == "self" || !objects[i]) return Value(objects[i]);
        return objects[i]->valueForKeyPath(key);  // no Value wrapper, no reference count traffic
    });
    applyOrder(objects, order);
}

}  // namespace trovex::platform
