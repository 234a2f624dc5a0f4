#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Bounds on what a details or preview page shows, so that no value, however long, makes the page slow to make or to
// lay out. The stored values are never touched: only their copies on the way to the page are.
namespace trovex::CBShownText {

// The most characters of one value a page shows; a longer one is cut there and ends in "…".
inline constexpr size_t kValueLimit = 20000;
// The most characters a page shows without a place where a line may break; a longer run gets one (an invisible
// zero-width space) after every so many.
inline constexpr size_t kWordLimit = 100;

// The XML document with every text and CDATA section longer than limit characters cut to limit, before a character
// and never inside an entity reference, and ended with "…". Tags, comments and processing instructions stay as
// they are; so does a document no longer than limit.
std::string boundedValues(std::string_view xml, size_t limit = kValueLimit);

// The HTML page with a zero-width space after every limit characters of a run that holds no white space, in the
// page's text only: tags, attribute values (addresses), comments and the insides of "style" and "script" elements
// stay as they are, and an entity reference is never split.
std::string brokenLongWords(std::string_view html, size_t limit = kWordLimit);

}  // namespace trovex::CBShownText
