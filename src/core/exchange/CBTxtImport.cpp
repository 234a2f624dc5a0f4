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

// One record of the file without its line breaks: a line, joined with the lines that follow while a qualified
// value holding a line break is open. The break becomes a blank, as the export writes it by default. lines counts
// the file's lines read so far; badLine is the first line of the record that is not UTF-8 text, numbered from 1.
struct Record {
    std::string text;
    std::optional<uint64_t> badLine;
};

bool readRecord(std::istream& in, const CBTxtSettings& settings, Record& record, uint64_t& lines) {
    record.badLine.reset();
    std::string& text = record.text;
    if (!std::getline(in, text)) return false;
    ++lines;
    removeLineBreaks(text);
    if (!platform::Text::isValidUtf8(text)) record.badLine = lines;
    std::string next;
    while (settings.endsInsideQualifiedField(text) && std::getline(in, next)) {
        ++lines;
        removeLineBreaks(next);
        if (!record.badLine && !platform::Text::isValidUtf8(next)) record.badLine = lines;
        text += ' ';
        text += next;
    }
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
        if (error) *error = "The file " + path + " could not be opened.";
        return std::nullopt;
    }
    skipByteOrderMark(in);
    std::vector<std::string> lines;
    Record record;
    uint64_t read = 0;
    while (lines.size() < kPreviewLines && readRecord(in, settings_, record, read)) {
        lines.push_back(platform::Text::replacingInvalidUtf8(record.text));
    }
    return lines;
}

std::optional<std::string> CBTxtImport::previewField(const std::string& line, size_t column) const {
    std::vector<std::string> fields = settings_.split(line);
    if (column >= fields.size()) return std::nullopt;
    return settings_.dequalified(fields[column]);
}

void CBTxtImport::setValues(const std::vector<std::string>& fields, CBCollectible& item) const {
    static const char* const keys[] = {"Title", "UPC"};
    for (size_t i = 0; i < 2 && i < fields.size(); ++i)
        if (!fields[i].empty()) item.setValueForKey(platform::Value(settings_.dequalified(fields[i])), keys[i]);
}

struct CBTxtImport::Reading {
    std::ifstream in;
    double size = 0;
    uint64_t number = 0;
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
    // The new items are numbered after every number in use, however the counter fell behind.
    document_.numberNewItemsAfterHighestIndex();
    std::error_code ec;
    uintmax_t size = path.empty() ? 0 : std::filesystem::file_size(path, ec);
    if (!path.empty()) reading_->in.open(path, std::ios::binary);
    if (path.empty() || !reading_->in) {
        reading_->result.error = "The file " + path + " could not be opened.";
        reading_->in.close();
    } else {
        skipByteOrderMark(reading_->in);
    }
    reading_->size = ec ? 0.0 : static_cast<double>(size);
}

bool CBTxtImport::importLine() {
    Reading& r = *reading_;
    Record record;
    if (!r.in.is_open() || !readRecord(r.in, settings_, record, r.linesRead)) return false;
    if (r.progress.shouldCancel && r.progress.shouldCancel()) {
        r.result.cancelled = true;
        return false;
    }
    if (record.badLine) {
        r.result.error = "Line " + std::to_string(*record.badLine) + " is not UTF-8 text; the import stopped there.";
        return false;
    }
    const std::string& line = record.text;
    std::shared_ptr<CBCollectible> item = document_.addCollectible();
    if (!item) {
        r.result.error = "No item could be added.";
        return false;
    }
    setValues(settings_.split(line), *item);
    item->loadTransients();
    item->updateSearchField();
    ++r.number;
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
    context->releaseUnusedObjects();
}

CBTxtImport::Result CBTxtImport::finish() {
    std::unique_ptr<Reading> reading = std::move(reading_);
    if (reading->in.is_open() && reading->in.bad() && reading->result.error.empty())
        reading->result.error = "The file could not be read to its end.";
    (void)CBFailureAlerts::saveDocument(document_);
    if (CBSubsystemSeams::shared().reloadOutlineView) CBSubsystemSeams::shared().reloadOutlineView();
    if (reading->done) reading->done(reading->result);
    return reading->result;
}

CBTxtImport::Result CBTxtImport::importFile(const std::string& path, const Progress& progress) {
    if (reading_) return Result{0, false, "An import is running."};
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
