#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/support/CBDebugger.h"
#include "core/registry/CBMovieRegistryRows.h"
#include "core/registry/CBRegistries.h"
#include "core/registry/CBUserDefinedFieldResolver.h"

namespace trovex::testing {

// A fresh folder per test, removed afterwards.
class TempFolder {
public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "trovex-registry-XXXXXX").string();
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        path_ = mkdtemp(buffer.data());
    }
    ~TempFolder() {
        std::error_code error;
        std::filesystem::remove_all(path_, error);
    }
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

inline std::string readText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void writeText(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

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

// Sends the debug log to a file for the life of the object.
class CapturedDebugLog {
public:
    explicit CapturedDebugLog(std::string path) : path_(std::move(path)) {
        CBDebugger::setLogPathOverride(path_);
        CBDebugger::enableDebugger(true);
    }
    ~CapturedDebugLog() {
        CBDebugger::closeSharedDebugger();
        CBDebugger::enableDebugger(false);
        CBDebugger::setLogPathOverride(std::nullopt);
    }
    std::string text() const {
        CBDebugger::closeSharedDebugger();
        return readText(path_);
    }

private:
    std::string path_;
};

}  // namespace trovex::testing
