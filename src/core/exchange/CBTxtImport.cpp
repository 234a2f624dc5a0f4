#include "core/exchange/CBTxtImport.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>

#include "core/document/CBDocument.h"
#include "core/document/CBFailureAlerts.h"
#include "core/document/CBSubsystemSeams.h"
#include "core/model/CBCollectible.h"
#include "core/support/CBDebugger.h"
#include "platform/MainQueue.h"
#include "platform/Text.h"
#include "platform/store/ManagedObjectContext.h"

namespace trovex {

namespace {

void removeLineBreaks(std::string& line) {
    std::erase_if(line, [](char c) { return c == '\n' || c == '\r'; });
}

// Many editors start a UTF-8 text with a byte-order mark; it is no part of the first title.
void skipByteOrderMark(std::istream& in) {
    char mark[3] = {};
    if (in.read(mark, 3) && mark[0] == '\xEF' && mark[1] == '\xBB' && mark[2] == '\xBF') return;
    in.clear();
    in.seekg(0);
}

// Code page 1252: Latin-1 with printable characters in 0x80-0x9F (the five it leaves open keep their own code).
constexpr char16_t kCodePage1252High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                            0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                            0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                            0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// One line of the file as UTF-8: read as code page 1252 when chosen; otherwise as it stands, any byte that is not
// UTF-8 (the file changed after it was checked) replaced.
std::string decodedLine(const std::string& line, bool latin1) {
    if (!latin1) return platform::Text::isValidUtf8(line) ? line : platform::Text::replacingInvalidUtf8(line);
    std::string out;
    out.reserve(line.size() + line.size() / 4);
    for (char byte : line) {
        const auto c = static_cast<unsigned char>(byte);
        appendUtf8(out, c >= 0x80 && c < 0xA0 ? kCodePage1252High[c - 0x80] : c);
    }
    return out;
}

bool isBlank(const std::string& text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return c == ' ' || c == '\t' || c == '\f' || c == '\v'; });
}

// One record of the file without its line breaks: a line, joined with the lines that follow while a qualified
// value holding a line break is open (the break becomes a blank, as the export writes it by default). A qualifier
// that is still open at the end of the file, or that only meets one in the middle of a later field, closes
// nothing: the record is its first line alone, read with the qualifier as plain text, and the lines after it are
// read again as records of their own. lines counts the file's lines read so far.
struct Record {
    std::string text;
    uint64_t line = 0;  // the record's first line, numbered from 1
    bool qualifierAsText = false;
};

bool readRecord(std::istream& in, const CBTxtSettings& settings, bool latin1, Record& record, uint64_t& lines) {
    record.qualifierAsText = false;
    std::string first;
    if (!std::getline(in, first)) return false;
    record.line = ++lines;
    removeLineBreaks(first);
    first = decodedLine(first, latin1);
    if (!settings.endsInsideQualifiedField(first)) {
        record.text = std::move(first);
        return true;
    }
    const std::streampos afterFirst = in.tellg();
    const uint64_t linesAfterFirst = lines;
    std::string joined = first, next;
    while (std::getline(in, next)) {
        ++lines;
        removeLineBreaks(next);
        next = " " + decodedLine(next, latin1);
        joined += next;
        if (!settings.staysInsideQualifiedField(next)) {
            // A qualifier that "closes" in the middle of a later field (the opening one of the next line's
            // title) closed nothing of this record.
            if (!settings.closesQualifiedFieldCleanly(next)) break;
            record.text = std::move(joined);
            return true;
        }
    }
    in.clear();
    in.seekg(afterFirst);
    lines = linesAfterFirst;
    record.text = std::move(first);
    record.qualifierAsText = true;
    return true;
}

}  // namespace

std::string CBTxtImport::dataFormatString() const {
    std::string text;
    for (const std::string& column : getColumns()) {
        if (!text.empty()) text += settings_.delimiterString();
        text += settings_.qualifierString() + column + settings_.qualifierString();
    }
    return text;
}

std::optional<std::vector<std::string>> CBTxtImport::buildDataSource(const std::string& path,
                                                                     std::string* error) const {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (error)
            *error = path.empty() ? "No file was chosen to import." : "The file \"" + path + "\" could not be opened.";
        return std::nullopt;
    }
    skipByteOrderMark(in);
    std::vector<std::string> lines;
    Record record;
    uint64_t read = 0;
    while (lines.size() < kPreviewLines && readRecord(in, settings_, readAsLatin1_, record, read)) {
        if (!isBlank(record.text)) lines.push_back(std::move(record.text));
    }
    return lines;
}

std::optional<uint64_t> CBTxtImport::firstLineNotUtf8(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    skipByteOrderMark(in);
    std::string line;
    for (uint64_t number = 1; std::getline(in, line); ++number)
        if (!platform::Text::isValidUtf8(line)) return number;
    return std::nullopt;
}

// A record still inside a qualified field at its end is one whose qualifier never closed (readRecord): its
// qualifiers are plain text.
CBTxtSettings CBTxtImport::settingsForRecord(const std::string& record) const {
    if (!settings_.endsInsideQualifiedField(record)) return settings_;
    CBTxtSettings plain = settings_;
    plain.qualifierType = 2;
    return plain;
}

std::vector<std::string> CBTxtImport::fields(const std::string& record) const {
    const CBTxtSettings settings = settingsForRecord(record);
    std::vector<std::string> fields = settings.split(record);
    for (std::string& field : fields) field = settings.dequalified(field);
    return fields;
}

std::optional<std::string> CBTxtImport::previewField(const std::string& line, size_t column) const {
    std::vector<std::string> all = fields(line);
    if (column >= all.size()) return std::nullopt;
    return all[column];
}

void CBTxtImport::setValues(const std::vector<std::string>& fields, CBCollectible& item) const {
    setValues(fields, item, settings_);
}

void CBTxtImport::setValues(const std::vector<std::string>& fields, CBCollectible& item,
                            const CBTxtSettings& settings) {
    static const char* const keys[] = {"Title", "UPC"};
    for (size_t i = 0; i < 2 && i < fields.size(); ++i)
        if (!fields[i].empty()) item.setValueForKey(platform::Value(settings.dequalified(fields[i])), keys[i]);
}

struct CBTxtImport::Reading {
    std::ifstream in;
    bool latin1 = false;
    double size = 0;
    uint64_t linesRead = 0;  // of the file, as an editor numbers them
    uint64_t inChunk = 0;
    Result result;
    Progress progress;
    std::function<void(const Result&)> done;
};

CBTxtImport::CBTxtImport(CBDocument& document) : document_(document) {}

CBTxtImport::~CBTxtImport() {
    if (!reading_) return;
    reading_->done = nullptr;  // whoever waited for it is going too
    (void)finish();
}

void CBTxtImport::open(const std::string& path) {
    reading_ = std::make_unique<Reading>();
    reading_->latin1 = readAsLatin1_;
    std::error_code ec;
    uintmax_t size = path.empty() ? 0 : std::filesystem::file_size(path, ec);
    if (!path.empty()) reading_->in.open(path, std::ios::binary);
    if (path.empty() || !reading_->in) {
        reading_->result.error =
            path.empty() ? "No file was chosen to import." : "The file \"" + path + "\" could not be opened.";
        reading_->in.close();
        return;
    }
    // The whole file is checked before anything is imported, so an import runs whole or does not start.
    if (!readAsLatin1_) {
        if (std::optional<uint64_t> bad = firstLineNotUtf8(path)) {
            reading_->result.error = "Line " + std::to_string(*bad) +
                                     " is not UTF-8 text, so nothing was imported. Choose to read the file as "
                                     "Latin-1 (code page 1252) to import it.";
            reading_->result.notUtf8 = true;
            reading_->in.close();
            return;
        }
    }
    // The new items are numbered after every number in use, however the counter fell behind.
    document_.numberNewItemsAfterHighestIndex();
    skipByteOrderMark(reading_->in);
    reading_->size = ec ? 0.0 : static_cast<double>(size);
}

bool CBTxtImport::importLine() {
    Reading& r = *reading_;
    Record record;
    // Empty lines (a spreadsheet's spacing rows) make no items.
    do {
        if (!r.in.is_open() || !readRecord(r.in, settings_, r.latin1, record, r.linesRead)) return false;
    } while (isBlank(record.text));
    if (r.progress.shouldCancel && r.progress.shouldCancel()) {
        r.result.cancelled = true;
        return false;
    }
    if (record.qualifierAsText) r.result.qualifierAsTextLines.push_back(record.line);
    std::shared_ptr<CBCollectible> item = document_.addCollectible();
    if (!item) {
        r.result.error = "No item could be added.";
        return false;
    }
    const CBTxtSettings settings = settingsForRecord(record.text);
    setValues(settings.split(record.text), *item, settings);
    item->loadTransients();
    item->updateSearchField();
    ++r.result.imported;
    if (r.progress.show) {
        std::streamoff at = r.in.tellg();
        double percent = r.size > 0 && at >= 0 ? static_cast<double>(at) / r.size * 100.0 : 100.0;
        r.progress.show("Importing: " + item->valueForKey("Title").stringValue(), std::min(percent, 100.0));
    }
    if (++r.inChunk >= kChunkSize) saveChunk();
    return true;
}

// A finished chunk is stored, and the main context lets go of what nothing else holds.
void CBTxtImport::saveChunk() {
    reading_->inChunk = 0;
    platform::StoreError error;
    std::shared_ptr<platform::ManagedObjectContext> context = document_.managedObjectContext();
    if (!context) return;
    if (!context->save(&error)) {
        // The chunk stays pending in the main context: the closing save tries it again and tells the person.
        CB_DEBUG("Save error: " + error.message);
        return;
    }
    // A save stores everything pending, earlier chunks whose save failed included.
    reading_->result.saved = reading_->result.imported;
    context->releaseUnusedObjects();
}

CBTxtImport::Result CBTxtImport::finish() {
    std::unique_ptr<Reading> reading = std::move(reading_);
    Result& result = reading->result;
    if (reading->in.is_open() && reading->in.bad() && result.error.empty())
        result.error = "The file could not be read to its end.";
    if (CBFailureAlerts::saveDocument(document_)) result.saved = result.imported;
    if (CBSubsystemSeams::shared().reloadOutlineView) CBSubsystemSeams::shared().reloadOutlineView();
    if (reading->done) reading->done(result);
    return result;
}

CBTxtImport::Result CBTxtImport::importFile(const std::string& path, const Progress& progress) {
    if (reading_) {
        Result busy;
        busy.error = "An import is running.";
        return busy;
    }
    open(path);
    reading_->progress = progress;
    while (importLine()) {}
    return finish();
}

bool CBTxtImport::startImport(const std::string& path, Progress progress, std::function<void(const Result&)> done) {
    if (reading_) return false;
    open(path);
    reading_->progress = std::move(progress);
    reading_->done = std::move(done);
    platform::MainQueue::async([this, alive = std::weak_ptr<bool>(alive_)] { turn(alive); });
    return true;
}

void CBTxtImport::turn(std::weak_ptr<bool> alive) {
    if (alive.expired() || !reading_) return;
    for (uint64_t i = 0; i < kLinesPerTurn; ++i)
        if (!importLine()) {
            (void)finish();
            return;
        }
    platform::MainQueue::async([this, alive = std::move(alive)] { turn(alive); });
}

}  // namespace trovex
