#include "core/browse/CBShownText.h"

#include <algorithm>
#include <cctype>

namespace trovex::CBShownText {

namespace {

constexpr std::string_view kEllipsis = "\u2026";
constexpr std::string_view kZeroWidthSpace = "\u200B";

bool startsCharacter(char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }

// The byte at which the (limit + 1)th character of text begins; npos when text has no more than limit characters.
size_t cutAfterCharacters(std::string_view text, size_t limit) {
    if (text.size() <= limit) return std::string_view::npos;
    size_t count = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (!startsCharacter(text[i])) continue;
        if (count == limit) return i;
        ++count;
    }
    return std::string_view::npos;
}

void appendBounded(std::string& out, std::string_view text, size_t limit, bool hasReferences) {
    size_t cut = cutAfterCharacters(text, limit);
    if (cut == std::string_view::npos) {
        out += text;
        return;
    }
    if (hasReferences) {
        // Never half a reference: "&amp" without its ";" would not parse.
        size_t amp = text.rfind('&', cut - 1);
        if (amp != std::string_view::npos && text.find(';', amp) >= cut) cut = amp;
    }
    out += text.substr(0, cut);
    out += kEllipsis;
}

bool startsWithIgnoringCase(std::string_view text, size_t at, std::string_view prefix) {
    if (text.size() - at < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[at + i])) != prefix[i]) return false;
    return true;
}

// Whether the tag at at (opening or closing) sits inside a line of text, so that no line may break at it.
bool isInlineTag(std::string_view text, size_t at) {
    size_t begin = at + 1 + (at + 1 < text.size() && text[at + 1] == '/' ? 1 : 0);
    size_t end = begin;
    while (end < text.size() && std::isalnum(static_cast<unsigned char>(text[end]))) ++end;
    std::string name(text.substr(begin, end - begin));
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    static constexpr std::string_view kInline[] = {"a",    "span",  "b",   "i",   "u",   "em",   "strong",
                                                   "font", "small", "big", "sub", "sup", "code", "tt"};
    return std::find(std::begin(kInline), std::end(kInline), name) != std::end(kInline);
}

// The end (one past the ">") of the tag that starts at at; quoted attribute values may hold ">".
size_t tagEnd(std::string_view text, size_t at) {
    char quote = 0;
    for (size_t i = at + 1; i < text.size(); ++i) {
        char c = text[i];
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            return i + 1;
        }
    }
    return text.size();
}

// The end of the markup that starts with "<" at at: a comment, a CDATA section, a processing instruction, a
// declaration or a tag. contentBegin/contentEnd give a CDATA section's text.
size_t markupEnd(std::string_view text, size_t at, size_t* cdataBegin = nullptr, size_t* cdataEnd = nullptr) {
    auto through = [&](std::string_view closing, size_t from) {
        size_t end = text.find(closing, from);
        return end == std::string_view::npos ? text.size() : end + closing.size();
    };
    if (text.substr(at, 4) == "<!--") return through("-->", at + 4);
    if (text.substr(at, 9) == "<![CDATA[") {
        size_t end = text.find("]]>", at + 9);
        if (cdataBegin) *cdataBegin = at + 9;
        if (cdataEnd) *cdataEnd = end == std::string_view::npos ? text.size() : end;
        return end == std::string_view::npos ? text.size() : end + 3;
    }
    if (text.substr(at, 2) == "<?") return through("?>", at + 2);
    return tagEnd(text, at);
}

}  // namespace

std::string boundedValues(std::string_view xml, size_t limit) {
    if (xml.size() <= limit) return std::string(xml);
    std::string out;
    out.reserve(std::min(xml.size(), size_t{1} << 20));
    size_t i = 0;
    while (i < xml.size()) {
        if (xml[i] != '<') {
            size_t end = std::min(xml.find('<', i), xml.size());
            appendBounded(out, xml.substr(i, end - i), limit, true);
            i = end;
            continue;
        }
        size_t cdataBegin = std::string_view::npos, cdataEnd = 0;
        size_t end = markupEnd(xml, i, &cdataBegin, &cdataEnd);
        if (cdataBegin == std::string_view::npos) {
            out += xml.substr(i, end - i);
        } else {
            out += "<![CDATA[";
            appendBounded(out, xml.substr(cdataBegin, cdataEnd - cdataBegin), limit, false);
            out += "]]>";
        }
        i = end;
    }
    return out;
}

std::string brokenLongWords(std::string_view html, size_t limit) {
    if (html.size() <= limit || limit == 0) return std::string(html);
    std::string out;
    out.reserve(html.size() + html.size() / 16);
    size_t run = 0;  // characters since the last place a line may break
    size_t i = 0;
    while (i < html.size()) {
        char c = html[i];
        if (c == '<') {
            std::string_view closing;
            if (startsWithIgnoringCase(html, i, "<style")) closing = "</style";
            if (startsWithIgnoringCase(html, i, "<script")) closing = "</script";
            if (!isInlineTag(html, i)) run = 0;
            size_t end = markupEnd(html, i);
            out += html.substr(i, end - i);
            i = end;
            if (!closing.empty()) {
                // Up to the closing tag, as it stands.
                size_t close = i;
                while (close < html.size() && !startsWithIgnoringCase(html, close, closing))
                    close = std::min(html.find('<', close + 1), html.size());
                out += html.substr(i, close - i);
                i = close;
            }
            continue;
        }
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            run = 0;
            out += c;
            ++i;
            continue;
        }
        if (run >= limit) {
            out += kZeroWidthSpace;
            run = 0;
        }
        size_t length = 1;
        if (c == '&') {
            // A reference is one character and stays whole.
            size_t semicolon = html.find(';', i);
            size_t space = html.find_first_of(" \t\n\r<&", i + 1);
            if (semicolon != std::string_view::npos && semicolon < space) length = semicolon - i + 1;
        } else {
            while (i + length < html.size() && !startsCharacter(html[i + length])) ++length;
        }
        std::string_view character = html.substr(i, length);
        if (character == kZeroWidthSpace || character == "&#8203;" || character == "&#x200B;")
            run = 0;
        else
            ++run;
        out += character;
        i += length;
    }
    return out;
}

}  // namespace trovex::CBShownText
