#include "core/browse/CBSortDescriptor.h"

#include <algorithm>
#include <limits>
#include <unordered_map>
#include <unordered_set>

#include "core/browse/CBFolderFilters.h"
#include "core/browse/CBFolderRow.h"
#include "core/browse/CBTableColumnSet.h"
#include "core/document/CBApplicationDelegate.h"
#include "core/document/CBDocument.h"
#include "core/model/CBCollectible.h"
#include "core/model/CBModel.h"
#include "core/model/CBSavedSortOrder.h"
#include "core/model/CBStoredDays.h"
#include "core/model/CBStoredSortValueReader.h"
#include "platform/KeyValueCoding.h"
#include "platform/NamedOperations.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/RelationshipDescription.h"

namespace trovex {

using platform::SortDescriptor;
using platform::Value;

namespace {

constexpr std::string_view kColumnKeySuffix = "_columnKey";
// How many items a sort gave back are read again together when one of them is used.
constexpr size_t kGivenBackBatch = 64;

std::string presenceKey(const std::string& key) {
    size_t at = key.find(kColumnKeySuffix);
    return at == std::string::npos ? key : key.substr(0, key.size() - kColumnKeySuffix.size());
}

bool isFolderRow(const Value& value) { return value.isObject() && value.objectAs<CBFolderRow>() != nullptr; }

std::vector<std::string> components(const std::optional<std::string>& path) {
    std::vector<std::string> parts;
    if (!path) return parts;
    size_t start = 0;
    while (true) {
        size_t dot = path->find('.', start);
        parts.push_back(path->substr(start, dot == std::string::npos ? std::string::npos : dot - start));
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    return parts;
}

// The record's selector sent to the first value with the second.
int sendSelector(const CBTableColumnMetadata& record, const Value& a, const Value& b) {
    return SortDescriptor("", true, record.columnSortSelector.value_or("compare:")).compareValues(a, b);
}

// Both present: the selector's answer; otherwise equal.
int compareIfPresent(const CBTableColumnMetadata& record, const Value& a, const Value& b) {
    return a.isNull() || b.isNull() ? 0 : sendSelector(record, a, b);
}

// The header comparator's steps after the folder test: the sort key path's second component (the whole path
// when it has one) read from both values.
int compareByRecord(const CBTableColumnMetadata& record, const Value& a, const Value& b) {
    std::vector<std::string> parts = components(record.columnSortKeyPath);
    if (parts.empty()) return 0;
    const std::string& key = parts.size() > 1 ? parts[1] : parts[0];
    return compareIfPresent(record, platform::valueForKey(a, key), platform::valueForKey(b, key));
}

}  // namespace

CBSortDescriptor::CBSortDescriptor(SortDescriptor descriptor)
    : descriptor_(std::move(descriptor)), presenceKeyPath_(presenceKey(descriptor_.key())) {}

CBSortDescriptor::CBSortDescriptor(SortDescriptor descriptor, std::string presenceKeyPath)
    : descriptor_(std::move(descriptor)), presenceKeyPath_(std::move(presenceKeyPath)) {}

int CBSortDescriptor::compareObjects(const Value& a, const Value& b) const {
    return descriptor_.compareObjectsMissingLast(a, b, presenceKeyPath_);
}

namespace {

// What compareObjects reads of one row for one descriptor; with column sort keys, also what the column's
// comparator reads of that value (see ColumnOrder).
struct RowKey {
    bool present = false;
    Value key;
    bool folder = false;
    Value derived;
    std::optional<std::string> collationKey;  // of derived (or of key, for a text in a stored sort)
};

// A list column's comparator, worked out once a row: each form gives the answer of its comparator above.
class ColumnOrder {
public:
    explicit ColumnOrder(const CBColumnSortKeys& keys)
        : form_(keys.form),
          record_(keys.record),
          selector_("", true, keys.record.columnSortSelector.value_or("compare:")) {
        if (CBTableColumnMetadataIsNull(record_)) {
            ignoresAll_ = form_ != CBColumnSortKeys::Form::Stored;
            form_ = ignoresAll_ ? form_ : CBColumnSortKeys::Form::Stored;
            fallback_ = !ignoresAll_;
            return;
        }
        if (form_ == CBColumnSortKeys::Form::Outline) {
            if (!record_.columnSortKeyPath) ignoresAll_ = true;
            return;
        }
        std::vector<std::string> parts = components(record_.columnSortKeyPath);
        if (parts.empty()) {
            // Only a stored sort's texts still compare.
            ignoresAll_ = form_ == CBColumnSortKeys::Form::Header;
            recordIgnores_ = true;
            return;
        }
        recordKey_ = parts.size() > 1 ? parts[1] : parts[0];
    }

    // The key the comparator reads of a value where that is a sort title an unread item's saved titles give
    // (theSortTitle, titleForSorting); "" otherwise.
    std::string savedSortTitleKey() const {
        if (ignoresAll_ || fallback_) return {};
        const std::string& key = form_ == CBColumnSortKeys::Form::Outline ? *record_.columnSortKeyPath : recordKey_;
        if (form_ != CBColumnSortKeys::Form::Outline && recordIgnores_) return {};
        return key == "theSortTitle" || key == "titleForSorting" ? key : std::string();
    }

    // savedSortTitles: the sort titles of unread items by key, which stand for reading them (see
    // savedSortTitleKey).
    void fill(RowKey& key, const std::unordered_map<int64_t, std::string>* savedSortTitles = nullptr) const {
        key.folder = isFolderRow(key.key);
        if (key.folder || ignoresAll_) return;
        if (savedSortTitles && !(form_ == CBColumnSortKeys::Form::Stored && key.key.isString())) {
            const auto* item =
                key.key.isObject() ? dynamic_cast<const platform::ManagedObject*>(key.key.object().get()) : nullptr;
            if (item && item->isFault()) {
                if (auto saved = savedSortTitles->find(item->savedKey()); saved != savedSortTitles->end()) {
                    key.derived = Value(saved->second);
                    key.collationKey = platform::textSortKey(selector_.kind(), saved->second);
                    return;
                }
            }
        }
        if (fallback_) {
            key.derived = platform::valueForKey(key.key, "Title");
            if (key.derived.isString())
                key.collationKey = platform::textSortKey(SortDescriptor::Kind::AlphaNumeric, key.derived.string());
            return;
        }
        if (form_ == CBColumnSortKeys::Form::Stored && key.key.isString()) {
            key.collationKey = platform::textSortKey(SortDescriptor::Kind::AlphaNumeric, key.key.string());
            return;
        }
        key.derived = readFrom(key.key);
        if (key.derived.isString()) key.collationKey = platform::textSortKey(selector_.kind(), key.derived.string());
    }

    // The key whose value of the row itself its comparator reads, where the row can be given by that value without
    // reading it (see fillRead): a header click on a column whose sort key is a key of the row's own, or the
    // outline column's sort key when that is one; "" otherwise.
    std::string rowsOwnKey() const {
        if (ignoresAll_ || fallback_ || !record_.columnSortKeyPath) return {};
        const std::string& path = *record_.columnSortKeyPath;
        if (form_ == CBColumnSortKeys::Form::Outline) return path.find('.') == std::string::npos ? path : std::string();
        if (form_ != CBColumnSortKeys::Form::Header || recordIgnores_ || path != recordKey_) return {};
        return recordKey_;
    }
    bool isOutline() const { return form_ == CBColumnSortKeys::Form::Outline; }
    // The row's key as fill makes it, with value what readFrom reads of the row.
    void fillRead(RowKey& key, const Value& value) const {
        key.folder = false;
        key.derived = value;
        if (value.isString()) key.collationKey = platform::textSortKey(selector_.kind(), value.string());
    }

    // The order its texts are compared in.
    SortDescriptor::Kind textKind() const { return selector_.kind(); }

    int compare(const RowKey& a, const RowKey& b) const {
        if (a.folder || ignoresAll_) return 0;
        if (fallback_) {
            if (!a.derived.isString() || !derivedOf(b).isString()) return 0;
            return byCollationKeys(a, b, SortDescriptor::Kind::AlphaNumeric, a.derived, derivedOf(b));
        }
        if (form_ == CBColumnSortKeys::Form::Stored && a.key.isString()) {
            if (!b.key.isString()) return 0;
            return byCollationKeys(a, b, SortDescriptor::Kind::AlphaNumeric, a.key, b.key);
        }
        if (recordIgnores_) return 0;
        Value bDerived = derivedOf(b);
        if (a.derived.isNull() || bDerived.isNull()) return 0;
        if (a.collationKey && bDerived.isString() && !b.folder && !storedText(b))
            return byCollationKeys(a, b, selector_.kind(), a.derived, bDerived);
        return selector_.compareValues(a.derived, bDerived);
    }

    // The value a comparator reads from one of the values it is given.
    Value readFrom(const Value& value) const {
        if (fallback_) return platform::valueForKey(value, "Title");
        if (form_ == CBColumnSortKeys::Form::Outline)
            return platform::valueForKeyPath(value, *record_.columnSortKeyPath);
        return recordIgnores_ ? Value() : platform::valueForKey(value, recordKey_);
    }

private:
    // Rows whose reading was left out (folders, texts of a stored sort) are read only when compared second.
    Value derivedOf(const RowKey& key) const { return key.folder || storedText(key) ? readFrom(key.key) : key.derived; }
    bool storedText(const RowKey& key) const {
        return !fallback_ && form_ == CBColumnSortKeys::Form::Stored && key.key.isString();
    }
    // Texts by their collation keys where both have one (the same order), else as the descriptor compares them.
    static int byCollationKeys(const RowKey& a, const RowKey& b, SortDescriptor::Kind kind, const Value& x,
                               const Value& y) {
        if (a.collationKey && b.collationKey) {
            int c = a.collationKey->compare(*b.collationKey);
            return c < 0 ? -1 : c > 0 ? 1 : 0;
        }
        return platform::compareTextsAs(kind, x.string(), y.string());
    }

    CBColumnSortKeys::Form form_;
    CBTableColumnMetadata record_;
    SortDescriptor selector_;
    std::string recordKey_;
    bool ignoresAll_ = false;     // every pair compares equal
    bool recordIgnores_ = false;  // the record's part compares every pair equal
    bool fallback_ = false;       // the stored sort without a record: the rows' titles
};

// Stable, with each row's text turned into a collation key once.
void sortByTextOrder(std::vector<Value>& rows, const SortDescriptor& order) { platform::sortValues(rows, {order}); }
void sortByTextOrder(std::vector<platform::ObjectPtr>& rows, const SortDescriptor& order) {
    platform::sortObjects(rows, {order});
}

// The saved sort titles of the rows that are unread items of one context (nullopt when there are none, or the
// store cannot answer for them).
template <typename Row>
std::optional<std::unordered_map<int64_t, std::string>> savedSortTitlesOf(const std::vector<Row>& rows,
                                                                          const std::vector<size_t>& wanted,
                                                                          const std::string& keyPath) {
    CBFolder::Items items;
    items.reserve(wanted.size());
    for (size_t r : wanted) {
        const Value value(rows[r]);
        auto item = value.isObject() ? std::dynamic_pointer_cast<platform::ManagedObject>(value.object()) : nullptr;
        if (!item) return std::nullopt;
        items.push_back(std::move(item));
    }
    std::optional<CBFolderFilters::SavedLetterSource> source = CBFolderFilters::savedLetterSourceOf(items);
    if (!source) return std::nullopt;
    std::unordered_map<int64_t, std::string> titles;
    titles.reserve(source->keys.size());
    const bool read = CBCollectible::savedSortTitles(*source->context, *source->entity, keyPath,
                                                     [&](int64_t key, const std::string& sortTitle) {
                                                         if (source->keys.contains(key)) titles.emplace(key, sortTitle);
                                                     });
    if (!read) return std::nullopt;
    return titles;
}

// A sort on sort titles made of saved titles (a click on the title header), where every present row is an item
// with a text to compare: an unread item takes its place from the kept order of the saved items, a read one (which
// may hold a change) from its own text placed among them, so that no collation key is made for the unread ones.
// The order is compareObjects's, as sortRowsByKeys below gives it; false, the rows untouched, where this cannot
// tell it (folder rows, a value that is not a text, no unread item, no kept order).
template <typename Row>
bool sortBySavedOrder(std::vector<Row>& rows, const CBSortDescriptor& descriptor, const ColumnOrder& column) {
    const std::string keyPath = column.savedSortTitleKey();
    if (keyPath.empty()) return false;
    constexpr CBSavedSortOrder::Place kAbsent = std::numeric_limits<CBSavedSortOrder::Place>::max();
    std::vector<Value> keys(rows.size());
    // Each row's item, where its key is one.
    std::vector<const platform::ManagedObject*> items(rows.size(), nullptr);
    // A row sorted by itself (the outline column, a stored sort of the rows) is present and is its own key: neither
    // needs asking, for every one of many rows.
    const bool byItself = descriptor.presenceKeyPath() == "self" && descriptor.key() == "self";
    platform::ManagedObjectContext* context = nullptr;
    const platform::EntityDescription* family = nullptr;
    for (size_t r = 0; r < rows.size(); ++r) {
        const Value row(rows[r]);
        if (byItself && row.isObject() && row.object()) {
            keys[r] = row;
        } else {
            if (platform::valueForKeyPath(row, descriptor.presenceKeyPath()).isNull()) continue;
            keys[r] = descriptor.descriptor().keyValue(row);
            if (!keys[r].isObject()) return false;
        }
        auto* item = dynamic_cast<const platform::ManagedObject*>(keys[r].object().get());
        // A folder row is no item: the test is needed only for what is not one.
        if (!item && isFolderRow(keys[r])) return false;
        items[r] = item;
        if (!item || !item->isFault() || item->savedKey() <= 0) continue;
        if (!context) {
            context = item->managedObjectContext();
            family = &item->entity();
        }
        if (item->managedObjectContext() != context) continue;
        // The nearest entity every unread item is of: its family's saved rows are read.
        while (family && !item->entity().isKindOfEntity(*family)) family = family->superentity();
        if (!family) return false;
    }
    if (!context || !family) return false;
    std::shared_ptr<const CBSavedSortOrder> order =
        CBCollectible::savedSortOrder(*context, *family, keyPath, column.textKind());
    if (!order) return false;
    std::vector<CBSavedSortOrder::Place> places(rows.size(), kAbsent);
    // The collation keys of rows that fall between two ranks, which order them among themselves.
    std::unordered_map<size_t, std::string> betweenKeys;
    for (size_t r = 0; r < rows.size(); ++r) {
        if (keys[r].isNull()) continue;
        const platform::ManagedObject* item = items[r];
        const bool ofFamily = item && item->savedKey() > 0 && item->managedObjectContext() == context &&
                              item->entity().isKindOfEntity(*family);
        std::optional<uint32_t> rank = ofFamily ? order->rankOf(item->savedKey()) : std::nullopt;
        if (rank && item->isFault()) {
            places[r] = 2 * CBSavedSortOrder::Place{*rank} + 1;
            continue;
        }
        const Value text = column.readFrom(keys[r]);
        if (!text.isString()) return false;
        // A read item whose text is still its saved one keeps its saved place.
        if (rank && order->textOfRank(*rank) == text.string()) {
            places[r] = 2 * CBSavedSortOrder::Place{*rank} + 1;
            continue;
        }
        std::string collationKey;
        places[r] = order->place(text.string(), collationKey);
        if (places[r] % 2 == 0) betweenKeys.emplace(r, std::move(collationKey));
    }
    const bool ascending = descriptor.ascending();
    auto before = [&](size_t a, size_t b) {
        const CBSavedSortOrder::Place x = places[a], y = places[b];
        if (x != y) return ascending ? x < y : y < x;
        if (x == kAbsent || x % 2 != 0) return false;
        const std::string& keyA = betweenKeys.at(a);
        const std::string& keyB = betweenKeys.at(b);
        return ascending ? keyA < keyB : keyB < keyA;
    };
    std::vector<size_t> sorted(rows.size());
    for (size_t i = 0; i < sorted.size(); ++i) sorted[i] = i;
    std::stable_sort(sorted.begin(), sorted.end(), before);
    std::vector<Row> moved;
    moved.reserve(rows.size());
    for (size_t i : sorted) moved.push_back(std::move(rows[i]));
    rows = std::move(moved);
    return true;
}

// The saved items among a list's rows that are not read yet (of one context over a store), by row.
struct UnreadRows {
    platform::ManagedObjectContext* context = nullptr;
    // The nearest entity every one of them is of.
    const platform::EntityDescription* family = nullptr;
    std::vector<size_t> rows;
    std::vector<platform::ManagedObject*> items;
    std::unordered_map<int64_t, size_t> rowOfKey;
    // The saved items read whose user-defined values are not (their stored form in memory, not taken apart yet), by
    // row: a user-defined field's key is read from that form, as for the unread ones, so that the sort loads no
    // values (loading one links its pick-list values, whose member lists then reach every movie they hold).
    std::vector<size_t> formRows;
    std::vector<const CBCollectible*> formItems;
};

template <typename Row>
UnreadRows unreadRowsOf(const std::vector<Row>& rows) {
    UnreadRows unread;
    for (size_t r = 0; r < rows.size(); ++r) {
        const Value row(rows[r]);
        auto* item = row.isObject() ? dynamic_cast<platform::ManagedObject*>(row.object().get()) : nullptr;
        if (!item || item->savedKey() <= 0) continue;
        const bool fault = item->isFault();
        const auto* unloaded = fault ? nullptr : dynamic_cast<const CBCollectible*>(item);
        if (!fault && (!unloaded || unloaded->userDefinedValuesRead())) continue;
        platform::ManagedObjectContext* context = item->managedObjectContext();
        if (!context || !context->store() || context->parentContext()) continue;
        if (!unread.context) unread.context = context;
        if (context != unread.context) continue;
        if (!fault) {
            unread.formRows.push_back(r);
            unread.formItems.push_back(unloaded);
            continue;
        }
        if (!unread.family) unread.family = &item->entity();
        while (unread.family && !item->entity().isKindOfEntity(*unread.family))
            unread.family = unread.family->superentity();
        unread.rows.push_back(r);
        unread.items.push_back(item);
        unread.rowOfKey.emplace(item->savedKey(), r);
    }
    return unread;
}

// How every unread row's class makes the key of stored attributes alone; null where one does not, or two differ.
const CBStoredDerivation* storedDerivationOf(const UnreadRows& unread, const std::string& key) {
    const CBStoredDerivation* shared = nullptr;
    for (const platform::ManagedObject* item : unread.items) {
        const auto* ofItem = dynamic_cast<const CBItem*>(item);
        const CBStoredDerivation* derivation = ofItem ? ofItem->storedDerivationOfKey(key) : nullptr;
        if (!derivation || (shared && derivation != shared)) return nullptr;
        shared = derivation;
    }
    return shared;
}

// What the store tells of an unread row for one descriptor: whether it has a value where presence is read, and the
// value compared.
struct UnreadKey {
    bool present = false;
    Value value;
};

// The values of key for the unread rows, by row, read from the store without reading the items: a sort title made
// of the saved titles, a key the items make of stored attributes alone, a user-defined field's sort value read from
// the stored values, or the stored value of an attribute the items answer as stored (no method of their class stands
// for it). A row left without one is read as before; false where the store cannot answer at all.
bool readUnreadValues(const UnreadRows& unread, const std::string& key, std::vector<std::optional<Value>>& read) {
    if (key.empty() || key.find('.') != std::string::npos) return false;
    // Read items answer only a user-defined field's key.
    if (unread.items.empty() && !CBStoredSortValueReader::forSortKey(key, *unread.context)) return false;
    if (key == "theSortTitle" || key == "titleForSorting") {
        if (!unread.family) return false;
        for (const platform::ManagedObject* item : unread.items)
            if (!dynamic_cast<const CBCollectible*>(item)) return false;
        return CBCollectible::savedSortTitles(
            *unread.context, *unread.family, key, [&](int64_t saved, const std::string& text) {
                if (auto row = unread.rowOfKey.find(saved); row != unread.rowOfKey.end())
                    read[row->second] = Value(text);
            });
    }
    if (const CBStoredDerivation* derivation = storedDerivationOf(unread, key)) {
        for (std::string_view attribute : derivation->attributes)
            if (CBStoredDays::readsOtherThanStored(unread.context->store().get(), attribute)) return false;
        return unread.context->readStoredValuesOfFaults(
            unread.items, derivation->attributes, [&](platform::ManagedObject& item, const std::vector<Value>& values) {
                if (auto row = unread.rowOfKey.find(item.savedKey());
                    row != unread.rowOfKey.end() && values.size() == derivation->attributes.size())
                    read[row->second] = derivation->make(values);
            });
    }
    for (const platform::ManagedObject* item : unread.items)
        if (item->classInfo().find(key)) return false;
    for (const CBCollectible* item : unread.formItems)
        if (item->classInfo().find(key)) return false;
    if (std::optional<CBStoredSortValueReader> reader = CBStoredSortValueReader::forSortKey(key, *unread.context)) {
        // The values sit in each item's stored form: read from it alone, an item whose form tells no sure value
        // left for reading.
        constexpr std::string_view kStoredForm = "userDefinedValuesXML";
        for (const platform::ManagedObject* item : unread.items) {
            const platform::AttributeDescription* attribute = item->entity().attribute(kStoredForm);
            if (!attribute || attribute->transient || !dynamic_cast<const CBCollectible*>(item)) return false;
        }
        if (!unread.items.empty() &&
            !unread.context->readStoredValuesOfFaults(
                unread.items, {kStoredForm}, [&](platform::ManagedObject& item, const std::vector<Value>& values) {
                    auto row = unread.rowOfKey.find(item.savedKey());
                    if (row == unread.rowOfKey.end() || values.empty()) return;
                    read[row->second] =
                        reader->sortValue(values.front().stringValue(), static_cast<const CBItem&>(item));
                }))
            return false;
        // The read items' forms as they hold them now, which is what taking their values apart would read.
        for (size_t i = 0; i < unread.formItems.size(); ++i)
            read[unread.formRows[i]] =
                reader->sortValue(unread.formItems[i]->userDefinedValuesXML(), *unread.formItems[i]);
        return true;
    }
    // The days of a store read as converted are whole days in the items, other instants in their rows.
    if (CBStoredDays::readsOtherThanStored(unread.context->store().get(), key)) return false;
    for (const platform::ManagedObject* item : unread.items) {
        const platform::AttributeDescription* attribute = item->entity().attribute(key);
        if (!attribute || attribute->transient) return false;
    }
    const std::string_view name = key;
    return unread.context->readStoredValuesOfFaults(
        unread.items, {name}, [&](platform::ManagedObject& item, const std::vector<Value>& values) {
            if (auto row = unread.rowOfKey.find(item.savedKey()); row != unread.rowOfKey.end() && !values.empty())
                read[row->second] = values.front();
        });
}

// The keys of one descriptor for the unread rows, read from the store (see readUnreadValues): for a descriptor whose
// key is the one its presence is read at, or a column's comparator that compares the row's own value at a key
// (column: its ColumnOrder), with presence read where the descriptor reads it. False, and keys untouched, where the
// store cannot tell it; a row left without a key is read as before.
bool readUnreadKeys(const UnreadRows& unread, const CBSortDescriptor& descriptor, const ColumnOrder* column,
                    size_t rowCount, std::vector<std::optional<UnreadKey>>& keys) {
    if (!unread.context || (unread.items.empty() && unread.formItems.empty())) return false;
    const std::string& presence = descriptor.presenceKeyPath();
    std::string key = presence;
    // Whether every row is present (the outline column: its presence is the row itself).
    bool alwaysPresent = false;
    if (column) {
        key = column->rowsOwnKey();
        if (key.empty()) return false;
        if (column->isOutline()) {
            if (descriptor.key() != "self" || presence != "self") return false;
            alwaysPresent = true;
        } else if (descriptor.key() != presence + std::string(kColumnKeySuffix)) {
            // "<key>_columnKey" answers the row itself.
            return false;
        }
    } else if (descriptor.key() != presence) {
        return false;
    }
    // A column's sort titles come from the saved titles as it fills its keys.
    if (column && (key == "theSortTitle" || key == "titleForSorting")) return false;
    std::vector<std::optional<Value>> values(rowCount);
    if (!readUnreadValues(unread, key, values)) return false;
    // Presence read elsewhere than the value compared (a date's shown text beside its sort text): both must come
    // from the store, for the same rows.
    std::vector<std::optional<Value>> presences;
    if (!alwaysPresent && presence != key) {
        presences.resize(rowCount);
        if (!readUnreadValues(unread, presence, presences)) return false;
    }
    std::vector<std::optional<UnreadKey>> made(rowCount);
    bool any = false;
    auto make = [&](size_t r) {
        if (!values[r]) return;
        if (!presences.empty() && !presences[r]) return;
        const bool present = alwaysPresent || !(presences.empty() ? *values[r] : *presences[r]).isNull();
        made[r] = UnreadKey{present, std::move(*values[r])};
        any = true;
    };
    for (size_t r : unread.rows) make(r);
    for (size_t r : unread.formRows) make(r);
    if (!any) return false;
    keys = std::move(made);
    return true;
}

// The unread rows' objects at the first step of a descriptor's key path where that step is a to-one relationship of
// theirs ("Location" of "Location.theSortName"): each row's destination, found by the key its row keeps, for the
// rest of the path (and of the presence path) to be read from it as the row would.
struct LinkedKeys {
    std::string presenceRest;
    std::string keyRest;
    std::vector<std::optional<Value>> destinations;  // by row; set for the unread rows (null: no destination)
    std::unordered_map<const platform::Object*, RowKey> keyOf;  // each destination's, once worked out
};

// False, and linked untouched, where the path's first step is no stored to-one of every unread row, or the store
// cannot tell it.
bool readUnreadLinks(const UnreadRows& unread, const CBSortDescriptor& descriptor, size_t rowCount,
                     LinkedKeys& linked) {
    if (!unread.context || unread.items.empty()) return false;
    const std::string& presence = descriptor.presenceKeyPath();
    const std::string& key = descriptor.key();
    const size_t dot = presence.find('.');
    if (dot == std::string::npos || dot == 0 || key.size() <= dot + 1 || key.compare(0, dot + 1, presence, 0, dot + 1))
        return false;
    const std::string link = presence.substr(0, dot);
    const platform::EntityDescription* destination = nullptr;
    for (const platform::ManagedObject* item : unread.items) {
        const platform::RelationshipDescription* toOne = item->entity().relationship(link);
        if (!toOne || !toOne->isToOne() || item->classInfo().find(link)) return false;
        if (destination && toOne->destination != destination) return false;
        destination = toOne->destination;
    }
    if (!destination) return false;
    std::vector<int64_t> keyOfRow(rowCount, -1);
    const std::string_view name = link;
    const bool answered = unread.context->readStoredColumnsOfFaults(
        unread.items, {}, {name}, [&](platform::ManagedObject& item, const platform::SQLiteStore::Columns& row) {
            if (auto at = unread.rowOfKey.find(item.savedKey()); at != unread.rowOfKey.end() && !row.toOneKeys.empty())
                keyOfRow[at->second] = row.toOneKeys.front();
        });
    if (!answered) return false;
    std::vector<int64_t> wanted;
    for (size_t r : unread.rows) {
        if (keyOfRow[r] < 0) return false;
        if (keyOfRow[r] > 0) wanted.push_back(keyOfRow[r]);
    }
    std::sort(wanted.begin(), wanted.end());
    wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
    // The destinations, few beside the rows (the values of a pick list), read together; a key whose row is gone
    // links nothing, as it does when the row is read.
    std::vector<platform::ManagedObject*> values = unread.context->objectsWithSavedKeys(*destination, wanted);
    // A pick list's names are kept in its values' name rows: those read in one go too.
    if (const platform::RelationshipDescription* names = destination->relationship(CBModel::kNameRowRelationship);
        names && names->isToOne())
        unread.context->prefetchRelationshipKeyPath(values, CBModel::kNameRowRelationship);
    std::unordered_map<int64_t, platform::ManagedObject*> found;
    for (platform::ManagedObject* object : values) {
        // A destination deleted and not saved yet: the row read would no longer name it.
        if (object->isDeleted()) return false;
        found.emplace(object->savedKey(), object);
    }
    linked.destinations.assign(rowCount, std::nullopt);
    for (size_t r : unread.rows) {
        auto at = keyOfRow[r] > 0 ? found.find(keyOfRow[r]) : found.end();
        linked.destinations[r] = at == found.end() ? Value() : Value(at->second->self());
    }
    linked.presenceRest = presence.substr(dot + 1);
    linked.keyRest = key.substr(dot + 1);
    return true;
}

// One descriptor's keys as numbers in its order of them, so that a sort of many rows compares numbers instead of
// texts: equal numbers where the keys compare equal, except an even number (a place between two of a saved order's
// ranks), whose rows are ordered among themselves by their collation keys.
struct RankedKeys {
    std::vector<CBSavedSortOrder::Place> places;  // by row (0 for a row without a value)
    std::unordered_map<size_t, std::string> betweenKeys;

    int compare(size_t a, size_t b) const {
        const CBSavedSortOrder::Place x = places[a], y = places[b];
        if (x != y) return x < y ? -1 : 1;
        if (x % 2 != 0) return 0;
        const int c = betweenKeys.at(a).compare(betweenKeys.at(b));
        return c < 0 ? -1 : c > 0 ? 1 : 0;
    }
};

// A preset's sort on sort titles (a descriptor whose key is theSortTitle or titleForSorting, read where its
// presence is, compared as texts with collation keys): every unread item takes its place from the kept order of the
// saved items without its title being read, a read one (which may hold a change) from its own text placed among
// them. Each wanted row's presence is left in keys (by row). False, and nothing told, where the order cannot tell it
// (no unread item, no kept order, a value that is not a text).
template <typename Row>
bool rankBySavedOrder(const std::vector<Row>& rows, const std::vector<size_t>& wanted, const UnreadRows& unread,
                      const CBSortDescriptor& descriptor, std::vector<RowKey>& keys, RankedKeys& ranked) {
    const std::string& key = descriptor.key();
    if (descriptor.columnSortKeys() || descriptor.presenceKeyPath() != key) return false;
    if (key != "theSortTitle" && key != "titleForSorting") return false;
    if (!unread.context || !unread.family || unread.items.empty()) return false;
    for (const platform::ManagedObject* item : unread.items)
        if (!dynamic_cast<const CBCollectible*>(item)) return false;
    std::shared_ptr<const CBSavedSortOrder> order =
        CBCollectible::savedSortOrder(*unread.context, *unread.family, key, descriptor.descriptor().kind());
    if (!order) return false;
    RankedKeys made;
    made.places.assign(rows.size(), 0);
    std::vector<bool> present(rows.size(), false);
    std::vector<bool> placed(rows.size(), false);
    for (size_t i = 0; i < unread.rows.size(); ++i) {
        const platform::ManagedObject* item = unread.items[i];
        if (!item->isFault() || !item->entity().isKindOfEntity(*unread.family)) continue;
        if (std::optional<uint32_t> rank = order->rankOf(item->savedKey())) {
            made.places[unread.rows[i]] = 2 * CBSavedSortOrder::Place{*rank} + 1;
            present[unread.rows[i]] = true;
            placed[unread.rows[i]] = true;
        }
    }
    for (size_t r : wanted) {
        if (placed[r]) continue;
        const Value row(rows[r]);
        if (platform::valueForKeyPath(row, key).isNull()) continue;
        const Value text = descriptor.descriptor().keyValue(row);
        if (!text.isString()) return false;
        present[r] = true;
        const auto* item = row.isObject() ? dynamic_cast<const platform::ManagedObject*>(row.object().get()) : nullptr;
        // A read item whose text is still its saved one keeps its saved place.
        std::optional<uint32_t> rank;
        if (item && item->savedKey() > 0 && item->managedObjectContext() == unread.context &&
            item->entity().isKindOfEntity(*unread.family))
            rank = order->rankOf(item->savedKey());
        if (rank && order->textOfRank(*rank) == text.string()) {
            made.places[r] = 2 * CBSavedSortOrder::Place{*rank} + 1;
            continue;
        }
        std::string collationKey;
        made.places[r] = order->place(text.string(), collationKey);
        if (made.places[r] % 2 == 0) made.betweenKeys.emplace(r, std::move(collationKey));
    }
    for (size_t r : wanted) keys[r].present = present[r];
    ranked = std::move(made);
    return true;
}

// A descriptor's keys as ranks where every wanted row's key is a text its descriptor compares by collation keys:
// each distinct text gets its collation key once, and rows compare their texts' ranks. False, and nothing told,
// otherwise (a column's comparator, another kind of key or of comparison).
bool rankTextKeys(const CBSortDescriptor& descriptor, const std::vector<size_t>& wanted,
                  const std::vector<RowKey>& keys, RankedKeys& ranked) {
    if (descriptor.columnSortKeys()) return false;
    const SortDescriptor::Kind kind = descriptor.descriptor().kind();
    if (!platform::textSortKey(kind, std::string_view())) return false;
    std::unordered_map<std::string_view, uint32_t> distinct;
    std::vector<std::string_view> texts;
    std::vector<uint32_t> textOfRow(keys.size(), 0);
    for (size_t r : wanted) {
        const RowKey& key = keys[r];
        if (!key.present) continue;
        if (!key.key.isString()) return false;
        auto [at, added] = distinct.try_emplace(key.key.string(), static_cast<uint32_t>(texts.size()));
        if (added) texts.push_back(at->first);
        textOfRow[r] = at->second;
    }
    std::vector<std::string> collationKeys;
    collationKeys.reserve(texts.size());
    for (std::string_view text : texts) collationKeys.push_back(*platform::textSortKey(kind, text));
    std::vector<uint32_t> byKey(texts.size());
    for (uint32_t i = 0; i < byKey.size(); ++i) byKey[i] = i;
    std::sort(byKey.begin(), byKey.end(), [&](uint32_t a, uint32_t b) { return collationKeys[a] < collationKeys[b]; });
    // Texts with equal keys compare equal: they share a rank.
    std::vector<CBSavedSortOrder::Place> rankOfText(texts.size(), 0);
    CBSavedSortOrder::Place rank = 0;
    for (size_t i = 0; i < byKey.size(); ++i) {
        if (i > 0 && collationKeys[byKey[i]] != collationKeys[byKey[i - 1]]) ++rank;
        // Odd, as a saved order's ranks are: no row is between two of them.
        rankOfText[byKey[i]] = 2 * rank + 1;
    }
    RankedKeys made;
    made.places.assign(keys.size(), 0);
    for (size_t r : wanted)
        if (keys[r].present) made.places[r] = rankOfText[textOfRow[r]];
    ranked = std::move(made);
    return true;
}

// The unread rows among the wanted ones (ascending rows), and the read ones whose keys come from their stored forms:
// left out, a read one would load its values for its key.
UnreadRows unreadAmong(const UnreadRows& unread, const std::vector<size_t>& wanted, size_t rowCount) {
    UnreadRows among;
    among.context = unread.context;
    among.family = unread.family;
    std::vector<bool> isWanted(rowCount, false);
    for (size_t r : wanted) isWanted[r] = true;
    for (size_t i = 0; i < unread.rows.size(); ++i) {
        if (!isWanted[unread.rows[i]]) continue;
        among.rows.push_back(unread.rows[i]);
        among.items.push_back(unread.items[i]);
        among.rowOfKey.emplace(unread.items[i]->savedKey(), unread.rows[i]);
    }
    for (size_t i = 0; i < unread.formRows.size(); ++i) {
        if (!isWanted[unread.formRows[i]]) continue;
        among.formRows.push_back(unread.formRows[i]);
        among.formItems.push_back(unread.formItems[i]);
    }
    return among;
}

// One descriptor's presence and key of each wanted row, read once (keys, by row), the unread rows' from the store
// where it can tell them; the keys as numbers where they can be (see RankedKeys).
template <typename Row>
std::optional<RankedKeys> readKeysOf(const std::vector<Row>& rows, const std::vector<size_t>& wanted,
                                     const UnreadRows& unreadRows, const CBSortDescriptor& descriptor,
                                     const ColumnOrder* column, std::vector<RowKey>& keys) {
    UnreadRows among;
    const UnreadRows& unread =
        wanted.size() == rows.size() ? unreadRows : (among = unreadAmong(unreadRows, wanted, rows.size()));
    // Sort titles of unread items by their places in the kept order of the saved titles, none of them read.
    if (RankedKeys ranked; rankBySavedOrder(rows, wanted, unread, descriptor, keys, ranked)) return ranked;
    // Unread items are not woken for their sort titles: those are made of their saved titles.
    std::optional<std::unordered_map<int64_t, std::string>> savedSortTitles;
    if (std::string key = column ? column->savedSortTitleKey() : std::string(); !key.empty())
        savedSortTitles = savedSortTitlesOf(rows, wanted, key);
    // The keys of unread rows the store gives without reading them. Where the store declines to read a few rows
    // spread among many, it reads them with all the others (which costs less than reading those rows).
    std::vector<std::optional<UnreadKey>> unreadKeys;
    if (!readUnreadKeys(unread, descriptor, column, rows.size(), unreadKeys) && &unread != &unreadRows)
        (void)readUnreadKeys(unreadRows, descriptor, column, rows.size(), unreadKeys);
    // Where a key is read through a pick list's value, that value stands for the unread row.
    std::optional<LinkedKeys> linkedKeys;
    if (LinkedKeys linked; unreadKeys.empty() &&
                           (readUnreadLinks(unread, descriptor, rows.size(), linked) ||
                            (&unread != &unreadRows && readUnreadLinks(unreadRows, descriptor, rows.size(), linked))))
        linkedKeys = std::move(linked);
    for (size_t r : wanted) {
        const Value row(rows[r]);
        RowKey& key = keys[r];
        if (!unreadKeys.empty() && unreadKeys[r]) {
            key.present = unreadKeys[r]->present;
            if (!key.present) continue;
            if (column) {
                key.key = row;
                column->fillRead(key, unreadKeys[r]->value);
            } else {
                key.key = std::move(unreadKeys[r]->value);
            }
            continue;
        }
        if (linkedKeys && linkedKeys->destinations[r]) {
            // Many rows share a destination: its key is worked out once.
            const Value& destination = *linkedKeys->destinations[r];
            if (destination.isNull()) continue;
            auto [known, added] = linkedKeys->keyOf.try_emplace(destination.object().get());
            if (added) {
                RowKey& made = known->second;
                made.present = !platform::valueForKeyPath(destination, linkedKeys->presenceRest).isNull();
                if (made.present) {
                    made.key = platform::valueForKeyPath(destination, linkedKeys->keyRest);
                    if (column) column->fill(made);
                }
            }
            key = known->second;
            continue;
        }
        key.present = !platform::valueForKeyPath(row, descriptor.presenceKeyPath()).isNull();
        if (!key.present) continue;
        key.key = descriptor.descriptor().keyValue(row);
        if (column) column->fill(key, savedSortTitles ? &*savedSortTitles : nullptr);
    }
    // Texts compared by their ranks: a text's collation key is made once, not at each comparison.
    if (RankedKeys ranked; rankTextKeys(descriptor, wanted, keys, ranked)) return ranked;
    return std::nullopt;
}

// The rows' order by compareObjects, with each row's presence and key read once. With giveBack, the unread saved
// items that reading a key woke are turned back into faults once sorted (in the rows' new order, a batch of them
// read again together when next used).
template <typename Row>
void sortRowsByKeys(std::vector<Row>& rows, const std::vector<CBSortDescriptor>& descriptors, bool giveBack = false) {
    if (rows.size() < 2 || descriptors.empty()) return;
    const size_t width = descriptors.size();
    UnreadRows unread = unreadRowsOf(rows);
    // Whatever the sort wakes among them is let go of again once it is sorted.
    struct GiveBack {
        const UnreadRows& unread;
        std::vector<Row>& rows;
        bool on;
        ~GiveBack() {
            if (!on || !unread.context) return;
            const std::unordered_set<const platform::ManagedObject*> items(unread.items.begin(), unread.items.end());
            // In the rows' new order, so that showing a run of rows reads those rows and nothing between: the
            // woken ones turned back, the others (whose keys the store gave) grouped again.
            std::vector<platform::ManagedObject*> woken;
            std::vector<platform::ManagedObject*> unreadInOrder;
            for (const Row& row : rows) {
                const Value value(row);
                auto* item = value.isObject() ? dynamic_cast<platform::ManagedObject*>(value.object().get()) : nullptr;
                if (item && items.contains(item)) (item->isFault() ? unreadInOrder : woken).push_back(item);
            }
            // A read item whose stored form the store's reading could not answer had its values loaded for its key.
            const bool formsLoaded =
                std::any_of(unread.formItems.begin(), unread.formItems.end(),
                            [](const CBCollectible* item) { return item->userDefinedValuesRead(); });
            if (!woken.empty() || formsLoaded) {
                // What a woken item loaded, or a read one's values, may have read lists that reach the unread ones (a
                // pick-list value's members, whose link slots it makes): those unread ones let go of their lists too,
                // in the rows or not (the rows of a folder or a search are a few of the movies such a list holds).
                std::vector<platform::ManagedObject*> turned = woken;
                turned.insert(turned.end(), unreadInOrder.begin(), unreadInOrder.end());
                for (platform::ManagedObject* held : unread.context->readSavedObjects())
                    if (held->isFault() && dynamic_cast<const CBCollectible*>(held)) turned.push_back(held);
                if (!turned.empty()) (void)unread.context->turnIntoFaults(turned, kGivenBackBatch);
            }
            if (!unreadInOrder.empty()) unread.context->batchFaults(unreadInOrder, kGivenBackBatch);
        }
    } givingBack{unread, rows, giveBack};
    std::vector<std::optional<ColumnOrder>> columnOrders(width);
    for (size_t d = 0; d < width; ++d) {
        if (const auto& columnKeys = descriptors[d].columnSortKeys()) columnOrders[d].emplace(*columnKeys);
    }
    if (width == 1 && columnOrders[0] && sortBySavedOrder(rows, descriptors[0], *columnOrders[0])) return;
    std::vector<size_t> order(rows.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    // Each descriptor's keys (by row), and their ranks where they have them.
    std::vector<std::vector<RowKey>> keys(width);
    std::vector<std::optional<RankedKeys>> ranked(width);
    auto compare = [&](size_t d, size_t a, size_t b) {
        const RowKey& x = keys[d][a];
        const RowKey& y = keys[d][b];
        int c = 0;
        if (x.present && y.present)
            c = ranked[d]         ? ranked[d]->compare(a, b)
                : columnOrders[d] ? columnOrders[d]->compare(x, y)
                                  : descriptors[d].descriptor().compareValues(x.key, y.key);
        else if (x.present != y.present)
            c = x.present ? -1 : 1;
        return descriptors[d].ascending() ? c : -c;
    };
    // A column's comparator may leave rows equal that it tells apart from a third (a missing value, a folder row):
    // with one among several descriptors, every row's keys are read and the rows sorted once, by all of them.
    const bool byRuns = width == 1 || std::none_of(columnOrders.begin(), columnOrders.end(),
                                                   [](const auto& column) { return column.has_value(); });
    if (!byRuns) {
        for (size_t d = 0; d < width; ++d) {
            keys[d].assign(rows.size(), RowKey{});
            ranked[d] =
                readKeysOf(rows, order, unread, descriptors[d], columnOrders[d] ? &*columnOrders[d] : nullptr, keys[d]);
        }
        std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
            for (size_t d = 0; d < width; ++d)
                if (int c = compare(d, a, b); c != 0) return c < 0;
            return false;
        });
    }
    // Runs of places in order whose rows the descriptors so far leave equal: a later descriptor's keys are read for
    // their rows alone.
    std::vector<std::pair<size_t, size_t>> runs;
    if (byRuns) runs.emplace_back(0, rows.size());
    for (size_t d = 0; d < width && !runs.empty(); ++d) {
        std::vector<size_t> wanted;
        if (d == 0) {
            wanted = order;
        } else {
            for (auto [begin, end] : runs) wanted.insert(wanted.end(), order.begin() + begin, order.begin() + end);
            std::sort(wanted.begin(), wanted.end());
        }
        keys[d].assign(rows.size(), RowKey{});
        ranked[d] =
            readKeysOf(rows, wanted, unread, descriptors[d], columnOrders[d] ? &*columnOrders[d] : nullptr, keys[d]);
        if (width == 1 && !ranked[d] && descriptors[0].textOrder() &&
            std::all_of(keys[d].begin(), keys[d].end(),
                        [](const RowKey& key) { return key.present && key.key.isString(); })) {
            sortByTextOrder(rows, *descriptors[0].textOrder());
            return;
        }
        std::vector<std::pair<size_t, size_t>> tied;
        for (auto [begin, end] : runs) {
            std::stable_sort(order.begin() + begin, order.begin() + end,
                             [&](size_t a, size_t b) { return compare(d, a, b) < 0; });
            if (d + 1 == width) continue;
            for (size_t first = begin; first < end;) {
                size_t last = first + 1;
                while (last < end && compare(d, order[first], order[last]) == 0) ++last;
                if (last - first > 1) tied.emplace_back(first, last);
                first = last;
            }
        }
        runs = std::move(tied);
        // No later run compares these keys.
        keys[d] = {};
        ranked[d].reset();
    }
    std::vector<Row> sorted;
    sorted.reserve(rows.size());
    for (size_t i : order) sorted.push_back(std::move(rows[i]));
    rows = std::move(sorted);
}

}  // namespace

void CBSortDescriptor::sortObjects(std::vector<Value>& rows, const std::vector<CBSortDescriptor>& descriptors) {
    sortRowsByKeys(rows, descriptors);
}

void CBSortDescriptor::sortObjects(std::vector<platform::ObjectPtr>& rows,
                                   const std::vector<CBSortDescriptor>& descriptors, ReadItems readItems) {
    sortRowsByKeys(rows, descriptors, readItems == ReadItems::GivenBack);
}

namespace CBListComparators {

Comparator headerComparator(const CBTableColumnMetadata& clickedColumn) {
    return [clickedColumn](const Value& a, const Value& b) {
        if (isFolderRow(a) || CBTableColumnMetadataIsNull(clickedColumn)) return 0;
        return compareByRecord(clickedColumn, a, b);
    };
}

Comparator outlineComparator(const CBTableColumnMetadata& clickedColumn) {
    return [clickedColumn](const Value& a, const Value& b) {
        if (isFolderRow(a) || CBTableColumnMetadataIsNull(clickedColumn) || !clickedColumn.columnSortKeyPath) return 0;
        const std::string& path = *clickedColumn.columnSortKeyPath;
        return compareIfPresent(clickedColumn, platform::valueForKeyPath(a, path), platform::valueForKeyPath(b, path));
    };
}

Comparator storedSortComparator(const CBTableColumnMetadata& header) {
    if (CBTableColumnMetadataIsNull(header)) return fallbackComparator();
    return [header](const Value& a, const Value& b) {
        if (isFolderRow(a)) return 0;
        if (a.isString()) return b.isString() ? platform::alphaNumericCompare(a.string(), b.string()) : 0;
        return compareByRecord(header, a, b);
    };
}

Comparator fallbackComparator() {
    return [](const Value& a, const Value& b) {
        if (isFolderRow(a)) return 0;
        Value ta = platform::valueForKey(a, "Title");
        Value tb = platform::valueForKey(b, "Title");
        if (!ta.isString() || !tb.isString()) return 0;
        return platform::alphaNumericCompare(ta.string(), tb.string());
    };
}

CBSortDescriptor fallbackSortDescriptor() {
    CBSortDescriptor descriptor(SortDescriptor("Title", true,
                                               [](const Value& a, const Value& b) {
                                                   if (!a.isString() || !b.isString()) return 0;
                                                   return platform::alphaNumericCompare(a.string(), b.string());
                                               }),
                                "self");
    descriptor.setTextOrder(SortDescriptor("Title", true, "alphaNumericCompare:"));
    return descriptor;
}

}  // namespace CBListComparators

namespace CBListSort {

namespace {

constexpr std::string_view kTitleColumnKey = "Title";

std::optional<std::vector<SortDescriptor>> presetDescriptors(int32_t type, CBDocument& document,
                                                             const CBApplicationDelegate& delegate,
                                                             std::string_view keyFormatPrefix) {
    std::string uuid =
        document.applicationPreferenceForKey(CBApplicationDelegate::preferencesCurrentSortFieldSet()).stringValue();
    std::optional<CBTableColumnSet> set =
        CBTableColumnSet::sortFieldSetForType(type, document, uuid, delegate.registries());
    if (!set) return std::nullopt;
    const CBTableColumnMetadata title = delegate.registries().tableColumnMetadataForKey(std::string(kTitleColumnKey));
    std::vector<SortDescriptor> descriptors;
    bool byTitle = false;
    for (const CBTableColumn& field : set->columns()) {
        CBTableColumnMetadata record = delegate.registries().tableColumnMetadataForKey(field.columnKey());
        if (!record.columnSortKeyPath) continue;
        byTitle = byTitle || record.columnSortKeyPath == title.columnSortKeyPath;
        descriptors.emplace_back(std::string(keyFormatPrefix) + *record.columnSortKeyPath, field.ascending(),
                                 record.columnSortSelector.value_or("compare:"));
    }
    // Movies the fields leave equal (of one year, one genre) follow their titles, ascending, whatever order the list
    // showed before and however its rows were read: the same collection always lists in the same order.
    if (!descriptors.empty() && !byTitle && title.columnSortKeyPath)
        descriptors.emplace_back(std::string(keyFormatPrefix) + *title.columnSortKeyPath, true,
                                 title.columnSortSelector.value_or("compare:"));
    return descriptors;
}

}  // namespace

bool inPresetMode(const CBDocument& document) {
    Value key = document.applicationPreferenceForKey("kPreferencesListTableSort");
    Value uuid = document.applicationPreferenceForKey(CBApplicationDelegate::preferencesCurrentSortFieldSet());
    const bool noneChosen = key.isNull() || (key.isString() && key.string().empty());
    return (noneChosen || (key.isString() && key.string() == "custom")) && uuid.isString() && !uuid.string().empty();
}

std::optional<std::vector<SortDescriptor>> currentSortDescriptors(int32_t type, CBDocument& document,
                                                                  const CBApplicationDelegate& delegate,
                                                                  const std::vector<SortDescriptor>& listDescriptors) {
    if (!inPresetMode(document)) {
        if (type == 1) return listDescriptors;
        return std::nullopt;
    }
    return presetDescriptors(type, document, delegate, "");
}

std::optional<std::vector<SortDescriptor>> currentSortDescriptorsFolders(CBDocument& document,
                                                                         const CBApplicationDelegate& delegate) {
    if (!inPresetMode(document)) return std::nullopt;
    return presetDescriptors(0, document, delegate, "theCollectible.");
}

std::optional<CBSortDescriptor> storedSortDescriptor(CBDocument& document, const CBApplicationDelegate& delegate) {
    Value key = document.applicationPreferenceForKey("kPreferencesListTableSort");
    if (!key.isString() || key.string().empty() || key.string() == "custom") return std::nullopt;
    bool ascending = document.applicationPreferenceForKey("kPreferencesListTableSortAsc").boolValue();
    std::string header = document.applicationPreferenceForKey("kPreferencesListTableSortHeader").stringValue();
    CBTableColumnMetadata record = delegate.registries().tableColumnMetadataForKey(header);
    CBSortDescriptor stored(key.string(), ascending, CBListComparators::storedSortComparator(record));
    stored.setColumnSortKeys({CBColumnSortKeys::Form::Stored, record});
    return stored;
}

CBSortDescriptor headerClicked(CBDocument& document, const CBApplicationDelegate& delegate,
                               const std::string& columnKey, const std::string& descriptorKey,
                               bool listFirstDescending) {
    CBTableColumnMetadata record = delegate.registries().tableColumnMetadataForKey(columnKey);
    bool outline = descriptorKey == "self";
    CBSortDescriptor made(
        descriptorKey, !listFirstDescending,
        outline ? CBListComparators::outlineComparator(record) : CBListComparators::headerComparator(record));
    made.setColumnSortKeys({outline ? CBColumnSortKeys::Form::Outline : CBColumnSortKeys::Form::Header, record});
    document.setApplicationPreference(Value(record.columnSortSelector.value_or("compare:")),
                                      "kPreferencesListTableSortSel");
    document.setApplicationPreference(Value(descriptorKey), "kPreferencesListTableSort");
    document.setApplicationPreference(Value(made.ascending()), "kPreferencesListTableSortAsc");
    document.setApplicationPreference(Value(columnKey), "kPreferencesListTableSortHeader");
    document.setApplicationPreference(Value(std::string()), CBApplicationDelegate::preferencesCurrentSortFieldSet());
    return made;
}

std::vector<SortDescriptor> sortFieldDidChange(CBDocument& document, const CBApplicationDelegate& delegate) {
    document.setApplicationPreference(Value("custom"), "kPreferencesListTableSort");
    return currentSortDescriptors(0, document, delegate, {}).value_or(std::vector<SortDescriptor>{});
}

}  // namespace CBListSort

}  // namespace trovex
