#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/exchange/CBExportRun.h"
#include "core/exchange/CBTxtExportWriter.h"
#include "core/registry/CBTableColumnMetadata.h"
#include "platform/SortDescriptor.h"
#include "platform/store/ManagedObject.h"

namespace trovex {

class CBDocument;
class CBRegistries;

// The settings of the delimited text export and import: the delimiter (0 ";", 1 ",", 2 a tab, 3 a blank, any
// other ","), the qualifier around each value (0 a double quote, 1 "'", 2 none) and what a line break inside a
// value becomes (0 a blank, 1 a line feed).
struct CBTxtSettings {
    int64_t delimiterType = 0;
    int64_t qualifierType = 0;
    int64_t lineBreakReplacementType = 0;
    bool includeFieldNames = true;

    static std::string delimiterString(int64_t type);
    static std::string qualifierString(int64_t type);
    static std::string lineBreakReplacementString(int64_t type);
    std::string delimiterString() const { return delimiterString(delimiterType); }
    std::string qualifierString() const { return qualifierString(qualifierType); }
    std::string lineBreakReplacementString() const { return lineBreakReplacementString(lineBreakReplacementType); }

    // One field: the value between two qualifiers, a qualifier inside it doubled so that a reader can tell it from
    // the closing one.
    std::string qualified(const std::string& value) const;
    // Splits a line at the delimiters outside qualified fields. Fields keep their qualifiers (dequalified removes
    // them and undoubles the qualifiers inside).
    std::vector<std::string> split(const std::string& line) const;
    // Whether the text ends inside a field that opened with a qualifier: the value holds a line break and the
    // record goes on in the next line. A stray qualifier in the middle of a field opens nothing.
    bool endsInsideQualifiedField(const std::string& text) const;
    // The same for text that goes on from inside an open qualified field (the next line of a record): whether the
    // field is still open at its end.
    bool staysInsideQualifiedField(const std::string& continuation) const;
    // For text that goes on from inside an open qualified field: whether the field closes there the way a
    // qualified field ends, its closing qualifier followed by a delimiter or the end of the text.
    bool closesQualifiedFieldCleanly(const std::string& continuation) const;
    // A field of at most one character, or one not both starting and ending with the qualifier, comes back as it
    // is; otherwise without its qualifiers, a doubled qualifier inside read as one. With no qualifier nothing
    // changes.
    std::string dequalified(const std::string& field) const;

private:
    // Walks the line by the quoting rule, collecting its fields when asked; true when it ends inside a quoted field.
    bool scan(const std::string& line, std::vector<std::string>* fields, bool startsQuoted = false) const;
};

// The delimited text export: one line per item in the columns of a list column preset (the header line first when
// chosen); each value is the column's text as the registry's transformers make it, line breaks replaced.
class CBTxtExport : public CBExportRun {
public:
    CBTxtExport(std::shared_ptr<CBDocument> document, const CBRegistries& registries);
    ~CBTxtExport() override;

    CBTxtSettings& settings() { return settings_; }
    void setSettings(const CBTxtSettings& settings) { settings_ = settings; }
    // The column keys to write, in order: those of the text export's column preset, else of the main list's;
    // keys without a registry record and "FolderCount" left out.
    void setColumnKeys(const std::vector<std::string>& keys);
    std::vector<std::string> presetColumnKeys() const;
    const std::vector<CBTableColumnMetadata>& columns() const { return columns_; }

    // The custom sort: one descriptor per field of the text export's sort preset (else the main list's);
    // nullopt when neither is stored.
    std::optional<std::vector<platform::SortDescriptor>> customSortDescriptors() const;

    // The window's texts: "Movies to export"; "Sort on <header>" for the main list's sort (its sort column, or the
    // first field of its sort preset when it sorts by the preset; "" when there is none) and for the custom sort
    // (the first field of the text export's sort preset, else "Sort on Movies").
    std::string whatToExportString() const;
    std::string mainSortDescriptionString() const;
    std::string customSortDescriptionString() const;

    std::string exportFieldNamesToText() const;
    // The item's line with its line feed.
    std::string exportCollectibleToText(platform::ManagedObject& item) const;
    // The header (when chosen) and the lines of at most 25 items.
    std::string getPreviewString(const std::vector<platform::ManagedObjectPtr>& items) const;
    static constexpr size_t kPreviewItems = 25;

    std::string valueOfColumn(const CBTableColumnMetadata& column, platform::ManagedObject& item) const;

protected:
    bool openFile(const std::string& path, std::string* error) override;
    void write(std::string_view text) override;
    std::string fileError() const override;
    bool commitFile(std::string* error) override;
    void discardFile() override;
    std::string head() override;
    std::string tail() override { return {}; }
    void formatItem(platform::ManagedObject& item, std::string& out) override;
    std::string progressMessage(int64_t done, int64_t total) const override;

private:
    std::string collectiblesName() const;
    // The column header of the first field of the sort preset stored under key; "" when there is none.
    std::string firstSortFieldHeader(const std::string& key) const;

    std::shared_ptr<CBDocument> document_;
    const CBRegistries& registries_;
    CBTxtSettings settings_;
    std::vector<CBTableColumnMetadata> columns_;
    std::unique_ptr<CBTxtExportWriter> writer_;
};

}  // namespace trovex
