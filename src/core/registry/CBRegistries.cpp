/*
 * Holds the lookup tables that describe fields, columns, folders, exports and quick search, and
 * answers queries on them. An init method fills its registry from rows_ or from rows the caller
 * passes, and has to run before lookups there can find table entries. Several lookups first ask
 * resolver_ about user-defined fields, then fall back to the fixed table. Field captions can be
 * renamed while the program runs: they start from the table, are overlaid from a file, are guarded
 * by fieldNameLock_ and feed a cached caption per crew role. XML parsing lists are worked out on
 * first use under their own lock.
 */
#include "core/registry/CBRegistries.h"

#include "core/support/NSFileManagerAdditions.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "core/registry/CBAbstractMethod.h"
#include "core/registry/CBFieldCaptionsFile.h"
#include "core/support/CBDebugger.h"
#include "platform/Paths.h"
#include "platform/Text.h"

namespace trovex {

namespace {

constexpr std::string_view kUserDefinedFieldMarker = "UDFxUDFx";
constexpr std::string_view kUserDefinedSortSuffix = "xUDFxsortString";

// The caption searches treat a record without a caption as absent, and setFieldNameMetadataForKey
// refuses to rename one.
bool hasCaption(const CBFieldNameMetadata& record) { return record.fieldName.has_value(); }

// An unset field matches no value, not even the empty text. A field that is set but empty does
// match an empty value.
bool equals(const std::optional<std::string>& field, std::string_view value) { return field && *field == value; }
// A key field matches only a key: the empty text is no key.
bool equals(const std::string& key, std::string_view value) { return !key.empty() && key == value; }

// The returned predicate keeps only a view of metaKey, so it has to be used while the caller's
// text is still alive.
auto captionedWithMetadataKey(std::string_view metaKey) {
    return [metaKey](const CBFieldNameMetadata& r) { return hasCaption(r) && equals(r.metadataKey, metaKey); };
}

// The search resumes where the cut was made, so a match that forms across the join and starts
// before it stays: removing "ab" from "aabb" leaves "ab". The part must not be empty, since an
// empty match would never advance.
std::string removingEvery(std::string text, std::string_view part) {
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at)) text.erase(at, part.size());
    return text;
}

// The search resumes behind the inserted text, so a replacement that itself contains the part is
// not replaced again. As above, the part must not be empty.
std::string replacingEvery(std::string text, std::string_view part, std::string_view replacement) {
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + replacement.size()))
        text.replace(at, part.size(), replacement);
    return text;
}

// Pick-list and checkbox-list fields are the only user-defined fields with folders and pick-list kinds.
bool hasPickList(const CBUserDefinedFieldFacts& field) { return field.fieldType == 1 || field.fieldType == 6; }

}  // namespace

// The rows object must not be null. It is read through rows_ because the parameter has already
// been moved from. If the product has no crew roles, crewRoles_ stays unset, which makes the role
// lookups raise and AllRoles return nothing.
CBRegistries::CBRegistries(std::shared_ptr<const CBRegistryRows> rows) : rows_(std::move(rows)) {
    crewRoles_ = rows_->crewRoles();
}

// The marker counts wherever it stands in the key, so UDFxUDFx7, its sort key
// UDFxUDFx7xUDFxsortString and the prefixed form dfUDFxUDFx7 are all recognised.
bool CBRegistries::isUserDefinedFieldKey(std::string_view key) {
    return key.find(kUserDefinedFieldMarker) != std::string_view::npos;
}

// ---- Transient ----

void CBRegistries::initTransientMetadata() { initTransientMetadata(rows_->transientRows()); }

// Builds two levels, a registry per class name and in it a record per transient key, so the same
// key can mean different things for different classes. A row that lacks either part is skipped.
void CBRegistries::initTransientMetadata(std::span<const CBTransientMetadata> rows) {
    transient_.clear();
    for (const CBTransientMetadata& row : rows) {
        if (row.className.empty() || row.transientKey.empty()) continue;
        auto it = transient_.find(row.className);
        if (it == transient_.end())
            it = transient_.emplace(row.className, CBRegistry<CBTransientMetadata>(CBTransientMetadataNull)).first;
        it->second.setRecord(row.transientKey, row);
    }
}

CBTransientMetadata CBRegistries::transientMetadataForObject(std::string_view className,
                                                             std::string_view keyPath) const {
    // An unknown class gives the same null record as an unknown key, so callers need to test only
    // one case.
    auto it = transient_.find(className);
    return it == transient_.end() ? CBTransientMetadataNull : it->second.recordForKey(keyPath);
}

// ---- Proxy ----

void CBRegistries::initProxyMetadata() { initProxyMetadata(rows_->proxyRows()); }

void CBRegistries::initProxyMetadata(std::span<const CBProxyMetadata> rows) {
    proxy_.build(rows, &CBProxyMetadata::proxyKey);
}

CBProxyMetadata CBRegistries::proxyMetadataForKey(std::string_view proxyKey) const {
    return proxy_.recordForKey(proxyKey);
}

// ---- Folder ----

void CBRegistries::initFolderMetadata() { initFolderMetadata(rows_->folderRows()); }

void CBRegistries::initFolderMetadata(std::span<const CBFolderMetadata> rows) {
    folder_.build(rows, &CBFolderMetadata::displayName);
}

// The resolver is asked for ordinary names too, not just marked keys. A user-defined field whose
// name equals that of a built-in folder therefore wins over the table.
CBFolderMetadata CBRegistries::folderMetadataForKey(std::string_view displayName) const {
    if (resolver_) {
        auto field = isUserDefinedFieldKey(displayName) ? resolver_->findUserDefinedFieldByMetaKey(displayName)
                                                        : resolver_->findUserDefinedFieldByFieldName(displayName);
        if (field) return resolver_->folderMetaData(*field);
    }
    return folder_.recordForKey(displayName);
}

// Here the resolver is asked only for marked keys. If it knows no such field, the search goes on
// in the table, by metadataKey rather than by the registry's own key, which is the display name.
CBFolderMetadata CBRegistries::folderMetadataForMetaKey(std::string_view metaKey) const {
    if (resolver_ && isUserDefinedFieldKey(metaKey)) {
        if (auto field = resolver_->findUserDefinedFieldByMetaKey(metaKey)) return resolver_->folderMetaData(*field);
    }
    return folder_.firstRecordWhere([metaKey](const CBFolderMetadata& r) { return equals(r.metadataKey, metaKey); });
}

// User-defined names are appended before the sort, so they end up mixed in with the built-in ones.
// The order is plain std::string order, in which capitals come before lower-case letters.
std::vector<std::string> CBRegistries::availableFolders() const {
    std::vector<std::string> names = folder_.keys();
    if (resolver_)
        for (const CBUserDefinedFieldFacts& field : resolver_->userDefinedFields())
            if (hasPickList(field)) names.push_back(field.fieldName);
    std::sort(names.begin(), names.end());
    return names;
}

// Gives meta keys where availableFolders gives names. Table records without a metadataKey are left
// out, so the two lists can differ in length and must not be paired by position.
std::vector<std::string> CBRegistries::availableFolderMetaKeys() const {
    std::vector<std::string> keys;
    for (const auto& [name, record] : folder_.dictionary())
        if (record.metadataKey) keys.push_back(*record.metadataKey);
    if (resolver_)
        for (const CBUserDefinedFieldFacts& field : resolver_->userDefinedFields())
            if (hasPickList(field)) keys.push_back(field.metaKey);
    std::sort(keys.begin(), keys.end());
    return keys;
}

// ---- Table column ----

void CBRegistries::initTableColumnMetadata() { initTableColumnMetadata(rows_->tableColumnRows()); }

// tableColumnOrder_ remembers the order of the rows beside the registry, because
// tableColumnMetadataForSortKey depends on it. A repeated key keeps its first position, and rows
// with an empty key get none.
void CBRegistries::initTableColumnMetadata(std::span<const CBTableColumnMetadata> rows) {
    tableColumn_.build(rows, &CBTableColumnMetadata::columnKey);
    tableColumnOrder_.clear();
    for (const CBTableColumnMetadata& row : rows)
        if (!row.columnKey.empty() &&
            std::find(tableColumnOrder_.begin(), tableColumnOrder_.end(), row.columnKey) == tableColumnOrder_.end())
            tableColumnOrder_.push_back(row.columnKey);
}

CBTableColumnMetadata CBRegistries::tableColumnMetadataForKey(std::string_view columnKey) const {
    if (resolver_ && isUserDefinedFieldKey(columnKey)) {
        if (auto field = resolver_->findUserDefinedFieldByMetaKey(columnKey)) return resolver_->columnMetaData(*field);
    }
    return tableColumn_.recordForKey(columnKey);
}

// A sort key with the suffix belongs to a user-defined field, and cutting the suffix gives its
// meta key: UDFxUDFx7xUDFxsortString becomes UDFxUDFx7. If no field answers to that, the uncut
// sort key is still looked for in the table.
CBTableColumnMetadata CBRegistries::tableColumnMetadataForSortKey(std::string_view sortKeyPath) const {
    if (sortKeyPath.find(kUserDefinedSortSuffix) != std::string_view::npos) {
        std::string metaKey = removingEvery(std::string(sortKeyPath), kUserDefinedSortSuffix);
        if (resolver_) {
            if (auto field = resolver_->findUserDefinedFieldByMetaKey(metaKey))
                return resolver_->columnMetaData(*field);
        }
    }
    // Walks the remembered row order, so among columns with the same sort key path the first one
    // listed is returned each time.
    for (const std::string& key : tableColumnOrder_) {
        CBTableColumnMetadata record = tableColumn_.recordForKey(key);
        if (equals(record.columnSortKeyPath, sortKeyPath)) return record;
    }
    return CBTableColumnMetadataNull;
}

// The product's own list is fetched once, and call_once keeps concurrent first calls from fetching
// it twice. User-defined fields go into a copy on each call, so a field added later shows up
// without a rebuild and the kept list never grows.
std::vector<std::string> CBRegistries::availableColumnsForTableType(int32_t tableType) const {
    std::call_once(availableColumnsMade_, [this] { availableColumns_ = rows_->availableColumns(); });
    return addUserDefinedFieldsToColumnsCollectibles(availableColumns_, tableType);
}

std::vector<std::string> CBRegistries::addUserDefinedFieldsToColumnsCollectibles(std::vector<std::string> columnKeys,
                                                                                 int32_t) const {
    if (resolver_)
        for (const CBUserDefinedFieldFacts& field : resolver_->userDefinedFields())
            if (!field.metaKey.empty()) columnKeys.push_back(field.metaKey);
    return columnKeys;
}

// A null record or one without a key is ignored.
void CBRegistries::addColumnMetaData(const CBTableColumnMetadata& record) {
    if (CBTableColumnMetadataIsNull(record) || record.columnKey.empty()) return;
    // This test has to come before setRecord, after which the key would always be present. A new
    // column goes to the end of the order, while a replaced one keeps its old place.
    if (!tableColumn_.containsKey(record.columnKey)) tableColumnOrder_.push_back(record.columnKey);
    tableColumn_.setRecord(record.columnKey, record);
}

// ---- XML parsing ----

void CBRegistries::initXMLParsingMetadata() { initXMLParsingMetadata(rows_->xmlParsingRows()); }

void CBRegistries::initXMLParsingMetadata(std::span<const CBXMLParsingMetadata> rows) {
    xmlParsing_.build(rows, &CBXMLParsingMetadata::key);
    std::lock_guard<std::mutex> lock(xmlParsingListsLock_);
    // The cached row lists hold pointers into xmlParsing_, so they are dropped after a rebuild and
    // resolved again on the next request. The key lists come from rows_ and stay valid.
    for (auto& [type, lists] : xmlParsingLists_) lists->rows.reset();
}

// The caller must hold xmlParsingListsLock_, since this may add to the map. The lists sit behind a
// unique_ptr, so the references handed out keep their address while other query types are added.
CBRegistries::XMLParsingLists& CBRegistries::xmlParsingListsFor(CBQueryType queryType) const {
    auto& lists = xmlParsingLists_[static_cast<int32_t>(queryType)];
    if (!lists) {
        lists = std::make_unique<XMLParsingLists>();
        lists->keys = rows_->xmlParsingForType(queryType);
    }
    return *lists;
}

// The reference can be used after the lock is released, because the key list is written once, when
// the entry is made, and entries are not removed.
const std::optional<std::vector<std::string>>& CBRegistries::xmlParsingForType(CBQueryType queryType) const {
    std::lock_guard<std::mutex> lock(xmlParsingListsLock_);
    return xmlParsingListsFor(queryType).keys;
}

// Turns a type's keys into direct pointers, so that a load need not look up each key again. The
// pointers and the returned reference hold only until the next initXMLParsingMetadata, after which
// they have to be fetched anew.
const std::optional<std::vector<const CBXMLParsingMetadata*>>& CBRegistries::xmlParsingRowsForType(
    CBQueryType queryType) const {
    std::lock_guard<std::mutex> lock(xmlParsingListsLock_);
    XMLParsingLists& lists = xmlParsingListsFor(queryType);
    // The outer optional tells whether the work has been done, the inner one whether it succeeded.
    // A failure is therefore remembered too and not tried again on each call.
    if (!lists.rows) {
        std::optional<std::vector<const CBXMLParsingMetadata*>> rows;
        // A type without a key list gets an empty row list, which differs from the unset result of
        // a key without a row.
        rows.emplace();
        if (lists.keys) {
            rows->reserve(lists.keys->size());
            for (const std::string& key : *lists.keys) {
                const CBXMLParsingMetadata* row = xmlParsing_.find(key);
                if (!row) {
                    // One missing row voids the whole list, so a caller never works with a partial
                    // one: with keys A, B and C and no row for B, the result is unset even though
                    // A was found.
                    rows.reset();
                    break;
                }
                rows->push_back(row);
            }
        }
        lists.rows = std::move(rows);
    }
    return *lists.rows;
}

CBXMLParsingMetadata CBRegistries::xmlParsingMetadataForKey(std::string_view key) const {
    return xmlParsing_.recordForKey(key);
}

// ---- Lookup export ----

void CBRegistries::initLookupExportMetadata() { initLookupExportMetadata(rows_->lookupExportRows()); }

void CBRegistries::initLookupExportMetadata(std::span<const CBLookupExportMetadata> rows) {
    lookupExport_.build(rows, &CBLookupExportMetadata::identifier);
}

CBLookupExportMetadata CBRegistries::lookupExportMetadataForIdentifier(std::string_view identifier) const {
    return lookupExport_.recordForKey(identifier);
}

// ---- Collectible export ----

void CBRegistries::initCollectibleExportMetadata() { initCollectibleExportMetadata(rows_->collectibleExportRows()); }

void CBRegistries::initCollectibleExportMetadata(std::span<const CBCollectibleExportMetadata> rows) {
    collectibleExport_.build(rows, &CBCollectibleExportMetadata::propertyKey);
}

CBCollectibleExportMetadata CBRegistries::collectibleExportMetadataForKey(std::string_view propertyKey) const {
    return collectibleExport_.recordForKey(propertyKey);
}

// ---- Sync item ----

void CBRegistries::initSyncItemMetadata() { initSyncItemMetadata(rows_->syncItemRows()); }

void CBRegistries::initSyncItemMetadata(std::span<const CBSyncItemMetadata> rows) {
    syncItem_.build(rows, &CBSyncItemMetadata::columnTitle);
}

CBSyncItemMetadata CBRegistries::syncItemMetadataForKey(std::string_view columnTitle) const {
    return syncItem_.recordForKey(columnTitle);
}

// ---- XML-import images ----

void CBRegistries::initXMLImportImageMetadata() { initXMLImportImageMetadata(rows_->xmlImportImageRows()); }

void CBRegistries::initXMLImportImageMetadata(std::span<const CBXMLImportImageMetadata> rows) {
    xmlImportImage_.build(rows, &CBXMLImportImageMetadata::imageName);
}

CBXMLImportImageMetadata CBRegistries::xmlImportImageMetadataForKey(std::string_view imageName) const {
    return xmlImportImage_.recordForKey(imageName);
}

// ---- Edit lookup ----

void CBRegistries::initEditLookupMetadata() { initEditLookupMetadata(rows_->editLookupRows()); }

void CBRegistries::initEditLookupMetadata(std::span<const CBEditLookupMetadata> rows) {
    CB_DEBUG("init edit lookup metadata");
    editLookup_.build(rows, &CBEditLookupMetadata::displayName);
}

CBEditLookupMetadata CBRegistries::editLookupItemMetadataForKey(std::string_view displayName) const {
    if (resolver_ && isUserDefinedFieldKey(displayName)) {
        if (auto field = resolver_->findUserDefinedFieldByMetaKey(displayName))
            return resolver_->editLookupMetaData(*field);
    }
    return editLookup_.recordForKey(displayName);
}

// User-defined fields arrive here with a prefixed marker, and replacing it gives the key the
// resolver knows: dfUDFxUDFx7 becomes UDFxUDFx7. Other keys are compared with the metadataKey of
// records that have a display name.
CBEditLookupMetadata CBRegistries::editLookupItemMetadataForMetadataKey(std::string_view metaKey) const {
    constexpr std::string_view kFieldMetaKeyPrefix = "dfUDFxUDFx";
    if (resolver_ && metaKey.find(kFieldMetaKeyPrefix) != std::string_view::npos) {
        std::string fieldMetaKey = replacingEvery(std::string(metaKey), kFieldMetaKeyPrefix, kUserDefinedFieldMarker);
        if (auto field = resolver_->findUserDefinedFieldByMetaKey(fieldMetaKey))
            return resolver_->editLookupMetaData(*field);
    }
    CBEditLookupMetadata record = editLookup_.firstRecordWhere(
        [metaKey](const CBEditLookupMetadata& r) { return !r.displayName.empty() && equals(r.metadataKey, metaKey); });
    if (!CBEditLookupMetadataIsNull(record)) return record;
    CB_DEBUG("No edit lookup metadata found for metadata Key: " + std::string(metaKey));
    // As a last resort the text is taken as a display name, so a caller may pass either kind of
    // key. If this fails too, the result is the null record.
    return editLookupItemMetadataForKey(metaKey);
}

// The sort runs before the user-defined items are added, so these follow the built-in names in the
// resolver's order, unlike in availableFolders. An item whose record is null or has no display
// name is left out.
std::vector<std::string> CBRegistries::editableLookupItems() const {
    std::vector<std::string> names = editLookup_.keys();
    std::sort(names.begin(), names.end());
    if (resolver_) {
        for (const CBUserDefinedFieldFacts& field : resolver_->userDefinedFields()) {
            if (!hasPickList(field)) continue;
            CBEditLookupMetadata record = resolver_->editLookupMetaData(field);
            if (!CBEditLookupMetadataIsNull(record) && !record.displayName.empty()) names.push_back(record.displayName);
        }
    }
    return names;
}

std::vector<std::string> CBRegistries::udfEditLookupItems() const {
    std::vector<std::string> keys;
    if (resolver_)
        for (const CBUserDefinedFieldFacts& field : resolver_->userDefinedFields())
            if (hasPickList(field)) keys.push_back(field.metaKey);
    return keys;
}

// ---- Field defaults ----

void CBRegistries::initFieldDefaultMetadata() { initFieldDefaultMetadata(rows_->fieldDefaultRows()); }

void CBRegistries::initFieldDefaultMetadata(std::span<const CBFieldDefaultMetadata> rows) {
    fieldDefault_.build(rows, &CBFieldDefaultMetadata::defaultsKey);
}

CBFieldDefaultMetadata CBRegistries::fieldDefaultMetadataForKey(std::string_view defaultsKey) const {
    return fieldDefault_.recordForKey(defaultsKey);
}

// ---- File links ----

void CBRegistries::initUpdateFilesMetadata() { initUpdateFilesMetadata(rows_->updateFilesRows()); }

void CBRegistries::initUpdateFilesMetadata(std::span<const CBUpdateFilesMetadata> rows) {
    updateFiles_.build(rows, &CBUpdateFilesMetadata::fileKind);
}

CBUpdateFilesMetadata CBRegistries::updateFilesMetadataForKey(std::string_view fileKind) const {
    return updateFiles_.recordForKey(fileKind);
}

void CBRegistries::initUpdateFilesColumnMetadata() { initUpdateFilesColumnMetadata(rows_->updateFilesColumnRows()); }

void CBRegistries::initUpdateFilesColumnMetadata(std::span<const CBUpdateFilesColumnMetadata> rows) {
    updateFilesColumn_.build(rows, &CBUpdateFilesColumnMetadata::columnKey);
}

CBUpdateFilesColumnMetadata CBRegistries::updateFilesColumnMetadataForKey(std::string_view columnKey) const {
    return updateFilesColumn_.recordForKey(columnKey);
}

// ---- Quick search ----

void CBRegistries::initQuickSearchFieldsMetadata() { initQuickSearchFieldsMetadata(rows_->quickSearchFieldsRows()); }

// User-defined fields are merged in here, not at lookup time as for table columns. The resolver
// must therefore be set before this runs, and a field added later is absent until the merge is
// done again.
void CBRegistries::initQuickSearchFieldsMetadata(std::span<const CBQuickSearchFieldsMetadata> rows) {
    quickSearch_.build(rows, &CBQuickSearchFieldsMetadata::columnKey);
    addUserDefinedFieldsToQuickSearchFieldsMetaData();
}

void CBRegistries::addUserDefinedFieldsToQuickSearchFieldsMetaData() {
    if (!resolver_) return;
    for (const CBUserDefinedFieldFacts& field : resolver_->userDefinedFields()) {
        // Takes fields for table view type 1 whose type is 0 or 1. A checkbox list, type 6, has a
        // pick list but does not become a quick-search field.
        if (!field.hasTableViewType(1) || (field.fieldType != 0 && field.fieldType != 1)) continue;
        // A later field with the same caption replaces the earlier one.
        CBQuickSearchFieldsMetadata record{
            .columnKey = field.fieldName, .valueKeyPath = field.fieldName, .containsSearch = 1, .menuOrder = 0};
        quickSearch_.setRecord(field.fieldName, std::move(record));
    }
}

// Sorts by menuOrder, so orders 20, 0 and 10 come out as 0, 10 and 20. The stable sort leaves
// fields with equal order, such as the user-defined ones at 0, in the order in which the registry
// gave them.
std::vector<std::string> CBRegistries::quickSearchFieldsMetadata() const {
    std::vector<std::string> keys = quickSearch_.keys();
    std::stable_sort(keys.begin(), keys.end(), [this](const std::string& a, const std::string& b) {
        return compareQuickSearchFieldKeys(a, b, this) < 0;
    });
    return keys;
}

// Comparing instead of subtracting avoids overflow for orders that lie far apart. Without
// registries any two keys count as equal.
int CBRegistries::compareQuickSearchFieldKeys(std::string_view a, std::string_view b, const CBRegistries* registries) {
    if (!registries) return 0;
    int32_t orderA = registries->quickSearchFieldsMetadataForColumnKey(a).menuOrder;
    int32_t orderB = registries->quickSearchFieldsMetadataForColumnKey(b).menuOrder;
    return orderA < orderB ? -1 : (orderA > orderB ? 1 : 0);
}

// Searches on the record's columnKey through equals, so an empty key finds the null record.
CBQuickSearchFieldsMetadata CBRegistries::quickSearchFieldsMetadataForColumnKey(std::string_view columnKey) const {
    return quickSearch_.firstRecordWhere(
        [columnKey](const CBQuickSearchFieldsMetadata& r) { return equals(r.columnKey, columnKey); });
}

// The key meant here is the value key path, not the columnKey under which the registry files its
// records. Where several fields share a path, the first one found is returned.
CBQuickSearchFieldsMetadata CBRegistries::quickSearchFieldsMetadataForKey(std::string_view valueKeyPath) const {
    return quickSearch_.firstRecordWhere(
        [valueKeyPath](const CBQuickSearchFieldsMetadata& r) { return equals(r.valueKeyPath, valueKeyPath); });
}

bool CBRegistries::showSuggestionsForQuickSearchField(std::string_view columnKey) const {
    if (!isUserDefinedFieldKey(columnKey)) {
        CBQuickSearchFieldsMetadata record = quickSearchFieldsMetadataForColumnKey(columnKey);
        return !CBQuickSearchFieldsMetadataIsNull(record) && record.showSuggestions;
    }
    // Suggestions come from a user-defined field's pick list only.
    if (!resolver_) return false;
    // The column may be named by its sort key, so the suffix is cut before the resolver is asked.
    // A plain meta key passes through unchanged.
    std::string metaKey = removingEvery(std::string(columnKey), kUserDefinedSortSuffix);
    auto field = resolver_->findUserDefinedFieldByMetaKey(metaKey);
    return field && field->fieldType == 1;
}

// A marked key is single-line without any lookup. For other keys the record decides, and a key
// without a record gets the null entry's value.
bool CBRegistries::isSingleLineItemForQuickSearchField(std::string_view columnKey) const {
    if (isUserDefinedFieldKey(columnKey)) return true;
    return quickSearchFieldsMetadataForColumnKey(columnKey).singleLine;
}

// The stored choice counts only if it is a non-empty string. With no reader set, no preference or
// a value of another type, the product's any-field column is used.
std::string CBRegistries::quickSearchColumnKey() const {
    platform::Value chosen;
    if (applicationPreferenceReader_) chosen = applicationPreferenceReader_("kPreferencesQuickSearchField");
    if (chosen.isString() && !chosen.string().empty()) return chosen.string();
    return quickSearchAnyFieldColumnKey();
}

// ---- Field names and captions ----

std::optional<std::string> CBRegistries::supportFolder() const {
    return NSFileManagerAdditions::applicationSupportDirectory();
}

// An override is returned as it is. Otherwise the name is built in the support folder from the
// lower-cased application name, so Movies would give movies_fieldnames.kwo. Without a support
// folder there is no path, and nothing can be read or stored.
std::optional<std::string> CBRegistries::captionsFilePath() const {
    if (captionsFilePathOverride_) return captionsFilePathOverride_;
    auto folder = supportFolder();
    if (!folder) return std::nullopt;
    return *folder + "/" + platform::Text::toLower(rows_->applicationName()) + "_fieldnames.kwo";
}

// Set the path before initFieldNameMetadata if the captions are to be read from it. Later writes
// use whatever path is set at that moment, and passing no value returns to the standard path.
void CBRegistries::setCaptionsFilePath(std::optional<std::string> path) { captionsFilePathOverride_ = std::move(path); }

void CBRegistries::initFieldNameMetadata() { initFieldNameMetadata(rows_->fieldNameRows()); }

// Reading the file and merging the captions happen on a copy before the lock is taken, so readers
// wait only while the finished table is put in place.
void CBRegistries::initFieldNameMetadata(std::span<const CBFieldNameMetadata> rows) {
    std::optional<CBFieldCaptionsFile::Captions> captions;
    std::string unreadable;
    if (auto path = captionsFilePath())
        captions = CBFieldCaptionsFile::read(platform::Paths::expandTilde(*path), &unreadable);
    if (!unreadable.empty()) CB_DEBUG("Field Names file not read, and left as it is: " + unreadable);

    std::vector<CBFieldNameMetadata> records(rows.begin(), rows.end());
    if (captions) {
        for (CBFieldNameMetadata& record : records) {
            // The product can exclude fields from renaming by the file; those keep the table's
            // caption even if the file has an entry for them.
            if (record.fieldID.empty() || !rows_->takesCaptionFromFile(record.fieldID)) continue;
            auto it = captions->find(record.fieldID);
            // An empty caption in the file is ignored, so the table's text stays.
            if (it != captions->end() && !it->second.empty()) record.fieldName = it->second;
        }
    }
    std::lock_guard lock(fieldNameLock_);
    fieldName_.build(records, &CBFieldNameMetadata::fieldID);
    captionRolesLocked();
    // The reason is kept because storeFieldNameMetadata refuses to write while it is set. A later
    // init that reads without trouble clears it and allows writing again.
    captionsLeftUnread_ = unreadable.empty() ? std::nullopt : std::optional<std::string>(unreadable);
}

std::optional<std::string> CBRegistries::captionsLeftUnread() const {
    std::shared_lock lock(fieldNameLock_);
    return captionsLeftUnread_;
}

// The caller must hold fieldNameLock_ exclusively. This has to run after each change to
// fieldName_, because roleForRoleID reads the cached captions and would otherwise show the old
// ones.
void CBRegistries::captionRolesLocked() {
    roleCaptions_.clear();
    if (!crewRoles_) return;
    for (const CBCrewRole& role : *crewRoles_) {
        if (roleCaptions_.count(role.roleID)) continue;  // the first role of an ID names it
        // A role has no caption of its own: it takes that of the field whose metadataKey equals
        // the role's identifier. If no captioned field matches, the role is shown as Unknown.
        CBFieldNameMetadata record = fieldName_.firstRecordWhere(captionedWithMetadataKey(role.roleIdentifier));
        roleCaptions_.emplace(role.roleID, record.fieldName ? *record.fieldName : "Unknown");
    }
}

CBFieldNameMetadata CBRegistries::fieldNameMetadataForKey(std::string_view fieldID) const {
    std::shared_lock lock(fieldNameLock_);
    return fieldName_.recordForKey(fieldID);
}

// Renames an existing field and never adds one: an unknown ID or a record without a caption gives
// false and changes nothing. True means the rename holds in memory, even if the write failed, so
// writeFailure has to be checked for that.
bool CBRegistries::setFieldNameMetadataForKey(std::string_view fieldID, const std::string& caption,
                                              std::string* writeFailure) {
    {
        // The lock is confined to this block because storeFieldNameMetadata locks fieldNameLock_
        // itself, and a thread must not lock a shared mutex it already holds.
        std::lock_guard lock(fieldNameLock_);
        CBFieldNameMetadata record = fieldName_.recordForKey(fieldID);
        if (!fieldName_.containsKey(fieldID) || !hasCaption(record)) {
            CB_DEBUG("Cannot set field name metadata. No field name metadata found for: " + std::string(fieldID));
            return false;
        }
        record.fieldName = caption;
        fieldName_.setRecord(std::string(fieldID), std::move(record));
        captionRolesLocked();
    }
    // Written now rather than only at quit, so that a crash does not lose the user's renames. A failed write
    // is logged and handed to the caller; the rename stays in memory and is written again at quit.
    (void)storeFieldNameMetadata(writeFailure);
    return true;
}

// The predicate runs while the lock is held, so it must not call methods that take fieldNameLock_.
// The record is returned by value and can be used after the lock is gone.
CBFieldNameMetadata CBRegistries::firstFieldNameWhere(
    const std::function<bool(const CBFieldNameMetadata&)>& matches) const {
    std::shared_lock lock(fieldNameLock_);
    return fieldName_.firstRecordWhere(matches);
}

CBFieldNameMetadata CBRegistries::fieldNameMetadataForFieldName(std::string_view caption) const {
    return firstFieldNameWhere([caption](const CBFieldNameMetadata& r) { return equals(r.fieldName, caption); });
}

// A record matches by its main or its alternate column key, with no preference between them: a
// record found earlier by its alternate key wins over a later one whose main key matches.
CBFieldNameMetadata CBRegistries::fieldNameMetadataForColumnKey(std::string_view columnKey) const {
    return firstFieldNameWhere([columnKey](const CBFieldNameMetadata& r) {
        return hasCaption(r) && (equals(r.columnKey, columnKey) || equals(r.altColumnKey, columnKey));
    });
}

CBFieldNameMetadata CBRegistries::fieldNameMetadataForMetaDataKey(std::string_view metaKey) const {
    return firstFieldNameWhere(captionedWithMetadataKey(metaKey));
}

// IDs are stored as text and compared as numbers. Records with an empty ID are passed over before
// the conversion, so they cannot match an ID such as 0.
CBFieldNameMetadata CBRegistries::fieldNameMetadataForFieldID(int64_t fieldID) const {
    return firstFieldNameWhere([fieldID](const CBFieldNameMetadata& r) {
        return hasCaption(r) && !r.fieldID.empty() && platform::integerFromText(r.fieldID) == fieldID;
    });
}

// Hands out a copy, so the caller can go through it without the lock and does not see later
// renames.
CBRegistry<CBFieldNameMetadata>::Dictionary CBRegistries::fieldNameMetadata() const {
    std::shared_lock lock(fieldNameLock_);
    return fieldName_.dictionary();
}

// Replaces the whole table in memory and refreshes the role captions. The file is not written
// here; that takes a call to storeFieldNameMetadata.
void CBRegistries::setFieldNameMetadata(CBRegistry<CBFieldNameMetadata>::Dictionary records) {
    std::lock_guard lock(fieldNameLock_);
    fieldName_.setDictionary(std::move(records));
    captionRolesLocked();
}

// Gathers the captions under a shared lock and writes after releasing it, so lookups are not held
// up by the disk. On failure it returns false and puts the reason in failure, if one was passed.
bool CBRegistries::storeFieldNameMetadata(std::string* failure) const {
    CBFieldCaptionsFile::Captions captions;
    {
        std::shared_lock lock(fieldNameLock_);
        if (captionsLeftUnread_) {
            // The table's captions this run holds are not the person's: they never replace the file.
            CB_DEBUG("Field Names file not saved: it could not be read at start");
            if (failure)
                *failure = *captionsLeftUnread_ +
                           ". It could not be read when the program started, so it is left as it is and the names "
                           "given in this run are not written to it";
            return false;
        }
        // Excluded fields are written as well, but the next read ignores them. A caption renamed
        // to empty text is also written, and the next read then falls back to the table's caption
        // for it.
        for (const auto& [fieldID, record] : fieldName_.dictionary())
            if (!record.fieldID.empty() && record.fieldName) captions.emplace(record.fieldID, *record.fieldName);
    }
    auto path = captionsFilePath();
    std::string expanded = path ? platform::Paths::expandTilde(*path) : std::string();
    // Serialises the writers, so two saves do not write the file at the same time. It is separate
    // from fieldNameLock_, which is already free at this point.
    std::lock_guard writing(captionsWriteLock_);
    std::string error = path ? CBFieldCaptionsFile::write(expanded, captions) : "There is no application folder.";
    if (!error.empty()) {
        CB_DEBUG("Field Names file not saved: " + expanded);
        if (failure) *failure = error;
        return false;
    }
    return true;
}

// ---- Crew roles ----

const std::vector<CBCrewRole>& CBRegistries::crewRolesOrRaise(std::string_view fullMethodName) const {
    // The dereference below relies on raise not returning.
    if (!crewRoles_) CBAbstractMethod::raise(fullMethodName);
    return *crewRoles_;
}

// The first role with the ID decides. An ID that is not in the list gives Unknown, whereas a
// product without crew roles raises.
std::string CBRegistries::roleIdentifierForRoleID(int64_t roleID) const {
    for (const CBCrewRole& role : crewRolesOrRaise("-[CBApplicationDelegate roleIdentifierForRoleID:]"))
        if (role.roleID == roleID) return role.roleIdentifier;
    return "Unknown";
}

std::string CBRegistries::roleIdentifierPrefForRoleID(int64_t roleID) const {
    for (const CBCrewRole& role : crewRolesOrRaise("-[CBApplicationDelegate roleIdentifierPrefForRoleID:]"))
        if (role.roleID == roleID) return role.preferenceIdentifier;
    return "Unknown";
}

// Reads the cache filled by captionRolesLocked, so the answer is Unknown until
// initFieldNameMetadata or setFieldNameMetadata has run.
std::string CBRegistries::roleForRoleID(int64_t roleID) const {
    (void)crewRolesOrRaise("-[CBApplicationDelegate roleForRoleID:]");
    std::shared_lock lock(fieldNameLock_);
    auto found = roleCaptions_.find(roleID);
    return found != roleCaptions_.end() ? found->second : "Unknown";
}

// Both sides are lower-cased, so letter case does not matter. An identifier that no role has gives
// no value, not the Unknown used by the lookups in the other direction.
std::optional<int64_t> CBRegistries::roleIDForRole(std::string_view roleIdentifier) const {
    std::string lower = platform::Text::toLower(roleIdentifier);
    for (const CBCrewRole& role : crewRolesOrRaise("-[CBApplicationDelegate roleIDForRole:]"))
        if (platform::Text::toLower(role.roleIdentifier) == lower) return role.roleID;
    return std::nullopt;
}

// Returns no value when there are no crew roles, where roleForRoleID would raise. The captions
// follow the order of the roles, and roles that share an ID repeat the same caption.
std::optional<std::vector<std::string>> CBRegistries::AllRoles() const {
    if (!crewRoles_) return std::nullopt;
    std::vector<std::string> captions;
    captions.reserve(crewRoles_->size());
    for (const CBCrewRole& role : *crewRoles_) captions.push_back(roleForRoleID(role.roleID));
    return captions;
}

}  // namespace trovex
