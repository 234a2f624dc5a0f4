// The derived strings lists, folders, the alphabet bar and the quick search read of a collectible, its stored
// search text, and its default order.
#include <algorithm>
#include <mutex>
#include <numeric>
#include <unordered_map>

#include "core/model/CBCollectible.h"
#include "core/model/CBDateText.h"
#include "core/model/CBFirstLetter.h"
#include "core/model/CBFolder.h"
#include "core/model/CBItemSupport.h"
#include "core/model/CBModelEnvironment.h"
#include "core/model/CBNamedItem.h"
#include "core/model/CBSavedSortOrder.h"
#include "core/model/CBSavedTitlesOfFetch.h"
#include "core/model/CBSearchString.h"
#include "core/model/CBSearchTexts.h"
#include "core/model/CBString.h"
#include "core/model/CBUserDefinedValue.h"
#include "core/registry/CBRegistries.h"
#include "platform/NamedOperations.h"
#include "platform/SortDescriptor.h"
#include "platform/UserDefaults.h"
#include "platform/store/ManagedObjectContext.h"

namespace trovex {

using platform::Value;

namespace {

constexpr std::string_view kColumnKeySuffix = "_columnKey";

using CBItemSupport::optionalText;

// A user default read as the boolean value of an object; absent is off.
bool defaultIsOn(const char* key) {
    Value value = platform::UserDefaults::standard().objectForKey(key);
    return !value.isNull() && value.boolValue();
}

// The items ordered by theSortName (items without one first, keeping their order), then the non-empty values
// of nameKey joined with "; ".
std::string listString(const std::vector<platform::ManagedObject*>& items, const char* nameKey) {
    struct Entry {
        Value sortName;
        platform::ManagedObject* item;
    };
    std::vector<Entry> entries;
    entries.reserve(items.size());
    for (platform::ManagedObject* item : items) {
        if (item) entries.push_back({item->valueForKey("theSortName"), item});
    }
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        if (!a.sortName.isString() || !b.sortName.isString()) return !a.sortName.isString() && b.sortName.isString();
        return CBString::alphaNumericCompare(a.sortName.string(), b.sortName.string()) < 0;
    });
    std::vector<std::string> names;
    for (const Entry& entry : entries) {
        Value name = entry.item->valueForKey(nameKey);
        if (name.isNull()) continue;
        std::string text = name.stringValue();
        if (!text.empty()) names.push_back(std::move(text));
    }
    return CBString::componentsJoinedByString(names, "; ");
}

}  // namespace

void CBCollectible::registerSearchOperations(platform::ClassInfo& c) {
    c.operation("updateSearchField", [](CBCollectible& self) { self.updateSearchField(); });
    c.property("titleString", &CBCollectible::titleString,
               [](CBCollectible& self, const Value& v) { self.setTitleString(v.isNull() ? "" : v.stringValue()); });
    c.getter("titleForSorting", &CBCollectible::titleForSorting);
    c.getter("theSortTitle", &CBCollectible::theSortTitle);
    c.getter("TitleFirstLetter", [](const CBCollectible& self) { return optionalText(self.titleFirstLetter()); });
    c.getter("firstLetter", [](const CBCollectible& self) { return optionalText(self.firstLetter()); });
    c.getter("alphabetBarFirstLetter",
             [](const CBCollectible& self) { return optionalText(self.alphabetBarFirstLetter()); });
    c.getter("dynamicFirstLetter", [](const CBCollectible& self) { return optionalText(self.dynamicFirstLetter()); });
    c.getter("tagsString", [](const CBCollectible& self) { return self.tagsString(); });
    c.getter("tagsStringSort", [](const CBCollectible& self) { return self.tagsStringSort(); });
    auto items = [](const Value& set) {
        std::vector<platform::ManagedObject*> out;
        if (!set.isArray()) return out;
        for (const Value& v : set.array()) {
            if (auto* object = dynamic_cast<platform::ManagedObject*>(v.isObject() ? v.object().get() : nullptr))
                out.push_back(object);
        }
        return out;
    };
    c.operation("getLookupItemListString:",
                [items](const CBCollectible&, const Value& set) { return getLookupItemListString(items(set)); });
    c.operation("getLookupItemListStringSort:",
                [items](const CBCollectible&, const Value& set) { return getLookupItemListStringSort(items(set)); });
    c.getter("purchaseDate", [](const CBCollectible& self) {
        std::optional<platform::Date> date = self.purchaseDate();
        return date ? Value(*date) : Value();
    });
    c.getter("purchaseDateString", [](const CBCollectible& self) { return optionalText(self.purchaseDateString()); });
    c.getter("purchaseDateSortString", &CBCollectible::purchaseDateSortString);
    c.getter("xmlPurchaseDate", &CBCollectible::xmlPurchaseDate);
    c.operation("compare:", [](const CBCollectible& self, const Value& other) -> Value {
        auto* collectible = dynamic_cast<const CBCollectible*>(other.isObject() ? other.object().get() : nullptr);
        return collectible ? Value(static_cast<int64_t>(self.compare(*collectible))) : Value(int64_t{0});
    });
}

// ---------------------------------------------------------------------------------------------------------------
// Search text

void CBCollectible::updateSearchField() {
    CBSearchString* row = searchString();
    if (!row) {
        platform::ManagedObjectContext* context = managedObjectContext();
        if (!context) return;
        auto made = context->insertNewObjectAs<CBSearchString>("SearchString");
        if (!made) return;
        row = made.get();
        setSearchString(row);
        row->setCollectibleItem(this);
    }
    CBSearchTexts texts;
    texts.add(generateSearchField());
    for (const std::unique_ptr<CBUserDefinedValue>& value : getUserDefinedValues())
        if (value) texts.add(value->stringValue());
    row->setSearchString(texts.joined());
}

// ---------------------------------------------------------------------------------------------------------------
// Titles and first letters

namespace {

std::string sortTitleOf(std::string_view title, std::string_view titleSort, const std::vector<std::string>& articles) {
    const std::string trimmed = CBString::stringByTrimmingLeadingAndEndingWhiteSpace(titleSort);
    return CBString::stringByRemovingFirstWordInArray(trimmed.empty() ? title : std::string_view(trimmed), articles);
}

std::string sortTitleOf(const std::string& title, const std::string& titleSort) {
    return sortTitleOf(title, titleSort, CBNamedItem::articleWords());
}

bool sortsOnTitleOnly() {
    return !defaultIsOn("kPreferencesShowSortTitlesForCollectibles") && defaultIsOn("kPreferencesDoNotSortOnSortTitle");
}

// The first character of every ";"-separated part of the text, joined with ";"; nullopt for an empty text.
std::optional<std::string> firstLettersOfParts(std::string_view text) {
    if (text.empty()) return std::nullopt;
    // Made for every saved title when the alphabet bar is filled: the parts are looked at in place.
    std::string letters;
    bool first = true;
    size_t start = 0;
    while (true) {
        const size_t end = text.find(';', start);
        const std::string_view part =
            text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (std::string_view letter = CBString::firstCharacter(CBString::withoutLeadingWhitespace(part));
            !letter.empty()) {
            if (!first) letters.push_back(';');
            letters.append(letter);
            first = false;
        }
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return letters;
}

// The sort key path of the column chosen for first letters; nullopt without one.
std::optional<std::string> firstLetterSortKeyPath() {
    Value field = platform::UserDefaults::standard().objectForKey("kPreferencesFirstLetterField");
    if (!field.isString() || field.string().empty()) return std::nullopt;
    const CBRegistries* registries = CBModelEnvironment::registries();
    if (!registries) return std::nullopt;
    CBTableColumnMetadata record = registries->tableColumnMetadataForKey(field.string());
    if (CBTableColumnMetadataIsNull(record) || !record.columnSortKeyPath) return std::nullopt;
    return record.columnSortKeyPath;
}

}  // namespace

std::string CBCollectible::theSortTitle() const { return sortTitleOf(title(), titleSort()); }

std::string CBCollectible::titleString() const {
    return defaultIsOn("kPreferencesShowSortTitlesForCollectibles") ? theSortTitle() : title();
}

std::string CBCollectible::titleForSorting() const { return sortsOnTitleOnly() ? title() : theSortTitle(); }

std::optional<std::string> CBCollectible::titleFirstLetter() const {
    std::string shown = CBString::stringByRemovingFirstWordInArray(titleString(), CBNamedItem::articleWords());
    std::optional<std::string> letter = CBString::getFirstLetter(shown);
    if (!letter) return std::nullopt;
    return CBFirstLetter::firstLetterGroup(*letter);
}

std::optional<std::string> CBCollectible::firstLetter() const { return CBString::getFirstLetter(title()); }

std::optional<std::string> CBCollectible::dynamicFirstLetter() const {
    std::optional<std::string> keyPath = firstLetterSortKeyPath();
    if (!keyPath) return std::nullopt;
    Value value = valueForKeyPath(*keyPath);
    return firstLettersOfParts(value.isNull() ? std::string() : value.stringValue());
}

void CBCollectible::dynamicFirstLetters(
    const std::vector<const CBCollectible*>& items,
    const std::function<void(const CBCollectible& item, const std::optional<std::string>& letters)>& sink) {
    const std::optional<std::string> keyPath = firstLetterSortKeyPath();
    // titleForSorting and theSortTitle as each item makes them, with the settings and articles read once.
    const bool byTitle = keyPath && *keyPath == "titleForSorting" && sortsOnTitleOnly();
    const bool bySortTitle = keyPath && !byTitle && (*keyPath == "titleForSorting" || *keyPath == "theSortTitle");
    const std::vector<std::string> articles = bySortTitle ? CBNamedItem::articleWords() : std::vector<std::string>{};
    for (const CBCollectible* item : items) {
        if (!item) continue;
        if (!keyPath) {
            sink(*item, std::nullopt);
        } else if (byTitle) {
            sink(*item, firstLettersOfParts(item->title()));
        } else if (bySortTitle) {
            sink(*item, firstLettersOfParts(sortTitleOf(item->title(), item->titleSort(), articles)));
        } else {
            Value value = item->valueForKeyPath(*keyPath);
            sink(*item, firstLettersOfParts(value.isNull() ? std::string() : value.stringValue()));
        }
    }
}

namespace {

// The saved titles of one entity's family as last read, kept while the store is not written: the letters, the
// sort and the letter filter of a list read them again at every reload. Filled by a whole read, or by runs read
// one after another from the first key on. The texts share one buffer (about 16 bytes a row besides them).
struct SavedTitleRows {
    std::vector<int64_t> keys;   // in key order
    std::vector<uint32_t> ends;  // of each row's title, then of its sort title, in text
    std::string text;

    void add(int64_t key, std::string_view title, std::string_view sort) {
        keys.push_back(key);
        text.append(title);
        ends.push_back(static_cast<uint32_t>(text.size()));
        text.append(sort);
        ends.push_back(static_cast<uint32_t>(text.size()));
    }
    std::string_view title(size_t row) const { return piece(2 * row); }
    std::string_view sort(size_t row) const { return piece(2 * row + 1); }

private:
    std::string_view piece(size_t i) const {
        const uint32_t start = i == 0 ? 0 : ends[i - 1];
        return std::string_view(text).substr(start, ends[i] - start);
    }
};

struct KeptTitles {
    // The first letters of every kept row, made one way (from which text, without which articles): letter, All,
    // search and clear ask them again for the same rows. Each distinct text is kept once.
    struct Letters {
        int made = 0;
        std::vector<std::string> articles;
        std::vector<std::optional<std::string>> distinct;
        std::vector<uint32_t> ofRow;  // per kept row, its letters in distinct
    };
    // Held weakly: a store opened later at the same address (another collection, or this one opened again) is not
    // taken for this one.
    std::weak_ptr<const platform::SQLiteStore> store;
    uint64_t commits = 0;
    const platform::EntityDescription* entity = nullptr;
    // Complete rows are only read from then on: a reader keeps them while it hands them out.
    std::shared_ptr<SavedTitleRows> rows = std::make_shared<SavedTitleRows>();
    bool complete = false;
    std::shared_ptr<const Letters> letters;
    // The rows and letters kept before the store was last written: a row whose texts did not change keeps its
    // letters, so a save costs a read of the titles but not the letters of every row again. Dropped once the
    // letters are made again.
    std::shared_ptr<const SavedTitleRows> previousRows;
    std::shared_ptr<const Letters> previousLetters;
    // When the rows were made from the previous ones and the rows the store wrote since: per row, its row in
    // previousRows when both texts are the same (kNoRow otherwise), so its letters are taken without a look-up.
    static constexpr uint32_t kNoRow = UINT32_MAX;
    std::vector<uint32_t> previousRowOf;
};

std::mutex keptTitlesMutex;
KeptTitles keptTitles;

using SavedTitlesSink = std::function<void(int64_t key, std::string_view title, std::string_view sort)>;

// The text of an attribute of a row as the kept titles hold it ("" for none).
std::string textOf(const platform::SQLiteStore::Row& row, const char* name) {
    const platform::AttributeDescription* attribute = row.entity->attribute(name);
    if (!attribute || attribute->index >= row.values.size()) return {};
    const Value& value = row.values[attribute->index];
    return value.isNull() ? std::string() : value.stringValue();
}

// Makes the complete kept rows stand for what the store holds now by reading again only the rows its commits since
// wrote (inserted, changed or deleted); false, with nothing changed, when the store cannot tell which rows those are.
bool followWrittenRows(KeptTitles& kept, platform::SQLiteStore& store, const platform::EntityDescription& entity) {
    std::lock_guard storeLock(store.mutex());
    std::optional<std::vector<int64_t>> written = store.rowsWrittenSince(kept.commits, entity);
    if (!written) return false;
    struct Now {
        int64_t key;
        std::string title, sort;
    };
    std::vector<Now> now;
    if (!written->empty() && !store.readRowsWithKeys(entity, *written, [&](platform::SQLiteStore::Row& row) {
            if (row.entity && row.entity->isKindOfEntity(entity))
                now.push_back({row.primaryKey, textOf(row, "Title"), textOf(row, "TitleSort")});
        }))
        return false;
    std::sort(now.begin(), now.end(), [](const Now& a, const Now& b) { return a.key < b.key; });
    const SavedTitleRows& before = *kept.rows;
    auto rows = std::make_shared<SavedTitleRows>();
    rows->keys.reserve(before.keys.size() + now.size());
    rows->ends.reserve(2 * (before.keys.size() + now.size()));
    rows->text.reserve(before.text.size() + 64 * now.size());
    std::vector<uint32_t> previousRowOf;
    previousRowOf.reserve(before.keys.size() + now.size());
    // The rows kept before the save stand where the store wrote nothing; the written ones are as read now (or gone).
    size_t old = 0, fresh = 0, skip = 0;
    while (old < before.keys.size() || fresh < now.size()) {
        const int64_t oldKey = old < before.keys.size() ? before.keys[old] : INT64_MAX;
        const int64_t freshKey = fresh < now.size() ? now[fresh].key : INT64_MAX;
        if (oldKey < freshKey) {
            while (skip < written->size() && (*written)[skip] < oldKey) ++skip;
            if (skip == written->size() || (*written)[skip] != oldKey) {
                rows->add(oldKey, before.title(old), before.sort(old));
                previousRowOf.push_back(static_cast<uint32_t>(old));
            }
            ++old;
            continue;
        }
        const Now& row = now[fresh++];
        const bool same = oldKey == freshKey && before.title(old) == row.title && before.sort(old) == row.sort;
        rows->add(row.key, row.title, row.sort);
        previousRowOf.push_back(same ? static_cast<uint32_t>(old) : KeptTitles::kNoRow);
        if (oldKey == freshKey) ++old;
    }
    if (kept.letters) {
        kept.previousRows = kept.rows;
        kept.previousLetters = kept.letters;
    } else if (kept.previousLetters && !kept.previousRowOf.empty()) {
        // Made from rows that were themselves made from earlier ones: led back to those, whose letters are kept.
        for (uint32_t& at : previousRowOf)
            if (at != KeptTitles::kNoRow) at = kept.previousRowOf[at];
    } else {
        // Letters kept from before (if any) are matched to the rows by their texts.
        previousRowOf.clear();
    }
    kept.previousRowOf = std::move(previousRowOf);
    kept.rows = std::move(rows);
    kept.letters.reset();
    kept.commits = store.commitCount();
    return true;
}

// The kept titles, made to stand for what the store holds now (read again where it was written, emptied when
// another family is asked); null when the store cannot answer for what the context holds. Called with
// keptTitlesMutex held.
KeptTitles* keptTitlesFor(platform::ManagedObjectContext& context, const platform::EntityDescription& entity) {
    const platform::AttributeDescription* title = entity.attribute("Title");
    const platform::AttributeDescription* titleSort = entity.attribute("TitleSort");
    if (!title || !titleSort || title->transient || titleSort->transient) return nullptr;
    if (!context.answersFromStore(entity)) return nullptr;
    const std::shared_ptr<platform::SQLiteStore>& store = context.store();
    KeptTitles& kept = keptTitles;
    const bool sameStore = kept.store.lock() == store;
    if (sameStore && kept.entity == &entity && kept.complete && kept.commits != store->commitCount() &&
        followWrittenRows(kept, *store, entity))
        return &kept;
    if (!sameStore || kept.commits != store->commitCount() || kept.entity != &entity) {
        KeptTitles fresh;
        fresh.store = store;
        fresh.commits = store->commitCount();
        fresh.entity = &entity;
        if (sameStore && kept.entity == &entity) {
            if (kept.complete && kept.letters) {
                fresh.previousRows = kept.rows;
                fresh.previousLetters = kept.letters;
            } else {
                fresh.previousRows = kept.previousRows;
                fresh.previousLetters = kept.previousLetters;
            }
        }
        kept = std::move(fresh);
    }
    return &kept;
}

// The first kept row after range.afterKey and the end of the range, as row numbers.
std::pair<size_t, size_t> rowsInRange(const SavedTitleRows& rows, platform::SQLiteStore::KeyRange range) {
    const size_t first =
        static_cast<size_t>(std::upper_bound(rows.keys.begin(), rows.keys.end(), range.afterKey) - rows.keys.begin());
    const size_t last =
        range.limit == 0 || rows.keys.size() - first <= range.limit ? rows.keys.size() : first + range.limit;
    return {first, last};
}

// Every saved item's Title and TitleSort ("" for none), read without waking it; false when the store cannot answer
// for what the context holds.
bool readSavedTitles(platform::ManagedObjectContext& context, const platform::EntityDescription& entity,
                     const SavedTitlesSink& sink, platform::SQLiteStore::KeyRange range) {
    std::unique_lock lock(keptTitlesMutex);
    KeptTitles* found = keptTitlesFor(context, entity);
    if (!found) return false;
    KeptTitles& kept = *found;
    if (kept.complete) {
        std::shared_ptr<const SavedTitleRows> rows = kept.rows;
        lock.unlock();
        auto [first, last] = rowsInRange(*rows, range);
        for (size_t row = first; row < last; ++row) sink(rows->keys[row], rows->title(row), rows->sort(row));
        return true;
    }
    // A run that goes on from where the kept rows end (the first from the start) adds to them.
    SavedTitleRows& rows = *kept.rows;
    const bool continues = rows.keys.empty() ? range.afterKey <= 0 : range.afterKey == rows.keys.back();
    size_t read = 0;
    const bool answered = context.readSavedColumns(
        entity, {entity.attribute("Title"), entity.attribute("TitleSort")}, {},
        [&](const platform::SQLiteStore::Columns& row) {
            ++read;
            // A text is looked at where the row holds it; another value (none: "") in its text form.
            std::string tForm, sForm;
            const std::string& t =
                row.values[0].isString() ? row.values[0].string() : (tForm = row.values[0].stringValue());
            const std::string& s =
                row.values[1].isString() ? row.values[1].string() : (sForm = row.values[1].stringValue());
            sink(row.primaryKey, t, s);
            if (continues) rows.add(row.primaryKey, t, s);
        },
        range);
    if (!answered) {
        kept = KeptTitles{};
        return false;
    }
    if (continues && (range.limit == 0 || read < range.limit)) {
        rows.text.shrink_to_fit();
        kept.complete = true;
    }
    return true;
}

// The kept rows with the letters lettersOf makes of each (made once for the way, named by made and articles), when
// every row is kept; a null rows pointer otherwise.
struct KeptRowsAndLetters {
    std::shared_ptr<const SavedTitleRows> rows;
    std::shared_ptr<const KeptTitles::Letters> letters;

    // The letters of the kept row of key when its texts are still title and sort; nullptr otherwise.
    const std::optional<std::string>* lettersOfUnchanged(int64_t key, std::string_view title,
                                                         std::string_view sort) const {
        if (!rows || !letters) return nullptr;
        const auto at = std::lower_bound(rows->keys.begin(), rows->keys.end(), key);
        if (at == rows->keys.end() || *at != key) return nullptr;
        const size_t row = static_cast<size_t>(at - rows->keys.begin());
        if (rows->title(row) != title || rows->sort(row) != sort) return nullptr;
        return &letters->distinct[letters->ofRow[row]];
    }
};

// The rows and letters kept before the store's last write, when their letters were made the same way.
KeptRowsAndLetters previousLetters(platform::ManagedObjectContext& context, const platform::EntityDescription& entity,
                                   int made, const std::vector<std::string>& articles) {
    std::lock_guard lock(keptTitlesMutex);
    KeptTitles* kept = keptTitlesFor(context, entity);
    if (!kept || !kept->previousLetters || kept->previousLetters->made != made ||
        kept->previousLetters->articles != articles)
        return {};
    return {kept->previousRows, kept->previousLetters};
}

using LettersOfRow =
    std::function<std::optional<std::string>(int64_t key, std::string_view title, std::string_view sort)>;

KeptRowsAndLetters keptLetters(platform::ManagedObjectContext& context, const platform::EntityDescription& entity,
                               int made, const std::vector<std::string>& articles, const LettersOfRow& lettersOf) {
    std::lock_guard lock(keptTitlesMutex);
    KeptTitles* kept = keptTitlesFor(context, entity);
    if (!kept || !kept->complete) return {};
    if (!kept->letters || kept->letters->made != made || kept->letters->articles != articles) {
        auto letters = std::make_shared<KeptTitles::Letters>();
        letters->made = made;
        letters->articles = articles;
        letters->distinct.push_back(std::nullopt);
        std::unordered_map<std::string, uint32_t> indexOf;
        const SavedTitleRows& rows = *kept->rows;
        letters->ofRow.reserve(rows.keys.size());
        // Rows made from the previous ones keep their letters by row, the previous texts first and at their places.
        const KeptTitles::Letters* previous = kept->previousLetters.get();
        const bool byRow =
            previous && !kept->previousRowOf.empty() && previous->made == made && previous->articles == articles;
        if (byRow) {
            letters->distinct = previous->distinct;
            for (uint32_t i = 1; i < letters->distinct.size(); ++i) indexOf.emplace(*letters->distinct[i], i);
        }
        for (size_t row = 0; row < rows.keys.size(); ++row) {
            if (byRow && kept->previousRowOf[row] != KeptTitles::kNoRow) {
                letters->ofRow.push_back(previous->ofRow[kept->previousRowOf[row]]);
                continue;
            }
            std::optional<std::string> text = lettersOf(rows.keys[row], rows.title(row), rows.sort(row));
            uint32_t index = 0;
            if (text) {
                auto [at, fresh] = indexOf.try_emplace(*text, static_cast<uint32_t>(letters->distinct.size()));
                if (fresh) letters->distinct.push_back(std::move(text));
                index = at->second;
            }
            letters->ofRow.push_back(index);
        }
        kept->letters = std::move(letters);
        kept->previousRows.reset();
        kept->previousLetters.reset();
        kept->previousRowOf.clear();
    }
    return {kept->rows, kept->letters};
}

}  // namespace

namespace {

// The keys (ascending) of the family's rows the store wrote after the count commits, and the saved titles of those
// still saved, from the kept titles made to stand for the store now; answers the count they stand for, or nullopt
// when the store cannot tell which rows it wrote or the titles are not all kept.
std::optional<uint64_t> savedTitlesWrittenSince(platform::ManagedObjectContext& context,
                                                const platform::EntityDescription& entity, uint64_t commits,
                                                std::vector<int64_t>& written, const SavedTitlesSink& sink) {
    std::lock_guard lock(keptTitlesMutex);
    KeptTitles* kept = keptTitlesFor(context, entity);
    if (!kept || !kept->complete) return std::nullopt;
    platform::SQLiteStore& store = *context.store();
    std::lock_guard storeLock(store.mutex());
    if (kept->commits != store.commitCount()) return std::nullopt;
    std::optional<std::vector<int64_t>> keys = store.rowsWrittenSince(commits, entity);
    if (!keys) return std::nullopt;
    const SavedTitleRows& rows = *kept->rows;
    for (int64_t key : *keys) {
        const auto at = std::lower_bound(rows.keys.begin(), rows.keys.end(), key);
        if (at == rows.keys.end() || *at != key) continue;
        const size_t row = static_cast<size_t>(at - rows.keys.begin());
        sink(key, rows.title(row), rows.sort(row));
    }
    written = std::move(*keys);
    return kept->commits;
}

}  // namespace

bool CBCollectible::savedSortTitles(platform::ManagedObjectContext& context, const platform::EntityDescription& entity,
                                    std::string_view keyPath,
                                    const std::function<void(int64_t key, const std::string& sortTitle)>& sink) {
    if (keyPath != "theSortTitle" && keyPath != "titleForSorting") return false;
    const bool titleOnly = keyPath == "titleForSorting" && sortsOnTitleOnly();
    // The articles are looked up once for all rows.
    const std::vector<std::string> articles = titleOnly ? std::vector<std::string>{} : CBNamedItem::articleWords();
    return readSavedTitles(context, entity,
                           [&](int64_t key, std::string_view title, std::string_view sort) {
                               sink(key, titleOnly ? std::string(title) : sortTitleOf(title, sort, articles));
                           },
                           {});
}

namespace {

// The last saved sort order made, with what it was made of.
struct KeptSortOrder {
    std::weak_ptr<const platform::SQLiteStore> store;
    uint64_t commits = 0;
    const platform::EntityDescription* entity = nullptr;
    bool titleOnly = false;
    std::vector<std::string> articles;
    platform::SortDescriptor::Kind kind = platform::SortDescriptor::Kind::AlphaNumeric;
    std::shared_ptr<const CBSavedSortOrder> order;
};

std::mutex keptSortOrderMutex;
KeptSortOrder keptSortOrder;

}  // namespace

std::shared_ptr<const CBSavedSortOrder> CBCollectible::savedSortOrder(platform::ManagedObjectContext& context,
                                                                      const platform::EntityDescription& entity,
                                                                      std::string_view keyPath,
                                                                      platform::SortDescriptor::Kind kind) {
    if (keyPath != "theSortTitle" && keyPath != "titleForSorting") return nullptr;
    if (!platform::textSortKey(kind, std::string_view())) return nullptr;
    // A child context's unread items take their values from its parent, which may hold changes.
    const std::shared_ptr<platform::SQLiteStore>& store = context.store();
    if (!store || context.parentContext()) return nullptr;
    const bool titleOnly = keyPath == "titleForSorting" && sortsOnTitleOnly();
    std::vector<std::string> articles = titleOnly ? std::vector<std::string>{} : CBNamedItem::articleWords();
    // The order made before the store's last write, when it was made of the same texts in the same order.
    std::shared_ptr<const CBSavedSortOrder> previous;
    uint64_t previousCommits = 0;
    {
        std::lock_guard lock(keptSortOrderMutex);
        const KeptSortOrder& kept = keptSortOrder;
        if (kept.order && kept.store.lock() == store && kept.entity == &entity && kept.titleOnly == titleOnly &&
            kept.articles == articles && kept.kind == kind) {
            if (kept.commits == store->commitCount()) return kept.order;
            previous = kept.order;
            previousCommits = kept.commits;
        }
    }
    // Only the rows written since then take new places, when the store can tell which they are.
    if (previous) {
        std::vector<int64_t> written;
        std::vector<std::pair<int64_t, std::string>> now;
        if (std::optional<uint64_t> commits = savedTitlesWrittenSince(
                context, entity, previousCommits, written,
                [&](int64_t key, std::string_view title, std::string_view sort) {
                    now.emplace_back(key, titleOnly ? std::string(title) : sortTitleOf(title, sort, articles));
                })) {
            auto order = std::make_shared<const CBSavedSortOrder>(previous->withWrittenRows(written, now));
            std::lock_guard lock(keptSortOrderMutex);
            keptSortOrder = KeptSortOrder{store, *commits, &entity, titleOnly, std::move(articles), kind, order};
            return order;
        }
    }
    const uint64_t commits = store->commitCount();
    CBSavedSortOrder::Builder builder(kind);
    const bool read = readSavedTitles(context, entity,
                                      [&](int64_t key, std::string_view title, std::string_view sort) {
                                          if (titleOnly)
                                              builder.add(key, title);
                                          else
                                              builder.add(key, sortTitleOf(title, sort, articles));
                                      },
                                      {});
    if (!read) return nullptr;
    auto order = std::make_shared<const CBSavedSortOrder>(builder.finish(previous.get()));
    previous.reset();
    std::lock_guard lock(keptSortOrderMutex);
    keptSortOrder = KeptSortOrder{store, commits, &entity, titleOnly, std::move(articles), kind, order};
    return order;
}

bool CBCollectible::savedDynamicFirstLetters(
    platform::ManagedObjectContext& context, const platform::EntityDescription& entity,
    const std::function<void(int64_t key, const std::optional<std::string>& letters)>& sink,
    platform::SQLiteStore::KeyRange range) {
    std::optional<std::string> keyPath = firstLetterSortKeyPath();
    // The sort texts made of the two titles; any other key path is read from the items themselves.
    enum class Text { None, Title, TitleSort, SortTitle } made = Text::None;
    if (!keyPath)
        made = Text::None;
    else if (*keyPath == "Title" || (*keyPath == "titleForSorting" && sortsOnTitleOnly()))
        made = Text::Title;
    else if (*keyPath == "TitleSort")
        made = Text::TitleSort;
    else if (*keyPath == "titleForSorting" || *keyPath == "theSortTitle")
        made = Text::SortTitle;
    else
        return false;
    // The articles are looked up once for all rows.
    const std::vector<std::string> articles =
        made == Text::SortTitle ? CBNamedItem::articleWords() : std::vector<std::string>{};
    const KeptRowsAndLetters previous = previousLetters(context, entity, static_cast<int>(made), articles);
    auto lettersOf = [&](int64_t key, std::string_view titleText,
                         std::string_view sortText) -> std::optional<std::string> {
        if (const std::optional<std::string>* unchanged = previous.lettersOfUnchanged(key, titleText, sortText))
            return *unchanged;
        switch (made) {
            case Text::None: return std::nullopt;
            case Text::Title: return firstLettersOfParts(titleText);
            case Text::TitleSort: return firstLettersOfParts(sortText);
            case Text::SortTitle: return firstLettersOfParts(sortTitleOf(titleText, sortText, articles));
        }
        return std::nullopt;
    };
    if (KeptRowsAndLetters kept = keptLetters(context, entity, static_cast<int>(made), articles, lettersOf);
        kept.rows) {
        auto [first, last] = rowsInRange(*kept.rows, range);
        for (size_t row = first; row < last; ++row)
            sink(kept.rows->keys[row], kept.letters->distinct[kept.letters->ofRow[row]]);
        return true;
    }
    return readSavedTitles(
        context, entity,
        [&](int64_t key, std::string_view titleText, std::string_view sortText) {
            sink(key, lettersOf(key, titleText, sortText));
        },
        range);
}

struct CBSavedTitlesOfFetch::Rows {
    const platform::SQLiteStore* store = nullptr;
    uint64_t commits = 0;
    SavedTitleRows rows;
    bool inKeyOrder = true;
    bool usable = true;  // false once a title is not a text
};

CBSavedTitlesOfFetch::CBSavedTitlesOfFetch(platform::ManagedObjectContext& context, platform::FetchRequest& request)
    : context_(context), rows_(std::make_shared<Rows>()) {
    if (!context.store()) return;
    rows_->store = context.store().get();
    rows_->commits = context.store()->commitCount();
    request.setSavedTextsSink({"Title", "TitleSort"},
                              [rows = rows_](int64_t key, const std::vector<std::optional<std::string_view>>& texts) {
                                  if (!rows->usable) return;
                                  if (!texts[0] || !texts[1]) {
                                      rows->usable = false;
                                      return;
                                  }
                                  if (!rows->rows.keys.empty() && key <= rows->rows.keys.back())
                                      rows->inKeyOrder = false;
                                  rows->rows.add(key, *texts[0], *texts[1]);
                              });
}

void CBSavedTitlesOfFetch::keepWhenComplete(const platform::EntityDescription& entity, size_t savedRows) {
    Rows& read = *rows_;
    if (!read.store || !read.usable || read.rows.keys.size() != savedRows) return;
    std::lock_guard lock(keptTitlesMutex);
    KeptTitles* kept = keptTitlesFor(context_, entity);
    if (!kept || kept->complete || kept->store.lock().get() != read.store || kept->commits != read.commits) return;
    auto rows = std::make_shared<SavedTitleRows>();
    if (read.inKeyOrder) {
        *rows = std::move(read.rows);
    } else {
        std::vector<uint32_t> order(read.rows.keys.size());
        std::iota(order.begin(), order.end(), 0U);
        std::sort(order.begin(), order.end(),
                  [&](uint32_t a, uint32_t b) { return read.rows.keys[a] < read.rows.keys[b]; });
        rows->keys.reserve(order.size());
        rows->ends.reserve(2 * order.size());
        rows->text.reserve(read.rows.text.size());
        for (size_t i = 0; i < order.size(); ++i) {
            // The rows of one read are distinct: a key read twice means they are not the family's rows.
            if (i > 0 && read.rows.keys[order[i]] == read.rows.keys[order[i - 1]]) return;
            rows->add(read.rows.keys[order[i]], read.rows.title(order[i]), read.rows.sort(order[i]));
        }
    }
    rows->text.shrink_to_fit();
    kept->rows = std::move(rows);
    kept->complete = true;
    read = Rows{};
}

// ---------------------------------------------------------------------------------------------------------------
// List strings

std::string CBCollectible::getLookupItemListString(const std::vector<platform::ManagedObject*>& items) {
    return listString(items, "DisplayName");
}

std::string CBCollectible::getLookupItemListStringSort(const std::vector<platform::ManagedObject*>& items) {
    return listString(items, "theSortName");
}

// A tag's sort name is its name (for the Tags folders), not a sort text of its own: the tags are listed in the
// set's order and give no sort text.
std::string CBCollectible::tagsString() const {
    std::vector<std::string> names;
    for (platform::ManagedObject* tag : relatedObjects("Tags"))
        if (std::string name = tag->valueForKey("DisplayName").stringValue(); !name.empty()) names.push_back(name);
    return CBString::componentsJoinedByString(names, "; ");
}

std::string CBCollectible::tagsStringSort() const { return {}; }

// ---------------------------------------------------------------------------------------------------------------
// Purchase date

std::optional<platform::Date> CBCollectible::purchaseDate() const {
    int64_t year = Value(purchaseYear()).integerValue();
    int64_t month = Value(purchaseMonth()).integerValue();
    int64_t day = Value(purchaseDay()).integerValue();
    if (year == 0 || month == 0 || day == 0) return std::nullopt;
    return CBDateText::localDate(year, month, day);
}

std::optional<std::string> CBCollectible::purchaseDateString() const {
    return getDateStringFromYear(valueForKey("PurchaseYear"), valueForKey("PurchaseMonth"), valueForKey("PurchaseDay"));
}

namespace {

std::string purchaseDateSortStringOf(const std::string& year, const std::string& month, const std::string& day) {
    return std::to_string(Value(year).integerValue()) + "-" + std::to_string(Value(month).integerValue()) + "-" +
           std::to_string(Value(day).integerValue());
}

}  // namespace

std::string CBCollectible::purchaseDateSortString() const {
    return purchaseDateSortStringOf(purchaseYear(), purchaseMonth(), purchaseDay());
}

const CBStoredDerivation* CBCollectible::storedDerivationOfKey(std::string_view key) const {
    static const CBStoredDerivation purchaseDate{
        {"PurchaseYear", "PurchaseMonth", "PurchaseDay"}, [](const std::vector<Value>& stored) {
            return Value(
                purchaseDateSortStringOf(stored[0].stringValue(), stored[1].stringValue(), stored[2].stringValue()));
        }};
    // Its shown text, which tells whether it has one.
    static const CBStoredDerivation purchaseDateText{
        {"PurchaseYear", "PurchaseMonth", "PurchaseDay"}, [](const std::vector<Value>& stored) {
            std::optional<std::string> text = getDateStringFromYear(stored[0], stored[1], stored[2]);
            return text ? Value(*text) : Value();
        }};
    if (key == "purchaseDateSortString") return &purchaseDate;
    if (key == "purchaseDateString") return &purchaseDateText;
    return CBItem::storedDerivationOfKey(key);
}

std::string CBCollectible::xmlPurchaseDate() const {
    return exportYMDToXMLString(valueForKey("PurchaseYear"), valueForKey("PurchaseMonth"), valueForKey("PurchaseDay"));
}

// ---------------------------------------------------------------------------------------------------------------
// Order and folders

int CBCollectible::compare(const CBCollectible& other) const {
    Value stored = CBModelEnvironment::applicationPreference("kPreferencesListTableSort");
    if (!stored.isString()) return 0;
    std::string key = stored.string();
    if (key.find(kColumnKeySuffix) != std::string::npos) key.resize(key.size() - kColumnKeySuffix.size());
    if (key.empty() || key == "custom") return 0;
    if (key == "self") key = "Title";
    platform::SortDescriptor order(key, true, "compare:");
    // Items without a value sort after the others, as in the list.
    return order.compareObjectsMissingLast(Value(const_cast<CBCollectible&>(*this).self()),
                                           Value(const_cast<CBCollectible&>(other).self()), key);
}

void CBCollectible::folderize(CBFolder& node, const std::vector<std::string>& structure) {
    node.setFolderStructure(structure);
    node.setIsCollectible(true);
    node.setNeverShowBadge(true);
    node.setFolderID(uniqueIDValue());
    auto me = std::static_pointer_cast<CBCollectible>(self());
    node.setCollectibles({me});
    node.setTheCollectible(me);
}

}  // namespace trovex
