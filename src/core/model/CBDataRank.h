#pragma once

#include <cstdint>
#include <map>
#include <optional>

#include "platform/Value.h"

namespace trovex {

class CBItem;

// The stored order of an ordered to-many pick-list relation (a movie's formats): an archived dictionary from
// a pick-list item's UniqueID to its integer rank, the lowest rank first. One codec for every reader and writer.
class CBDataRank {
public:
    using Ranking = std::map<int64_t, int64_t>;

    // nullopt for no data and for data that is not an archived ranking.
    [[nodiscard]] static std::optional<Ranking> decode(const platform::Bytes& data);
    static platform::Bytes encode(const Ranking& ranking);
};

// What the edit window's end of editing reads and writes of one of its pick-list proxies.
class CBRankedProxy {
public:
    virtual ~CBRankedProxy() = default;
    virtual bool isChecked() const = 0;
    // The item the proxy stands for (the last of its managed items); null when it has none.
    virtual CBItem* rankedItem() const = 0;
    virtual void setTempRank(const platform::Value& rank) = 0;
};

}  // namespace trovex
