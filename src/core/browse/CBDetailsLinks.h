#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace trovex {

// What a click on the details page asks for. The templates write commands as fixed pseudo-addresses under
// "http://"; a clickable image is a link whose address is the command with the image's address as
// fragment ("http://episode.html/#file:///..."), an image without command links to its own file address.
enum class CBDetailsLinkKind {
    None,               // nothing to do (a command without its image, an address that may not be opened)
    EpisodeImage,       // M1 show the image large (argument: the "/original/" address)
    PlayAll,            // M2 play the movie's files
    PlayEpisode,        // M3 open an episode's file (argument: the path)
    ChangeSeen,         // M4 toggle the movie's Seen It
    ChangeSeenEpisode,  // M5 toggle Seen It of the episodes numbered number
    BoxSetChangeOrder,  // M6 edit the box set's order
    BoxSetMovie,        // M7 select the movie of unique id number
    SearchCover,        // B1 cover image search
    ImageViewer,        // B2 the item's images with this one (argument: the path)
    EditRating,         // B3 the rating pop-up
    PersonImage,        // B4 show a person's image large (argument: the "/original/" address)
    OpenLocal,          // B5 open a local file (argument: the path)
    OpenWeb,            // B6 open in the browser (argument: the address, http or https only)
};

struct CBDetailsLink {
    CBDetailsLinkKind kind = CBDetailsLinkKind::None;
    std::string argument;
    int64_t number = 0;
};

namespace CBDetailsLinks {

// The link and image addresses of a clicked address as the view reports it: a fragment holding a file or
// web address is the image; an address that is itself a file address is its own image.
struct ClickedAddress {
    std::optional<std::string> link;
    std::optional<std::string> image;
};
ClickedAddress splitClickedAddress(std::string_view address);

// The rows M1-M7 (when movieRows), then B1-B6, in order; the first that fits decides.
CBDetailsLink classify(const std::optional<std::string>& link, const std::optional<std::string>& image,
                       bool movieRows = true);

// Percent escapes decoded once, nothing else: "+" stays a plus, a broken escape stays as it is. The pages write
// a file's path into a link with "%", "+", "?" and "#" escaped.
std::string percentDecoded(std::string_view text);
// The leading integer of a text as a number reads it (blanks, a sign, digits); 0 without one.
int64_t integerValue(std::string_view text);

}  // namespace CBDetailsLinks

}  // namespace trovex
