#pragma once

#include "core/exchange/ExportFile.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace trovex {

// Streams an XML export to disk: the declaration line, then indented elements (one
// tab per level), block elements one per line, inserted elements on one line.
// Not synchronised: its users serialise the writes.
class CBXMLWriter {
public:
    using Attributes = std::vector<std::pair<std::string, std::string>>;

    // A person's chosen file is written Beside it and takes its name at commit() (ExportFile).
    explicit CBXMLWriter(std::string_view path, ExportFile::Mode mode = ExportFile::Mode::InPlace);

    // Moves to another file (created or emptied, declaration written); the same path
    // again changes nothing.
    void setFileURL(std::string_view path);
    // The file is whole: written Beside, it now takes the chosen name. False (with errorText) when a write or
    // this failed; the earlier file then stays.
    bool commit() { return file_.commit(); }
    // Drops what was written Beside; the chosen file stays as it was.
    void discard() { file_.discard(); }

    void writeString(std::string_view text);  // as given, no escaping
    // Attribute values are written in the given order as given, apart from what would make the
    // file unreadable (EscapedStrings::attributeSafeString): values escaped already stay as they are.
    void startXMLElement(std::string_view name, const Attributes& attributes = {});
    void endXMLElement();
    // One element on one line; the content is XML-escaped. Without attributes and
    // content it is written as an empty-element tag.
    void insertXMLElement(std::string_view name, const Attributes& attributes, std::optional<std::string_view> content);
    // The same with the content inside a CDATA section, as given apart from what XML cannot
    // carry ("]]>" split across two sections; EscapedStrings::cdataSafeString).
    void insertXMLElementWithCData(std::string_view name, const Attributes& attributes,
                                   std::optional<std::string_view> content);

    const std::string& fileURL() const { return file_.path(); }
    int64_t fileLength() const { return file_.length(); }
    int64_t tabCount() const { return tabCount_; }
    void setTabCount(int64_t count) { tabCount_ = count; }
    // Takes ownership of an open descriptor (-1 for none), closing the previous file.
    void setFileHandler(int fd) { file_.adopt(fd); }
    void setElementStack(std::vector<std::string> stack) { elementStack_ = std::move(stack); }
    const std::vector<std::string>& elementStack() const { return elementStack_; }

    // False when the file could not be created or opened; errorText() then says why
    // (it also reports a failed write).
    bool isOpen() const { return file_.isOpen(); }
    const std::string& errorText() const { return file_.errorText(); }

private:
    void openFile(std::string_view path);
    void writeTabs();
    void insertOneLiner(std::string_view name, const Attributes& attributes, std::optional<std::string_view> content,
                        bool cdata);

    ExportFile file_;
    ExportFile::Mode mode_;
    bool oneLiner_ = false;
    int64_t tabCount_ = 0;
    std::vector<std::string> elementStack_;
};

}  // namespace trovex
