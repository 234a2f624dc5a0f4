#include "core/exchange/CBTxtImport.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <istream>
#include <limits>
#include <optional>
#include <sstream>
#include <string_view>
#include <unordered_set>

#include "core/document/CBDocument.h"
#include "core/document/CBFailureAlerts.h"
#include "core/document/CBSubsystemSeams.h"
#include "core/model/CBCollectible.h"
#include "core/support/CBDebugger.h"
#include "platform/MainQueue.h"
#include "platform/Text.h"
#include "platform/WholeFile.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/SQLiteStore.h"

namespace trovex {

namespace {

// A NUL is no character of a title: a text cut at one would be stored whole but shown cut.
void removeLineBreaksAndNuls(std::string& line) {
    std::erase_if(line, [](char c) { return c == '\n' || c == '\r' || c == '\0'; });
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
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// UTF-16 text as UTF-8; a surrogate without its partner and an odd last byte become U+FFFD.
std::string utf16ToUtf8(std::string_view bytes, bool bigEndian) {
    std::string out;
    out.reserve(bytes.size());
    auto unit = [&](size_t at) {
        const auto a = static_cast<unsigned char>(bytes[at]), b = static_cast<unsigned char>(bytes[at + 1]);
        return static_cast<char32_t>(bigEndian ? (a << 8) | b : (b << 8) | a);
    };
    size_t at = 0;
    for (; at + 1 < bytes.size(); at += 2) {
        char32_t c = unit(at);
        if (c >= 0xD800 && c < 0xDC00 && at + 3 < bytes.size()) {
            if (const char32_t low = unit(at + 2); low >= 0xDC00 && low < 0xE000) {
                appendUtf8(out, 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00));
                at += 2;
                continue;
            }
        }
        appendUtf8(out, c >= 0xD800 && c < 0xE000 ? char32_t{0xFFFD} : c);
    }
    if (at < bytes.size()) appendUtf8(out, 0xFFFD);
    return out;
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

// Why a read of a file's stream failed: the stream's buffer throws when the system's read() does (a disk error),
// with the system's reason when it has one.
std::string readFailure(const std::ios_base::failure& failure) {
    const std::error_code code = failure.code();
    return code.category() == std::iostream_category() ? std::string("a read of the disk failed") : code.message();
}

// The file's text from its start. A UTF-16 file (what spreadsheets save as Unicode text) is told by its
// byte-order mark, of either order, and read as UTF-8; a UTF-8 byte-order mark is no part of the first title.
struct TextFile {
    std::unique_ptr<std::istream> in;
    bool utf16 = false;
    double size = 0;  // of the text read, in bytes
};

// nullopt, with a sentence for the person in error, when the file cannot be opened or its start not be read.
std::optional<TextFile> openTextFile(const std::string& path, std::string* error) {
    auto fail = [&](std::string why) -> std::optional<TextFile> {
        if (error) *error = std::move(why);
        return std::nullopt;
    };
    if (path.empty()) return fail("No file was chosen to import.");
    auto file = std::make_unique<std::ifstream>(path, std::ios::binary);
    if (!*file) return fail("The file \"" + path + "\" could not be opened.");
    auto unreadable = [&](const std::string& why) {
        return fail("The file \"" + path + "\" could not be read (" + why + ").");
    };
    TextFile text;
    char mark[3] = {};
    std::streamsize marked = 0;
    try {
        marked = file->rdbuf()->sgetn(mark, 3);
    } catch (const std::ios_base::failure& failure) {
        return unreadable(readFailure(failure));
    }
    const bool littleEndian = marked >= 2 && mark[0] == '\xFF' && mark[1] == '\xFE';
    const bool bigEndian = marked >= 2 && mark[0] == '\xFE' && mark[1] == '\xFF';
    if (littleEndian || bigEndian) {
        file.reset();
        std::string why;
        std::optional<std::string> bytes = platform::readWholeFile(path, &why);
        if (!bytes) return unreadable(why);
        std::string utf8 = utf16ToUtf8(std::string_view(*bytes).substr(std::min<size_t>(bytes->size(), 2)), bigEndian);
        text.size = static_cast<double>(utf8.size());
        text.in = std::make_unique<std::istringstream>(std::move(utf8));
        text.utf16 = true;
        return text;
    }
    const bool utf8Mark = marked == 3 && mark[0] == '\xEF' && mark[1] == '\xBB' && mark[2] == '\xBF';
    file->clear();
    file->seekg(utf8Mark ? 3 : 0);
    if (!*file) return fail("The file \"" + path + "\" could not be opened.");
    std::error_code ec;
    const uintmax_t size = std::filesystem::file_size(path, ec);
    text.size = ec ? 0.0 : static_cast<double>(size);
    text.in = std::move(file);
    return text;
}

// One line of the text without its end: a line feed, a carriage return (older spreadsheets) or both together
// end it. False at the end of the text, and when the file fails to read: the stream is then bad, failure says
// why, and the part of the line read is dropped (a line cut short is not the line). consumed grows by the bytes
// taken, the line's end included.
bool readLine(std::istream& in, std::string& line, std::string& failure, std::streamoff* consumed = nullptr) {
    line.clear();
    std::streambuf* buffer = in.rdbuf();
    if (!in.good() || !buffer) return false;
    std::streamoff taken = 0;
    bool any = false;
    try {
        for (;; any = true) {
            const int c = buffer->sbumpc();
            if (c == std::char_traits<char>::eof()) {
                in.setstate(any ? std::ios::eofbit : std::ios::eofbit | std::ios::failbit);
                break;
            }
            ++taken;
            if (c == '\n') break;
            if (c == '\r') {
                if (buffer->sgetc() == '\n') {
                    buffer->sbumpc();
                    ++taken;
                }
                break;
            }
            line += static_cast<char>(c);
        }
    } catch (const std::ios_base::failure& error) {
        failure = readFailure(error);
        line.clear();
        in.setstate(std::ios::badbit);
        return false;
    }
    if (consumed) *consumed += taken;
    return any || taken > 0;
}

// The first line (from 1) of the text that is not UTF-8; failure says why when the text could not be read to its
// end.
std::optional<uint64_t> firstLineNotUtf8In(std::istream& in, std::string& failure) {
    std::string line;
    for (uint64_t number = 1; readLine(in, line, failure); ++number)
        if (!platform::Text::isValidUtf8(line)) return number;
    return std::nullopt;
}

// One record of the file without its line breaks: a line, joined with the lines that follow while a qualified
// value holding a line break is open (the break becomes a blank, as the export writes it by default). A qualifier
// that is still open at the end of the file, or that only meets one in the middle of a later field, closes
// nothing: the record is its first line alone, read with the qualifier as plain text, and the lines after it are
// read again as records of their own.
struct Record {
    std::string text;
    uint64_t line = 0;  // the record's first line, numbered from 1
    bool qualifierAsText = false;
    bool joined = false;  // of more than one line
};

class RecordReader {
public:
    RecordReader(std::istream& in, const CBTxtSettings& settings, bool latin1)
        : in_(in), settings_(settings), latin1_(latin1), position_(std::max<std::streamoff>(in.tellg(), 0)) {}
    // The file's lines read so far, as an editor numbers them.
    uint64_t lines() const { return lines_; }
    // Where the next record starts, in bytes of the text: counted here, as asking the stream is a seek each time.
    std::streamoff position() const { return position_; }

    // Why the file could not be read to its end; empty while it reads. Once set, nothing more is read.
    const std::string& failure() const { return failure_; }
    // The file failed to read: the line (from 1) whose record could not be read.
    uint64_t failedAtLine() const { return failedAtLine_; }

    bool read(Record& record) {
        if (!failure_.empty()) return false;
        const bool got = readRecord(record);
        if (!failure_.empty()) {
            failedAtLine_ = lines_ + 1;
            return false;
        }
        return got;
    }

private:
    bool readRecord(Record& record) {
        record.qualifierAsText = false;
        record.joined = false;
        std::string first;
        if (!readLine(in_, first, failure_, &position_)) return false;
        record.line = ++lines_;
        removeLineBreaksAndNuls(first);
        first = decodedLine(first, latin1_);
        if (!settings_.endsInsideQualifiedField(first)) {
            record.text = std::move(first);
            return true;
        }
        // Each line of a look-ahead is tested on its own, from inside the open field: a record that opens a
        // field before the line where the last look-ahead failed would fail there too, so it is not read again
        // (a file of such lines stays linear).
        if (record.line >= failsBefore_ && !in_.eof()) {
            const std::streamoff afterFirst = position_;
            const uint64_t linesAfterFirst = lines_;
            std::string joined = first, next;
            bool closed = false;
            while (readLine(in_, next, failure_, &position_)) {
                ++lines_;
                removeLineBreaksAndNuls(next);
                next = " " + decodedLine(next, latin1_);
                joined += next;
                if (!settings_.staysInsideQualifiedField(next)) {
                    // A qualifier that "closes" in the middle of a later field (the opening one of the next
                    // line's title) closed nothing of this record.
                    closed = settings_.closesQualifiedFieldCleanly(next);
                    break;
                }
            }
            if (closed) {
                record.text = std::move(joined);
                record.joined = true;
                return true;
            }
            // Where the record ends cannot be told.
            if (!failure_.empty()) {
                lines_ = linesAfterFirst - 1;
                return false;
            }
            failsBefore_ = in_.eof() ? std::numeric_limits<uint64_t>::max() : lines_;
            in_.clear();
            in_.seekg(afterFirst);
            position_ = afterFirst;
            lines_ = linesAfterFirst;
        }
        record.text = std::move(first);
        record.qualifierAsText = true;
        return true;
    }

    std::istream& in_;
    const CBTxtSettings& settings_;
    bool latin1_;
    uint64_t lines_ = 0;
    uint64_t failsBefore_ = 0;
    std::streamoff position_ = 0;
    std::string failure_;
    uint64_t failedAtLine_ = 0;
};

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
    std::optional<TextFile> file = openTextFile(path, error);
    if (!file) return std::nullopt;
    std::vector<std::string> lines;
    RecordReader reader(*file->in, settings_, readAsLatin1_ && !file->utf16);
    Record record;
    while (lines.size() < kPreviewLines && reader.read(record)) {
        if (!isBlank(record.text)) lines.push_back(std::move(record.text));
    }
    if (!reader.failure().empty()) {
        if (error) *error = "The file \"" + path + "\" could not be read (" + reader.failure() + ").";
        return std::nullopt;
    }
    return lines;
}

std::optional<uint64_t> CBTxtImport::firstLineNotUtf8(const std::string& path) {
    std::optional<TextFile> file = openTextFile(path, nullptr);
    if (!file || file->utf16) return std::nullopt;
    std::string failure;
    return firstLineNotUtf8In(*file->in, failure);
}

// A record still inside a qualified field at its end is one whose qualifier never closed (RecordReader): its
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
    std::unique_ptr<std::istream> in;
    std::unique_ptr<RecordReader> records;
    double size = 0;
    uint64_t inChunk = 0;
    // The items made when the chunk being written behind was handed over: stored once its write has ended.
    uint64_t writingThrough = 0;
    // The items made before this one were stored and turned back into faults.
    uint64_t faultedThrough = 0;
    size_t heldAfterRelease = 0;  // the objects of the main context after it last let go of some
    Result result;
    Progress progress;
    std::function<void(const Result&)> done;
    // Every item made, in order: all are selected after the list reloads, even when a reload in between (another
    // command's, a delayed one) already took some from the document's list.
    std::vector<platform::ObjectPtr> made;
    // The chunks' saves keep their pages in the store's cache from one to the next.
    platform::SQLiteStore::LargeWritesHold largeWrites;
};

CBTxtImport::CBTxtImport(CBDocument& document) : document_(document) {}

CBTxtImport::~CBTxtImport() {
    if (!reading_) return;
    reading_->done = nullptr;  // whoever waited for it is going too
    (void)finish();
}

void CBTxtImport::open(const std::string& path) {
    reading_ = std::make_unique<Reading>();
    std::optional<TextFile> file = openTextFile(path, &reading_->result.error);
    if (!file) return;
    // The whole file is checked before anything is imported, so an import runs whole or does not start. UTF-16
    // text is read as such, never as Latin-1.
    const bool latin1 = readAsLatin1_ && !file->utf16;
    if (!latin1 && !file->utf16) {
        std::optional<TextFile> checked = openTextFile(path, &reading_->result.error);
        if (!checked) return;
        std::string failure;
        const std::optional<uint64_t> bad = firstLineNotUtf8In(*checked->in, failure);
        if (!failure.empty()) {
            reading_->result.error =
                "The file \"" + path + "\" could not be read (" + failure + "), so nothing was imported.";
            return;
        }
        if (bad) {
            reading_->result.error = "Line " + std::to_string(*bad) +
                                     " is not UTF-8 text, so nothing was imported. Choose to read the file as "
                                     "Latin-1 (code page 1252) to import it.";
            reading_->result.notUtf8 = true;
            return;
        }
    }
    // The new items are numbered after every number in use, however the counter fell behind.
    document_.numberNewItemsAfterHighestIndex();
    if (std::shared_ptr<platform::ManagedObjectContext> context = document_.managedObjectContext())
        reading_->largeWrites = platform::SQLiteStore::LargeWritesHold(context->store());
    reading_->in = std::move(file->in);
    reading_->records = std::make_unique<RecordReader>(*reading_->in, settings_, latin1);
    reading_->size = file->size;
}

bool CBTxtImport::importLine() {
    Reading& r = *reading_;
    Record record;
    // Empty lines (a spreadsheet's spacing rows) make no items.
    do {
        if (!r.records) return false;
        if (!r.records->read(record)) {
            // A file that fails to read ends the import as a Cancel would: what came before it stays.
            if (!r.records->failure().empty()) {
                r.result.readFailed = true;
                r.result.firstLineLeft = r.records->failedAtLine();
                r.result.error = "The file could not be read to its end (" + r.records->failure() + ").";
            }
            return false;
        }
    } while (isBlank(record.text));
    if (r.progress.shouldCancel && r.progress.shouldCancel()) {
        r.result.cancelled = true;
        r.result.firstLineLeft = record.line;
        return false;
    }
    if (record.qualifierAsText) r.result.qualifierAsTextLines.push_back(record.line);
    std::shared_ptr<CBCollectible> item = document_.addCollectible();
    if (!item) {
        r.result.error = "No item could be added.";
        return false;
    }
    // The reader has tested a record of one line already: whether it ends inside a qualified field is whether its
    // qualifier is plain text.
    CBTxtSettings settings = settings_;
    if (record.joined)
        settings = settingsForRecord(record.text);
    else if (record.qualifierAsText)
        settings.qualifierType = 2;
    // The item's transients were loaded with its defaults; a title and a barcode change none of them.
    setValues(settings.split(record.text), *item, settings);
    item->updateSearchField();
    ++r.result.imported;
    r.made.push_back(item->as<platform::Object>());
    if (r.progress.show) {
        // A stream at its end (or failed) has no position: that reads as the whole.
        const std::streamoff at = r.in->good() ? r.records->position() : -1;
        double percent = r.size > 0 && at >= 0 ? static_cast<double>(at) / r.size * 100.0 : 100.0;
        r.progress.show("Importing: " + item->valueForKey("Title").stringValue(), std::min(percent, 100.0));
    }
    if (++r.inChunk >= kChunkSize) saveChunk();
    return true;
}

// A finished chunk is handed to the store, which writes it while the next chunk is made; the main context lets go
// of what nothing else holds (see below when).
void CBTxtImport::saveChunk() {
    Reading& r = *reading_;
    r.inChunk = 0;
    platform::StoreError error;
    std::shared_ptr<platform::ManagedObjectContext> context = document_.managedObjectContext();
    if (!context) return;
    // The chunk before is stored first; one that could not be is written again with this one.
    if (context->endWriteBehind(&error)) {
        r.result.saved = r.writingThrough;
        turnSavedItemsIntoFaults(r, *context);
    } else {
        CB_DEBUG("Save error: " + error.message);
    }
    r.writingThrough = r.result.saved;
    if (!context->saveWritingBehind(&error)) {
        // The chunk stays pending in the main context: the closing save tries it again and tells the person.
        CB_DEBUG("Save error: " + error.message);
        return;
    }
    // A save stores everything pending, earlier chunks whose save failed included.
    r.writingThrough = r.result.imported;
    if (!context->writeBehindUnderWay()) r.result.saved = r.result.imported;
    // Letting go walks every object the context holds: it is done once they have doubled since the last time, so
    // that the walks of a long import add up to a few times its size, not to its square. It runs while the chunk
    // is written, whose objects the write holds until it has ended.
    if (context->registeredObjectCount() >= 2 * r.heldAfterRelease) {
        context->releaseUnusedObjects();
        r.heldAfterRelease = std::max<size_t>(context->registeredObjectCount(), 1);
    }
}

// The items stored so far are read again from the store when next used: held whole, 100,000 of them would take
// about 6 KB each until the window closes, though the list shows a few dozen at a time.
void CBTxtImport::turnSavedItemsIntoFaults(Reading& r, platform::ManagedObjectContext& context) {
    if (r.result.saved <= r.faultedThrough) return;
    std::vector<platform::ManagedObject*> saved;
    saved.reserve(r.result.saved - r.faultedThrough);
    for (uint64_t i = r.faultedThrough; i < r.result.saved && i < r.made.size(); ++i)
        saved.push_back(static_cast<platform::ManagedObject*>(r.made[i].get()));
    (void)context.turnIntoFaults(saved, kFaultBatchSize);
    r.faultedThrough = r.result.saved;
}

CBTxtImport::Result CBTxtImport::finish() {
    std::unique_ptr<Reading> reading = std::move(reading_);
    Result& result = reading->result;
    if (CBFailureAlerts::saveDocument(document_)) {
        result.saved = result.imported;
        if (std::shared_ptr<platform::ManagedObjectContext> context = document_.managedObjectContext())
            turnSavedItemsIntoFaults(*reading, *context);
    }
    reading->largeWrites.release();
    if (!reading->made.empty()) {
        std::vector<platform::ObjectPtr>& select = document_.lastCollectiblesToSelect();
        std::unordered_set<const platform::Object*> made;
        made.reserve(reading->made.size());
        for (const platform::ObjectPtr& item : reading->made) made.insert(item.get());
        std::erase_if(select, [&](const platform::ObjectPtr& item) { return made.contains(item.get()); });
        select.insert(select.end(), reading->made.begin(), reading->made.end());
    }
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
