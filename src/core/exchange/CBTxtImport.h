#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/exchange/CBTxtExport.h"

namespace trovex {

class CBCollectible;
class CBDocument;

// The delimited text import: one new item per line of a UTF-8 text file, its first field the title and its second
// the barcode. Fields are split at the delimiters outside qualified fields and lose their qualifiers. Runs on the
// main thread; the database is saved at the end.
class CBTxtImport {
public:
    static constexpr size_t kPreviewLines = 25;
    static constexpr uint64_t kProgressEvery = 150;

    explicit CBTxtImport(CBDocument& document) : document_(document) {}

    CBTxtSettings& settings() { return settings_; }
    // The columns a line's fields fill, in order.
    static std::vector<std::string> getColumns() { return {"Title", "Barcode"}; }
    // The expected line: each column name between qualifiers, joined by the delimiter.
    std::string dataFormatString() const;
    // The first 25 lines of the file without line breaks; nullopt (with the reason) when it cannot be read.
    std::optional<std::vector<std::string>> buildDataSource(const std::string& path, std::string* error) const;
    // The field of the line at a column index, without its qualifiers; nullopt when the line has fewer fields.
    std::optional<std::string> previewField(const std::string& line, size_t column) const;
    // Stores a line's fields in the new item: the title and the barcode, each when present and not empty.
    void setValues(const std::vector<std::string>& fields, CBCollectible& item) const;

    struct Result {
        uint64_t imported = 0;
        // Empty when the whole file was read; otherwise why the import stopped (what came before is kept).
        std::string error;
    };
    // Imports every line; progress ("Importing: <title>") every 150th line.
    Result importFile(const std::string& path, const std::function<void(const std::string& message)>& progress);

private:
    CBDocument& document_;
    CBTxtSettings settings_;
};

}  // namespace trovex
