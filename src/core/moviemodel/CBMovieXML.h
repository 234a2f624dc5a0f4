#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Value.h"

namespace trovex {

class CBCollectible;
class CBLookupItem;
class CBLookupItemMovie;
class CBMovie;

// The pieces the movie's file and cloud writers share.
namespace CBMovieXML {

// The path of the movie elements below the root of a movie XML document.
inline constexpr const char* kItemXPath = "movieinfo/movielist/movie";

// "<name>content</name>" with content as given / escaped / escaped and only when not empty.
void appendElement(std::string& out, std::string_view name, std::string_view content);
void appendEscaped(std::string& out, std::string_view name, std::string_view text);
void appendEscapedIfAny(std::string& out, std::string_view name, std::string_view text);
// A stored whole number for an element that is always written: 0 for no value, which is what the readers
// make of the element, so that a second round trip writes the same.
std::string integerText(const platform::Value& value);
// A price with its cents, "12.50".
std::string twoDecimals(double amount);
// The collection status and colour texts of the value transformers the lists and the editor use.
std::string statusText(int64_t status);
std::string colorText(int64_t color);
// An image path as it may stand in a file URL, and "file://" + that path as a CDATA section.
std::string urlEscapedPath(std::string_view path);
std::string fileURLCDATA(std::string_view path);
// The item's pick-list element with its display element; nothing for no item.
void appendPickList(std::string& out, const CBLookupItem* item, std::string_view name);
// "<list>" the items in display-name order, each as a pick-list element, "</list>".
void appendPickLists(std::string& out, const std::vector<CBLookupItemMovie*>& items, std::string_view list,
                     std::string_view name);
// "<formats>" the movie's formats in rank order, the main format first, "</formats>": the readers rank the
// formats in the order they meet them, so the main format comes back. Without a ranking: display-name order.
void appendFormats(std::string& out, const CBMovie& movie);

}  // namespace CBMovieXML
}  // namespace trovex
