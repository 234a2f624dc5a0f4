#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

struct _xsltStylesheet;

namespace trovex::platform::xml {

// An XSLT stylesheet (libxslt) that turns XML documents into HTML, confined to its folder: while it loads
// and while it runs it may read files only below that folder (xsl:import, xsl:include, document()), never
// a network address, and it may write no file and make no folder. The stylesheet and every document it
// reads are parsed without network access and without loading external entities or DTDs. Whatever output
// method the stylesheet names, the result is written as HTML. Main thread only.
class XsltStylesheet {
public:
    ~XsltStylesheet();
    XsltStylesheet(const XsltStylesheet&) = delete;
    XsltStylesheet& operator=(const XsltStylesheet&) = delete;

    // Loads the stylesheet file at path (absolute, inside folder). nullptr, with the reason in error, when
    // the file lies outside folder, cannot be read, is not well-formed or is no valid stylesheet, or when
    // it imports anything outside folder.
    static std::unique_ptr<XsltStylesheet> load(const std::string& path, const std::string& folder,
                                                std::string* error = nullptr);

    // The HTML the stylesheet makes of the XML document text. The document's own stylesheet instruction
    // is ignored. nullopt, with the reason in error, when the document does not parse or the transform
    // fails (a refused read or write stops it).
    [[nodiscard]] std::optional<std::string> transform(std::string_view document, std::string* error = nullptr) const;

    const std::string& folder() const { return folder_; }

private:
    XsltStylesheet(_xsltStylesheet* style, std::string folder) : style_(style), folder_(std::move(folder)) {}
    _xsltStylesheet* style_;
    std::string folder_;
};

}  // namespace trovex::platform::xml
