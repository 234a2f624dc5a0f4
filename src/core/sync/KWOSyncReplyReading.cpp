/*
 * Scans raw markup by hand in single forward passes, without building a tree or checking that the
 * text is well formed. One scan turns an XML reply into offset pairs for its items; the other two
 * turn an HTML page into a short plain text, the title being cut out first and then handed to the
 * general text reader. They share the small helpers that find where a tag, comment or declaration
 * ends, and those answer npos when the text runs out, which ends the caller's scan. Nothing is
 * kept between calls.
 */
#include "core/sync/KWOSyncReplyReading.h"

#include <algorithm>
#include <cctype>

namespace trovex::KWOSyncReplyReading {

namespace {

bool startsAt(std::string_view text, size_t at, std::string_view prefix) {
    // `at` must not lie past the end, or compare throws; a tail shorter than the prefix simply
    // compares unequal.
    return text.compare(at, prefix.size(), prefix) == 0;
}

// Only the text is lowered, so the prefix must be given in lower case.
bool startsAtIgnoringCase(std::string_view text, size_t at, std::string_view prefix) {
    // The min keeps the unsigned subtraction from wrapping when `at` lies past the end.
    if (text.size() - std::min(at, text.size()) < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[at + i])) != prefix[i]) return false;
    return true;
}

bool isNameEnd(char c) { return c == '>' || c == '/' || std::isspace(static_cast<unsigned char>(c)); }

// The end of a tag that starts at `from` (its '>' plus one), passing over quoted attribute values; npos when the
// text ends first.
size_t tagEnd(std::string_view xml, size_t from) {
    // The quote that opened the current value, 0 outside one: in a="it's > 1" neither the
    // apostrophe nor the '>' ends anything.
    char quote = 0;
    for (size_t i = from; i < xml.size(); ++i) {
        char c = xml[i];
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            return i + 1;
        }
    }
    return std::string_view::npos;
}

// The end of a markup declaration (a document type with its internal subset), passing over the subset's
// brackets, quotes and comments.
size_t declarationEnd(std::string_view xml, size_t from) {
    char quote = 0;
    // While a bracket is open, a '>' ends only an inner declaration: <!DOCTYPE a [<!ELEMENT b
    // ANY>]> ends at its last '>'.
    int brackets = 0;
    for (size_t i = from; i < xml.size(); ++i) {
        char c = xml[i];
        if (quote) {
            if (c == quote) quote = 0;
        } else if (startsAt(xml, i, "<!--")) {
            size_t close = xml.find("-->", i + 4);
            if (close == std::string_view::npos) return close;
            // Lands on the comment's own '>', which the loop's increment then steps over; an
            // apostrophe inside the comment thus never opens a quote.
            i = close + 2;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '[') {
            ++brackets;
        } else if (c == ']') {
            --brackets;
        } else if (c == '>' && brackets <= 0) {
            return i + 1;
        }
    }
    return std::string_view::npos;
}

// Past the closing text of a construct that starts at `at`; npos when it is never closed.
size_t pastClose(std::string_view xml, size_t at, std::string_view close) {
    size_t found = xml.find(close, at);
    return found == std::string_view::npos ? found : found + close.size();
}

}  // namespace

std::vector<std::pair<size_t, size_t>> elementSpans(std::string_view xml, std::string_view tagName) {
    std::vector<std::pair<size_t, size_t>> spans;
    constexpr size_t npos = std::string_view::npos;
    size_t itemStart = npos;
    int depth = 0;  // open elements of tagName inside the current item, itself included
    size_t pos = 0;
    while (pos < xml.size()) {
        size_t lt = xml.find('<', pos);
        if (lt == npos) break;
        size_t next;
        // CDATA sections and comments also begin with "<!", so both must be tested before the
        // general declaration branch.
        if (startsAt(xml, lt, "<![CDATA[")) {
            next = pastClose(xml, lt + 9, "]]>");
        } else if (startsAt(xml, lt, "<!--")) {
            next = pastClose(xml, lt + 4, "-->");
        } else if (startsAt(xml, lt, "<?")) {
            next = pastClose(xml, lt + 2, "?>");
        } else if (startsAt(xml, lt, "<!")) {
            next = declarationEnd(xml, lt + 2);
        } else {
            const bool closing = startsAt(xml, lt, "</");
            size_t nameStart = lt + (closing ? 2 : 1);
            size_t nameEnd = nameStart;
            while (nameEnd < xml.size() && !isNameEnd(xml[nameEnd])) ++nameEnd;
            next = tagEnd(xml, nameEnd);
            if (next == npos) break;
            // The whole name must match, case included: "item" finds neither <items> nor <Item>.
            const bool named = xml.substr(nameStart, nameEnd - nameStart) == tagName;
            // `next` is one past the '>', so next - 2 is the character before it. An empty element
            // leaves the depth alone and gives no span.
            const bool empty = !closing && xml[next - 2] == '/';
            // The depth test comes before the decrement, so a stray end tag cannot take the count
            // below zero. For <a><a></a></a> the depth runs 1, 2, 1, 0 and gives the one span [0,
            // 14).
            if (named && closing && depth > 0 && --depth == 0) {
                spans.emplace_back(itemStart, next);
                itemStart = npos;
            } else if (named && !closing && !empty) {
                if (depth++ == 0) itemStart = lt;
            }
        }
        if (next == npos) break;
        pos = next;
    }
    return spans;
}

namespace {

// The length of the well-formed UTF-8 character at text[at], 0 when the bytes there are none.
size_t utf8Length(std::string_view text, size_t at) {
    auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(at);
    // C0 and C1 could only begin overlong forms and F5 upwards lies beyond U+10FFFF, so these get
    // 0, as do continuation bytes standing alone.
    size_t length = lead < 0x80                    ? 1
                    : lead >= 0xC2 && lead <= 0xDF ? 2
                    : lead >= 0xE0 && lead <= 0xEF ? 3
                    : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                   : 0;
    // A character cut off by the end of the text counts as broken, also where the caller's window
    // did the cutting.
    if (length == 0 || at + length > text.size()) return 0;
    for (size_t i = 1; i < length; ++i)
        if ((byte(at + i) & 0xC0) != 0x80) return 0;
    return length;
}

struct Entity {
    std::string_view name;
    std::string_view text;
};
// Names are matched exactly, with their '&' and ';'; any other entity stays in the text as
// written.
constexpr Entity kEntities[] = {{"&amp;", "&"},   {"&lt;", "<"},   {"&gt;", ">"},
                                {"&quot;", "\""}, {"&apos;", "'"}, {"&nbsp;", " "}};

}  // namespace

std::string readablePart(std::string_view raw, size_t maxBytes) {
    // Enough of any error page; the rest of a huge reply is never looked at.
    constexpr size_t kLookedAt = 64 * 1024;
    std::string_view text = raw.substr(0, kLookedAt);
    std::string out;
    // Text beyond the window counts as more, even when all that was read fits.
    bool more = raw.size() > kLookedAt;
    bool pendingSpace = false;
    // Adds a piece whole or not at all; false tells the caller to stop. A waiting space is written
    // only together with the piece after it, so the result neither begins nor ends with folded
    // white space. With maxBytes 5, "ab  cde" becomes "ab cd" and the e is refused.
    auto append = [&](std::string_view piece) {
        if (pendingSpace && !out.empty()) {
            if (out.size() + 1 + piece.size() > maxBytes) return false;
            out += ' ';
        }
        pendingSpace = false;
        if (out.size() + piece.size() > maxBytes) return false;
        out += piece;
        return true;
    };
    size_t pos = 0;
    while (pos < text.size()) {
        char c = text[pos];
        if (c == '<') {
            size_t next = std::string_view::npos;
            // Script and style bodies may hold '<' and unpaired quotes, so they are skipped by
            // searching for their end tag, not by reading tags.
            if (startsAtIgnoringCase(text, pos, "<script") || startsAtIgnoringCase(text, pos, "<style")) {
                std::string_view close = startsAtIgnoringCase(text, pos, "<script") ? "</script" : "</style";
                for (size_t i = pos + 1; i < text.size(); ++i)
                    if (startsAtIgnoringCase(text, i, close)) {
                        next = tagEnd(text, i);
                        break;
                    }
            } else if (startsAt(text, pos, "<!--")) {
                next = pastClose(text, pos + 4, "-->");
            } else {
                next = tagEnd(text, pos + 1);
            }
            // A construct that is never closed ends the reading; the text gathered before it is
            // kept.
            if (next == std::string_view::npos) break;
            // A tag parts words as white space does: <td>a</td><td>b</td> reads "a b".
            pendingSpace = true;
            pos = next;
            continue;
        }
        if (c == '&') {
            auto entity = std::find_if(std::begin(kEntities), std::end(kEntities),
                                       [&](const Entity& e) { return startsAt(text, pos, e.name); });
            if (entity != std::end(kEntities)) {
                if (!append(entity->text)) {
                    more = true;
                    break;
                }
                // Steps past the whole entity, so its text is not decoded again: "&amp;lt;" gives
                // "&lt;".
                pos += entity->name.size();
                continue;
            }
        }
        size_t length = utf8Length(text, pos);
        if (length == 0 || (length == 1 && (std::iscntrl(static_cast<unsigned char>(c)) || c == ' '))) {
            // White space and control characters fold into one space; broken bytes are left out.
            if (length == 1) pendingSpace = true;
            // A broken byte is passed alone, so that a good character right after it is still
            // found.
            pos += length == 0 ? 1 : length;
            continue;
        }
        if (!append(text.substr(pos, length))) {
            more = true;
            break;
        }
        pos += length;
    }
    // The mark is added on top of maxBytes.
    if (more) out += "…";
    return out;
}

std::string readableTitle(std::string_view raw, size_t maxBytes) {
    constexpr size_t kLookedAt = 64 * 1024;
    std::string_view text = raw.substr(0, kLookedAt);
    for (size_t at = 0; at < text.size(); ++at) {
        // The character after the six of "<title" must end the name, so <titlebar> is passed over.
        if (!startsAtIgnoringCase(text, at, "<title") || at + 6 >= text.size() || !isNameEnd(text[at + 6])) continue;
        const size_t start = tagEnd(text, at + 1);
        if (start == std::string_view::npos) return {};
        // The first title element decides: when its end tag is not within the window, the answer
        // is empty and no later one is tried.
        for (size_t end = start; end < text.size(); ++end)
            if (startsAtIgnoringCase(text, end, "</title"))
                return readablePart(text.substr(start, end - start), maxBytes);
        return {};
    }
    return {};
}

}  // namespace trovex::KWOSyncReplyReading
