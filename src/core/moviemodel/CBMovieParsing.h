#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/CBItemSupport.h"
#include "platform/Value.h"
#include "platform/xml/XmlDocument.h"

namespace trovex {

namespace platform {
class ClassInfo;
}

class CBDisc;
class CBEpisode;
class CBItem;
class CBMovie;

// The parse hooks through which movies, discs and episodes are filled from XML (the on-line database's
// details, imported files and cloud items). The generic loader hands each hook the node its parsing row
// names; the hooks are registered on the classes under the selectors the rows use.
namespace CBMovieParsing {

void registerMovieHooks(platform::ClassInfo& c);
void registerDiscHooks(platform::ClassInfo& c);
void registerEpisodeHooks(platform::ClassInfo& c);

// Every episode of the movie: discs by rank, each disc's episodes by rank. The movie's writers list episodes
// in this order, and every reader that matches incoming episodes to existing ones uses it too, so a movie
// read back gets its values onto the same episodes whatever their sequence numbers.
std::vector<CBEpisode*> allEpisodes(const CBMovie& movie);

// The disc count of the last cloud item read into the movie (kept with the object, never stored).
int64_t connectNrDiscs(const CBMovie& movie);

// The most discs a disc count ("nrdiscs") gives a movie: a larger count is no real movie's and is passed over,
// for every disc it named would be made and kept.
inline constexpr int64_t kMaxDiscsOfDiscCount = 500;

// ---- Shared by the hooks ----
namespace detail {
using CBItemSupport::lastChild;
// The last node an XPath below node finds; null when none.
platform::xml::XmlNode lastPath(const platform::xml::XmlNode& node, std::string_view path);
std::vector<platform::xml::XmlNode> children(const platform::xml::XmlNode& node, std::string_view name);
// The hooks below decide by the load that is reading the item reader (CBItem::loadQueryType).
//
// The node's text as reader's load reads it (CBItem::loadedText); nullopt for a null node.
std::optional<std::string> decoded(const CBItem& reader, const platform::xml::XmlNode& node);
// Whether reader's load takes an on-line reply (adding or updating) rather than one of the program's own
// forms (a movie file, a cloud item).
bool isOnlineLoad(const CBItem& reader);
// The file form's long texts (plot, notes, extra features) carry their line feeds as "<br>": an import of a
// file turns them back; other loads take the text as it is.
std::string fileFormText(const CBItem& reader, std::string text);
// Minutes of a running time written as "95", "95 mins" or "1:35".
int64_t minutesFromText(std::string_view text);
// Leading white space, an optional sign and the leading digits; 0 when there are none.
int64_t integerValue(std::string_view text);
// The boolean of the node's attribute "boolvalue"; false without node or attribute.
bool boolAttribute(const platform::xml::XmlNode& node);
int64_t userDefault(std::string_view key);
// The user's choice whether on-line data may fill a field with this current value in reader's load:
// adding asks the download setting (1 or 2), updating the update setting (0 never, 1 only an empty field),
// every other load allows.
bool shouldDownload(const CBItem& reader, std::string_view downloadKey, std::string_view updateKey,
                    const platform::Value& current);
// Whether reader's load is an update that replaces the related objects (update setting 2).
bool shouldModifyExistingObjects(const CBItem& reader, std::string_view updateKey);
// The user's limit of crew credits per role, read under the role's fixed preference identifier so that a
// renamed caption does not change it; 0 for a number that names no crew role.
int64_t crewLimitForRole(int64_t roleID);
std::optional<int64_t> roleIDForRole(std::string_view roleText);
}  // namespace detail

}  // namespace CBMovieParsing

}  // namespace trovex
