#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/exchange/CBTxtExport.h"

namespace trovex {

class CBCollectible;
class CBDocument;

// The delimited text import: one new item per line of a UTF-8 text file, its first field the title and its second
// the barcode. Fields are split at the delimiters outside qualified fields and lose their qualifiers. Runs on the
// main thread a few lines per turn of the main queue, so a Cancel is heard between items; the database is saved
// after every chunk of lines and at the end.
class CBTxtImport {
public:
    static constexpr size_t kPreviewLines = 25;
    static constexpr uint64_t kChunkSize = 500;
    static constexpr uint64_t kLinesPerTurn = 50;

    explicit CBTxtImport(CBDocument& document);
    ~CBTxtImport();  // an import under way ends here, what it finished saved
    CBTxtImport(const CBTxtImport&) = delete;
    CBTxtImport& operator=(const CBTxtImport&) = delete;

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
        bool cancelled = false;
        // Empty when the whole file was read (or the import was cancelled); otherwise why the import stopped
        // (what came before is kept).
        std::string error;
    };
    struct Progress {
        // After every item: "Importing: <title>" and how much of the file is read (0 to 100).
        std::function<void(const std::string& message, double percent)> show;
        // Asked before every item; true stops the import, what is finished kept.
        std::function<bool()> shouldCancel;
    };
    // Imports the whole file before it returns.
    Result importFile(const std::string& path, const Progress& progress = {});
    // Imports on the main queue, a turn at a time; done gets the result once the database is saved and the list
    // reloaded. False (nothing started) while an import runs.
    bool startImport(const std::string& path, Progress progress, std::function<void(const Result&)> done);
    bool isRunning() const { return reading_ != nullptr; }

private:
    struct Reading;
    void open(const std::string& path);
    // One line made an item; false at the end of the file or when the import stops.
    bool importLine();
    void saveChunk();
    Result finish();
    void turn(std::weak_ptr<bool> alive);

    CBDocument& document_;
    CBTxtSettings settings_;
    std::unique_ptr<Reading> reading_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace trovex
