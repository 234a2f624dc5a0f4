#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/registry/CBCrewRole.h"
#include "core/registry/CBEditorType.h"
#include "core/registry/CBMetadata.h"
#include "core/registry/CBQueryType.h"

namespace trovex {

// The product's answers to the registries: the row tables and the few product words the registries
// need. The registries state the algorithms; a product subclass supplies the rows. Every table the
// base cannot supply raises "AbstractMethod" under the application delegate's method name, except the
// two file-link tables, which are empty in the base.
class CBRegistryRows {
public:
    virtual ~CBRegistryRows() = default;

    virtual std::vector<CBTransientMetadata> transientRows() const;
    virtual std::vector<CBProxyMetadata> proxyRows() const;
    virtual std::vector<CBFolderMetadata> folderRows() const;
    virtual std::vector<CBTableColumnMetadata> tableColumnRows() const;
    virtual std::vector<CBXMLParsingMetadata> xmlParsingRows() const;
    virtual std::vector<CBLookupExportMetadata> lookupExportRows() const;
    virtual std::vector<CBCollectibleExportMetadata> collectibleExportRows() const;
    virtual std::vector<CBSyncItemMetadata> syncItemRows() const;
    virtual std::vector<CBXMLImportImageMetadata> xmlImportImageRows() const;
    virtual std::vector<CBEditLookupMetadata> editLookupRows() const;
    virtual std::vector<CBFieldDefaultMetadata> fieldDefaultRows() const;
    virtual std::vector<CBUpdateFilesMetadata> updateFilesRows() const;              // empty in the base
    virtual std::vector<CBUpdateFilesColumnMetadata> updateFilesColumnRows() const;  // empty in the base
    virtual std::vector<CBQuickSearchFieldsMetadata> quickSearchFieldsRows() const;
    virtual std::vector<CBFieldNameMetadata> fieldNameRows() const;

    // Whether the field of this ID takes its caption from the captions file (YES for every ID in the base).
    virtual bool takesCaptionFromFile(std::string_view fieldID) const;

    virtual std::vector<std::string> lookupExportIdentifiers() const;
    virtual std::vector<std::string> lookupExportInCollectiblesMetadataIdentifiers() const;
    virtual std::vector<std::string> syncItemColumnTitles() const;
    virtual std::vector<std::string> syncItemDisplayColumnTitles() const;
    virtual std::string quickSearchAnyFieldColumnKey() const;

    // The parsing keys applied for a query type, in order; nullopt for a type without a list.
    [[nodiscard]] virtual std::optional<std::vector<std::string>> xmlParsingForType(CBQueryType queryType) const;
    // The parsing keys whose values identify an object that already exists; nullopt (the base) for none.
    [[nodiscard]] virtual std::optional<std::vector<std::string>> existKeysForType(CBQueryType queryType) const;

    // The column keys every list may show, before the user-defined fields.
    virtual std::vector<std::string> availableColumns() const;

    virtual std::vector<std::string> folderCategories() const;
    virtual std::vector<std::string> lookupCategories() const;
    virtual std::string defaultStatisticsFolderKey() const;
    // The display name of the first-letter grouping, and the field whose first letter it groups by.
    virtual std::string firstLetterFieldMetaKey() const;
    virtual std::string fieldMetaKeyForFirstLetter() const;

    // Key path of the pick-list manager's panel for an editor type; nullopt for a type without one.
    [[nodiscard]] virtual std::optional<std::string> editLookupItemPanelKeyPathForEditorType(
        CBEditorType editorType) const;

    // The key paths of a collectible that the image viewer shows, in order.
    virtual std::vector<std::string> imageFields() const;

    // The product's short name ("Movie"); the captions file takes it in lower case.
    virtual std::string applicationName() const;
    // The application's folder name under the user's data folder ("Movie Trovex").
    virtual std::string applicationSupportFolderName() const;

    // The credit roles in role-ID order; nullopt when the product has none (the base), in which case
    // the role translations are abstract.
    virtual std::optional<std::vector<CBCrewRole>> crewRoles() const;
};

}  // namespace trovex
