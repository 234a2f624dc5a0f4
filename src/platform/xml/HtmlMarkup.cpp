/*
 * Finds a term in UTF-8 text without regard to case and wraps its occurrences in an HTML page in
 * spans. markTermInHtml first searches the raw page, then parses it and lets Marker walk the tree,
 * and serialises the tree only if the walk changed something. Both steps use findCaseInsensitive,
 * which compares folded code points but answers in bytes of the original text, so the text can be
 * cut at the result.
 */
#include "platform/xml/HtmlMarkup.h"

#include <libxml/HTMLparser.h>
#include <libxml/HTMLtree.h>
#include <libxml/tree.h>
#include <unicode/uchar.h>

#include <memory>

#include "platform/Text.h"

namespace trovex::platform::xml {

namespace {

struct FoldedText {
    std::u32string points;
    std::vector<size_t> offsets;  // byte offset of each code point, then the text's length
};

// Simple folding maps one code point to one code point, so points and offsets stay in step. For
// "aéb" the offsets are 0, 1, 3 and the closing 4.
FoldedText folded(std::string_view text) {
    FoldedText out;
    out.points.reserve(text.size());
    out.offsets.reserve(text.size() + 1);
    size_t pos = 0;
    while (pos < text.size()) {
        // Taken before nextCodePoint moves pos on, so it is where the code point starts.
        out.offsets.push_back(pos);
        out.points.push_back(static_cast<char32_t>(
            u_foldCase(static_cast<UChar32>(Text::nextCodePoint(text, pos)), U_FOLD_CASE_DEFAULT)));
    }
    out.offsets.push_back(text.size());
    return out;
}

// Bytes outside A to Z pass through untouched, so UTF-8 sequences stay intact.
std::string asciiLower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string innerHtml(xmlDocPtr doc, xmlNodePtr element) {
    std::unique_ptr<xmlBuffer, decltype(&xmlBufferFree)> buffer(xmlBufferCreate(), xmlBufferFree);
    for (xmlNodePtr child = element->children; child; child = child->next) htmlNodeDump(buffer.get(), doc, child);
    return std::string(reinterpret_cast<const char*>(xmlBufferContent(buffer.get())),
                       static_cast<size_t>(xmlBufferLength(buffer.get())));
}

struct Marker {
    xmlDocPtr doc;
    std::string term;
    std::string className;
    std::vector<std::string> skips;  // lower case
    bool changed = false;

    // The inner HTML includes the tags and attributes of nested elements, so a skip string deep
    // inside refuses the outer element as well.
    bool mayMark(xmlNodePtr element) const {
        std::string html = asciiLower(innerHtml(doc, element));
        for (const std::string& skip : skips)
            if (html.find(skip) != std::string::npos) return false;
        return true;
    }

    // Splits the text node around the occurrence and puts the occurrence into a span.
    void wrap(xmlNodePtr text, size_t at, size_t length) {
        // Copied before the node's content is replaced below, which ends the life of the old
        // bytes.
        std::string content(reinterpret_cast<const char*>(text->content));
        std::string before = content.substr(0, at);
        std::string match = content.substr(at, length);
        std::string after = content.substr(at + length);
        xmlNodePtr span = xmlNewDocNode(doc, nullptr, reinterpret_cast<const xmlChar*>("span"), nullptr);
        xmlNewProp(span, reinterpret_cast<const xmlChar*>("class"),
                   reinterpret_cast<const xmlChar*>(className.c_str()));
        xmlAddChild(span, xmlNewDocTextLen(doc, reinterpret_cast<const xmlChar*>(match.data()),
                                           static_cast<int>(match.size())));
        // The original node stays in the tree with the text before the occurrence. "see Rust docs"
        // with a match at 4 of length 4 becomes "see ", a span holding "Rust", and " docs".
        xmlNodeSetContentLen(text, reinterpret_cast<const xmlChar*>(before.data()), static_cast<int>(before.size()));
        xmlAddNextSibling(text, span);
        if (!after.empty())
            xmlAddNextSibling(span, xmlNewDocTextLen(doc, reinterpret_cast<const xmlChar*>(after.data()),
                                                     static_cast<int>(after.size())));
        changed = true;
    }

    void walk(xmlNodePtr element) {
        // -1 is undecided, 0 refused, 1 allowed. Serialising the inner HTML is costly, so it
        // happens at most once per element, and not at all without a matching text.
        int allowed = -1;  // decided on the element's first matching text
        for (xmlNodePtr child = element->children; child; child = child->next) {
            if (child->type == XML_ELEMENT_NODE) {
                walk(child);
                continue;
            }
            if (child->type != XML_TEXT_NODE || !child->content) continue;
            std::string_view content(reinterpret_cast<const char*>(child->content));
            size_t length = 0;
            size_t at = findCaseInsensitive(content, term, &length);
            if (at == std::string_view::npos) continue;
            // Text directly under the document is not marked. The inner HTML is taken at this
            // point, so it already includes spans added to earlier child elements.
            if (allowed < 0) allowed = element->type == XML_ELEMENT_NODE && mayMark(element) ? 1 : 0;
            // A refused element is still walked to its end, since its later child elements are
            // judged on their own.
            if (!allowed) continue;
            wrap(child, at, length);
            return;  // one occurrence per element
        }
    }
};

}  // namespace

size_t findCaseInsensitive(std::string_view haystack, std::string_view needle, size_t* matchedLength) {
    if (needle.empty()) return std::string_view::npos;
    FoldedText hay = folded(haystack);
    FoldedText pin = folded(needle);
    if (pin.points.size() > hay.points.size()) return std::string_view::npos;
    for (size_t i = 0; i + pin.points.size() <= hay.points.size(); ++i) {
        if (hay.points.compare(i, pin.points.size(), pin.points) == 0) {
            // Measured in the haystack, as the two can differ: the needle "k" is one byte but
            // matches the Kelvin sign, which takes three.
            if (matchedLength) *matchedLength = hay.offsets[i + pin.points.size()] - hay.offsets[i];
            return hay.offsets[i];
        }
    }
    return std::string_view::npos;
}

std::string markTermInHtml(std::string_view html, std::string_view term, std::string_view className,
                           const std::vector<std::string>& skipWhenInnerHtmlHas) {
    // Spares parsing when the term is nowhere in the page. A hit inside a tag passes this test,
    // and the walk then finds nothing to mark.
    if (term.empty() || findCaseInsensitive(html, term) == std::string_view::npos) return std::string(html);
    htmlDocPtr doc = htmlReadMemory(html.data(), static_cast<int>(html.size()), nullptr, "UTF-8",
                                    HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_RECOVER |
                                        HTML_PARSE_NODEFDTD | HTML_PARSE_NOIMPLIED);
    if (!doc) return std::string(html);
    Marker marker{doc, std::string(term), std::string(className), {}};
    for (const std::string& skip : skipWhenInnerHtmlHas) marker.skips.push_back(asciiLower(skip));
    marker.walk(reinterpret_cast<xmlNodePtr>(doc));
    // Starts as the input, so a page without a mark comes back byte for byte and not as the parser
    // would write it.
    std::string out(html);
    if (marker.changed) {
        // Written as UTF-8 whatever the page declares, so that no character turns into an entity.
        xmlOutputBufferPtr buffer = xmlAllocOutputBuffer(nullptr);
        if (buffer) {
            htmlDocContentDumpFormatOutput(buffer, doc, "UTF-8", 0);
            xmlOutputBufferFlush(buffer);
            out.assign(reinterpret_cast<const char*>(xmlOutputBufferGetContent(buffer)),
                       xmlOutputBufferGetSize(buffer));
            // Closing frees the buffer's bytes, so it comes after they are copied into out.
            xmlOutputBufferClose(buffer);
        }
    }
    xmlFreeDoc(doc);
    return out;
}

}  // namespace trovex::platform::xml
