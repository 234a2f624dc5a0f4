#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/registry/CBEditorType.h"
#include "core/registry/CBMetadata.h"
#include "core/registry/CBQueryType.h"
#include "core/registry/CBRegistry.h"
#include "core/registry/CBRegistryRows.h"
#include "core/registry/CBUserDefinedFieldResolver.h"
#include "platform/Value.h"

namespace trovex {

// The application-wide registries that describe every field once, keyed by name. The application
// delegate owns one instance and builds each registry once at start-up, in its fixed order, through the
// no-argument builders; the product's rows come from the CBRegistryRows it hands in. Afterwards the
// registries are only read, except the field captions (renamed by the user, guarded by a lock because
// background imports read them) and, at its build, the quick-search entries of user-defined fields.
//
// Every look-up answers the same way (see CBMetadata.h): a copy of the record, or the registry's null
// entry for a key it does not hold, which the caller tests with the record's IsNull function.
class CBRegistries {
public:
    explicit CBRegistries(std::shared_ptr<const CBRegistryRows> rows);

    const CBRegistryRows& rows() const { return *rows_; }

    // Keys of this form name user-defined fields and are answered by the resolver, not by a table.
    static bool isUserDefinedFieldKey(std::string_view key);
    // Not owned; nullptr (the default) answers every user-defined field key with "no such field".
    void setUserDefinedFieldResolver(const CBUserDefinedFieldResolver* resolver) { resolver_ = resolver; }
    const CBUserDefinedFieldResolver* userDefinedFieldResolver() const { return resolver_; }

    // ---- Transient: which relationship a typed-in pick-list name sets ----
    void initTransientMetadata();
    void initTransientMetadata(std::span<const CBTransientMetadata> rows);
    [[nodiscard]] CBTransientMetadata transientMetadataForObject(std::string_view className,
                                                                 std::string_view keyPath) const;

    // ---- Proxy: which edit-proxy class stands for a pick-list kind ----
    void initProxyMetadata();
    void initProxyMetadata(std::span<const CBProxyMetadata> rows);
    [[nodiscard]] CBProxyMetadata proxyMetadataForKey(std::string_view proxyKey) const;
    size_t proxyDictionaryCapacity() const { return proxy_.count(); }

    // ---- Folder: the groupings of the main window's folder tree ----
    void initFolderMetadata();
    void initFolderMetadata(std::span<const CBFolderMetadata> rows);
    // User-defined fields are asked first: by meta key when the key names one, else by caption.
    [[nodiscard]] CBFolderMetadata folderMetadataForKey(std::string_view displayName) const;
    [[nodiscard]] CBFolderMetadata folderMetadataForMetaKey(std::string_view metaKey) const;
    // The rows' display names (meta keys) and those of the pick-list and checkbox-list fields, sorted.
    std::vector<std::string> availableFolders() const;
    std::vector<std::string> availableFolderMetaKeys() const;
    std::vector<std::string> folderCategories() const { return rows_->folderCategories(); }
    std::vector<std::string> lookupCategories() const { return rows_->lookupCategories(); }
    std::string defaultStatisticsFolderKey() const { return rows_->defaultStatisticsFolderKey(); }
    std::string firstLetterFieldMetaKey() const { return rows_->firstLetterFieldMetaKey(); }
    std::string fieldMetaKeyForFirstLetter() const { return rows_->fieldMetaKeyForFirstLetter(); }

    // ---- Table column: every field a list can show ----
    void initTableColumnMetadata();
    void initTableColumnMetadata(std::span<const CBTableColumnMetadata> rows);
    [[nodiscard]] CBTableColumnMetadata tableColumnMetadataForKey(std::string_view columnKey) const;
    // The first column, in table order, that sorts on the key path ("Episodes" before "DiscNumOfEpisodes").
    [[nodiscard]] CBTableColumnMetadata tableColumnMetadataForSortKey(std::string_view sortKeyPath) const;
    // The product's columns (made once) followed by the user-defined fields' meta keys of this moment.
    std::vector<std::string> availableColumnsForTableType(int32_t tableType) const;
    // The keys followed by the meta key of every user-defined field; the table type is not consulted.
    std::vector<std::string> addUserDefinedFieldsToColumnsCollectibles(std::vector<std::string> columnKeys,
                                                                       int32_t tableType) const;
    // Stores the record under its column key; a null record changes nothing.
    void addColumnMetaData(const CBTableColumnMetadata& record);

    // ---- XML parsing: which element fills which field ----
    void initXMLParsingMetadata();
    void initXMLParsingMetadata(std::span<const CBXMLParsingMetadata> rows);
    [[nodiscard]] CBXMLParsingMetadata xmlParsingMetadataForKey(std::string_view key) const;
    // The stored row without a copy, for loaders that read many rows per item; nullptr for a key without
    // one. Valid until the registry is built again.
    [[nodiscard]] const CBXMLParsingMetadata* xmlParsingRowForKey(std::string_view key) const {
        return xmlParsing_.find(key);
    }
    // nullopt for a query type without a list. Made once per type: every loaded item asks for it.
    [[nodiscard]] const std::optional<std::vector<std::string>>& xmlParsingForType(CBQueryType queryType) const;
    // The rows of that list, in its order, without copies: empty for a type without a list, nullopt when a key
    // of the list has no row. Valid until the registry is built again.
    [[nodiscard]] const std::optional<std::vector<const CBXMLParsingMetadata*>>& xmlParsingRowsForType(
        CBQueryType queryType) const;
    [[nodiscard]] std::optional<std::vector<std::string>> existKeysForType(CBQueryType queryType) const {
        return rows_->existKeysForType(queryType);
    }

    // ---- Lookup export: pick-list kinds of the phone transfer ----
    void initLookupExportMetadata();
    void initLookupExportMetadata(std::span<const CBLookupExportMetadata> rows);
    [[nodiscard]] CBLookupExportMetadata lookupExportMetadataForIdentifier(std::string_view identifier) const;
    std::vector<std::string> lookupExportIdentifiers() const { return rows_->lookupExportIdentifiers(); }
    std::vector<std::string> lookupExportInCollectiblesMetadataIdentifiers() const {
        return rows_->lookupExportInCollectiblesMetadataIdentifiers();
    }

    // ---- Collectible export: the elements of a collectible's item XML ----
    void initCollectibleExportMetadata();
    void initCollectibleExportMetadata(std::span<const CBCollectibleExportMetadata> rows);
    const CBRegistry<CBCollectibleExportMetadata>::Dictionary& collectibleExportMetadata() const {
        return collectibleExport_.dictionary();
    }
    [[nodiscard]] CBCollectibleExportMetadata collectibleExportMetadataForKey(std::string_view propertyKey) const;

    // ---- Sync item: how a collectible becomes a sync-list row ----
    void initSyncItemMetadata();
    void initSyncItemMetadata(std::span<const CBSyncItemMetadata> rows);
    [[nodiscard]] CBSyncItemMetadata syncItemMetadataForKey(std::string_view columnTitle) const;
    std::vector<std::string> syncItemColumnTitles() const { return rows_->syncItemColumnTitles(); }
    std::vector<std::string> syncItemDisplayColumnTitles() const { return rows_->syncItemDisplayColumnTitles(); }

    // ---- XML-import images ----
    void initXMLImportImageMetadata();
    void initXMLImportImageMetadata(std::span<const CBXMLImportImageMetadata> rows);
    std::vector<std::string> xmlImportImageTypes() const { return xmlImportImage_.keys(); }
    [[nodiscard]] CBXMLImportImageMetadata xmlImportImageMetadataForKey(std::string_view imageName) const;

    // ---- Edit lookup: the pick-list kinds the user manages and merges ----
    void initEditLookupMetadata();
    void initEditLookupMetadata(std::span<const CBEditLookupMetadata> rows);
    [[nodiscard]] CBEditLookupMetadata editLookupItemMetadataForKey(std::string_view displayName) const;
    // A key naming a user-defined field's meta key ("dfUDFxUDFx...") is answered by the field; a key that
    // matches no row is logged and then looked up as a display name.
    [[nodiscard]] CBEditLookupMetadata editLookupItemMetadataForMetadataKey(std::string_view metaKey) const;
    std::vector<std::string> editLookupItems() const { return editLookup_.keys(); }
    // The rows' display names sorted, then the kinds of the pick-list and checkbox-list fields in field order.
    std::vector<std::string> editableLookupItems() const;
    // The meta keys of the pick-list and checkbox-list fields, in field order.
    std::vector<std::string> udfEditLookupItems() const;
    [[nodiscard]] std::optional<std::string> editLookupItemPanelKeyPathForEditorType(CBEditorType editorType) const {
        return rows_->editLookupItemPanelKeyPathForEditorType(editorType);
    }

    // ---- Images the image viewer shows for a collectible ----
    std::vector<std::string> imageFields() const { return rows_->imageFields(); }

    // ---- Field defaults of new items ----
    void initFieldDefaultMetadata();
    void initFieldDefaultMetadata(std::span<const CBFieldDefaultMetadata> rows);
    std::vector<std::string> fieldDefaultMetadata() const { return fieldDefault_.keys(); }
    // The records themselves, in the keys' order: every new item reads them all.
    const CBRegistry<CBFieldDefaultMetadata>::Dictionary& fieldDefaultRecords() const {
        return fieldDefault_.dictionary();
    }
    [[nodiscard]] CBFieldDefaultMetadata fieldDefaultMetadataForKey(std::string_view defaultsKey) const;

    // ---- File links and the repair window's columns ----
    void initUpdateFilesMetadata();
    void initUpdateFilesMetadata(std::span<const CBUpdateFilesMetadata> rows);
    std::vector<std::string> updateFilesMetadataKeys() const { return updateFiles_.keys(); }
    [[nodiscard]] CBUpdateFilesMetadata updateFilesMetadataForKey(std::string_view fileKind) const;

    void initUpdateFilesColumnMetadata();
    void initUpdateFilesColumnMetadata(std::span<const CBUpdateFilesColumnMetadata> rows);
    std::vector<std::string> updateFilesColumnMetadata() const { return updateFilesColumn_.keys(); }
    [[nodiscard]] CBUpdateFilesColumnMetadata updateFilesColumnMetadataForKey(std::string_view columnKey) const;

    // ---- Quick search ----
    // Builds from the rows, then adds the user-defined fields the resolver currently knows.
    void initQuickSearchFieldsMetadata();
    void initQuickSearchFieldsMetadata(std::span<const CBQuickSearchFieldsMetadata> rows);
    void addUserDefinedFieldsToQuickSearchFieldsMetaData();
    // The column keys in menu order.
    std::vector<std::string> quickSearchFieldsMetadata() const;
    // -1, 0 or 1 by the two keys' menu order; 0 without registries.
    [[nodiscard]] static int compareQuickSearchFieldKeys(std::string_view a, std::string_view b,
                                                         const CBRegistries* registries);
    [[nodiscard]] CBQuickSearchFieldsMetadata quickSearchFieldsMetadataForColumnKey(std::string_view columnKey) const;
    [[nodiscard]] CBQuickSearchFieldsMetadata quickSearchFieldsMetadataForKey(std::string_view valueKeyPath) const;
    [[nodiscard]] bool showSuggestionsForQuickSearchField(std::string_view columnKey) const;
    [[nodiscard]] bool isSingleLineItemForQuickSearchField(std::string_view columnKey) const;
    std::string quickSearchAnyFieldColumnKey() const { return rows_->quickSearchAnyFieldColumnKey(); }
    // The chosen field: the open database's application preference "kPreferencesQuickSearchField" when it is
    // non-empty text, else the any-field key.
    std::string quickSearchColumnKey() const;

    // ---- The open database's preferences ----
    // The registries sit below the document, so whoever owns the open database installs the reader of its
    // application preferences (the application delegate does). Without a reader every key reads as null.
    using ApplicationPreferenceReader = std::function<platform::Value(std::string_view key)>;
    void setApplicationPreferenceReader(ApplicationPreferenceReader reader) {
        applicationPreferenceReader_ = std::move(reader);
    }

    // ---- Edit types of list columns (compared case-sensitively) ----
    static std::string notEmptyString() { return "notEmpty"; }
    static std::string simpleString() { return "Simple"; }
    static std::string yearDateString() { return "YearDate"; }
    static std::string dateString() { return "Date"; }
    static std::string numericString() { return "Increment"; }
    static std::string decimalString() { return "Decimal"; }
    static std::string switchString() { return "Switch"; }
    static std::string multipleComboString() { return "MultipleCombo"; }
    static std::string comboString() { return "combo"; }
    static std::string comboPersonString() { return "comboPerson"; }

    // ---- Field names and captions ----
    // Builds from the rows and applies the captions file (captionsFilePath()).
    void initFieldNameMetadata();
    void initFieldNameMetadata(std::span<const CBFieldNameMetadata> rows);
    [[nodiscard]] CBFieldNameMetadata fieldNameMetadataForKey(std::string_view fieldID) const;
    // Renames a field that has a caption and writes the captions file at once, so a crash loses no
    // rename. Answers false (with a debug line) when the registry does not hold a captioned field of that ID.
    // A write that fails leaves the rename in memory and puts its reason into writeFailure.
    [[nodiscard]] bool setFieldNameMetadataForKey(std::string_view fieldID, const std::string& caption,
                                                  std::string* writeFailure = nullptr);
    [[nodiscard]] CBFieldNameMetadata fieldNameMetadataForFieldName(std::string_view caption) const;
    [[nodiscard]] CBFieldNameMetadata fieldNameMetadataForColumnKey(std::string_view columnKey) const;
    [[nodiscard]] CBFieldNameMetadata fieldNameMetadataForMetaDataKey(std::string_view metaKey) const;
    [[nodiscard]] CBFieldNameMetadata fieldNameMetadataForFieldID(int64_t fieldID) const;
    // A copy of the whole registry, and its replacement (the captions window's accessors).
    CBRegistry<CBFieldNameMetadata>::Dictionary fieldNameMetadata() const;
    void setFieldNameMetadata(CBRegistry<CBFieldNameMetadata>::Dictionary records);
    // Writes every caption to the captions file, atomically; false (with a debug line, and the reason in
    // failure) when it fails. A captions file that could not be read when the registry was built is never
    // written (captionsLeftUnread): it may hold every caption the person gave.
    [[nodiscard]] bool storeFieldNameMetadata(std::string* failure = nullptr) const;
    // Why the captions file could not be read when the registry was built (it is there, but a read failed: a
    // disk error, no permission); nullopt when it was read or is not there.
    [[nodiscard]] std::optional<std::string> captionsLeftUnread() const;

    // "<support folder>/<short name in lower case>_fieldnames.kwo"; the support folder is created when
    // missing. nullopt when there is no support folder. A path set with setCaptionsFilePath wins.
    [[nodiscard]] std::optional<std::string> captionsFilePath() const;
    void setCaptionsFilePath(std::optional<std::string> path);
    // The application's folder under the user's data folder, created when missing; nullopt when it
    // cannot be created.
    [[nodiscard]] std::optional<std::string> supportFolder() const;

    // ---- Crew roles ----
    std::string roleIdentifierForRoleID(int64_t roleID) const;
    std::string roleIdentifierPrefForRoleID(int64_t roleID) const;
    // The role's current caption; "Unknown" for a role without a captioned field.
    std::string roleForRoleID(int64_t roleID) const;
    // Compared in lower case with the role identifiers; nullopt for anything else.
    [[nodiscard]] std::optional<int64_t> roleIDForRole(std::string_view roleIdentifier) const;
    // The current captions of every role in role-ID order; nullopt when the product has no roles.
    [[nodiscard]] std::optional<std::vector<std::string>> AllRoles() const;

private:
    const std::vector<CBCrewRole>& crewRolesOrRaise(std::string_view fullMethodName) const;
    [[nodiscard]] CBFieldNameMetadata firstFieldNameWhere(
        const std::function<bool(const CBFieldNameMetadata&)>& matches) const;

    std::shared_ptr<const CBRegistryRows> rows_;
    const CBUserDefinedFieldResolver* resolver_ = nullptr;
    ApplicationPreferenceReader applicationPreferenceReader_;
    std::optional<std::vector<CBCrewRole>> crewRoles_;

    std::map<std::string, CBRegistry<CBTransientMetadata>, std::less<>> transient_;
    CBRegistry<CBProxyMetadata> proxy_{CBProxyMetadataNull};
    CBRegistry<CBFolderMetadata> folder_{CBFolderMetadataNull};
    CBRegistry<CBTableColumnMetadata> tableColumn_{CBTableColumnMetadataNull};
    std::vector<std::string> tableColumnOrder_;  // column keys in table order, for the sort-key scan
    mutable std::once_flag availableColumnsMade_;
    mutable std::vector<std::string> availableColumns_;
    CBRegistry<CBXMLParsingMetadata> xmlParsing_{CBXMLParsingMetadataNull};
    // Per query type, made on first use; the rows are dropped when the registry is built again.
    struct XMLParsingLists {
        std::optional<std::vector<std::string>> keys;
        std::optional<std::optional<std::vector<const CBXMLParsingMetadata*>>> rows;
    };
    mutable std::mutex xmlParsingListsLock_;
    mutable std::unordered_map<int32_t, std::unique_ptr<XMLParsingLists>> xmlParsingLists_;
    XMLParsingLists& xmlParsingListsFor(CBQueryType queryType) const;  // with the lock held
    CBRegistry<CBEditLookupMetadata> editLookup_{CBEditLookupMetadataNull};
    CBRegistry<CBLookupExportMetadata> lookupExport_{CBLookupExportMetadataNull};
    CBRegistry<CBCollectibleExportMetadata> collectibleExport_{CBCollectibleExportMetadataNull};
    CBRegistry<CBSyncItemMetadata> syncItem_{CBSyncItemMetadataNull};
    CBRegistry<CBXMLImportImageMetadata> xmlImportImage_{CBXMLImportImageMetadataNull};
    CBRegistry<CBFieldDefaultMetadata> fieldDefault_{CBFieldDefaultMetadataNull};
    CBRegistry<CBUpdateFilesMetadata> updateFiles_{CBUpdateFilesMetadataNull};
    CBRegistry<CBUpdateFilesColumnMetadata> updateFilesColumn_{CBUpdateFilesColumnMetadataNull};
    CBRegistry<CBQuickSearchFieldsMetadata> quickSearch_{CBQuickSearchFieldsMetadataNull};

    // Read for every crew member an export writes, from its formatting threads at once; written on a rename.
    mutable std::shared_mutex fieldNameLock_;
    CBRegistry<CBFieldNameMetadata> fieldName_{CBFieldNameMetadataNull};
    // Each crew role's caption as roleForRoleID gives it, made again whenever fieldName_ changes (with
    // fieldNameLock_ held), so a look-up does not scan every field name.
    std::unordered_map<int64_t, std::string> roleCaptions_;
    void captionRolesLocked();
    std::optional<std::string> captionsFilePathOverride_;
    mutable std::mutex captionsWriteLock_;
    std::optional<std::string> captionsLeftUnread_;  // under fieldNameLock_
};

}  // namespace trovex
