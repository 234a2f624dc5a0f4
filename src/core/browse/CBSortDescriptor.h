#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/registry/CBTableColumnMetadata.h"
#include "platform/Object.h"
#include "platform/SortDescriptor.h"

namespace trovex {

class CBApplicationDelegate;
class CBDocument;

// What a list column's comparator reads from each value it compares, so that a sort of many rows reads it once a
// row: a header click on a column (Header) or on the outline column (Outline), or the stored header sort (Stored).
struct CBColumnSortKeys {
    enum class Form { Header, Outline, Stored };
    Form form = Form::Header;
    CBTableColumnMetadata record;
};

// One criterion of the item list, which sorts in memory: objects without a value sort after the others when
// ascending and before them when descending. Presence is read at the key without its "_columnKey" suffix (the
// list's column keys are binding key paths followed by it, answered by the rows themselves); the values are
// compared through the wrapped descriptor. Store fetches never use it: SQL and compareDefault put null first.
class CBSortDescriptor {
public:
    explicit CBSortDescriptor(platform::SortDescriptor descriptor);
    CBSortDescriptor(std::string key, bool ascending, platform::SortDescriptor::Comparator comparator)
        : CBSortDescriptor(platform::SortDescriptor(std::move(key), ascending, std::move(comparator))) {}
    // With presence read at a key path of its own.
    CBSortDescriptor(platform::SortDescriptor descriptor, std::string presenceKeyPath);

    const platform::SortDescriptor& descriptor() const { return descriptor_; }
    const std::string& key() const { return descriptor_.key(); }
    bool ascending() const { return descriptor_.ascending(); }
    // The key path whose value decides whether an object has one.
    const std::string& presenceKeyPath() const { return presenceKeyPath_; }
    // A descriptor that orders rows as this one does wherever every row has a text key; such a sort then
    // compares collation keys instead of calling the comparator.
    const std::optional<platform::SortDescriptor>& textOrder() const { return textOrder_; }
    void setTextOrder(platform::SortDescriptor textOrder) { textOrder_ = std::move(textOrder); }

    // Set on a descriptor whose comparator is the column's: a sort then gives the comparator's order without
    // calling it.
    const std::optional<CBColumnSortKeys>& columnSortKeys() const { return columnSortKeys_; }
    void setColumnSortKeys(CBColumnSortKeys keys) { columnSortKeys_ = std::move(keys); }

    // Negative, zero or positive for the list's order of a and b.
    int compareObjects(const platform::Value& a, const platform::Value& b) const;

    // Stable sort of the list's rows by several criteria, the first deciding first; each row's presence and key
    // are read once, so a large list sorts without reading its values again at every comparison.
    // Saved items not read yet give the keys the store holds for them (a sort title made of the saved titles, an
    // attribute's stored value) without being read; the others are read.
    static void sortObjects(std::vector<platform::Value>& rows, const std::vector<CBSortDescriptor>& descriptors);
    // What becomes of the unread saved items a sort had to read for their keys: kept read (for a caller that reads
    // them next), or turned back into faults once sorted (a list that shows a few of many rows).
    enum class ReadItems { Kept, GivenBack };
    static void sortObjects(std::vector<platform::ObjectPtr>& rows, const std::vector<CBSortDescriptor>& descriptors,
                            ReadItems readItems = ReadItems::Kept);

private:
    platform::SortDescriptor descriptor_;
    std::string presenceKeyPath_;
    std::optional<platform::SortDescriptor> textOrder_;
    std::optional<CBColumnSortKeys> columnSortKeys_;
};

// The comparators the list's columns sort with; each compares the two values its descriptor's key yields, and
// a missing value on either side, or a folder row as first value, compares equal.
namespace CBListComparators {

using Comparator = platform::SortDescriptor::Comparator;

// A clicked column header (every column but the outline column): with a sort key path of two or more
// components the second one is read from both values (the binding "Country.DisplayName" yields the country,
// whose "theSortName" is compared); the record's sort selector compares. A null record: always equal.
Comparator headerComparator(const CBTableColumnMetadata& clickedColumn);
// The outline column (key "self"): the values are the rows; a two-component path is read through both
// components on each row.
Comparator outlineComparator(const CBTableColumnMetadata& clickedColumn);
// The stored header sort: texts by alphaNumericCompare, else as the header comparator. A null record: the
// fallback.
Comparator storedSortComparator(const CBTableColumnMetadata& header);
// The rows' "Title" by alphaNumericCompare.
Comparator fallbackComparator();
// The same order as a descriptor of the rows' "Title" (every row counts as present; texts by alphaNumericCompare,
// anything else equal), so a sort reads each title once.
CBSortDescriptor fallbackSortDescriptor();

}  // namespace CBListComparators

// The sort state of the item list, kept in the application preferences: a clicked header or the current
// sort preset ("custom").
namespace CBListSort {

// Whether the list sorts by the current sort preset: once chosen ("custom"), and also before any sort was chosen at
// all (a first start), when the preset the collection starts from is the one the sort pop-up shows as current. A
// header click stores its own key and leaves the preset.
bool inPresetMode(const CBDocument& document);
// The preset's descriptors for a list type (0: the main list and the folder tree, 1: lists that show items in
// the list's order), followed by the title (ascending) where the preset holds no title field, so that rows the
// fields leave equal keep one order; listDescriptors are the list's own, answered for type 1 outside preset mode.
// nullopt: none.
std::optional<std::vector<platform::SortDescriptor>> currentSortDescriptors(
    int32_t type, CBDocument& document, const CBApplicationDelegate& delegate,
    const std::vector<platform::SortDescriptor>& listDescriptors);
// The preset's descriptors for folder rows ("theCollectible.<key>"), only in preset mode; nullopt otherwise.
std::optional<std::vector<platform::SortDescriptor>> currentSortDescriptorsFolders(
    CBDocument& document, const CBApplicationDelegate& delegate);
// The list's descriptor for the stored header sort; nullopt when no key is stored or it is "custom".
std::optional<CBSortDescriptor> storedSortDescriptor(CBDocument& document, const CBApplicationDelegate& delegate);
// A header click: the new descriptor (descending when the list's first was), stored with its selector, key,
// direction and header; the current sort preset is left (its UUID becomes empty).
CBSortDescriptor headerClicked(CBDocument& document, const CBApplicationDelegate& delegate,
                               const std::string& columnKey, const std::string& descriptorKey,
                               bool listFirstDescending);
// Preset mode: stores "custom" and answers the preset's descriptors for the list.
std::vector<platform::SortDescriptor> sortFieldDidChange(CBDocument& document, const CBApplicationDelegate& delegate);

}  // namespace CBListSort

}  // namespace trovex
