#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace trovex {

// Reading the raw text of a sync reply: where its items lie, and what of an unreadable reply a person may see.
namespace KWOSyncReplyReading {

// The byte ranges [begin, end) of the outermost elements named tagName, in document order, found by reading the
// markup: a start or end tag inside a CDATA section, a comment, a processing instruction or an attribute value
// is text, never an item's boundary. An item left open ends the list.
std::vector<std::pair<size_t, size_t>> elementSpans(std::string_view xml, std::string_view tagName);

// At most maxBytes of readable text from a reply that is no reply of the service: the text of an HTML page
// without its markup, scripts and styles, white space folded, control characters and broken UTF-8 left out,
// cut at a character boundary with "…" when there was more. Only the reply's first bytes are read.
std::string readablePart(std::string_view raw, size_t maxBytes);
// The readable text of an HTML page's title (as readablePart gives it), which names an error page's error once
// where its body usually says it again; "" for a reply without a title.
std::string readableTitle(std::string_view raw, size_t maxBytes);

}  // namespace KWOSyncReplyReading

}  // namespace trovex
