/*
 * Supplies the movie product's tables through the CBRegistryRows interface and holds no data
 * members of its own. CBRegistries keeps the object as shared const data and pulls from it at
 * different times: crew roles when it is constructed, a table's rows when that table's init method
 * runs, and the column list and XML key lists on first use, after which it keeps them.
 */
#pragma once

#include "core/registry/CBRegistryRows.h"

namespace trovex {

// The movie product's registry rows.
class CBMovieRegistryRows : public CBRegistryRows {
public:
    std::vector<CBTransientMetadata> transientRows() const override;
    std::vector<CBProxyMetadata> proxyRows() const override;
    std::vector<CBFolderMetadata> folderRows() const override;
    // Row order matters here: when two columns share a sort key path, CBRegistries returns the one
    // listed first.
    std::vector<CBTableColumnMetadata> tableColumnRows() const override;
    std::vector<CBXMLParsingMetadata> xmlParsingRows() const override;
    std::vector<CBLookupExportMetadata> lookupExportRows() const override;
    std::vector<CBCollectibleExportMetadata> collectibleExportRows() const override;
    std::vector<CBSyncItemMetadata> syncItemRows() const override;
    std::vector<CBXMLImportImageMetadata> xmlImportImageRows() const override;
    std::vector<CBEditLookupMetadata> editLookupRows() const override;
    std::vector<CBFieldDefaultMetadata> fieldDefaultRows() const override;
    std::vector<CBUpdateFilesMetadata> updateFilesRows() const override;
    std::vector<CBUpdateFilesColumnMetadata> updateFilesColumnRows() const override;
    std::vector<CBQuickSearchFieldsMetadata> quickSearchFieldsRows() const override;
    std::vector<CBFieldNameMetadata> fieldNameRows() const override;

    // IMDb Rating, IMDb URL, Episode IMDb Number and Custom Image always keep the table's caption.
    bool takesCaptionFromFile(std::string_view fieldID) const override;

    std::vector<std::string> lookupExportIdentifiers() const override;
    std::vector<std::string> lookupExportInCollectiblesMetadataIdentifiers() const override;
    std::vector<std::string> syncItemColumnTitles() const override;
    std::vector<std::string> syncItemDisplayColumnTitles() const override;
    std::string quickSearchAnyFieldColumnKey() const override;
    // The answer is asked for once per query type and then kept. Each key listed needs a row in
    // xmlParsingRows, because a single key without one leaves that type with no row list at all.
    [[nodiscard]] std::optional<std::vector<std::string>> xmlParsingForType(CBQueryType queryType) const override;
    // The loaner and person lists match an existing object by its display name.
    [[nodiscard]] std::optional<std::vector<std::string>> existKeysForType(CBQueryType queryType) const override;
    std::vector<std::string> availableColumns() const override;
    std::vector<std::string> folderCategories() const override;
    std::vector<std::string> lookupCategories() const override;
    std::string defaultStatisticsFolderKey() const override;
    std::string firstLetterFieldMetaKey() const override;
    std::string fieldMetaKeyForFirstLetter() const override;
    [[nodiscard]] std::optional<std::string> editLookupItemPanelKeyPathForEditorType(
        CBEditorType editorType) const override;
    std::vector<std::string> imageFields() const override;
    // CBRegistries lowercases this to form the name of the captions file, so a changed name points
    // to a different file.
    std::string applicationName() const override;
    std::string applicationSupportFolderName() const override;
    std::optional<std::vector<CBCrewRole>> crewRoles() const override;
};

}  // namespace trovex
