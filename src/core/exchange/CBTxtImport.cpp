#include "core/exchange/CBTxtImport.h"

#include <fstream>

#include "core/document/CBDocument.h"
#include "core/document/CBSubsystemSeams.h"
#include "core/model/CBCollectible.h"
#include "core/support/CBDebugger.h"
#include "platform/Text.h"
#include "platform/store/ManagedObjectContext.h"

namespace trovex {

namespace {

void removeLineBreaks(std::string& line) {
    std::erase_if(line, [](char c) { return c == '\n' || c == '\r'; });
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
    std::vector<std::string> lines;
    std::string line;
    while (lines.size() < kPreviewLines && std::getline(in, line)) {
        removeLineBreaks(line);
        lines.push_back(platform::Text::replacingInvalidUtf8(line));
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

CBTxtImport::Result CBTxtImport::importFile(const std::string& path,
                                            const std::function<void(const std::string& message)>& progress) {
    Result result;
    std::ifstream in(path, std::ios::binary);
    if (path.empty() || !in) {
        result.error = "The file " + path + " could not be opened.";
    } else {
        std::string line;
        for (uint64_t number = 0; std::getline(in, line); ++number) {
            removeLineBreaks(line);
            if (!platform::Text::isValidUtf8(line)) {
                result.error = "Line " + std::to_string(number + 1) + " is not UTF-8 text; the import stopped there.";
                break;
            }
            std::shared_ptr<CBCollectible> item = document_.addCollectible();
            if (!item) {
                result.error = "No item could be added.";
                break;
            }
            setValues(settings_.split(line), *item);
            item->loadTransients();
            item->updateSearchField();
            ++result.imported;
            if (number % kProgressEvery == 0 && progress)
                progress("Importing: " + item->valueForKey("Title").stringValue());
        }
        if (in.bad()) result.error = "The file " + path + " could not be read to its end.";
    }
    CBDocumentError error;
    if (!document_.saveDocument(&error)) CB_DEBUG("Save error: " + error.message);
    if (CBSubsystemSeams::shared().reloadOutlineView) CBSubsystemSeams::shared().reloadOutlineView();
    return result;
}

}  // namespace trovex
