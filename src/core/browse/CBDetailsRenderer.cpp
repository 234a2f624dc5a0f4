/*
 * Builds the HTML pages of the details pane. A template's XSLT stylesheet is loaded once, kept by
 * path, and run over the item's input document; the result is post-processed and returned together
 * with the template's folder. Rendering can fail, with nullopt and a reason in the error string.
 * The empty page and the failure page are put together from literals without a stylesheet, so they
 * are available even when a template cannot be loaded.
 */
#include "core/browse/CBDetailsRenderer.h"

#include <filesystem>

#include "core/browse/CBShownText.h"
#include "core/browse/CBTemplateManager.h"
#include "core/model/CBCollectible.h"
#include "core/model/EscapedStrings.h"
#include "core/support/CBDebugger.h"
#include "platform/xml/HtmlMarkup.h"
#include "platform/xml/Xslt.h"

namespace trovex {

namespace {

// Parents whose content holds one of these are never marked, so that addresses and images stay whole.
const std::vector<std::string>& unmarkedContent() {
    // Built on the first call and shared afterwards, so returning a reference is valid for the
    // whole run.
    static const std::vector<std::string> markers{"file:///", "url(", "<img", "http://", "https://"};
    return markers;
}

// The text of an HTML element: "&", "<", ">" and the double quote escaped.
std::string htmlText(std::string_view text) {
    // A single pass over the input never looks at its own output, so the "&" of an added entity is
    // not escaped again: a<b becomes a&lt;b.
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

// At most limit bytes of text, cut before a character (not inside one), with "…" when cut.
std::string shortened(std::string_view text, size_t limit) {
    if (text.size() <= limit) return std::string(text);
    // text is longer than limit here, so text[end] is in range. The loop steps back over UTF-8
    // continuation bytes: with a limit of 200 and a two-byte character at 199 and 200, end drops
    // to 199 and the whole character is left out. The ellipsis comes on top of the limit.
    size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return std::string(text.substr(0, end)) + "\u2026";
}

// Opens the html element and closes only the head; the caller adds the body and the closing html
// tag.
std::string pageHead(const CBTemplateSubItem& variant) {
    return "<html>\n<HEAD>\n<LINK REL=\"StyleSheet\" TYPE=\"text/css\" HREF=\"" +
           EscapedStrings::attributeSafeString(variant.cssFile()) +
           "\"></LINK>\n"
           "<META HTTP-EQUIV=\"Pragma\" CONTENT=\"no-cache\"/><META HTTP-EQUIV=\"Expires\" "
           "CONTENT=\"-1\"/><META http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\"/>\n"
           "</HEAD>\n";
}

}  // namespace

CBDetailsRenderer::CBDetailsRenderer() = default;
CBDetailsRenderer::~CBDetailsRenderer() = default;

// The next render loads its stylesheet from disk again. Pointers handed out by stylesheet() are
// invalid after this, because the map owns the objects.
void CBDetailsRenderer::clear() { stylesheets_.clear(); }

// Returns a pointer owned by the cache, or null with the reason in error, when error is given. The
// key is the path of the XSL file, so variants of one template that differ only in their CSS file
// share one entry.
const platform::xml::XsltStylesheet* CBDetailsRenderer::stylesheet(const CBTemplateSubItem& variant,
                                                                   std::string* error) {
    const CBTemplateItem* item = variant.parent();
    if (!item) {
        if (error) *error = "the variant " + variant.defaultDescription() + " has no template";
        return nullptr;
    }
    std::string path = (std::filesystem::path(item->basePath()) / item->xslFile()).string();
    auto known = stylesheets_.find(path);
    if (known != stylesheets_.end()) return known->second.get();
    std::unique_ptr<platform::xml::XsltStylesheet> loaded =
        platform::xml::XsltStylesheet::load(path, item->basePath(), error);
    // A failed load is not stored, so the next call tries the file again and can succeed once it
    // has been corrected.
    if (!loaded) return nullptr;
    return (stylesheets_[path] = std::move(loaded)).get();
}

// Gets the stylesheet first, then the item's document, then transforms it; the first step that
// fails ends the call with nullopt.
std::optional<CBDetailsPage> CBDetailsRenderer::render(CBCollectible& item, const CBTemplateSubItem& variant,
                                                       std::string_view searchTerm, std::string* error) {
    const platform::xml::XsltStylesheet* style = stylesheet(variant, error);
    if (!style) return std::nullopt;
    // The parent can be dereferenced without a check, since stylesheet() returns null for a
    // variant that has none.
    const CBTemplateItem& templateItem = *variant.parent();
    std::optional<std::string> document =
        item.templateInputDocument({templateItem.basePath(), templateItem.xslFile(), variant.cssFile()});
    if (!document) {
        if (error) *error = "no database is open";
        return std::nullopt;
    }
    std::optional<std::string> html = style->transform(CBShownText::boundedValues(*document), error);
    if (!html) return std::nullopt;
    // The search term is marked before brokenLongWords runs, so it is matched against the text as
    // the transform produced it.
    return CBDetailsPage{CBShownText::brokenLongWords(highlight(*html, searchTerm)), templateItem.basePath()};
}

// Takes a finished input document instead of an item and marks no search term; otherwise it
// follows the same steps as render().
std::optional<CBDetailsPage> CBDetailsRenderer::renderDocument(const std::string& document,
                                                               const CBTemplateSubItem& variant, std::string* error) {
    const platform::xml::XsltStylesheet* style = stylesheet(variant, error);
    if (!style) return std::nullopt;
    std::optional<std::string> html = style->transform(CBShownText::boundedValues(document), error);
    if (!html) return std::nullopt;
    return CBDetailsPage{CBShownText::brokenLongWords(*html), variant.parent()->basePath()};
}

// Works for a variant without a template too; the folder is then an empty string.
CBDetailsPage CBDetailsRenderer::emptyPage(const CBTemplateSubItem& variant) {
    return CBDetailsPage{pageHead(variant) + "<BODY>\n</BODY>\n</html>\n",
                         variant.parent() ? variant.parent()->basePath() : std::string()};
}

CBDetailsPage CBDetailsRenderer::failurePage(const CBTemplateSubItem& variant, std::string_view itemTitle,
                                             std::string_view reason) {
    // The title and the reason may be as long as the item's values; the message stays short.
    constexpr size_t kTitleLimit = 200;
    // Both limits count bytes of the raw text, before escaping.
    constexpr size_t kReasonLimit = 2000;
    std::string templateName = variant.parent() ? variant.parent()->defaultDescription() : std::string();
    std::string text = "The details of \u201c" + shortened(itemTitle, kTitleLimit) +
                       "\u201d cannot be shown with the template \u201c" + templateName + " \u2013 " +
                       variant.defaultDescription() + "\u201d: " + shortened(reason, kReasonLimit);
    // Escaping comes after shortening, so a cut cannot split an entity such as &amp;. The page may
    // therefore exceed the limits: a title of 200 "&" grows to 1000 bytes. Title, reason and
    // template names all pass through htmlText, so markup in them appears as plain text.
    std::string html = pageHead(variant) + "<BODY>\n<h2>The details cannot be shown</h2>\n<p class=\"message\">" +
                       htmlText(text) +
                       "</p>\n<p class=\"message\">Choose another template in the context menu of this "
                       "pane.</p>\n</BODY>\n</html>\n";
    return CBDetailsPage{std::move(html), variant.parent() ? variant.parent()->basePath() : std::string()};
}

std::string CBDetailsRenderer::highlight(std::string_view html, std::string_view term) {
    return platform::xml::markTermInHtml(html, term, "searchresult", unmarkedContent());
}

}  // namespace trovex
