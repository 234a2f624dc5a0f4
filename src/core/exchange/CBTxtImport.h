#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/exchange/CBTxtExport.h"

namespace trovex::platform {
class ManagedObjectContext;
}

namespace trovex {

class CBCollectible;
class CBDocument;

// The delimited text import: one new item per line of a UTF-8 text file (or, when chosen, one in code page 1252; a
// UTF-16 file with its byte-order mark, of either order, is read as UTF-16), its first field the title and its
// second the barcode; empty lines make none. A line ends at a line feed, a carriage return or both together; NUL
// characters are left out. Fields are split at the delimiters outside qualified fields and lose their qualifiers;
// a qualified field may go on over a line break, but one whose qualifier never closes before the end of the file
// is read on its own line with the qualifier as plain text. The whole file is checked first: one that is not
// UTF-8 (and not chosen to be read as Latin-1) imports nothing. Runs on the main thread a few lines per turn of
// the main queue, so a Cancel is heard between items; the database is saved after every chunk of lines and at the
// end.
class CBTxtImport {
public:
    static constexpr size_t kPreviewLines = 25;
    // Each save rewrites every index page its rows reached (titles, sync hashes and search texts land all over
    // their indexes), so fewer, larger chunks write far less; the unsaved movies of a chunk stay few megabytes.
    static constexpr uint64_t kChunkSize = 2000;
    static constexpr uint64_t kLinesPerTurn = 50;
    // The stored items turned back into faults are read again this many at a time (the list's rows of a screen or
    // two).
    static constexpr size_t kFaultBatchSize = 64;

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
    // Reads the file's bytes as code page 1252 (Latin-1 with its printable 0x80-0x9F) instead of UTF-8.
    void setReadAsLatin1(bool latin1) { readAsLatin1_ = latin1; }
    bool readAsLatin1() const { return readAsLatin1_; }
    // The first line (from 1) that is not UTF-8 text; nullopt when every line is, for UTF-16 text (or when the
    // file cannot be read).
    static std::optional<uint64_t> firstLineNotUtf8(const std::string& path);

    struct Result {
        uint64_t imported = 0;  // items made from the file's lines
        uint64_t saved = 0;     // of those, how many are in the store
        bool cancelled = false;
        // The file could not be read to its end (error says why): the import ended there, what came before kept.
        bool readFailed = false;
        uint64_t firstLineLeft = 0;  // cancelled or read failed: the file's first line (from 1) not imported
        // The file is not UTF-8 text and was not chosen to be read as Latin-1: nothing was imported.
        bool notUtf8 = false;
        // Lines (from 1) whose qualifier never closed, read with the qualifier as plain text.
        std::vector<uint64_t> qualifierAsTextLines;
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
    // The settings a record is split with: its qualifiers as plain text when one never closed.
    CBTxtSettings settingsForRecord(const std::string& record) const;
    // The record's fields without their qualifiers.
    std::vector<std::string> fields(const std::string& record) const;
    static void setValues(const std::vector<std::string>& fields, CBCollectible& item, const CBTxtSettings& settings);
    void open(const std::string& path);
    // One line made an item; false at the end of the file or when the import stops.
    bool importLine();
    void saveChunk();
    // The items stored since the last call become faults again.
    static void turnSavedItemsIntoFaults(Reading& reading, platform::ManagedObjectContext& context);
    Result finish();
    void turn(std::weak_ptr<bool> alive);

    CBDocument& document_;
    CBTxtSettings settings_;
    bool readAsLatin1_ = false;
    std::unique_ptr<Reading> reading_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace trovex
