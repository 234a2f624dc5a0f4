/*
 * Supplies the base answers a product gets for each table or word it does not override. Most
 * bodies raise under the application delegate's selector; the rest give a harmless default: an
 * empty table, nullopt or true. None of the methods is pure virtual, so a product with a forgotten
 * override still builds and can be created, and the gap shows only when that method is called.
 * CBRegistries holds the object through a shared pointer to const and forwards many of its getters
 * straight here. Nothing here keeps state, so the base methods need no call order.
 */
#include "core/registry/CBRegistryRows.h"

#include "core/registry/CBAbstractMethod.h"

namespace trovex {

// The body has no return statement, so it relies on raise never returning: reaching the closing
// brace of a value-returning function is undefined behaviour. The same holds for every raising
// method below.
std::vector<CBTransientMetadata> CBRegistryRows::transientRows() const {
    CBAbstractMethod::raise("-[CBApplicationDelegate initTransientMetadata]");
}

std::vector<CBProxyMetadata> CBRegistryRows::proxyRows() const {
    CBAbstractMethod::raise("-[CBApplicationDelegate initProxyMetadata]");
}

std::vector<CBFolderMetadata> CBRegistryRows::folderRows() const {
    CBAbstractMethod::raise("-[CBApplicationDelegate initFolderMetadata]");
}

// The row order of an override matters. CBRegistry::build lets a later row replace an earlier one
// with the same key and skips empty keys: rows keyed "A", "", "A" leave one record, the third row.
std::vector<CBTableColumnMetadata> CBRegistryRows::tableColumnRows() const {
    CBAbstractMethod::raise("-[CBApplicationDelegate initTableColumnMetadata]");
}

std::vector<CBXMLParsingMetadata> CBRegistryRows::xmlParsingRows() const {
    CBAbstractMethod::raise("-[CBApplicationDelegate initXMLParsingMetadata]");
}

std::vector<CBEditLookupMetadata> CBRegistryRows::editLookupRows() const {
    CBAbstractMethod::raise("-[CBApplicationDelegate initEditLookupMetadata]");
}

std::vector<CBLookupExportMetadata> CBRegistryRows::lookupExportRows() const {
    CBAbstractMethod::raise("-[CBApplicationDelegate initLookupExportMetadata]");
}

std::vector<CBCollectibleExportMetadata> CBRegistryRows::collectibleExportRows() const {
    CBAbstractMethod::raise("-[CBApplicationDelegate initCollectibleExportMetadata]");
}

std::vector<CBSyncItemMetadata> CBRegistryRows::syncItemRows() const {
    CBAbstractMethod::raise("-[CBApplicationDelegate initSyncItemMetadata]");
}

std::vector<CBXMLImportImageMetadata> CBRegistryRows::xmlImportImageRows() const {
    CBAbstractMethod::raise("-[CBApplicationDelegate initXMLImportImageMetadata]");
}

std::vector<CBFieldDefaultMetadata> CBRegistryRows::fieldDefaultRows() const {
    CBAbstractMethod::raise("-[CBApplicationDelegate initFieldDefaultMetadata]");
}

// Building a registry from no rows still marks it as built; its key list is then empty and every
// look-up answers the null entry.
std::vector<CBUpdateFilesMetadata> CBRegistryRows::updateFilesRows() const { return {}; }

std::vector<CBUpdateFilesColumnMetadata> CBRegistryRows::updateFilesColumnRows() const { return {}; }

std::vector<CBQuickSearchFieldsMetadata> CBRegistryRows::quickSearchFieldsRows() const {
    CBAbstractMethod::raise("-[CBApplicationDelegate initQuickSearchFieldsMetadata]");
}

std::vector<CBFieldNameMetadata> CBRegistryRows::fieldNameRows() const {
    CBAbstractMethod::raise("-[CBApplicationDelegate initFieldNameMetadata]");
}

// The parameter is unnamed because the answer does not depend on the ID; an override is needed
// only to keep some fields' captions out of the file's reach.
bool CBRegistryRows::takesCaptionFromFile(std::string_view) const { return true; }

std::vector<std::string> CBRegistryRows::lookupExportIdentifiers() const {
    CBAbstractMethod::raise("-[CBApplicationDelegate lookupExportIdentifiers]");
}

std::vector<std::string> CBRegistryRows::lookupExportInCollectiblesMetadataIdentifiers() const {
    CBAbstractMethod::raise("-[CBApplicationDelegate lookupExportInCollectiblesMetadataIdentifiers]");
}

std::vector<std::string> CBRegistryRows::syncItemColumnTitles() const {
    CBAbstractMethod::raise("-[CBApplicationDelegate syncItemColumnTitles]");
}

std::vector<std::string> CBRegistryRows::syncItemDisplayColumnTitles() const {
    CBAbstractMethod::raise("-[CBApplicationDelegate syncItemDisplayColumnTitles]");
}

std::string CBRegistryRows::quickSearchAnyFieldColumnKey() const {
    CBAbstractMethod::raise("-[CBApplicationDelegate quickSearchAnyFieldColumnKey]");
}

// Raises instead of answering nullopt, because nullopt is a valid answer for a type without a list
// and would hide a missing override.
std::optional<std::vector<std::string>> CBRegistryRows::xmlParsingForType(CBQueryType) const {
    CBAbstractMethod::raise("-[CBApplicationDelegate xmlParsingForType:]");
}

// nullopt passes unchanged through CBRegistries::existKeysForType, so callers must test the
// optional before reading it.
std::optional<std::vector<std::string>> CBRegistryRows::existKeysForType(CBQueryType) const { return std::nullopt; }

// The selector raised names a table type, though this method takes none: one list serves every
// type.
std::vector<std::string> CBRegistryRows::availableColumns() const {
    CBAbstractMethod::raise("-[CBApplicationDelegate availableColumnsForTableType:]");
}

std::vector<std::string> CBRegistryRows::folderCategories() const {
    CBAbstractMethod::raise("-[CBApplicationDelegate folderCategories]");
}

std::vector<std::string> CBRegistryRows::lookupCategories() const {
    CBAbstractMethod::raise("-[CBApplicationDelegate lookupCategories]");
}

std::string CBRegistryRows::defaultStatisticsFolderKey() const {
    CBAbstractMethod::raise("-[CBApplicationDelegate defaultStatisticsFolderKey]");
}

std::string CBRegistryRows::firstLetterFieldMetaKey() const {
    CBAbstractMethod::raise("-[CBApplicationDelegate firstLetterFieldMetaKey]");
}

std::string CBRegistryRows::fieldMetaKeyForFirstLetter() const {
    CBAbstractMethod::raise("-[CBApplicationDelegate fieldMetaKeyForFirstLetter]");
}

std::optional<std::string> CBRegistryRows::editLookupItemPanelKeyPathForEditorType(CBEditorType) const {
    CBAbstractMethod::raise("-[CBApplicationDelegate editLookupItemPanelKeyPathForEditorType:]");
}

std::vector<std::string> CBRegistryRows::imageFields() const {
    CBAbstractMethod::raise("-[CBApplicationDelegate imageFields]");
}

// An override returning "Movie" leads to a captions file named "movie_fieldnames.kwo".
std::string CBRegistryRows::applicationName() const {
    CBAbstractMethod::raise("-[CBApplicationDelegate applicationName]");
}

std::string CBRegistryRows::applicationSupportFolderName() const {
    CBAbstractMethod::raise("-[CBApplicationDelegate applicationSupportFolderName]");
}

// nullopt is not the same as an empty vector, which would still be a value in the optional.
std::optional<std::vector<CBCrewRole>> CBRegistryRows::crewRoles() const { return std::nullopt; }

}  // namespace trovex
