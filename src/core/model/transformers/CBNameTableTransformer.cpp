/*
 * Maps numbers to names or icon paths, and some names back to numbers, from one constant table of
 * rows. Each row is registered as a class of its own whose factory makes an object holding only
 * the row's index, and every conversion looks its row up by that index. Icon rows go through a
 * cache that is filled once per row, on the first conversion that needs it.
 */
#include "core/model/transformers/CBNameTableTransformer.h"

#include <array>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "core/support/CBResources.h"
#include "platform/NamedOperations.h"

namespace trovex {

using platform::Value;
using R = platform::ValueTransformer::ResultClass;
using Reading = CBNameTableTransformer::Reading;

namespace {

// Only the two irregular wordings are listed; from 2 on the row's plural suffix builds the text.
constexpr const char* kRatings[] = {"Not Rated", "1 Star"};
constexpr const char* kMarkIcon[] = {"NSQuickLookTemplate.png"};
constexpr const char* kStatusIcons[] = {"icon_status_0.png", "icon_status_1.png", "icon_status_2.png",
                                        "icon_status_3.png", "icon_status_4.png"};
constexpr const char* kStatuses[] = {"Not In Collection", "Wanted", "In Collection", "For Sale", "On Order"};
constexpr const char* kSpeeds[] = {"N/A", "33", "45", "78"};
constexpr const char* kYesNo[] = {"No", "Yes"};
constexpr const char* kChangeIcons[] = {"icon_changes_add.png", "icon_changes_update.png", "icon_changes_delete.png"};
constexpr const char* kColors[] = {"Color", "Black & White"};

using Row = CBNameTableTransformer::Row;

// A row's position is its identity: the objects, the icon caches and the class infos are all
// indexed by it. The caches and infos take their size from this array, so a new row needs no other
// change here.
constexpr std::array kRows = {
    Row{.className = "CBRatingStringTranformer",
        .resultClass = R::Text,
        .reading = Reading::Integer,
        .first = 0,
        .names = kRatings,
        .pluralSuffix = " Stars"},
    Row{.className = "CBNumberReadItIconTransformer",
        .resultClass = R::Text,
        .reading = Reading::Integer,
        .first = 1,
        .names = kMarkIcon,
        .icons = true,
        .loadLogLine = "Make icon"},
    Row{.className = "CBNumberSeenItIconTransformer",
        .resultClass = R::Text,
        .reading = Reading::Integer,
        .first = 1,
        .names = kMarkIcon,
        .icons = true,
        .loadLogLine = "Make icon"},
    Row{.className = "CBNumberCollectionStatusIconTransformer",
        .resultClass = R::Image,
        .reading = Reading::Integer,
        .first = 0,
        .names = kStatusIcons,
        .icons = true},
    Row{.className = "CBNumberCollectionStatusTransformer",
        .resultClass = R::Text,
        .reading = Reading::Integer,
        .first = 0,
        .names = kStatuses,
        .reversible = true},
    Row{.className = "CBNumberRPMTransformer",
        .resultClass = R::Text,
        .reading = Reading::Integer,
        .first = 0,
        .names = kSpeeds,
        .reversible = true},
    Row{.className = "CBNumberBoolTransformer",
        .resultClass = R::Image,
        .reading = Reading::Truth,
        .first = 0,
        .names = kYesNo},
    Row{.className = "CBSyncChangeNumberTransformer",
        .resultClass = R::Image,
        .reading = Reading::Integer,
        .first = 1,
        .names = kChangeIcons,
        .icons = true},
    Row{.className = "CBNumberColorTransformer",
        .resultClass = R::Text,
        .reading = Reading::Truth,
        .first = 0,
        .names = kColors,
        .reversible = true},
};

// The images of one icon row, looked up on its first use and kept for the life of the process.
struct IconCache {
    // One flag per row, so using one icon row does not load the others, and threads that arrive
    // together wait for a single load.
    std::once_flag loaded;
    std::vector<Value> images;
};

const Value& icon(size_t row, size_t index) {
    static std::array<IconCache, kRows.size()> caches;
    IconCache& cache = caches[row];
    std::call_once(cache.loaded, [&] {
        const Row& r = kRows[row];
        if (r.loadLogLine) std::fprintf(stderr, "%s\n", r.loadLogLine);
        for (const char* name : r.names) {
            std::string path = CBResources::iconsFolder() + "/" + name;
            std::error_code ec;
            // A missing file still adds a null entry, so the images keep the same indexes as the
            // names. The result is kept, so a file that appears later is not noticed by this
            // process.
            cache.images.push_back(std::filesystem::is_regular_file(path, ec) ? Value(path) : Value());
        }
    });
    return cache.images[index];
}

// The entries are null until registerClasses fills them.
std::array<const platform::ClassInfo*, kRows.size()>& classInfos() {
    static std::array<const platform::ClassInfo*, kRows.size()> infos{};
    return infos;
}

}  // namespace

std::span<const CBNameTableTransformer::Row> CBNameTableTransformer::rows() { return kRows; }

void CBNameTableTransformer::registerClasses() {
    // The initializer of a local static runs once even when threads race, which makes repeated
    // calls harmless.
    static const bool registered = [] {
        for (size_t i = 0; i < kRows.size(); ++i) {
            classInfos()[i] = &platform::ClassInfo::define(
                kRows[i].className, &platform::ValueTransformer::staticClassInfo(), [i](platform::ClassInfo& c) {
                    // The index is captured by value because the factory outlives the loop
                    // variable.
                    c.factory([i] { return platform::ObjectPtr(std::make_shared<CBNameTableTransformer>(i)); });
                });
        }
        return true;
    }();
    (void)registered;
}

const platform::ClassInfo& CBNameTableTransformer::classInfo() const {
    // An object can be constructed directly, before anyone has registered the rows; without this
    // call its entry could still be null.
    registerClasses();
    return *classInfos()[row_];
}

Value CBNameTableTransformer::transformedValue(const Value& value) const {
    const Row& row = kRows[row_];
    int64_t number = row.reading == Reading::Truth ? (value.boolValue() ? 1 : 0) : value.integerValue();
    // The sync change row starts at 1, so 2 becomes index 1, the update icon, and 0 becomes -1,
    // which is outside the table. A Truth row starting at 0 can only give index 0 or 1.
    int64_t index = number - row.first;
    if (index < 0 || index >= static_cast<int64_t>(row.names.size())) {
        // Uses the number itself, not the index: a rating of 3 gives "3 Stars".
        return row.pluralSuffix ? Value(std::to_string(number) + row.pluralSuffix) : Value();
    }
    if (row.icons) return icon(row_, static_cast<size_t>(index));
    return Value(row.names[static_cast<size_t>(index)]);
}

Value CBNameTableTransformer::reverseTransformedValue(const Value& value) const {
    const Row& row = kRows[row_];
    if (!row.reversible || !value.isString()) return Value();
    for (size_t i = 0; i < row.names.size(); ++i) {
        // Names must match exactly, case included. Adding first undoes the subtraction in
        // transformedValue: "45" is at index 2 of a row starting at 0 and gives 2.
        if (value.string() == row.names[i]) return Value(row.first + static_cast<int64_t>(i));
    }
    return Value();
}

}  // namespace trovex
