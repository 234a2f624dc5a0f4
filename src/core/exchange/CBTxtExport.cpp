/*
 * Builds lines of delimited text from items and holds the quoting rule by which such text is
 * written and taken apart again. The constructor chooses the columns from the document's
 * preferences; an item's line is then made by asking each column for its text, flattening line
 * breaks and qualifying the result. Settings are looked up while a line is built, so a change to
 * them shows in the next one. File output goes through a single writer, created by openFile and
 * dropped by commitFile or discardFile.
 */
#include "core/exchange/CBTxtExport.h"

#include "core/browse/CBSortDescriptor.h"
#include "core/browse/CBTableColumnSet.h"
#include "core/document/CBApplication.h"
#include "core/document/CBApplicationDelegate.h"
#include "core/document/CBDocument.h"
#include "core/exchange/CBExportTarget.h"
#include "core/model/CBCollectible.h"
#include "core/registry/CBRegistries.h"
#include "platform/KeyValueCoding.h"
#include "platform/ValueTransformer.h"

namespace trovex {

namespace {

// Both preferences hold the uuid of a preset as a string, not the preset itself; a value of
// another kind counts as not set.
constexpr const char* kPreferencesCurrentTxtExportColumnSet = "kPreferencesCurrentTxtExportColumnSet";
constexpr const char* kPreferencesTxtExportSortFieldSet = "kPreferencesTxtExportSortFieldSet";

// The search goes on behind the inserted text, so a replacement that contains the searched text is
// not replaced again: doubling the quote in a"b gives a""b and resumes at b. The searched text
// must not be empty, as it would be found without end; callers with a qualifier return early when
// there is none.
void replaceAll(std::string& text, std::string_view from, std::string_view to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

}  // namespace

// ---- Settings ----

std::string CBTxtSettings::delimiterString(int64_t type) {
    switch (type) {
        case 0: return ";";
        case 2: return "\t";
        case 3: return " ";
        default: return ",";
    }
}

std::string CBTxtSettings::qualifierString(int64_t type) {
    switch (type) {
        case 0: return "\"";
        case 1: return "'";
        // Unknown numbers mean no qualifier too. The quoting methods test for the empty string
        // before they search for it.
        default: return "";
    }
}

// A line feed as replacement lets one record span several lines; endsInsideQualifiedField is how a
// reader notices that the record goes on.
std::string CBTxtSettings::lineBreakReplacementString(int64_t type) { return type == 1 ? "\n" : " "; }

std::string CBTxtSettings::qualified(const std::string& value) const {
    const std::string q = qualifierString();
    if (q.empty()) return value;
    std::string text = value;
    // With the double quote, 12" Single becomes "12"" Single", and an empty value becomes two
    // quotes.
    replaceAll(text, q, q + q);
    return q + text + q;
}

std::vector<std::string> CBTxtSettings::split(const std::string& line) const {
    std::vector<std::string> fields;
    (void)scan(line, &fields);
    // There is at least one field: an empty line gives one empty field, and a line ending in a
    // delimiter gives an empty last one.
    return fields;
}

bool CBTxtSettings::endsInsideQualifiedField(const std::string& text) const { return scan(text, nullptr); }

// Starting inside the field makes the first single qualifier close it, where at the start of a
// fresh line it would open one.
bool CBTxtSettings::staysInsideQualifiedField(const std::string& continuation) const {
    return scan(continuation, nullptr, true);
}

// The first qualifier that is not doubled decides. With the double quote and ";", the text
// end";1999 closes cleanly, while "Alien";1999 does not, as its first quote is followed by A.
bool CBTxtSettings::closesQualifiedFieldCleanly(const std::string& continuation) const {
    const std::string q = qualifierString();
    if (q.empty()) return true;
    for (size_t i = 0; i < continuation.size();) {
        if (continuation.compare(i, q.size(), q) != 0) {
            ++i;
            continue;
        }
        // The position is at most the text's size, since a whole qualifier was just matched at i;
        // compare accepts that and finds no match there.
        if (continuation.compare(i + q.size(), q.size(), q) == 0) {
            i += 2 * q.size();  // a qualifier of the value
            continue;
        }
        const size_t after = i + q.size();
        const std::string d = delimiterString();
        return after == continuation.size() || continuation.compare(after, d.size(), d) == 0;
    }
    return false;
}

// One rule for both: inside a quoted field a doubled qualifier is a qualifier of the value and a single one closes;
// only one at the start of a field opens quoting, elsewhere it is text (Ocean's Eleven, 12" Single).
bool CBTxtSettings::scan(const std::string& line, std::vector<std::string>* fields, bool startsQuoted) const {
    const std::string d = delimiterString();
    const std::string q = qualifierString();
    // Without a qualifier nothing could close the field, and every text would count as still open.
    if (q.empty()) startsQuoted = false;
    // The opening qualifier stood in an earlier line; putting it back keeps the field non-empty.
    std::string field = startsQuoted ? q : std::string();
    bool quoted = startsQuoted;
    size_t i = 0;
    while (i < line.size()) {
        if (!q.empty() && line.compare(i, q.size(), q) == 0) {
            // The doubled qualifier must be tested before the closing one. In "12"" Single;
            // Live";5 the pair would otherwise end the quoting, and the delimiter after Single
            // would split the title.
            if (quoted && line.compare(i + q.size(), q.size(), q) == 0) {
                field += q + q;
                i += 2 * q.size();
                continue;
            }
            // An empty field is how the start of a field is known. In Ocean's with "'" as
            // qualifier the field already holds Ocean, so the apostrophe falls through to plain
            // text.
            if (quoted || field.empty()) {
                quoted = !quoted;
                field += q;
                i += q.size();
                continue;
            }
        }
        if (!quoted && line.compare(i, d.size(), d) == 0) {
            if (fields) fields->push_back(std::move(field));
            // The test for the start of a field relies on this being empty, which a moved-from
            // string need not be.
            field.clear();
            i += d.size();
            continue;
        }
        field += line[i++];
    }
    // No delimiter follows the last field, so it is added here.
    if (fields) fields->push_back(std::move(field));
    return quoted;
}

std::string CBTxtSettings::dequalified(const std::string& field) const {
    const std::string q = qualifierString();
    // A lone qualifier would match as both start and end, and the length of the inner text would
    // wrap below zero.
    if (q.empty() || field.size() <= 1 || field.size() < 2 * q.size()) return field;
    if (field.compare(0, q.size(), q) != 0 || field.compare(field.size() - q.size(), q.size(), q) != 0) return field;
    std::string inner = field.substr(q.size(), field.size() - 2 * q.size());
    replaceAll(inner, q + q, q);
    return inner;
}

// ---- Export ----

CBTxtExport::CBTxtExport(std::shared_ptr<CBDocument> document, const CBRegistries& registries)
    : document_(std::move(document)), registries_(registries) {
    setColumnKeys(presetColumnKeys());
}

// Cancelling belongs here: once the base class's destructor runs, virtual calls no longer reach
// this class's overrides and the writer is gone.
CBTxtExport::~CBTxtExport() {
    setParent(nullptr);
    cancel();
}

std::vector<std::string> CBTxtExport::presetColumnKeys() const {
    if (!document_) return {};
    std::optional<CBTableColumnSet> set;
    // A stored uuid whose preset is not found does not end the search; the main list's preset is
    // tried next.
    for (const std::string& key :
         {std::string(kPreferencesCurrentTxtExportColumnSet), CBApplicationDelegate::preferencesCurrentColumnSet()}) {
        platform::Value uuid = document_->applicationPreferenceForKey(key);
        if (uuid.isString()) set = CBTableColumnSet::columnSetInDocument(*document_, uuid.stringValue(), registries_);
        if (set) break;
    }
    std::vector<std::string> keys;
    if (set)
        for (const CBTableColumn& column : set->columns()) keys.push_back(column.columnKey());
    // Without columns the main list shows the titles in its one column; the export writes what it shows.
    if (keys.empty()) keys.push_back("Title");
    return keys;
}

// A key given twice makes two columns. When no key is left, each item still gives a line, holding
// only its line feed.
void CBTxtExport::setColumnKeys(const std::vector<std::string>& keys) {
    columns_.clear();
    for (const std::string& key : keys) {
        if (key == "FolderCount") continue;
        CBTableColumnMetadata column = registries_.tableColumnMetadataForKey(key);
        if (CBTableColumnMetadataIsNull(column)) continue;
        columns_.push_back(std::move(column));
    }
}

std::optional<std::vector<platform::SortDescriptor>> CBTxtExport::customSortDescriptors() const {
    if (!document_) return std::nullopt;
    for (const std::string& key :
         {std::string(kPreferencesTxtExportSortFieldSet), CBApplicationDelegate::preferencesCurrentSortFieldSet()}) {
        platform::Value uuid = document_->applicationPreferenceForKey(key);
        if (!uuid.isString()) continue;
        std::optional<CBTableColumnSet> set =
            CBTableColumnSet::sortFieldSetForType(1, *document_, uuid.stringValue(), registries_);
        if (!set) continue;
        std::vector<platform::SortDescriptor> descriptors;
        for (const CBTableColumn& field : set->columns()) {
            CBTableColumnMetadata column = registries_.tableColumnMetadataForKey(field.columnKey());
            // A preset whose fields all lack a sort key path returns an empty list, not nullopt,
            // and the main list's preset is not tried.
            if (!column.columnSortKeyPath) continue;
            descriptors.emplace_back(*column.columnSortKeyPath, field.ascending(),
                                     column.columnSortSelector.value_or("compare:"));
        }
        return descriptors;
    }
    return std::nullopt;
}

std::string CBTxtExport::collectiblesName() const {
    CBApplicationDelegate* delegate = document_ ? document_->application().delegate() : nullptr;
    return delegate ? delegate->collectiblesName() : std::string("Items");
}

// The empty string also covers a preset that is not found or has no fields, and a first field
// without a registry record or header. Callers put their own text in its place.
std::string CBTxtExport::firstSortFieldHeader(const std::string& key) const {
    if (!document_) return {};
    platform::Value uuid = document_->applicationPreferenceForKey(key);
    if (!uuid.isString()) return {};
    std::optional<CBTableColumnSet> set =
        CBTableColumnSet::sortFieldSetForType(1, *document_, uuid.stringValue(), registries_);
    if (!set || set->columns().empty()) return {};
    CBTableColumnMetadata column = registries_.tableColumnMetadataForKey(set->columns().front().columnKey());
    return CBTableColumnMetadataIsNull(column) ? std::string() : column.columnHeader.value_or(std::string());
}

std::string CBTxtExport::whatToExportString() const { return collectiblesName() + " to export"; }

std::string CBTxtExport::mainSortDescriptionString() const {
    if (!document_) return {};
    platform::Value sort = document_->applicationPreferenceForKey("kPreferencesListTableSort");
    std::string header;
    // Before any sort was chosen the list sorts by the current preset, as after choosing it.
    if (CBListSort::inPresetMode(*document_) || sort.stringValue() == "custom") {
        header = firstSortFieldHeader(CBApplicationDelegate::preferencesCurrentSortFieldSet());
    } else {
        if (!sort.isString() || sort.stringValue().empty()) return {};
        // A header click stores its descriptor's key ("self", "Title_columnKey") and, beside it, the column's own key.
        platform::Value clicked = document_->applicationPreferenceForKey("kPreferencesListTableSortHeader");
        // Without the column's own key the sort key is looked up instead; if the registry has no
        // record for it, the description stays empty.
        const std::string columnKey =
            clicked.isString() && !clicked.stringValue().empty() ? clicked.stringValue() : sort.stringValue();
        CBTableColumnMetadata column = registries_.tableColumnMetadataForKey(columnKey);
        if (!CBTableColumnMetadataIsNull(column)) header = column.columnHeader.value_or(std::string());
    }
    return header.empty() ? std::string() : "Sort on " + header;
}

std::string CBTxtExport::customSortDescriptionString() const {
    std::string header = firstSortFieldHeader(kPreferencesTxtExportSortFieldSet);
    return "Sort on " + (header.empty() ? collectiblesName() : header);
}

std::string CBTxtExport::valueOfColumn(const CBTableColumnMetadata& column, platform::ManagedObject& item) const {
    platform::Value value =
        column.columnBindingKeyPath ? item.valueForKeyPath(*column.columnBindingKeyPath) : platform::Value();
    // The column's text transformer wins over its general one. A name for which no transformer is
    // found leaves the value unchanged.
    std::optional<std::string> transformer = column.textTransformer;
    if (!transformer && column.valueTransformer)
        transformer = *column.valueTransformer == "CBMinutesHoursTransformer" ? "CBMinutesHoursTextTransformer"
                                                                              : *column.valueTransformer;
    std::string text;
    if (transformer) {
        if (auto made = platform::ValueTransformer::named(*transformer)) value = made->transformedValue(value);
    }
    if (!value.isNull()) text = value.isString() ? value.stringValue() : value.description();
    if (!text.empty()) {
        const std::string replacement = settings_.lineBreakReplacementString();
        // The pair goes first, so that a Windows line end becomes one blank and not two.
        replaceAll(text, "\r\n", replacement);
        replaceAll(text, "\n", replacement);
        replaceAll(text, "\r", replacement);
    }
    return text;
}

std::string CBTxtExport::exportFieldNamesToText() const {
    std::string line;
    for (size_t i = 0; i < columns_.size(); ++i) {
        if (i > 0) line += settings_.delimiterString();
        // A column without a header is named by its key.
        line += settings_.qualified(columns_[i].columnHeader.value_or(columns_[i].columnKey));
    }
    return line;
}

std::string CBTxtExport::exportCollectibleToText(platform::ManagedObject& item) const {
    std::string line;
    for (size_t i = 0; i < columns_.size(); ++i) {
        if (i > 0) line += settings_.delimiterString();
        line += settings_.qualified(valueOfColumn(columns_[i], item));
    }
    return line + "\n";
}

std::string CBTxtExport::getPreviewString(const std::vector<platform::ManagedObjectPtr>& items) const {
    std::string text = settings_.includeFieldNames ? exportFieldNamesToText() + "\n" : std::string();
    for (size_t i = 0; i < items.size() && i < kPreviewItems; ++i) text += exportCollectibleToText(*items[i]);
    return text;
}

bool CBTxtExport::openFile(const std::string& path, std::string* error) {
    if (std::optional<std::string> refusal = CBExportTarget::collectionRefusal(document_.get(), path)) {
        if (error) *error = *refusal;
        return false;
    }
    // The refusal is checked before this, because constructing the writer already opens the file.
    // A writer that failed to open is kept, so fileError can still give the reason.
    writer_ = std::make_unique<CBTxtExportWriter>(path, ExportFile::Mode::Beside);
    if (writer_->isOpen()) return true;
    if (error) *error = writer_->errorText();
    return false;
}

// A failed write is not reported here; it shows in fileError and when the file is committed.
void CBTxtExport::write(std::string_view text) {
    if (writer_) writer_->writeString(text);
}

std::string CBTxtExport::fileError() const { return writer_ ? writer_->errorText() : std::string(); }

bool CBTxtExport::commitFile(std::string* error) {
    const bool committed = writer_ && writer_->commit();
    if (!committed && error) *error = writer_ ? writer_->errorText() : std::string();
    // The error text belongs to the writer and is copied before this. The writer goes after a
    // failure too, so a second commit returns false with an empty error.
    writer_.reset();
    return committed;
}

void CBTxtExport::discardFile() { writer_.reset(); }

std::string CBTxtExport::head() {
    return settings_.includeFieldNames ? exportFieldNamesToText() + "\n" : std::string();
}

void CBTxtExport::formatItem(platform::ManagedObject& item, std::string& out) {
    // Loading comes before the line is built, so that the columns read the loaded item; objects of
    // other classes are written as they are.
    if (auto* collectible = dynamic_cast<CBCollectible*>(&item)) collectible->loadFromUDFXML();
    out += exportCollectibleToText(item);
}

std::string CBTxtExport::progressMessage(int64_t done, int64_t total) const {
    return "Exporting to Text: " + std::to_string(done) + "/" + std::to_string(total);
}

}  // namespace trovex
