#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/CBItem.h"

namespace trovex {

class CBCollectible;

// The base of the two link kinds: a web address or a file path of a movie, with its description, its
// position among the movie's links of the same kind and its type number:
//   0 "Other", 1 "Image", 2 "Movie", 3 "Trailer URL", 4 "URL", 5 "eBook", 6 "Audio Book", 7 "Playlist",
//   8 "Other Image", 9 "Trailer". Types 3 and 4 are web links (OnlineLink), the others local files (LocalLink).
class CBLink : public CBItem {
    TROVEX_CLASS_INFO
public:
    CB_TEXT_PROPERTY(url, setUrl, "URL")
    CB_TEXT_PROPERTY(linkDescription, setLinkDescription, "Description")
    CB_INTEGER_PROPERTY(rank, setRank, "Rank")
    CB_INTEGER_PROPERTY(typeID, setTypeID, "TypeID")
    CB_TO_ONE_DECL(CBCollectible, movie, setMovie)

    // The name of TypeID; "Other" for any number outside 1 to 9.
    std::string typeIDString() const;
    // The number whose name is exactly the text (case-sensitive); 0 for any other text.
    static int64_t typeIDFromString(std::string_view name);
    // The kind of the file at URL ("JPEG image"); "" without URL, "File not exists" when no kind is known.
    std::string type() const;
    // The file icon of the link's path (an image resource's name); null without a URL.
    platform::Value icon() const;

    // Links answer the pick-list protocol but keep no sort name.
    void updateSortName() {}

    // "<ClassName> (<URL>) <Description>".
    std::string description() const override;
    // Appends "<link>" with the escaped description ("No Description" for none), URL and type name ("</link>").
    // A web link (isLocal false) is written as "Trailer URL" or "URL" only.
    void exportXMLToString(std::string& out, bool isLocal) const;
};

}  // namespace trovex
