#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/CBItem.h"
#include "platform/store/FetchRequest.h"

namespace trovex {

class CBCollectible;

// One of the named collections a database divides its items into (entity "Collection"): title, order
// and sync hash, and the items in it (kollectibles, the inverse of each item's collection).
class CBCollection : public CBItem {
    TROVEX_CLASS_INFO
public:
    CB_TEXT_PROPERTY(title, setTitle, "title")
    CB_INTEGER_PROPERTY(rank, setRank, "rank")
    CB_TEXT_PROPERTY(connectHash, setConnectHash, "connectHash")
    CB_TO_MANY_DECL(CBCollectible, kollectibles)

    // A new fetch request for every collection.
    static platform::FetchRequest fetchRequest() { return platform::FetchRequest("Collection"); }

    // The item's step, then a new UUID text as the sync hash unless one was given.
    void awakeFromInsert() override;
    // The fixed hash "KWO-0000" of a database's first collection.
    void setConnectHashForFirstCollection() { setConnectHash(kFirstCollectionHash); }
    static constexpr std::string_view kFirstCollectionHash = "KWO-0000";

    // Appends "<collection><sortid>rank</sortid><displayname>title</displayname><hash>hash</hash></collection>",
    // the texts escaped.
    void exportXMLToString(std::string& out) const;
    // rank from the last "sortid" child (when there is one); title from the last "displayname" child unless
    // the title is kept (overrideExistingValues NO and a title present).
    void parseCollection(const platform::xml::XmlNode& node, bool overrideExistingValues);
    // The last collection of the context with this hash (didAdd NO), else a new one with it (didAdd YES).
    // Null, didAdd untouched, for an empty hash or no context; a failed fetch counts as no match.
    static CBCollection* collectionWithHash(std::string_view hash, platform::ManagedObjectContext* context,
                                            bool* didAdd);
};

}  // namespace trovex
