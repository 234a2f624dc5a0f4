#pragma once

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/registry/CBMovieRegistryRows.h"
#include "core/registry/CBRegistries.h"
#include "core/registry/CBUserDefinedFieldResolver.h"
#include "support/DebugLogCapture.h"
#include "support/TestFiles.h"

namespace trovex::testing {

// The shared test helpers (tests/support) under the names these tests use.
using TempFolder = testsupport::TemporaryFolder;
using CapturedDebugLog = testsupport::DebugLogCapture;
inline void writeText(const std::string& path, const std::string& text) {
    ASSERT_TRUE(testsupport::writeFile(path, text));
}

// Registries over the movie rows whose captions file lives in a test folder.
inline std::unique_ptr<CBRegistries> makeMovieRegistries(const std::string& captionsPath) {
    auto registries = std::make_unique<CBRegistries>(std::make_shared<CBMovieRegistryRows>());
    registries->setCaptionsFilePath(captionsPath);
    return registries;
}

// Builds every registry of this module in the delegate's order, the field names last.
inline void buildAll(CBRegistries& r) {
    r.initTransientMetadata();
    r.initProxyMetadata();
    r.initFolderMetadata();
    r.initTableColumnMetadata();
    r.initXMLParsingMetadata();
    r.initLookupExportMetadata();
    r.initCollectibleExportMetadata();
    r.initSyncItemMetadata();
    r.initXMLImportImageMetadata();
    r.initEditLookupMetadata();
    r.initFieldDefaultMetadata();
    r.initUpdateFilesMetadata();
    r.initUpdateFilesColumnMetadata();
    r.initQuickSearchFieldsMetadata();
    r.initFieldNameMetadata();
}

// A resolver over a fixed list of fields.
class FakeUserDefinedFieldResolver : public CBUserDefinedFieldResolver {
public:
    std::vector<CBUserDefinedFieldFacts> fields;

    std::optional<CBUserDefinedFieldFacts> findUserDefinedFieldByMetaKey(std::string_view metaKey) const override {
        if (metaKey.empty()) return std::nullopt;
        for (const auto& f : fields)
            if (f.metaKey == metaKey) return f;
        return std::nullopt;
    }
    std::optional<CBUserDefinedFieldFacts> findUserDefinedFieldByFieldName(std::string_view fieldName) const override {
        for (const auto& f : fields)
            if (f.fieldName == fieldName) return f;
        return std::nullopt;
    }
    std::vector<CBUserDefinedFieldFacts> userDefinedFields() const override { return fields; }

    // Records shaped like a field's own, marked so a test can tell them from table rows.
    CBTableColumnMetadata columnMetaData(const CBUserDefinedFieldFacts& f) const override {
        CBTableColumnMetadata m;
        m.columnKey = f.metaKey;
        m.columnHeader = f.fieldName;
        m.columnSortKeyPath = f.metaKey + "xUDFxsortString";
        m.columnCellClassname = "field";
        return m;
    }
    CBFolderMetadata folderMetaData(const CBUserDefinedFieldFacts& f) const override {
        if (f.fieldType != 1 && f.fieldType != 6) return CBFolderMetadataNull;
        CBFolderMetadata m;
        m.displayName = f.fieldName;
        m.className = "CBUserDefinedLookupItem";
        m.metadataKey = "df" + f.metaKey;
        return m;
    }
    CBEditLookupMetadata editLookupMetaData(const CBUserDefinedFieldFacts& f) const override {
        if (f.fieldType != 1 && f.fieldType != 6) return CBEditLookupMetadataNull;
        CBEditLookupMetadata m;
        m.displayName = f.metaKey;
        m.editorType = CBEditorType::Person;
        m.className = "CBUserDefinedLookupItem";
        m.metadataKey = "df" + f.metaKey;
        return m;
    }
};

}  // namespace trovex::testing
