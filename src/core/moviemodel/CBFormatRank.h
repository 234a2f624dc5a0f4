#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "core/model/CBDataRank.h"
#include "platform/Value.h"

namespace trovex {

class CBLookupItem;

// The order of a movie's formats, stored in the movie's "FormatRank" as an archived dictionary from a format's
// UniqueID to its rank (0 for the first). The lowest rank is the main format.
//
// One rule answers every question about the order, so the writer, the list icon and the list text name the
// same main format: a format without an entry counts as rank 0; among equal ranks the format met later in
// the movie's format list comes first. Without a ranking there is no main format, and the list keeps its
// own order. A value that does not decode counts as no ranking.
class CBFormatRank {
public:
    using Ranking = CBDataRank::Ranking;

    // nullopt for no data and for data that is not an archived ranking.
    [[nodiscard]] static std::optional<Ranking> decode(const platform::Bytes& data);
    static platform::Bytes encode(const Ranking& ranking);

    // Every format whose UniqueID has no entry gets the entry count before its insertion as its rank (so new
    // formats append in the order given); known formats keep their rank, none is taken out.
    static Ranking adding(const std::optional<Ranking>& ranking, const std::vector<CBLookupItem*>& formats);
    // The edit window's end: the formats still ticked (in the list's order) keep their relative order,
    // renumbered 0, 1, 2 ...; unticked ones leave the ranking; ticked ones without a rank append.
    static Ranking edited(const std::optional<Ranking>& ranking, const std::vector<CBLookupItem*>& ticked);

    // The rank of a format: its entry, 0 without one.
    static int64_t rankOf(const Ranking& ranking, const CBLookupItem& format);
    // The formats in rank order by the rule above (the given order without a ranking).
    static std::vector<CBLookupItem*> ordered(const std::optional<Ranking>& ranking,
                                              const std::vector<CBLookupItem*>& formats);
    // The main format: the first of ordered; null without a ranking or without formats.
    static CBLookupItem* primary(const std::optional<Ranking>& ranking, const std::vector<CBLookupItem*>& formats);
};

}  // namespace trovex
