#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace trovex::platform::xml {

// Marks a search term in an HTML page (parsed with libxml2's HTML parser, which takes what an XSLT html
// output writes). The tree is walked in document order; in each element at most one occurrence is marked:
// the first text node holding the term (compared without regard to case) gets that occurrence wrapped in
// <span class="className">, and the walk of the element's remaining children ends there. An element whose
// inner HTML holds any of skipWhenInnerHtmlHas (compared without regard to ASCII case) is never marked, so
// that addresses and images stay whole. Only text is changed, never a tag or an attribute. Answers the page
// unchanged for an empty term or a page without a match.
std::string markTermInHtml(std::string_view html, std::string_view term, std::string_view className,
                           const std::vector<std::string>& skipWhenInnerHtmlHas);

// The index of the first occurrence of needle in haystack, comparing code points by simple Unicode case
// folding; npos when there is none. Both are UTF-8; the index and needle's matched length are bytes of haystack.
size_t findCaseInsensitive(std::string_view haystack, std::string_view needle, size_t* matchedLength = nullptr);

}  // namespace trovex::platform::xml
