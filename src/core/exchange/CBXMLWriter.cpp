/*
 * Turns calls into indented XML text handed straight to the ExportFile, keeping only the names of
 * the open elements and the depth. Starting an element pushes its name and goes one tab deeper;
 * ending one pops it, so end tags come out in reverse order without the caller naming them.
 * One-line elements take the same two steps, with a flag holding back the line break and indent
 * between them. Write errors stay in the ExportFile until errorText() or commit() is asked.
 */
#include "core/exchange/CBXMLWriter.h"

#include "core/model/EscapedStrings.h"
#include "core/model/XMLExport.h"
#include "platform/Paths.h"

#include <iostream>

namespace trovex {

CBXMLWriter::CBXMLWriter(std::string_view path, ExportFile::Mode mode) : mode_(mode) { openFile(path); }

void CBXMLWriter::openFile(std::string_view path) {
    if (file_.open(path, mode_)) file_.write("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n");
    oneLiner_ = false;
    tabCount_ = 0;
    elementStack_.clear();
}

void CBXMLWriter::setFileURL(std::string_view path) {
    // The path is expanded first because file_ keeps its expanded form. Moving on drops an
    // uncommitted Beside file, so commit() comes first.
    if (file_.isOpen() && platform::Paths::expandTilde(path) == file_.path()) return;
    openFile(path);
    std::clog << "File set to " << file_.path() << std::endl;
}

void CBXMLWriter::writeString(std::string_view text) { file_.write(text); }

void CBXMLWriter::writeTabs() {
    // setTabCount() can make the depth negative, which the cast would turn into a huge length.
    if (tabCount_ > 0) file_.write(std::string(static_cast<size_t>(tabCount_), '\t'));
}

void CBXMLWriter::startXMLElement(std::string_view name, const Attributes& attributes) {
    writeTabs();
    std::string tag = XMLExport::xmlStartTag(name, attributes);
    if (!oneLiner_) tag.push_back('\n');
    file_.write(tag);
    elementStack_.emplace_back(name);
    ++tabCount_;
}

void CBXMLWriter::endXMLElement() {
    // Nothing is open: there is no end tag to write.
    if (elementStack_.empty()) return;
    std::string name = std::move(elementStack_.back());
    elementStack_.pop_back();
    --tabCount_;
    if (!oneLiner_) writeTabs();
    file_.write(XMLExport::xmlEndTag(name) + "\n");
    oneLiner_ = false;
}

void CBXMLWriter::insertOneLiner(std::string_view name, const Attributes& attributes,
                                 std::optional<std::string_view> content, bool cdata) {
    // Set before startXMLElement() reads it; endXMLElement() clears it.
    oneLiner_ = true;
    if (!attributes.empty() || (content && !content->empty())) {
        startXMLElement(name, attributes);
        if (content) {
            if (cdata) {
                file_.write("<![CDATA[" + EscapedStrings::cdataSafeString(*content) + "]]>");
            } else {
                file_.write(EscapedStrings::escapedXMLString(*content));
            }
        }
        endXMLElement();
    } else {
        writeTabs();
        file_.write("<" + std::string(name) + "/>\n");
        oneLiner_ = false;
    }
}

void CBXMLWriter::insertXMLElement(std::string_view name, const Attributes& attributes,
                                   std::optional<std::string_view> content) {
    insertOneLiner(name, attributes, content, false);
}

void CBXMLWriter::insertXMLElementWithCData(std::string_view name, const Attributes& attributes,
                                            std::optional<std::string_view> content) {
    insertOneLiner(name, attributes, content, true);
}

}  // namespace trovex
